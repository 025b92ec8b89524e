/*
 * index_info_test.cpp
 *    Index descriptions: whether two indexes are equivalent through a column map, the
 *    equality operators speculative insertion compares, and the checks a primary key must
 *    pass before its index is made.
 */
#include <gtest/gtest.h>

#include "../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include "heap_catalog_support.h"
#include "../support/error_capture.h"
#include "access/attmap.h"
#include "catalog/index.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"

namespace {

constexpr Oid kInfoBtree = 403;

/* A unique B-tree description over the given table columns, the last one included. */
IndexInfo *
info_over(std::initializer_list<int16> columns, int keys)
{
    IndexInfo *ii = makeIndexInfo((int) columns.size(), keys, kInfoBtree, NIL, NIL, true, false,
                                  true, false, false, false);
    int i = 0;
    for (int16 column : columns)
        ii->index_attr_numbers[i++] = column;
    return ii;
}

TEST(IndexInfoCompareTest, EquivalenceThroughTheColumnMap)
{
    /* The second table has the first's columns 1, 2, 3 at 3, 1, 2. */
    AttrMap *map = make_attrmap(3);
    map->attnums[0] = 2;
    map->attnums[1] = 3;
    map->attnums[2] = 1;
    const Oid collations[] = {100, 0};
    const Oid other_collations[] = {950, 0};
    const Oid families[] = {1976, 1976};
    const Oid other_families[] = {1976, 1994};

    struct Case
    {
        const char *what;
        IndexInfo *second;
        const Oid *collations2;
        const Oid *families2;
        bool equivalent;
    };
    IndexInfo *first = info_over({1, 2, 3}, 2);
    IndexInfo *not_unique = info_over({3, 1, 2}, 2);
    not_unique->unique = false;
    IndexInfo *expression = info_over({3, 0, 2}, 2);
    IndexInfo *other_am = info_over({3, 1, 2}, 2);
    other_am->am_oid = 405;
    const Case cases[] = {
        {"same columns through the map", info_over({3, 1, 2}, 2), collations, families, true},
        {"unmapped numbers", info_over({1, 2, 3}, 2), collations, families, false},
        {"other key count", info_over({3, 1, 2}, 3), collations, families, false},
        {"not unique", not_unique, collations, families, false},
        {"other access method", other_am, collations, families, false},
        {"expression against a column", expression, collations, families, false},
        {"other key collation", info_over({3, 1, 2}, 2), other_collations, families, false},
        {"other key family", info_over({3, 1, 2}, 2), collations, other_families, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareIndexInfo(first, c.second, collations, c.collations2, families,
                                   c.families2, map),
                  c.equivalent)
            << c.what;

    /* Included columns have no collation or family to compare; system columns map to themselves. */
    const Oid included_collations[] = {100, 0, 7};
    const Oid included_families[] = {1976, 1976, 9};
    IndexInfo *with_system = info_over({1, -1, 3}, 2);
    EXPECT_TRUE(CompareIndexInfo(with_system, info_over({3, -1, 2}, 2), included_collations,
                                 collations, included_families, families, map));

    /* Exclusion indexes are never taken for one another, even identical ones. */
    IndexInfo *exclusion = info_over({1, 2, 3}, 2);
    Oid ops[] = {96, 96};
    exclusion->exclusion_ops = ops;
    EXPECT_FALSE(CompareIndexInfo(exclusion, exclusion, collations, collations, families,
                                  families, make_attrmap(3)));

    ErrorData *error = capture_error([&] {
        CompareIndexInfo(first, info_over({3, 1, 4}, 2), collations, collations, families,
                         families, map);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "incorrect attribute map");
    free_attrmap(map);
}

class PrimaryKeyCheckTest : public HeapCatalogTest
{
};

TEST_F(PrimaryKeyCheckTest, SpeculativeInsertionComparesWithTheFamilysEquality)
{
    /* Members not registered below are looked for in an empty operator-family catalog. */
    make_catalog(AMOP_LAYOUT);

    /* A two-column B-tree index entry: int4 in family 1976, text in family 1994. */
    RelationData index = {};
    FormData_qz_class class_row = {};
    FormData_qz_index index_row = {};
    class_row.relam = kInfoBtree;
    index.class_row = &class_row;
    index_row.indnatts = 2;
    index_row.indnkeyatts = 2;
    index.index_row = &index_row;
    Oid families[] = {1976, 1994};
    Oid input_types[] = {23, 25};
    index.index_families = families;
    index.index_input_types = input_types;

    placeholder_catalog_add_opfamily_member(1976, 23, 23, BTEqualStrategyNumber, 96);
    placeholder_catalog_add_operator(96, "=", 65);
    IndexInfo *ii = info_over({1, 2}, 2);
    ErrorData *error = capture_error([&] { BuildSpeculativeIndexInfo(&index, ii); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "missing operator 3(25,25) in opfamily 1994");

    placeholder_catalog_add_opfamily_member(1994, 25, 25, BTEqualStrategyNumber, 98);
    placeholder_catalog_add_operator(98, "=", 67);
    ii = info_over({1, 2}, 2);
    BuildSpeculativeIndexInfo(&index, ii);
    EXPECT_EQ(ii->unique_ops[0], 96u);
    EXPECT_EQ(ii->unique_procs[0], 65u);
    EXPECT_EQ(ii->unique_strats[0], BTEqualStrategyNumber);
    EXPECT_EQ(ii->unique_ops[1], 98u);
    EXPECT_EQ(ii->unique_procs[1], 67u);
}

TEST_F(PrimaryKeyCheckTest, ColumnsMustBeNotNullAndOnlyOneKeyPerTable)
{
    constexpr Oid table_oid = 60031;
    Relation table = make_user_table(table_oid);
    add_column(table_oid, 1, "id");
    add_column(table_oid, 2, "note", false);
    CommandCounterIncrement();

    struct Case
    {
        std::initializer_list<int16> columns;
        bool nulls_not_distinct;
        const char *sqlstate; /* null: accepted */
        const char *message;
    };
    const Case cases[] = {
        {{1}, false, nullptr, nullptr},
        {{1, -1}, false, nullptr, nullptr}, /* a system column is never null */
        {{2}, false, "42P16", "primary key column \"note\" is not marked NOT NULL"},
        {{0}, false, "0A000", "primary keys cannot be expressions"},
        {{1}, true, "42P16", "primary keys cannot use NULLS NOT DISTINCT indexes"},
        {{3}, false, "XX000", "cache lookup failed for attribute 3 of relation 60031"},
    };
    for (const Case &c : cases) {
        IndexInfo *ii = info_over(c.columns, (int) c.columns.size());
        ii->nulls_not_distinct = c.nulls_not_distinct;
        ErrorData *error = capture_error([&] { index_check_primary_key(table, ii, true); });
        if (c.message == nullptr) {
            EXPECT_EQ(error, nullptr) << error->message;
            continue;
        }
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_STREQ(unpack_sql_state(error->sqlstate), c.sqlstate) << c.message;
        EXPECT_STREQ(error->message, c.message);
    }

    /* A second primary key: refused when altering the table (or for a partition) only. */
    add_index_row(60032, table_oid, false);
    add_index_row(60033, table_oid, true);
    CommandCounterIncrement();
    MemoryContext saved = MemoryContextSwitchTo(context_);
    table->index_oids = list_make2_oid(60032, 60033);
    MemoryContextSwitchTo(saved);
    IndexInfo *ii = info_over({1}, 1);
    EXPECT_EQ(capture_error([&] { index_check_primary_key(table, ii, false); }), nullptr);
    ErrorData *error = capture_error([&] { index_check_primary_key(table, ii, true); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "multiple primary keys for table \"t60031\" are not allowed");
    table->class_row->relispartition = true;
    EXPECT_NE(capture_error([&] { index_check_primary_key(table, ii, false); }), nullptr);
    table->index_oids = NIL;
}

}  // namespace
