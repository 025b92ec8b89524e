/*
 * interval_test.cpp
 *    The interval type through the function manager: text input in every form with its
 *    errors and type modifiers, output in the four styles and back, the binary form, the
 *    order and hashing of the linear key, arithmetic with its overflow rules, and the
 *    justify functions.
 */
#include "adt_test_support.h"
#include "datetime_test_support.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "catalog/qz_type.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "utils/array.h"
#include "utils/fmgroids.h"

namespace {

class IntervalType : public DateTimeTest
{
};

const Oid interval_test_type_oid = 1186;

/* An interval value from its three fields. */
Interval
interval_of(int32 months, int32 days, int64 micros)
{
    Interval span;
    span.interval_months = months;
    span.interval_days = days;
    span.interval_micros = micros;
    return span;
}

Interval
interval_infinity(bool positive)
{
    Interval span;
    if (positive)
        INTERVAL_NOEND(&span);
    else
        INTERVAL_NOBEGIN(&span);
    return span;
}

/* The fields, for messages and equality checks. */
std::string
interval_fields(const Interval &span)
{
    return std::to_string(span.interval_months) + " mons " + std::to_string(span.interval_days) +
           " days " + std::to_string(span.interval_micros) + " us";
}

Datum
interval_datum(const Interval &span)
{
    Interval *copy = (Interval *) palloc(sizeof(Interval));
    *copy = span;
    return IntervalPGetDatum(copy);
}

std::string
interval_text(const Interval &span)
{
    return output_text(interval_out, interval_datum(span));
}

/* The text read as an interval, with a modifier; "error" fields filled on failure. */
SoftInputResult
interval_read(const char *text, int32 typmod = -1)
{
    return soft_input(interval_in, text, typmod);
}

TEST_F(IntervalType, InputForms)
{
    const int64 hour = USECS_PER_HOUR;
    const int64 minute = USECS_PER_MINUTE;
    const int64 second = USECS_PER_SEC;
    struct
    {
        const char *text;
        int32 typmod;
        Interval expected;
    } cases[] = {
        {"1 year 2 mons 3 days 04:05:06", -1,
         interval_of(14, 3, 4 * hour + 5 * minute + 6 * second)},
        {"1 day 2 hours", -1, interval_of(0, 1, 2 * hour)},
        {"1 day 02:00", -1, interval_of(0, 1, 2 * hour)},
        {"02:00 1 day", -1, interval_of(0, 1, 2 * hour)},
        {"3 4:05:06", -1, interval_of(0, 3, 4 * hour + 5 * minute + 6 * second)},
        /* A clock time adds to the fraction of a larger unit read before it. */
        {"02:00 1.5 days", -1, interval_of(0, 1, 14 * hour)},
        {"1.5 days 02:00", -1, interval_of(0, 1, 14 * hour)},
        {"-02:00 1.5 days", -1, interval_of(0, 1, 10 * hour)},
        {"1:00 0.55 months", -1, interval_of(0, 16, 13 * hour)},
        {"1 2 hours", -1, interval_of(0, 1, 2 * hour)}, /* an hour count makes a day before it */
        {"1.5 days", -1, interval_of(0, 1, 12 * hour)},
        {"1.5 months", -1, interval_of(1, 15, 0)},
        {"1.5 years", -1, interval_of(18, 0, 0)},
        {"0.1 years", -1, interval_of(1, 0, 0)},
        {"1 week", -1, interval_of(0, 7, 0)},
        {"1.5 weeks", -1, interval_of(0, 10, 12 * hour)},
        {"-0.5 days", -1, interval_of(0, 0, -12 * hour)},
        {"1 decade 1 century 1 millennium", -1, interval_of(1110 * 12, 0, 0)},
        {"1-2", -1, interval_of(14, 0, 0)},
        {"-1-2", -1, interval_of(-14, 0, 0)},
        {"1-2 ago", -1, interval_of(-14, 0, 0)},
        {"@ 1 day 2 hours ago", -1, interval_of(0, -1, -2 * hour)},
        {"@ 1 day -2 hours ago", -1, interval_of(0, -1, 2 * hour)},
        {"-1 2:00:00", -1, interval_of(0, -1, 2 * hour)},
        {"-1 -2:00:00", -1, interval_of(0, -1, -2 * hour)},
        {"10", -1, interval_of(0, 0, 10 * second)},
        {"1.25", -1, interval_of(0, 0, 1250000)},
        {"0.5 microseconds", -1, interval_of(0, 0, 0)},
        {"0.6 microseconds", -1, interval_of(0, 0, 1)},
        {"-0.6 microseconds", -1, interval_of(0, 0, -1)},
        {"1.5 ms", -1, interval_of(0, 0, 1500)},
        {"2147483647 days", -1, interval_of(0, QZ_INT32_MAX, 0)},
        {"-2147483648 days", -1, interval_of(0, QZ_INT32_MIN, 0)},
        {"9223372036854775807 microseconds", -1, interval_of(0, 0, QZ_INT64_MAX)},
        {"infinity", -1, interval_infinity(true)},
        {"+infinity", -1, interval_infinity(true)},
        {"-infinity", -1, interval_infinity(false)},
        /* ISO 8601 durations. */
        {"P1Y2M3DT4H5M6.5S", -1, interval_of(14, 3, 14706500000)},
        {"P0001-02-03T04:05:06.5", -1, interval_of(14, 3, 14706500000)},
        {"P00010203T040506.5", -1, interval_of(14, 3, 14706500000)},
        {"P1.5Y", -1, interval_of(18, 0, 0)},
        {"PT1.5H", -1, interval_of(0, 0, 90 * minute)},
        {"P1W", -1, interval_of(0, 7, 0)},
        {"PT-1.5S", -1, interval_of(0, 0, -1500000)},
        {"P1Y2Y", -1, interval_of(36, 0, 0)},
        {"P1YT", -1, interval_of(12, 0, 0)},
        {"PT10", -1, interval_of(0, 0, 10 * hour)},
        {"PT10:20", -1, interval_of(0, 0, 10 * hour + 20 * minute)},
        {"P0001-02", -1, interval_of(14, 0, 0)},
        {"P0001", -1, interval_of(12, 0, 0)},
        {"P00010203", -1, interval_of(14, 3, 0)},
        {"P0001-02T01", -1, interval_of(14, 0, hour)},
        /* The modifier's range gives a bare number its unit and clears lower fields. */
        {"1", INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, INTERVAL_MASK(TOK_YEAR)),
         interval_of(12, 0, 0)},
        {"10", INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION,
                               INTERVAL_MASK(TOK_HOUR) | INTERVAL_MASK(TOK_MINUTE)),
         interval_of(0, 0, 10 * minute)},
        {"10", INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, INTERVAL_MASK(TOK_DAY)),
         interval_of(0, 10, 0)},
        {"10", INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION,
                               INTERVAL_MASK(TOK_DAY) | INTERVAL_MASK(TOK_HOUR)),
         interval_of(0, 0, 10 * hour)},
        {"10:20", INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION,
                                  INTERVAL_MASK(TOK_MINUTE) | INTERVAL_MASK(TOK_SECOND)),
         interval_of(0, 0, 10 * minute + 20 * second)},
        {"10:20", -1, interval_of(0, 0, 10 * hour + 20 * minute)},
        {"1 year 11 months 5 days",
         INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, INTERVAL_MASK(TOK_YEAR)),
         interval_of(12, 0, 0)},
        {"1 year 11 months 5 days 03:00",
         INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION,
                         INTERVAL_MASK(TOK_YEAR) | INTERVAL_MASK(TOK_MONTH)),
         interval_of(23, 0, 0)},
        {"1 mon 2 days 03:04:05", INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, INTERVAL_MASK(TOK_DAY)),
         interval_of(1, 2, 0)},
        {"1 day 03:04:05.6", INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, INTERVAL_MASK(TOK_HOUR)),
         interval_of(0, 1, 3 * hour)},
        {"-03:04:05.6", INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, INTERVAL_MASK(TOK_MINUTE)),
         interval_of(0, 0, -(3 * hour + 4 * minute))},
        {"1.5 seconds", INTERVAL_TYPMOD(0, INTERVAL_FULL_RANGE), interval_of(0, 0, 2 * second)},
        {"-1.5 seconds", INTERVAL_TYPMOD(0, INTERVAL_FULL_RANGE), interval_of(0, 0, -2 * second)},
        {"1.49 seconds", INTERVAL_TYPMOD(0, INTERVAL_FULL_RANGE), interval_of(0, 0, second)},
        {"0.125 seconds", INTERVAL_TYPMOD(2, INTERVAL_FULL_RANGE), interval_of(0, 0, 130000)},
        {"-0.125 seconds", INTERVAL_TYPMOD(2, INTERVAL_FULL_RANGE), interval_of(0, 0, -130000)},
        {"0.123456 seconds", INTERVAL_TYPMOD(6, INTERVAL_FULL_RANGE), interval_of(0, 0, 123456)},
        {"infinity", INTERVAL_TYPMOD(0, INTERVAL_MASK(TOK_YEAR)), interval_infinity(true)},
    };
    for (const auto &c : cases) {
        SoftInputResult result = interval_read(c.text, c.typmod);
        ASSERT_TRUE(result.ok) << c.text << ": " << result.message;
        const Interval *span = DatumGetIntervalP(result.value);
        EXPECT_EQ(interval_fields(*span), interval_fields(c.expected))
            << c.text << " typmod " << c.typmod;
    }
}

