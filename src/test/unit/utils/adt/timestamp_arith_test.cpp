/*
 * timestamp_arith_test.cpp
 *    Timestamp comparison and arithmetic: ordering and hashing of both types, the order of a
 *    local reading against an instant at the ends of the range, conversion between the
 *    types, AT TIME ZONE with names, abbreviations and intervals, adding intervals with
 *    month-end clamping and daylight-saving steps in a pinned zone, the infinity rules,
 *    differences and age.
 */
#include "datetime_test_support.h"

#include <vector>

#include "utils/varlena.h"

namespace {

class TimestampArith : public DateTimeTest
{
};

Timestamp
tsarith_ts(const char *text)
{
    return DatumGetTimestamp(DirectFunctionCall3(timestamp_in, CStringGetDatum(text),
                                                 ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
}

TimestampTz
tsarith_tstz(const char *text)
{
    return DatumGetTimestampTz(DirectFunctionCall3(timestamptz_in, CStringGetDatum(text),
                                                   ObjectIdGetDatum(InvalidOid),
                                                   Int32GetDatum(-1)));
}

Interval *
tsarith_iv(const char *text)
{
    return DatumGetIntervalP(DirectFunctionCall3(interval_in, CStringGetDatum(text),
                                                 ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
}

std::string
tsarith_ts_text(Datum value)
{
    return output_text(timestamp_out, value);
}

std::string
tsarith_tstz_text(Datum value)
{
    return output_text(timestamptz_out, value);
}

std::string
tsarith_iv_text(Datum value)
{
    return output_text(interval_out, value);
}

Datum
tsarith_zone(const char *name)
{
    return PointerGetDatum(cstring_to_text(name));
}

TEST_F(TimestampArith, OrderingAndHashing)
{
    const Timestamp values[] = {DT_NOBEGIN, MIN_TIMESTAMP, -1, 0, 1, END_TIMESTAMP - 1, DT_NOEND};
    for (Timestamp left : values) {
        for (Timestamp right : values) {
            int expected = left < right ? -1 : (left > right ? 1 : 0);
            Datum l = TimestampGetDatum(left);
            Datum r = TimestampGetDatum(right);
            EXPECT_EQ(timestamp_cmp_internal(left, right), expected);
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(timestamp_cmp, l, r)), expected);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_lt, l, r)), expected < 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_le, l, r)), expected <= 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_eq, l, r)), expected == 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_ne, l, r)), expected != 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_ge, l, r)), expected >= 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_gt, l, r)), expected > 0);
            EXPECT_EQ(DatumGetTimestamp(DirectFunctionCall2(timestamp_larger, l, r)),
                      std::max(left, right));
            EXPECT_EQ(DatumGetTimestamp(DirectFunctionCall2(timestamp_smaller, l, r)),
                      std::min(left, right));
        }
        /* Both types hash as the 8-byte integer. */
        Datum v = TimestampGetDatum(left);
        EXPECT_EQ(DirectFunctionCall1(timestamp_hash, v), DirectFunctionCall1(hashint8, v));
        EXPECT_EQ(DirectFunctionCall1(timestamptz_hash, v), DirectFunctionCall1(hashint8, v));
        EXPECT_EQ(DirectFunctionCall2(timestamptz_hash_extended, v, Int64GetDatum(7)),
                  DirectFunctionCall2(hashint8extended, v, Int64GetDatum(7)));
        EXPECT_EQ(DirectFunctionCall2(timestamp_hash_extended, v, Int64GetDatum(7)),
                  DirectFunctionCall2(hashint8extended, v, Int64GetDatum(7)));
    }
}

