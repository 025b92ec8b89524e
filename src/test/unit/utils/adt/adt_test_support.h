/*
 * adt_test_support.h
 *    Calling data-type functions in tests as the server calls them: text input with and
 *    without a soft-error area, output, binary send and receive, and the error they raise.
 */
#ifndef TEST_ADT_TEST_SUPPORT_H
#define TEST_ADT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "catalog/qz_type.h"
#include "error_capture.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/miscnodes.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

/*
 * A one-dimensional cstring[] array, as a type-modifier input function receives it. Laid out
 * by hand so that an empty list is still one-dimensional (construction would make the
 * dimensionless empty array).
 */
static inline ArrayType *
typmod_cstring_array(const std::vector<const char *> &elements)
{
    Size data = 0;
    for (const char *element : elements)
        data += strlen(element) + 1;
    Size size = ARR_OVERHEAD_NONULLS(1) + data;
    ArrayType *array = (ArrayType *) palloc0(size);
    SET_VARSIZE(array, size);
    array->ndim = 1;
    array->dataoffset = 0;
    array->elemtype = CSTRINGOID;
    ARR_DIMS(array)[0] = (int) elements.size();
    ARR_LBOUND(array)[0] = 1;
    char *cursor = ARR_DATA_PTR(array);
    for (const char *element : elements) {
        strcpy(cursor, element);
        cursor += strlen(element) + 1;
    }
    return array;
}

/* Every test runs in a memory context of its own, deleted afterwards. */
class AdtTest : public testing::Test
{
protected:
    MemoryContext test_context = nullptr;
    MemoryContext old_context = nullptr;

    void SetUp() override
    {
        test_context = AllocSetContextCreate(TopMemoryContext, "adt test", MEMCTX_SIZES_DEFAULT);
        old_context = MemoryContextSwitchTo(test_context);
    }
    void TearDown() override
    {
        MemoryContextSwitchTo(old_context);
        MemoryContextDelete(test_context);
    }
};

/* The outcome of a text input call. */
struct InputResult
{
    bool ok;             /* the value was read */
    Datum value;         /* the value, when ok */
    std::string sqlstate; /* else the error's SQLSTATE ... */
    std::string message; /* ... and message */
};

/*
 * Reads text through the input function, once with a soft-error area that wants details
 * (the form checked), and once without any, which must then raise the same error.
 */
static inline InputResult
read_input(QzFunction input, const char *text, Oid io_param = InvalidOid, int32 typmod = -1)
{
    ErrorSaveArea area = {};
    area.type = T_ErrorSaveArea;
    area.want_details = true;
    Datum value = 0;
    InputResult result = {};

    result.ok = DirectInputFunctionCallSafe(input, (char *) text, io_param, typmod,
                                            (Node *) &area, &value);
    if (result.ok) {
        result.value = value;
        return result;
    }
    EXPECT_TRUE(area.failed) << text;
    EXPECT_NE(area.report, nullptr) << text;
    if (area.report == nullptr)
        return result;
    result.sqlstate = unpack_sql_state(area.report->sqlstate);
    result.message = area.report->message;

    /* Without an area the same error is an ERROR. */
    ErrorData *error = capture_error([&] {
        DirectInputFunctionCallSafe(input, (char *) text, io_param, typmod, nullptr, &value);
    });
    EXPECT_NE(error, nullptr) << text;
    if (error != nullptr) {
        EXPECT_EQ(std::string(error->message), result.message) << text;
    }
    return result;
}

/* The text output of a value. */
static inline std::string
output_text(QzFunction output, Datum value)
{
    return std::string(DatumGetCString(DirectFunctionCall1(output, value)));
}

/* The payload bytes of a send function's result. */
static inline std::vector<uint8>
send_bytes(QzFunction send, Datum value)
{
    bytea *result = (bytea *) DatumGetPointer(DirectFunctionCall1(send, value));
    const uint8 *data = (const uint8 *) VARDATA(result);
    return std::vector<uint8>(data, data + VARSIZE(result) - VARHDRSZ);
}

/* A message buffer holding bytes, for receive functions. */
static inline StringInfo
message_of(const std::vector<uint8> &bytes)
{
    StringInfo buf = makeStringInfo();
    appendBinaryStringInfo(buf, bytes.data(), (int) bytes.size());
    buf->cursor = 0;
    return buf;
}

/* The message and SQLSTATE of what body raised ("" when nothing). */
template <typename Body>
static inline std::pair<std::string, std::string>
error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {"", ""};
    return {unpack_sql_state(error->sqlstate), error->message};
}

#endif /* TEST_ADT_TEST_SUPPORT_H */