TEST_F(IntervalType, InputErrors)
{
    const int bad_syntax = ERRCODE_INVALID_DATETIME_FORMAT;
    const int field_overflow = ERRCODE_INTERVAL_FIELD_OVERFLOW;
    const int out_of_range = ERRCODE_DATETIME_FIELD_OVERFLOW;
    std::string too_long(300, '1');
    struct
    {
        const char *text;
        int32 typmod;
        int sqlstate;
        const char *message; /* null: the standard wording for the sqlstate */
    } cases[] = {
        {"1 day day", -1, bad_syntax, nullptr},
        {"1 day 2 day", -1, bad_syntax, nullptr},
        {"1 2", -1, bad_syntax, nullptr},
        {"day", -1, bad_syntax, nullptr},
        {"1 ago", -1, bad_syntax, nullptr},
        {"ago 1 day", -1, bad_syntax, nullptr},
        {"1 day infinity", -1, bad_syntax, nullptr},
        {"infinity 1 day", -1, bad_syntax, nullptr},
        {"epoch", -1, bad_syntax, nullptr},
        {"1 fortnight", -1, bad_syntax, nullptr},
        {"1 quarter", -1, bad_syntax, nullptr},
        {"1 jan", -1, bad_syntax, nullptr},
        {"1.2.3", -1, bad_syntax, nullptr},
        {"1:2:3 4:5:6", -1, bad_syntax, nullptr},
        {"", -1, bad_syntax, nullptr},
        {"P", -1, bad_syntax, nullptr},
        {"X1Y", -1, bad_syntax, nullptr},
        {"P1X", -1, bad_syntax, nullptr},
        {"P1Y0001-02", -1, bad_syntax, nullptr},
        {"PT1H10:00", -1, bad_syntax, nullptr},
        {"PT1:2:3:4", -1, bad_syntax, nullptr},
        {"P0001-02-03X", -1, bad_syntax, nullptr},
        {"PYT", -1, bad_syntax, nullptr},
        {too_long.c_str(), -1, bad_syntax, nullptr},
        {"1-12", -1, field_overflow, nullptr},
        {"1-2-3", -1, bad_syntax, nullptr},
        {"2147483648 days", -1, field_overflow, nullptr},
        {"2147483647 days 1 week", -1, field_overflow, nullptr},
        {"9223372036854775808 microseconds", -1, field_overflow, nullptr},
        {"9223372036854775807 microseconds 1 microsecond", -1, field_overflow, nullptr},
        {"3000000000 hours", -1, field_overflow, nullptr},
        {"-2147483648 days ago", -1, field_overflow, nullptr},
        {"100:99", -1, field_overflow, nullptr},
        {"P1e16Y", -1, field_overflow, nullptr},
        {"Pnan", -1, bad_syntax, nullptr},
        {"P1e999Y", -1, bad_syntax, nullptr},
        {"P-1e16Y", -1, field_overflow, nullptr},
        {"P3000000000Y", -1, field_overflow, nullptr},
        /* Years that fit alone but not as months. */
        {"178956971 years", -1, out_of_range, "interval out of range"},
        {"1 second", INTERVAL_TYPMOD(7, INTERVAL_FULL_RANGE), ERRCODE_INVALID_PARAMETER_VALUE,
         "interval(7) precision must be between 0 and 6"},
        {"9223372036854775807 microseconds", INTERVAL_TYPMOD(0, INTERVAL_FULL_RANGE),
         out_of_range, "interval out of range"},
        {"-9223372036854775807 microseconds", INTERVAL_TYPMOD(3, INTERVAL_FULL_RANGE),
         out_of_range, "interval out of range"},
    };
    for (const auto &c : cases) {
        SoftInputResult result = interval_read(c.text, c.typmod);
        ASSERT_FALSE(result.ok) << c.text;
        EXPECT_EQ(result.sqlstate, c.sqlstate) << c.text;
        std::string expected;
        if (c.message != nullptr)
            expected = c.message;
        else if (c.sqlstate == bad_syntax)
            expected = std::string("invalid input syntax for type interval: \"") + c.text + "\"";
        else
            expected = std::string("interval field value out of range: \"") + c.text + "\"";
        EXPECT_EQ(result.message, expected) << c.text;

        /* Without an error-save area the same error is raised. */
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall3(interval_in, CStringGetDatum(c.text),
                                ObjectIdGetDatum(InvalidOid), Int32GetDatum(c.typmod));
        });
        EXPECT_EQ(message, expected) << c.text;
    }

    /* An unknown range in the modifier is an internal error, never a soft one. */
    auto [sqlstate, message] = error_of([] {
        interval_read("1 day", INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, 5));
    });
    EXPECT_EQ(message, "unrecognized interval typmod: " +
                           std::to_string(INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, 5)));
}

