/*
 * fmgr_test.cpp
 *    Resolution of function identifiers and the calling convention: the built-in fast path,
 *    the catalog path while no catalog exists, the call families with their null-result
 *    checks, the type input calls with strictness and soft errors, and the detoasting entry
 *    points.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <functional>
#include <string>

#include "error_capture.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/miscnodes.h"
#include "qzstat.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"
#include "utils/memutils.h"

namespace {

/* ----------------------------------------------------------------
 * Functions under test, written in the calling convention
 * ----------------------------------------------------------------
 */

/* What the last call of record_call saw. */
struct SeenCall
{
    FunctionLookup *lookup;
    Node *context;
    Node *result_info;
    Oid collation;
    int arg_count;
    bool any_null_flag;
    int calls;
};
SeenCall seen;

/* Records its call and returns the sum of its arguments (as integers). */
Datum
record_call(QZ_FUNCTION_ARGS)
{
    seen.lookup = fcinfo->lookup;
    seen.context = fcinfo->context;
    seen.result_info = fcinfo->result_info;
    seen.collation = QZ_GET_COLLATION();
    seen.arg_count = QZ_NARGS();
    seen.any_null_flag = false;
    seen.calls++;

    int64 sum = 0;
    for (int i = 0; i < QZ_NARGS(); i++) {
        sum += QZ_GETARG_INT64(i);
        seen.any_null_flag |= QZ_ARGISNULL(i);
    }
    QZ_RETURN_INT64(sum);
}

Datum
returns_null(QZ_FUNCTION_ARGS)
{
    seen.calls++;
    QZ_RETURN_NULL();
}

/*
 * A type input function: null input gives null, "bad" reports a soft error when it can
 * (else a hard one), "null" wrongly returns null, anything else its length.
 */
Datum
test_input(QZ_FUNCTION_ARGS)
{
    seen.calls++;
    seen.arg_count = QZ_NARGS();
    seen.context = fcinfo->context;
    char *text = QZ_GETARG_CSTRING(0);
    if (text == nullptr)
        QZ_RETURN_NULL();
    if (strcmp(text, "bad") == 0)
        ereturn(fcinfo->context, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for test: \"%s\"", text));
    if (strcmp(text, "null") == 0)
        QZ_RETURN_NULL();
    QZ_RETURN_INT32((int32) strlen(text) + QZ_GETARG_INT32(2));
}

/* An input function that wrongly turns a null input into a value. */
Datum
input_never_null(QZ_FUNCTION_ARGS)
{
    seen.calls++;
    QZ_RETURN_INT32(7);
}

/* A send function that returns its bytes with a 1-byte header. */
Datum
short_send(QZ_FUNCTION_ARGS)
{
    static char value[] = {(char) ((4 << 1) | 1), 'a', 'b', 'c'};
    QZ_RETURN_POINTER(value);
}

/* A lookup record for an address, as fmgr_info would fill it for a catalog function. */
FunctionLookup
make_lookup(QzFunction entry, Oid function_id, bool is_strict)
{
    FunctionLookup lookup = {};
    lookup.entry = entry;
    lookup.function_id = function_id;
    lookup.arg_count = 3;
    lookup.is_strict = is_strict;
    lookup.memory_context = CurrentMemoryContext;
    return lookup;
}

/* A plain bytea holding the given bytes. */
bytea *
make_bytea(const std::string &bytes)
{
    bytea *value = (bytea *) palloc(VARHDRSZ + bytes.size());
    SET_VARSIZE(value, VARHDRSZ + bytes.size());
    memcpy(VARDATA(value), bytes.data(), bytes.size());
    return value;
}

/* The same bytes with a 1-byte header (at most 126 bytes). */
struct varlena *
make_short_bytea(const std::string &bytes)
{
    char *value = (char *) palloc(1 + bytes.size());
    SET_VARSIZE_SHORT(value, 1 + bytes.size());
    memcpy(value + 1, bytes.data(), bytes.size());
    return (struct varlena *) value;
}

class FmgrTest : public testing::Test
{
  protected:
    void SetUp() override { seen = {}; }
};

/* ----------------------------------------------------------------
 * Resolution
 * ----------------------------------------------------------------
 */
