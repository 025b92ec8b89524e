/*
 * scankey_test.cpp
 *    Scan keys: the three ways of filling one, the "C" collation of catalog keys, the zeroed
 *    lookup of keys without a function, and a copied lookup that outlives the caller's.
 */
#include <gtest/gtest.h>

#include "../../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include "access/skey.h"
#include "catalog/qz_collation.h"
#include "error_capture.h"
#include "utils/memutils.h"

namespace {

/* The built-in int4eq: looking it up needs no catalog. */
constexpr Oid INT4EQ_OID = 65;

Datum
always_true(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(true);
}

TEST(ScanKeyTest, CatalogKeyLooksUpItsFunctionAndUsesTheCCollation)
{
    ScanKeyData key;
    memset(&key, 0x7f, sizeof(key));

    ScanKeyInit(&key, 3, BTEqualStrategyNumber, INT4EQ_OID, Int32GetDatum(42));
    EXPECT_EQ(key.flags, 0);
    EXPECT_EQ(key.attno, 3);
    EXPECT_EQ(key.strategy, BTEqualStrategyNumber);
    EXPECT_EQ(key.subtype, InvalidOid);
    EXPECT_EQ(key.collation, (Oid) C_COLLATION_OID);
    EXPECT_EQ(key.function.function_id, INT4EQ_OID);
    EXPECT_NE(key.function.entry, nullptr);
    EXPECT_EQ(DatumGetInt32(key.argument), 42);
}

TEST(ScanKeyTest, EntryWithoutFunctionHasAZeroedLookup)
{
    ScanKeyData key;
    memset(&key, 0x7f, sizeof(key));

    ScanKeyEntryInitialize(&key, SK_ISNULL | SK_SEARCHNULL, 2, InvalidStrategy, InvalidOid,
                           InvalidOid, InvalidOid, (Datum) 0);
    EXPECT_EQ(key.flags, SK_ISNULL | SK_SEARCHNULL);
    EXPECT_EQ(key.attno, 2);
    EXPECT_EQ(key.strategy, InvalidStrategy);
    FunctionLookup zero = {};
    EXPECT_EQ(memcmp(&key.function, &zero, sizeof(zero)), 0);

    ScanKeyEntryInitialize(&key, 0, 1, BTLessStrategyNumber, 20, 100, INT4EQ_OID,
                           Int32GetDatum(7));
    EXPECT_EQ(key.subtype, 20u);
    EXPECT_EQ(key.collation, 100u);
    EXPECT_EQ(key.function.function_id, INT4EQ_OID);
}

TEST(ScanKeyTest, UnknownFunctionRaises)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    ScanKeyData key;
    ErrorData *error =
        capture_error([&] { ScanKeyInit(&key, 1, BTEqualStrategyNumber, 999999, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for function 999999");
}

/* The key keeps its own copy of the lookup, made in the current context. */
TEST(ScanKeyTest, CopiedLookupOutlivesTheCallersContext)
{
    MemoryContext caller = AllocSetContextCreate(TopMemoryContext, "caller", MEMCTX_SIZES_SMALL);
    FunctionLookup *lookup =
        (FunctionLookup *) MemoryContextAllocZero(caller, sizeof(FunctionLookup));
    lookup->entry = always_true;
    lookup->function_id = 12345;
    lookup->arg_count = 2;
    lookup->memory_context = caller;
    lookup->extra = (void *) lookup; /* the caller's cached state is not carried over */

    ScanKeyData key;
    ScanKeyEntryInitializeWithInfo(&key, SK_ORDER_BY, 4, 1, 23, 950, lookup, Int32GetDatum(9));
    MemoryContextDelete(caller);

    EXPECT_EQ(key.flags, SK_ORDER_BY);
    EXPECT_EQ(key.function.function_id, 12345u);
    EXPECT_EQ(key.function.extra, nullptr);
    EXPECT_EQ(key.function.memory_context, CurrentMemoryContext);
    EXPECT_TRUE(DatumGetBool(FunctionCall2Coll(&key.function, key.collation, key.argument,
                                               key.argument)));
}

} // namespace