/* The cross-type family from one three-way value, in both argument orders. */
void
tsarith_check_cross(Timestamp local, TimestampTz instant, int expected)
{
    Datum l = TimestampGetDatum(local);
    Datum i = TimestampTzGetDatum(instant);
    EXPECT_EQ(timestamp_cmp_timestamptz_internal(local, instant), expected);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(timestamp_cmp_timestamptz, l, i)), expected);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_lt_timestamptz, l, i)), expected < 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_le_timestamptz, l, i)), expected <= 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_eq_timestamptz, l, i)), expected == 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_ne_timestamptz, l, i)), expected != 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_ge_timestamptz, l, i)), expected >= 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamp_gt_timestamptz, l, i)), expected > 0);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(timestamptz_cmp_timestamp, i, l)), -expected);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamptz_lt_timestamp, i, l)), expected > 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamptz_le_timestamp, i, l)), expected >= 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamptz_eq_timestamp, i, l)), expected == 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamptz_ne_timestamp, i, l)), expected != 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamptz_ge_timestamp, i, l)), expected <= 0);
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timestamptz_gt_timestamp, i, l)), expected < 0);
}

TEST_F(TimestampArith, LocalReadingAgainstInstantAtTheRangeEnds)
{
    set_zone("America/New_York");
    /* 11:00 in New York is 16:00 UTC. */
    Timestamp noon_local = tsarith_ts("2024-01-15 11:00");
    tsarith_check_cross(noon_local, tsarith_tstz("2024-01-15 16:00+00"), 0);
    tsarith_check_cross(noon_local, tsarith_tstz("2024-01-15 15:59:59.999999+00"), 1);
    tsarith_check_cross(noon_local, DT_NOEND, -1);

    /* West of UTC the last readings leave the range: beyond every finite instant. */
    Timestamp last = END_TIMESTAMP - 1;
    tsarith_check_cross(last, END_TIMESTAMP - 1, 1);
    tsarith_check_cross(last, DT_NOEND, -1);
    tsarith_check_cross(last, DT_NOBEGIN, 1);
    int overflow = 0;
    EXPECT_EQ(timestamp2timestamptz_opt_overflow(last, &overflow), DT_NOEND);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(error_of([&] { DirectFunctionCall1(timestamp_timestamptz, TimestampGetDatum(last)); }),
              (std::pair<std::string, std::string>{"22008", "timestamp out of range"}));

    /* East of UTC the first readings leave it at the other end. */
    set_zone("Asia/Tokyo");
    tsarith_check_cross(MIN_TIMESTAMP, MIN_TIMESTAMP, -1);
    tsarith_check_cross(MIN_TIMESTAMP, DT_NOBEGIN, 1);
    EXPECT_EQ(timestamp2timestamptz_opt_overflow(MIN_TIMESTAMP, &overflow), DT_NOBEGIN);
    EXPECT_EQ(overflow, -1);
    tsarith_check_cross(DT_NOBEGIN, DT_NOBEGIN, 0);
    tsarith_check_cross(DT_NOEND, DT_NOEND, 0);
}

TEST_F(TimestampArith, ConversionsAndAtLocal)
{
    set_zone("America/New_York");
    Datum summer = TimestampGetDatum(tsarith_ts("2024-07-01 12:00"));
    Datum instant = DirectFunctionCall1(timestamp_timestamptz, summer);
    EXPECT_EQ(tsarith_tstz_text(instant), "2024-07-01 12:00:00-04");
    EXPECT_EQ(DirectFunctionCall1(timestamp_at_local, summer), instant);
    EXPECT_EQ(DirectFunctionCall1(timestamptz_timestamp, instant), summer);
    EXPECT_EQ(DirectFunctionCall1(timestamptz_at_local, instant), summer);
    for (Timestamp infinite : {DT_NOBEGIN, DT_NOEND}) {
        Datum value = TimestampGetDatum(infinite);
        EXPECT_EQ(DirectFunctionCall1(timestamp_timestamptz, value), value);
        EXPECT_EQ(DirectFunctionCall1(timestamptz_timestamp, value), value);
    }
}

