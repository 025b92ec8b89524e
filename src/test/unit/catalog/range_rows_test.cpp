/*
 * range_rows_test.cpp
 *    Range-type rows: the row and the dependencies a range type records, and deleting the
 *    row again.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <set>
#include <tuple>

#include "heap_catalog_support.h"
#include "catalog/qz_range.h"

namespace {

using RangeRowsTest = HeapCatalogTest;

/* (class, object, referenced class, referenced object, kind) of every dependency row. */
std::set<std::tuple<Oid, Oid, Oid, Oid, char>>
range_dependency_rows(std::vector<HeapTuple> rows, TupleDesc desc)
{
    std::set<std::tuple<Oid, Oid, Oid, Oid, char>> result;
    for (HeapTuple tuple : rows) {
        bool isnull;
        auto column = [&](int n) { return heap_getattr(tuple, n, desc, &isnull); };
        result.insert({DatumGetObjectId(column(1)), DatumGetObjectId(column(2)),
                       DatumGetObjectId(column(4)), DatumGetObjectId(column(5)),
                       DatumGetChar(column(7))});
    }
    return result;
}

TEST_F(RangeRowsTest, RowAndDependenciesThenDeletion)
{
    /* Range 16601 over subtype 16600 with class 16602; multirange 16603. */
    catalog(RangeRelationId, "qz_range",
            {KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID, KIND_OID});
    begin_own_transaction();
    RangeCreate(16601, 16600, InvalidOid, 16602, InvalidOid, 16604, 16603);
    RangeCreate(16611, 16600, 16612, 16602, 16613, InvalidOid, 16614);

    std::vector<HeapTuple> stored = rows(RangeRelationId);
    ASSERT_EQ(stored.size(), 2u);
    Form_qz_range row = (Form_qz_range) GETSTRUCT(stored[0]);
    EXPECT_EQ(row->rngtypid, 16601u);
    EXPECT_EQ(row->rngsubtype, 16600u);
    EXPECT_EQ(row->rngmultitypid, 16603u);
    EXPECT_EQ(row->rngcollation, InvalidOid);
    EXPECT_EQ(row->rngsubopc, 16602u);
    EXPECT_EQ(row->rngsubdiff, 16604u);

    /* Collation and functions only when given; the multirange is part of its range. */
    std::set<std::tuple<Oid, Oid, Oid, Oid, char>> expected = {
        {1247, 16601, 1247, 16600, 'n'},  {1247, 16601, 2616, 16602, 'n'},
        {1247, 16601, 1255, 16604, 'n'},  {1247, 16603, 1247, 16601, 'i'},
        {1247, 16611, 1247, 16600, 'n'},  {1247, 16611, 2616, 16602, 'n'},
        {1247, 16611, 3456, 16612, 'n'},  {1247, 16611, 1255, 16613, 'n'},
        {1247, 16614, 1247, 16611, 'i'},
    };
    EXPECT_EQ(range_dependency_rows(rows(DependRelationId),
                                    RelationGetDescr(catalogs_.at(DependRelationId))),
              expected);

    RangeDelete(16601);
    stored = rows(RangeRelationId);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(((Form_qz_range) GETSTRUCT(stored[0]))->rngtypid, 16611u);
}

}  // namespace
