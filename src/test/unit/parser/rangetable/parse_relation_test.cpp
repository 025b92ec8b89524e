/*
 * parse_relation_test.cpp
 *    The range table and namespace of parse analysis against memory catalogs: relation
 *    entries (column aliases over dropped columns, permission records, the lock a row-lock
 *    clause asks for, missing relations), the other entry kinds with their names and column
 *    lists, table and column references across query levels with their ambiguity errors and
 *    hints, system columns, SELECT-privilege and outer-join marking, and the expansion and
 *    inspection of entries.
 *
 * A program of its own: the grammar tests' token names clash with the lock manager's types.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>
#include <string>
#include <vector>

#include "../../support/error_capture.h"
#include "../../utils/cache/catalog_test_support.h"
#include "access/htup_details.h"
#include "access/relation.h"
#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_class.h"
#include "catalog/qz_type.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "parser/parse_relation.h"
#include "storage/lmgr.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/queryenvironment.h"

namespace {

constexpr Oid kRelPublic = 2200;
constexpr Oid kRelOther = 3200;
constexpr Oid kRelAccounts = 54001;
constexpr Oid kRelOrders = 54002;
constexpr Oid kRelOtherOrders = 54003;
constexpr Oid kRelPoint = 54004;
constexpr Oid kRelScratch = 54005;
constexpr Oid kRelEmpty = 54006;
constexpr Oid kRelLedger = 54007;
constexpr Oid kRelCollation = 100;

/* Every location used below lies inside this text; location n is character n + 1. */
constexpr const char *kRelSource =
    "SELECT * FROM accounts a, orders o WHERE a.id = o.id AND owner IS NOT NULL";

/* qz_attribute's fixed columns. */
inline const CatalogLayout REL_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID}};

struct RelError
{
    std::string sqlstate;
    std::string message;
    std::string detail;
    std::string hint;
    int position = 0;
};

template <typename Body>
RelError
rel_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {"", "(no error)"};
    return {unpack_sql_state(error->sqlstate), error->message,
            error->detail != nullptr ? error->detail : "",
            error->hint != nullptr ? error->hint : "", error->cursor_position};
}

struct RelColumn
{
    const char *name;
    Oid type = INT4OID;
    bool dropped = false;
    Oid collation = InvalidOid;
};

List *
rel_names(const std::vector<const char *> &names)
{
    List *list = NIL;
    for (const char *name : names)
        list = lappend(list, makeString(pstrdup(name)));
    return list;
}

std::vector<std::string>
rel_strings(List *names)
{
    std::vector<std::string> result;
    for (int i = 0; i < list_length(names); i++)
        result.push_back(((String *) list_nth(names, i))->strval);
    return result;
}

List *
rel_oids(const std::vector<Oid> &oids)
{
    List *list = NIL;
    for (Oid oid : oids)
        list = lappend_oid(list, oid);
    return list;
}

List *
rel_ints(const std::vector<int> &values)
{
    List *list = NIL;
    for (int value : values)
        list = lappend_int(list, value);
    return list;
}

RangeVar *
rel_range_var(const char *schema, const char *name, int location, Alias *alias = nullptr)
{
    RangeVar *rv = makeRangeVar(schema != nullptr ? pstrdup(schema) : nullptr, pstrdup(name),
                                location);
    rv->inh = true;
    rv->alias = alias;
    return rv;
}

Alias *
rel_alias(const char *name, const std::vector<const char *> &columns = {})
{
    return makeAlias(name, rel_names(columns));
}

TargetEntry *
rel_target(Oid type, int resno, const char *name, bool junk = false)
{
    Const *value = makeNullConst(type, -1, type == TEXTOID ? kRelCollation : InvalidOid);
    return makeTargetEntry((Node *) value, (int16) resno, name != nullptr ? pstrdup(name) : nullptr,
                           junk);
}

/* The numbers of a column set, back to column numbers. */
std::vector<int>
rel_columns_of(const Bitmapset *set)
{
    std::vector<int> result;
    for (int member = bms_next_member(set, -1); member >= 0;
         member = bms_next_member(set, member))
        result.push_back(member + FirstLowInvalidHeapAttributeNumber);
    return result;
}

class ParseRelationTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool settings_ready = false;
        if (!settings_ready) {
            InitializeGUCOptions();
            settings_ready = true;
        }
    }

    void SetUp() override
    {
        session_ = std::make_unique<CatalogSession>();
        names_ = std::make_unique<NameLookupRows>(
            catalogs(), std::initializer_list<std::pair<Oid, const char *>>{
                            {QZ_CATALOG_NAMESPACE, "qz_catalog"},
                            {kRelPublic, "public"},
                            {kRelOther, "other"}});
        catalogs().catalog(REL_ATTRIBUTE_LAYOUT);
        set_config_option("search_path", "public", QZC_USERSET, QZC_S_SESSION, ACTION_SET,
                          true, ERROR, false);
        for (auto [oid, name] : {std::pair<Oid, const char *>{INT4OID, "int4"},
                                 {TEXTOID, "text"},
                                 {INT8OID, "int8"}})
            add_type(oid, name, TYPTYPE_BASE);
        add_type(RECORDOID, "record", TYPTYPE_PSEUDO);

        add_table(kRelAccounts, "accounts", kRelPublic,
                  {{"id"}, {"gone", INT4OID, true}, {"owner", TEXTOID, false, kRelCollation},
                   {"balance"}});
        add_table(kRelOrders, "orders", kRelPublic, {{"id"}, {"amount"}, {"ordered_at"}});
        add_table(kRelOtherOrders, "orders", kRelOther, {{"id"}, {"note", TEXTOID}});

        pstate_ = make_parsestate(nullptr);
        pstate_->sourceText = kRelSource;
    }

    void TearDown() override
    {
        for (Oid oid : tables_)
            placeholder_relcache_remove(oid);
        names_.reset();
        session_.reset();
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    void add_type(Oid oid, const char *name, char typtype)
    {
        FormData_qz_type row = {};
        row.oid = oid;
        namestrcpy(&row.typname, name);
        row.typnamespace = QZ_CATALOG_NAMESPACE;
        row.typlen = 4;
        row.typtype = typtype;
        row.typisdefined = true;
        catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }

    void add_attribute_row(Oid relid, const char *name, AttrNumber attnum, Oid type,
                           bool dropped)
    {
        FormData_qz_attribute row = {};
        row.attrelid = relid;
        namestrcpy(&row.attname, name);
        row.atttypid = type;
        row.attlen = 4;
        row.attnum = attnum;
        row.atttypmod = -1;
        row.attbyval = true;
        row.attalign = 'i';
        row.attstorage = 'p';
        row.attisdropped = dropped;
        row.attislocal = true;
        catalogs().add_row(REL_ATTRIBUTE_LAYOUT, &row, sizeof(row));
    }

    /*
     * A relation known by name, to the relation cache and to the column catalog, which
     * lists its columns and the system columns ctid and tableoid.
     */
    Relation add_table(Oid oid, const char *name, Oid schema, const std::vector<RelColumn> &columns,
                       char relkind = RELKIND_RELATION, char persistence = 'p')
    {
        Relation rel = make_relation(oid, name, relkind,
                                     std::vector<ColumnKind>(columns.size(), KIND_INT4),
                                     persistence);
        rel->class_row->relnamespace = schema;
        for (size_t i = 0; i < columns.size(); i++) {
            FormData_qz_attribute *attr = TupleDescAttr(rel->rd_att, (int) i);
            namestrcpy(&attr->attname, columns[i].name);
            attr->atttypid = columns[i].dropped ? InvalidOid : columns[i].type;
            attr->attisdropped = columns[i].dropped;
            attr->attcollation = columns[i].collation;
            add_attribute_row(oid, columns[i].name, (AttrNumber) (i + 1), attr->atttypid,
                              columns[i].dropped);
        }
        add_attribute_row(oid, "ctid", SelfItemPointerAttributeNumber, TIDOID, false);
        add_attribute_row(oid, "tableoid", TableOidAttributeNumber, OIDOID, false);
        catalogs().add_row(CLASS_LAYOUT, rel->class_row, sizeof(FormData_qz_class));
        placeholder_relcache_add(rel);
        tables_.push_back(oid);
        return rel;
    }

    /* A relation entry in the range table and the namespace of the level. */
    NSItem *add_from(ParseState *pstate, const char *name, Alias *alias = nullptr,
                     const char *schema = nullptr)
    {
        NSItem *nsitem =
            addRangeTableEntry(pstate, rel_range_var(schema, name, 14, alias), alias, true, true);
        addNSItemToQuery(pstate, nsitem, true, true, true);
        return nsitem;
    }

    std::unique_ptr<CatalogSession> session_;
    std::unique_ptr<NameLookupRows> names_;
    std::vector<Oid> tables_;
    ParseState *pstate_ = nullptr;
};

/* ----------------------------------------------------------------
 * Relation entries
 * ----------------------------------------------------------------
 */

