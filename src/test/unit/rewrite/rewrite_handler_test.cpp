/*
 * rewrite_handler_test.cpp
 *    The rewriter over hand-built queries and relations whose rules are put straight into
 *    their relation-cache entries: INSERT and UPDATE target lists completed (defaults,
 *    column order, junk entries behind, merged part assignments, identity and generated
 *    columns), rules of every kind with the order and tag of the queries they produce,
 *    recursion through rules, and views expanded into subqueries.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>
#include <string>
#include <vector>

#include "../support/error_capture.h"
#include "../utils/cache/catalog_test_support.h"
#include "access/tupdesc.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_class.h"
#include "catalog/qz_type.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "rewrite/rewriteHandler.h"
#include "rewrite/rewrite_rules.h"
#include "utils/elog.h"
#include "utils/memutils.h"

namespace {

constexpr Oid kHandlerTable = 72001;  /* t(a, b default 5, c, dropped, g generated) */
constexpr Oid kHandlerLog = 72002;    /* log(x) */
constexpr Oid kHandlerOther = 72003;  /* other(x) */
constexpr Oid kHandlerView = 72004;   /* view over t */
constexpr Oid kHandlerLoopA = 72005;  /* loop_a(x): its rule inserts into loop_b */
constexpr Oid kHandlerLoopB = 72006;  /* loop_b(x): its rule inserts into loop_a */
constexpr Oid kHandlerIdent = 72007;  /* ident(id identity always, v) */
constexpr Oid kHandlerMatview = 72008;

void *
handler_second(List *list)
{
    return list_nth(list, 1);
}

Const *
handler_int(int value)
{
    return makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(value), false, true);
}

Var *
handler_var(int varno, int attno)
{
    Var *var = makeVar(varno, (int16) attno, INT4OID, -1, InvalidOid, 0);
    var->location = -1;
    return var;
}

TargetEntry *
handler_tle(Node *expr, int resno, bool junk = false)
{
    return makeTargetEntry(expr, (int16) resno, pstrdup(junk ? "junk" : "col"), junk);
}

SetToDefault *
handler_default()
{
    SetToDefault *def = makeNode(SetToDefault);
    def->typeId = INT4OID;
    def->typeMod = -1;
    def->location = -1;
    return def;
}

RangeTblEntry *
handler_rte(Oid relid, const char *name, char relkind = RELKIND_RELATION)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->relid = relid;
    rte->relkind = relkind;
    rte->rellockmode = AccessShareLock;
    rte->eref = makeAlias(name, NIL);
    rte->inFromCl = true;
    return rte;
}

/* A query of the command over the range table, reading the listed entries in FROM. */
Query *
handler_query(CmdType command, List *rtable, int result_relation, List *from_indexes,
              List *target_list, Node *where = nullptr)
{
    Query *query = makeNode(Query);
    query->commandType = command;
    query->canSetTag = true;
    query->rtable = rtable;
    query->resultRelation = result_relation;
    List *from = NIL;
    ListCell *cell;
    foreach(cell, from_indexes) {
        RangeTblRef *ref = makeNode(RangeTblRef);
        ref->rtindex = lfirst_int(cell);
        from = lappend(from, ref);
    }
    query->jointree = makeFromExpr(from, where);
    query->targetList = target_list;
    return query;
}

OpExpr *
handler_greater(Node *left, Node *right)
{
    OpExpr *op = makeNode(OpExpr);
    op->opno = 521;
    op->opresulttype = BOOLOID;
    op->args = list_make2(left, right);
    op->location = -1;
    return op;
}

/* What a product query is, in a form a test can compare. */
std::string
handler_describe(Query *query)
{
    static const char *const names[] = {"?", "SELECT", "UPDATE", "INSERT", "DELETE", "MERGE"};
    std::string text = names[query->commandType];
    if (query->resultRelation > 0) {
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(query->rtable, query->resultRelation - 1);
        text += std::string(" ") + rte->eref->aliasname;
    }
    text += " src=" + std::to_string((int) query->querySource);
    text += query->canSetTag ? " tag" : "";
    return text;
}

std::vector<std::string>
handler_describe_all(List *queries)
{
    std::vector<std::string> result;
    ListCell *cell;
    foreach(cell, queries)
        result.push_back(handler_describe((Query *) lfirst(cell)));
    return result;
}

class RewriteHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<CatalogSession>();
        FormData_qz_type row = {};
        row.oid = INT4OID;
        namestrcpy(&row.typname, "int4");
        row.typnamespace = 11;
        row.typlen = 4;
        row.typbyval = true;
        row.typtype = TYPTYPE_BASE;
        row.typisdefined = true;
        session_->catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);

        Relation t = add_table(kHandlerTable, "t", {"a", "b", "c", "gone", "g"});
        set_default(t, 2, (Node *) handler_int(5));
        TupleDescAttr(t->rd_att, 3)->attisdropped = true;
        TupleDescAttr(t->rd_att, 4)->attgenerated = ATTRIBUTE_GENERATED_STORED;
        add_table(kHandlerLog, "log", {"x"});
        add_table(kHandlerOther, "other", {"x"});
        add_table(kHandlerLoopA, "loop_a", {"x"});
        add_table(kHandlerLoopB, "loop_b", {"x"});
        Relation ident = add_table(kHandlerIdent, "ident", {"id", "v"});
        TupleDescAttr(ident->rd_att, 0)->attidentity = ATTRIBUTE_IDENTITY_ALWAYS;
        add_table(kHandlerView, "v", {"a", "b"}, RELKIND_VIEW);
        add_table(kHandlerMatview, "mv", {"a"}, RELKIND_MATVIEW);
    }

    void TearDown() override
    {
        for (Oid oid : tables_)
            placeholder_relcache_remove(oid);
        session_.reset();
    }

    Relation add_table(Oid oid, const char *name, const std::vector<const char *> &columns,
                       char relkind = RELKIND_RELATION)
    {
        Relation rel = make_relation(oid, name, relkind,
                                     std::vector<ColumnKind>(columns.size(), KIND_INT4));
        for (size_t i = 0; i < columns.size(); i++)
            namestrcpy(&TupleDescAttr(rel->rd_att, (int) i)->attname, columns[i]);
        placeholder_relcache_add(rel);
        tables_.push_back(oid);
        return rel;
    }

    static Relation relation(Oid oid) { return RelationIdGetRelation(oid); }

    static void set_default(Relation rel, int attnum, Node *expr)
    {
        TupleConstraints *constraints = (TupleConstraints *) palloc0(sizeof(TupleConstraints));
        constraints->defaults = (ColumnDefault *) palloc0(sizeof(ColumnDefault));
        constraints->defaults[0].attnum = (AttrNumber) attnum;
        constraints->defaults[0].expression = nodeToString(expr);
        constraints->default_count = 1;
        rel->rd_att->constraints = constraints;
        TupleDescAttr(rel->rd_att, attnum - 1)->atthasdef = true;
    }

    /* Gives the relation a rule; the rules keep the order they are added in. */
    static void add_rule(Oid relid, CmdType event, bool instead, Node *qual, List *actions,
                         char enabled = RULE_FIRES_ON_ORIGIN)
    {
        Relation rel = RelationIdGetRelation(relid);
        RewriteRuleSet *set = rel->rule_set;
        if (set == nullptr) {
            set = (RewriteRuleSet *) palloc0(sizeof(RewriteRuleSet));
            set->rules = (RewriteRule **) palloc0(8 * sizeof(RewriteRule *));
            rel->rule_set = set;
        }
        RewriteRule *rule = (RewriteRule *) palloc0(sizeof(RewriteRule));
        rule->rule_id = 73000 + set->count;
        rule->event = event;
        rule->qualification = qual;
        rule->actions = actions;
        rule->enabled = enabled;
        rule->is_instead = instead;
        set->rules[set->count++] = rule;
        RelationClose(rel);
    }

    /* A rule action "INSERT INTO target (x) VALUES (new.<column>)" of a rule on relid. */
    static Query *insert_action(Oid relid, const char *name, Oid target, const char *target_name,
                                int new_column = 1)
    {
        return handler_query(CMD_INSERT,
                             list_make3(handler_rte(relid, "old"), handler_rte(relid, "new"),
                                        handler_rte(target, target_name)),
                             3, NIL, list_make1(handler_tle((Node *) handler_var(2, new_column), 1)));
    }

    /* "UPDATE t SET a = 1 WHERE ...". */
    static Query *update_t(Node *where = nullptr)
    {
        return handler_query(CMD_UPDATE, list_make1(handler_rte(kHandlerTable, "t")), 1,
                             list_make1_int(1), list_make1(handler_tle((Node *) handler_int(1), 1)),
                             where);
    }

    /* "INSERT INTO rel (x) VALUES (value)" for a one-column table. */
    static Query *insert_into(Oid relid, const char *name, int value)
    {
        return handler_query(CMD_INSERT, list_make1(handler_rte(relid, name)), 1, NIL,
                             list_make1(handler_tle((Node *) handler_int(value), 1)));
    }

    List *complete(List *tlist, CmdType command, Oid relid,
                   OverrideKind override = OVERRIDING_NOT_SET, RangeTblEntry *values = nullptr,
                   int values_index = 0)
    {
        Relation rel = relation(relid);
        List *result = rewriteTargetListIU(tlist, command, override, rel, values, values_index,
                                           nullptr);
        RelationClose(rel);
        return result;
    }

    std::unique_ptr<CatalogSession> session_;
    std::vector<Oid> tables_;
};