TEST_F(FmgrTest, BuiltinResolvesFromTheTable)
{
    MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "lookups",
                                                  MEMCTX_SIZES_SMALL);
    FunctionLookup lookup;
    memset(&lookup, 0x7F, sizeof(lookup));

    fmgr_info_cxt(6364, &lookup, context);
    EXPECT_EQ(lookup.function_id, 6364u);
    EXPECT_EQ(lookup.entry, &crc32_bytea);
    EXPECT_EQ(lookup.arg_count, 1);
    EXPECT_TRUE(lookup.is_strict);
    EXPECT_FALSE(lookup.returns_set);
    EXPECT_EQ(lookup.stats_level, TRACK_FUNC_ALL);
    EXPECT_EQ(lookup.extra, nullptr);
    EXPECT_EQ(lookup.call_expr, nullptr);
    EXPECT_EQ(lookup.memory_context, context);

    /* Flags come from the row: a non-strict set-returning function with 3 arguments. */
    fmgr_info(2022, &lookup);
    EXPECT_FALSE(lookup.is_strict);
    EXPECT_TRUE(lookup.returns_set);
    fmgr_info(8500, &lookup);
    EXPECT_EQ(lookup.function_id, 8500u);
    EXPECT_EQ(lookup.memory_context, CurrentMemoryContext);
    MemoryContextDelete(context);
}

/* Identifiers that are not built in take the catalog path, which finds no row yet. */
TEST_F(FmgrTest, NonBuiltinIdentifiersReadTheCatalog)
{
    /* Catalog lookups read empty catalogs: no row exists but those a test adds. */
    CatalogSession catalog_session;
    for (Oid id : {0u, 1u, 6431u, 8499u, 8501u, 16384u}) {
        FunctionLookup lookup;
        lookup.function_id = 12345;
        ErrorData *error = capture_error([&] { fmgr_info(id, &lookup); });
        ASSERT_NE(error, nullptr) << id;
        EXPECT_EQ(std::string(error->message),
                  "cache lookup failed for function " + std::to_string(id));
        EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
        /* A failed resolution leaves the record visibly incomplete. */
        EXPECT_EQ(lookup.function_id, InvalidOid) << id;
    }
}

TEST_F(FmgrTest, UnimplementedBuiltinNamesItself)
{
    FunctionLookup lookup;
    fmgr_info(117, &lookup); /* point_in */
    ErrorData *error = capture_error([&] {
        InputFunctionCall(&lookup, (char *) "(1,2)", 0, -1);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "built-in function \"point_in\" is not implemented yet");
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);

    /* Rows that share a name share the stub, and it names the shared symbol. */
    error = capture_error([&] { OidFunctionCall1Coll(1542, InvalidOid, (Datum) 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "built-in function \"box_center\" is not implemented yet");
}

TEST_F(FmgrTest, CopyClearsExtraAndTakesTheNewContext)
{
    MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "copy",
                                                  MEMCTX_SIZES_SMALL);
    FunctionLookup source;
    fmgr_info(6365, &source);
    source.extra = &source;
    source.call_expr = (Node *) &source;

    FunctionLookup copy;
    fmgr_info_copy(&copy, &source, context);
    EXPECT_EQ(copy.entry, source.entry);
    EXPECT_EQ(copy.function_id, 6365u);
    EXPECT_EQ(copy.call_expr, source.call_expr);
    EXPECT_EQ(copy.extra, nullptr);
    EXPECT_EQ(copy.memory_context, context);
    MemoryContextDelete(context);
}

/* The fast path and a call through it allocate nothing in the current context. */
TEST_F(FmgrTest, FastPathCallAllocatesNothing)
{
    MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "calls",
                                                  MEMCTX_SIZES_SMALL);
    MemoryContext old_context = MemoryContextSwitchTo(context);
    bytea *value = make_bytea("123456789");
    Size allocated = MemoryContextMemAllocated(context, true);
    Size before = GetMemoryChunkSpace(value);

    for (int i = 0; i < 10000; i++) {
        FunctionLookup lookup;
        fmgr_info(6365, &lookup);
        ASSERT_EQ(DatumGetInt64(FunctionCall1Coll(&lookup, InvalidOid, PointerGetDatum(value))),
                  0xE3069283);
    }
    EXPECT_EQ(MemoryContextMemAllocated(context, true), allocated);
    EXPECT_EQ(GetMemoryChunkSpace(value), before);
    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(context);
}

/* ----------------------------------------------------------------
 * Call families
 * ----------------------------------------------------------------
 */