TEST_F(TimestampArith, AtTimeZone)
{
    set_zone("UTC");
    struct Case
    {
        const char *zone;
        const char *local;   /* the timestamp */
        const char *instant; /* the same moment as timestamptz, shown in UTC */
    };
    const Case cases[] = {
        {"America/New_York", "2024-01-15 07:00", "2024-01-15 12:00:00+00"},
        {"America/New_York", "2024-07-15 08:00", "2024-07-15 12:00:00+00"},
        {"est", "2024-07-15 07:00", "2024-07-15 12:00:00+00"}, /* fixed, whatever the season */
        {"UTC+5", "2024-07-15 07:00", "2024-07-15 12:00:00+00"}, /* POSIX sign: west */
        {"msk", "2024-07-15 15:00", "2024-07-15 12:00:00+00"},   /* dynamic abbreviation */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        Datum local = TimestampGetDatum(tsarith_ts(c.local));
        Datum instant = TimestampTzGetDatum(tsarith_tstz(c.instant));
        EXPECT_EQ(tsarith_tstz_text(DirectFunctionCall2(timestamp_zone, tsarith_zone(c.zone),
                                                        local)),
                  c.instant);
        EXPECT_EQ(tsarith_ts_text(DirectFunctionCall2(timestamptz_zone, tsarith_zone(c.zone),
                                                      instant)),
                  tsarith_ts_text(local));
    }
    EXPECT_EQ(error_of([] {
                  DirectFunctionCall2(timestamp_zone, tsarith_zone("Mars/Olympus"),
                                      TimestampGetDatum(0));
              }).second,
              "time zone \"Mars/Olympus\" not recognized");
    /* A zone text is cut to 255 bytes before the lookup. */
    std::string long_name(300, 'x');
    std::string cut_message = "time zone \"" + std::string(255, 'x') + "\" not recognized";
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall2(timestamptz_zone, tsarith_zone(long_name.c_str()),
                                      TimestampGetDatum(0));
              }).second,
              cut_message);
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall3(timestamptz_pl_interval_at_zone, TimestampGetDatum(0),
                                      IntervalPGetDatum(tsarith_iv("1 day")),
                                      tsarith_zone(long_name.c_str()));
              }).second,
              cut_message);
    /* Infinities pass before the zone is even looked up. */
    EXPECT_EQ(DatumGetTimestamp(DirectFunctionCall2(timestamptz_zone, tsarith_zone("nowhere"),
                                                    TimestampGetDatum(DT_NOEND))),
              DT_NOEND);
    /* A rotation that leaves the range. */
    EXPECT_EQ(error_of([] {
                  DirectFunctionCall2(timestamp_zone, tsarith_zone("Asia/Tokyo"),
                                      TimestampGetDatum(MIN_TIMESTAMP));
              }).second,
              "timestamp out of range");
}

