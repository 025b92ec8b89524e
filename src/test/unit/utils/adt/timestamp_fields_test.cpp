/*
 * timestamp_fields_test.cpp
 *    date_trunc, date_bin, date_part and EXTRACT on timestamps and intervals: the calendar
 *    rules of each unit (ISO weeks, astronomical years, centuries that start in year 1),
 *    offsets worked out again after truncating across a daylight-saving change, bins
 *    before their origin, the float8 and numeric forms of each field, infinite inputs, and
 *    which unit errors are "not recognized" and which "not supported".
 */
#include "datetime_test_support.h"

#include <cmath>
#include <vector>

#include "catalog/qz_type.h"
#include "utils/lsyscache.h"
#include "utils/numeric.h"
#include "utils/varlena.h"

namespace {

class TimestampFields : public DateTimeTest
{
  protected:
    void SetUp() override
    {
        DateTimeTest::SetUp();
        /* The type names that unit errors show. */
        const std::pair<Oid, const char *> names[] = {
            {TIMESTAMPOID, "timestamp without time zone"},
            {TIMESTAMPTZOID, "timestamp with time zone"},
            {INTERVALOID, "interval"}};
        for (const auto &[oid, name] : names) {
            PlaceholderTypeRow row = {};
            row.oid = oid;
            row.name = name;
            placeholder_catalog_add_type(&row);
        }
    }
    void TearDown() override
    {
        placeholder_catalog_clear();
        DateTimeTest::TearDown();
    }
};

Datum
tsfields_text(const char *text)
{
    return PointerGetDatum(cstring_to_text(text));
}

Datum
tsfields_ts(const char *text)
{
    return DirectFunctionCall3(timestamp_in, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid),
                               Int32GetDatum(-1));
}

Datum
tsfields_tstz(const char *text)
{
    return DirectFunctionCall3(timestamptz_in, CStringGetDatum(text),
                               ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
}

Datum
tsfields_iv(const char *text)
{
    return DirectFunctionCall3(interval_in, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid),
                               Int32GetDatum(-1));
}

std::string
tsfields_numeric_text(Datum value)
{
    return output_text(numeric_out, value);
}

/* A field through both forms: EXTRACT's numeric text and date_part's float8. */
struct TsFieldsPart
{
    std::string numeric;
    double float8;
};

TsFieldsPart
tsfields_part(QzFunction part, QzFunction extract, const char *unit, Datum value)
{
    TsFieldsPart result;
    Datum unit_text = tsfields_text(unit);
    result.numeric = tsfields_numeric_text(DirectFunctionCall2(extract, unit_text, value));
    result.float8 = DatumGetFloat8(DirectFunctionCall2(part, unit_text, value));
    return result;
}

/* Calls a two-argument function and says whether its result was null. */
bool
tsfields_is_null(QzFunction function, Datum a, Datum b)
{
    LOCAL_FCINFO(fcinfo, 2);
    InitFunctionCallRecord(*fcinfo, nullptr, 2, InvalidOid, nullptr, nullptr);
    fcinfo->args[0].value = a;
    fcinfo->args[0].is_null = false;
    fcinfo->args[1].value = b;
    fcinfo->args[1].is_null = false;
    (void) function(fcinfo);
    return fcinfo->is_null;
}