TEST_F(FmgrTest, CallFamiliesPassArgumentsCollationAndNoContext)
{
    FunctionLookup lookup = make_lookup(record_call, 99001, true);
    const Oid collation = 100;

    struct
    {
        int arg_count;
        Datum result;
    } results[] = {
        {0, FunctionCall0Coll(&lookup, collation)},
        {1, FunctionCall1Coll(&lookup, collation, 1)},
        {2, FunctionCall2Coll(&lookup, collation, 1, 2)},
        {3, FunctionCall3Coll(&lookup, collation, 1, 2, 3)},
        {4, FunctionCall4Coll(&lookup, collation, 1, 2, 3, 4)},
        {5, FunctionCall5Coll(&lookup, collation, 1, 2, 3, 4, 5)},
        {6, FunctionCall6Coll(&lookup, collation, 1, 2, 3, 4, 5, 6)},
        {7, FunctionCall7Coll(&lookup, collation, 1, 2, 3, 4, 5, 6, 7)},
        {8, FunctionCall8Coll(&lookup, collation, 1, 2, 3, 4, 5, 6, 7, 8)},
        {9, FunctionCall9Coll(&lookup, collation, 1, 2, 3, 4, 5, 6, 7, 8, 9)},
    };
    for (const auto &r : results)
        EXPECT_EQ(DatumGetInt64(r.result), r.arg_count * (r.arg_count + 1) / 2);
    EXPECT_EQ(seen.calls, 10);
    EXPECT_EQ(seen.lookup, &lookup);
    EXPECT_EQ(seen.collation, collation);
    EXPECT_EQ(seen.arg_count, 9);
    EXPECT_FALSE(seen.any_null_flag);
    EXPECT_EQ(seen.context, nullptr);
    EXPECT_EQ(seen.result_info, nullptr);

    seen = {};
    Datum direct[] = {
        DirectFunctionCall1Coll(record_call, collation, 1),
        DirectFunctionCall2Coll(record_call, collation, 1, 2),
        DirectFunctionCall3Coll(record_call, collation, 1, 2, 3),
        DirectFunctionCall4Coll(record_call, collation, 1, 2, 3, 4),
        DirectFunctionCall5Coll(record_call, collation, 1, 2, 3, 4, 5),
        DirectFunctionCall6Coll(record_call, collation, 1, 2, 3, 4, 5, 6),
        DirectFunctionCall7Coll(record_call, collation, 1, 2, 3, 4, 5, 6, 7),
        DirectFunctionCall8Coll(record_call, collation, 1, 2, 3, 4, 5, 6, 7, 8),
        DirectFunctionCall9Coll(record_call, collation, 1, 2, 3, 4, 5, 6, 7, 8, 9),
    };
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(DatumGetInt64(direct[i]), (i + 1) * (i + 2) / 2);
    EXPECT_EQ(seen.lookup, nullptr);
    EXPECT_EQ(seen.arg_count, 9);

    /* The caller's record goes to the callee, so that it can keep state in its extra. */
    seen = {};
    EXPECT_EQ(DatumGetInt64(CallerFInfoFunctionCall2(record_call, &lookup, collation, 4, 5)), 9);
    EXPECT_EQ(seen.lookup, &lookup);
    EXPECT_EQ(DatumGetInt64(CallerFInfoFunctionCall1(record_call, &lookup, 0, 4)), 4);
    EXPECT_EQ(seen.collation, 0u);
}

TEST_F(FmgrTest, OidCallsResolveThroughTheTable)
{
    bytea *value = make_bytea("123456789");
    EXPECT_EQ(DatumGetInt64(OidFunctionCall1Coll(6364, InvalidOid, PointerGetDatum(value))),
              0xCBF43926);
    EXPECT_EQ(DatumGetInt64(OidFunctionCall1(6365, PointerGetDatum(value))), 0xE3069283);
}

TEST_F(FmgrTest, NullResultIsAnInternalError)
{
    FunctionLookup lookup = make_lookup(returns_null, 99002, true);
    struct
    {
        std::function<void()> call;
        std::string message;
    } const cases[] = {
        {[&] { FunctionCall0Coll(&lookup, 0); }, "function 99002 returned NULL"},
        {[&] { FunctionCall2Coll(&lookup, 0, 1, 2); }, "function 99002 returned NULL"},
        {[&] { DirectFunctionCall1Coll(returns_null, 0, 1); },
         "function " + std::string(psprintf("%p", (void *) returns_null)) + " returned NULL"},
        {[&] { CallerFInfoFunctionCall1(returns_null, &lookup, 0, 1); },
         "function " + std::string(psprintf("%p", (void *) returns_null)) + " returned NULL"},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(std::string(error->message), c.message);
        EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
    }
}

/* ----------------------------------------------------------------
 * Type input, output, receive and send
 * ----------------------------------------------------------------
 */
