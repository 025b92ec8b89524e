/*
 * stringinfo_test.cpp
 *    String buffers and psprintf in the server build: growth arithmetic, the limit, binary
 *    appends, formatting retries with "%m", and the errors raised on misuse.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "error_capture.h"
#include "lib/stringinfo.h"
#include "utils/memutils.h"

#pragma GCC diagnostic ignored "-Wformat"

namespace {

constexpr int max_capacity = 0x3FFFFFFF;

/* What an ERROR raised by the call carried; sqlstate 0 when nothing was raised. */
struct RaisedError
{
    int sqlstate = 0;
    std::string message;
    std::string detail;
};

template <typename Call>
RaisedError
catch_error(Call call)
{
    RaisedError raised;
    ErrorData *edata = capture_error(call);

    if (edata != nullptr) {
        raised.sqlstate = edata->sqlstate;
        raised.message = edata->message ? edata->message : "";
        raised.detail = edata->detail ? edata->detail : "";
        FreeErrorData(edata);
    }
    return raised;
}

}  // namespace

TEST(StringInfoTest, FreshBufferAndReset)
{
    StringInfoData buf;

    initStringInfo(&buf);
    EXPECT_EQ(buf.capacity, 1024);
    EXPECT_EQ(buf.length, 0);
    EXPECT_EQ(buf.cursor, 0);
    EXPECT_STREQ(buf.data, "");

    appendStringInfoString(&buf, "some text");
    buf.cursor = 4;
    char *storage = buf.data;
    resetStringInfo(&buf);
    EXPECT_EQ(buf.length, 0);
    EXPECT_EQ(buf.cursor, 0);
    EXPECT_EQ(buf.capacity, 1024);
    EXPECT_EQ(buf.data, storage);
    EXPECT_STREQ(buf.data, "");
    pfree(buf.data);

    StringInfo made = makeStringInfoExt(8);
    EXPECT_EQ(made->capacity, 8);
    appendStringInfoString(made, "longer than eight");
    EXPECT_STREQ(made->data, "longer than eight");
    EXPECT_EQ(made->capacity, 32);
    destroyStringInfo(made);

    made = makeStringInfo();
    EXPECT_EQ(made->capacity, 1024);
    destroyStringInfo(made);
}

TEST(StringInfoTest, GrowthDoublesUntilTheRequestFits)
{
    StringInfoData buf;
    std::string hundred(100, 'h');
    std::string three_thousand(3000, 't');

    initStringInfo(&buf);
    appendStringInfoString(&buf, hundred.c_str());
    appendBinaryStringInfo(&buf, three_thousand.data(), 3000);
    /* 2,048 is still short of 3,101. */
    EXPECT_EQ(buf.capacity, 4096);
    EXPECT_EQ(buf.length, 3100);
    EXPECT_EQ(std::string(buf.data), hundred + three_thousand);
    pfree(buf.data);

    /* 1,023 bytes and a capacity of 1,024: the terminator of one more byte does not fit. */
    initStringInfo(&buf);
    std::string almost(1023, 'a');
    appendStringInfoString(&buf, almost.c_str());
    EXPECT_EQ(buf.capacity, 1024);
    appendStringInfoChar(&buf, 'z');
    EXPECT_EQ(buf.capacity, 2048);
    EXPECT_EQ(buf.length, 1024);
    EXPECT_EQ(buf.data[1023], 'z');
    EXPECT_EQ(buf.data[1024], '\0');
    pfree(buf.data);

    /* enlargeStringInfo alone changes neither length nor cursor. */
    initStringInfo(&buf);
    appendStringInfoString(&buf, "abc");
    buf.cursor = 2;
    enlargeStringInfo(&buf, 5000);
    EXPECT_EQ(buf.capacity, 8192);
    EXPECT_EQ(buf.length, 3);
    EXPECT_EQ(buf.cursor, 2);
    EXPECT_STREQ(buf.data, "abc");
    enlargeStringInfo(&buf, 0);
    EXPECT_EQ(buf.capacity, 8192);
    pfree(buf.data);
}