/* ----------------------------------------------------------------
 * Target-list completion
 * ----------------------------------------------------------------
 */

/* Column order, defaults, columns without a default left out, junk behind and renumbered. */
TEST_F(RewriteHandlerTest, InsertListIsCompletedInColumnOrderWithJunkBehind)
{
    List *tlist = list_make3(handler_tle((Node *) handler_int(9), 10, true),
                             handler_tle((Node *) handler_int(1), 1),
                             handler_tle((Node *) handler_int(8), 3, true));
    List *result = complete(tlist, CMD_INSERT, kHandlerTable);

    ASSERT_EQ(list_length(result), 4);
    std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 5}, {6, 9}, {7, 8}};
    for (int i = 0; i < 4; i++) {
        TargetEntry *tle = (TargetEntry *) list_nth(result, i);
        EXPECT_EQ(tle->resno, expected[i].first) << i;
        ASSERT_TRUE(IsA(tle->expr, Const)) << i;
        EXPECT_EQ(DatumGetInt32(((Const *) tle->expr)->constvalue), expected[i].second) << i;
        EXPECT_EQ(tle->resjunk, i >= 2) << i;
    }
    EXPECT_STREQ(((TargetEntry *) list_nth(result, 1))->resname, "b");
    /* The input's junk entries are shallow-copied, not renumbered in place. */
    EXPECT_EQ(((TargetEntry *) linitial(tlist))->resno, 10);
}

/* UPDATE SET col = DEFAULT: the column's default, or a typed null when it has none. */
TEST_F(RewriteHandlerTest, UpdateToDefaultUsesDefaultOrTypedNull)
{
    List *result = complete(list_make2(handler_tle((Node *) handler_default(), 2),
                                       handler_tle((Node *) handler_default(), 3)),
                            CMD_UPDATE, kHandlerTable);
    ASSERT_EQ(list_length(result), 2);
    Const *b = (Const *) ((TargetEntry *) linitial(result))->expr;
    Const *c = (Const *) ((TargetEntry *) handler_second(result))->expr;
    ASSERT_TRUE(IsA(b, Const));
    EXPECT_EQ(DatumGetInt32(b->constvalue), 5);
    ASSERT_TRUE(IsA(c, Const));
    EXPECT_TRUE(c->constisnull);
    EXPECT_EQ(c->consttype, INT4OID);
}