TEST_F(TimestampArith, AtTimeZoneWithAnInterval)
{
    Datum noon = TimestampGetDatum(tsarith_ts("2024-01-15 12:00"));
    struct Case
    {
        const char *zone;
        int64 east_seconds;
    };
    const Case cases[] = {{"+05:30", 19800}, {"-05:00", -18000}, {"1.5 seconds", 1},
                          {"-1.5 seconds", -1}, {"0", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        Datum zone = IntervalPGetDatum(tsarith_iv(c.zone));
        EXPECT_EQ(DatumGetTimestampTz(DirectFunctionCall2(timestamp_izone, zone, noon)),
                  DatumGetTimestamp(noon) - c.east_seconds * USECS_PER_SEC);
        EXPECT_EQ(DatumGetTimestamp(DirectFunctionCall2(timestamptz_izone, zone, noon)),
                  DatumGetTimestamp(noon) + c.east_seconds * USECS_PER_SEC);
    }
    struct Bad
    {
        const char *zone;
        const char *message;
    };
    const Bad bad[] = {
        {"1 day", "interval time zone \"1 day\" must not include months or days"},
        {"1 mon", "interval time zone \"1 mon\" must not include months or days"},
        {"infinity", "interval time zone \"infinity\" must be finite"},
        {"-infinity", "interval time zone \"-infinity\" must be finite"},
    };
    for (const Bad &b : bad) {
        Datum zone = IntervalPGetDatum(tsarith_iv(b.zone));
        EXPECT_EQ(error_of([&] { DirectFunctionCall2(timestamp_izone, zone, noon); }),
                  (std::pair<std::string, std::string>{"22023", b.message}));
        EXPECT_EQ(error_of([&] { DirectFunctionCall2(timestamptz_izone, zone, noon); }).second,
                  b.message);
    }
    /* An infinite timestamp is returned before the zone is checked. */
    EXPECT_EQ(DatumGetTimestamp(DirectFunctionCall2(timestamp_izone,
                                                    IntervalPGetDatum(tsarith_iv("1 day")),
                                                    TimestampGetDatum(DT_NOEND))),
              DT_NOEND);
    EXPECT_EQ(error_of([] {
                  DirectFunctionCall2(timestamptz_izone, IntervalPGetDatum(tsarith_iv("-01:00")),
                                      TimestampGetDatum(MIN_TIMESTAMP));
              }).second,
              "timestamp out of range");
}

TEST_F(TimestampArith, AddingIntervalsStepsMonthsThenDaysThenTime)
{
    struct Case
    {
        const char *timestamp;
        const char *span;
        const char *sum;
    };
    const Case cases[] = {
        {"2000-01-31", "1 month", "2000-02-29 00:00:00"},
        {"2001-01-31", "1 month", "2001-02-28 00:00:00"},
        {"2000-02-29", "1 year", "2001-02-28 00:00:00"},
        {"2000-01-31", "1 month 1 day", "2000-03-01 00:00:00"},
        {"2000-01-15", "-1 month", "1999-12-15 00:00:00"},
        {"2000-01-15", "-13 months", "1998-12-15 00:00:00"},
        {"2000-01-15", "12 months", "2001-01-15 00:00:00"},
        {"2000-12-15", "1 month", "2001-01-15 00:00:00"},
        {"2000-03-31 10:00", "-1 month -1 day 02:00", "2000-02-28 12:00:00"},
        {"2000-01-01", "-1 day", "1999-12-31 00:00:00"},
        {"2000-01-01", "36 hours", "2000-01-02 12:00:00"},
        {"0001-01-01", "-1 day", "0001-12-31 00:00:00 BC"},
        {"294276-12-31 23:59:59", "0.999999 seconds", "294276-12-31 23:59:59.999999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.timestamp) + " + " + c.span);
        Datum timestamp = TimestampGetDatum(tsarith_ts(c.timestamp));
        Interval *span = tsarith_iv(c.span);
        Datum sum = DirectFunctionCall2(timestamp_pl_interval, timestamp, IntervalPGetDatum(span));
        EXPECT_EQ(tsarith_ts_text(sum), c.sum);
        /* Subtracting is adding the negation; timestamptz in UTC steps alike. */
        Interval negated;
        interval_um_internal(span, &negated);
        EXPECT_EQ(DirectFunctionCall2(timestamp_mi_interval, timestamp, IntervalPGetDatum(&negated)),
                  sum);
        EXPECT_EQ(DirectFunctionCall2(timestamptz_pl_interval, timestamp, IntervalPGetDatum(span)),
                  sum);
    }
    const Case overflows[] = {
        {"294276-12-31 23:59:59", "1 second", ""},
        {"294276-12-01", "1 month", ""},
        {"4714-11-24 BC", "-1 day", ""},
        {"2000-01-01", "178000000 years", ""},
        {"2000-01-01", "2147483647 days", ""},
        {"2000-01-01", "-2147483648 days", ""},
        {"2000-01-01", "9223372036854775807 microseconds", ""},
    };
    for (const Case &c : overflows) {
        SCOPED_TRACE(std::string(c.timestamp) + " + " + c.span);
        Datum timestamp = TimestampGetDatum(tsarith_ts(c.timestamp));
        Datum span = IntervalPGetDatum(tsarith_iv(c.span));
        EXPECT_EQ(error_of([&] { DirectFunctionCall2(timestamp_pl_interval, timestamp, span); }),
                  (std::pair<std::string, std::string>{"22008", "timestamp out of range"}));
        EXPECT_EQ(error_of([&] { DirectFunctionCall2(timestamptz_pl_interval, timestamp, span); })
                      .second,
                  "timestamp out of range");
    }
}

TEST_F(TimestampArith, DaysKeepTheWallClockAcrossDaylightSaving)
{
    set_zone("America/New_York");
    /* 2024-03-10 02:00 is the spring-forward step. */
    TimestampTz before = tsarith_tstz("2024-03-09 12:00");
    Datum start = TimestampTzGetDatum(before);
    Datum day = DirectFunctionCall2(timestamptz_pl_interval, start,
                                    IntervalPGetDatum(tsarith_iv("1 day")));
    EXPECT_EQ(tsarith_tstz_text(day), "2024-03-10 12:00:00-04");
    EXPECT_EQ(DatumGetTimestampTz(day) - before, 23 * USECS_PER_HOUR);
    Datum hours = DirectFunctionCall2(timestamptz_pl_interval, start,
                                      IntervalPGetDatum(tsarith_iv("24 hours")));
    EXPECT_EQ(tsarith_tstz_text(hours), "2024-03-10 13:00:00-04");
    /* A month across the autumn step keeps the clock too; subtraction undoes it. */
    Datum month = DirectFunctionCall2(timestamptz_pl_interval, TimestampTzGetDatum(
                                          tsarith_tstz("2024-10-15 09:30")),
                                      IntervalPGetDatum(tsarith_iv("1 month")));
    EXPECT_EQ(tsarith_tstz_text(month), "2024-11-15 09:30:00-05");
    EXPECT_EQ(tsarith_tstz_text(DirectFunctionCall2(timestamptz_mi_interval, month,
                                                    IntervalPGetDatum(tsarith_iv("1 month")))),
              "2024-10-15 09:30:00-04");

    /* The same steps in a named zone while the session is in UTC. */
    set_zone("UTC");
    Datum in_new_york = DirectFunctionCall3(timestamptz_pl_interval_at_zone, start,
                                            IntervalPGetDatum(tsarith_iv("1 day")),
                                            tsarith_zone("America/New_York"));
    EXPECT_EQ(in_new_york, day);
    EXPECT_EQ(DirectFunctionCall3(timestamptz_mi_interval_at_zone, in_new_york,
                                  IntervalPGetDatum(tsarith_iv("1 day")),
                                  tsarith_zone("America/New_York")),
              start);
    /* In UTC itself the day is 24 hours. */
    EXPECT_EQ(DatumGetTimestampTz(DirectFunctionCall2(timestamptz_pl_interval, start,
                                                      IntervalPGetDatum(tsarith_iv("1 day")))) -
                  before,
              24 * USECS_PER_HOUR);
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall3(timestamptz_pl_interval_at_zone, start,
                                      IntervalPGetDatum(tsarith_iv("1 day")),
                                      tsarith_zone("Mars/Olympus"));
              }).second,
              "time zone \"Mars/Olympus\" not recognized");
}