TEST_F(ParseRelationTest, RelationEntryTakesAliasesAroundDroppedColumns)
{
    Alias *alias = rel_alias("a", {"x", "y"});
    NSItem *nsitem = addRangeTableEntry(pstate_, rel_range_var(nullptr, "accounts", 14, alias),
                                        alias, true, true);
    RangeTblEntry *rte = nsitem->rte;

    ASSERT_EQ(list_length(pstate_->rangeTable), 1);
    EXPECT_EQ(nsitem->rtindex, 1);
    EXPECT_EQ(rte->rtekind, RTE_RELATION);
    EXPECT_EQ(rte->relid, kRelAccounts);
    EXPECT_EQ(rte->relkind, RELKIND_RELATION);
    EXPECT_EQ(rte->rellockmode, AccessShareLock);
    EXPECT_TRUE(rte->inh);
    EXPECT_TRUE(rte->inFromCl);
    EXPECT_FALSE(rte->lateral);
    EXPECT_STREQ(rte->eref->aliasname, "a");
    /* The dropped column takes no user name: the names stay aligned with column numbers. */
    EXPECT_EQ(rel_strings(rte->eref->colnames),
              (std::vector<std::string>{"x", "", "y", "balance"}));
    EXPECT_EQ(rel_strings(alias->colnames), (std::vector<std::string>{"x", "", "y"}));

    /* The permission record asks for SELECT and nothing else yet. */
    ASSERT_EQ(list_length(pstate_->permInfos), 1);
    EXPECT_EQ(rte->perminfoindex, 1u);
    EXPECT_EQ(nsitem->perminfo, linitial(pstate_->permInfos));
    EXPECT_EQ(nsitem->perminfo->relid, kRelAccounts);
    EXPECT_TRUE(nsitem->perminfo->inh);
    EXPECT_EQ(nsitem->perminfo->requiredPerms, ACL_SELECT);
    EXPECT_EQ(nsitem->perminfo->selectedCols, nullptr);
    EXPECT_EQ(getRTEPermissionInfo(pstate_->permInfos, rte), nsitem->perminfo);

    /* Column descriptors: a dropped column is all zero, the others point at the entry. */
    EXPECT_EQ(nsitem->names, rte->eref);
    EXPECT_EQ(nsitem->columns[1].varno, 0u);
    EXPECT_EQ(nsitem->columns[1].vartype, InvalidOid);
    EXPECT_EQ(nsitem->columns[2].varno, 1u);
    EXPECT_EQ(nsitem->columns[2].varattno, 3);
    EXPECT_EQ(nsitem->columns[2].vartype, TEXTOID);
    EXPECT_EQ(nsitem->columns[2].varcollid, kRelCollation);
    EXPECT_EQ(nsitem->columns[2].varattnosyn, 3);
    EXPECT_TRUE(nsitem->relVisible && nsitem->colsVisible && nsitem->lateralOk);
    EXPECT_FALSE(nsitem->lateralOnly);

    /* Neither in the namespace nor in the join list until the caller puts it there. */
    EXPECT_EQ(pstate_->namespace_, NIL);
    EXPECT_EQ(pstate_->joinList, NIL);

    /* The lock stays, the relation-cache reference does not. */
    EXPECT_TRUE(CheckRelationOidLockedByMe(kRelAccounts, AccessShareLock, false));
    EXPECT_EQ(RelationIdGetRelation(kRelAccounts)->ref_count, 1);
    RelationClose(RelationIdGetRelation(kRelAccounts));

    /* An entry for a relation the caller opened keeps the caller's lock mode and name. */
    Relation orders = relation_open(kRelOrders, RowExclusiveLock);
    NSItem *target = addRangeTableEntryForRelation(pstate_, orders, RowExclusiveLock, nullptr,
                                                   false, false);
    relation_close(orders, NoLock);
    EXPECT_EQ(target->rtindex, 2);
    EXPECT_EQ(target->rte->rellockmode, RowExclusiveLock);
    EXPECT_STREQ(target->rte->eref->aliasname, "orders");
    EXPECT_EQ(target->rte->perminfoindex, 2u);
    EXPECT_FALSE(target->rte->inFromCl);
}

TEST_F(ParseRelationTest, RelationEntryRefusesMoreAliasesThanLiveColumns)
{
    Alias *alias = rel_alias("t", {"a", "b", "c", "d"});
    RelError error = rel_error_of([&] {
        addRangeTableEntry(pstate_, rel_range_var(nullptr, "accounts", 14, alias), alias, false,
                           true);
    });
    EXPECT_EQ(error.sqlstate, "42P10");
    /* Three live columns: the dropped one does not count. */
    EXPECT_EQ(error.message, "table \"t\" has 3 columns available but 4 columns specified");

    /* The next entry is built normally. */
    NSItem *nsitem = addRangeTableEntry(pstate_, rel_range_var(nullptr, "orders", 14), nullptr,
                                        false, true);
    EXPECT_STREQ(nsitem->rte->eref->aliasname, "orders");
}

TEST_F(ParseRelationTest, RowLockClausesChooseTheLockMode)
{
    auto locking = [](std::vector<const char *> tables) {
        LockingClause *clause = makeNode(LockingClause);
        clause->strength = LCS_FORUPDATE;
        for (const char *table : tables)
            clause->lockedRels = lappend(clause->lockedRels, rel_range_var(nullptr, table, -1));
        return clause;
    };
    struct Case
    {
        const char *what;
        std::vector<LockingClause *> clauses;
        bool locked_from_parent;
        const char *alias;
        int expected;
    };
    const Case cases[] = {
        {"no clause", {}, false, nullptr, AccessShareLock},
        {"clause naming no table", {locking({})}, false, nullptr, RowShareLock},
        {"clause naming the table", {locking({"orders", "accounts"})}, false, nullptr,
         RowShareLock},
        {"clause naming another table", {locking({"orders"})}, false, nullptr, AccessShareLock},
        {"clause naming the alias", {locking({"a"})}, false, "a", RowShareLock},
        {"clause naming the table behind an alias", {locking({"accounts"})}, false, "a",
         AccessShareLock},
        {"locked by the parent level", {}, true, nullptr, RowShareLock},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ParseState *pstate = make_parsestate(nullptr);
        for (LockingClause *clause : c.clauses)
            pstate->lockingClause = lappend(pstate->lockingClause, clause);
        pstate->lockedFromParent = c.locked_from_parent;
        Alias *alias = c.alias != nullptr ? rel_alias(c.alias) : nullptr;
        NSItem *nsitem = addRangeTableEntry(pstate, rel_range_var(nullptr, "accounts", 14, alias),
                                            alias, true, true);
        EXPECT_EQ(nsitem->rte->rellockmode, c.expected);
        EXPECT_TRUE(CheckRelationOidLockedByMe(kRelAccounts, c.expected, false));
    }

    /* A null name is covered only by a clause that names no table. */
    ParseState *pstate = make_parsestate(nullptr);
    pstate->lockingClause = list_make1(locking({"accounts"}));
    EXPECT_FALSE(isLockedRefname(pstate, nullptr));
    pstate->lockingClause = lappend(pstate->lockingClause, locking({}));
    EXPECT_TRUE(isLockedRefname(pstate, nullptr));
}

TEST_F(ParseRelationTest, MissingRelationsAreReportedAtTheirPosition)
{
    ParseState *child = make_parsestate(pstate_);
    CommonTableExpr *later = makeNode(CommonTableExpr);
    later->ctename = pstrdup("later");
    pstate_->futureCtes = list_make1(later);

    struct Case
    {
        const char *schema;
        const char *name;
        RelError expected;
    };
    const Case cases[] = {
        {"other", "nosuch", {"42P01", "relation \"other.nosuch\" does not exist", "", "", 15}},
        {nullptr, "nosuch", {"42P01", "relation \"nosuch\" does not exist", "", "", 15}},
        {nullptr,
         "later",
         {"42P01", "relation \"later\" does not exist",
          "There is a WITH item named \"later\", but it cannot be referenced from this part of "
          "the query.",
          "Use WITH RECURSIVE, or re-order the WITH items to remove forward references.", 15}},
        /* A schema name makes it a table reference, never a WITH item. */
        {"public", "later", {"42P01", "relation \"public.later\" does not exist", "", "", 15}},
    };
    ErrorContextFrame *frames = error_context_stack;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RelError error = rel_error_of(
            [&] {
                addRangeTableEntry(child, rel_range_var(c.schema, c.name, 14), nullptr, true, true);
            });
        EXPECT_EQ(error.sqlstate, c.expected.sqlstate);
        EXPECT_EQ(error.message, c.expected.message);
        EXPECT_EQ(error.detail, c.expected.detail);
        EXPECT_EQ(error.hint, c.expected.hint);
        EXPECT_EQ(error.position, c.expected.position);
    }
    EXPECT_EQ(child->rangeTable, NIL);

    /* The position callback is gone: a later error elsewhere carries no stale position. */
    EXPECT_EQ(error_context_stack, frames);
    Relation opened = parserOpenTable(child, rel_range_var(nullptr, "orders", 20), AccessShareLock);
    EXPECT_EQ(RelationGetRelid(opened), kRelOrders);
    relation_close(opened, NoLock);
    EXPECT_EQ(error_context_stack, frames);
    RelError later_error = rel_error_of([] { elog(ERROR, "unrelated"); });
    EXPECT_EQ(later_error.position, 0);
}

/* ----------------------------------------------------------------
 * Other entry kinds
 * ----------------------------------------------------------------
 */

