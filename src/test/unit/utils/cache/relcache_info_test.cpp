/*
 * relcache_info_test.cpp
 *    Relation-cache entries built from real heap catalogs: CHECK and not-null constraints
 *    loaded into the row descriptor (with the warnings of a catalog whose constraint count
 *    is wrong), the foreign-key list before and after an invalidation, the column sets of an
 *    index over expressions with a predicate, and a build that fails on a broken constraint
 *    row without leaving anything behind.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "../../catalog/heap_catalog_support.h"
#include "../../support/error_capture.h"
#include "access/reloptions.h"
#include "catalog/namespace.h"
#include "catalog/qz_am.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_publication.h"
#include "commands/policy.h"
#include "nodes/query_nodes.h"
#include "rewrite/rewrite_rules.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/relcache.h"

namespace {

inline const ColumnKind RELINFO_KIND_INT2VECTOR = {"int2vector", 22, -1, false, 'i', 'p'};

/* The index catalog with every column: the flags, the vectors and the two node trees. */
const CatalogLayout RELINFO_INDEX_LAYOUT = {
    2610,
    "qz_index",
    {KIND_OID, KIND_OID, KIND_INT2, KIND_INT2, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL,
     RELINFO_KIND_INT2VECTOR, KIND_OIDVECTOR, KIND_OIDVECTOR, RELINFO_KIND_INT2VECTOR,
     KIND_TEXT_PLAIN, KIND_TEXT_PLAIN}};

/* Messages of the warnings raised while a test runs. */
std::vector<std::string> relinfo_warnings;

void
relinfo_collect_warning(ErrorData *edata)
{
    if (edata->level == WARNING)
        relinfo_warnings.push_back(edata->message);
}

/* A constraint row's contents; arrays and the expression are null when not given. */
struct RelinfoConstraint
{
    Oid oid;
    const char *name;
    char contype;
    Oid conrelid;
    bool validated = true;
    bool noinherit = false;
    std::vector<int16> conkey;
    std::vector<int16> confkey;
    std::vector<Oid> conpfeqop;
    Oid confrelid = InvalidOid;
    const char *conbin = nullptr;
    Oid conindid = InvalidOid;
    bool exclop_null = true;
    std::vector<Oid> conexclop;
    bool conperiod = false;
};

