/*
 * catalog_removal_test.cpp
 *    Dropping a column, removing and copying planner statistics, emptying tables in place,
 *    and the foreign-key checks that refuse to empty a referenced table: run against real
 *    heap catalogs (qz_attribute, qz_statistic, qz_constraint) read through the system
 *    caches.
 */
#include <gtest/gtest.h>

#include "../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include <algorithm>
#include <string>
#include <vector>

#include "heap_catalog_support.h"
#include "../support/error_capture.h"
#include "access/genam.h"
#include "access/table.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_statistic.h"
#include "catalog/qz_type.h"
#include "storage/lmgr.h"
#include "nodes/qz_list.h"
#include "utils/lsyscache.h"
#include "utils/relcache.h"

namespace {

constexpr Oid kRemovalTable = 60001;

using CatalogRemovalTest = HeapCatalogTest;

TEST_F(CatalogRemovalTest, DroppedColumnKeepsItsShapeAndLosesEverythingElse)
{
    make_user_table(kRemovalTable);
    add_column(kRemovalTable, 1, "a");
    add_column(kRemovalTable, 2, "b");
    add_statistic(kRemovalTable, 1);
    add_statistic(kRemovalTable, 2);
    CommandCounterIncrement();

    RemoveAttributeById(kRemovalTable, 2);
    CommandCounterIncrement();

    HeapTuple tuple = SearchSysCacheCopy2(CACHE_ATTRIBUTE_BY_NUMBER,
                                          ObjectIdGetDatum(kRemovalTable), Int16GetDatum(2));
    ASSERT_NE(tuple, nullptr);
    Form_qz_attribute att = (Form_qz_attribute) GETSTRUCT(tuple);
    EXPECT_STREQ(NameStr(att->attname), "........qz.dropped.2........");
    EXPECT_TRUE(att->attisdropped);
    EXPECT_EQ(att->atttypid, InvalidOid);
    EXPECT_FALSE(att->attnotnull);
    EXPECT_EQ(att->attgenerated, '\0');
    /* Length and alignment stay, so rows written before can still be read. */
    EXPECT_EQ(att->attlen, 4);
    EXPECT_EQ(att->attalign, 'i');
    for (int column = 21; column <= 25; column++) {
        bool isnull = false;
        (void) heap_getattr(tuple, column, RelationGetDescr(attributes_), &isnull);
        EXPECT_TRUE(isnull) << column;
    }
    heap_freetuple(tuple);

    /* The other column is untouched; only the dropped column's statistics went. */
    tuple = SearchSysCacheCopy2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(kRemovalTable),
                                Int16GetDatum(1));
    ASSERT_NE(tuple, nullptr);
    EXPECT_STREQ(NameStr(((Form_qz_attribute) GETSTRUCT(tuple))->attname), "a");
    heap_freetuple(tuple);
    EXPECT_EQ(statistics_of(kRemovalTable), (std::vector<std::pair<int, int>>{{1, 10}}));