TEST_F(ParseRelationTest, SubqueryEntriesNameTheirColumns)
{
    Query *subquery = makeNode(Query);
    subquery->commandType = CMD_SELECT;
    subquery->targetList = list_make3(rel_target(INT4OID, 1, "a"),
                                      rel_target(INT8OID, 2, "hidden", true),
                                      rel_target(TEXTOID, 3, "b"));

    Alias *alias = rel_alias("sq", {"x"});
    NSItem *named = addRangeTableEntryForSubquery(pstate_, subquery, alias, true, true);
    EXPECT_EQ(named->rte->rtekind, RTE_SUBQUERY);
    EXPECT_EQ(named->rte->subquery, subquery);
    EXPECT_TRUE(named->rte->lateral);
    EXPECT_EQ(rel_strings(named->rte->eref->colnames), (std::vector<std::string>{"x", "b"}));
    EXPECT_NE(named->rte->eref, alias);
    EXPECT_EQ(rel_strings(alias->colnames), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(named->relVisible);
    EXPECT_EQ(named->perminfo, nullptr);
    EXPECT_EQ(named->columns[1].vartype, TEXTOID);
    EXPECT_EQ(named->columns[1].varattno, 2);
    EXPECT_EQ(named->columns[1].varcollid, kRelCollation);

    /* Without an alias the entry has a name, but no reference can use it. */
    NSItem *unnamed = addRangeTableEntryForSubquery(pstate_, subquery, nullptr, false, true);
    EXPECT_STREQ(unnamed->rte->eref->aliasname, "unnamed_subquery");
    EXPECT_FALSE(unnamed->relVisible);
    addNSItemToQuery(pstate_, unnamed, false, false, true);
    EXPECT_EQ(refnameNamespaceItem(pstate_, nullptr, "unnamed_subquery", -1, nullptr), nullptr);

    RelError error = rel_error_of([&] {
        addRangeTableEntryForSubquery(pstate_, subquery, rel_alias("sq", {"x", "y", "z"}), false,
                                      true);
    });
    EXPECT_EQ(error.sqlstate, "42P10");
    EXPECT_EQ(error.message, "table \"sq\" has 2 columns available but 3 columns specified");
}

TEST_F(ParseRelationTest, ValuesTableFunctionAndGroupEntries)
{
    List *row = list_make3(makeNullConst(INT4OID, -1, 0), makeNullConst(INT4OID, -1, 0),
                           makeNullConst(TEXTOID, -1, kRelCollation));
    List *rows = list_make2(row, copyObject(row));
    List *types = rel_oids({INT4OID, INT4OID, TEXTOID});
    List *typmods = rel_ints({-1, -1, -1});
    List *collations = rel_oids({0, 0, kRelCollation});

    NSItem *values = addRangeTableEntryForValues(pstate_, rows, types, typmods, collations,
                                                 nullptr, false, true);
    EXPECT_EQ(values->rte->rtekind, RTE_VALUES);
    EXPECT_STREQ(values->rte->eref->aliasname, "*VALUES*");
    EXPECT_EQ(rel_strings(values->rte->eref->colnames),
              (std::vector<std::string>{"column1", "column2", "column3"}));
    EXPECT_EQ(values->rte->values_lists, rows);
    EXPECT_EQ(values->columns[2].varcollid, kRelCollation);
    NSItem *aliased = addRangeTableEntryForValues(pstate_, rows, types, typmods, collations,
                                                  rel_alias("v", {"a"}), false, true);
    EXPECT_EQ(rel_strings(aliased->rte->eref->colnames),
              (std::vector<std::string>{"a", "column2", "column3"}));
    RelError error = rel_error_of([&] {
        addRangeTableEntryForValues(pstate_, rows, types, typmods, collations,
                                    rel_alias("v", {"a", "b", "c", "d"}), false, true);
    });
    EXPECT_EQ(error.sqlstate, "42P10");
    EXPECT_EQ(error.message, "VALUES lists \"v\" have 3 columns available but 4 columns specified");

    /* Table functions share their column lists with the function node. */
    Rowsets *xml = makeNode(Rowsets);
    xml->functype = ROWSETS_XMLTABLE;
    xml->colnames = rel_names({"c1", "c2"});
    xml->coltypes = rel_oids({INT4OID, TEXTOID});
    xml->coltypmods = rel_ints({-1, -1});
    xml->colcollations = rel_oids({0, kRelCollation});
    xml->location = 30;
    NSItem *table_function = addRangeTableEntryForTableFunc(pstate_, xml, rel_alias("x", {"k"}),
                                                            true, true);
    EXPECT_EQ(table_function->rte->rtekind, RTE_ROWSETS);
    EXPECT_EQ(table_function->rte->coltypes, xml->coltypes);
    EXPECT_EQ(rel_strings(table_function->rte->eref->colnames),
              (std::vector<std::string>{"k", "c2"}));
    EXPECT_STREQ(addRangeTableEntryForTableFunc(pstate_, xml, nullptr, false, true)
                     ->rte->eref->aliasname,
                 "xmltable");
    xml->functype = ROWSETS_JSON_TABLE;
    EXPECT_STREQ(addRangeTableEntryForTableFunc(pstate_, xml, nullptr, false, true)
                     ->rte->eref->aliasname,
                 "json_table");
    error = rel_error_of([&] {
        addRangeTableEntryForTableFunc(pstate_, xml, rel_alias("j", {"a", "b", "c"}), false, true);
    });
    EXPECT_EQ(error.message, "JSON_TABLE function has 2 columns available but 3 columns specified");
    for (int i = 2; i <= MaxTupleAttributeNumber; i++)
        xml->colnames = lappend(xml->colnames, makeString(pstrdup("c")));
    error = rel_error_of(
        [&] { addRangeTableEntryForTableFunc(pstate_, xml, nullptr, false, true); });
    EXPECT_EQ(error.sqlstate, "54011");
    EXPECT_EQ(error.message, "functions in FROM can return at most 1664 columns");
    EXPECT_EQ(error.position, 31);

    /* The grouping step: one column per grouping target, copies of their expressions. */
    TargetEntry *named = rel_target(TEXTOID, 1, "owner");
    TargetEntry *unnamed = rel_target(INT4OID, 2, nullptr);
    NSItem *group = addRangeTableEntryForGroup(pstate_, list_make2(named, unnamed));
    EXPECT_EQ(group->rte->rtekind, RTE_GROUP);
    EXPECT_STREQ(group->rte->eref->aliasname, "*GROUP*");
    EXPECT_EQ(rel_strings(group->rte->eref->colnames),
              (std::vector<std::string>{"owner", "?column?"}));
    ASSERT_EQ(list_length(group->rte->groupexprs), 2);
    EXPECT_NE(linitial(group->rte->groupexprs), (void *) named->expr);
    EXPECT_TRUE(equal(linitial(group->rte->groupexprs), named->expr));
    EXPECT_FALSE(group->rte->inFromCl);
    EXPECT_EQ(group->columns[0].vartype, TEXTOID);
    EXPECT_EQ(group->rtindex, list_length(pstate_->rangeTable));
}

TEST_F(ParseRelationTest, JoinEntriesTakeTheirColumnsFromTheCaller)
{
    NSColumn *columns = (NSColumn *) palloc0(3 * sizeof(NSColumn));
    columns[0] = {1, 1, INT4OID, -1, 0, VAR_RETURNING_DEFAULT, 1, 1, false};
    List *aliasvars = list_make3(makeVar(1, 1, INT4OID, -1, 0, 0), makeVar(1, 2, INT4OID, -1, 0, 0),
                                 makeVar(2, 1, INT4OID, -1, 0, 0));
    List *colnames = rel_names({"id", "a", "b"});

    NSItem *join = addRangeTableEntryForJoin(pstate_, colnames, columns, JOIN_LEFT, 1, aliasvars,
                                             rel_ints({1, 2}), rel_ints({1}), nullptr,
                                             rel_alias("j", {"x"}), true);
    EXPECT_EQ(join->rte->rtekind, RTE_JOIN);
    EXPECT_EQ(join->rte->jointype, JOIN_LEFT);
    EXPECT_EQ(join->rte->joinmergedcols, 1);
    EXPECT_EQ(rel_strings(join->rte->eref->colnames), (std::vector<std::string>{"x", "a", "b"}));
    EXPECT_EQ(join->columns, columns);
    EXPECT_EQ(join->perminfo, nullptr);
    EXPECT_STREQ(addRangeTableEntryForJoin(pstate_, colnames, columns, JOIN_INNER, 0, aliasvars,
                                           NIL, NIL, nullptr, nullptr, true)
                     ->rte->eref->aliasname,
                 "unnamed_join");

    RelError error = rel_error_of([&] {
        addRangeTableEntryForJoin(pstate_, colnames, columns, JOIN_INNER, 0, aliasvars, NIL, NIL,
                                  nullptr, rel_alias("j", {"p", "q", "r", "s"}), true);
    });
    EXPECT_EQ(error.sqlstate, "42P10");
    EXPECT_EQ(error.message,
              "join expression \"j\" has 3 columns available but 4 columns specified");

    List *wide = NIL;
    for (int i = 0; i <= 32767; i++)
        wide = lappend(wide, nullptr);
    error = rel_error_of([&] {
        addRangeTableEntryForJoin(pstate_, colnames, columns, JOIN_INNER, 0, wide, NIL, NIL,
                                  nullptr, nullptr, true);
    });
    EXPECT_EQ(error.sqlstate, "54000");
    EXPECT_EQ(error.message, "joins can have at most 32767 columns");
}

TEST_F(ParseRelationTest, CteEntriesAddSearchAndCycleColumns)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    CommonTableExpr *cte = makeNode(CommonTableExpr);
    cte->ctename = pstrdup("w");
    cte->ctequery = (Node *) query;
    cte->ctecolnames = rel_names({"n", "label"});
    cte->ctecoltypes = rel_oids({INT4OID, TEXTOID});
    cte->ctecoltypmods = rel_ints({-1, -1});
    cte->ctecolcollations = rel_oids({0, kRelCollation});
    cte->search_clause = makeNode(CTESearchClause);
    cte->search_clause->search_breadth_first = true;
    cte->search_clause->search_seq_column = pstrdup("ord");
    cte->cycle_clause = makeNode(CTECycleClause);
    cte->cycle_clause->cycle_mark_column = pstrdup("is_cycle");
    cte->cycle_clause->cycle_mark_type = BOOLOID;
    cte->cycle_clause->cycle_mark_typmod = -1;
    cte->cycle_clause->cycle_path_column = pstrdup("path");

    NSItem *local = addRangeTableEntryForCTE(pstate_, cte, 0, rel_range_var(nullptr, "w", 14),
                                             true);
    RangeTblEntry *rte = local->rte;
    EXPECT_EQ(rte->rtekind, RTE_CTE);
    EXPECT_STREQ(rte->ctename, "w");
    EXPECT_FALSE(rte->self_reference);
    EXPECT_EQ(cte->cterefcount, 1);
    EXPECT_EQ(rel_strings(rte->eref->colnames),
              (std::vector<std::string>{"n", "label", "ord", "is_cycle", "path"}));
    EXPECT_EQ(list_nth_oid(rte->coltypes, 2), RECORDOID);
    EXPECT_EQ(list_nth_oid(rte->coltypes, 3), BOOLOID);
    EXPECT_EQ(list_nth_oid(rte->coltypes, 4), (Oid) RECORDARRAYOID);
    EXPECT_NE(rte->coltypes, cte->ctecoltypes);
    EXPECT_EQ(list_length(cte->ctecoltypes), 2);

    /*
     * Star expansion at the level that defines the CTE shows the added columns; from inside
     * its own query they are left out, while expandRTE always lists them.
     */
    EXPECT_EQ(list_length(expandNSItemVars(pstate_, local, 0, -1, nullptr)), 5);
    ParseState *inner = make_parsestate(pstate_);
    cte->search_clause->search_breadth_first = false;
    NSItem *outer_ref = addRangeTableEntryForCTE(
        inner, cte, 1, rel_range_var(nullptr, "w", 14, rel_alias("r")), true);
    EXPECT_EQ(list_nth_oid(outer_ref->rte->coltypes, 2), (Oid) RECORDARRAYOID);
    EXPECT_STREQ(outer_ref->rte->eref->aliasname, "r");
    List *names;
    EXPECT_EQ(list_length(expandNSItemVars(inner, outer_ref, 0, -1, &names)), 2);
    EXPECT_EQ(rel_strings(names), (std::vector<std::string>{"n", "label"}));
    List *vars;
    expandRTE(outer_ref->rte, 1, 0, VAR_RETURNING_DEFAULT, -1, false, nullptr, &vars);
    EXPECT_EQ(list_length(vars), 5);
    EXPECT_EQ(cte->cterefcount, 2);

    /* While the CTE's own query is analysed, a reference is a self-reference. */
    cte->ctequery = (Node *) makeNode(SelectStmt);
    NSItem *self = addRangeTableEntryForCTE(inner, cte, 1, rel_range_var(nullptr, "w", 14), true);
    EXPECT_TRUE(self->rte->self_reference);
    EXPECT_EQ(cte->cterefcount, 2);

    /* A data-changing WITH query can be read only through its RETURNING list. */
    Query *insert = makeNode(Query);
    insert->commandType = CMD_INSERT;
    cte->ctequery = (Node *) insert;
    RelError error = rel_error_of(
        [&] { addRangeTableEntryForCTE(pstate_, cte, 0, rel_range_var(nullptr, "w", 20), true); });
    EXPECT_EQ(error.sqlstate, "0A000");
    EXPECT_EQ(error.message, "WITH query \"w\" does not have a RETURNING clause");
    EXPECT_EQ(error.position, 21);
    insert->returningList = list_make1(rel_target(INT4OID, 1, "n"));
    addRangeTableEntryForCTE(pstate_, cte, 0, rel_range_var(nullptr, "w", 20), true);

    error = rel_error_of([&] {
        addRangeTableEntryForCTE(pstate_, cte, 0,
                                 rel_range_var(nullptr, "w", 20, rel_alias("w2", {"a", "b", "c"})),
                                 true);
    });
    EXPECT_EQ(error.sqlstate, "42P10");
    EXPECT_EQ(error.message, "table \"w2\" has 2 columns available but 3 columns specified");
    EXPECT_EQ(error.position, 0);
}