/* SET c.f1 = 1, c.f2 = 2 and SET a[1] = 1, a[2] = 2 become one assignment each. */
TEST_F(RewriteHandlerTest, PartAssignmentsToOneColumnAreMerged)
{
    Var *whole = handler_var(1, 3);
    auto field_store = [&](int field, int value) {
        FieldStore *store = makeNode(FieldStore);
        store->arg = (Node *) copyObject(whole);
        store->newvals = list_make1(handler_int(value));
        store->fieldnums = list_make1_int(field);
        store->resulttype = INT4OID;
        return store;
    };
    List *result = complete(list_make2(handler_tle((Node *) field_store(1, 10), 3),
                                       handler_tle((Node *) field_store(2, 20), 3)),
                            CMD_UPDATE, kHandlerTable);
    ASSERT_EQ(list_length(result), 1);
    FieldStore *merged = (FieldStore *) ((TargetEntry *) linitial(result))->expr;
    ASSERT_TRUE(IsA(merged, FieldStore));
    EXPECT_EQ(list_length(merged->fieldnums), 2);
    EXPECT_EQ(list_nth_int(merged->fieldnums, 0), 1);
    EXPECT_EQ(list_nth_int(merged->fieldnums, 1), 2);
    EXPECT_TRUE(equal(merged->arg, whole));

    auto subscript = [&](int index, int value) {
        SubscriptingRef *ref = makeNode(SubscriptingRef);
        ref->refrestype = INT4OID;
        ref->refcontainertype = INT4OID;
        ref->refexpr = (Node *) copyObject(whole);
        ref->refupperindexpr = list_make1(handler_int(index));
        ref->refassgnexpr = (Node *) handler_int(value);
        return ref;
    };
    result = complete(list_make2(handler_tle((Node *) subscript(1, 10), 3),
                                 handler_tle((Node *) subscript(2, 20), 3)),
                      CMD_UPDATE, kHandlerTable);
    ASSERT_EQ(list_length(result), 1);
    SubscriptingRef *outer = (SubscriptingRef *) ((TargetEntry *) linitial(result))->expr;
    ASSERT_TRUE(IsA(outer, SubscriptingRef));
    EXPECT_EQ(DatumGetInt32(((Const *) outer->refassgnexpr)->constvalue), 20);
    SubscriptingRef *inner = (SubscriptingRef *) outer->refexpr;
    ASSERT_TRUE(IsA(inner, SubscriptingRef));
    EXPECT_EQ(DatumGetInt32(((Const *) inner->refassgnexpr)->constvalue), 10);
    EXPECT_TRUE(equal(inner->refexpr, whole));
}

/* The refusals of target-list completion, each with its SQLSTATE and texts. */
TEST_F(RewriteHandlerTest, CompletionRefusesWhatCannotBeAssigned)
{
    RangeTblEntry *values = makeNode(RangeTblEntry);
    values->rtekind = RTE_VALUES;
    values->values_lists = list_make2(list_make1(handler_default()), list_make1(handler_int(7)));
    struct Case
    {
        const char *what;
        List *tlist;
        CmdType command;
        Oid relid;
        const char *message;
        const char *detail;
    } cases[] = {
        {"two plain values", list_make2(handler_tle((Node *) handler_int(1), 1),
                                        handler_tle((Node *) handler_int(2), 1)),
         CMD_UPDATE, kHandlerTable, "multiple assignments to same column \"a\"", nullptr},
        {"insert into generated", list_make1(handler_tle((Node *) handler_int(1), 5)),
         CMD_INSERT, kHandlerTable, "cannot insert a non-DEFAULT value into column \"g\"",
         "Column \"g\" is a generated column."},
        {"update of generated", list_make1(handler_tle((Node *) handler_int(1), 5)),
         CMD_UPDATE, kHandlerTable, "column \"g\" can only be updated to DEFAULT",
         "Column \"g\" is a generated column."},
        {"update of identity", list_make1(handler_tle((Node *) handler_int(1), 1)),
         CMD_UPDATE, kHandlerIdent, "column \"id\" can only be updated to DEFAULT",
         "Column \"id\" is an identity column defined as GENERATED ALWAYS."},
        {"insert of a value row into identity",
         list_make1(handler_tle((Node *) handler_var(2, 1), 1)), CMD_INSERT, kHandlerIdent,
         "cannot insert a non-DEFAULT value into column \"id\"",
         "Column \"id\" is an identity column defined as GENERATED ALWAYS."},
    };
    for (const Case &c : cases) {
        ErrorData *error = capture_error([&] {
            complete(c.tlist, c.command, c.relid, OVERRIDING_NOT_SET, values, 2);
        });
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
        if (c.detail != nullptr)
            EXPECT_STREQ(error->detail, c.detail) << c.what;
        EXPECT_EQ(std::string(unpack_sql_state(error->sqlstate)),
                  c.detail != nullptr ? "428C9" : "42601") << c.what;
    }
}