TEST_F(FmgrTest, InputCallPassesTextIoParameterAndTypmod)
{
    FunctionLookup lookup = make_lookup(test_input, 99003, true);
    EXPECT_EQ(DatumGetInt32(InputFunctionCall(&lookup, (char *) "abcd", 17, 10)), 14);
    EXPECT_EQ(seen.arg_count, 3);
    EXPECT_EQ(seen.context, nullptr);
}

TEST_F(FmgrTest, InputCallOfNullText)
{
    /* Strict: null without a call. */
    FunctionLookup strict = make_lookup(test_input, 99004, true);
    EXPECT_EQ(InputFunctionCall(&strict, nullptr, 0, -1), (Datum) 0);
    EXPECT_EQ(seen.calls, 0);

    /* Not strict: called, and must give null. */
    FunctionLookup lax = make_lookup(test_input, 99005, false);
    EXPECT_EQ(InputFunctionCall(&lax, nullptr, 0, -1), (Datum) 0);
    EXPECT_EQ(seen.calls, 1);

    FunctionLookup never_null = make_lookup(input_never_null, 99006, false);
    ErrorData *error = capture_error([&] { InputFunctionCall(&never_null, nullptr, 0, -1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "input function 99006 returned non-NULL");

    /* A non-null text must not give null. */
    error = capture_error([&] { InputFunctionCall(&lax, (char *) "null", 0, -1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "input function 99005 returned NULL");
}

TEST_F(FmgrTest, SafeInputCallLeavesSoftErrorsInTheTarget)
{
    FunctionLookup lookup = make_lookup(test_input, 99007, true);
    ErrorSaveArea escontext = {};
    escontext.type = T_ErrorSaveArea;
    escontext.want_details = true;
    Datum result = 1;

    EXPECT_TRUE(InputFunctionCallSafe(&lookup, (char *) "ok", 0, 0, (Node *) &escontext,
                                      &result));
    EXPECT_EQ(DatumGetInt32(result), 2);
    EXPECT_EQ(seen.context, (Node *) &escontext);

    EXPECT_FALSE(InputFunctionCallSafe(&lookup, (char *) "bad", 0, 0, (Node *) &escontext,
                                       &result));
    ASSERT_TRUE(escontext.failed);
    ASSERT_NE(escontext.report, nullptr);
    EXPECT_STREQ(escontext.report->message, "invalid input syntax for test: \"bad\"");

    /* Strict shortcut: 0 and success without a call. */
    seen.calls = 0;
    result = 1;
    EXPECT_TRUE(InputFunctionCallSafe(&lookup, nullptr, 0, 0, nullptr, &result));
    EXPECT_EQ(result, (Datum) 0);
    EXPECT_EQ(seen.calls, 0);

    /* Without a soft-error target the error is raised. */
    ErrorData *error = capture_error([&] {
        InputFunctionCallSafe(&lookup, (char *) "bad", 0, 0, nullptr, &result);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_TEXT_REPRESENTATION);

    /* The null-result checks still hold when no soft error occurred. */
    ErrorSaveArea fresh = {};
    fresh.type = T_ErrorSaveArea;
    error = capture_error([&] {
        InputFunctionCallSafe(&lookup, (char *) "null", 0, 0, (Node *) &fresh, &result);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "input function 99007 returned NULL");
}

TEST_F(FmgrTest, DirectSafeInputNeverPassesNull)
{
    Datum result = 1;
    EXPECT_TRUE(DirectInputFunctionCallSafe(input_never_null, nullptr, 0, -1, nullptr, &result));
    EXPECT_EQ(result, (Datum) 0);
    EXPECT_EQ(seen.calls, 0);

    EXPECT_TRUE(DirectInputFunctionCallSafe(test_input, (char *) "xyz", 0, 1, nullptr, &result));
    EXPECT_EQ(DatumGetInt32(result), 4);

    ErrorData *error = capture_error([&] {
        DirectInputFunctionCallSafe(test_input, (char *) "null", 0, 0, nullptr, &result);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "input function " + std::string(psprintf("%p", (void *) test_input)) +
                  " returned NULL");
}

TEST_F(FmgrTest, ReceiveCallChecksNullsLikeInput)
{
    FunctionLookup lax = make_lookup(input_never_null, 99008, false);
    ErrorData *error = capture_error([&] { ReceiveFunctionCall(&lax, nullptr, 0, -1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "receive function 99008 returned non-NULL");

    FunctionLookup strict = make_lookup(input_never_null, 99009, true);
    EXPECT_EQ(ReceiveFunctionCall(&strict, nullptr, 0, -1), (Datum) 0);

    FunctionLookup null_result = make_lookup(returns_null, 99010, true);
    StringInfoData buffer;
    initStringInfo(&buffer);
    error = capture_error([&] { ReceiveFunctionCall(&null_result, &buffer, 0, -1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "receive function 99010 returned NULL");
}

TEST_F(FmgrTest, SendResultHasAFourByteHeader)
{
    FunctionLookup lookup = make_lookup(short_send, 99011, true);
    bytea *result = SendFunctionCall(&lookup, (Datum) 0);
    ASSERT_TRUE(VARATT_IS_4B_U(result));
    EXPECT_EQ(VARSIZE(result), (uint32) VARHDRSZ + 3);
    EXPECT_EQ(std::string(VARDATA(result), 3), "abc");
}

/* ----------------------------------------------------------------
 * Detoasting entry points
 * ----------------------------------------------------------------
 */
TEST_F(FmgrTest, DetoastEntryPoints)
{
    bytea *plain = make_bytea("abcd");
    struct varlena *short_value = make_short_bytea("abcd");

    /* A plain value stays as it is; a short one becomes a 4-byte-header copy. */
    EXPECT_EQ(qz_detoast_datum(plain), plain);
    struct varlena *expanded = qz_detoast_datum(short_value);
    ASSERT_NE(expanded, short_value);
    EXPECT_TRUE(VARATT_IS_4B_U(expanded));
    EXPECT_EQ(VARSIZE(expanded), 8u);
    EXPECT_EQ(std::string(VARDATA(expanded), 4), "abcd");

    /* The packed form keeps short headers. */
    EXPECT_EQ(qz_detoast_datum_packed(short_value), short_value);
    EXPECT_EQ(qz_detoast_datum_packed(plain), plain);

    /* The copy form is always writable: a new block even for a plain value. */
    struct varlena *copy = qz_detoast_datum_copy(plain);
    ASSERT_NE(copy, plain);
    EXPECT_EQ(memcmp(copy, plain, VARSIZE(plain)), 0);

    struct
    {
        int32 first;
        int32 count;
        std::string expected;
    } const slices[] = {
        {0, 2, "ab"}, {1, -1, "bcd"}, {3, 10, "d"}, {4, 1, ""}, {9, 1, ""},
        {1, QZ_INT32_MAX, "bcd"}, /* an end beyond 32 bits runs to the end */
    };
    for (const auto &s : slices) {
        for (struct varlena *value : {(struct varlena *) plain, short_value}) {
            struct varlena *slice = qz_detoast_datum_slice(value, s.first, s.count);
            ASSERT_TRUE(VARATT_IS_4B_U(slice));
            EXPECT_EQ(std::string(VARDATA(slice), VARSIZE(slice) - VARHDRSZ), s.expected)
                << s.first << "," << s.count;
        }
    }
    ErrorData *error = capture_error([&] { qz_detoast_datum_slice(plain, -1, 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid sliceoffset: -1");
}

/* ----------------------------------------------------------------
 * The CRC functions
 * ----------------------------------------------------------------
 */
TEST_F(FmgrTest, CrcFunctions)
{
    struct
    {
        std::string bytes;
        int64 crc32;
        int64 crc32c;
    } const cases[] = {
        {"", 0, 0},
        {"123456789", 0xCBF43926, 0xE3069283},
        {"a", 0xE8B7BE43, 0xC1D04330},
        {std::string(32, '\0'), 0x190A55AD, 0x8A9136AA},
    };
    for (const auto &c : cases) {
        bytea *plain = make_bytea(c.bytes);
        struct varlena *short_value = make_short_bytea(c.bytes);
        for (Datum value : {PointerGetDatum(plain), PointerGetDatum(short_value)}) {
            int64 crc32 = DatumGetInt64(DirectFunctionCall1(crc32_bytea, value));
            int64 crc32c = DatumGetInt64(DirectFunctionCall1(crc32c_bytea, value));
            EXPECT_EQ(crc32, c.crc32) << c.bytes;
            EXPECT_EQ(crc32c, c.crc32c) << c.bytes;
            EXPECT_GE(crc32, 0);
        }
    }
    /* All bits set: still non-negative as a 64-bit result. */
    EXPECT_EQ(DatumGetInt64(DirectFunctionCall1(crc32_bytea, PointerGetDatum(make_bytea(
                  std::string(4, '\xFF'))))),
              0xFFFFFFFF);
}

} // namespace