TEST_F(IntervalType, SqlStandardLeadingSign)
{
    const int64 hour = USECS_PER_HOUR;
    struct
    {
        const char *text;
        Interval standard; /* read with IntervalStyle sql_standard */
        Interval other;    /* read in the other styles */
    } cases[] = {
        {"-1 2:00:00", interval_of(0, -1, -2 * hour), interval_of(0, -1, 2 * hour)},
        {"-1 +2:00:00", interval_of(0, -1, 2 * hour), interval_of(0, -1, 2 * hour)},
        {"-1-2 3 4:00:00", interval_of(-14, -3, -4 * hour), interval_of(-14, 3, 4 * hour)},
        {"-1 day 2 hours", interval_of(0, -1, -2 * hour), interval_of(0, -1, 2 * hour)},
        {"1 -2:00:00", interval_of(0, 1, -2 * hour), interval_of(0, 1, -2 * hour)},
    };
    for (const auto &c : cases) {
        int styles[] = {INTSTYLE_SQL_STANDARD, INTSTYLE_NORVEX, INTSTYLE_NORVEX_VERBOSE,
                        INTSTYLE_ISO_8601};
        for (int style : styles) {
            IntervalStyle = style;
            SoftInputResult result = interval_read(c.text);
            const Interval &expected =
                (style == INTSTYLE_SQL_STANDARD) ? c.standard : c.other;
            ASSERT_TRUE(result.ok) << c.text << " style " << style << ": " << result.message;
            EXPECT_EQ(interval_fields(*DatumGetIntervalP(result.value)),
                      interval_fields(expected))
                << c.text << " style " << style;
        }
    }
}

/* The decoders keep years apart from months, and add rather than replace. */
TEST_F(IntervalType, DecoderAccumulators)
{
    int dtype;
    BrokenDownIntervalInput itm_in;

    ASSERT_EQ(DecodeISO8601Interval("P1.5Y2M", &dtype, &itm_in), 0);
    EXPECT_EQ(dtype, DV_INTERVAL);
    EXPECT_EQ(itm_in.tm_year, 1);
    EXPECT_EQ(itm_in.tm_mon, 8);
    EXPECT_EQ(itm_in.tm_mday, 0);

    /* PT alone is a zero duration: a 'T' with nothing after it. */
    ASSERT_EQ(DecodeISO8601Interval("PT", &dtype, &itm_in), 0);
    EXPECT_EQ(itm_in.tm_usec, 0);

    char text[] = "2 years 3 mons 1 decade";
    char workbuf[256];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf;
    ASSERT_EQ(ParseDateTime(text, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS, &nf), 0);
    ASSERT_EQ(DecodeInterval(field, ftype, nf, INTERVAL_FULL_RANGE, &dtype, &itm_in), 0);
    EXPECT_EQ(itm_in.tm_year, 12);
    EXPECT_EQ(itm_in.tm_mon, 3);

    /* A number beside "infinity" is refused by the decoder itself. */
    char text2[] = "1 infinity";
    ASSERT_EQ(ParseDateTime(text2, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS, &nf),
              0);
    EXPECT_EQ(DecodeInterval(field, ftype, nf, INTERVAL_FULL_RANGE, &dtype, &itm_in),
              PARSE_BAD_FORMAT);
}

TEST_F(IntervalType, OutputStyles)
{
    const int64 hour = USECS_PER_HOUR;
    struct
    {
        Interval value;
        const char *norvex;
        const char *verbose;
        const char *standard;
        const char *iso;
    } cases[] = {
        {interval_of(14, 3, 4 * hour + 5 * USECS_PER_MINUTE + 6 * USECS_PER_SEC),
         "1 year 2 mons 3 days 04:05:06", "@ 1 year 2 mons 3 days 4 hours 5 mins 6 secs",
         "+1-2 +3 +4:05:06", "P1Y2M3DT4H5M6S"},
        {interval_of(0, -1, 2 * hour), "-1 days +02:00:00", "@ 1 day -2 hours ago",
         "+0-0 -1 +2:00:00", "P-1DT2H"},
        {interval_of(0, 0, 0), "00:00:00", "@ 0", "0", "PT0S"},
        {interval_of(0, 0, -1500000), "-00:00:01.5", "@ 1.5 secs ago", "-0:00:01.5", "PT-1.5S"},
        {interval_of(-14, 0, 0), "-1 years -2 mons", "@ 1 year 2 mons ago", "-1-2", "P-1Y-2M"},
        {interval_of(0, 0, 1), "00:00:00.000001", "@ 0.000001 secs", "0:00:00.000001",
         "PT0.000001S"},
        {interval_of(QZ_INT32_MAX, QZ_INT32_MAX, QZ_INT64_MAX - 1),
         "178956970 years 7 mons 2147483647 days 2562047788:00:54.775806",
         "@ 178956970 years 7 mons 2147483647 days 2562047788 hours 54.775806 secs",
         "+178956970-7 +2147483647 +2562047788:00:54.775806",
         "P178956970Y7M2147483647DT2562047788H54.775806S"},
        {interval_of(QZ_INT32_MIN, QZ_INT32_MIN, QZ_INT64_MIN + 1),
         "-178956970 years -8 mons -2147483648 days -2562047788:00:54.775807",
         "@ 178956970 years 8 mons 2147483648 days 2562047788 hours 54.775807 secs ago",
         "-178956970-8 -2147483648 -2562047788:00:54.775807",
         "P-178956970Y-8M-2147483648DT-2562047788H-54.775807S"},
        {interval_infinity(true), "infinity", "infinity", "infinity", "infinity"},
        {interval_infinity(false), "-infinity", "-infinity", "-infinity", "-infinity"},
    };
    for (const auto &c : cases) {
        IntervalStyle = INTSTYLE_NORVEX;
        EXPECT_EQ(interval_text(c.value), c.norvex);
        IntervalStyle = INTSTYLE_NORVEX_VERBOSE;
        EXPECT_EQ(interval_text(c.value), c.verbose);
        IntervalStyle = INTSTYLE_SQL_STANDARD;
        EXPECT_EQ(interval_text(c.value), c.standard);
        IntervalStyle = INTSTYLE_ISO_8601;
        EXPECT_EQ(interval_text(c.value), c.iso);
    }

    /* A finite value is no special value. */
    char buf[MAXDATELEN + 1];
    Interval finite = interval_of(1, 0, 0);
    auto [sqlstate, message] = error_of([&] { EncodeSpecialInterval(&finite, buf); });
    EXPECT_EQ(message, "invalid argument for EncodeSpecialInterval");
}