/* Identity and generated columns take a VALUES column that is DEFAULT in every row. */
TEST_F(RewriteHandlerTest, DefaultOnlyValuesColumnsAndOverridesAreAccepted)
{
    RangeTblEntry *values = makeNode(RangeTblEntry);
    values->rtekind = RTE_VALUES;
    values->values_lists = list_make2(list_make2(handler_default(), handler_int(1)),
                                      list_make2(handler_default(), handler_int(2)));

    /* A generated column named with DEFAULT in every row: accepted, and no entry. */
    Bitmapset *unused = nullptr;
    Relation t = relation(kHandlerTable);
    List *result = rewriteTargetListIU(
        list_make2(handler_tle((Node *) handler_var(2, 1), 5),
                   handler_tle((Node *) handler_var(2, 2), 1)),
        CMD_INSERT, OVERRIDING_NOT_SET, t, values, 2, &unused);
    RelationClose(t);
    ASSERT_EQ(list_length(result), 2);
    EXPECT_EQ(((TargetEntry *) linitial(result))->resno, 1);
    EXPECT_EQ(((TargetEntry *) handler_second(result))->resno, 2);
    EXPECT_TRUE(bms_is_member(1, unused));
    EXPECT_FALSE(bms_is_member(2, unused));

    /* OVERRIDING SYSTEM VALUE keeps a value given for an identity column. */
    values->values_lists = list_make2(list_make1(handler_default()), list_make1(handler_int(7)));
    result = complete(list_make1(handler_tle((Node *) handler_var(2, 1), 1)), CMD_INSERT,
                      kHandlerIdent, OVERRIDING_SYSTEM_VALUE, values, 2);
    ASSERT_EQ(list_length(result), 1);
    EXPECT_TRUE(IsA(((TargetEntry *) linitial(result))->expr, Var));
}

/* ----------------------------------------------------------------
 * Rules
 * ----------------------------------------------------------------
 */

TEST_F(RewriteHandlerTest, InsteadNothingLeavesNoQuery)
{
    Query *nothing = makeNode(Query);
    nothing->commandType = CMD_NOTHING;
    add_rule(kHandlerLog, CMD_INSERT, true, nullptr, list_make1(nothing));
    EXPECT_EQ(QueryRewrite(insert_into(kHandlerLog, "log", 1)), NIL);
}

/*
 * A qualified INSTEAD rule and an ALSO rule on UPDATE: their actions first, then the UPDATE
 * itself under the negated condition; the UPDATE sets the tag.
 */
TEST_F(RewriteHandlerTest, QualifiedInsteadAndAlsoRulesOrderTheirProducts)
{
    Node *condition = (Node *) handler_greater((Node *) handler_var(PRS2_OLD_VARNO, 1),
                                               (Node *) handler_int(100));
    add_rule(kHandlerTable, CMD_UPDATE, true, condition,
             list_make1(insert_action(kHandlerTable, "t", kHandlerLog, "log")));
    add_rule(kHandlerTable, CMD_UPDATE, false, nullptr,
             list_make1(insert_action(kHandlerTable, "t", kHandlerOther, "other")));

    List *result = QueryRewrite(update_t());
    EXPECT_EQ(handler_describe_all(result),
              (std::vector<std::string>{"INSERT log src=3", "INSERT other src=4",
                                        "UPDATE t src=0 tag"}));

    /* The UPDATE keeps only the rows the condition does not take: "(a > 100) IS NOT TRUE". */
    Query *update = (Query *) llast(result);
    ASSERT_NE(update->jointree->quals, nullptr);
    ASSERT_TRUE(IsA(update->jointree->quals, BooleanTest));
    OpExpr *kept = (OpExpr *) ((BooleanTest *) update->jointree->quals)->arg;
    ASSERT_TRUE(IsA(kept, OpExpr));
    EXPECT_EQ(((Var *) linitial(kept->args))->varno, 1);

    /* The action reads the triggering query's range table first, then its own entries. */
    Query *logged = (Query *) linitial(result);
    EXPECT_EQ(list_length(logged->rtable), 4);
    EXPECT_EQ(logged->resultRelation, 4);
    TargetEntry *assigned = (TargetEntry *) linitial(logged->targetList);
    ASSERT_TRUE(IsA(assigned->expr, Const)) << "new.a became the UPDATE's value";
    EXPECT_EQ(DatumGetInt32(((Const *) assigned->expr)->constvalue), 1);
    OpExpr *action_qual = (OpExpr *) logged->jointree->quals;
    ASSERT_TRUE(IsA(action_qual, OpExpr));
    EXPECT_EQ(((Var *) linitial(action_qual->args))->varno, 1) << "old became t";
}