TEST_F(ParseRelationTest, NamedTuplestoreEntries)
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_INT4, KIND_TEXT});
    namestrcpy(&TupleDescAttr(desc, 0)->attname, "a");
    namestrcpy(&TupleDescAttr(desc, 1)->attname, "gone");
    namestrcpy(&TupleDescAttr(desc, 2)->attname, "b");
    TupleDescAttr(desc, 1)->attisdropped = true;
    TupleDescAttr(desc, 1)->atttypid = InvalidOid;
    TupleDescAttr(desc, 2)->attcollation = kRelCollation;
    ENR *enr = (ENR *) palloc0(sizeof(ENR));
    enr->metadata.name = pstrdup("newrows");
    enr->metadata.relation_id = kRelAccounts;
    enr->metadata.tuple_desc = desc;
    enr->metadata.tuple_count = 42;
    pstate_->queryEnv = create_queryEnv();
    register_ENR(pstate_->queryEnv, enr);

    EXPECT_TRUE(scanNameSpaceForENR(pstate_, "newrows"));
    EXPECT_FALSE(scanNameSpaceForENR(pstate_, "oldrows"));

    NSItem *nsitem = addRangeTableEntryForENR(pstate_, rel_range_var(nullptr, "newrows", 14), true);
    RangeTblEntry *rte = nsitem->rte;
    EXPECT_EQ(rte->rtekind, RTE_NAMEDTUPLESTORE);
    EXPECT_EQ(rte->relid, kRelAccounts);
    EXPECT_STREQ(rte->enrname, "newrows");
    EXPECT_EQ(rte->enrtuples, 42);
    EXPECT_EQ(rte->perminfoindex, 0u);
    EXPECT_EQ(rel_strings(rte->eref->colnames), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(list_nth_oid(rte->coltypes, 1), InvalidOid);
    EXPECT_EQ(list_nth_oid(rte->colcollations, 2), kRelCollation);
    EXPECT_EQ(nsitem->columns[1].varno, 0u);
    EXPECT_TRUE(get_rte_attribute_is_dropped(rte, 2));
    EXPECT_FALSE(get_rte_attribute_is_dropped(rte, 3));

    TupleDescAttr(desc, 0)->atttypid = InvalidOid;
    RelError error = rel_error_of(
        [&] { addRangeTableEntryForENR(pstate_, rel_range_var(nullptr, "newrows", 14), true); });
    EXPECT_EQ(error.message, "atttypid is invalid for non-dropped column in \"newrows\"");
}

/* ----------------------------------------------------------------
 * Table references
 * ----------------------------------------------------------------
 */

TEST_F(ParseRelationTest, TableReferencesAcrossLevels)
{
    NSItem *outer_accounts = add_from(pstate_, "accounts");
    ParseState *inner = make_parsestate(pstate_);
    inner->sourceText = kRelSource;
    NSItem *o = add_from(inner, "orders", rel_alias("o"));
    NSItem *acc = add_from(inner, "accounts", rel_alias("acc"));

    int levels = -1;
    EXPECT_EQ(refnameNamespaceItem(inner, nullptr, "o", 5, &levels), o);
    EXPECT_EQ(levels, 0);
    EXPECT_EQ(refnameNamespaceItem(inner, nullptr, "acc", 5, nullptr), acc);
    EXPECT_EQ(refnameNamespaceItem(inner, nullptr, "accounts", 5, &levels), outer_accounts);
    EXPECT_EQ(levels, 1);
    /* Without the out-parameter only the current level is searched. */
    EXPECT_EQ(refnameNamespaceItem(inner, nullptr, "accounts", 5, nullptr), nullptr);
    /* An alias hides the table's own name: the qualified name finds only the outer one. */
    EXPECT_EQ(refnameNamespaceItem(inner, "public", "accounts", 5, &levels), outer_accounts);
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(refnameNamespaceItem(inner, "other", "accounts", 5, &levels), nullptr);
    EXPECT_EQ(refnameNamespaceItem(inner, "nowhere", "accounts", 5, &levels), nullptr);
    EXPECT_EQ(refnameNamespaceItem(inner, nullptr, "nowhere", 5, &levels), nullptr);

    /* Items visible only to LATERAL references. */
    NSItem *lateral = add_from(inner, "orders", rel_alias("l"));
    lateral->lateralOnly = true;
    EXPECT_EQ(refnameNamespaceItem(inner, nullptr, "l", 5, nullptr), nullptr);
    inner->lateralActive = true;
    EXPECT_EQ(refnameNamespaceItem(inner, nullptr, "l", 5, nullptr), lateral);
    lateral->lateralOk = false;
    RelError error = rel_error_of([&] { refnameNamespaceItem(inner, nullptr, "l", 5, nullptr); });
    EXPECT_EQ(error.sqlstate, "42P10");
    EXPECT_EQ(error.message, "invalid reference to FROM-clause entry for table \"l\"");
    EXPECT_EQ(error.detail,
              "The combining JOIN type must be INNER or LEFT for a LATERAL reference.");
    EXPECT_EQ(error.position, 6);
    inner->targetNsItem = lateral;
    error = rel_error_of([&] { refnameNamespaceItem(inner, nullptr, "l", 5, nullptr); });
    EXPECT_EQ(error.detail, "");
    EXPECT_EQ(error.hint,
              "There is an entry for table \"l\", but it cannot be referenced from this part of "
              "the query.");
}

TEST_F(ParseRelationTest, AmbiguousTableReferences)
{
    add_from(pstate_, "orders", rel_alias("x"));
    add_from(pstate_, "accounts", rel_alias("x"));
    RelError error = rel_error_of([&] { refnameNamespaceItem(pstate_, nullptr, "x", 9, nullptr); });
    EXPECT_EQ(error.sqlstate, "42P09");
    EXPECT_EQ(error.message, "table reference \"x\" is ambiguous");
    EXPECT_EQ(error.position, 10);

    ParseState *twice = make_parsestate(nullptr);
    add_from(twice, "orders");
    add_from(twice, "orders");
    error = rel_error_of([&] { refnameNamespaceItem(twice, "public", "orders", 9, nullptr); });
    EXPECT_EQ(error.sqlstate, "42P09");
    EXPECT_EQ(error.message, "table reference " + std::to_string(kRelOrders) + " is ambiguous");
}