/* Whatever the style, the text read back in that style gives the same fields. */
TEST_F(IntervalType, OutputReadsBack)
{
    std::mt19937_64 random(20261218);
    std::vector<Interval> values = {
        interval_of(0, 0, 0),          interval_of(1, -1, 1),
        interval_of(-1, 1, -1),        interval_of(0, 0, -USECS_PER_SEC),
        interval_of(11, 0, 0),         interval_of(-13, 0, 5),
        interval_of(0, 40, 0),         interval_of(QZ_INT32_MAX, QZ_INT32_MIN, QZ_INT64_MIN + 1),
    };
    for (int i = 0; i < 300; i++) {
        std::uniform_int_distribution<int32> months(-100000, 100000);
        std::uniform_int_distribution<int32> days(-1000000, 1000000);
        std::uniform_int_distribution<int64> micros(-INT64CONST(1000000000000000),
                                                    INT64CONST(1000000000000000));
        /* Zero fields often, as values mostly have them. */
        values.push_back(interval_of(i % 3 == 0 ? 0 : months(random),
                                     i % 4 == 0 ? 0 : days(random),
                                     i % 5 == 0 ? 0 : micros(random)));
    }
    int styles[] = {INTSTYLE_NORVEX, INTSTYLE_NORVEX_VERBOSE, INTSTYLE_SQL_STANDARD,
                    INTSTYLE_ISO_8601};
    for (int style : styles) {
        IntervalStyle = style;
        for (const Interval &value : values) {
            std::string text = interval_text(value);
            SoftInputResult result = interval_read(text.c_str());
            ASSERT_TRUE(result.ok) << text << ": " << result.message;
            EXPECT_EQ(interval_fields(*DatumGetIntervalP(result.value)), interval_fields(value))
                << "style " << style << ": " << text;
        }
    }
}