    ErrorData *error = capture_error([] { RemoveAttributeById(kRemovalTable, 7); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for attribute 7 of relation 60001");
}

TEST_F(CatalogRemovalTest, StatisticsAreCopiedAndRemovedByColumnOrWhole)
{
    constexpr Oid kOther = 60002;
    add_statistic(kRemovalTable, 1);
    add_statistic(kRemovalTable, 3);
    add_statistic(kOther, 1);
    CommandCounterIncrement();

    CopyStatistics(kRemovalTable, 60003);
    CommandCounterIncrement();
    EXPECT_EQ(statistics_of(60003), (std::vector<std::pair<int, int>>{{1, 10}, {3, 30}}));
    EXPECT_EQ(statistics_of(kRemovalTable), statistics_of(60003));

    /* Copying from a relation without statistics writes nothing. */
    CopyStatistics(60009, 60010);
    CommandCounterIncrement();
    EXPECT_TRUE(statistics_of(60010).empty());

    RemoveStatistics(kRemovalTable, 3);
    CommandCounterIncrement();
    EXPECT_EQ(statistics_of(kRemovalTable), (std::vector<std::pair<int, int>>{{1, 10}}));

    RemoveStatistics(60003, 0);
    CommandCounterIncrement();
    EXPECT_TRUE(statistics_of(60003).empty());
    EXPECT_EQ(statistics_of(kOther), (std::vector<std::pair<int, int>>{{1, 10}}));
}

TEST_F(CatalogRemovalTest, TruncateEmptiesTheTableAtOnce)
{
    Relation table = make_user_table(kRemovalTable);
    for (int i = 0; i < 300; i++) {
        HeapTuple row = make_row(table, i, 100);
        heap_insert(table, row, GetCurrentCommandId(true), 0, nullptr);
        heap_freetuple(row);
    }
    ASSERT_GT(RelationGetNumberOfBlocks(table), 1u);

    heap_truncate(list_make1_oid(kRemovalTable));
    EXPECT_EQ(RelationGetNumberOfBlocks(table), 0u);
    EXPECT_TRUE(CheckRelationOidLockedByMe(kRemovalTable, AccessExclusiveLock, false));
}

TEST_F(CatalogRemovalTest, ReferencingTablesAreFoundThroughPartitionParents)
{
    /* a and c reference b; d's key on a partition of p has a parent on p; e references p. */
    constexpr Oid a = 60011, b = 60012, c = 60013, d = 60014, p = 60015, p1 = 60016, e = 60017;
    add_foreign_key(9001, c, b);
    add_foreign_key(9002, a, b);
    add_foreign_key(9011, d, p);
    add_foreign_key(9010, d, p1, 9011);
    add_foreign_key(9012, e, p);
    CommandCounterIncrement();

    struct Case
    {
        std::vector<Oid> input;
        std::vector<Oid> expected;
    };
    const Case cases[] = {
        {{b}, {a, c}},
        {{a, b}, {c}},   /* an input table is not its own result */
        {{a}, {}},
        {{p1}, {d, e}},  /* the parent constraint brings in p's other references */
        {{p}, {d, e}},
    };
    for (const Case &test : cases) {
        List *input = NIL;
        for (Oid oid : test.input)
            input = lappend_oid(input, oid);
        EXPECT_EQ(oids_of(heap_truncate_find_FKs(input)), test.expected) << test.input[0];
    }
}

TEST_F(CatalogRemovalTest, TruncatingAReferencedTableAloneIsRefused)
{
    constexpr Oid referencing = 60021, referenced = 60022;
    Relation from = make_user_table(referencing);
    Relation to = make_user_table(referenced, true);
    add_foreign_key(9021, referencing, referenced);
    CommandCounterIncrement();

    ErrorData *error = capture_error([&] { heap_truncate_check_FKs(list_make1(to), false); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    EXPECT_STREQ(error->message, "cannot truncate a table referenced in a foreign key constraint");
    EXPECT_STREQ(error->detail, "Table \"t60021\" references \"t60022\".");
    EXPECT_STREQ(error->hint,
                 "Truncate table \"t60021\" at the same time, or use TRUNCATE ... CASCADE.");

    error = capture_error([&] { heap_truncate(list_make1_oid(referenced)); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unsupported ON COMMIT and foreign key combination");
    EXPECT_STREQ(error->detail, "Table \"t60021\" references \"t60022\", but they do not have "
                                "the same ON COMMIT setting.");

    /* Both at once is allowed; so is a table without triggers, which nothing can reference. */
    EXPECT_EQ(capture_error([&] { heap_truncate_check_FKs(list_make2(from, to), false); }),
              nullptr);
    to->class_row->relhastriggers = false;
    EXPECT_EQ(capture_error([&] { heap_truncate_check_FKs(list_make1(to), false); }), nullptr);
}

}  // namespace
