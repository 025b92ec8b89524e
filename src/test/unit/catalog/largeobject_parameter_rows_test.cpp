/*
 * largeobject_parameter_rows_test.cpp
 *    Large-object metadata rows and parameter-privilege rows.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "../support/error_capture.h"
#include "../utils/misc/guc_test_support.h"
#include "heap_catalog_support.h"
#include "catalog/qz_largeobject.h"
#include "catalog/qz_parameter_acl.h"
#include "miscadmin.h"
#include "utils/varlena.h"

namespace {

class LargeObjectParameterRowsTest : public HeapCatalogTest
{
protected:
    void SetUp() override
    {
        /* Before the transaction starts, whose nesting level the settings follow. */
        fresh_settings();
        HeapCatalogTest::SetUp();
        begin_own_transaction();
    }

    /* Data page rows (loid, pageno) for the test's large objects. */
    void add_page(Oid loid, int32 pageno)
    {
        Relation pages = catalogs_[LargeObjectRelationId];
        Datum values[3] = {ObjectIdGetDatum(loid), Int32GetDatum(pageno),
                           PointerGetDatum(cstring_to_text("data"))};
        bool nulls[3] = {false, false, false};
        simple_heap_insert(pages, heap_form_tuple(RelationGetDescr(pages), values, nulls));
    }
};

TEST_F(LargeObjectParameterRowsTest, DroppingALargeObjectRemovesItsPages)
{
    catalog(LargeObjectMetadataRelationId, "qz_largeobject_metadata",
            {KIND_OID, KIND_OID, HEAP_CATALOG_ACL});
    catalog(LargeObjectRelationId, "qz_largeobject",
            {KIND_OID, KIND_INT4, HEAP_CATALOG_BYTEA});
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);

    Oid given = LargeObjectCreate(40000);
    EXPECT_EQ(given, 40000u);
    Oid chosen = LargeObjectCreate(InvalidOid);
    EXPECT_NE(chosen, InvalidOid);
    EXPECT_NE(chosen, given);
    for (int32 page = 0; page < 3; page++) {
        add_page(given, page);
        add_page(chosen, page);
    }
    CommandCounterIncrement();

    std::vector<HeapTuple> metadata = rows(LargeObjectMetadataRelationId);
    ASSERT_EQ(metadata.size(), 2u);
    TupleDesc desc = RelationGetDescr(catalogs_[LargeObjectMetadataRelationId]);
    for (HeapTuple tuple : metadata) {
        bool isnull;
        EXPECT_EQ(DatumGetObjectId(heap_getattr(tuple, 2, desc, &isnull)), BOOTSTRAP_SUPERUSERID);
        (void) heap_getattr(tuple, 3, desc, &isnull);
        EXPECT_TRUE(isnull);
    }
    EXPECT_TRUE(LargeObjectExists(given));
    EXPECT_FALSE(LargeObjectExists(given + 1));

    /* A snapshot taken before the object was made does not see it. */
    Snapshot before = RegisterSnapshot(GetLatestSnapshot());
    Oid later = LargeObjectCreate(40100);
    CommandCounterIncrement();
    EXPECT_TRUE(LargeObjectExistsWithSnapshot(later, nullptr));
    EXPECT_FALSE(LargeObjectExistsWithSnapshot(later, before));
    EXPECT_TRUE(LargeObjectExistsWithSnapshot(given, before));
    UnregisterSnapshot(before);

    LargeObjectDrop(given);
    CommandCounterIncrement();
    EXPECT_FALSE(LargeObjectExists(given));
    EXPECT_TRUE(LargeObjectExists(chosen));
    std::vector<HeapTuple> pages = rows(LargeObjectRelationId);
    EXPECT_EQ(pages.size(), 3u);
    for (HeapTuple tuple : pages) {
        bool isnull;
        EXPECT_EQ(DatumGetObjectId(heap_getattr(
                      tuple, 1, RelationGetDescr(catalogs_[LargeObjectRelationId]), &isnull)),
                  chosen);
    }

    ErrorData *error = capture_error([&] { LargeObjectDrop(given); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_OBJECT);
    EXPECT_EQ(std::string(error->message),
              "large object " + std::to_string(given) + " does not exist");
}

TEST_F(LargeObjectParameterRowsTest, ParameterRowsAreFoundByCanonicalName)
{
    catalog(ParameterAclRelationId, "qz_parameter_acl",
            {KIND_OID, KIND_TEXT, HEAP_CATALOG_ACL});

    Oid work_mem = ParameterAclCreate("Work_Mem");
    Oid custom = ParameterAclCreate("my.Option");
    CommandCounterIncrement();
    std::vector<HeapTuple> stored = rows(ParameterAclRelationId);
    ASSERT_EQ(stored.size(), 2u);
    TupleDesc desc = RelationGetDescr(catalogs_[ParameterAclRelationId]);
    bool isnull;
    EXPECT_STREQ(text_to_cstring((text *) DatumGetPointer(heap_getattr(stored[0], 2, desc,
                                                                        &isnull))),
                 "work_mem");
    (void) heap_getattr(stored[0], 3, desc, &isnull);
    EXPECT_TRUE(isnull);

    EXPECT_NE(work_mem, custom);
    EXPECT_STREQ(text_to_cstring((text *) DatumGetPointer(heap_getattr(stored[1], 2, desc,
                                                                        &isnull))),
                 "my.option");

    struct Case
    {
        const char *name;
        Oid expected;
    };
    const Case cases[] = {
        {"work_mem", work_mem},
        {"WORK_MEM", work_mem},
        {"sort_mem", work_mem}, /* an obsolete name finds its current name's row */
        {"my.option", custom},
        {"geqo", InvalidOid},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParameterAclLookup(c.name, true), c.expected) << c.name;

    ErrorData *missing = capture_error([] { ParameterAclLookup("Enable_SeqScan", false); });
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->sqlstate, ERRCODE_UNDEFINED_OBJECT);
    EXPECT_STREQ(missing->message, "parameter ACL \"Enable_SeqScan\" does not exist");

    /* An obsolete name is stored under its current name (the unique index would refuse it). */
    ParameterAclCreate("sort_mem");
    std::vector<HeapTuple> after = rows(ParameterAclRelationId);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_STREQ(text_to_cstring((text *) DatumGetPointer(heap_getattr(after[2], 2, desc,
                                                                        &isnull))),
                 "work_mem");

    /* A name no parameter could have is refused before anything is stored. */
    ErrorData *error = capture_error([] { ParameterAclCreate("not a name"); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(rows(ParameterAclRelationId).size(), 3u);
}

} // namespace