TEST(StringInfoTest, LimitIsRefusedOneByteLessIsAccepted)
{
    StringInfoData buf;
    std::string hundred(100, 'h');

    initStringInfo(&buf);
    appendStringInfoString(&buf, hundred.c_str());

    RaisedError raised = catch_error([&] { enlargeStringInfo(&buf, max_capacity - 100); });
    EXPECT_EQ(raised.sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_EQ(raised.message, "string buffer exceeds maximum allowed length (1073741823 bytes)");
    EXPECT_EQ(raised.detail,
              "Cannot enlarge string buffer containing 100 bytes by 1073741723 more bytes.");
    /* The buffer is unchanged. */
    EXPECT_EQ(buf.capacity, 1024);
    EXPECT_EQ(buf.length, 100);
    EXPECT_EQ(std::string(buf.data), hundred);

    /* One byte less fits exactly: doubling passes the limit and is clamped to it. */
    raised = catch_error([&] { enlargeStringInfo(&buf, max_capacity - 101); });
    EXPECT_EQ(raised.sqlstate, 0);
    EXPECT_EQ(buf.capacity, max_capacity);
    EXPECT_EQ(std::string(buf.data), hundred);

    /* A full-size buffer still refuses what would reach the limit. */
    raised = catch_error([&] { enlargeStringInfo(&buf, INT_MAX); });
    EXPECT_EQ(raised.sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    pfree(buf.data);
}

TEST(StringInfoTest, NegativeEnlargementIsAnInternalError)
{
    StringInfoData buf;

    initStringInfo(&buf);
    RaisedError raised = catch_error([&] { enlargeStringInfo(&buf, -1); });
    EXPECT_EQ(raised.sqlstate, ERRCODE_INTERNAL_ERROR);
    EXPECT_EQ(raised.message, "invalid string enlargement request size: -1");
    EXPECT_EQ(buf.capacity, 1024);
    pfree(buf.data);
}

TEST(StringInfoTest, BinaryAppends)
{
    StringInfoData buf;
    const char bytes[] = {'a', '\0', 'b', '\0', 'c'};

    initStringInfo(&buf);
    appendBinaryStringInfo(&buf, bytes, sizeof(bytes));
    EXPECT_EQ(buf.length, 5);
    EXPECT_EQ(memcmp(buf.data, bytes, sizeof(bytes)), 0);
    EXPECT_EQ(buf.data[5], '\0');

    /* The NT form leaves the byte after the new text alone. */
    buf.data[8] = 'X';
    appendBinaryStringInfoNT(&buf, "xyz", 3);
    EXPECT_EQ(buf.length, 8);
    EXPECT_EQ(buf.data[8], 'X');
    EXPECT_EQ(memcmp(buf.data + 5, "xyz", 3), 0);
    pfree(buf.data);
}

TEST(StringInfoTest, SpacesAndCharacters)
{
    StringInfoData buf;

    initStringInfoExt(&buf, 4);
    appendStringInfoSpaces(&buf, 0);
    appendStringInfoSpaces(&buf, -3);
    EXPECT_EQ(buf.length, 0);
    appendStringInfoChar(&buf, '[');
    appendStringInfoSpaces(&buf, 10);
    appendStringInfoChar(&buf, ']');
    EXPECT_STREQ(buf.data, "[          ]");
    EXPECT_EQ(buf.length, 12);
    EXPECT_EQ(buf.capacity, 16);
    pfree(buf.data);
}

TEST(StringInfoTest, AppendStringInfoFormatsWithRetries)
{
    StringInfoData buf;
    std::string long_text(5000, 'L');

    /* 5,000 characters into a fresh buffer: one enlargement, and "%m" keeps the caller's
     * errno across it. */
    initStringInfo(&buf);
    errno = ENOENT;
    appendStringInfo(&buf, "%s %m", long_text.c_str());
    EXPECT_EQ(std::string(buf.data), long_text + " " + strerror(ENOENT));
    EXPECT_EQ(buf.capacity, 8192);
    EXPECT_EQ(buf.length, (int) strlen(buf.data));
    pfree(buf.data);

    /* Nearly full: no attempt, the 32-byte guess, then as many rounds as needed. */
    initStringInfoExt(&buf, 16);
    appendStringInfoString(&buf, "0123456789");
    appendStringInfo(&buf, "<%d:%s>", 42, "forty-two and then some more text to spill over");
    EXPECT_STREQ(buf.data, "0123456789<42:forty-two and then some more text to spill over>");
    pfree(buf.data);
}

TEST(StringInfoTest, AppendStringInfoVAProtocol)
{
    StringInfoData buf;

    initStringInfoExt(&buf, 20);
    appendStringInfoString(&buf, "12345");

    auto attempt = [&buf](const char *fmt, ...) {
        va_list args;
        va_start(args, fmt);
        int needed = appendStringInfoVA(&buf, fmt, args);
        va_end(args);
        return needed;
    };

    /* Less than 16 bytes free: the 32-byte guess, nothing written. */
    EXPECT_EQ(attempt("%s", "x"), 32);
    EXPECT_STREQ(buf.data, "12345");

    enlargeStringInfo(&buf, 32);
    int available = buf.capacity - buf.length;
    std::string too_long(available, 'y');
    /* The text and its terminator need available + 1 bytes; the partial output is dropped. */
    EXPECT_EQ(attempt("%s", too_long.c_str()), available + 1);
    EXPECT_STREQ(buf.data, "12345");
    EXPECT_EQ(buf.length, 5);

    EXPECT_EQ(attempt("%s|%d", "ok", 7), 0);
    EXPECT_STREQ(buf.data, "12345ok|7");
    EXPECT_EQ(buf.length, 9);
    pfree(buf.data);
}

TEST(StringInfoTest, MalformedFormatIsAnInternalError)
{
    StringInfoData buf;

    initStringInfo(&buf);
    RaisedError raised = catch_error([&] { appendStringInfo(&buf, "abc%#x", 1); });
    EXPECT_EQ(raised.sqlstate, ERRCODE_INTERNAL_ERROR);
    EXPECT_EQ(raised.message,
              std::string("vsnprintf failed: ") + strerror(EINVAL) + " with format string \"abc%#x\"");
    pfree(buf.data);
}

TEST(PsprintfTest, SizesAndResults)
{
    char buffer[128];
    std::string text127(127, 'a');
    std::string text128(128, 'b');

    /* What drives psprintf's sizing: a 127-character text fits 128 bytes; a 128-character
     * text asks for 129. */
    auto attempt = [&buffer](const char *fmt, ...) {
        va_list args;
        va_start(args, fmt);
        size_t needed = pvsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        return needed;
    };
    EXPECT_EQ(attempt("%s", text127.c_str()), 127u);
    EXPECT_EQ(attempt("%s", text128.c_str()), 129u);

    char *result = psprintf("%s", text127.c_str());
    EXPECT_EQ(std::string(result), text127);
    pfree(result);
    result = psprintf("%s", text128.c_str());
    EXPECT_EQ(std::string(result), text128);
    pfree(result);

    errno = EACCES;
    result = psprintf("%5d %s %m", 42, std::string(500, 'x').c_str());
    EXPECT_EQ(std::string(result), "   42 " + std::string(500, 'x') + " " + strerror(EACCES));
    pfree(result);
}

TEST(PsprintfTest, Failures)
{
    RaisedError raised = catch_error([] { psprintf("%1073741823d", 1); });
    EXPECT_EQ(raised.sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_EQ(raised.message, "out of memory");

    raised = catch_error([] { psprintf("% d", 1); });
    EXPECT_EQ(raised.sqlstate, ERRCODE_INTERNAL_ERROR);
    EXPECT_EQ(raised.message,
              std::string("vsnprintf failed: ") + strerror(EINVAL) + " with format string \"% d\"");
}