class RelcacheInfoTest : public HeapCatalogTest
{
protected:
    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        RelationCacheInitialize();
        classes_ = make_catalog(CLASS_LAYOUT);
        /* The fixture's index catalog stops before the vectors: this one has them all. */
        catalogs_.erase(IndexRelationId);
        placeholder_relcache_remove(IndexRelationId);
        indexes_ = make_catalog(RELINFO_INDEX_LAYOUT);
        Relation am = make_catalog(AM_LAYOUT);
        NameData amname;
        namestrcpy(&amname, "heap");
        insert(am, {ObjectIdGetDatum(2), PointerGetDatum(&amname), ObjectIdGetDatum(3),
                    CharGetDatum(AMTYPE_TABLE)});
        saved_hook_ = emit_log_hook;
        emit_log_hook = relinfo_collect_warning;
        relinfo_warnings.clear();
    }

    /* Storage options the next add_table stores in its class row (0: none). */
    Datum reloptions_ = (Datum) 0;

    void TearDown() override
    {
        emit_log_hook = saved_hook_;
        /* Entries built from this test's catalogs must not outlive them. */
        RelationCacheInvalidate(true);
        HeapCatalogTest::TearDown();
    }

    /* A table's class row and its int4 columns c1..cN (those in notnull are not-null). */
    void add_table(Oid oid, const char *name, int columns, int16 relchecks = 0,
                   bool hasindex = false, const std::vector<int> &notnull = {},
                   void (*adjust)(FormData_qz_class &) = nullptr)
    {
        FormData_qz_class row = {};
        row.oid = oid;
        namestrcpy(&row.relname, name);
        row.relnamespace = 2200;
        row.relowner = 10;
        row.relam = 2;
        row.relfilenode = oid;
        row.relpersistence = RELPERSISTENCE_PERMANENT;
        row.relkind = RELKIND_RELATION;
        row.relnatts = (int16) columns;
        row.relchecks = relchecks;
        row.relhasindex = hasindex;
        row.relreplident = 'd';
        row.reltuples = -1;
        if (adjust != nullptr)
            adjust(row);
        Size header_size = MAXALIGN(SizeofHeapTupleHeader);
        HeapTuple tuple =
            (HeapTuple) palloc0(HEAPTUPLESIZE + header_size + sizeof(FormData_qz_class));
        tuple->data = (HeapTupleHeader) ((char *) tuple + HEAPTUPLESIZE);
        tuple->len = (uint32) (header_size + sizeof(FormData_qz_class));
        /* relacl, past the struct, reads as null. */
        HeapTupleHeaderSetNatts(tuple->data, CLASS_LAYOUT.struct_columns);
        tuple->data->hoff = (uint8) header_size;
        memcpy((char *) tuple->data + header_size, &row, sizeof(row));
        if (reloptions_ != (Datum) 0) {
            /* The storage options column, through the full class row descriptor. */
            TupleDesc full = ClassRowDescriptor();
            std::vector<Datum> values(full->attribute_count, (Datum) 0);
            std::vector<bool> nulls(full->attribute_count, true);
            std::vector<bool> replace(full->attribute_count, false);
            values[Anum_qz_class_reloptions - 1] = reloptions_;
            nulls[Anum_qz_class_reloptions - 1] = false;
            replace[Anum_qz_class_reloptions - 1] = true;
            bool null_flags[64], replace_flags[64];
            std::copy(nulls.begin(), nulls.end(), null_flags);
            std::copy(replace.begin(), replace.end(), replace_flags);
            HeapTuple optioned =
                heap_modify_tuple(tuple, full, values.data(), null_flags, replace_flags);
            heap_freetuple(tuple);
            tuple = optioned;
        }
        CatalogTupleInsert(classes_, tuple);
        heap_freetuple(tuple);
        for (int attnum = 1; attnum <= columns; attnum++) {
            bool is_notnull =
                std::find(notnull.begin(), notnull.end(), attnum) != notnull.end();
            add_int4_column(oid, attnum, is_notnull);
        }
        CommandCounterIncrement();
    }

    /* missing: the attmissingval array of a column added after rows were stored. */
    void add_int4_column(Oid relid, int16 attnum, bool notnull, Datum missing = (Datum) 0)
    {
        NameData attname;
        namestrcpy(&attname, ("c" + std::to_string(attnum)).c_str());
        std::vector<Datum> v = {
            ObjectIdGetDatum(relid), PointerGetDatum(&attname), ObjectIdGetDatum(INT4OID),
            Int16GetDatum(4), Int16GetDatum(attnum), Int32GetDatum(-1), Int16GetDatum(0),
            BoolGetDatum(true), CharGetDatum('i'), CharGetDatum('p'), CharGetDatum('\0'),
            BoolGetDatum(notnull), BoolGetDatum(false), BoolGetDatum(missing != (Datum) 0),
            CharGetDatum('\0'), CharGetDatum('\0'), BoolGetDatum(false), BoolGetDatum(true),
            Int16GetDatum(0), ObjectIdGetDatum(0), Int16GetDatum(-1)};
        std::vector<bool> nulls(25, false);
        v.resize(25, (Datum) 0);
        for (int i = 21; i < 25; i++)
            nulls[i] = true;
        v[24] = missing;
        nulls[24] = missing == (Datum) 0;
        insert(attributes_, v, nulls);
    }

    static Datum int2_array(const std::vector<int16> &values)
    {
        std::vector<Datum> elements;
        for (int16 value : values)
            elements.push_back(Int16GetDatum(value));
        return PointerGetDatum(
            construct_array_builtin(elements.data(), (int) elements.size(), INT2OID));
    }

    static Datum oid_array(const std::vector<Oid> &values)
    {
        std::vector<Datum> elements;
        for (Oid value : values)
            elements.push_back(ObjectIdGetDatum(value));
        return PointerGetDatum(
            construct_array_builtin(elements.data(), (int) elements.size(), OIDOID));
    }

    void add_constraint(const RelinfoConstraint &c)
    {
        NameData conname;
        namestrcpy(&conname, c.name);
        std::vector<Datum> v(CONSTRAINT_LAYOUT.columns.size(), (Datum) 0);
        std::vector<bool> nulls(v.size(), false);
        v[0] = ObjectIdGetDatum(c.oid);
        v[1] = PointerGetDatum(&conname);
        v[2] = ObjectIdGetDatum(2200);
        v[3] = CharGetDatum(c.contype);
        v[6] = BoolGetDatum(true); /* conenforced */
        v[7] = BoolGetDatum(c.validated);
        v[8] = ObjectIdGetDatum(c.conrelid);
        v[10] = ObjectIdGetDatum(c.conindid);
        v[12] = ObjectIdGetDatum(c.confrelid);
        v[13] = v[14] = v[15] = CharGetDatum(' ');
        v[16] = BoolGetDatum(true);
        v[18] = BoolGetDatum(c.noinherit);
        v[19] = BoolGetDatum(c.conperiod);
        for (size_t i = 20; i < v.size(); i++)
            nulls[i] = true;
        if (!c.exclop_null) {
            v[26] = oid_array(c.conexclop);
            nulls[26] = false;
        }
        if (!c.conkey.empty()) {
            v[20] = int2_array(c.conkey);
            nulls[20] = false;
        }
        if (!c.confkey.empty()) {
            v[21] = int2_array(c.confkey);
            nulls[21] = false;
        }
        if (!c.conpfeqop.empty()) {
            v[22] = oid_array(c.conpfeqop);
            nulls[22] = false;
        }
        if (c.conbin != nullptr) {
            v[27] = PointerGetDatum(cstring_to_text(c.conbin));
            nulls[27] = false;
        }
        insert(constraints_, v, nulls);
        CommandCounterIncrement();
    }

    /*
     * An index row over the given columns (0 for an expression) with the node texts of its
     * expressions and predicate (null when not given), kept in the test's memory.
     */
    HeapTuple add_index(Oid index, Oid table, const std::vector<int16> &columns, bool unique,
                        const char *expressions, const char *predicate, bool primary = false)
    {
        std::vector<Oid> classes(columns.size(), 1978);
        std::vector<int16> options(columns.size(), 0);
        std::vector<Datum> v = {ObjectIdGetDatum(index), ObjectIdGetDatum(table),
                                Int16GetDatum((int16) columns.size()),
                                Int16GetDatum((int16) columns.size())};
        /* unique, nulls not distinct, primary, exclusion, immediate, clustered, valid,
         * check xmin, ready, live, replica identity */
        const bool flags[] = {unique, false, primary, false, true, false,
                              true,   false, true,  true,  false};
        for (bool flag : flags)
            v.push_back(BoolGetDatum(flag));
        v.push_back(PointerGetDatum(buildint2vector(columns.data(), (int) columns.size())));
        v.push_back(PointerGetDatum(buildoidvector(std::vector<Oid>(columns.size(), 0).data(),
                                                   (int) columns.size())));
        v.push_back(PointerGetDatum(buildoidvector(classes.data(), (int) classes.size())));
        v.push_back(PointerGetDatum(buildint2vector(options.data(), (int) options.size())));
        std::vector<bool> nulls(v.size(), false);
        v.push_back(expressions ? PointerGetDatum(cstring_to_text(expressions)) : (Datum) 0);
        nulls.push_back(expressions == nullptr);
        v.push_back(predicate ? PointerGetDatum(cstring_to_text(predicate)) : (Datum) 0);
        nulls.push_back(predicate == nullptr);
        insert(indexes_, v, nulls);
        CommandCounterIncrement();

        bool flat[32];
        std::copy(nulls.begin(), nulls.end(), flat);
        MemoryContext saved = MemoryContextSwitchTo(context_);
        HeapTuple tuple = heap_form_tuple(RelationGetDescr(indexes_), v.data(), flat);
        MemoryContextSwitchTo(saved);
        return tuple;
    }

    /* The index's own entry: a small fixture carrying its catalog row. */
    Relation add_index_entry(Oid index, HeapTuple row)
    {
        Relation entry = make_locked_table(index);
        entry->class_row->relkind = RELKIND_INDEX;
        entry->index_row_copy = row;
        entry->index_row = (Form_qz_index) GETSTRUCT(row);
        placeholder_relcache_add(entry);
        return entry;
    }

    static std::vector<int> columns_of(Bitmapset *set)
    {
        std::vector<int> result;
        int member = -1;
        while ((member = bms_next_member(set, member)) >= 0)
            result.push_back(member - 7);
        return result;
    }

    Relation classes_ = nullptr;
    emit_log_hook_type saved_hook_ = nullptr;
};