/* Which product sets the tag when the UPDATE itself is replaced. */
TEST_F(RewriteHandlerTest, TagGoesToTheLastInsteadProductOfTheSameCommand)
{
    auto update_action = [](Oid target, const char *name) {
        return handler_query(CMD_UPDATE,
                             list_make3(handler_rte(kHandlerTable, "old"),
                                        handler_rte(kHandlerTable, "new"),
                                        handler_rte(target, name)),
                             3, list_make1_int(3),
                             list_make1(handler_tle((Node *) handler_int(3), 1)));
    };
    add_rule(kHandlerTable, CMD_UPDATE, true, nullptr,
             list_make2(update_action(kHandlerLog, "log"),
                        insert_action(kHandlerTable, "t", kHandlerOther, "other")));
    add_rule(kHandlerTable, CMD_UPDATE, true, nullptr,
             list_make1(update_action(kHandlerOther, "other")));
    EXPECT_EQ(handler_describe_all(QueryRewrite(update_t())),
              (std::vector<std::string>{"UPDATE log src=2", "INSERT other src=2",
                                        "UPDATE other src=2 tag"}));
}

TEST_F(RewriteHandlerTest, InsteadRuleOfAnotherCommandSetsNoTag)
{
    add_rule(kHandlerTable, CMD_UPDATE, true, nullptr,
             list_make1(insert_action(kHandlerTable, "t", kHandlerLog, "log")));
    EXPECT_EQ(handler_describe_all(QueryRewrite(update_t())),
              (std::vector<std::string>{"INSERT log src=2"}));
}

/* Disabled rules and rules of the replica role do not fire in the origin role. */
TEST_F(RewriteHandlerTest, FiringModesDecideWhichRulesFire)
{
    add_rule(kHandlerLog, CMD_INSERT, false, nullptr,
             list_make1(insert_action(kHandlerLog, "log", kHandlerOther, "other")),
             RULE_DISABLED);
    add_rule(kHandlerLog, CMD_INSERT, false, nullptr,
             list_make1(insert_action(kHandlerLog, "log", kHandlerOther, "other")),
             RULE_FIRES_ON_REPLICA);
    add_rule(kHandlerLog, CMD_INSERT, false, nullptr,
             list_make1(insert_action(kHandlerLog, "log", kHandlerOther, "other")),
             RULE_FIRES_ALWAYS);
    EXPECT_EQ(handler_describe_all(QueryRewrite(insert_into(kHandlerLog, "log", 1))),
              (std::vector<std::string>{"INSERT log src=0 tag", "INSERT other src=4"}));
}

/*
 * Rules that insert into each other: the error names the relation reached again, and the
 * next rewrite (a fresh recursion stack) works.
 */
