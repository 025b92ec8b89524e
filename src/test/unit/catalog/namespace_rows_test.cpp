/*
 * namespace_rows_test.cpp
 *    Schema rows: a new schema's row, the refusal of a name already taken, and temporary
 *    schemas.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "../support/error_capture.h"
#include "heap_catalog_support.h"
#include "catalog/qz_namespace.h"

namespace {

class NamespaceRowsTest : public HeapCatalogTest
{
protected:
    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        catalog(NamespaceRelationId, "qz_namespace",
                {KIND_OID, KIND_NAME, KIND_OID, HEAP_CATALOG_ACL});
    }
};

TEST_F(NamespaceRowsTest, NewSchemasAndTakenNames)
{
    begin_own_transaction();
    add_role(16390);
    CommandCounterIncrement();
    Oid first = NamespaceCreate("sales", 16390, false);
    CommandCounterIncrement();
    Oid temp = NamespaceCreate("qz_temp_3", 10, true);
    EXPECT_NE(first, temp);

    std::vector<HeapTuple> stored = rows(NamespaceRelationId);
    ASSERT_EQ(stored.size(), 2u);
    TupleDesc desc = RelationGetDescr(catalogs_[NamespaceRelationId]);
    for (HeapTuple tuple : stored) {
        Form_qz_namespace form = (Form_qz_namespace) GETSTRUCT(tuple);
        bool is_first = form->oid == first;
        EXPECT_STREQ(NameStr(form->nspname), is_first ? "sales" : "qz_temp_3");
        EXPECT_EQ(form->nspowner, is_first ? 16390u : 10u);
        /* No default privileges exist, so neither schema has privileges of its own. */
        bool isnull = false;
        (void) heap_getattr(tuple, Anum_qz_namespace_nspacl, desc, &isnull);
        EXPECT_TRUE(isnull);
    }

    /* A taken name, temporary or not, is refused with the schema's own message. */
    for (bool is_temp : {false, true}) {
        ErrorData *error = capture_error([&] { NamespaceCreate("sales", 10, is_temp); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_DUPLICATE_SCHEMA);
        EXPECT_STREQ(error->message, "schema \"sales\" already exists");
    }
    ErrorData *error = capture_error([] { NamespaceCreate(nullptr, 10, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "no namespace name supplied");

    /* The refusals left nothing behind, and the next schema is stored. */
    NamespaceCreate("archive", 10, false);
    EXPECT_EQ(rows(NamespaceRelationId).size(), 3u);
    EXPECT_TRUE(SearchSysCacheExists1(CACHE_NAMESPACE_BY_NAME, CStringGetDatum("archive")));
}

} // namespace