TEST_F(ParseRelationTest, NameConflictsBetweenFromItems)
{
    struct Case
    {
        const char *what;
        const char *first_table;
        const char *first_schema;
        const char *first_alias;
        const char *second_table;
        const char *second_schema;
        const char *second_alias;
        bool conflict;
        const char *name;
    };
    const Case cases[] = {
        {"one table under two aliases", "orders", nullptr, "a", "orders", nullptr, "b", false, ""},
        {"two tables of one name in two schemas", "orders", "public", nullptr, "orders", "other",
         nullptr, false, ""},
        {"one alias twice", "orders", nullptr, "x", "accounts", nullptr, "x", true, "x"},
        {"one table twice", "orders", nullptr, nullptr, "orders", nullptr, nullptr, true,
         "orders"},
        {"an alias equal to a table's name", "accounts", nullptr, "orders", "orders", nullptr,
         nullptr, true, "orders"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ParseState *pstate = make_parsestate(nullptr);
        NSItem *first = add_from(pstate, c.first_table,
                                 c.first_alias != nullptr ? rel_alias(c.first_alias) : nullptr,
                                 c.first_schema);
        NSItem *second = add_from(pstate, c.second_table,
                                  c.second_alias != nullptr ? rel_alias(c.second_alias) : nullptr,
                                  c.second_schema);
        RelError error = rel_error_of(
            [&] { checkNameSpaceConflicts(pstate, list_make1(first), list_make1(second)); });
        if (!c.conflict) {
            EXPECT_EQ(error.message, "(no error)");
            continue;
        }
        EXPECT_EQ(error.sqlstate, "42712");
        EXPECT_EQ(error.message, std::string("table name \"") + c.name +
                                     "\" specified more than once");
        EXPECT_EQ(error.position, 0);
        /* An item that cannot be named as a table conflicts with nothing. */
        second->relVisible = false;
        EXPECT_EQ(rel_error_of([&] {
                      checkNameSpaceConflicts(pstate, list_make1(first), list_make1(second));
                  }).message,
                  "(no error)");
    }
}

/* ----------------------------------------------------------------
 * Column references
 * ----------------------------------------------------------------
 */

TEST_F(ParseRelationTest, ColumnReferencesResolveAtTheNearestLevel)
{
    NSItem *accounts = add_from(pstate_, "accounts");
    ParseState *inner = make_parsestate(pstate_);
    inner->sourceText = kRelSource;
    NSItem *orders = add_from(inner, "orders");
    /* The outer joins that can null orders (position 1 of the inner level). */
    inner->nullingRels = list_make1(bms_make_singleton(5));

    Var *amount = (Var *) colNameToVar(inner, "amount", false, 40);
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->varno, 1);
    EXPECT_EQ(amount->varattno, 2);
    EXPECT_EQ(amount->varlevelsup, 0u);
    EXPECT_EQ(amount->location, 40);
    EXPECT_TRUE(bms_is_member(5, amount->varnullingrels));
    EXPECT_EQ(rel_columns_of(orders->perminfo->selectedCols), (std::vector<int>{2}));

    /* Found once locally and once outside: the local one, without ambiguity. */
    Var *id = (Var *) colNameToVar(inner, "id", false, 40);
    EXPECT_EQ(id->varlevelsup, 0u);
    EXPECT_EQ(accounts->perminfo->selectedCols, nullptr);

    Var *owner = (Var *) colNameToVar(inner, "owner", false, 40);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->varlevelsup, 1u);
    EXPECT_EQ(owner->varattno, 3);
    EXPECT_EQ(owner->vartype, TEXTOID);
    EXPECT_EQ(owner->varcollid, kRelCollation);
    EXPECT_EQ(owner->varnullingrels, nullptr);
    EXPECT_EQ(rel_columns_of(accounts->perminfo->selectedCols), (std::vector<int>{3}));
    EXPECT_EQ(colNameToVar(inner, "owner", true, 40), nullptr);
    EXPECT_EQ(colNameToVar(inner, "nothing", false, 40), nullptr);

    /* A second item with that column on the same level. */
    add_from(inner, "orders", rel_alias("o2"));
    RelError error = rel_error_of([&] { colNameToVar(inner, "amount", false, 40); });
    EXPECT_EQ(error.sqlstate, "42702");
    EXPECT_EQ(error.message, "column reference \"amount\" is ambiguous");
    EXPECT_EQ(error.position, 41);

    /* An entry whose two columns carry one name. */
    NSItem *doubled = addRangeTableEntryForValues(
        pstate_, list_make1(list_make2(nullptr, nullptr)), rel_oids({INT4OID, INT4OID}),
        rel_ints({-1, -1}), rel_oids({0, 0}), rel_alias("d", {"k", "k"}), false, true);
    error = rel_error_of([&] { scanNSItemForColumn(pstate_, doubled, 0, "k", 3); });
    EXPECT_EQ(error.message, "column reference \"k\" is ambiguous");

    /* A column that cannot be referenced although its name matches. */
    doubled->rte->eref->colnames = rel_names({"k", ""});
    doubled->columns[1].varno = 0;
    EXPECT_EQ(rel_error_of([&] { scanNSItemForColumn(pstate_, doubled, 0, "", 3); }).message,
              "column \"\" of relation \"d\" does not exist");
}

TEST_F(ParseRelationTest, SystemColumns)
{
    NSItem *accounts = add_from(pstate_, "accounts");
    Var *ctid = (Var *) colNameToVar(pstate_, "ctid", false, 7);
    ASSERT_NE(ctid, nullptr);
    EXPECT_EQ(ctid->varattno, SelfItemPointerAttributeNumber);
    EXPECT_EQ(ctid->vartype, TIDOID);
    EXPECT_EQ(ctid->varno, 1);
    EXPECT_EQ(rel_columns_of(accounts->perminfo->selectedCols), (std::vector<int>{-1}));
    /* Only the system columns the column catalog lists exist. */
    EXPECT_EQ(colNameToVar(pstate_, "xmin", false, 7), nullptr);

    /* A user name equal to a system column's hides it. */
    ParseState *aliased = make_parsestate(nullptr);
    add_from(aliased, "accounts", rel_alias("a", {"ctid"}));
    EXPECT_EQ(((Var *) colNameToVar(aliased, "ctid", false, 7))->varattno, 1);

    /* A composite type has no system columns, whatever its catalog says. */
    add_table(kRelPoint, "point3", kRelPublic, {{"x"}, {"y"}}, RELKIND_COMPOSITE_TYPE);
    ParseState *composite = make_parsestate(nullptr);
    Relation point = relation_open(kRelPoint, AccessShareLock);
    NSItem *point_item =
        addRangeTableEntryForRelation(composite, point, AccessShareLock, nullptr, false, false);
    relation_close(point, NoLock);
    addNSItemToQuery(composite, point_item, false, true, true);
    EXPECT_EQ(colNameToVar(composite, "ctid", false, 7), nullptr);

    struct Case
    {
        ParseExprKind kind;
        const char *column;
        const char *message;
    };
    const Case cases[] = {
        {EXPR_KIND_CHECK_CONSTRAINT, "ctid",
         "system column \"ctid\" reference in check constraint is invalid"},
        {EXPR_KIND_GENERATED_COLUMN, "ctid",
         "cannot use system column \"ctid\" in column generation expression"},
        {EXPR_KIND_MERGE_WHEN, "ctid", "cannot use system column \"ctid\" in MERGE WHEN condition"},
        /* The table's OID does not depend on where a row lies. */
        {EXPR_KIND_CHECK_CONSTRAINT, "tableoid", nullptr},
        {EXPR_KIND_WHERE, "ctid", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message != nullptr ? c.message : c.column);
        pstate_->exprKind = c.kind;
        RelError error = rel_error_of([&] { colNameToVar(pstate_, c.column, false, 7); });
        if (c.message == nullptr) {
            EXPECT_EQ(error.message, "(no error)");
            continue;
        }
        EXPECT_EQ(error.sqlstate, "42P10");
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.position, 8);
    }
}

TEST_F(ParseRelationTest, MissingColumnSuggestions)
{
    add_from(pstate_, "accounts");
    add_from(pstate_, "orders", rel_alias("o"));
    add_table(kRelLedger, "ledger", kRelPublic, {{"id"}, {"memo", TEXTOID}});

    struct Case
    {
        const char *what;
        const char *qualifier;
        const char *column;
        const char *message;
        const char *hint;
    };
    const Case cases[] = {
        {"one close name", nullptr, "ownr", "column \"ownr\" does not exist",
         "Perhaps you meant to reference the column \"accounts.owner\"."},
        {"the qualifier picks the entry", "o", "amont", "column o.amont does not exist",
         "Perhaps you meant to reference the column \"o.amount\"."},
        {"a misspelt qualifier costs its distance", "oo", "amount",
         "column oo.amount does not exist",
         "Perhaps you meant to reference the column \"o.amount\"."},
        {"two equally close names", nullptr, "idd", "column \"idd\" does not exist",
         "Perhaps you meant to reference the column \"accounts.id\" or the column \"o.id\"."},
        {"too far from every name", nullptr, "ab", "column \"ab\" does not exist", ""},
        {"nothing alike", nullptr, "zzzzzz", "column \"zzzzzz\" does not exist", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RelError error =
            rel_error_of([&] { errorMissingColumn(pstate_, c.qualifier, c.column, 20); });
        EXPECT_EQ(error.sqlstate, "42703");
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.hint, c.hint);
        EXPECT_EQ(error.detail, "");
        EXPECT_EQ(error.position, 21);
    }

    /* A third equally good candidate leaves no suggestion at all. */
    add_from(pstate_, "ledger");
    RelError error = rel_error_of([&] { errorMissingColumn(pstate_, nullptr, "idd", 20); });
    EXPECT_EQ(error.hint, "");
}