TEST_F(RewriteHandlerTest, RulesThatCallEachOtherAreRefused)
{
    add_rule(kHandlerLoopA, CMD_INSERT, false, nullptr,
             list_make1(insert_action(kHandlerLoopA, "loop_a", kHandlerLoopB, "loop_b")));
    add_rule(kHandlerLoopB, CMD_INSERT, false, nullptr,
             list_make1(insert_action(kHandlerLoopB, "loop_b", kHandlerLoopA, "loop_a")));
    /* The same relation under another event does not count as a loop. */
    add_rule(kHandlerLoopA, CMD_DELETE, false, nullptr,
             list_make1(insert_action(kHandlerLoopA, "loop_a", kHandlerOther, "other")));

    ErrorData *error = capture_error([] { QueryRewrite(insert_into(kHandlerLoopA, "loop_a", 1)); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "infinite recursion detected in rules for relation \"loop_a\"");
    EXPECT_EQ(std::string(unpack_sql_state(error->sqlstate)), "42P17");

    EXPECT_EQ(handler_describe_all(QueryRewrite(insert_into(kHandlerLog, "log", 2))),
              (std::vector<std::string>{"INSERT log src=0 tag"}));
}

/* RETURNING needs an unconditional INSTEAD rule that supplies it. */
TEST_F(RewriteHandlerTest, ReturningThroughAQualifiedInsteadRuleIsRefused)
{
    Node *condition = (Node *) handler_greater((Node *) handler_var(PRS2_NEW_VARNO, 1),
                                               (Node *) handler_int(0));
    add_rule(kHandlerLog, CMD_INSERT, true, condition,
             list_make1(insert_action(kHandlerLog, "log", kHandlerOther, "other")));
    Query *insert = insert_into(kHandlerLog, "log", 1);
    insert->returningList = list_make1(handler_tle((Node *) handler_var(1, 1), 1));

    ErrorData *error = capture_error([&] { QueryRewrite(insert); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot perform INSERT RETURNING on relation \"log\"");
    EXPECT_STREQ(error->hint,
                 "You need an unconditional ON INSERT DO INSTEAD rule with a RETURNING clause.");
}

/* ----------------------------------------------------------------
 * Views
 * ----------------------------------------------------------------
 */

/* "SELECT a, b FROM t" as the view's stored query. */
Query *
handler_view_query(Oid base, const char *base_name)
{
    return handler_query(CMD_SELECT, list_make1(handler_rte(base, base_name)), 0,
                         list_make1_int(1),
                         list_make2(handler_tle((Node *) handler_var(1, 1), 1),
                                    handler_tle((Node *) handler_var(1, 2), 2)));
}

/* Two references to one view are both expanded; the columns are padded to the view's. */
TEST_F(RewriteHandlerTest, ViewReferencesBecomeSubqueries)
{
    add_rule(kHandlerView, CMD_SELECT, true, nullptr,
             list_make1(handler_view_query(kHandlerTable, "t")));
    RangeTblEntry *first = handler_rte(kHandlerView, "v", RELKIND_VIEW);
    first->eref->colnames = list_make1(makeString(pstrdup("a")));
    Query *select = handler_query(
        CMD_SELECT,
        list_make3(first, handler_rte(kHandlerView, "v", RELKIND_VIEW),
                   handler_rte(kHandlerMatview, "mv", RELKIND_MATVIEW)),
        0, list_make3_int(1, 2, 3),
        list_make2(handler_tle((Node *) handler_var(1, 1), 1),
                   handler_tle((Node *) handler_var(2, 1), 2)));

    List *result = QueryRewrite(select);
    ASSERT_EQ(list_length(result), 1);
    Query *rewritten = (Query *) linitial(result);
    for (int i = 0; i < 2; i++) {
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(rewritten->rtable, i);
        ASSERT_EQ(rte->rtekind, RTE_SUBQUERY) << i;
        EXPECT_EQ(rte->relid, kHandlerView) << "the entry keeps naming the view";
        RangeTblEntry *inner = (RangeTblEntry *) linitial(rte->subquery->rtable);
        EXPECT_EQ(inner->relid, kHandlerTable);
    }
    RangeTblEntry *padded = (RangeTblEntry *) linitial(rewritten->rtable);
    ASSERT_EQ(list_length(padded->eref->colnames), 2);
    EXPECT_STREQ(((String *) handler_second(padded->eref->colnames))->strval, "?column?");
    /* The stored query is copied, never changed. */
    Relation view = relation(kHandlerView);
    EXPECT_NE(((RangeTblEntry *) linitial(rewritten->rtable))->subquery, get_view_query(view));
    RelationClose(view);
    /* A materialised view is read as a table. */
    EXPECT_EQ(((RangeTblEntry *) list_nth(rewritten->rtable, 2))->rtekind, RTE_RELATION);
}

TEST_F(RewriteHandlerTest, ViewReadingItselfIsRefused)
{
    add_rule(kHandlerView, CMD_SELECT, true, nullptr,
             list_make1(handler_view_query(kHandlerView, "v")));
    Query *select = handler_query(CMD_SELECT,
                                  list_make1(handler_rte(kHandlerView, "v", RELKIND_VIEW)), 0,
                                  list_make1_int(1),
                                  list_make1(handler_tle((Node *) handler_var(1, 1), 1)));
    ErrorData *error = capture_error([&] { QueryRewrite(select); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "infinite recursion detected in rules for relation \"v\"");
}

} // namespace
