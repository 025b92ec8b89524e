/*
 * timestamp_construct_test.cpp
 *    Timestamps and intervals built from fields (field errors, BC years, zones given as
 *    numbers, abbreviations and names), the series of timestamps (zero and infinite steps,
 *    infinite bounds, daylight-saving changes) and its row estimate, OVERLAPS with missing
 *    bounds, the window-frame tests of timestamps, dates and intervals with infinite and
 *    negative offsets, and the sort and skip-scan support of timestamps.
 */
#include "datetime_test_support.h"

#include <cmath>
#include <optional>
#include <vector>

#include "catalog/qz_type.h"
#include "funcapi.h"
#include "nodes/execnodes.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/supportnodes.h"
#include "utils/skipsupport.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"

namespace {

class TimestampConstruct : public DateTimeTest
{
};

/* The type identifiers of the constants (the estimate reads only their values). */
constexpr Oid construct_timestamp_type = 1114;
constexpr Oid construct_interval_type = 1186;

Timestamp
construct_timestamp_of(const char *text)
{
    return DatumGetTimestamp(
        DirectFunctionCall3(timestamp_in, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid),
                            Int32GetDatum(-1)));
}

Interval *
construct_interval_of(const char *text)
{
    return DatumGetIntervalP(
        DirectFunctionCall3(interval_in, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid),
                            Int32GetDatum(-1)));
}

TimestampTz
construct_timestamptz_of(const char *text)
{
    return DatumGetTimestampTz(
        DirectFunctionCall3(timestamptz_in, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid),
                            Int32GetDatum(-1)));
}

std::string
construct_timestamp_text(Datum value)
{
    return output_text(timestamp_out, value);
}

std::string
construct_timestamptz_text(Datum value)
{
    return output_text(timestamptz_out, value);
}

/* make_timestamp's fields; the seconds are float8. */
struct ConstructFields
{
    int32 year, month, day, hour, minute;
    double seconds;
};

/* make_timestamp or make_timestamptz of the fields. */
Datum
construct_make_timestamp(const ConstructFields &f, QzFunction function = make_timestamp)
{
    return DirectFunctionCall6Coll(function, InvalidOid, Int32GetDatum(f.year),
                                   Int32GetDatum(f.month), Int32GetDatum(f.day),
                                   Int32GetDatum(f.hour), Int32GetDatum(f.minute),
                                   Float8GetDatum(f.seconds));
}

Datum
construct_make_timestamptz_at(const ConstructFields &f, const char *zone)
{
    return DirectFunctionCall7Coll(make_timestamptz_at_timezone, InvalidOid,
                                   Int32GetDatum(f.year), Int32GetDatum(f.month),
                                   Int32GetDatum(f.day), Int32GetDatum(f.hour),
                                   Int32GetDatum(f.minute), Float8GetDatum(f.seconds),
                                   PointerGetDatum(cstring_to_text(zone)));
}

/* ----------------------------------------------------------------
 * Timestamps from fields
 * ----------------------------------------------------------------
 */