TEST_F(ParseRelationTest, MissingColumnInEntriesThatCannotBeReferenced)
{
    add_from(pstate_, "accounts");
    /* In the range table but not in the namespace, as the entry of a finished join side. */
    addRangeTableEntry(pstate_, rel_range_var(nullptr, "orders", 14), rel_alias("h"), false,
                       true);

    RelError error = rel_error_of([&] { errorMissingColumn(pstate_, nullptr, "amount", 20); });
    EXPECT_EQ(error.message, "column \"amount\" does not exist");
    EXPECT_EQ(error.detail,
              "There is a column named \"amount\" in table \"h\", but it cannot be referenced from "
              "this part of the query.");
    EXPECT_EQ(error.hint, "");

    /* Reachable with a qualifier. */
    ParseState *qualified = make_parsestate(nullptr);
    NSItem *only_name = addRangeTableEntry(qualified, rel_range_var(nullptr, "orders", 14),
                                           nullptr, false, true);
    addNSItemToQuery(qualified, only_name, false, true, false);
    error = rel_error_of([&] { errorMissingColumn(qualified, nullptr, "amount", 20); });
    EXPECT_EQ(error.hint, "To reference that column, you must use a table-qualified name.");

    /* Reachable from a LATERAL sub-query. */
    ParseState *lateral = make_parsestate(nullptr);
    NSItem *lateral_item = add_from(lateral, "orders");
    lateral_item->lateralOnly = true;
    error = rel_error_of([&] { errorMissingColumn(lateral, nullptr, "amount", 20); });
    EXPECT_EQ(error.hint, "To reference that column, you must mark this subquery with LATERAL.");
    lateral->lateralActive = true;
    lateral_item->lateralOk = false;
    error = rel_error_of([&] { errorMissingColumn(lateral, nullptr, "amount", 20); });
    EXPECT_EQ(error.hint, "");

    /* Two unreachable tables with the column. */
    addRangeTableEntry(pstate_, rel_range_var(nullptr, "orders", 14), rel_alias("h"), false, true);
    error = rel_error_of([&] { errorMissingColumn(pstate_, nullptr, "amount", 20); });
    EXPECT_EQ(error.detail,
              "There are columns named \"amount\", but they are in tables that cannot be "
              "referenced from this part of the query.");
    EXPECT_EQ(error.hint, "Try using a table-qualified name.");
    error = rel_error_of([&] { errorMissingColumn(pstate_, "h", "amount", 20); });
    EXPECT_EQ(error.message, "column h.amount does not exist");
    EXPECT_EQ(error.hint, "");
}