TEST_F(IntervalType, BinaryForm)
{
    Interval value = interval_of(0x0D0E0F10, 0x090A0B0C, INT64CONST(0x0102030405060708));
    std::vector<uint8> bytes = send_bytes(interval_send, interval_datum(value));
    EXPECT_EQ(bytes, (std::vector<uint8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    auto receive = [](const std::vector<uint8> &payload, int32 typmod) {
        return *DatumGetIntervalP(DirectFunctionCall3(interval_recv,
                                                      PointerGetDatum(message_of(payload)),
                                                      ObjectIdGetDatum(InvalidOid),
                                                      Int32GetDatum(typmod)));
    };
    EXPECT_EQ(interval_fields(receive(bytes, -1)), interval_fields(value));

    /* Any pattern travels, the infinities and negative fields included. */
    Interval values[] = {interval_infinity(true), interval_infinity(false),
                         interval_of(-1, -2, -3), interval_of(QZ_INT32_MAX, QZ_INT32_MIN, 0)};
    for (const Interval &v : values) {
        EXPECT_EQ(interval_fields(receive(send_bytes(interval_send, interval_datum(v)), -1)),
                  interval_fields(v));
    }

    /* The modifier applies on receipt. */
    Interval fractional = interval_of(1, 2, 1500000);
    EXPECT_EQ(interval_fields(receive(send_bytes(interval_send, interval_datum(fractional)),
                                      INTERVAL_TYPMOD(0, INTERVAL_FULL_RANGE))),
              interval_fields(interval_of(1, 2, 2000000)));
    EXPECT_EQ(interval_fields(receive(send_bytes(interval_send, interval_datum(fractional)),
                                      INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION,
                                                      INTERVAL_MASK(TOK_MONTH)))),
              interval_fields(interval_of(1, 0, 0)));

    auto [sqlstate, message] = error_of([&] {
        receive(std::vector<uint8>(bytes.begin(), bytes.begin() + 12), -1);
    });
    EXPECT_EQ(message, "insufficient data left in message");
}

std::vector<std::string> interval_warnings;

void
interval_capture_warning(ErrorData *edata)
{
    if (edata->level == WARNING)
        interval_warnings.push_back(edata->message);
    edata->to_server_log = false;
}

int32
interval_typmodin(std::vector<const char *> elements)
{
    return DatumGetInt32(
        DirectFunctionCall1(intervaltypmodin, PointerGetDatum(typmod_cstring_array(elements))));
}

std::string
interval_typmodout(int32 typmod)
{
    return std::string(
        DatumGetCString(DirectFunctionCall1(intervaltypmodout, Int32GetDatum(typmod))));
}

TEST_F(IntervalType, TypeModifiers)
{
    struct
    {
        int32 mask;
        const char *text;
        int32 least_field;
    } ranges[] = {
        {4, " year", 5},          {2, " month", 4},         {6, " year to month", 4},
        {8, " day", 3},           {1024, " hour", 2},       {1032, " day to hour", 2},
        {2048, " minute", 1},     {3072, " hour to minute", 1}, {3080, " day to minute", 1},
        {4096, " second", 0},     {6144, " minute to second", 0},
        {7168, " hour to second", 0}, {7176, " day to second", 0},
    };
    for (const auto &r : ranges) {
        std::string mask = std::to_string(r.mask);
        int32 typmod = interval_typmodin({mask.c_str()});
        EXPECT_EQ(typmod, r.mask * 65536 + 65535) << r.text;
        EXPECT_EQ(interval_typmodout(typmod), r.text);
        EXPECT_EQ(intervaltypmodleastfield(typmod), r.least_field) << r.text;

        int32 with_precision = interval_typmodin({mask.c_str(), "3"});
        EXPECT_EQ(with_precision, r.mask * 65536 + 3);
        EXPECT_EQ(interval_typmodout(with_precision), std::string(r.text) + "(3)");
    }
    EXPECT_EQ(interval_typmodin({"32767"}), -1);
    EXPECT_EQ(interval_typmodin({"32767", "2"}), 32767 * 65536 + 2);
    EXPECT_EQ(interval_typmodout(32767 * 65536 + 2), "(2)");
    EXPECT_EQ(interval_typmodout(-1), "");
    EXPECT_EQ(intervaltypmodleastfield(-1), 0);
    EXPECT_EQ(interval_typmodin({"7168", "0"}), 7168 * 65536);

    emit_log_hook_type saved_hook = emit_log_hook;
    emit_log_hook = interval_capture_warning;
    interval_warnings.clear();
    EXPECT_EQ(interval_typmodin({"32767", "7"}), 32767 * 65536 + 6);
    emit_log_hook = saved_hook;
    ASSERT_EQ(interval_warnings.size(), 1u);
    EXPECT_EQ(interval_warnings[0], "INTERVAL(7) precision reduced to maximum allowed, 6");

    struct
    {
        std::vector<const char *> elements;
        const char *message;
    } errors[] = {
        {{"5"}, "invalid INTERVAL type modifier"},
        {{"0"}, "invalid INTERVAL type modifier"},
        {{}, "invalid INTERVAL type modifier"},
        {{"4", "1", "2"}, "invalid INTERVAL type modifier"},
        {{"12", "1"}, "invalid INTERVAL type modifier"},
        {{"4", "-1"}, "INTERVAL(-1) precision must not be negative"},
    };
    for (const auto &e : errors) {
        auto [sqlstate, message] = error_of([&] { interval_typmodin(e.elements); });
        EXPECT_EQ(sqlstate, "22023") << e.message;
        EXPECT_EQ(message, e.message);
    }

    int32 unknown = INTERVAL_TYPMOD(3, 5);
    auto [sqlstate, message] = error_of([&] { interval_typmodout(unknown); });
    char expected[64];
    snprintf(expected, sizeof(expected), "invalid INTERVAL typmod: 0x%x", unknown);
    EXPECT_EQ(message, expected);
    std::tie(sqlstate, message) = error_of([&] { intervaltypmodleastfield(unknown); });
    EXPECT_EQ(message, expected);

    /* interval_scale applies a modifier to a value. */
    Datum scaled = DirectFunctionCall2(interval_scale,
                                       interval_datum(interval_of(1, 2, 3723456789)),
                                       Int32GetDatum(INTERVAL_TYPMOD(1, 7176)));
    EXPECT_EQ(interval_fields(*DatumGetIntervalP(scaled)),
              interval_fields(interval_of(1, 2, 3723500000)));
}

/* A length coercion goes when it can change no value; the source is then relabelled. */
TEST_F(IntervalType, PlannerSupport)
{
    auto simplify = [](int32 source_typmod, Datum target, bool target_null) -> Node * {
        Var *source = makeVar(1, 1, interval_test_type_oid, source_typmod, InvalidOid, 0);
        Const *typmod = makeConst(INT4OID, -1, InvalidOid, 4, target, target_null, true);
        FuncExpr *call = makeFuncExpr(F_INTERVAL_SCALE, interval_test_type_oid,
                                      list_make2(source, typmod), InvalidOid, InvalidOid,
                                      COERCE_IMPLICIT_CAST);
        SimplifySupportRequest request = {};
        request.type = T_SimplifySupportRequest;
        request.fcall = call;
        return (Node *) DatumGetPointer(
            DirectFunctionCall1(interval_support, PointerGetDatum(&request)));
    };
    const int32 day_to_second = 7176;
    const int32 hour_range = 1024;
    struct
    {
        int32 source_typmod;
        int32 target_typmod;
        bool dropped;
    } cases[] = {
        {INTERVAL_TYPMOD(3, day_to_second), -1, true},
        {-1, INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, INTERVAL_FULL_RANGE), true},
        {-1, INTERVAL_TYPMOD(6, INTERVAL_FULL_RANGE), true},
        {-1, INTERVAL_TYPMOD(5, INTERVAL_FULL_RANGE), false},
        {INTERVAL_TYPMOD(3, day_to_second), INTERVAL_TYPMOD(4, day_to_second), true},
        {INTERVAL_TYPMOD(3, day_to_second), INTERVAL_TYPMOD(2, day_to_second), false},
        {-1, INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, hour_range), false},
        /* Above seconds the precision is moot. */
        {INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, hour_range),
         INTERVAL_TYPMOD(0, day_to_second), true},
        {INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, hour_range),
         INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, 4), false},
    };
    for (const auto &c : cases) {
        Node *result = simplify(c.source_typmod, Int32GetDatum(c.target_typmod), false);
        if (!c.dropped) {
            EXPECT_EQ(result, nullptr) << c.source_typmod << " -> " << c.target_typmod;
            continue;
        }
        ASSERT_NE(result, nullptr) << c.source_typmod << " -> " << c.target_typmod;
        EXPECT_EQ(exprTypmod(result), c.target_typmod);
    }
    EXPECT_EQ(simplify(-1, 0, true), nullptr);

    ErrorSaveArea other = {};
    other.type = T_ErrorSaveArea;
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(interval_support, PointerGetDatum(&other))),
              nullptr);
}

/* ----------------------------------------------------------------
 * Order and hashing
 * ----------------------------------------------------------------
 */

int32
interval_compare(const Interval &a, const Interval &b)
{
    return DatumGetInt32(DirectFunctionCall2(interval_cmp, interval_datum(a), interval_datum(b)));
}