TEST_F(RelcacheInfoTest, CheckAndNotNullConstraintsGoIntoTheDescriptor)
{
    add_table(16400, "checked", 3, 2, false, {1, 2});
    /* Rows come in any order; the entry keeps the checks sorted by name. */
    add_constraint({16401, "zeta", CONSTRAINT_CHECK, 16400, true, true, {}, {}, {}, 0,
                    "{CONST zeta}"});
    add_constraint({16402, "alpha", CONSTRAINT_CHECK, 16400, false, false, {}, {}, {}, 0,
                    "{CONST alpha}"});
    add_constraint({16403, "c1_not_null", CONSTRAINT_NOTNULL, 16400, true, false, {1}});
    add_constraint({16404, "c2_not_null", CONSTRAINT_NOTNULL, 16400, false, false, {2}});
    /* Another table's check is not this one's. */
    add_constraint({16405, "other", CONSTRAINT_CHECK, 16499, true, false, {}, {}, {}, 0,
                    "{CONST other}"});

    Relation relation = RelationIdGetRelation(16400);
    ASSERT_NE(relation, nullptr);
    TupleConstraints *constr = RelationGetDescr(relation)->constraints;
    ASSERT_NE(constr, nullptr);
    EXPECT_TRUE(constr->has_not_null);
    ASSERT_EQ(constr->check_count, 2);
    EXPECT_STREQ(constr->checks[0].name, "alpha");
    EXPECT_STREQ(constr->checks[0].expression, "{CONST alpha}");
    EXPECT_FALSE(constr->checks[0].valid);
    EXPECT_FALSE(constr->checks[0].no_inherit);
    EXPECT_TRUE(constr->checks[0].enforced);
    EXPECT_STREQ(constr->checks[1].name, "zeta");
    EXPECT_TRUE(constr->checks[1].valid);
    EXPECT_TRUE(constr->checks[1].no_inherit);
    /* A validated not-null constraint is valid, one not validated yet is invalid. */
    TupleDesc desc = RelationGetDescr(relation);
    EXPECT_EQ(TupleDescCompactAttr(desc, 0)->nullability, ATTNULLABLE_VALID);
    EXPECT_EQ(TupleDescCompactAttr(desc, 1)->nullability, ATTNULLABLE_INVALID);
    EXPECT_EQ(TupleDescCompactAttr(desc, 2)->nullability, ATTNULLABLE_NONE);
    EXPECT_TRUE(relinfo_warnings.empty());
    RelationClose(relation);
}

/* A constraint count that disagrees with the rows only warns: the table stays usable. */
TEST_F(RelcacheInfoTest, AWrongCheckCountWarnsAndKeepsWhatWasFound)
{
    struct Case
    {
        const char *what;
        int16 relchecks;
        bool null_expression;
        int expected_count;
        std::vector<const char *> warnings;
    };
    const Case cases[] = {
        {"too few rows", 3, false, 2, {"1 qz_constraint record(s) missing for relation \"t%u\""}},
        {"too many rows", 1, false, 1,
         {"unexpected qz_constraint record found for relation \"t%u\""}},
        /* The unusable row is not counted, so one is missing too. */
        {"null expression", 2, true, 1,
         {"null conbin for relation \"t%u\"",
          "1 qz_constraint record(s) missing for relation \"t%u\""}},
    };
    Oid table = 16500;
    for (const Case &c : cases) {
        table += 10;
        char name[NAMEDATALEN];
        snprintf(name, sizeof(name), "t%u", table);
        add_table(table, name, 1, c.relchecks);
        add_constraint({table + 1, "a", CONSTRAINT_CHECK, table, true, false, {}, {}, {}, 0,
                        "{CONST a}"});
        add_constraint({table + 2, "b", CONSTRAINT_CHECK, table, true, false, {}, {}, {}, 0,
                        c.null_expression ? nullptr : "{CONST b}"});
        relinfo_warnings.clear();

        Relation relation = RelationIdGetRelation(table);
        ASSERT_NE(relation, nullptr) << c.what;
        ASSERT_NE(RelationGetDescr(relation)->constraints, nullptr) << c.what;
        EXPECT_EQ(RelationGetDescr(relation)->constraints->check_count, c.expected_count)
            << c.what;
        std::vector<std::string> expected;
        for (const char *format : c.warnings) {
            char message[128];
            snprintf(message, sizeof(message), format, table);
            expected.push_back(message);
        }
        EXPECT_EQ(relinfo_warnings, expected) << c.what;
        RelationClose(relation);
    }
}