TEST_F(TimestampArith, InfinitiesInSums)
{
    struct Case
    {
        const char *timestamp;
        const char *span;
        bool subtract;
        const char *result; /* null: "timestamp out of range" */
    };
    const Case cases[] = {
        {"2000-01-01", "infinity", false, "infinity"},
        {"2000-01-01", "-infinity", false, "-infinity"},
        {"-infinity", "infinity", false, nullptr},
        {"infinity", "-infinity", false, nullptr},
        {"infinity", "infinity", false, "infinity"},
        {"infinity", "infinity", true, nullptr},
        {"-infinity", "-infinity", true, nullptr},
        {"-infinity", "infinity", true, "-infinity"},
        {"infinity", "1 day", false, "infinity"},
        {"-infinity", "-1 month", true, "-infinity"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.timestamp) + (c.subtract ? " - " : " + ") + c.span);
        Datum timestamp = TimestampGetDatum(tsarith_ts(c.timestamp));
        Datum span = IntervalPGetDatum(tsarith_iv(c.span));
        for (QzFunction function : c.subtract
                                       ? std::vector<QzFunction>{timestamp_mi_interval,
                                                                 timestamptz_mi_interval}
                                       : std::vector<QzFunction>{timestamp_pl_interval,
                                                                 timestamptz_pl_interval}) {
            if (c.result == nullptr) {
                EXPECT_EQ(error_of([&] { DirectFunctionCall2(function, timestamp, span); }),
                          (std::pair<std::string, std::string>{"22008",
                                                               "timestamp out of range"}));
            } else {
                EXPECT_EQ(tsarith_ts_text(DirectFunctionCall2(function, timestamp, span)),
                          c.result);
            }
        }
    }
}