TEST_F(IntervalType, OrderOfTheLinearKey)
{
    /* Strictly increasing. */
    std::vector<Interval> ordered = {
        interval_infinity(false),
        interval_of(QZ_INT32_MIN, QZ_INT32_MIN, QZ_INT64_MIN + 1),
        interval_of(0, QZ_INT32_MIN, QZ_INT64_MIN),
        interval_of(-1, 0, 0),
        interval_of(0, -1, -1),
        interval_of(0, -1, 0),
        interval_of(0, 0, -1),
        interval_of(0, 0, 0),
        interval_of(0, 0, 1),
        interval_of(0, 1, -1),
        interval_of(0, 1, 0),
        interval_of(1, -29, 1),
        interval_of(1, 0, -1),
        interval_of(1, 0, 0),
        interval_of(0, 0, QZ_INT64_MAX),
        interval_of(QZ_INT32_MAX, QZ_INT32_MAX, QZ_INT64_MAX - 1),
        interval_infinity(true),
    };
    QzFunction operators[] = {interval_lt, interval_le, interval_eq, interval_ne, interval_ge,
                              interval_gt};
    for (size_t i = 0; i < ordered.size(); i++) {
        for (size_t j = 0; j < ordered.size(); j++) {
            int expected = (i < j) ? -1 : (i > j) ? 1 : 0;
            Datum a = interval_datum(ordered[i]);
            Datum b = interval_datum(ordered[j]);
            EXPECT_EQ(interval_compare(ordered[i], ordered[j]), expected) << i << " " << j;
            bool answers[6] = {expected < 0, expected <= 0, expected == 0,
                               expected != 0, expected >= 0, expected > 0};
            for (int k = 0; k < 6; k++)
                EXPECT_EQ(DatumGetBool(DirectFunctionCall2(operators[k], a, b)), answers[k])
                    << i << " " << j << " operator " << k;
        }
    }
}

TEST_F(IntervalType, EqualKeysCompareAndHashAlike)
{
    std::vector<Interval> month_like = {interval_of(1, 0, 0), interval_of(0, 30, 0),
                                        interval_of(0, 0, 720 * USECS_PER_HOUR),
                                        interval_of(2, -30, 0), interval_of(0, 31, -USECS_PER_DAY)};
    Datum first = interval_datum(month_like[0]);
    uint32 hash = DatumGetUInt32(DirectFunctionCall1(interval_hash, first));
    uint64 hash_seeded = DatumGetUInt64(
        DirectFunctionCall2(interval_hash_extended, first, Int64GetDatum(42)));
    for (const Interval &value : month_like) {
        Datum datum = interval_datum(value);
        EXPECT_EQ(interval_compare(month_like[0], value), 0) << interval_fields(value);
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(interval_eq, first, datum)));
        EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(interval_hash, datum)), hash);
        EXPECT_EQ(DatumGetUInt64(
                      DirectFunctionCall2(interval_hash_extended, datum, Int64GetDatum(42))),
                  hash_seeded);
    }
    /* The seed matters, and a different value hashes differently here. */
    EXPECT_NE(DatumGetUInt64(DirectFunctionCall2(interval_hash_extended, first, Int64GetDatum(7))),
              hash_seeded);
    EXPECT_NE(DatumGetUInt32(DirectFunctionCall1(interval_hash,
                                                 interval_datum(interval_of(0, 29, 0)))),
              hash);

    /* On equal keys larger and smaller both give the second argument. */
    Datum month = interval_datum(interval_of(1, 0, 0));
    Datum days = interval_datum(interval_of(0, 30, 0));
    EXPECT_EQ(DirectFunctionCall2(interval_larger, month, days), days);
    EXPECT_EQ(DirectFunctionCall2(interval_smaller, month, days), days);
    EXPECT_EQ(DirectFunctionCall2(interval_larger, days, month), month);
    Datum small = interval_datum(interval_of(0, 0, 1));
    EXPECT_EQ(DirectFunctionCall2(interval_larger, month, small), month);
    EXPECT_EQ(DirectFunctionCall2(interval_smaller, month, small), small);
    EXPECT_EQ(DirectFunctionCall2(interval_smaller, small, month), small);

    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(interval_finite,
                                                  interval_datum(interval_infinity(true)))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(interval_finite,
                                                  interval_datum(interval_infinity(false)))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(
        interval_finite, interval_datum(interval_of(QZ_INT32_MAX, QZ_INT32_MAX, 0)))));
}

/* ----------------------------------------------------------------
 * Arithmetic
 * ----------------------------------------------------------------
 */

/* The result fields of a binary interval function, or "error: <message>". */
std::string
interval_binary(QzFunction function, Datum a, Datum b)
{
    std::string result;
    auto [sqlstate, message] = error_of([&] {
        result = interval_fields(*DatumGetIntervalP(DirectFunctionCall2(function, a, b)));
    });
    if (!message.empty())
        return "error " + sqlstate + ": " + message;
    return result;
}

const std::string interval_overflow_error = "error 22008: interval out of range";