TEST_F(ParseRelationTest, MissingTableReferences)
{
    add_from(pstate_, "accounts", rel_alias("a"));
    ParseState *inner = make_parsestate(pstate_);
    inner->sourceText = kRelSource;

    struct Case
    {
        const char *name;
        RelError expected;
    };
    const Case cases[] = {
        {"accounts",
         {"42P01", "invalid reference to FROM-clause entry for table \"accounts\"", "",
          "Perhaps you meant to reference the table alias \"a\".", 24}},
        {"nowhere", {"42P01", "missing FROM-clause entry for table \"nowhere\"", "", "", 24}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RelError error =
            rel_error_of([&] { errorMissingRTE(inner, rel_range_var(nullptr, c.name, 23)); });
        EXPECT_EQ(error.sqlstate, c.expected.sqlstate);
        EXPECT_EQ(error.message, c.expected.message);
        EXPECT_EQ(error.detail, c.expected.detail);
        EXPECT_EQ(error.hint, c.expected.hint);
        EXPECT_EQ(error.position, c.expected.position);
    }

    /* An entry of that name that the reference cannot see. */
    addRangeTableEntry(inner, rel_range_var(nullptr, "orders", 14), nullptr, false, true);
    RelError error =
        rel_error_of([&] { errorMissingRTE(inner, rel_range_var(nullptr, "orders", 23)); });
    EXPECT_EQ(error.message, "invalid reference to FROM-clause entry for table \"orders\"");
    EXPECT_EQ(error.detail,
              "There is an entry for table \"orders\", but it cannot be referenced from this part "
              "of the query.");
    EXPECT_EQ(error.hint, "");

    /* The same, visible to LATERAL references. */
    NSItem *later = add_from(pstate_, "orders", rel_alias("later"));
    later->lateralOnly = true;
    error = rel_error_of([&] { errorMissingRTE(inner, rel_range_var(nullptr, "later", 23)); });
    EXPECT_EQ(error.detail,
              "There is an entry for table \"later\", but it cannot be referenced from this part "
              "of the query.");
    EXPECT_EQ(error.hint, "To reference that table, you must mark this subquery with LATERAL.");

    /* A reference to a CTE of an outer level that is not in this level's namespace. */
    CommonTableExpr *cte = makeNode(CommonTableExpr);
    cte->ctename = pstrdup("w");
    cte->ctequery = (Node *) makeNode(Query);
    ((Query *) cte->ctequery)->commandType = CMD_SELECT;
    pstate_->cteNamespace = list_make1(cte);
    addRangeTableEntryForCTE(inner, cte, 1, rel_range_var(nullptr, "w", 14, rel_alias("ww")),
                             true);
    error = rel_error_of([&] { errorMissingRTE(inner, rel_range_var(nullptr, "w", 23)); });
    EXPECT_EQ(error.detail,
              "There is an entry for table \"ww\", but it cannot be referenced from this part of "
              "the query.");
}

/* ----------------------------------------------------------------
 * Marking
 * ----------------------------------------------------------------
 */

TEST_F(ParseRelationTest, WholeRowOfAJoinMarksEveryInput)
{
    NSItem *t1 = add_from(pstate_, "accounts");
    NSItem *t2 = add_from(pstate_, "orders");
    NSItem *t3 = add_from(pstate_, "orders", rel_alias("t3"));
    NSColumn *columns = (NSColumn *) palloc0(sizeof(NSColumn));
    NSItem *j12 = addRangeTableEntryForJoin(pstate_, rel_names({"c"}), columns, JOIN_INNER, 0,
                                            list_make1(makeVar(1, 1, INT4OID, -1, 0, 0)), NIL, NIL,
                                            nullptr, nullptr, true);
    NSItem *j = addRangeTableEntryForJoin(pstate_, rel_names({"c"}), columns, JOIN_LEFT, 0,
                                          list_make1(makeVar(3, 1, INT4OID, -1, 0, 0)), NIL, NIL,
                                          nullptr, nullptr, true);

    /* (t1 JOIN t2) LEFT JOIN t3, with the join nodes at the positions of their entries. */
    auto join_expr = [](int rtindex, Node *left, Node *right) {
        JoinExpr *expr = makeNode(JoinExpr);
        expr->rtindex = rtindex;
        expr->larg = left;
        expr->rarg = right;
        return expr;
    };
    auto ref = [](int rtindex) {
        RangeTblRef *r = makeNode(RangeTblRef);
        r->rtindex = rtindex;
        return (Node *) r;
    };
    JoinExpr *inner_join = join_expr(j12->rtindex, ref(1), ref(2));
    JoinExpr *outer_join = join_expr(j->rtindex, (Node *) inner_join, ref(3));
    pstate_->joinExprs = list_make5(nullptr, nullptr, nullptr, inner_join, outer_join);

    for (NSItem *item : {t1, t2, t3})
        item->perminfo->requiredPerms = 0;

    /* A plain column of the join marks nothing: the inputs are marked through the join. */
    markVarForSelectPriv(pstate_, makeVar(j->rtindex, 1, INT4OID, -1, 0, 0));
    for (NSItem *item : {t1, t2, t3}) {
        EXPECT_EQ(item->perminfo->requiredPerms, 0u);
        EXPECT_EQ(item->perminfo->selectedCols, nullptr);
    }

    markVarForSelectPriv(pstate_, makeVar(j->rtindex, 0, RECORDOID, -1, 0, 0));
    for (NSItem *item : {t1, t2, t3}) {
        EXPECT_EQ(item->perminfo->requiredPerms, ACL_SELECT);
        EXPECT_EQ(rel_columns_of(item->perminfo->selectedCols), (std::vector<int>{0}));
    }

    /* A Var of an outer level marks that level. */
    ParseState *inner = make_parsestate(pstate_);
    markVarForSelectPriv(inner, makeVar(1, 4, INT4OID, -1, 0, 1));
    EXPECT_EQ(rel_columns_of(t1->perminfo->selectedCols), (std::vector<int>{0, 4}));

    pstate_->joinExprs = list_make3(nullptr, nullptr, nullptr);
    RelError error = rel_error_of(
        [&] { markVarForSelectPriv(pstate_, makeVar(j12->rtindex, 0, RECORDOID, -1, 0, 0)); });
    EXPECT_EQ(error.message, "could not find JoinExpr for whole-row reference");
    JoinExpr *bad_input = join_expr(j12->rtindex, (Node *) makeString(pstrdup("x")), ref(2));
    pstate_->joinExprs = list_make4(nullptr, nullptr, nullptr, bad_input);
    error = rel_error_of(
        [&] { markVarForSelectPriv(pstate_, makeVar(j12->rtindex, 0, RECORDOID, -1, 0, 0)); });
    EXPECT_EQ(error.message, "unrecognized node type: " + std::to_string((int) T_String));

    /* Permission records that do not fit their entry. */
    RangeTblEntry *broken = t2->rte;
    broken->perminfoindex = 0;
    error = rel_error_of([&] { getRTEPermissionInfo(pstate_->permInfos, broken); });
    EXPECT_EQ(error.message,
              "invalid perminfoindex 0 in RTE with relid " + std::to_string(kRelOrders));
    broken->perminfoindex = 1;
    error = rel_error_of([&] { getRTEPermissionInfo(pstate_->permInfos, broken); });
    EXPECT_EQ(error.message, "permission info at index 1 (with relid=" +
                                 std::to_string(kRelAccounts) +
                                 ") does not match provided RTE (with relid=" +
                                 std::to_string(kRelOrders) + ")");
}

/* ----------------------------------------------------------------
 * Expansion
 * ----------------------------------------------------------------
 */

TEST_F(ParseRelationTest, RelationExpansionAndStar)
{
    NSItem *accounts = add_from(pstate_, "accounts", rel_alias("a", {"x"}));
    RangeTblEntry *rte = accounts->rte;

    List *names;
    List *vars;
    expandRTE(rte, 4, 2, VAR_RETURNING_OLD, 33, false, &names, &vars);
    EXPECT_EQ(rel_strings(names), (std::vector<std::string>{"x", "owner", "balance"}));
    ASSERT_EQ(list_length(vars), 3);
    Var *owner = (Var *) list_nth(vars, 1);
    EXPECT_EQ(owner->varno, 4);
    EXPECT_EQ(owner->varattno, 3);
    EXPECT_EQ(owner->varlevelsup, 2u);
    EXPECT_EQ(owner->varreturningtype, VAR_RETURNING_OLD);
    EXPECT_EQ(owner->location, 33);
    EXPECT_EQ(owner->varcollid, kRelCollation);

    /* With dropped columns the positions stay aligned with column numbers. */
    expandRTE(rte, 1, 0, VAR_RETURNING_DEFAULT, -1, true, &names, &vars);
    EXPECT_EQ(rel_strings(names), (std::vector<std::string>{"x", "", "owner", "balance"}));
    ASSERT_EQ(list_length(vars), 4);
    Const *placeholder = (Const *) list_nth(vars, 1);
    ASSERT_TRUE(IsA(placeholder, Const));
    EXPECT_TRUE(placeholder->constisnull);
    EXPECT_EQ(placeholder->consttype, INT4OID);
    EXPECT_EQ(((Var *) list_nth(vars, 3))->varattno, 4);
    /* The lock expansion took is given back; analysis's own lock stays. */
    EXPECT_TRUE(CheckRelationOidLockedByMe(kRelAccounts, AccessShareLock, false));
    EXPECT_EQ(RelationIdGetRelation(kRelAccounts)->ref_count, 1);
    RelationClose(RelationIdGetRelation(kRelAccounts));

    /* Star expansion numbers the targets on from the state's next result number. */
    accounts->perminfo->requiredPerms = 0;
    pstate_->nextResno = 3;
    pstate_->nullingRels = list_make1(bms_make_singleton(7));
    List *targets = expandNSItemAttrs(pstate_, accounts, 0, true, 12);
    ASSERT_EQ(list_length(targets), 3);
    EXPECT_EQ(pstate_->nextResno, 6);
    TargetEntry *first = (TargetEntry *) linitial(targets);
    EXPECT_EQ(first->resno, 3);
    EXPECT_STREQ(first->resname, "x");
    EXPECT_FALSE(first->resjunk);
    EXPECT_EQ(((Var *) first->expr)->location, 12);
    EXPECT_TRUE(bms_is_member(7, ((Var *) first->expr)->varnullingrels));
    EXPECT_EQ(((TargetEntry *) llast(targets))->resno, 5);
    EXPECT_EQ(accounts->perminfo->requiredPerms, ACL_SELECT);
    EXPECT_EQ(rel_columns_of(accounts->perminfo->selectedCols), (std::vector<int>{1, 3, 4}));

    /* A table with no visible column still needs SELECT; no column is marked. */
    add_table(kRelEmpty, "empty", kRelPublic, {{"gone", INT4OID, true}});
    NSItem *empty = add_from(pstate_, "empty");
    empty->perminfo->requiredPerms = 0;
    EXPECT_EQ(expandNSItemAttrs(pstate_, empty, 0, false, -1), NIL);
    EXPECT_EQ(empty->perminfo->requiredPerms, ACL_SELECT);
    EXPECT_EQ(empty->perminfo->selectedCols, nullptr);
    EXPECT_EQ(pstate_->nextResno, 6);
}

TEST_F(ParseRelationTest, ExpansionOfOtherEntryKinds)
{
    /* Sub-query: junk targets are skipped, names come from eref. */
    Query *subquery = makeNode(Query);
    subquery->targetList = list_make3(rel_target(INT4OID, 1, "a"),
                                      rel_target(INT8OID, 2, "hidden", true),
                                      rel_target(TEXTOID, 3, "b"));
    RangeTblEntry *sub = addRangeTableEntryForSubquery(pstate_, subquery, rel_alias("s", {"p"}),
                                                       false, true)
                             ->rte;
    List *names;
    List *vars;
    expandRTE(sub, 1, 0, VAR_RETURNING_DEFAULT, -1, false, &names, &vars);
    EXPECT_EQ(rel_strings(names), (std::vector<std::string>{"p", "b"}));
    EXPECT_EQ(((Var *) llast(vars))->vartype, TEXTOID);
    EXPECT_EQ(((Var *) llast(vars))->varattno, 2);
    sub->eref->colnames = rel_names({"p"});
    EXPECT_EQ(rel_error_of([&] {
                  expandRTE(sub, 1, 0, VAR_RETURNING_DEFAULT, -1, false, &names, nullptr);
              }).message,
              "too few column names for subquery s");
    /* Vars alone need no names. */
    expandRTE(sub, 1, 0, VAR_RETURNING_DEFAULT, -1, false, nullptr, &vars);
    EXPECT_EQ(list_length(vars), 2);

    /* Join: an input's column, a column dropped since, a merged column. */
    NSColumn *columns = (NSColumn *) palloc0(3 * sizeof(NSColumn));
    Var *input = makeVar(1, 2, INT4OID, -1, 0, 0);
    List *aliasvars = list_make3(input, nullptr, makeNullConst(TEXTOID, -1, kRelCollation));
    RangeTblEntry *join = addRangeTableEntryForJoin(pstate_, rel_names({"a", "gone", "m"}),
                                                    columns, JOIN_FULL, 0, aliasvars, NIL, NIL,
                                                    nullptr, nullptr, true)
                              ->rte;
    expandRTE(join, 9, 1, VAR_RETURNING_DEFAULT, 5, false, &names, &vars);
    EXPECT_EQ(rel_strings(names), (std::vector<std::string>{"a", "m"}));
    Var *copied = (Var *) linitial(vars);
    EXPECT_NE(copied, input);
    EXPECT_EQ(copied->varno, 1);
    EXPECT_EQ(copied->varattno, 2);
    EXPECT_EQ(copied->varlevelsup, 1u);
    EXPECT_EQ(copied->location, 5);
    Var *merged = (Var *) llast(vars);
    EXPECT_EQ(merged->varno, 9);
    EXPECT_EQ(merged->varattno, 3);
    EXPECT_EQ(merged->vartype, TEXTOID);
    expandRTE(join, 9, 1, VAR_RETURNING_DEFAULT, 5, true, &names, &vars);
    EXPECT_EQ(rel_strings(names), (std::vector<std::string>{"a", "", "m"}));
    EXPECT_TRUE(IsA(list_nth(vars, 1), Const));
    EXPECT_TRUE(get_rte_attribute_is_dropped(join, 2));
    EXPECT_FALSE(get_rte_attribute_is_dropped(join, 3));
    EXPECT_EQ(rel_error_of([&] { get_rte_attribute_is_dropped(join, 4); }).message,
              "invalid varattno 4");

    /* Column lists: a column of type 0 is a dropped one. */
    RangeTblEntry *values = addRangeTableEntryForValues(
        pstate_, list_make1(list_make3(nullptr, nullptr, nullptr)),
        rel_oids({INT4OID, InvalidOid, TEXTOID}), rel_ints({-1, 0, -1}), rel_oids({0, 0, 0}),
        nullptr, false, true)->rte;
    expandRTE(values, 3, 0, VAR_RETURNING_DEFAULT, -1, false, &names, &vars);
    EXPECT_EQ(rel_strings(names), (std::vector<std::string>{"column1", "column3"}));
    EXPECT_EQ(((Var *) llast(vars))->varattno, 3);

    /* Functions: a column definition list, a scalar result, then the ordinality column. */
    RangeTblEntry *functions = makeNode(RangeTblEntry);
    functions->rtekind = RTE_FUNCTION;
    functions->eref = rel_alias("f", {"p", "q", "s", "ord"});
    RangeTblFunction *defined = makeNode(RangeTblFunction);
    defined->funcexpr = (Node *) makeNullConst(RECORDOID, -1, 0);
    defined->funccolcount = 2;
    defined->funccolnames = rel_names({"p", "q"});
    defined->funccoltypes = rel_oids({INT4OID, TEXTOID});
    defined->funccoltypmods = rel_ints({-1, -1});
    defined->funccolcollations = rel_oids({0, kRelCollation});
    RangeTblFunction *scalar = makeNode(RangeTblFunction);
    scalar->funcexpr = (Node *) makeNullConst(INT4OID, -1, 0);
    scalar->funccolcount = 1;
    functions->functions = list_make2(defined, scalar);
    functions->funcordinality = true;
    expandRTE(functions, 2, 0, VAR_RETURNING_DEFAULT, 8, false, &names, &vars);
    EXPECT_EQ(rel_strings(names), (std::vector<std::string>{"p", "q", "s", "ord"}));
    std::vector<Oid> types;
    for (int i = 0; i < list_length(vars); i++)
        types.push_back(((Var *) list_nth(vars, i))->vartype);
    EXPECT_EQ(types, (std::vector<Oid>{INT4OID, TEXTOID, INT4OID, INT8OID}));
    EXPECT_EQ(((Var *) list_nth(vars, 2))->varattno, 3);
    EXPECT_EQ(((Var *) list_nth(vars, 2))->location, 8);
    EXPECT_EQ(((Var *) llast(vars))->varattno, 4);
    EXPECT_EQ(((Var *) llast(vars))->location, -1);
    for (AttrNumber attnum : {1, 3, 4})
        EXPECT_FALSE(get_rte_attribute_is_dropped(functions, attnum)) << attnum;
    RelError error = rel_error_of([&] { get_rte_attribute_is_dropped(functions, 5); });
    EXPECT_EQ(error.sqlstate, "42703");
    EXPECT_EQ(error.message, "column 5 of relation \"f\" does not exist");
    /* A record result without a definition list cannot be expanded. */
    defined->funccolnames = NIL;
    EXPECT_EQ(rel_error_of([&] {
                  expandRTE(functions, 2, 0, VAR_RETURNING_DEFAULT, 8, false, &names, &vars);
              }).message,
              "function in FROM has unsupported return type");

    /* Result and group entries have nothing to expand; unknown kinds are refused. */
    RangeTblEntry *other = makeNode(RangeTblEntry);
    other->eref = rel_alias("r");
    other->rtekind = RTE_RESULT;
    expandRTE(other, 1, 0, VAR_RETURNING_DEFAULT, -1, true, &names, &vars);
    EXPECT_EQ(names, NIL);
    EXPECT_EQ(vars, NIL);
    error = rel_error_of([&] { get_rte_attribute_is_dropped(other, 1); });
    EXPECT_EQ(error.message, "column 1 of relation \"r\" does not exist");
    other->rtekind = (RTEKind) 42;
    EXPECT_EQ(rel_error_of([&] {
                  expandRTE(other, 1, 0, VAR_RETURNING_DEFAULT, -1, true, &names, &vars);
              }).message,
              "unrecognized RTE kind: 42");
}

/* ----------------------------------------------------------------
 * Inspection
 * ----------------------------------------------------------------
 */

TEST_F(ParseRelationTest, ColumnNamesAndDroppedColumns)
{
    NSItem *accounts = add_from(pstate_, "accounts");
    RangeTblEntry *rte = accounts->rte;

    /* A stored entry shows a column renamed since under its present name. */
    rte->eref->colnames = rel_names({"id", "", "old_owner", "balance"});
    EXPECT_STREQ(get_rte_attribute_name(rte, 3), "owner");
    EXPECT_STREQ(get_rte_attribute_name(rte, 0), "*");
    EXPECT_STREQ(get_rte_attribute_name(rte, SelfItemPointerAttributeNumber), "ctid");
    /* ... unless the user's alias named it. */
    rte->alias = rel_alias("a", {"k", "", "mine"});
    EXPECT_STREQ(get_rte_attribute_name(rte, 3), "mine");
    EXPECT_STREQ(get_rte_attribute_name(rte, 4), "balance");
    EXPECT_EQ(rel_error_of([&] { get_rte_attribute_name(rte, 9); }).message,
              "cache lookup failed for attribute 9 of relation " + std::to_string(kRelAccounts));

    EXPECT_TRUE(get_rte_attribute_is_dropped(rte, 2));
    EXPECT_FALSE(get_rte_attribute_is_dropped(rte, 3));
    EXPECT_EQ(rel_error_of([&] { get_rte_attribute_is_dropped(rte, 9); }).message,
              "cache lookup failed for attribute 9 of relation " + std::to_string(kRelAccounts));

    /* Other kinds answer from their own lists. */
    RangeTblEntry *subquery = makeNode(RangeTblEntry);
    subquery->rtekind = RTE_SUBQUERY;
    subquery->eref = rel_alias("sq", {"a"});
    EXPECT_STREQ(get_rte_attribute_name(subquery, 1), "a");
    EXPECT_EQ(rel_error_of([&] { get_rte_attribute_name(subquery, 2); }).message,
              "invalid attnum 2 for rangetable entry sq");
    EXPECT_FALSE(get_rte_attribute_is_dropped(subquery, 1));

    /* Column lookups on the open relation. */
    Relation rel = relation_open(kRelAccounts, AccessShareLock);
    EXPECT_EQ(attnameAttNum(rel, "owner", false), 3);
    EXPECT_EQ(attnameAttNum(rel, "gone", true), 0);
    EXPECT_EQ(attnameAttNum(rel, "ctid", true), SelfItemPointerAttributeNumber);
    EXPECT_EQ(attnameAttNum(rel, "ctid", false), 0);
    EXPECT_STREQ(NameStr(*attnumAttName(rel, 3)), "owner");
    EXPECT_STREQ(NameStr(*attnumAttName(rel, TableOidAttributeNumber)), "tableoid");
    EXPECT_EQ(attnumTypeId(rel, 3), TEXTOID);
    EXPECT_EQ(attnumTypeId(rel, TableOidAttributeNumber), OIDOID);
    EXPECT_EQ(attnumCollationId(rel, 3), kRelCollation);
    EXPECT_EQ(attnumCollationId(rel, SelfItemPointerAttributeNumber), InvalidOid);
    for (auto lookup : {+[](Relation r) { attnumAttName(r, 5); },
                        +[](Relation r) { attnumTypeId(r, 5); },
                        +[](Relation r) { attnumCollationId(r, 5); }})
        EXPECT_EQ(rel_error_of([&] { lookup(rel); }).message, "invalid attribute number 5");
    relation_close(rel, AccessShareLock);
}

TEST_F(ParseRelationTest, LookupsByPosition)
{
    CommonTableExpr *cte = makeNode(CommonTableExpr);
    cte->ctename = pstrdup("w");
    cte->ctequery = (Node *) makeNode(Query);
    ((Query *) cte->ctequery)->commandType = CMD_SELECT;
    pstate_->cteNamespace = list_make1(cte);
    NSItem *accounts = add_from(pstate_, "accounts");
    ParseState *inner = make_parsestate(pstate_);
    ParseState *innermost = make_parsestate(inner);

    EXPECT_EQ(GetRTEByRangeTablePosn(innermost, 1, 2), accounts->rte);
    EXPECT_EQ(GetNSItemByRangeTablePosn(innermost, 1, 2), accounts);
    EXPECT_EQ(rel_error_of([&] { GetNSItemByRangeTablePosn(pstate_, 2, 0); }).message,
              "nsitem not found (internal error)");

    Index levels = 99;
    EXPECT_EQ(scanNameSpaceForCTE(innermost, "w", &levels), cte);
    EXPECT_EQ(levels, 2u);
    EXPECT_EQ(scanNameSpaceForCTE(innermost, "v", &levels), nullptr);

    /* The entry lives one level below the CTE; it is looked at from one level further down. */
    RangeTblEntry *ref =
        addRangeTableEntryForCTE(inner, cte, 1, rel_range_var(nullptr, "w", 14), true)->rte;
    EXPECT_EQ(GetCTEForRTE(innermost, ref, 1), cte);
    EXPECT_EQ(rel_error_of([&] { GetCTEForRTE(innermost, ref, 2); }).message,
              "bad levelsup for CTE \"w\"");
    EXPECT_EQ(rel_error_of([&] { GetCTEForRTE(innermost, ref, 0); }).message,
              "could not find CTE \"w\"");

    Query *query = makeNode(Query);
    query->targetList = list_make2(rel_target(INT4OID, 2, "b"), rel_target(INT4OID, 1, "a"));
    EXPECT_STREQ(get_tle_by_resno(query->targetList, 1)->resname, "a");
    EXPECT_EQ(get_tle_by_resno(query->targetList, 3), nullptr);
    RowMarkClause *mark = makeNode(RowMarkClause);
    mark->rti = 2;
    query->rowMarks = list_make1(mark);
    EXPECT_EQ(get_parse_rowmark(query, 2), mark);
    EXPECT_EQ(get_parse_rowmark(query, 1), nullptr);
}

TEST_F(ParseRelationTest, TemporaryRelationsInQueries)
{
    add_table(kRelScratch, "scratch", kRelPublic, {{"v"}}, RELKIND_RELATION, RELPERSISTENCE_TEMP);
    auto query_reading = [](Oid relid) {
        Query *query = makeNode(Query);
        query->commandType = CMD_SELECT;
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = RTE_RELATION;
        rte->relid = relid;
        rte->eref = rel_alias("t");
        query->rtable = list_make1(rte);
        query->jointree = makeNode(FromExpr);
        return query;
    };

    Query *top = query_reading(kRelAccounts);
    EXPECT_FALSE(isQueryUsingTempRelation(top));

    /* Inside a sub-link of the WHERE clause. */
    SubLink *sublink = makeNode(SubLink);
    sublink->subLinkType = EXISTS_SUBLINK;
    sublink->subselect = (Node *) query_reading(kRelScratch);
    top->jointree->quals = (Node *) sublink;
    EXPECT_TRUE(isQueryUsingTempRelation(top));
    EXPECT_FALSE(CheckRelationOidLockedByMe(kRelScratch, AccessShareLock, true));

    /* Join alias expressions are not looked into. */
    top->jointree->quals = nullptr;
    RangeTblEntry *join = makeNode(RangeTblEntry);
    join->rtekind = RTE_JOIN;
    join->eref = rel_alias("j", {"c"});
    join->joinaliasvars = list_make1(sublink);
    top->rtable = lappend(top->rtable, join);
    EXPECT_FALSE(isQueryUsingTempRelation(top));

    /* A sub-query in FROM. */
    RangeTblEntry *from_subquery = makeNode(RangeTblEntry);
    from_subquery->rtekind = RTE_SUBQUERY;
    from_subquery->eref = rel_alias("s");
    from_subquery->subquery = query_reading(kRelScratch);
    top->rtable = lappend(top->rtable, from_subquery);
    EXPECT_TRUE(isQueryUsingTempRelation(top));
}

}  // namespace