TEST_F(TimestampConstruct, MakeTimestampValuesAndFieldErrors)
{
    struct
    {
        ConstructFields fields;
        const char *expected; /* the output, or the error message */
        const char *sqlstate; /* null when the call succeeds */
    } cases[] = {
        {{2013, 7, 15, 8, 15, 23.5}, "2013-07-15 08:15:23.5", nullptr},
        {{-44, 3, 15, 12, 0, 0}, "0044-03-15 12:00:00 BC", nullptr},
        /* Seconds round to the nearest microsecond. */
        {{2000, 1, 1, 0, 0, 0.0000016}, "2000-01-01 00:00:00.000002", nullptr},
        {{2000, 1, 1, 0, 0, 0.0000014}, "2000-01-01 00:00:00.000001", nullptr},
        {{2000, 1, 1, 0, 0, 59.9999996}, "2000-01-01 00:01:00", nullptr},
        /* 24:00:00 is the end of the day; 60 seconds close a minute. */
        {{2000, 1, 1, 24, 0, 0}, "2000-01-02 00:00:00", nullptr},
        {{2000, 1, 1, 23, 59, 60}, "2000-01-02 00:00:00", nullptr},
        {{2000, 1, 1, 10, 59, 60}, "2000-01-01 11:00:00", nullptr},
        {{0, 1, 1, 0, 0, 0}, "date field value out of range: 0-01-01", "22008"},
        {{2013, 2, 30, 0, 0, 0}, "date field value out of range: 2013-02-30", "22008"},
        {{2013, 13, 1, 0, 0, 0}, "date field value out of range: 2013-13-01", "22008"},
        {{QZ_INT32_MIN, 1, 1, 0, 0, 0}, "date field value out of range: -2147483648-01-01",
         "22008"},
        {{-4714, 10, 31, 0, 0, 0}, "date out of range: -4714-10-31", "22008"},
        /* The Julian test stops at the month; the day before the first is out of range. */
        {{-4714, 11, 23, 0, 0, 0}, "timestamp out of range: -4714-11-23 0:00:00", "22008"},
        {{2000, 1, 1, 24, 0, 1}, "time field value out of range: 24:00:01", "22008"},
        {{2000, 1, 1, 23, 60, 0}, "time field value out of range: 23:60:00", "22008"},
        {{2000, 1, 1, 0, 0, -1}, "time field value out of range: 0:00:-1", "22008"},
        {{2000, 1, 1, 0, 0, NAN}, "time field value out of range: 0:00:NaN", "22008"},
        {{2000, 1, 1, 0, 0, INFINITY}, "time field value out of range: 0:00:Infinity", "22008"},
        /* Valid dates whose timestamp does not exist. */
        {{294277, 1, 1, 0, 0, 0}, "timestamp out of range: 294277-01-01 0:00:00", "22008"},
        {{5874897, 12, 31, 0, 0, 0}, "timestamp out of range: 5874897-12-31 0:00:00", "22008"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        if (c.sqlstate == nullptr) {
            EXPECT_EQ(construct_timestamp_text(construct_make_timestamp(c.fields)), c.expected);
            continue;
        }
        auto [sqlstate, message] = error_of([&] { construct_make_timestamp(c.fields); });
        EXPECT_EQ(sqlstate, c.sqlstate);
        EXPECT_EQ(message, c.expected);
    }

    /* The first and last valid days. */
    EXPECT_EQ(DatumGetTimestamp(construct_make_timestamp({-4714, 11, 24, 0, 0, 0})),
              MIN_TIMESTAMP);
    EXPECT_EQ(DatumGetTimestamp(construct_make_timestamp({294276, 12, 31, 23, 59, 59.999999})),
              END_TIMESTAMP - 1);
}

TEST_F(TimestampConstruct, MakeTimestamptzReadsTheFieldsInAZone)
{
    set_zone("America/New_York");
    /* The session zone's offset at that local time: standard in January, daylight in July. */
    Datum winter = construct_make_timestamp({2014, 1, 15, 12, 0, 0}, make_timestamptz);
    Datum summer = construct_make_timestamp({2014, 7, 15, 12, 0, 0}, make_timestamptz);
    EXPECT_EQ(construct_timestamptz_text(winter), "2014-01-15 12:00:00-05");
    EXPECT_EQ(construct_timestamptz_text(summer), "2014-07-15 12:00:00-04");
    EXPECT_EQ(DatumGetTimestampTz(summer) - DatumGetTimestampTz(winter),
              (181 * 24 - 1) * USECS_PER_HOUR);

    set_zone("UTC");
    struct
    {
        const char *zone;
        ConstructFields fields;
        const char *expected_utc;
    } zones[] = {
        {"+02", {2014, 7, 15, 12, 0, 0}, "2014-07-15 10:00:00+00"},
        {"-05:30", {2014, 7, 15, 12, 0, 0}, "2014-07-15 17:30:00+00"},
        /* A fixed abbreviation keeps its offset whatever the date. */
        {"EST", {2014, 7, 15, 12, 0, 0}, "2014-07-15 17:00:00+00"},
        {"edt", {2014, 1, 15, 12, 0, 0}, "2014-01-15 16:00:00+00"},
        /* A dynamic abbreviation takes what it meant then: Moscow was +04 in 2014, +03 after. */
        {"MSK", {2014, 7, 15, 12, 0, 0}, "2014-07-15 08:00:00+00"},
        {"MSK", {2015, 7, 15, 12, 0, 0}, "2015-07-15 09:00:00+00"},
        /* A full name: the offset in force at that local time. */
        {"Europe/Paris", {2014, 1, 15, 12, 0, 0}, "2014-01-15 11:00:00+00"},
        {"Europe/Paris", {2014, 7, 15, 12, 0, 0}, "2014-07-15 10:00:00+00"},
    };
    for (const auto &z : zones) {
        SCOPED_TRACE(z.zone);
        EXPECT_EQ(construct_timestamptz_text(construct_make_timestamptz_at(z.fields, z.zone)),
                  z.expected_utc);
    }
}

TEST_F(TimestampConstruct, ZoneTextErrors)
{
    ConstructFields noon = {2014, 7, 15, 12, 0, 0};

    ErrorData *error = capture_error([&] { construct_make_timestamptz_at(noon, "2"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(unpack_sql_state(error->sqlstate), "22023");
    EXPECT_STREQ(error->message, "invalid input syntax for type numeric time zone: \"2\"");
    EXPECT_STREQ(error->hint, "Numeric time zones must have \"-\" or \"+\" as first character.");

    struct
    {
        const char *zone;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {"+16", "22023", "numeric time zone \"+16\" out of range"},
        {"-05:61", "22023", "numeric time zone \"-05:61\" out of range"},
        {"Mars/Olympus", "22023", "time zone \"Mars/Olympus\" not recognized"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        auto [sqlstate, message] = error_of([&] { construct_make_timestamptz_at(noon, c.zone); });
        EXPECT_EQ(sqlstate, c.sqlstate);
        EXPECT_EQ(message, c.message);
    }

    /* A local time valid in itself whose instant lies past the end of the range. */
    auto [sqlstate, message] = error_of(
        [&] { construct_make_timestamptz_at({294276, 12, 31, 23, 0, 0}, "-15"); });
    EXPECT_EQ(sqlstate, "22008");
    EXPECT_EQ(message, "timestamp out of range");
    EXPECT_EQ(construct_timestamptz_text(construct_make_timestamptz_at(noon, "+02")),
              "2014-07-15 10:00:00+00");
}

/* ----------------------------------------------------------------
 * Intervals from fields
 * ----------------------------------------------------------------
 */
TEST_F(TimestampConstruct, MakeInterval)
{
    struct
    {
        int32 years, months, weeks, days, hours, minutes;
        double seconds;
        const char *expected; /* the output, or the error message */
        const char *sqlstate;
    } cases[] = {
        {0, 0, 1, 0, 0, 0, 1.5, "7 days 00:00:01.5", nullptr},
        {1, 2, 0, 3, 4, 5, 6, "1 year 2 mons 3 days 04:05:06", nullptr},
        {-1, 0, -1, 0, -1, 0, -0.5, "-1 years -7 days -01:00:00.5", nullptr},
        {0, 0, 0, 0, QZ_INT32_MAX, 59, 0, "2147483647:59:00", nullptr},
        {0, 0, 0, 0, 0, 0, 0.0000016, "00:00:00.000002", nullptr},
        {178956970, 7, 0, 0, 0, 0, 0, "178956970 years 7 mons", nullptr},
        {178956971, 0, 0, 0, 0, 0, 0, "interval out of range", "22008"},
        {178956970, 8, 0, 0, 0, 0, 0, "interval out of range", "22008"},
        {0, 0, 306783379, 0, 0, 0, 0, "interval out of range", "22008"},
        {0, 0, 306783378, 7, 0, 0, 0, "interval out of range", "22008"},
        {0, 0, 0, 0, 0, 0, INFINITY, "interval out of range", "22008"},
        {0, 0, 0, 0, 0, 0, -INFINITY, "interval out of range", "22008"},
        {0, 0, 0, 0, 0, 0, NAN, "interval out of range", "22008"},
        {0, 0, 0, 0, 0, 0, 9223372036854.78, "interval out of range", "22008"},
        {0, 0, 0, 0, QZ_INT32_MAX, 0, 9223372036854.0, "interval out of range", "22008"},
        {0, 0, 0, 0, 0, 0, 1e308, "value out of range: overflow", "22003"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        auto call = [&] {
            Datum args[7] = {Int32GetDatum(c.years), Int32GetDatum(c.months),
                             Int32GetDatum(c.weeks), Int32GetDatum(c.days),
                             Int32GetDatum(c.hours), Int32GetDatum(c.minutes),
                             Float8GetDatum(c.seconds)};
            return DirectFunctionCall7Coll(make_interval, InvalidOid, args[0], args[1],
                                           args[2], args[3], args[4], args[5], args[6]);
        };
        if (c.sqlstate == nullptr) {
            EXPECT_EQ(output_text(interval_out, call()), c.expected);
            continue;
        }
        auto [sqlstate, message] = error_of(call);
        EXPECT_EQ(sqlstate, c.sqlstate);
        EXPECT_EQ(message, c.expected);
    }
}

/* ----------------------------------------------------------------
 * Row estimate of the series
 * ----------------------------------------------------------------
 */
Node *
construct_const(Oid type, int length, bool by_value, Datum value, bool is_null = false)
{
    return (Node *) makeConst(type, -1, InvalidOid, length, value, is_null, by_value);
}

/* The answer of the support function for a call with these arguments, and its rows. */
std::optional<double>
construct_estimate(std::vector<Node *> arguments)
{
    FuncExpr *call = makeNode(FuncExpr);
    for (Node *argument : arguments)
        call->args = lappend(call->args, argument);
    RowsSupportRequest request = {};
    request.type = T_RowsSupportRequest;
    request.node = (Node *) call;
    request.rows = -12345;
    Datum answer = DirectFunctionCall1(generate_series_timestamp_support,
                                       PointerGetDatum(&request));
    if (DatumGetPointer(answer) == nullptr)
        return std::nullopt;
    EXPECT_EQ(DatumGetPointer(answer), &request);
    return request.rows;
}

TEST_F(TimestampConstruct, SeriesRowEstimate)
{
    auto ts = [](Timestamp value, bool is_null = false) {
        return construct_const(construct_timestamp_type, 8, true, TimestampGetDatum(value),
                               is_null);
    };
    auto step = [](const char *text) {
        return construct_const(construct_interval_type, 16, false,
                               IntervalPGetDatum(construct_interval_of(text)));
    };
    Timestamp march1 = construct_timestamp_of("2008-03-01");
    Timestamp march4 = construct_timestamp_of("2008-03-04");
    Node *null_step = construct_const(construct_interval_type, 16, false, 0, true);

    struct
    {
        std::vector<Node *> arguments;
        std::optional<double> rows;
        const char *what;
    } cases[] = {
        {{ts(march1), ts(march4), step("10 hours")}, 8.0, "72 h / 10 h + 1"},
        {{ts(march1), ts(march4), step("-10 hours")}, -7.0, "backwards: not clamped"},
        {{ts(march1), ts(march4), step("1 day")}, 4.0, "whole days"},
        {{ts(march1), ts(march4), step("1 mon")}, 1.0, "a month counts as 30 days"},
        {{ts(0, true), ts(march4), step("1 day")}, 0.0, "a null bound"},
        {{ts(march1), ts(march4), null_step}, 0.0, "a null step"},
        {{ts(march1), ts(march4), step("0")}, std::nullopt, "zero step"},
        {{ts(march1), ts(march4), step("1 day -24 hours")}, std::nullopt, "cancelling step"},
        {{ts(DT_NOBEGIN), ts(march4), step("1 day")}, std::nullopt, "infinite start"},
        {{ts(march1), ts(DT_NOEND), step("1 day")}, std::nullopt, "infinite finish"},
        {{ts(MIN_TIMESTAMP), ts(0), step("1 day")}, 2451546.0, "from the first day"},
        {{ts(MIN_TIMESTAMP), ts(END_TIMESTAMP - 1), step("1 day")}, std::nullopt,
         "a difference beyond 64 bits"},
        {{ts(march1), (Node *) makeNode(Param), step("1 day")}, std::nullopt,
         "not a constant"},
        {{ts(march1), ts(march4)}, std::nullopt, "too few arguments"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(construct_estimate(c.arguments), c.rows);
    }

    /* Other requests are not answered. */
    MonotonicSupportRequest other = {};
    other.type = T_MonotonicSupportRequest;
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(generate_series_timestamp_support,
                                                  PointerGetDatum(&other))),
              nullptr);
}

/* ----------------------------------------------------------------
 * OVERLAPS
 * ----------------------------------------------------------------
 */

/* OVERLAPS of periods given as hours of one day (-1 for a null bound): 1, 0 or -1 for null. */
int
construct_overlaps(int start1, int end1, int start2, int end2)
{
    LOCAL_FCINFO(fcinfo, 4);
    InitFunctionCallRecord(*fcinfo, nullptr, 4, InvalidOid, nullptr, nullptr);
    int hours[4] = {start1, end1, start2, end2};
    for (int i = 0; i < 4; i++) {
        fcinfo->args[i].is_null = hours[i] < 0;
        fcinfo->args[i].value = TimestampGetDatum(hours[i] * USECS_PER_HOUR);
    }
    Datum result = overlaps_timestamp(fcinfo);
    if (fcinfo->is_null)
        return -1;
    return DatumGetBool(result) ? 1 : 0;
}

TEST_F(TimestampConstruct, OverlapsWithMissingBounds)
{
    const int N = -1;
    struct
    {
        int start1, end1, start2, end2;
        int expected;
        const char *what;
    } cases[] = {
        {1, 5, 5, 7, 0, "touching end points"},
        {1, 5, 4, 7, 1, "shared hour"},
        {4, 7, 1, 5, 1, "the same, the other way round"},
        {5, 1, 4, 7, 1, "first period swapped into order"},
        {1, 5, 7, 4, 1, "second period swapped into order"},
        {1, 3, 4, 7, 0, "apart"},
        {1, 5, 1, 5, 1, "equal"},
        {3, 3, 3, 3, 1, "equal instants"},
        {1, N, 1, 7, N, "equal starts, one end missing"},
        {N, 5, 5, 7, N, "a lone end becomes the start"},
        {N, N, 1, 7, N, "no bound of period 1"},
        {1, 7, N, N, N, "no bound of period 2"},
        {1, N, 2, 7, N, "later period 2, period 1 without end"},
        {3, N, 1, 7, 1, "period 1 starts inside period 2"},
        {8, N, 1, 7, N, "period 1 starts after period 2, its end unknown"},
        {3, 9, 1, N, N, "period 2 without end"},
        {1, 5, 3, N, 1, "period 2 starts inside period 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(construct_overlaps(c.start1, c.end1, c.start2, c.end2), c.expected);
    }

    /* Infinite bounds order as they should. */
    LOCAL_FCINFO(fcinfo, 4);
    InitFunctionCallRecord(*fcinfo, nullptr, 4, InvalidOid, nullptr, nullptr);
    Timestamp bounds[4] = {DT_NOBEGIN, 0, -1, DT_NOEND};
    for (int i = 0; i < 4; i++) {
        fcinfo->args[i].is_null = false;
        fcinfo->args[i].value = TimestampGetDatum(bounds[i]);
    }
    EXPECT_TRUE(DatumGetBool(overlaps_timestamp(fcinfo)));
    EXPECT_FALSE(fcinfo->is_null);
}

/* ----------------------------------------------------------------
 * Window-frame offset test of intervals
 * ----------------------------------------------------------------
 */
bool
construct_in_range(const char *value, const char *base, const char *offset, bool subtract,
                   bool less)
{
    return DatumGetBool(DirectFunctionCall5(
        in_range_interval_interval, IntervalPGetDatum(construct_interval_of(value)),
        IntervalPGetDatum(construct_interval_of(base)),
        IntervalPGetDatum(construct_interval_of(offset)), BoolGetDatum(subtract),
        BoolGetDatum(less)));
}

TEST_F(TimestampConstruct, IntervalFrameOffsets)
{
    struct
    {
        const char *value, *base, *offset;
        bool subtract, less, expected;
    } cases[] = {
        /* base - offset <= value: the PRECEDING start of a frame. */
        {"9 days", "10 days", "1 day", true, false, true},
        {"8 days", "10 days", "1 day", true, false, false},
        {"11 days", "10 days", "1 day", false, true, true},
        {"12 days", "10 days", "1 day", false, true, false},
        /* Months count as 30 days in the comparison. */
        {"1 mon", "31 days", "1 day", true, false, true},
        /* An infinite offset from an infinite base: every row, without infinity - infinity. */
        {"-infinity", "infinity", "infinity", true, false, true},
        {"5 days", "-infinity", "infinity", false, true, true},
        /* A finite base minus infinity is -infinity: every row again. */
        {"-10000 years", "1 day", "infinity", true, false, true},
        {"10000 years", "1 day", "infinity", false, true, true},
        /* Sign zero is not negative. */
        {"10 days", "10 days", "1 mon -30 days", true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.base + " / " + c.offset);
        EXPECT_EQ(construct_in_range(c.value, c.base, c.offset, c.subtract, c.less), c.expected);
    }

    auto [sqlstate, message] =
        error_of([] { construct_in_range("1 day", "1 day", "-1 day", true, false); });
    EXPECT_EQ(sqlstate, "22013");
    EXPECT_EQ(message, "invalid preceding or following size in window function");

    /* The arithmetic's own errors pass through. */
    std::tie(sqlstate, message) = error_of(
        [] { construct_in_range("1 day", "178956970 years 7 mons", "1 mon", false, true); });
    EXPECT_EQ(sqlstate, "22008");
    EXPECT_EQ(message, "interval out of range");
    EXPECT_TRUE(construct_in_range("1 day", "1 day", "0", true, true));
}

/* ----------------------------------------------------------------
 * Sort and skip support
 * ----------------------------------------------------------------
 */
TEST_F(TimestampConstruct, SortAndSkipSupport)
{
    SortSupportData ssup = {};
    DirectFunctionCall1(timestamp_sortsupport, PointerGetDatum(&ssup));
    ASSERT_NE(ssup.comparator, nullptr);
    Timestamp ordered[] = {DT_NOBEGIN, MIN_TIMESTAMP, -1, 0, 1, END_TIMESTAMP - 1, DT_NOEND};
    for (size_t i = 0; i + 1 < lengthof(ordered); i++) {
        EXPECT_LT(ssup.comparator(TimestampGetDatum(ordered[i]),
                                  TimestampGetDatum(ordered[i + 1]), &ssup),
                  0);
        EXPECT_GT(ssup.comparator(TimestampGetDatum(ordered[i + 1]),
                                  TimestampGetDatum(ordered[i]), &ssup),
                  0);
    }

    SkipSupportData sksup = {};
    DirectFunctionCall1(timestamp_skipsupport, PointerGetDatum(&sksup));
    EXPECT_EQ(DatumGetTimestamp(sksup.lowest_value), DT_NOBEGIN);
    EXPECT_EQ(DatumGetTimestamp(sksup.highest_value), DT_NOEND);

    bool flag = true;
    EXPECT_EQ(DatumGetTimestamp(sksup.increment(nullptr, TimestampGetDatum(0), &flag)), 1);
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_EQ(DatumGetTimestamp(sksup.decrement(nullptr, TimestampGetDatum(0), &flag)), -1);
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_EQ(DatumGetTimestamp(sksup.increment(nullptr, TimestampGetDatum(DT_NOEND - 1), &flag)),
              DT_NOEND);
    EXPECT_FALSE(flag);

    EXPECT_EQ(sksup.decrement(nullptr, TimestampGetDatum(DT_NOBEGIN), &flag), (Datum) 0);
    EXPECT_TRUE(flag);
    flag = false;
    EXPECT_EQ(sksup.increment(nullptr, TimestampGetDatum(DT_NOEND), &flag), (Datum) 0);
    EXPECT_TRUE(flag);
}

/* ----------------------------------------------------------------
 * Series of timestamps
 * ----------------------------------------------------------------
 */

/* A set-returning call site of a series, driven as the executor drives it. */
struct ConstructSeriesSite
{
    MemoryContext query_context;
    ExprContext econtext;
    SetResultInfo result_info;
    FunctionLookup lookup;

    explicit ConstructSeriesSite(QzFunction entry)
    {
        query_context = AllocSetContextCreate(CurrentMemoryContext, "timestamp series",
                                              MEMCTX_SIZES_SMALL);
        econtext = {};
        econtext.type = T_ExprContext;
        econtext.per_query_memory = query_context;
        result_info = {};
        result_info.type = T_FunctionResultInfo;
        result_info.econtext = &econtext;
        result_info.allowed_modes = SET_VALUE_PER_CALL;
        lookup = {};
        lookup.entry = entry;
        lookup.function_id = 938;
        lookup.memory_context = query_context;
    }
    ~ConstructSeriesSite() { MemoryContextDelete(query_context); }

    /*
     * The values of the call as text (at most limit of them), appended to values as they
     * come so that a caller catching an error still sees those returned before it.
     */
    void run(const std::vector<Datum> &arguments, QzFunction output,
             std::vector<std::string> &values, size_t limit = 50)
    {
        while (values.size() < limit) {
            LOCAL_FCINFO(fcinfo, 4);
            InitFunctionCallRecord(*fcinfo, &lookup, (int16) arguments.size(), InvalidOid,
                                   nullptr, (Node *) &result_info);
            for (size_t i = 0; i < arguments.size(); i++) {
                fcinfo->args[i].value = arguments[i];
                fcinfo->args[i].is_null = false;
            }
            Datum value = FunctionCallInvoke(fcinfo);
            if (result_info.is_done == SET_END_RESULT) {
                EXPECT_EQ(lookup.extra, nullptr);
                return;
            }
            EXPECT_EQ(result_info.is_done, SET_MULTIPLE_RESULT);
            values.push_back(output_text(output, value));
        }
    }
};

/* The values of a series, or the values before its error and the error's message. */
struct ConstructSeriesOutcome
{
    std::vector<std::string> values;
    std::string error; /* empty when the series ended or reached the limit */
};

ConstructSeriesOutcome
construct_series(QzFunction entry, const std::vector<Datum> &arguments, QzFunction output,
                 size_t limit = 50)
{
    ConstructSeriesSite site(entry);
    ConstructSeriesOutcome outcome;
    auto [sqlstate, message] =
        error_of([&] { site.run(arguments, output, outcome.values, limit); });
    if (!sqlstate.empty())
        outcome.error = sqlstate + " " + message;
    return outcome;
}

using ConstructStrings = std::vector<std::string>;

TEST_F(TimestampConstruct, TimestampSeries)
{
    struct
    {
        const char *start, *finish, *step;
        ConstructStrings values;
        const char *error; /* sqlstate and message, or "" */
    } cases[] = {
        {"2008-03-01",
         "2008-03-04",
         "10 hours",
         {"2008-03-01 00:00:00", "2008-03-01 10:00:00", "2008-03-01 20:00:00",
          "2008-03-02 06:00:00", "2008-03-02 16:00:00", "2008-03-03 02:00:00",
          "2008-03-03 12:00:00", "2008-03-03 22:00:00"},
         ""},
        {"2008-03-01", "2008-03-04", "-10 hours", {}, ""},
        {"2008-03-04", "2008-03-01", "-1 day",
         {"2008-03-04 00:00:00", "2008-03-03 00:00:00", "2008-03-02 00:00:00",
          "2008-03-01 00:00:00"},
         ""},
        {"2008-03-01", "2008-03-01", "1 day", {"2008-03-01 00:00:00"}, ""},
        /* Each step starts from the last value: the day clipped in February stays clipped. */
        {"2008-01-31", "2008-05-01", "1 mon",
         {"2008-01-31 00:00:00", "2008-02-29 00:00:00", "2008-03-29 00:00:00",
          "2008-04-29 00:00:00"},
         ""},
        {"2008-03-01", "2008-03-04", "0", {}, "22023 step size cannot equal zero"},
        {"2008-03-01", "2008-03-04", "1 day -24 hours", {}, "22023 step size cannot equal zero"},
        {"2008-03-01", "2008-03-04", "infinity", {}, "22023 step size cannot be infinite"},
        {"2008-03-04", "2008-03-01", "-infinity", {}, "22023 step size cannot be infinite"},
        /* An infinite start under a finite step never moves. */
        {"-infinity", "2000-01-01", "1 day", {"-infinity", "-infinity", "-infinity"}, ""},
        {"infinity", "2000-01-01", "-1 day", {"infinity", "infinity", "infinity"}, ""},
        {"infinity", "2000-01-01", "1 day", {}, ""},
        /* Towards an infinite finish: the step past the last day raises with that day. */
        {"294276-12-29", "infinity", "1 day",
         {"294276-12-29 00:00:00", "294276-12-30 00:00:00"},
         "22008 timestamp out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " .. " + c.finish + " by " + c.step);
        ConstructSeriesOutcome outcome = construct_series(
            generate_series_timestamp,
            {TimestampGetDatum(construct_timestamp_of(c.start)),
             TimestampGetDatum(construct_timestamp_of(c.finish)),
             IntervalPGetDatum(construct_interval_of(c.step))},
            timestamp_out, 3 + (c.values.size() > 3 ? c.values.size() : 0));
        EXPECT_EQ(outcome.values, c.values);
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST_F(TimestampConstruct, SeriesRefusalLeavesTheSiteReusable)
{
    ConstructSeriesSite site(generate_series_timestamp);
    Datum start = TimestampGetDatum(construct_timestamp_of("2008-03-01"));
    std::vector<std::string> values;
    auto [sqlstate, message] = error_of([&] {
        site.run({start, start, IntervalPGetDatum(construct_interval_of("0"))}, timestamp_out,
                 values);
    });
    EXPECT_EQ(message, "step size cannot equal zero");
    EXPECT_EQ(site.lookup.extra, nullptr);

    site.run({start, start, IntervalPGetDatum(construct_interval_of("1 day"))}, timestamp_out,
             values);
    EXPECT_EQ(values, ConstructStrings{"2008-03-01 00:00:00"});
}

TEST_F(TimestampConstruct, TimestamptzSeriesAcrossDaylightSaving)
{
    /* New York moved its clocks forward at 2014-03-09 02:00. */
    set_zone("America/New_York");
    auto series = [](const char *step, QzFunction entry, const char *zone = nullptr) {
        std::vector<Datum> arguments = {
            TimestampTzGetDatum(construct_timestamptz_of("2014-03-08 00:00-05")),
            TimestampTzGetDatum(construct_timestamptz_of("2014-03-11 00:00-04")),
            IntervalPGetDatum(construct_interval_of(step))};
        if (zone != nullptr)
            arguments.push_back(PointerGetDatum(cstring_to_text(zone)));
        return construct_series(entry, arguments, timestamptz_out);
    };

    /* Whole days keep midnight; hours are elapsed time. */
    EXPECT_EQ(series("1 day", generate_series_timestamptz).values,
              (ConstructStrings{"2014-03-08 00:00:00-05", "2014-03-09 00:00:00-05",
                                "2014-03-10 00:00:00-04", "2014-03-11 00:00:00-04"}));
    EXPECT_EQ(series("24 hours", generate_series_timestamptz).values,
              (ConstructStrings{"2014-03-08 00:00:00-05", "2014-03-09 00:00:00-05",
                                "2014-03-10 01:00:00-04"}));

    /* The named zone steps the days, whatever the session zone. */
    set_zone("UTC");
    EXPECT_EQ(series("1 day", generate_series_timestamptz_at_zone, "America/New_York").values,
              (ConstructStrings{"2014-03-08 05:00:00+00", "2014-03-09 05:00:00+00",
                                "2014-03-10 04:00:00+00", "2014-03-11 04:00:00+00"}));
    EXPECT_EQ(series("1 day", generate_series_timestamptz).values,
              (ConstructStrings{"2014-03-08 05:00:00+00", "2014-03-09 05:00:00+00",
                                "2014-03-10 05:00:00+00"}));

    ConstructSeriesOutcome unknown =
        series("1 day", generate_series_timestamptz_at_zone, "Mars/Olympus");
    EXPECT_EQ(unknown.error, "22023 time zone \"Mars/Olympus\" not recognized");
    EXPECT_EQ(series("0", generate_series_timestamptz_at_zone, "UTC").error,
              "22023 step size cannot equal zero");
    EXPECT_EQ(series("infinity", generate_series_timestamptz).error,
              "22023 step size cannot be infinite");
}

/* ----------------------------------------------------------------
 * Window-frame offset tests of timestamps and dates
 * ----------------------------------------------------------------
 */
TEST_F(TimestampConstruct, TimestampFrameOffsets)
{
    set_zone("America/New_York");
    struct
    {
        bool with_zone;
        const char *value, *base, *offset;
        bool subtract, less;
        const char *expected; /* "t", "f" or the error */
    } cases[] = {
        /* base - offset <= value: the start of a PRECEDING frame; base + offset: FOLLOWING. */
        {false, "2000-01-09", "2000-01-10", "1 day", true, false, "t"},
        {false, "2000-01-08 23:59", "2000-01-10", "1 day", true, false, "f"},
        {false, "2000-01-11", "2000-01-10", "1 day", false, true, "t"},
        {false, "2000-01-11 00:01", "2000-01-10", "1 day", false, true, "f"},
        /* Calendar months: March 31 less a month is February 29. */
        {false, "2000-02-29", "2000-03-31", "1 mon", true, false, "t"},
        {false, "2000-02-28 23:59", "2000-03-31", "1 mon", true, false, "f"},
        /* An infinite offset from an infinite base covers every row, without inf - inf. */
        {false, "-infinity", "infinity", "infinity", true, false, "t"},
        {false, "infinity", "-infinity", "infinity", false, true, "t"},
        /* From a finite base the bound itself is infinite: every row again. */
        {false, "-infinity", "2000-01-10", "infinity", true, false, "t"},
        {false, "infinity", "2000-01-10", "infinity", false, true, "t"},
        /* A zero-signed offset is not negative. */
        {false, "2000-01-10", "2000-01-10", "1 mon -30 days", true, false, "t"},
        {false, "2000-01-10", "2000-01-10", "-1 day", true, false,
         "22013 invalid preceding or following size in window function"},
        {false, "2000-01-10", "294276-12-31", "1 day", false, true,
         "22008 timestamp out of range"},
        /* A day before 2014-03-10 00:00 in New York is 23 hours, across the change. */
        {true, "2014-03-09 00:00-05", "2014-03-10 00:00-04", "1 day", true, false, "t"},
        {true, "2014-03-08 23:30-05", "2014-03-10 00:00-04", "1 day", true, false, "f"},
        {true, "2014-03-10 00:00-04", "2014-03-09 00:00-05", "1 day", false, true, "t"},
        {true, "2014-03-10 00:30-04", "2014-03-09 00:00-05", "1 day", false, true, "f"},
        {true, "-infinity", "infinity", "infinity", true, false, "t"},
        {true, "infinity", "-infinity", "infinity", false, true, "t"},
        {true, "2000-01-10", "2000-01-10", "1 mon -30 days", false, true, "t"},
        {true, "2000-01-10", "2000-01-10", "-1 day", false, true,
         "22013 invalid preceding or following size in window function"},
        {true, "2000-01-10", "294276-12-31 12:00+00", "1 day", false, true,
         "22008 timestamp out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.base + " / " + c.offset);
        auto parse = [&](const char *text) {
            return c.with_zone ? TimestampTzGetDatum(construct_timestamptz_of(text))
                               : TimestampGetDatum(construct_timestamp_of(text));
        };
        std::string answer;
        auto [sqlstate, message] = error_of([&] {
            Datum result = DirectFunctionCall5(
                c.with_zone ? in_range_timestamptz_interval : in_range_timestamp_interval,
                parse(c.value), parse(c.base), IntervalPGetDatum(construct_interval_of(c.offset)),
                BoolGetDatum(c.subtract), BoolGetDatum(c.less));
            answer = DatumGetBool(result) ? "t" : "f";
        });
        if (!sqlstate.empty())
            answer = sqlstate + " " + message;
        EXPECT_EQ(answer, c.expected);
    }
}

TEST_F(TimestampConstruct, DateFrameOffsetsGoThroughTheTimestampTest)
{
    auto date = [](const char *text) {
        return DirectFunctionCall1(date_in, CStringGetDatum(text));
    };
    auto in_range = [&](const char *value, const char *offset, bool subtract, bool less) {
        return DatumGetBool(DirectFunctionCall5(
            in_range_date_interval, date(value), date("2000-03-31"),
            IntervalPGetDatum(construct_interval_of(offset)), BoolGetDatum(subtract),
            BoolGetDatum(less)));
    };
    EXPECT_TRUE(in_range("2000-02-29", "1 mon", true, false));
    EXPECT_FALSE(in_range("2000-02-28", "1 mon", true, false));
    EXPECT_TRUE(in_range("2000-04-01", "1 day", false, true));
    EXPECT_FALSE(in_range("2000-04-02", "1 day", false, true));
    EXPECT_EQ(error_of([&] { in_range("2000-03-31", "-1 day", true, false); }).second,
              "invalid preceding or following size in window function");
}

} // namespace