TEST_F(IntervalType, NegationAndSums)
{
    Interval plus = interval_infinity(true);
    Interval minus = interval_infinity(false);
    auto negate = [](const Interval &v) {
        std::string result;
        auto [sqlstate, message] = error_of([&] {
            result = interval_fields(*DatumGetIntervalP(
                DirectFunctionCall1(interval_um, interval_datum(v))));
        });
        return message.empty() ? result : "error " + sqlstate + ": " + message;
    };
    EXPECT_EQ(negate(interval_of(1, -2, 3)), interval_fields(interval_of(-1, 2, -3)));
    EXPECT_EQ(negate(plus), interval_fields(minus));
    EXPECT_EQ(negate(minus), interval_fields(plus));
    EXPECT_EQ(negate(interval_of(0, 0, QZ_INT64_MIN)), interval_overflow_error);
    EXPECT_EQ(negate(interval_of(0, QZ_INT32_MIN, 0)), interval_overflow_error);
    EXPECT_EQ(negate(interval_of(QZ_INT32_MIN, 0, 0)), interval_overflow_error);
    EXPECT_EQ(negate(interval_of(-QZ_INT32_MAX, -QZ_INT32_MAX, -QZ_INT64_MAX)),
              interval_overflow_error);

    Interval finite = interval_of(1, 2, 3);
    struct
    {
        Interval a;
        Interval b;
        std::string sum;
        std::string difference;
    } cases[] = {
        {finite, interval_of(-1, 5, 7), interval_fields(interval_of(0, 7, 10)),
         interval_fields(interval_of(2, -3, -4))},
        {plus, minus, interval_overflow_error, interval_fields(plus)},
        {minus, plus, interval_overflow_error, interval_fields(minus)},
        {plus, plus, interval_fields(plus), interval_overflow_error},
        {minus, minus, interval_fields(minus), interval_overflow_error},
        {finite, plus, interval_fields(plus), interval_fields(minus)},
        {finite, minus, interval_fields(minus), interval_fields(plus)},
        {plus, finite, interval_fields(plus), interval_fields(plus)},
        {minus, finite, interval_fields(minus), interval_fields(minus)},
        {interval_of(QZ_INT32_MAX, 0, 0), interval_of(1, 0, 0), interval_overflow_error,
         interval_fields(interval_of(QZ_INT32_MAX - 1, 0, 0))},
        {interval_of(0, QZ_INT32_MIN, 0), interval_of(0, 1, 0),
         interval_fields(interval_of(0, QZ_INT32_MIN + 1, 0)), interval_overflow_error},
        {interval_of(0, 0, QZ_INT64_MAX), interval_of(0, 0, -1),
         interval_fields(interval_of(0, 0, QZ_INT64_MAX - 1)), interval_overflow_error},
        /* Finite arguments whose sum would read as +infinity. */
        {interval_of(QZ_INT32_MAX, QZ_INT32_MAX, QZ_INT64_MAX - 1), interval_of(0, 0, 1),
         interval_overflow_error,
         interval_fields(interval_of(QZ_INT32_MAX, QZ_INT32_MAX, QZ_INT64_MAX - 2))},
        {interval_of(QZ_INT32_MIN, QZ_INT32_MIN, QZ_INT64_MIN + 1), interval_of(0, 0, -1),
         interval_overflow_error,
         interval_fields(interval_of(QZ_INT32_MIN, QZ_INT32_MIN, QZ_INT64_MIN + 2))},
    };
    for (const auto &c : cases) {
        Datum a = interval_datum(c.a);
        Datum b = interval_datum(c.b);
        EXPECT_EQ(interval_binary(interval_pl, a, b), c.sum)
            << interval_fields(c.a) << " + " << interval_fields(c.b);
        EXPECT_EQ(interval_binary(interval_mi, a, b), c.difference)
            << interval_fields(c.a) << " - " << interval_fields(c.b);
    }

    /* The internal forms leave the target untouched on failure. */
    Interval target = interval_of(9, 9, 9);
    Interval big = interval_of(QZ_INT32_MAX, 0, 0);
    Interval one = interval_of(1, 0, 0);
    error_of([&] { finite_interval_pl(&big, &one, &target); });
    EXPECT_EQ(interval_fields(target), interval_fields(interval_of(9, 9, 9)));
    Interval unnegatable = interval_of(0, 0, QZ_INT64_MIN);
    error_of([&] { interval_um_internal(&unnegatable, &target); });
    EXPECT_EQ(interval_fields(target), interval_fields(interval_of(9, 9, 9)));
}

TEST_F(IntervalType, ScalingByAFactor)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Interval day = interval_of(0, 1, 0);
    Interval month = interval_of(1, 0, 0);
    Interval zero = interval_of(0, 0, 0);
    Interval plus = interval_infinity(true);
    Interval minus = interval_infinity(false);
    struct
    {
        QzFunction function;
        Interval value;
        double factor;
        std::string expected;
    } cases[] = {
        {interval_mul, day, 0.5, interval_fields(interval_of(0, 0, 12 * USECS_PER_HOUR))},
        {interval_mul, month, 0.5, interval_fields(interval_of(0, 15, 0))},
        {interval_mul, day, 30, interval_fields(interval_of(0, 30, 0))},
        {interval_mul, interval_of(1, 1, USECS_PER_SEC), 2.5,
         interval_fields(interval_of(2, 17, 12 * USECS_PER_HOUR + 2500000))},
        {interval_mul, interval_of(1, 0, 0), 1.0 / 3,
         interval_fields(interval_of(0, 10, 0))},
        {interval_mul, interval_of(0, 1, 0), -0.25,
         interval_fields(interval_of(0, 0, -6 * USECS_PER_HOUR))},
        {interval_mul, interval_of(3, 0, 0), 0.7,
         interval_fields(interval_of(2, 3, 0))},
        {interval_mul, day, nan, interval_overflow_error},
        {interval_mul, day, inf, interval_fields(plus)},
        {interval_mul, day, -inf, interval_fields(minus)},
        {interval_mul, interval_of(0, -1, 0), inf, interval_fields(minus)},
        {interval_mul, zero, inf, interval_overflow_error},
        {interval_mul, interval_of(1, -30, 0), inf, interval_overflow_error},
        {interval_mul, plus, 0, interval_overflow_error},
        {interval_mul, plus, nan, interval_overflow_error},
        {interval_mul, plus, -2, interval_fields(minus)},
        {interval_mul, minus, 3, interval_fields(minus)},
        {interval_mul, plus, inf, interval_fields(plus)},
        {interval_mul, interval_of(QZ_INT32_MAX, 0, 0), 2, interval_overflow_error},
        {interval_mul, interval_of(0, QZ_INT32_MAX, 0), 1.5, interval_overflow_error},
        {interval_mul, interval_of(0, 0, QZ_INT64_MAX), 2, interval_overflow_error},
        /* Whole factors never cascade upward. */
        {interval_mul, interval_of(0, QZ_INT32_MAX - 1, USECS_PER_DAY), 1,
         interval_fields(interval_of(0, QZ_INT32_MAX - 1, USECS_PER_DAY))},
        {interval_mul, interval_of(1, QZ_INT32_MAX, 0), 1.0,
         interval_fields(interval_of(1, QZ_INT32_MAX, 0))},
        /* The days a month's fraction cascades into overflow the days. */
        {interval_mul, interval_of(1, 1431655764, 0), 1.5, interval_overflow_error},
        /* Fractions of a month and of a day that add up to more than a day. */
        {interval_mul, interval_of(1, 1, 0), 1.99,
         interval_fields(interval_of(1, 31, 59616 * USECS_PER_SEC))},
        {interval_div, month, 3, interval_fields(interval_of(0, 10, 0))},
        {interval_div, day, 3, interval_fields(interval_of(0, 0, 8 * USECS_PER_HOUR))},
        {interval_div, day, 0, "error 22012: division by zero"},
        {interval_div, plus, 0, "error 22012: division by zero"},
        {interval_div, day, nan, interval_overflow_error},
        {interval_div, day, inf, interval_fields(zero)},
        {interval_div, plus, inf, interval_overflow_error},
        {interval_div, plus, -2, interval_fields(minus)},
        {interval_div, minus, 2, interval_fields(minus)},
        {interval_div, interval_of(0, 0, QZ_INT64_MAX), 0.5, interval_overflow_error},
        {interval_div, interval_of(-7, -3, -5), -1, interval_fields(interval_of(7, 3, 5))},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(interval_binary(c.function, interval_datum(c.value), Float8GetDatum(c.factor)),
                  c.expected)
            << (c.function == interval_mul ? "mul " : "div ") << interval_fields(c.value)
            << " by " << c.factor;
    }

    /* mul_d_interval takes the factor first. */
    EXPECT_EQ(interval_binary(mul_d_interval, Float8GetDatum(0.5), interval_datum(month)),
              interval_fields(interval_of(0, 15, 0)));
}