TEST_F(TimestampFields, TruncationOfTimestamps)
{
    struct
    {
        const char *unit;
        const char *value;
        const char *expected;
    } cases[] = {
        {"microseconds", "2001-02-16 20:38:40.123456", "2001-02-16 20:38:40.123456"},
        {"milliseconds", "2001-02-16 20:38:40.123456", "2001-02-16 20:38:40.123"},
        {"second", "2001-02-16 20:38:40.123456", "2001-02-16 20:38:40"},
        {"MINUTE", "2001-02-16 20:38:40.123456", "2001-02-16 20:38:00"},
        {"hour", "2001-02-16 20:38:40.123456", "2001-02-16 20:00:00"},
        {"day", "2001-02-16 20:38:40.123456", "2001-02-16 00:00:00"},
        {"week", "2001-02-16 20:38:40.123456", "2001-02-12 00:00:00"},
        {"month", "2001-02-16 20:38:40.123456", "2001-02-01 00:00:00"},
        {"quarter", "2001-05-16 20:38:40", "2001-04-01 00:00:00"},
        {"year", "2001-02-16 20:38:40.123456", "2001-01-01 00:00:00"},
        {"decade", "2001-02-16 20:38:40.123456", "2000-01-01 00:00:00"},
        {"century", "2001-02-16 20:38:40.123456", "2001-01-01 00:00:00"},
        {"century", "2000-12-31 23:59:59", "1901-01-01 00:00:00"},
        {"millennium", "2001-02-16 20:38:40.123456", "2001-01-01 00:00:00"},
        {"millennium", "2000-02-16", "1001-01-01 00:00:00"},
        /* Astronomical years: 1 BC is year 0 and opens its decade. */
        {"century", "0001-06-01 BC", "0100-01-01 00:00:00 BC"},
        {"decade", "0001-06-01 BC", "0001-01-01 00:00:00 BC"},
        {"decade", "0005-06-01", "0001-01-01 00:00:00 BC"},
        {"decade", "0002-06-01 BC", "0011-01-01 00:00:00 BC"},
        {"millennium", "0001-06-01 BC", "1000-01-01 00:00:00 BC"},
        /* ISO weeks across the turn of the year. */
        {"week", "2005-01-01", "2004-12-27 00:00:00"},
        {"week", "2008-12-31", "2008-12-29 00:00:00"},
        {"week", "2010-01-03 12:00", "2009-12-28 00:00:00"},
        {"day", "infinity", "infinity"},
        {"millennium", "-infinity", "-infinity"},
    };
    for (const auto &c : cases) {
        Datum result = DirectFunctionCall2(timestamp_trunc, tsfields_text(c.unit),
                                           tsfields_ts(c.value));
        EXPECT_EQ(output_text(timestamp_out, result), c.expected) << c.unit << " " << c.value;
    }
}

TEST_F(TimestampFields, TruncationWithZonesKeepsOrRedeterminesTheOffset)
{
    set_zone("America/New_York");
    struct
    {
        const char *unit;
        const char *value;
        const char *expected;
    } cases[] = {
        /* The day of the spring change: local midnight was still standard time. */
        {"day", "2021-03-14 12:00-04", "2021-03-14 00:00:00-05"},
        {"hour", "2021-03-14 03:30-04", "2021-03-14 03:00:00-04"},
        /* The repeated hour of the autumn change keeps the instant's own offset. */
        {"hour", "2021-11-07 01:30-05", "2021-11-07 01:00:00-05"},
        {"hour", "2021-11-07 01:30-04", "2021-11-07 01:00:00-04"},
        {"month", "2021-07-15 08:00-04", "2021-07-01 00:00:00-04"},
        {"year", "2021-07-15 08:00-04", "2021-01-01 00:00:00-05"},
    };
    for (const auto &c : cases) {
        Datum result = DirectFunctionCall2(timestamptz_trunc, tsfields_text(c.unit),
                                           tsfields_tstz(c.value));
        EXPECT_EQ(output_text(timestamptz_out, result), c.expected) << c.unit << " " << c.value;
    }

    /* A named zone instead of the session zone. */
    set_zone("UTC");
    Datum result = DirectFunctionCall3(timestamptz_trunc_zone, tsfields_text("day"),
                                       tsfields_tstz("2001-02-16 20:38:40+00"),
                                       tsfields_text("Australia/Sydney"));
    EXPECT_EQ(output_text(timestamptz_out, result), "2001-02-16 13:00:00+00");
    EXPECT_EQ(error_of([] {
                  DirectFunctionCall3(timestamptz_trunc_zone, tsfields_text("day"),
                                      tsfields_tstz("2001-02-16 20:38:40+00"),
                                      tsfields_text("Mars/Olympus"));
              }).second,
              "time zone \"Mars/Olympus\" not recognized");
}