TEST_F(TimestampArith, Differences)
{
    struct Case
    {
        const char *first;
        const char *second;
        const char *difference; /* null: "interval out of range" */
    };
    const Case cases[] = {
        {"2000-01-02 12:00", "2000-01-01", "1 day 12:00:00"},
        {"2000-01-01", "2000-01-02 12:00", "-1 days -12:00:00"},
        {"2000-03-01", "2000-01-31", "30 days"},
        {"2000-01-01", "2000-01-01", "00:00:00"},
        {"infinity", "infinity", nullptr},
        {"-infinity", "-infinity", nullptr},
        {"infinity", "2000-01-01", "infinity"},
        {"infinity", "-infinity", "infinity"},
        {"-infinity", "infinity", "-infinity"},
        {"2000-01-01", "-infinity", "infinity"},
        {"2000-01-01", "infinity", "-infinity"},
        {"294276-12-31", "4714-11-24 BC", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " - " + c.second);
        Datum first = TimestampGetDatum(tsarith_ts(c.first));
        Datum second = TimestampGetDatum(tsarith_ts(c.second));
        if (c.difference == nullptr) {
            EXPECT_EQ(error_of([&] { DirectFunctionCall2(timestamp_mi, first, second); }),
                      (std::pair<std::string, std::string>{"22008", "interval out of range"}));
        } else {
            EXPECT_EQ(tsarith_iv_text(DirectFunctionCall2(timestamp_mi, first, second)),
                      c.difference);
        }
    }
    /* Elapsed time: across the spring step a calendar day is 23 hours. */
    set_zone("America/New_York");
    EXPECT_EQ(tsarith_iv_text(DirectFunctionCall2(
                  timestamp_mi, TimestampTzGetDatum(tsarith_tstz("2024-03-10 12:00")),
                  TimestampTzGetDatum(tsarith_tstz("2024-03-09 12:00")))),
              "23:00:00");
}

TEST_F(TimestampArith, Age)
{
    struct Case
    {
        const char *first;
        const char *second;
        const char *age; /* null: "interval out of range" */
    };
    const Case cases[] = {
        {"2001-04-10", "1957-06-13", "43 years 9 mons 27 days"},
        {"1957-06-13", "2001-04-10", "-43 years -9 mons -27 days"},
        {"2000-03-01", "2000-01-31", "1 mon 1 day"},
        {"2000-01-31", "2000-03-01", "-1 mons -1 days"},
        {"2000-03-01 00:00", "2000-02-28 23:59:59.5", "1 day 00:00:00.5"},
        {"2000-05-05 10:00", "2000-05-05 10:00", "00:00:00"},
        {"2001-01-01", "2000-12-31 23:00", "01:00:00"},
        {"infinity", "infinity", nullptr},
        {"-infinity", "-infinity", nullptr},
        {"infinity", "2000-01-01", "infinity"},
        {"-infinity", "2000-01-01", "-infinity"},
        {"2000-01-01", "-infinity", "infinity"},
        {"2000-01-01", "infinity", "-infinity"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("age(") + c.first + ", " + c.second + ")");
        Datum first = TimestampGetDatum(tsarith_ts(c.first));
        Datum second = TimestampGetDatum(tsarith_ts(c.second));
        for (QzFunction function : {timestamp_age, timestamptz_age}) {
            if (c.age == nullptr) {
                EXPECT_EQ(error_of([&] { DirectFunctionCall2(function, first, second); }),
                          (std::pair<std::string, std::string>{"22008",
                                                               "interval out of range"}));
            } else {
                EXPECT_EQ(tsarith_iv_text(DirectFunctionCall2(function, first, second)), c.age);
            }
        }
    }
    /* timestamptz age reads both values in the session zone: a local day apart. */
    set_zone("America/New_York");
    EXPECT_EQ(tsarith_iv_text(DirectFunctionCall2(
                  timestamptz_age, TimestampTzGetDatum(tsarith_tstz("2024-03-10 12:00")),
                  TimestampTzGetDatum(tsarith_tstz("2024-03-09 12:00")))),
              "1 day");
}

} // namespace