TEST_F(IntervalType, Justify)
{
    const int64 hour = USECS_PER_HOUR;
    const int64 day = USECS_PER_DAY;
    struct
    {
        QzFunction function;
        Interval value;
        std::string expected;
    } cases[] = {
        {interval_justify_hours, interval_of(0, 0, 36 * hour),
         interval_fields(interval_of(0, 1, 12 * hour))},
        {interval_justify_hours, interval_of(0, -1, hour),
         interval_fields(interval_of(0, 0, -23 * hour))},
        {interval_justify_hours, interval_of(0, 1, -hour),
         interval_fields(interval_of(0, 0, 23 * hour))},
        {interval_justify_hours, interval_of(5, 0, -50 * hour),
         interval_fields(interval_of(5, -2, -2 * hour))},
        {interval_justify_hours, interval_of(0, QZ_INT32_MAX, day), interval_overflow_error},
        {interval_justify_days, interval_of(0, 35, 0), interval_fields(interval_of(1, 5, 0))},
        {interval_justify_days, interval_of(-1, 5, 0), interval_fields(interval_of(0, -25, 0))},
        {interval_justify_days, interval_of(1, -5, 0), interval_fields(interval_of(0, 25, 0))},
        {interval_justify_days, interval_of(0, 0, 100 * day),
         interval_fields(interval_of(0, 0, 100 * day))},
        {interval_justify_days, interval_of(QZ_INT32_MAX, 30, 0), interval_overflow_error},
        {interval_justify_interval, interval_of(1, 0, -hour),
         interval_fields(interval_of(0, 29, 23 * hour))},
        {interval_justify_interval, interval_of(-1, 0, hour),
         interval_fields(interval_of(0, -29, -23 * hour))},
        {interval_justify_interval, interval_of(0, 29, 25 * hour),
         interval_fields(interval_of(1, 0, hour))},
        {interval_justify_interval, interval_of(0, -29, -25 * hour),
         interval_fields(interval_of(-1, 0, -hour))},
        {interval_justify_interval, interval_of(1, -1, hour),
         interval_fields(interval_of(0, 29, hour))},
        /* Days at their limit stay representable: months are taken out first. */
        {interval_justify_interval, interval_of(0, QZ_INT32_MAX, day),
         interval_fields(interval_of(QZ_INT32_MAX / 30, QZ_INT32_MAX % 30 + 1, 0))},
        {interval_justify_interval, interval_of(QZ_INT32_MAX, 30, 0), interval_overflow_error},
    };
    for (const auto &c : cases) {
        std::string result;
        auto [sqlstate, message] = error_of([&] {
            result = interval_fields(
                *DatumGetIntervalP(DirectFunctionCall1(c.function, interval_datum(c.value))));
        });
        if (!message.empty())
            result = "error " + sqlstate + ": " + message;
        EXPECT_EQ(result, c.expected) << interval_fields(c.value);
    }

    /* Infinities pass through every justify function unchanged. */
    QzFunction functions[] = {interval_justify_hours, interval_justify_days,
                              interval_justify_interval};
    for (QzFunction function : functions) {
        for (bool positive : {true, false}) {
            Interval infinite = interval_infinity(positive);
            EXPECT_EQ(interval_fields(*DatumGetIntervalP(
                          DirectFunctionCall1(function, interval_datum(infinite)))),
                      interval_fields(infinite));
        }
    }

    /* Justification never changes the linear key. */
    Interval argument = interval_of(3, -95, 49 * hour + 7);
    for (QzFunction function : functions) {
        Interval justified =
            *DatumGetIntervalP(DirectFunctionCall1(function, interval_datum(argument)));
        EXPECT_EQ(interval_compare(justified, argument), 0) << interval_fields(justified);
    }
}

TEST_F(IntervalType, BrokenDownFields)
{
    BrokenDownInterval itm;
    interval2itm(interval_of(-14, -3, -(4 * USECS_PER_HOUR + 5 * USECS_PER_MINUTE + 6500000)),
                 &itm);
    EXPECT_EQ(itm.tm_year, -1);
    EXPECT_EQ(itm.tm_mon, -2);
    EXPECT_EQ(itm.tm_mday, -3);
    EXPECT_EQ(itm.tm_hour, -4);
    EXPECT_EQ(itm.tm_min, -5);
    EXPECT_EQ(itm.tm_sec, -6);
    EXPECT_EQ(itm.tm_usec, -500000);

    Interval span;
    ASSERT_EQ(itm2interval(&itm, &span), 0);
    EXPECT_EQ(interval_fields(span),
              interval_fields(interval_of(-14, -3,
                                          -(4 * USECS_PER_HOUR + 5 * USECS_PER_MINUTE + 6500000))));

    /* Each limit of the rebuild. */
    BrokenDownInterval fields = {};
    fields.tm_year = 178956970;
    fields.tm_mon = 8;
    EXPECT_EQ(itm2interval(&fields, &span), -1);
    fields = {};
    fields.tm_hour = INT64CONST(2562047789);
    EXPECT_EQ(itm2interval(&fields, &span), -1);
    fields.tm_hour = INT64CONST(2562047788);
    fields.tm_min = 1;
    EXPECT_EQ(itm2interval(&fields, &span), -1);
    fields.tm_min = 0;
    fields.tm_sec = 54;
    fields.tm_usec = 775807;
    ASSERT_EQ(itm2interval(&fields, &span), 0);
    EXPECT_EQ(span.interval_micros, QZ_INT64_MAX);
    /* The same fields with the other two at their maxima would be +infinity. */
    interval2itm(interval_infinity(true), &fields);
    EXPECT_EQ(itm2interval(&fields, &span), -1);

    BrokenDownIntervalInput input = {};
    input.tm_year = -178956970;
    input.tm_mon = -8;
    input.tm_usec = QZ_INT64_MIN;
    ASSERT_EQ(itmin2interval(&input, &span), 0);
    EXPECT_EQ(span.interval_months, QZ_INT32_MIN);
    input.tm_mon = -9;
    EXPECT_EQ(itmin2interval(&input, &span), -1);
}

} // namespace
