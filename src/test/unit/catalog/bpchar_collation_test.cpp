/*
 * bpchar_collation_test.cpp
 *    Hashing and equality of blank-padded strings under a stored nondeterministic collation:
 *    values the collation holds equal hash alike through their sort keys, with trailing
 *    blanks ignored, and a comparison across collations finds each collation's object.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "../storage/storage_test_support.h"
#include "../support/error_capture.h"
#include "heap_catalog_support.h"
#include "access/transam.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_namespace.h"
#include "mb/qz_wchar.h"
#include "utils/fmgrprotos.h"
#include "utils/qz_locale.h"
#include "utils/varlena.h"

namespace {

const std::vector<ColumnKind> kBpcharCollationColumns = {
    KIND_OID,  KIND_NAME, KIND_OID,  KIND_OID,  KIND_CHAR, KIND_BOOL,
    KIND_INT4, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT, KIND_TEXT};

constexpr Oid kBpcharSchema = 2200;

class BpcharCollationTest : public HeapCatalogTest
{
protected:
    int saved_encoding_ = 0;

    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QZ_UTF8);
        /* Locale objects outlive a test: each test takes collation identifiers of its own. */
        static Oid next_oid_range = 60000;
        TransamVariables->nextObjectId = next_oid_range;
        next_oid_range += 1000;
        begin_own_transaction();
        catalog(CollationRelationId, "qz_collation", kBpcharCollationColumns);
        Relation namespaces = catalog(NamespaceRelationId, "qz_namespace",
                                      {KIND_OID, KIND_NAME, KIND_OID, HEAP_CATALOG_ACL});
        NameData name;
        namestrcpy(&name, "public");
        insert(namespaces,
               {ObjectIdGetDatum(kBpcharSchema), PointerGetDatum(&name), ObjectIdGetDatum(10),
                (Datum) 0},
               {false, false, false, true});
        CommandCounterIncrement();
    }

    void TearDown() override
    {
        SetDatabaseEncoding(saved_encoding_);
        HeapCatalogTest::TearDown();
    }

    Oid create_icu(const char *name, const char *locale, bool deterministic)
    {
        Oid oid = CollationCreate(name, kBpcharSchema, 10, COLLPROVIDER_ICU, deterministic, -1,
                                  nullptr, nullptr, locale, nullptr, nullptr, false, false);
        CommandCounterIncrement();
        return oid;
    }
};

uint32
bpchar_hash_under(Oid collation, const char *value)
{
    return DatumGetUInt32(
        DirectFunctionCall1Coll(hashbpchar, collation, CStringGetTextDatum(value)));
}

int64
bpchar_seeded_hash_under(Oid collation, const char *value)
{
    return DatumGetInt64(DirectFunctionCall2Coll(hashbpcharextended, collation,
                                                 CStringGetTextDatum(value), Int64GetDatum(7)));
}

bool
bpchar_equal_under(Oid collation, const char *left, const char *right)
{
    return DatumGetBool(DirectFunctionCall2Coll(bpchareq, collation, CStringGetTextDatum(left),
                                                CStringGetTextDatum(right)));
}

TEST_F(BpcharCollationTest, NondeterministicHashesFollowTheCollation)
{
    Oid ignoring_case = create_icu("bpchar_ci", "und-u-ks-level2", false);
    Oid exact = create_icu("bpchar_exact", "und", true);
    ASSERT_FALSE(qz_newlocale_from_collation(ignoring_case)->deterministic);

    /* Case differences and trailing blanks do not count under the case-insensitive one. */
    EXPECT_EQ(bpchar_hash_under(ignoring_case, "abc  "), bpchar_hash_under(ignoring_case, "ABC"));
    EXPECT_EQ(bpchar_seeded_hash_under(ignoring_case, "Abc"),
              bpchar_seeded_hash_under(ignoring_case, "aBC "));
    EXPECT_NE(bpchar_hash_under(ignoring_case, "abc"), bpchar_hash_under(ignoring_case, "abd"));
    EXPECT_TRUE(bpchar_equal_under(ignoring_case, "abc", "abc   "));

    /* A deterministic ICU collation hashes the bytes: case counts, blanks still do not. */
    EXPECT_NE(bpchar_hash_under(exact, "abc"), bpchar_hash_under(exact, "ABC"));
    EXPECT_EQ(bpchar_hash_under(exact, "abc "), bpchar_hash_under(C_COLLATION_OID, "abc"));
    EXPECT_TRUE(bpchar_equal_under(exact, "abc", "abc "));
    EXPECT_FALSE(bpchar_equal_under(exact, "abc", "ABC"));
}

} // namespace