/* A broken not-null row fails the build; nothing is cached, and the repaired table opens. */
TEST_F(RelcacheInfoTest, ABuildFailingOnABrokenConstraintRowLeavesNothingBehind)
{
    add_table(16600, "broken", 2, 0, false, {1});
    /* An unvalidated not-null constraint without its column array. */
    add_constraint({16601, "c1_not_null", CONSTRAINT_NOTNULL, 16600, false});
    add_table(16610, "fine", 1);

    ErrorData *error = capture_error([] { RelationIdGetRelation(16600); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "conkey is not a 1-D smallint array");
    EXPECT_EQ(RelationIdJustGetRelation(16600), nullptr);

    /* A row naming a column the table does not have is refused, not written through. */
    add_table(16620, "bad column", 1, 0, false, {1});
    add_constraint({16621, "c9_not_null", CONSTRAINT_NOTNULL, 16620, false, false, {9}});
    error = capture_error([] { RelationIdGetRelation(16620); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid attribute number 9 for relation \"bad column\"");
    EXPECT_EQ(RelationIdJustGetRelation(16620), nullptr);

    /* The abort empties the builds left in progress; other relations build as before. */
    AtEOXact_RelationCache(false);
    Relation fine = RelationIdGetRelation(16610);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(RelationGetNumberOfAttributes(fine), 1);
    RelationClose(fine);

    /* With the row repaired the failed relation builds, with the constraint marked. */
    Relation constraints = catalogs_.at(ConstraintRelationId);
    for (HeapTuple tuple : rows(ConstraintRelationId))
        if (((Form_qz_constraint) GETSTRUCT(tuple))->oid == 16601)
            simple_heap_delete(constraints, &tuple->self);
    add_constraint({16603, "c1_not_null", CONSTRAINT_NOTNULL, 16600, false, false, {1}});
    Relation repaired = RelationIdGetRelation(16600);
    ASSERT_NE(repaired, nullptr);
    EXPECT_EQ(TupleDescCompactAttr(RelationGetDescr(repaired), 0)->nullability,
              ATTNULLABLE_INVALID);
    RelationClose(repaired);
}

TEST_F(RelcacheInfoTest, ForeignKeysAreCachedAndReloadedAfterAnInvalidation)
{
    add_table(16700, "referencing", 3);
    add_constraint({16701, "fk_one", CONSTRAINT_FOREIGN, 16700, true, false, {1}, {2}, {96},
                    16750});
    add_constraint({16702, "fk_two", CONSTRAINT_FOREIGN, 16700, true, false, {2, 3}, {1, 4},
                    {96, 97}, 16760});
    add_constraint({16703, "not_a_key", CONSTRAINT_CHECK, 16700, true, false, {}, {}, {}, 0,
                    "{CONST x}"});

    Relation relation = RelationIdGetRelation(16700);
    ASSERT_NE(relation, nullptr);
    List *keys = RelationGetFKeyList(relation);
    ASSERT_EQ(list_length(keys), 2);
    auto find = [](List *list, Oid conoid) -> ForeignKeyCacheInfo * {
        for (int i = 0; i < list_length(list); i++) {
            ForeignKeyCacheInfo *info = (ForeignKeyCacheInfo *) list_nth(list, i);
            if (info->conoid == conoid)
                return info;
        }
        return nullptr;
    };
    ForeignKeyCacheInfo *two = find(keys, 16702);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->conrelid, 16700u);
    EXPECT_EQ(two->confrelid, 16760u);
    EXPECT_TRUE(two->conenforced);
    ASSERT_EQ(two->nkeys, 2);
    EXPECT_EQ(two->conkey[1], 3);
    EXPECT_EQ(two->confkey[1], 4);
    EXPECT_EQ(two->conpfeqop[1], 97u);

    /* Asked again: the cached list itself, which lives in the cache's memory. */
    List *cached = RelationGetFKeyList(relation);
    EXPECT_EQ(cached, relation->foreign_keys);
    EXPECT_EQ(list_length(cached), 2);
    EXPECT_EQ(GetMemoryChunkContext(cached), CacheMemoryContext);

    /* A new key and an invalidation of the held entry: the list is read again. */
    add_constraint({16704, "fk_three", CONSTRAINT_FOREIGN, 16700, true, false, {3}, {1}, {96},
                    16770});
    RelationCacheInvalidateEntry(16700);
    EXPECT_EQ(RelationIdJustGetRelation(16700), relation);
    keys = RelationGetFKeyList(relation);
    EXPECT_EQ(list_length(keys), 3);
    EXPECT_NE(find(keys, 16704), nullptr);
    RelationClose(relation);

    /* A broken key row is an error that caches nothing; the next call reads again. */
    add_table(16710, "broken key", 1);
    add_constraint({16711, "fk_broken", CONSTRAINT_FOREIGN, 16710, true, false, {1}, {}, {},
                    16750});
    relation = RelationIdGetRelation(16710);
    ASSERT_NE(relation, nullptr);
    ErrorData *error = capture_error([&] { RelationGetFKeyList(relation); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "confkey is not a 1-D smallint array");
    EXPECT_FALSE(relation->foreign_keys_valid);
    EXPECT_EQ(relation->foreign_keys, nullptr);
    RelationClose(relation);
}

/*
 * Columns used only inside an index's expressions or predicate block heap-only updates; a
 * unique index over expressions is no key.
 */
TEST_F(RelcacheInfoTest, ColumnSetsIncludeExpressionAndPredicateColumns)
{
    add_table(16800, "expressions", 5, 0, true);
    /* unique (c1, (c2 + c3)) where c4 > 0; unique (c5) */
    OpExpr *sum = make_opclause(551, INT4OID, false, (Node *) makeVar(1, 2, INT4OID, -1, 0, 0),
                                (Node *) makeVar(1, 3, INT4OID, -1, 0, 0), 0, 0);
    OpExpr *positive = make_opclause(
        521, BOOLOID, false, (Node *) makeVar(1, 4, INT4OID, -1, 0, 0),
        (Node *) makeConst(INT4OID, -1, 0, 4, Int32GetDatum(0), false, true), 0, 0);
    /* Function identifiers filled in, so that reading them back needs no operator lookup. */
    sum->opfuncid = 177;
    positive->opfuncid = 147;
    char *expressions = nodeToString(list_make1(sum));
    char *predicate = nodeToString(positive);
    HeapTuple expression_row = add_index(16801, 16800, {1, 0}, true, expressions, predicate);
    HeapTuple plain_row = add_index(16802, 16800, {5}, true, nullptr, nullptr);
    Relation expression_index = add_index_entry(16801, expression_row);
    add_index_entry(16802, plain_row);

    Relation relation = RelationIdGetRelation(16800);
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(columns_of(RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_HOT_BLOCKING)),
              (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(columns_of(RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_KEY)),
              (std::vector<int>{5}));
    EXPECT_EQ(RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_SUMMARIZED), nullptr);
    ErrorData *error = capture_error(
        [&] { RelationGetIndexAttrBitmap(relation, (IndexAttrBitmapKind) 5); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unknown attrKind 5");
    RelationClose(relation);

    /* The index's own expressions and predicate, read once and handed out as copies. */
    List *exprs = RelationGetIndexExpressions(expression_index);
    ASSERT_EQ(list_length(exprs), 1);
    EXPECT_TRUE(equal(linitial(exprs), sum));
    EXPECT_NE(RelationGetIndexExpressions(expression_index), exprs);
    List *quals = RelationGetIndexPredicate(expression_index);
    ASSERT_EQ(list_length(quals), 1);
    EXPECT_TRUE(equal(linitial(quals), positive));
    List *dummies = RelationGetDummyIndexExpressions(expression_index);
    ASSERT_EQ(list_length(dummies), 1);
    Const *dummy = (Const *) linitial(dummies);
    ASSERT_TRUE(IsA(dummy, Const));
    EXPECT_EQ(dummy->consttype, INT4OID);
    EXPECT_TRUE(dummy->constisnull);
    Relation plain = RelationIdJustGetRelation(16802);
    EXPECT_EQ(RelationGetIndexExpressions(plain), NIL);
    EXPECT_EQ(RelationGetIndexPredicate(plain), NIL);
}

/* The exclusion operators of an index, with their functions and strategies; broken rows. */
TEST_F(RelcacheInfoTest, ExclusionDataComesFromTheConstraintRowAndIsCached)
{
    Relation amop = make_catalog(AMOP_LAYOUT);
    auto add_member = [&](Oid oid, Oid family, int16 strategy, Oid opno) {
        insert(amop, {ObjectIdGetDatum(oid), ObjectIdGetDatum(family), ObjectIdGetDatum(INT4OID),
                      ObjectIdGetDatum(INT4OID), Int16GetDatum(strategy),
                      CharGetDatum(AMOP_SEARCH), ObjectIdGetDatum(opno), ObjectIdGetDatum(783),
                      ObjectIdGetDatum(0)});
    };
    add_member(17001, 17100, 3, 17201);
    add_member(17002, 17101, 7, 17202);
    placeholder_catalog_add_operator(17201, "&&", 17301);
    placeholder_catalog_add_operator(17202, "=", 17302);
    CommandCounterIncrement();

    /* One table per case, each with a two-column index of families 17100 and 17101. */
    Oid table = 16900;
    auto make_index = [&](const char *name) {
        table += 10;
        add_table(table, name, 2, 0, true);
        HeapTuple row = add_index(table + 1, table, {1, 2}, false, nullptr, nullptr);
        Relation index = add_index_entry(table + 1, row);
        namestrcpy(&index->class_row->relname, name);
        index->index_families = (Oid *) MemoryContextAlloc(context_, 2 * sizeof(Oid));
        index->index_families[0] = 17100;
        index->index_families[1] = 17101;
        return index;
    };

    Relation index = make_index("excl");
    add_constraint({table + 2, "excl", CONSTRAINT_EXCLUSION, table, true, false, {1, 2}, {}, {},
                    0, nullptr, table + 1, false, {17201, 17202}});
    /* A plain unique constraint on the same index takes no part. */
    add_constraint({table + 3, "uniq", CONSTRAINT_UNIQUE, table, true, false, {1, 2}, {}, {}, 0,
                    nullptr, table + 1});
    Oid *operators;
    Oid *procs;
    uint16 *strategies;
    RelationGetExclusionInfo(index, &operators, &procs, &strategies);
    EXPECT_EQ(operators[0], 17201u);
    EXPECT_EQ(operators[1], 17202u);
    EXPECT_EQ(procs[0], 17301u);
    EXPECT_EQ(procs[1], 17302u);
    EXPECT_EQ(strategies[0], 3);
    EXPECT_EQ(strategies[1], 7);
    ASSERT_NE(index->exclusion_strategy_numbers, nullptr);
    /* The second request copies the cached arrays. */
    Oid *operators_again;
    Oid *procs_again;
    uint16 *strategies_again;
    RelationGetExclusionInfo(index, &operators_again, &procs_again, &strategies_again);
    EXPECT_NE(operators_again, operators);
    EXPECT_EQ(strategies_again[1], 7);

    /* A primary key over a period excludes overlaps too. */
    index = make_index("period");
    add_constraint({table + 2, "period", CONSTRAINT_PRIMARY, table, true, false, {1, 2}, {}, {},
                    0, nullptr, table + 1, false, {17201, 17202}, true});
    RelationGetExclusionInfo(index, &operators, &procs, &strategies);
    EXPECT_EQ(strategies[0], 3);

    struct Case
    {
        const char *name;
        std::vector<RelinfoConstraint> rows;
        const char *message;
    };
    /* Rows of the case's table and index, filled in below. */
    const Case cases[] = {
        {"missing", {}, "exclusion constraint record missing for rel missing"},
        {"twice",
         {{0, "a", CONSTRAINT_EXCLUSION, 0, true, false, {}, {}, {}, 0, nullptr, 0, false,
           {17201, 17202}},
          {0, "b", CONSTRAINT_EXCLUSION, 0, true, false, {}, {}, {}, 0, nullptr, 0, false,
           {17201, 17202}}},
         "unexpected exclusion constraint record found for rel twice"},
        {"null", {{0, "a", CONSTRAINT_EXCLUSION, 0}}, "null conexclop for rel null"},
        {"short",
         {{0, "a", CONSTRAINT_EXCLUSION, 0, true, false, {}, {}, {}, 0, nullptr, 0, false,
           {17201}}},
         "conexclop is not a 1-D Oid array"},
        {"foreign operator",
         {{0, "a", CONSTRAINT_EXCLUSION, 0, true, false, {}, {}, {}, 0, nullptr, 0, false,
           {17202, 17202}}},
         "could not find strategy for operator 17202 in family 17100"},
    };
    for (const Case &c : cases) {
        index = make_index(c.name);
        Oid oid = table + 2;
        for (RelinfoConstraint row : c.rows) {
            row.oid = oid++;
            row.conrelid = table;
            row.conindid = table + 1;
            add_constraint(row);
        }
        ErrorData *error = capture_error(
            [&] { RelationGetExclusionInfo(index, &operators, &procs, &strategies); });
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_STREQ(error->message, c.message);
        /* Nothing half-computed is kept: the next request reads again. */
        EXPECT_EQ(index->exclusion_strategy_numbers, nullptr) << c.name;
    }
}

/* The replica-identity columns alone: the primary key's key columns, computed once. */
TEST_F(RelcacheInfoTest, IdentityKeyColumnsComeFromThePrimaryKey)
{
    add_table(17400, "identified", 3, 0, true);
    HeapTuple row = add_index(17401, 17400, {3, 1}, true, nullptr, nullptr, true);
    add_index_entry(17401, row);
    add_table(17410, "anonymous", 1, 0, true);
    add_table(17420, "no indexes", 1);

    Relation relation = RelationIdGetRelation(17400);
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(columns_of(RelationGetIdentityKeyBitmap(relation)), (std::vector<int>{1, 3}));
    EXPECT_EQ(columns_of(relation->identity_column_set), (std::vector<int>{1, 3}));
    EXPECT_EQ(GetMemoryChunkContext(relation->identity_column_set), CacheMemoryContext);
    RelationClose(relation);

    for (Oid oid : {17410, 17420}) {
        relation = RelationIdGetRelation(oid);
        ASSERT_NE(relation, nullptr);
        EXPECT_EQ(RelationGetIdentityKeyBitmap(relation), nullptr) << oid;
        RelationClose(relation);
    }

    /* An identity index whose relation is gone is an error, and nothing is cached. */
    add_table(17430, "orphaned key", 1, 0, true);
    add_index(17431, 17430, {1}, true, nullptr, nullptr, true);
    relation = RelationIdGetRelation(17430);
    ASSERT_NE(relation, nullptr);
    ErrorData *error = capture_error([&] { RelationGetIdentityKeyBitmap(relation); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not open relation with OID 17431");
    EXPECT_EQ(relation->identity_column_set, nullptr);
    RelationClose(relation);
}

/*
 * The rule, trigger and policy loaders run only for relations whose flags ask for them;
 * rules are loaded in name order with their privileges checked as the owner, and keep their
 * address when a rebuild finds them unchanged.
 */
TEST_F(RelcacheInfoTest, RulesTriggersAndPoliciesAreLoadedWhenTheFlagsSaySo)
{
    Relation rewrite = catalog(2618, "qz_rewrite",
                               {KIND_OID, KIND_NAME, KIND_OID, KIND_CHAR, KIND_CHAR, KIND_BOOL,
                                KIND_TEXT_PLAIN, KIND_TEXT_PLAIN});
    auto add_rule = [&](Oid oid, const char *name, Oid relid, char event, bool instead) {
        Query *query = makeNode(Query);
        query->commandType = CMD_SELECT;
        RTEPermissionInfo *perminfo = makeNode(RTEPermissionInfo);
        perminfo->relid = 17590;
        query->rteperminfos = list_make1(perminfo);
        NameData rulename;
        namestrcpy(&rulename, name);
        insert(rewrite, {ObjectIdGetDatum(oid), PointerGetDatum(&rulename),
                         ObjectIdGetDatum(relid), CharGetDatum(event), CharGetDatum('O'),
                         BoolGetDatum(instead), PointerGetDatum(cstring_to_text("<>")),
                         PointerGetDatum(cstring_to_text(nodeToString(list_make1(query))))});
        CommandCounterIncrement();
    };
    add_table(17500, "flagged", 1, 0, false, {}, [](FormData_qz_class &row) {
        row.relkind = RELKIND_VIEW;
        row.relowner = 17555;
        row.relhasrules = true;
        row.relhastriggers = true;
        row.relrowsecurity = true;
    });
    add_rule(17501, "_RETURN", 17500, '1', true);
    add_rule(17502, "zz_second", 17500, '3', false);
    /* A relation without the flags gets nothing, even with a rule row. */
    add_table(17510, "unflagged", 1);
    add_rule(17511, "ignored", 17510, '1', true);
    /* A flag without rows leaves no rule set. */
    add_table(17520, "flag only", 1, 0, false, {},
              [](FormData_qz_class &row) { row.relhasrules = true; });

    Relation relation = RelationIdGetRelation(17500);
    ASSERT_NE(relation, nullptr);
    RewriteRuleSet *rules = relation->rule_set;
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->count, 2);
    EXPECT_EQ(rules->rules[0]->rule_id, 17501u);
    EXPECT_EQ(rules->rules[0]->event, RULE_EVENT_SELECT);
    EXPECT_TRUE(rules->rules[0]->is_instead);
    EXPECT_EQ(rules->rules[0]->enabled, 'O');
    EXPECT_EQ(rules->rules[0]->qualification, nullptr);
    EXPECT_EQ(rules->rules[1]->event, RULE_EVENT_INSERT);
    ASSERT_EQ(list_length(rules->rules[0]->actions), 1);
    Query *action = (Query *) linitial(rules->rules[0]->actions);
    ASSERT_TRUE(IsA(action, Query));
    EXPECT_EQ(((RTEPermissionInfo *) linitial(action->rteperminfos))->checkAsUser, 17555u);
    EXPECT_EQ(relation->trigger_set, nullptr);
    ASSERT_NE(relation->policy_set, nullptr);
    EXPECT_EQ(relation->policy_set->policies, NIL);

    /* Rebuilt while held: unchanged rules and policies keep their address. */
    RowSecurityDesc *policies = relation->policy_set;
    RelationCacheInvalidateEntry(17500);
    EXPECT_EQ(RelationIdJustGetRelation(17500), relation);
    EXPECT_TRUE(relation->is_valid);
    EXPECT_EQ(relation->rule_set, rules);
    EXPECT_EQ(relation->policy_set, policies);
    RelationClose(relation);
    /* Not held: dropped with everything it owns. */
    RelationCacheInvalidateEntry(17500);
    EXPECT_EQ(RelationIdJustGetRelation(17500), nullptr);

    for (Oid oid : {17510, 17520}) {
        relation = RelationIdGetRelation(oid);
        ASSERT_NE(relation, nullptr);
        EXPECT_EQ(relation->rule_set, nullptr) << oid;
        EXPECT_EQ(relation->rule_set_context, nullptr) << oid;
        EXPECT_EQ(relation->policy_set, nullptr) << oid;
        RelationClose(relation);
    }
}

/* A column added after rows were stored reads as element 1 of its attmissingval there. */
TEST_F(RelcacheInfoTest, MissingValuesOfAddedColumnsAreLoaded)
{
    add_table(17600, "grown", 1, 0, false, {}, [](FormData_qz_class &row) { row.relnatts = 3; });
    /* int4 arrays have the layout of oid arrays: only the element type differs. */
    ArrayType *forty_two = DatumGetArrayTypeP(oid_array({42, 7}));
    forty_two->elemtype = INT4OID;
    add_int4_column(17600, 2, false, PointerGetDatum(forty_two));
    add_int4_column(17600, 3, false);
    CommandCounterIncrement();

    Relation relation = RelationIdGetRelation(17600);
    ASSERT_NE(relation, nullptr);
    TupleConstraints *constr = RelationGetDescr(relation)->constraints;
    ASSERT_NE(constr, nullptr);
    ASSERT_NE(constr->missing, nullptr);
    EXPECT_FALSE(constr->missing[0].present);
    EXPECT_TRUE(constr->missing[1].present);
    EXPECT_EQ(DatumGetInt32(constr->missing[1].value), 42);
    EXPECT_FALSE(constr->missing[2].present);
    RelationClose(relation);
}

/*
 * What a table's publications publish: those naming it, its schema, a partition's ancestors
 * and their schemas, and all-tables publications; a relation that cannot be published gets
 * nothing and caches nothing.
 */
TEST_F(RelcacheInfoTest, PublicationsOfTheTableItsSchemaAndItsAncestorsAreCombined)
{
    Relation publications = catalog(PublicationRelationId, "qz_publication",
                                    {KIND_OID, KIND_NAME, KIND_OID, KIND_BOOL, KIND_BOOL,
                                     KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR});
    Relation members = catalog(PublicationRelRelationId, "qz_publication_rel",
                               {KIND_OID, KIND_OID, KIND_OID, KIND_TEXT_PLAIN,
                                RELINFO_KIND_INT2VECTOR});
    Relation schemas = catalog(PublicationNamespaceRelationId, "qz_publication_namespace",
                               {KIND_OID, KIND_OID, KIND_OID});
    Relation inherits = catalog(2611, "qz_inherits", {KIND_OID, KIND_OID, KIND_INT4, KIND_BOOL});
    /* actions: insert, update, delete, truncate */
    auto add_publication = [&](Oid oid, bool all_tables, std::vector<bool> actions) {
        NameData name;
        namestrcpy(&name, ("pub" + std::to_string(oid)).c_str());
        insert(publications,
               {ObjectIdGetDatum(oid), PointerGetDatum(&name), ObjectIdGetDatum(10),
                BoolGetDatum(all_tables), BoolGetDatum(actions[0]), BoolGetDatum(actions[1]),
                BoolGetDatum(actions[2]), BoolGetDatum(actions[3]), BoolGetDatum(false),
                CharGetDatum('n')});
    };
    auto name_table = [&](Oid row, Oid pubid, Oid relid) {
        insert(members, {ObjectIdGetDatum(row), ObjectIdGetDatum(pubid), ObjectIdGetDatum(relid),
                         (Datum) 0, (Datum) 0},
               {false, false, false, true, true});
    };
    add_publication(18001, false, {true, false, false, false});
    name_table(18101, 18001, 17800);
    add_publication(18002, false, {false, false, false, true});
    name_table(18102, 18002, 17899); /* some other table */
    add_publication(18003, false, {false, true, false, false});
    insert(schemas, {ObjectIdGetDatum(18201), ObjectIdGetDatum(18003), ObjectIdGetDatum(2200)});
    add_publication(18004, true, {false, false, true, false});
    add_publication(18005, false, {false, false, false, true});
    name_table(18103, 18005, 17810); /* the partition's parent */
    CommandCounterIncrement();

    add_table(17800, "published", 1);
    add_table(17810, "parent", 1, 0, false, {},
              [](FormData_qz_class &row) { row.relkind = RELKIND_PARTITIONED_TABLE; });
    add_table(17820, "partition", 1, 0, false, {},
              [](FormData_qz_class &row) { row.relispartition = true; });
    insert(inherits, {ObjectIdGetDatum(17820), ObjectIdGetDatum(17810), Int32GetDatum(1),
                      BoolGetDatum(false)});
    /* Another process's temporary table: its schema names the owning process. */
    Relation namespaces = catalog(2615, "qz_namespace", {KIND_OID, KIND_NAME, KIND_OID});
    NameData nspname;
    namestrcpy(&nspname, "qz_temp_5");
    insert(namespaces, {ObjectIdGetDatum(17829), PointerGetDatum(&nspname), ObjectIdGetDatum(10)});
    add_table(17830, "temporary", 1, 0, false, {}, [](FormData_qz_class &row) {
        row.relpersistence = RELPERSISTENCE_TEMP;
        row.relnamespace = 17829;
    });
    CommandCounterIncrement();

    struct Case
    {
        Oid relid;
        bool insert, update, delete_, truncate;
        bool cached;
    };
    const Case cases[] = {
        /* its own, its schema's and the all-tables publication */
        {17800, true, true, true, false, true},
        /* its parent's too */
        {17820, false, true, true, true, true},
        /* cannot be published: nothing */
        {17830, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        Relation relation = RelationIdGetRelation(c.relid);
        ASSERT_NE(relation, nullptr) << c.relid;
        PublicationInfo info;
        RelationBuildPublicationDesc(relation, &info);
        EXPECT_EQ(info.pubinsert, c.insert) << c.relid;
        EXPECT_EQ(info.pubupdate, c.update) << c.relid;
        EXPECT_EQ(info.pubdelete, c.delete_) << c.relid;
        EXPECT_EQ(info.pubtruncate, c.truncate) << c.relid;
        EXPECT_TRUE(info.row_filter_ok_for_update && info.row_filter_ok_for_delete &&
                    info.column_list_ok_for_update && info.column_list_ok_for_delete &&
                    info.generated_ok_for_update && info.generated_ok_for_delete)
            << c.relid;
        EXPECT_EQ(relation->publication_info != nullptr, c.cached) << c.relid;
        RelationClose(relation);
    }

    /* A publication named in the cache but gone from the catalog is an error. */
    add_table(17840, "dangling", 1);
    name_table(18104, 18999, 17840);
    CommandCounterIncrement();
    Relation relation = RelationIdGetRelation(17840);
    ASSERT_NE(relation, nullptr);
    PublicationInfo info;
    ErrorData *error = capture_error([&] { RelationBuildPublicationDesc(relation, &info); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for publication 18999");
    EXPECT_EQ(relation->publication_info, nullptr);
    RelationClose(relation);
}

/* A rule whose stored tree cannot be read fails the build; the cache stays as it was. */
TEST_F(RelcacheInfoTest, AnUnreadableRuleFailsTheBuildAndLeavesNothingBehind)
{
    Relation rewrite = catalog(2618, "qz_rewrite",
                               {KIND_OID, KIND_NAME, KIND_OID, KIND_CHAR, KIND_CHAR, KIND_BOOL,
                                KIND_TEXT_PLAIN, KIND_TEXT_PLAIN});
    add_table(17700, "bad rule", 1, 0, false, {},
              [](FormData_qz_class &row) { row.relhasrules = true; });
    NameData rulename;
    namestrcpy(&rulename, "broken");
    insert(rewrite, {ObjectIdGetDatum(17701), PointerGetDatum(&rulename), ObjectIdGetDatum(17700),
                     CharGetDatum('1'), CharGetDatum('O'), BoolGetDatum(true),
                     PointerGetDatum(cstring_to_text("<>")),
                     PointerGetDatum(cstring_to_text("({NOSUCHNODE :x 1})"))});
    CommandCounterIncrement();
    add_table(17710, "good", 1);

    ErrorData *error = capture_error([] { RelationIdGetRelation(17700); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "badly formatted node string \"NOSUCHNODE :x 1})\"...");
    EXPECT_EQ(RelationIdJustGetRelation(17700), nullptr);
    AtEOXact_RelationCache(false);
    Relation good = RelationIdGetRelation(17710);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->rule_set, nullptr);
    RelationClose(good);
}

/* Operator-class options: the cached array itself, or on request a deep copy. */
TEST_F(RelcacheInfoTest, OperatorClassOptionsAreHandedOutCachedOrCopied)
{
    add_table(17900, "optioned", 2, 0, true);
    Relation index = add_index_entry(17901, add_index(17901, 17900, {1, 2}, false, nullptr,
                                                      nullptr));
    /* Before the critical entries exist no options are read: every column has none. */
    struct varlena **cached = RelationGetIndexAttOptions(index, false);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached, index->operator_class_options);
    EXPECT_EQ(cached[0], nullptr);
    EXPECT_EQ(cached[1], nullptr);

    /* An index whose first column has options. */
    struct varlena *option = (struct varlena *) MemoryContextAlloc(context_, VARHDRSZ + 3);
    SET_VARSIZE(option, VARHDRSZ + 3);
    memcpy(VARDATA(option), "abc", 3);
    cached[0] = option;
    EXPECT_EQ(RelationGetIndexAttOptions(index, false), cached);
    struct varlena **copy = RelationGetIndexAttOptions(index, true);
    ASSERT_NE(copy, cached);
    ASSERT_NE(copy[0], nullptr);
    EXPECT_NE(copy[0], option);
    EXPECT_EQ(VARSIZE(copy[0]), VARHDRSZ + 3);
    EXPECT_EQ(memcmp(VARDATA(copy[0]), "abc", 3), 0);
    EXPECT_EQ(copy[1], nullptr);
}

/* A temporary relation belongs to the process whose temporary schema holds it. */
TEST_F(RelcacheInfoTest, TemporaryRelationsBelongToTheProcessOfTheirSchema)
{
    Relation namespaces = catalog(2615, "qz_namespace", {KIND_OID, KIND_NAME, KIND_OID});
    auto add_schema = [&](Oid oid, const char *name) {
        NameData nspname;
        namestrcpy(&nspname, name);
        insert(namespaces, {ObjectIdGetDatum(oid), PointerGetDatum(&nspname), ObjectIdGetDatum(10)});
    };
    add_schema(18301, "qz_temp_7");
    add_schema(18302, "qz_toast_temp_7");
    add_schema(18303, "qz_temp_9");
    CommandCounterIncrement();
    Oid saved_temp;
    Oid saved_toast;
    GetTempNamespaceState(&saved_temp, &saved_toast);
    SetTempNamespaceState(18301, 18302);

    struct Case
    {
        Oid relid;
        Oid schema;
        int owner; /* -1: this process */
        bool own;
    };
    const Case cases[] = {
        {18311, 18301, -1, true},
        {18312, 18302, -1, true},
        {18313, 18303, 9, false},
    };
    for (const Case &c : cases) {
        static Oid schema;
        schema = c.schema;
        add_table(c.relid, ("temp" + std::to_string(c.relid)).c_str(), 1, 0, false, {},
                  [](FormData_qz_class &row) {
                      row.relpersistence = RELPERSISTENCE_TEMP;
                      row.relnamespace = schema;
                  });
        Relation relation = RelationIdGetRelation(c.relid);
        ASSERT_NE(relation, nullptr) << c.relid;
        EXPECT_EQ(relation->owner_proc, c.owner < 0 ? MyProcNumber : c.owner) << c.relid;
        EXPECT_EQ(relation->is_own_temp, c.own) << c.relid;
        RelationClose(relation);
    }
    SetTempNamespaceState(saved_temp, saved_toast);
}

/*
 * An index entry built from the catalogs: its operator families, input types and support
 * procedures come from its operator classes. A class that cannot be read fails the build
 * without leaving a half-read class behind: once repaired, the next build reads it.
 */
TEST_F(RelcacheInfoTest, IndexEntriesTakeTheirSupportFromTheOperatorClasses)
{
    Relation am = catalogs_.at(2601);
    NameData amname;
    namestrcpy(&amname, "btree");
    insert(am, {ObjectIdGetDatum(403), PointerGetDatum(&amname), ObjectIdGetDatum(330),
                CharGetDatum(AMTYPE_INDEX)});
    Relation opclasses = make_catalog(OPCLASS_LAYOUT);
    Relation amprocs = make_catalog(AMPROC_LAYOUT);
    auto add_opclass = [&](Oid oid, Oid family, Oid input_type) {
        NameData name;
        namestrcpy(&name, ("class" + std::to_string(oid)).c_str());
        insert(opclasses, {ObjectIdGetDatum(oid), ObjectIdGetDatum(403), PointerGetDatum(&name),
                           ObjectIdGetDatum(11), ObjectIdGetDatum(10), ObjectIdGetDatum(family),
                           ObjectIdGetDatum(input_type), BoolGetDatum(true),
                           ObjectIdGetDatum(0)});
    };
    auto add_amproc = [&](Oid oid, Oid family, int16 number, Oid proc) {
        insert(amprocs, {ObjectIdGetDatum(oid), ObjectIdGetDatum(family),
                         ObjectIdGetDatum(INT4OID), ObjectIdGetDatum(INT4OID),
                         Int16GetDatum(number), ObjectIdGetDatum(proc)});
    };
    add_amproc(18501, 18400, 1, 351);
    add_amproc(18502, 18400, 2, 3134);
    CommandCounterIncrement();

    /* An index over column 1 of a table, of class 18410 (not there yet). */
    add_table(18600, "indexed", 1, 0, true);
    add_table(18601, "indexed_idx", 1, 0, false, {}, [](FormData_qz_class &row) {
        row.relkind = RELKIND_INDEX;
        row.relam = 403;
    });
    std::vector<int16> columns = {1};
    std::vector<Oid> classes = {18410};
    std::vector<Datum> v = {ObjectIdGetDatum(18601), ObjectIdGetDatum(18600), Int16GetDatum(1),
                            Int16GetDatum(1)};
    for (int i = 0; i < 11; i++)
        v.push_back(BoolGetDatum(i == 4 || i == 6 || i == 8 || i == 9));
    v.push_back(PointerGetDatum(buildint2vector(columns.data(), 1)));
    v.push_back(PointerGetDatum(buildoidvector(std::vector<Oid>{0}.data(), 1)));
    v.push_back(PointerGetDatum(buildoidvector(classes.data(), 1)));
    v.push_back(PointerGetDatum(buildint2vector(std::vector<int16>{0}.data(), 1)));
    v.push_back((Datum) 0);
    v.push_back((Datum) 0);
    std::vector<bool> nulls(v.size(), false);
    nulls[19] = nulls[20] = true;
    insert(indexes_, v, nulls);
    CommandCounterIncrement();

    ErrorData *error = capture_error([] { RelationIdGetRelation(18601); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not find tuple for opclass 18410");
    EXPECT_EQ(RelationIdJustGetRelation(18601), nullptr);
    AtEOXact_RelationCache(false);

    add_opclass(18410, 18400, INT4OID);
    CommandCounterIncrement();
    Relation index = RelationIdGetRelation(18601);
    ASSERT_NE(index, nullptr);
    ASSERT_NE(index->index_methods, nullptr);
    EXPECT_EQ(index->index_families[0], 18400u);
    EXPECT_EQ(index->index_input_types[0], (Oid) INT4OID);
    int support = index->index_methods->amsupport;
    ASSERT_GE(support, 2);
    EXPECT_EQ(index->index_support_procs[0], 351u);
    EXPECT_EQ(index->index_support_procs[1], 3134u);
    for (int i = 2; i < support; i++)
        EXPECT_EQ(index->index_support_procs[i], InvalidOid) << i;
    RelationClose(index);

    /* A support number beyond the method's is an error. */
    add_table(18610, "bad_idx", 1, 0, false, {}, [](FormData_qz_class &row) {
        row.relkind = RELKIND_INDEX;
        row.relam = 403;
    });
    v[0] = ObjectIdGetDatum(18610);
    classes[0] = 18411;
    v[17] = PointerGetDatum(buildoidvector(classes.data(), 1));
    insert(indexes_, v, nulls);
    add_opclass(18411, 18401, INT4OID);
    add_amproc(18503, 18401, (int16) (support + 1), 351);
    CommandCounterIncrement();
    error = capture_error([] { RelationIdGetRelation(18610); });
    ASSERT_NE(error, nullptr);
    char expected[96];
    snprintf(expected, sizeof(expected), "invalid amproc number %d for opclass 18411",
             support + 1);
    EXPECT_STREQ(error->message, expected);
}

} // namespace

namespace {

/*
 * The storage options are read from the class row's own column: a table with none opens
 * without options; one with options reaches the option parser (which knows no option yet
 * and refuses), the failed build caches nothing, and other tables still open.
 */
TEST_F(RelcacheInfoTest, StorageOptionsAreReadFromTheClassRow)
{
    add_table(18700, "plain", 1);
    Datum option = CStringGetTextDatum("fillfactor=70");
    reloptions_ = PointerGetDatum(construct_array_builtin(&option, 1, TEXTOID));
    add_table(18701, "optioned", 1);
    reloptions_ = (Datum) 0;

    Relation plain = RelationIdGetRelation(18700);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->storage_options, nullptr);
    RelationClose(plain);

    ErrorData *error = capture_error([] { RelationIdGetRelation(18701); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "storage options are not supported yet");
    EXPECT_EQ(RelationIdJustGetRelation(18701), nullptr);

    RelationCacheInvalidate(true);
    plain = RelationIdGetRelation(18700);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->storage_options, nullptr);
    RelationClose(plain);
}

} // namespace