TEST_F(TimestampFields, TruncationOfIntervals)
{
    struct
    {
        const char *unit;
        const char *value;
        const char *expected;
    } cases[] = {
        {"month", "1 year 5 months 3 days 04:05:06.789", "1 year 5 mons"},
        {"quarter", "1 year 5 months 3 days 04:05:06.789", "1 year 3 mons"},
        {"quarter", "-1 year -5 months", "-1 years -3 mons"},
        {"day", "1 year 5 months 3 days 04:05:06.789", "1 year 5 mons 3 days"},
        {"hour", "3 days 04:05:06.789", "3 days 04:00:00"},
        {"milliseconds", "00:00:06.789123", "00:00:06.789"},
        {"second", "-00:00:06.789123", "-00:00:06"},
        {"decade", "1234 years 11 months", "1230 years"},
        {"century", "-1234 years", "-1200 years"},
        {"millennium", "2999 years", "2000 years"},
        {"year", "infinity", "infinity"},
        {"microseconds", "-infinity", "-infinity"},
    };
    for (const auto &c : cases) {
        Datum result = DirectFunctionCall2(interval_trunc, tsfields_text(c.unit),
                                           tsfields_iv(c.value));
        EXPECT_EQ(output_text(interval_out, result), c.expected) << c.unit << " " << c.value;
    }

    ErrorData *error = capture_error([] {
        DirectFunctionCall2(interval_trunc, tsfields_text("week"), tsfields_iv("1 day"));
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(unpack_sql_state(error->sqlstate)), "0A000");
    EXPECT_STREQ(error->message, "unit \"week\" not supported for type interval");
    EXPECT_STREQ(error->detail, "Months usually have fractional weeks.");
}

TEST_F(TimestampFields, UnitErrors)
{
    struct
    {
        std::function<void()> call;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {[] { DirectFunctionCall2(timestamp_trunc, tsfields_text("julian"), tsfields_ts("2001-01-01")); },
         "22023", "unit \"julian\" not recognized for type timestamp without time zone"},
        {[] { DirectFunctionCall2(timestamp_trunc, tsfields_text("timezone"), tsfields_ts("2001-01-01")); },
         "0A000", "unit \"timezone\" not supported for type timestamp without time zone"},
        {[] { DirectFunctionCall2(timestamp_trunc, tsfields_text("timezone"), tsfields_ts("infinity")); },
         "0A000", "unit \"timezone\" not supported for type timestamp without time zone"},
        {[] { DirectFunctionCall2(timestamp_trunc, tsfields_text("FOO"), tsfields_ts("infinity")); },
         "22023", "unit \"foo\" not recognized for type timestamp without time zone"},
        {[] { DirectFunctionCall2(timestamptz_trunc, tsfields_text("epoch"), tsfields_tstz("2001-01-01")); },
         "22023", "unit \"epoch\" not recognized for type timestamp with time zone"},
        {[] { DirectFunctionCall2(interval_trunc, tsfields_text("dow"), tsfields_iv("1 day")); },
         "22023", "unit \"dow\" not recognized for type interval"},
        {[] { DirectFunctionCall2(timestamp_part, tsfields_text("timezone"), tsfields_ts("2001-01-01")); },
         "0A000", "unit \"timezone\" not supported for type timestamp without time zone"},
        {[] { DirectFunctionCall2(timestamp_part, tsfields_text("now"), tsfields_ts("2001-01-01")); },
         "0A000", "unit \"now\" not supported for type timestamp without time zone"},
        {[] { DirectFunctionCall2(timestamp_part, tsfields_text("now"), tsfields_ts("infinity")); },
         "0A000", "unit \"now\" not supported for type timestamp without time zone"},
        {[] { DirectFunctionCall2(extract_timestamptz, tsfields_text("bogus"), tsfields_tstz("infinity")); },
         "22023", "unit \"bogus\" not recognized for type timestamp with time zone"},
        {[] { DirectFunctionCall2(interval_part, tsfields_text("now"), tsfields_iv("1 day")); },
         "22023", "unit \"now\" not recognized for type interval"},
        {[] { DirectFunctionCall2(interval_part, tsfields_text("now"), tsfields_iv("infinity")); },
         "0A000", "unit \"now\" not supported for type interval"},
        {[] { DirectFunctionCall2(interval_part, tsfields_text("dow"), tsfields_iv("1 day")); },
         "0A000", "unit \"dow\" not supported for type interval"},
        {[] { DirectFunctionCall2(extract_interval, tsfields_text("timezone"), tsfields_iv("1 day")); },
         "0A000", "unit \"timezone\" not supported for type interval"},
    };
    for (const auto &c : cases) {
        auto [sqlstate, message] = error_of(c.call);
        EXPECT_EQ(sqlstate, c.sqlstate) << c.message;
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(TimestampFields, Binning)
{
    struct
    {
        const char *stride;
        const char *value;
        const char *origin;
        const char *expected;
    } cases[] = {
        {"15 minutes", "2020-02-11 15:44:17", "2001-01-01", "2020-02-11 15:30:00"},
        {"1 hour", "2000-12-31 23:59:59.999999", "2001-01-01", "2000-12-31 23:00:00"},
        {"1 hour", "2001-01-01 00:00", "2001-01-01", "2001-01-01 00:00:00"},
        {"1 hour", "2000-12-31 23:00", "2001-01-01", "2000-12-31 23:00:00"},
        {"1 day 2 hours", "2020-01-03 00:00", "2020-01-01", "2020-01-02 02:00:00"},
        {"10 seconds", "infinity", "2001-01-01", "infinity"},
    };
    for (const auto &c : cases) {
        Datum result = DirectFunctionCall3(timestamp_bin, tsfields_iv(c.stride),
                                           tsfields_ts(c.value), tsfields_ts(c.origin));
        EXPECT_EQ(output_text(timestamp_out, result), c.expected) << c.stride << " " << c.value;
        Datum tz_result = DirectFunctionCall3(timestamptz_bin, tsfields_iv(c.stride),
                                              tsfields_tstz(c.value), tsfields_tstz(c.origin));
        EXPECT_EQ(output_text(timestamptz_out, tz_result),
                  strcmp(c.expected, "infinity") == 0 ? std::string("infinity")
                                                      : std::string(c.expected) + "+00");
    }

    struct
    {
        const char *stride;
        const char *value;
        const char *origin;
        const char *sqlstate;
        const char *message;
    } errors[] = {
        {"0 days", "2020-01-01", "2001-01-01", "22008", "stride must be greater than zero"},
        {"-1 hour", "2020-01-01", "2001-01-01", "22008", "stride must be greater than zero"},
        {"1 day -24 hours", "2020-01-01", "2001-01-01", "22008", "stride must be greater than zero"},
        {"1 month", "2020-01-01", "2001-01-01", "0A000",
         "timestamps cannot be binned into intervals containing months or years"},
        {"infinity", "2020-01-01", "2001-01-01", "22008",
         "timestamps cannot be binned into infinite intervals"},
        {"1 hour", "2020-01-01", "-infinity", "22008", "origin out of range"},
        {"2147483647 days", "2020-01-01", "2001-01-01", "22008", "interval out of range"},
        {"1 hour", "294276-12-31 23:00", "4713-01-01 BC", "22008", "interval out of range"},
        {"100000 days", "4713-01-02 BC", "2000-01-01", "22008", "timestamp out of range"},
    };
    for (const auto &e : errors) {
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall3(timestamp_bin, tsfields_iv(e.stride), tsfields_ts(e.value),
                                tsfields_ts(e.origin));
        });
        EXPECT_EQ(sqlstate, e.sqlstate) << e.stride << " " << e.value;
        EXPECT_EQ(message, e.message) << e.stride << " " << e.value;
    }
}

TEST_F(TimestampFields, ExtractionFromTimestamps)
{
    struct
    {
        const char *unit;
        const char *value;
        const char *numeric;
        double float8;
    } cases[] = {
        {"second", "2001-02-16 20:38:40.5", "40.500000", 40.5},
        {"milliseconds", "2001-02-16 20:38:40.5", "40500.000", 40500},
        {"microseconds", "2001-02-16 20:38:40.5", "40500000", 40500000},
        {"minute", "2001-02-16 20:38:40.5", "38", 38},
        {"hour", "2001-02-16 20:38:40.5", "20", 20},
        {"day", "2001-02-16 20:38:40.5", "16", 16},
        {"month", "2001-02-16 20:38:40.5", "2", 2},
        {"quarter", "2001-11-16", "4", 4},
        {"year", "0001-06-01 BC", "-1", -1},
        {"decade", "0001-06-01 BC", "0", 0},
        {"decade", "0002-06-01 BC", "-1", -1},
        {"decade", "2001-02-16", "200", 200},
        {"century", "2000-12-31", "20", 20},
        {"century", "2001-01-01", "21", 21},
        {"century", "0001-06-01 BC", "-1", -1},
        {"millennium", "2001-01-01", "3", 3},
        {"isoyear", "2005-01-01", "2004", 2004},
        {"week", "2005-01-01", "53", 53},
        {"dow", "2021-03-14", "0", 0},
        {"isodow", "2021-03-14", "7", 7},
        {"doy", "2000-12-31", "366", 366},
        {"epoch", "1970-01-01 00:00:00", "0.000000", 0},
        {"epoch", "2001-02-16 20:38:40.12", "982355920.120000", 982355920.12},
        {"julian", "2000-01-01 12:00", "2451545.50000000000000000000", 2451545.5},
        {"JULIAN", "2000-01-01", "2451545.0000000000000000000000000000", 2451545},
        {"year", "infinity", "Infinity", INFINITY},
        {"epoch", "-infinity", "-Infinity", -INFINITY},
        {"julian", "infinity", "Infinity", INFINITY},
    };
    for (const auto &c : cases) {
        TsFieldsPart part = tsfields_part(timestamp_part, extract_timestamp, c.unit,
                                          tsfields_ts(c.value));
        EXPECT_EQ(part.numeric, c.numeric) << c.unit << " " << c.value;
        EXPECT_DOUBLE_EQ(part.float8, c.float8) << c.unit << " " << c.value;
    }

    /* Bounded fields of infinite values are null, the zone fields included. */
    for (const char *unit : {"month", "second", "dow", "timezone"}) {
        EXPECT_TRUE(tsfields_is_null(timestamp_part, tsfields_text(unit), tsfields_ts("infinity")))
            << unit;
        EXPECT_TRUE(tsfields_is_null(extract_timestamp, tsfields_text(unit),
                                     tsfields_ts("-infinity")))
            << unit;
    }
    EXPECT_FALSE(tsfields_is_null(timestamp_part, tsfields_text("year"), tsfields_ts("infinity")));

    /* The last 30 years of the range: the difference leaves 64 bits, yet every digit stays. */
    EXPECT_EQ(tsfields_numeric_text(DirectFunctionCall2(extract_timestamp, tsfields_text("epoch"),
                                                        tsfields_ts("294276-12-31 23:59:59.999999"))),
              "9224318015999.999999");
}

TEST_F(TimestampFields, ZoneFieldsOfTimestampsWithZone)
{
    set_zone("Asia/Kolkata");
    Datum value = tsfields_tstz("2001-02-16 20:38:40+05:30");
    EXPECT_EQ(tsfields_part(timestamptz_part, extract_timestamptz, "timezone", value).numeric,
              "19800");
    EXPECT_EQ(tsfields_part(timestamptz_part, extract_timestamptz, "timezone_hour", value).numeric,
              "5");
    EXPECT_EQ(tsfields_part(timestamptz_part, extract_timestamptz, "timezone_minute", value)
                  .numeric,
              "30");
    EXPECT_EQ(tsfields_part(timestamptz_part, extract_timestamptz, "hour", value).numeric, "20");

    set_zone("America/St_Johns");
    value = tsfields_tstz("2001-02-16 20:38:40-03:30");
    EXPECT_EQ(tsfields_part(timestamptz_part, extract_timestamptz, "timezone_hour", value).numeric,
              "-3");
    EXPECT_EQ(tsfields_part(timestamptz_part, extract_timestamptz, "timezone_minute", value)
                  .numeric,
              "-30");
    /* The epoch does not depend on the zone. */
    EXPECT_EQ(tsfields_part(timestamptz_part, extract_timestamptz, "epoch",
                            tsfields_tstz("1970-01-01 00:00:01+00"))
                  .numeric,
              "1.000000");
}

TEST_F(TimestampFields, ExtractionFromIntervals)
{
    struct
    {
        const char *unit;
        const char *value;
        const char *numeric;
        double float8;
    } cases[] = {
        {"epoch", "1 year", "31557600.000000", 31557600},
        {"epoch", "1 month", "2592000.000000", 2592000},
        {"epoch", "1 day 00:00:01.5", "86401.500000", 86401.5},
        {"epoch", "-1 year -1 day", "-31644000.000000", -31644000},
        {"quarter", "-1 month", "-1", -1},
        {"quarter", "-4 months", "-2", -2},
        {"quarter", "5 months", "2", 2},
        {"month", "1 year 11 months", "11", 11},
        {"week", "15 days", "2", 2},
        {"hour", "100 hours 5 minutes", "100", 100},
        {"second", "00:01:02.345678", "2.345678", 2.345678},
        {"milliseconds", "00:00:02.345678", "2345.678", 2345.678},
        {"microseconds", "-00:00:02.5", "-2500000", -2500000},
        {"decade", "-25 years", "-2", -2},
        {"millennium", "2999 years", "2", 2},
        {"hour", "infinity", "Infinity", INFINITY},
        {"epoch", "-infinity", "-Infinity", -INFINITY},
    };
    for (const auto &c : cases) {
        TsFieldsPart part = tsfields_part(interval_part, extract_interval, c.unit,
                                          tsfields_iv(c.value));
        EXPECT_EQ(part.numeric, c.numeric) << c.unit << " " << c.value;
        EXPECT_DOUBLE_EQ(part.float8, c.float8) << c.unit << " " << c.value;
    }
    for (const char *unit : {"minute", "month", "week"})
        EXPECT_TRUE(tsfields_is_null(extract_interval, tsfields_text(unit), tsfields_iv("infinity")))
            << unit;

    /* An epoch whose microseconds leave 64 bits is computed in numeric. */
    Interval big = {QZ_INT64_MAX, QZ_INT32_MAX, 0};
    EXPECT_EQ(tsfields_numeric_text(DirectFunctionCall2(extract_interval, tsfields_text("epoch"),
                                                        IntervalPGetDatum(&big))),
              "194765959137654.775807");
}

TEST_F(TimestampFields, IsoWeekHelpers)
{
    /* ISO year 2004 started on Monday 2003-12-29 and had 53 weeks. */
    EXPECT_EQ(date2isoyearday(2005, 1, 1), 370);
    EXPECT_EQ(date2isoyearday(2008, 12, 29), 1);
    EXPECT_EQ(isoweek2j(2004, 53), date2j(2004, 12, 27));

    int year = 2004, month = 0, day = 0;
    isoweek2date(53, &year, &month, &day);
    EXPECT_EQ(std::vector<int>({year, month, day}), std::vector<int>({2004, 12, 27}));

    /* Weekdays count 1 = Sunday (the end of the ISO week) to 7 = Saturday. */
    const std::pair<int, std::vector<int>> weekdays[] = {
        {2, {2008, 12, 29}}, {1, {2009, 1, 4}}, {7, {2009, 1, 3}}};
    for (const auto &[wday, expected] : weekdays) {
        year = 2009;
        isoweekdate2date(1, wday, &year, &month, &day);
        EXPECT_EQ(std::vector<int>({year, month, day}), expected) << wday;
    }
}

} // namespace
