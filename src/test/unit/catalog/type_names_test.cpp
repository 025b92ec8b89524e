/*
 * type_names_test.cpp
 *    The names chosen for implicitly created array and multirange types, against a type
 *    catalog holding the names already taken.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>
#include <string>

#include "../support/error_capture.h"
#include "../utils/cache/catalog_test_support.h"
#include "catalog/qz_type.h"
#include "utils/memutils.h"

namespace {

const CatalogLayout TYPE_NAMES_LAYOUT = {
    1247,
    "qz_type",
    {KIND_OID,  KIND_NAME, KIND_OID,  KIND_OID,  KIND_INT2, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,
     KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,  KIND_OID,  KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_OID,  KIND_INT4, KIND_INT4, KIND_OID}};

constexpr Oid kTypeNamesSchema = 2200;

class TypeNamesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "type names test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
        session_->catalogs().catalog(TYPE_NAMES_LAYOUT);
    }

    void TearDown() override
    {
        session_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    /* A type of that name in the test schema. */
    void take_name(const std::string &name)
    {
        FormData_qz_type row = {};
        row.oid = next_oid_++;
        namestrcpy(&row.typname, name.c_str());
        row.typnamespace = kTypeNamesSchema;
        row.typlen = 4;
        row.typbyval = true;
        row.typtype = TYPTYPE_BASE;
        row.typisdefined = true;
        row.typdelim = ',';
        row.typalign = 'i';
        row.typstorage = 'p';
        row.typtypmod = -1;
        session_->catalogs().add_row(TYPE_NAMES_LAYOUT, &row, sizeof(row));
    }

    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
    Oid next_oid_ = 20000;
};

TEST_F(TypeNamesTest, ArrayNamesTakeTheFirstFreeNumber)
{
    EXPECT_STREQ(makeArrayTypeName("foo", kTypeNamesSchema), "_foo");
    take_name("_foo");
    EXPECT_STREQ(makeArrayTypeName("foo", kTypeNamesSchema), "_foo_1");
    take_name("_foo_1");
    EXPECT_STREQ(makeArrayTypeName("foo", kTypeNamesSchema), "_foo_2");
    /* Another schema's names are not in the way. */
    EXPECT_STREQ(makeArrayTypeName("foo", kTypeNamesSchema + 1), "_foo");

    std::string long_name(63, 'a');
    std::string plain = "_" + long_name.substr(0, 62);
    EXPECT_EQ(makeArrayTypeName(long_name.c_str(), kTypeNamesSchema), plain);
    take_name(plain);
    EXPECT_EQ(makeArrayTypeName(long_name.c_str(), kTypeNamesSchema),
              "_" + long_name.substr(0, 60) + "_1");
}

TEST_F(TypeNamesTest, MultirangeNames)
{
    struct Case
    {
        const char *range;
        const char *multirange;
    };
    const Case cases[] = {
        {"floatrange", "floatmultirange"},
        {"int4range", "int4multirange"},
        {"myrng", "myrng_multirange"},
        {"rangerange", "multirangerange"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(makeMultirangeTypeName(c.range, kTypeNamesSchema), c.multirange) << c.range;

    take_name("myrng_multirange");
    ErrorData *error =
        capture_error([] { makeMultirangeTypeName("myrng", kTypeNamesSchema); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DUPLICATE_OBJECT);
    EXPECT_STREQ(error->message, "type \"myrng_multirange\" already exists");
    EXPECT_STREQ(error->detail, "Failed while creating a multirange type for type \"myrng\".");
}

} // namespace
