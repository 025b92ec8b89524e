/*
 * numutils_test.cpp
 *    The integer text routines: the signed parsers of the three widths (plain decimal,
 *    blanks, signs, base prefixes, underscores, limits and the errors of each), the unsigned
 *    identifier parsers with their 32-bit wrapping, the formatters at their boundaries, and
 *    a round trip of random values through both.
 */
#include "adt_test_support.h"

#include <random>

#include "utils/builtins.h"

namespace {

enum Outcome
{
    VALUE,
    OUT_OF_RANGE,  /* 22003 */
    BAD_SYNTAX, /* 22P02 */
};

struct SignedCase
{
    int width; /* 16, 32 or 64 */
    const char *text;
    Outcome outcome;
    int64 value;
};

/* Parses at a width through the _safe form with an area that wants details. */
Outcome
parse_at(int width, const char *text, int64 *value, std::string *message)
{
    ErrorSaveArea area = {};
    area.type = T_ErrorSaveArea;
    area.want_details = true;
    switch (width) {
        case 16:
            *value = qz_strtoint16_safe(text, (Node *) &area);
            break;
        case 32:
            *value = qz_strtoint32_safe(text, (Node *) &area);
            break;
        default:
            *value = qz_strtoint64_safe(text, (Node *) &area);
            break;
    }
    if (!area.failed)
        return VALUE;
    *message = area.report->message;
    /* A soft error returns 0. */
    EXPECT_EQ(*value, 0) << text;
    return area.report->sqlstate == ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE ? OUT_OF_RANGE : BAD_SYNTAX;
}

class NumutilsTest : public AdtTest
{
};

TEST_F(NumutilsTest, SignedParsers)
{
    const SignedCase cases[] = {
        /* limits of each width */
        {16, "-32768", VALUE, -32768},
        {16, "32767", VALUE, 32767},
        {16, "32768", OUT_OF_RANGE, 0},
        {16, "-32769", OUT_OF_RANGE, 0},
        {32, "-2147483648", VALUE, INT64CONST(-2147483648)},
        {32, "2147483647", VALUE, 2147483647},
        {32, "2147483648", OUT_OF_RANGE, 0},
        {64, "-9223372036854775808", VALUE, QZ_INT64_MIN},
        {64, "9223372036854775807", VALUE, QZ_INT64_MAX},
        {64, "9223372036854775808", OUT_OF_RANGE, 0},
        {64, "-9223372036854775809", OUT_OF_RANGE, 0},
        /* blanks and signs */
        {32, " +12 ", VALUE, 12},
        {32, "\t\n-7\r\f\v", VALUE, -7},
        {32, "1 2", BAD_SYNTAX, 0},
        {32, "", BAD_SYNTAX, 0},
        {32, "   ", BAD_SYNTAX, 0},
        {32, "-", BAD_SYNTAX, 0},
        {32, "+", BAD_SYNTAX, 0},
        {32, "--1", BAD_SYNTAX, 0},
        {32, "+-1", BAD_SYNTAX, 0},
        {32, "-0", VALUE, 0},
        /* underscores */
        {32, "1_000", VALUE, 1000},
        {32, "1_000_000", VALUE, 1000000},
        {32, "_1", BAD_SYNTAX, 0},
        {32, "1_", BAD_SYNTAX, 0},
        {32, "1__0", BAD_SYNTAX, 0},
        {32, "1_x", BAD_SYNTAX, 0},
        {32, "-_1", BAD_SYNTAX, 0},
        /* bases */
        {32, "0x_FF", VALUE, 255},
        {32, "0xff", VALUE, 255},
        {16, "0X7fff", VALUE, 32767},
        {16, "0x8000", OUT_OF_RANGE, 0},
        {16, "-0x8000", VALUE, -32768},
        {32, "0o17", VALUE, 15},
        {32, "0O1_7", VALUE, 15},
        {32, "0b101", VALUE, 5},
        {32, "0B1_01", VALUE, 5},
        {32, "017", VALUE, 17},
        {32, "0x", BAD_SYNTAX, 0},
        {32, "0x_", BAD_SYNTAX, 0},
        {32, "0x__1", BAD_SYNTAX, 0},
        {32, "0b102", BAD_SYNTAX, 0},
        {32, "0o8", BAD_SYNTAX, 0},
        {32, "0xg", BAD_SYNTAX, 0},
        {64, "0x7FFFFFFFFFFFFFFF", VALUE, QZ_INT64_MAX},
        {64, "-0x8000000000000000", VALUE, QZ_INT64_MIN},
        {64, "0x8000000000000000", OUT_OF_RANGE, 0},
        {64, "0b" "1111111111111111111111111111111111111111111111111111111111111111", OUT_OF_RANGE, 0},
        {64, "0o777777777777777777777", VALUE, QZ_INT64_MAX},
        /* an over-long digit run is out of range even when the text is invalid later */
        {16, "99999x", OUT_OF_RANGE, 0},
        {32, "99999999999 junk", OUT_OF_RANGE, 0},
        {16, "9999x", BAD_SYNTAX, 0},
        /* leading zeros do not count towards the limit */
        {16, "000000000000032767", VALUE, 32767},
    };
    for (const SignedCase &c : cases) {
        int64 value;
        std::string message;
        Outcome outcome = parse_at(c.width, c.text, &value, &message);
        EXPECT_EQ(outcome, c.outcome) << c.width << " \"" << c.text << "\" " << message;
        if (outcome == VALUE && c.outcome == VALUE) {
            EXPECT_EQ(value, c.value) << c.width << " \"" << c.text << "\"";
        }
    }
}

TEST_F(NumutilsTest, SignedParserMessagesQuoteTheWholeInput)
{
    int64 value;
    std::string message;

    parse_at(16, "32768", &value, &message);
    EXPECT_EQ(message, "value \"32768\" is out of range for type smallint");
    parse_at(32, "1 2", &value, &message);
    EXPECT_EQ(message, "invalid input syntax for type integer: \"1 2\"");
    parse_at(64, " 12x ", &value, &message);
    EXPECT_EQ(message, "invalid input syntax for type bigint: \" 12x \"");

    /* The raising forms raise the same. */
    auto [sqlstate, text] = error_of([] { qz_strtoint32("2147483648"); });
    EXPECT_EQ(sqlstate, "22003");
    EXPECT_EQ(text, "value \"2147483648\" is out of range for type integer");
    std::tie(sqlstate, text) = error_of([] { qz_strtoint16("x"); });
    EXPECT_EQ(sqlstate, "22P02");
}

TEST_F(NumutilsTest, SoftErrorWithoutDetailsRecordsOnly)
{
    ErrorSaveArea area = {};
    area.type = T_ErrorSaveArea;

    EXPECT_EQ(qz_strtoint32_safe("nope", (Node *) &area), 0);
    EXPECT_TRUE(area.failed);
    EXPECT_EQ(area.report, nullptr);

    /* Nothing was left on the error stack: the next call works. */
    EXPECT_EQ(qz_strtoint32("41"), 41);
}

struct UnsignedCase
{
    const char *text;
    Outcome outcome;
    uint32 value;
};

TEST_F(NumutilsTest, Uint32Parser)
{
    const UnsignedCase cases[] = {
        {"4294967295", VALUE, 4294967295u},
        {"4294967296", OUT_OF_RANGE, 0},
        {"-1", VALUE, 4294967295u},
        {"-4294967295", VALUE, 1},
        {"-4294967296", OUT_OF_RANGE, 0},
        {"99999999999999999999999", OUT_OF_RANGE, 0},
        {"0x10", VALUE, 16},
        {"010", VALUE, 8},
        {"  42  ", VALUE, 42},
        {"", BAD_SYNTAX, 0},
        {"abc", BAD_SYNTAX, 0},
        {"12abc", BAD_SYNTAX, 0},
        {"- 1", BAD_SYNTAX, 0},
    };
    for (const UnsignedCase &c : cases) {
        ErrorSaveArea area = {};
        area.type = T_ErrorSaveArea;
        area.want_details = true;
        uint32 value = uint32in_subr(c.text, nullptr, "oid", (Node *) &area);
        Outcome outcome = !area.failed ? VALUE
                          : area.report->sqlstate == ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE ? OUT_OF_RANGE
                                                                                        : BAD_SYNTAX;
        EXPECT_EQ(outcome, c.outcome) << "\"" << c.text << "\"";
        EXPECT_EQ(value, c.value) << "\"" << c.text << "\"";
    }

    auto [sqlstate, message] = error_of([] { uint32in_subr("4294967296", nullptr, "xid", nullptr); });
    EXPECT_EQ(message, "value \"4294967296\" is out of range for type xid");
    std::tie(sqlstate, message) = error_of([] { uint32in_subr("x1", nullptr, "cid", nullptr); });
    EXPECT_EQ(message, "invalid input syntax for type cid: \"x1\"");
}

TEST_F(NumutilsTest, UnsignedParserWithEndPosition)
{
    char text[] = "12abc";
    char *end;

    EXPECT_EQ(uint32in_subr(text, &end, "oid", nullptr), 12u);
    EXPECT_EQ(end, text + 2);

    char wide[] = "18446744073709551615 rest";
    EXPECT_EQ(uint64in_subr(wide, &end, "xid8", nullptr), QZ_UINT64_MAX);
    EXPECT_STREQ(end, " rest");
    EXPECT_EQ(uint64in_subr("-1", nullptr, "xid8", nullptr), QZ_UINT64_MAX);
    auto [sqlstate, message] =
        error_of([] { uint64in_subr("18446744073709551616", nullptr, "xid8", nullptr); });
    EXPECT_EQ(sqlstate, "22003");
}

TEST_F(NumutilsTest, Formatters)
{
    char buffer[32];

    EXPECT_EQ(qz_ltoa(QZ_INT32_MIN, buffer), 11);
    EXPECT_STREQ(buffer, "-2147483648");
    EXPECT_EQ(qz_ltoa(0, buffer), 1);
    EXPECT_STREQ(buffer, "0");
    EXPECT_EQ(qz_lltoa(QZ_INT64_MIN, buffer), 20);
    EXPECT_STREQ(buffer, "-9223372036854775808");
    EXPECT_EQ(qz_lltoa(QZ_INT64_MAX, buffer), 19);
    EXPECT_EQ(qz_itoa(-32768, buffer), 6);
    EXPECT_STREQ(buffer, "-32768");

    /* The _n forms write digits only. */
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(qz_ultoa_n(0, buffer), 1);
    EXPECT_EQ(std::string(buffer, 2), "0x");
    EXPECT_EQ(qz_ultoa_n(10000, buffer), 5);
    EXPECT_EQ(std::string(buffer, 6), "10000x");
    EXPECT_EQ(qz_ulltoa_n(QZ_UINT64_MAX, buffer), 20);
    EXPECT_EQ(std::string(buffer, 20), "18446744073709551615");

    /* Every power of ten and its neighbours: the digit count switches exactly there. */
    uint64 power = 1;
    for (int digits = 1; digits <= 20; digits++) {
        for (uint64 value : {power - 1, power, power + 1}) {
            if (value == 0)
                continue;
            int length = qz_ulltoa_n(value, buffer);
            EXPECT_EQ(std::string(buffer, length), std::to_string(value));
            if (value <= QZ_UINT32_MAX) {
                length = qz_ultoa_n((uint32) value, buffer);
                EXPECT_EQ(std::string(buffer, length), std::to_string(value));
            }
        }
        if (digits < 20)
            power *= 10;
    }
}

TEST_F(NumutilsTest, ZeroPadding)
{
    struct
    {
        uint32 value;
        int32 width;
        const char *text;
    } cases[] = {
        {7, 2, "07"}, {5, 4, "0005"}, {12345, 2, "12345"}, {0, 1, "0"}, {99, 2, "99"},
        {100, 2, "100"}, {42, 6, "000042"},
    };
    for (const auto &c : cases) {
        char buffer[16];
        char *end = qz_ultostr_zeropad(buffer, c.value, c.width);
        EXPECT_EQ(std::string(buffer, end - buffer), c.text) << c.value << " " << c.width;
    }
    char buffer[16];
    char *end = qz_ultostr(buffer, 4294967295u);
    EXPECT_EQ(std::string(buffer, end - buffer), "4294967295");
}

TEST_F(NumutilsTest, ParsingAndFormattingAllocateNothing)
{
    MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "quiet", MEMCTX_SIZES_SMALL);
    MemoryContext old = MemoryContextSwitchTo(context);
    Size before = MemoryContextMemAllocated(context, true);
    char buffer[32];
    int64 sum = 0;

    for (int i = 0; i < 1000; i++) {
        qz_lltoa((int64) i * 1000003 - 500000000, buffer);
        sum += qz_strtoint64(buffer) + qz_strtoint32(" +0x7f ") + qz_strtoint16("1_000");
        sum += uint32in_subr("  4294967295 ", nullptr, "oid", nullptr);
    }
    EXPECT_NE(sum, 0);
    EXPECT_EQ(MemoryContextMemAllocated(context, true), before);
    MemoryContextSwitchTo(old);
    MemoryContextDelete(context);
}

TEST_F(NumutilsTest, RandomValuesRoundTrip)
{
    std::mt19937_64 random(20240601);
    char buffer[32];

    for (int i = 0; i < 20000; i++) {
        /* Spread the magnitudes over every digit count. */
        int64 value = (int64) (random() >> (random() % 64));
        if (random() & 1)
            value = -value;

        EXPECT_EQ(qz_strtoint64((qz_lltoa(value, buffer), buffer)), value);
        int32 narrow = (int32) value;
        qz_ltoa(narrow, buffer);
        EXPECT_EQ(std::string(buffer), std::to_string(narrow));
        EXPECT_EQ(qz_strtoint32(buffer), narrow);
    }
}

} // namespace
