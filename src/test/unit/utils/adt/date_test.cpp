/*
 * date_test.cpp
 *    The date type: text input at the ends of its range and its errors, output in each date
 *    style, the binary form, ordering with the infinities, sort and skip support, day
 *    arithmetic and its overflow, conversions to and from timestamps in pinned zones, every
 *    cross-type comparison with timestamps, construction from fields and CURRENT_DATE.
 */
#include "datetime_test_support.h"

#include <cfloat>
#include <random>
#include <vector>

#include "catalog/qz_type.h"
#include "common/hashfn.h"
#include "utils/date.h"
#include "utils/lsyscache.h"
#include "utils/skipsupport.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"

namespace {

class DateType : public DateTimeTest
{
};

DateADT
datetype_read(const char *text)
{
    SoftInputResult result = soft_input(date_in, text);
    EXPECT_TRUE(result.ok) << text << ": " << result.message;
    return DatumGetDateADT(result.value);
}

std::string
datetype_text(DateADT date)
{
    return output_text(date_out, DateADTGetDatum(date));
}

TEST_F(DateType, TextInput)
{
    struct
    {
        const char *text;
        DateADT expected;
    } accepted[] = {
        {"2000-01-01", 0},
        {"1999-12-31", -1},
        {"epoch", -10957},
        {"infinity", DATEVAL_NOEND},
        {"+infinity", DATEVAL_NOEND},
        {"-infinity", DATEVAL_NOBEGIN},
        {"4714-11-24 BC", DATE_MIN_VALUE},
        {"5874897-12-31", DATE_END_VALUE - 1},
        {"2000-01-01 23:59:59+14", 0}, /* time of day and zone ignored */
        {"January 8, 1999", -358},
        {"1999-Jan-08", -358},
        {"19990108", -358},
        {"J2451545", 0},
        {"  2000-03-01  ", 60},
    };
    for (const auto &a : accepted)
        EXPECT_EQ(datetype_read(a.text), a.expected) << a.text;

    /* Soft errors: the same text is an ERROR for a caller without an error-save context. */
    struct
    {
        const char *text;
        int sqlstate;
        const char *message;
    } refused[] = {
        {"4714-11-23 BC", ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date out of range: \"4714-11-23 BC\""},
        {"5874898-01-01", ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date out of range: \"5874898-01-01\""},
        {"foo", ERRCODE_INVALID_DATETIME_FORMAT, "invalid input syntax for type date: \"foo\""},
        {"", ERRCODE_INVALID_DATETIME_FORMAT, "invalid input syntax for type date: \"\""},
        {"2001-02-29", ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date/time field value out of range: \"2001-02-29\""},
        {"12:00", ERRCODE_INVALID_DATETIME_FORMAT, "invalid input syntax for type date: \"12:00\""},
    };
    for (const auto &r : refused) {
        SoftInputResult result = soft_input(date_in, r.text);
        EXPECT_FALSE(result.ok) << r.text;
        EXPECT_EQ(result.sqlstate, r.sqlstate) << r.text;
        EXPECT_EQ(result.message, r.message) << r.text;
        ErrorData *error = capture_error([&] {
            DirectFunctionCall1(date_in, CStringGetDatum(r.text));
        });
        ASSERT_NE(error, nullptr) << r.text;
        EXPECT_STREQ(error->message, r.message);
    }
}

TEST_F(DateType, OutputInEachStyle)
{
    DateADT date = datetype_read("2000-02-03");
    struct
    {
        int style;
        int order;
        const char *expected;
    } styles[] = {
        {USE_ISO_DATES, DATEORDER_MDY, "2000-02-03"},
        {USE_ISO_DATES, DATEORDER_DMY, "2000-02-03"},
        {USE_SQL_DATES, DATEORDER_MDY, "02/03/2000"},
        {USE_SQL_DATES, DATEORDER_DMY, "03/02/2000"},
        {USE_GERMAN_DATES, DATEORDER_MDY, "03.02.2000"},
        {USE_NORVEX_DATES, DATEORDER_MDY, "02-03-2000"},
        {USE_NORVEX_DATES, DATEORDER_DMY, "03-02-2000"},
    };
    for (const auto &s : styles) {
        DateStyle = s.style;
        DateOrder = s.order;
        EXPECT_EQ(datetype_text(date), s.expected) << s.style << "/" << s.order;
        EXPECT_EQ(datetype_text(DATEVAL_NOEND), "infinity");
        EXPECT_EQ(datetype_text(DATEVAL_NOBEGIN), "-infinity");
    }

    DateStyle = USE_ISO_DATES;
    EXPECT_EQ(datetype_text(DATE_MIN_VALUE), "4714-11-24 BC");
    EXPECT_EQ(datetype_text(DATE_END_VALUE - 1), "5874897-12-31");
    EXPECT_EQ(datetype_read(datetype_text(-730120).c_str()), -730120); /* 0001-01-01 BC */
}

/* A date written in a setting whose output is meant to be read back reads back as itself. */
TEST_F(DateType, OutputReadsBackInEverySetting)
{
    std::mt19937 generator(20001);
    std::uniform_int_distribution<DateADT> any_date(DATE_MIN_VALUE, DATE_END_VALUE - 1);
    std::uniform_int_distribution<DateADT> near_epoch(-800000, 800000); /* about +-2200 years */
    std::vector<DateADT> dates = {DATE_MIN_VALUE, DATE_END_VALUE - 1, -730120, -730119, 0, -1};
    for (int i = 0; i < 300; i++) {
        dates.push_back(any_date(generator));
        dates.push_back(near_epoch(generator));
    }
    /*
     * The settings whose output is meant to be read back: the styles other than ISO write
     * the day and month in their own order and leave year-first input order out.
     */
    const std::pair<int, int> settings[] = {
        {USE_ISO_DATES, DATEORDER_YMD},    {USE_ISO_DATES, DATEORDER_DMY},
        {USE_ISO_DATES, DATEORDER_MDY},    {USE_SQL_DATES, DATEORDER_DMY},
        {USE_SQL_DATES, DATEORDER_MDY},    {USE_NORVEX_DATES, DATEORDER_DMY},
        {USE_NORVEX_DATES, DATEORDER_MDY}, {USE_GERMAN_DATES, DATEORDER_DMY},
    };
    for (auto [style, order] : settings) {
        DateStyle = style;
        DateOrder = order;
        for (DateADT date : dates) {
            std::string text = datetype_text(date);
            SoftInputResult back = soft_input(date_in, text.c_str());
            ASSERT_TRUE(back.ok) << text << " style " << style << " order " << order << ": "
                                 << back.message;
            ASSERT_EQ(DatumGetDateADT(back.value), date)
                << text << " style " << style << " order " << order;
        }
    }
}

std::vector<uint8>
datetype_int32_bytes(int32 value)
{
    uint32 bits = (uint32) value;
    return {(uint8) (bits >> 24), (uint8) (bits >> 16), (uint8) (bits >> 8), (uint8) bits};
}

DateADT
datetype_receive(const std::vector<uint8> &bytes)
{
    return DatumGetDateADT(DirectFunctionCall1(date_recv, PointerGetDatum(message_of(bytes))));
}

TEST_F(DateType, BinaryForm)
{
    EXPECT_EQ(send_bytes(date_send, DateADTGetDatum(1)), (std::vector<uint8>{0, 0, 0, 1}));
    EXPECT_EQ(send_bytes(date_send, DateADTGetDatum(-1)),
              (std::vector<uint8>{0xff, 0xff, 0xff, 0xff}));

    for (DateADT date : {0, -1, DATE_MIN_VALUE, DATE_END_VALUE - 1, DATEVAL_NOBEGIN,
                         DATEVAL_NOEND}) {
        std::vector<uint8> bytes = send_bytes(date_send, DateADTGetDatum(date));
        EXPECT_EQ(bytes, datetype_int32_bytes(date));
        EXPECT_EQ(datetype_receive(bytes), date);
    }
    for (DateADT date : {DATE_MIN_VALUE - 1, DATE_END_VALUE, DATEVAL_NOEND - 1,
                         DATEVAL_NOBEGIN + 1}) {
        auto [sqlstate, message] = error_of([&] { datetype_receive(datetype_int32_bytes(date)); });
        EXPECT_EQ(sqlstate, "22008") << date;
        EXPECT_EQ(message, "date out of range") << date;
    }
    auto [sqlstate, message] = error_of([] { datetype_receive({0, 0, 1}); });
    EXPECT_EQ(sqlstate, "08P01");
}

TEST_F(DateType, OrderingHashingSortAndSkipSupport)
{
    const DateADT ordered[] = {DATEVAL_NOBEGIN, DATE_MIN_VALUE, -1, 0, 1, DATE_END_VALUE - 1,
                               DATEVAL_NOEND};
    SortSupportData ssup = {};
    DirectFunctionCall1(date_sortsupport, PointerGetDatum(&ssup));
    ASSERT_NE(ssup.comparator, nullptr);

    for (DateADT left : ordered) {
        for (DateADT right : ordered) {
            int expected = left < right ? -1 : (left > right ? 1 : 0);
            Datum l = DateADTGetDatum(left);
            Datum r = DateADTGetDatum(right);
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(date_cmp, l, r)), expected);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(date_lt, l, r)), expected < 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(date_le, l, r)), expected <= 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(date_eq, l, r)), expected == 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(date_ne, l, r)), expected != 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(date_ge, l, r)), expected >= 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(date_gt, l, r)), expected > 0);
            int sorted = ssup.comparator(l, r, &ssup);
            EXPECT_EQ((sorted > 0) - (sorted < 0), expected);
            EXPECT_EQ(DatumGetDateADT(DirectFunctionCall2(date_larger, l, r)),
                      std::max(left, right));
            EXPECT_EQ(DatumGetDateADT(DirectFunctionCall2(date_smaller, l, r)),
                      std::min(left, right));
        }
    }

    /* A date hashes as its 32-bit day count. */
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(hashdate, DateADTGetDatum(-5))),
              hash_bytes_uint32((uint32) -5));
    EXPECT_EQ(DatumGetUInt64(DirectFunctionCall2(hashdateextended, DateADTGetDatum(-5),
                                                 Int64GetDatum(9))),
              hash_bytes_uint32_extended((uint32) -5, 9));

    SkipSupportData sksup = {};
    DirectFunctionCall1(date_skipsupport, PointerGetDatum(&sksup));
    EXPECT_EQ(DatumGetDateADT(sksup.lowest_value), DATEVAL_NOBEGIN);
    EXPECT_EQ(DatumGetDateADT(sksup.highest_value), DATEVAL_NOEND);
    bool stopped = true;
    EXPECT_EQ(DatumGetDateADT(sksup.increment(nullptr, DateADTGetDatum(0), &stopped)), 1);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(DatumGetDateADT(sksup.decrement(nullptr, DateADTGetDatum(0), &stopped)), -1);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(DatumGetDateADT(sksup.increment(nullptr, DateADTGetDatum(DATEVAL_NOEND - 1),
                                              &stopped)),
              DATEVAL_NOEND);
    sksup.increment(nullptr, DateADTGetDatum(DATEVAL_NOEND), &stopped);
    EXPECT_TRUE(stopped);
    stopped = false;
    sksup.decrement(nullptr, DateADTGetDatum(DATEVAL_NOBEGIN), &stopped);
    EXPECT_TRUE(stopped);

    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(date_finite, DateADTGetDatum(0))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(date_finite, DateADTGetDatum(DATEVAL_NOEND))));
    EXPECT_FALSE(
        DatumGetBool(DirectFunctionCall1(date_finite, DateADTGetDatum(DATEVAL_NOBEGIN))));
}

TEST_F(DateType, DayArithmetic)
{
    struct
    {
        QzFunction function;
        DateADT date;
        int32 days;
        DateADT expected; /* meaningful when error is null */
        const char *error;
    } cases[] = {
        {date_pli, 0, 1, 1, nullptr},
        {date_pli, 0, -1, -1, nullptr},
        {date_mii, 0, 1, -1, nullptr},
        {date_pli, DATE_END_VALUE - 2, 1, DATE_END_VALUE - 1, nullptr},
        {date_pli, DATE_END_VALUE - 1, 1, 0, "date out of range"},
        {date_mii, DATE_MIN_VALUE, 1, 0, "date out of range"},
        {date_pli, DATE_MIN_VALUE, -1, 0, "date out of range"},
        /* Sums that overflow 32 bits are refused, not wrapped back into the range. */
        {date_pli, DATE_END_VALUE - 1, QZ_INT32_MAX, 0, "date out of range"},
        {date_mii, 5, QZ_INT32_MIN, 0, "date out of range"},
        {date_mii, DATE_MIN_VALUE, QZ_INT32_MAX, 0, "date out of range"},
        {date_pli, DATEVAL_NOEND, 1, DATEVAL_NOEND, nullptr},
        {date_mii, DATEVAL_NOEND, 1, DATEVAL_NOEND, nullptr},
        {date_pli, DATEVAL_NOBEGIN, -1, DATEVAL_NOBEGIN, nullptr},
        {date_pli, DATEVAL_NOBEGIN, QZ_INT32_MAX, DATEVAL_NOBEGIN, nullptr},
    };
    for (const auto &c : cases) {
        Datum result = 0;
        auto [sqlstate, message] = error_of([&] {
            result = DirectFunctionCall2(c.function, DateADTGetDatum(c.date), Int32GetDatum(c.days));
        });
        if (c.error == nullptr) {
            EXPECT_EQ(message, "") << c.date << " " << c.days;
            EXPECT_EQ(DatumGetDateADT(result), c.expected) << c.date << " " << c.days;
        } else {
            EXPECT_EQ(sqlstate, "22008") << c.date << " " << c.days;
            EXPECT_EQ(message, c.error) << c.date << " " << c.days;
        }
    }

    auto days_between = [](DateADT a, DateADT b) {
        return DatumGetInt32(DirectFunctionCall2(date_mi, DateADTGetDatum(a), DateADTGetDatum(b)));
    };
    EXPECT_EQ(days_between(datetype_read("2000-03-01"), datetype_read("2000-02-01")), 29);
    EXPECT_EQ(days_between(DATE_END_VALUE - 1, DATE_MIN_VALUE), 2147483493);
    EXPECT_EQ(days_between(DATE_MIN_VALUE, DATE_END_VALUE - 1), -2147483493);
    for (DateADT infinite : {DATEVAL_NOEND, DATEVAL_NOBEGIN}) {
        for (auto pair : {std::pair{infinite, 0}, std::pair{0, infinite}}) {
            auto [sqlstate, message] = error_of([&] { days_between(pair.first, pair.second); });
            EXPECT_EQ(sqlstate, "22008");
            EXPECT_EQ(message, "cannot subtract infinite dates");
        }
    }
}

TEST_F(DateType, ConversionsToTimestamps)
{
    DateADT last_day = datetype_read("294276-12-31");
    DateADT past_end = datetype_read("294277-01-01");
    EXPECT_EQ(past_end, DATE_TIMESTAMP_END_VALUE);

    auto to_timestamp = [](DateADT date) {
        return DatumGetTimestamp(DirectFunctionCall1(date_timestamp, DateADTGetDatum(date)));
    };
    auto to_timestamptz = [](DateADT date) {
        return DatumGetTimestampTz(DirectFunctionCall1(date_timestamptz, DateADTGetDatum(date)));
    };
    EXPECT_EQ(to_timestamp(last_day), END_TIMESTAMP - USECS_PER_DAY);
    EXPECT_EQ(to_timestamp(DATE_MIN_VALUE), MIN_TIMESTAMP);
    EXPECT_EQ(to_timestamp(DATEVAL_NOEND), DT_NOEND);
    EXPECT_EQ(to_timestamp(DATEVAL_NOBEGIN), DT_NOBEGIN);
    for (QzFunction convert : {date_timestamp, date_timestamptz}) {
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall1(convert, DateADTGetDatum(past_end));
        });
        EXPECT_EQ(sqlstate, "22008");
        EXPECT_EQ(message, "date out of range for timestamp");
    }

    /* Midnight in the session zone, with the offset in force on that day. */
    set_zone("America/New_York");
    EXPECT_EQ(to_timestamptz(0), 5 * USECS_PER_HOUR);
    EXPECT_EQ(to_timestamptz(datetype_read("2000-07-01")),
              182 * USECS_PER_DAY + 4 * USECS_PER_HOUR);
    EXPECT_EQ(to_timestamptz(DATEVAL_NOEND), DT_NOEND);

    /* East of UTC the first date's midnight lies before the first timestamp. */
    set_zone("Asia/Tokyo");
    int overflow = 0;
    EXPECT_EQ(date2timestamptz_opt_overflow(DATE_MIN_VALUE, &overflow), DT_NOBEGIN);
    EXPECT_EQ(overflow, -1);
    EXPECT_EQ(date2timestamptz_opt_overflow(past_end, &overflow), DT_NOEND);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(date2timestamptz_opt_overflow(0, &overflow), -9 * USECS_PER_HOUR);
    EXPECT_EQ(overflow, 0);
    auto [sqlstate, message] = error_of([&] { to_timestamptz(DATE_MIN_VALUE); });
    EXPECT_EQ(message, "date out of range for timestamp");
    EXPECT_EQ(date2timestamp_opt_overflow(past_end, &overflow), DT_NOEND);
    EXPECT_EQ(overflow, 1);

    EXPECT_EQ(date2timestamp_no_overflow(DATEVAL_NOBEGIN), -DBL_MAX);
    EXPECT_EQ(date2timestamp_no_overflow(DATEVAL_NOEND), DBL_MAX);
    EXPECT_EQ(date2timestamp_no_overflow(past_end), (double) past_end * 86400000000.0);
}

TEST_F(DateType, ConversionsFromTimestampsAndCombinations)
{
    set_zone("Asia/Tokyo");
    Timestamp evening = 20 * USECS_PER_HOUR; /* 2000-01-01 20:00, or 2000-01-02 05:00 JST */
    EXPECT_EQ(DatumGetDateADT(DirectFunctionCall1(timestamp_date, TimestampGetDatum(evening))), 0);
    EXPECT_EQ(DatumGetDateADT(DirectFunctionCall1(timestamptz_date, TimestampGetDatum(evening))),
              1);
    EXPECT_EQ(DatumGetDateADT(DirectFunctionCall1(timestamp_date, TimestampGetDatum(-1))), -1);
    for (QzFunction convert : {timestamp_date, timestamptz_date}) {
        EXPECT_EQ(DatumGetDateADT(DirectFunctionCall1(convert, TimestampGetDatum(DT_NOEND))),
                  DATEVAL_NOEND);
        EXPECT_EQ(DatumGetDateADT(DirectFunctionCall1(convert, TimestampGetDatum(DT_NOBEGIN))),
                  DATEVAL_NOBEGIN);
        auto [sqlstate, message] = error_of([&] {
            DirectFunctionCall1(convert, TimestampGetDatum(MIN_TIMESTAMP - USECS_PER_DAY));
        });
        EXPECT_EQ(message, "timestamp out of range");
    }

    auto combine = [](DateADT date, TimeADT time) {
        return DatumGetTimestamp(
            DirectFunctionCall2(datetime_timestamp, DateADTGetDatum(date), TimeADTGetDatum(time)));
    };
    EXPECT_EQ(combine(1, 90 * USECS_PER_MINUTE), USECS_PER_DAY + 90 * USECS_PER_MINUTE);
    EXPECT_EQ(combine(DATEVAL_NOEND, 0), DT_NOEND);
    DateADT last_day = DATE_TIMESTAMP_END_VALUE - 1;
    EXPECT_EQ(combine(last_day, USECS_PER_DAY - 1), END_TIMESTAMP - 1);
    auto [sqlstate, message] = error_of([&] { combine(last_day, USECS_PER_DAY); });
    EXPECT_EQ(sqlstate, "22008");
    EXPECT_EQ(message, "timestamp out of range");

    /* 12:00+02 on 2000-01-01 is 10:00 UTC, whatever the session zone. */
    TimeTzADT noon_east = {12 * USECS_PER_HOUR, -7200};
    auto combine_tz = [](DateADT date, TimeTzADT *time) {
        return DatumGetTimestampTz(DirectFunctionCall2(
            datetimetz_timestamptz, DateADTGetDatum(date), TimeTzADTPGetDatum(time)));
    };
    EXPECT_EQ(combine_tz(0, &noon_east), 10 * USECS_PER_HOUR);
    EXPECT_EQ(combine_tz(DATEVAL_NOBEGIN, &noon_east), DT_NOBEGIN);
    TimeTzADT early = {0, -3600}; /* midnight one hour east: before the first timestamp */
    for (auto [date, time] : {std::pair{DATE_MIN_VALUE, &early},
                              std::pair{DATE_TIMESTAMP_END_VALUE, &noon_east}}) {
        auto [state, text] = error_of([&] { combine_tz(date, time); });
        EXPECT_EQ(state, "22008");
        EXPECT_EQ(text, "date out of range for timestamp");
    }
}

/* Every function of one direction of the cross-type family, by comparison result. */
struct DateTypeCrossFamily
{
    QzFunction eq, ne, lt, le, gt, ge, cmp;
};

void
datetype_check_family(const DateTypeCrossFamily &family, Datum left, Datum right, int expected,
                      const std::string &label)
{
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(family.cmp, left, right)), expected) << label;
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(family.eq, left, right)), expected == 0) << label;
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(family.ne, left, right)), expected != 0) << label;
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(family.lt, left, right)), expected < 0) << label;
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(family.le, left, right)), expected <= 0) << label;
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(family.gt, left, right)), expected > 0) << label;
    EXPECT_EQ(DatumGetBool(DirectFunctionCall2(family.ge, left, right)), expected >= 0) << label;
}

TEST_F(DateType, ComparisonsWithTimestamps)
{
    const DateTypeCrossFamily date_timestamp_family = {
        date_eq_timestamp, date_ne_timestamp, date_lt_timestamp, date_le_timestamp,
        date_gt_timestamp, date_ge_timestamp, date_cmp_timestamp};
    const DateTypeCrossFamily timestamp_date_family = {
        timestamp_eq_date, timestamp_ne_date, timestamp_lt_date, timestamp_le_date,
        timestamp_gt_date, timestamp_ge_date, timestamp_cmp_date};
    const DateTypeCrossFamily date_timestamptz_family = {
        date_eq_timestamptz, date_ne_timestamptz, date_lt_timestamptz, date_le_timestamptz,
        date_gt_timestamptz, date_ge_timestamptz, date_cmp_timestamptz};
    const DateTypeCrossFamily timestamptz_date_family = {
        timestamptz_eq_date, timestamptz_ne_date, timestamptz_lt_date, timestamptz_le_date,
        timestamptz_gt_date, timestamptz_ge_date, timestamptz_cmp_date};

    /* In Tokyo, local midnight of a date is 9 hours before the same UTC midnight. */
    set_zone("Asia/Tokyo");
    const DateADT past_end = DATE_TIMESTAMP_END_VALUE;
    struct
    {
        DateADT date;
        Timestamp timestamp;
        int without_zone; /* date against timestamp */
        int with_zone;    /* date against timestamptz */
    } cases[] = {
        {0, 0, 0, -1},
        {0, -9 * USECS_PER_HOUR, 1, 0},
        {0, -1, 1, -1},
        {1, USECS_PER_DAY - 1, 1, -1},
        {DATEVAL_NOEND, DT_NOEND, 0, 0},
        {DATEVAL_NOBEGIN, DT_NOBEGIN, 0, 0},
        {DATEVAL_NOEND, END_TIMESTAMP - 1, 1, 1},
        {DATEVAL_NOBEGIN, MIN_TIMESTAMP, -1, -1},
        /* Beyond every finite timestamp, below infinity. */
        {past_end, END_TIMESTAMP - 1, 1, 1},
        {past_end, DT_NOEND, -1, -1},
        {past_end + 1000, DT_NOEND, -1, -1},
        /* Midnight of the first date in Tokyo lies before the first timestamp. */
        {DATE_MIN_VALUE, MIN_TIMESTAMP, 0, -1},
        {DATE_MIN_VALUE, DT_NOBEGIN, 1, 1},
    };
    for (const auto &c : cases) {
        std::string label = std::to_string(c.date) + " vs " + std::to_string(c.timestamp);
        Datum date = DateADTGetDatum(c.date);
        Datum timestamp = TimestampGetDatum(c.timestamp);
        EXPECT_EQ(date_cmp_timestamp_internal(c.date, c.timestamp), c.without_zone) << label;
        EXPECT_EQ(date_cmp_timestamptz_internal(c.date, c.timestamp), c.with_zone) << label;
        datetype_check_family(date_timestamp_family, date, timestamp, c.without_zone, label);
        datetype_check_family(timestamp_date_family, timestamp, date, -c.without_zone, label);
        datetype_check_family(date_timestamptz_family, date, timestamp, c.with_zone, label);
        datetype_check_family(timestamptz_date_family, timestamp, date, -c.with_zone, label);
    }
}

TEST_F(DateType, MakeDate)
{
    auto make = [](int32 year, int32 month, int32 day) {
        return DatumGetDateADT(DirectFunctionCall3(make_date, Int32GetDatum(year),
                                                   Int32GetDatum(month), Int32GetDatum(day)));
    };
    EXPECT_EQ(make(2000, 1, 1), 0);
    EXPECT_EQ(make(-44, 3, 15), datetype_read("0044-03-15 BC"));
    EXPECT_EQ(make(-4714, 11, 24), DATE_MIN_VALUE);
    EXPECT_EQ(make(5874897, 12, 31), DATE_END_VALUE - 1);
    EXPECT_EQ(make(2024, 2, 29), datetype_read("2024-02-29"));

    struct
    {
        int32 year, month, day;
        const char *message;
    } refused[] = {
        {0, 1, 1, "date field value out of range: 0-01-01"},
        {2023, 2, 29, "date field value out of range: 2023-02-29"},
        {2023, 13, 1, "date field value out of range: 2023-13-01"},
        {2023, 1, 0, "date field value out of range: 2023-01-00"},
        {QZ_INT32_MIN, 1, 1, "date field value out of range: -2147483648-01-01"},
        /* Reported with the astronomical year the BC conversion gave. */
        {-4714, 11, 23, "date out of range: -4713-11-23"},
        {5874898, 1, 1, "date out of range: 5874898-01-01"},
        {QZ_INT32_MAX, 1, 1, "date out of range: 2147483647-01-01"},
    };
    for (const auto &r : refused) {
        auto [sqlstate, message] = error_of([&] { make(r.year, r.month, r.day); });
        EXPECT_EQ(sqlstate, "22008") << r.message;
        EXPECT_EQ(message, r.message);
    }
}

TEST_F(DateType, CurrentDateFollowsTheSessionZone)
{
    TimestampTz start = 20 * USECS_PER_HOUR; /* 2000-01-01 20:00 UTC */
    SetParallelStartTimestamps(start, start);
    EXPECT_EQ(GetSQLCurrentDate(), 0);
    set_zone("Asia/Tokyo");
    EXPECT_EQ(GetSQLCurrentDate(), 1);
    set_zone("America/New_York");
    EXPECT_EQ(GetSQLCurrentDate(), 0);
    SetParallelStartTimestamps(start + 5 * USECS_PER_DAY, start + 5 * USECS_PER_DAY);
    EXPECT_EQ(GetSQLCurrentDate(), 5);

    /* A start time that cannot be broken down raises and leaves no stale day behind. */
    TimestampTz unusable = MIN_TIMESTAMP - USECS_PER_DAY;
    SetParallelStartTimestamps(unusable, unusable);
    auto [sqlstate, message] = error_of([] { GetSQLCurrentDate(); });
    EXPECT_EQ(message, "timestamp out of range");
    SetParallelStartTimestamps(start + 2 * USECS_PER_DAY, start + 2 * USECS_PER_DAY);
    EXPECT_EQ(GetSQLCurrentDate(), 2);
    SetParallelStartTimestamps(start + 5 * USECS_PER_DAY, start + 5 * USECS_PER_DAY);
    EXPECT_EQ(GetSQLCurrentDate(), 5);
}

} // namespace

namespace {

class DateTypeWithName : public DateType
{
  protected:
    void SetUp() override
    {
        DateType::SetUp();
        /* The type name that unit errors show. */
        PlaceholderTypeRow row = {};
        row.oid = DATEOID;
        row.name = "date";
        placeholder_catalog_add_type(&row);
    }
    void TearDown() override
    {
        placeholder_catalog_clear();
        DateType::TearDown();
    }
};

Interval *
datetype_interval(const char *text)
{
    return DatumGetIntervalP(DirectFunctionCall3(interval_in, CStringGetDatum(text),
                                                 ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
}

TEST_F(DateType, IntervalArithmeticGoesThroughTimestamps)
{
    struct Case
    {
        const char *date;
        const char *span;
        const char *sum;
        const char *difference;
    };
    const Case cases[] = {
        {"2000-01-31", "1 month", "2000-02-29 00:00:00", "1999-12-31 00:00:00"},
        {"2001-01-31", "1 month 1 day", "2001-03-01 00:00:00", "2000-12-30 00:00:00"},
        {"2000-03-01", "36 hours", "2000-03-02 12:00:00", "2000-02-28 12:00:00"},
        {"infinity", "1 year", "infinity", "infinity"},
        {"2000-01-01", "infinity", "infinity", "-infinity"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " +/- " + c.span);
        Datum date = DateADTGetDatum(datetype_read(c.date));
        Datum span = IntervalPGetDatum(datetype_interval(c.span));
        EXPECT_EQ(output_text(timestamp_out, DirectFunctionCall2(date_pl_interval, date, span)),
                  c.sum);
        EXPECT_EQ(output_text(timestamp_out, DirectFunctionCall2(date_mi_interval, date, span)),
                  c.difference);
    }
    /* A date beyond the timestamp range fails in the conversion, as a cast would. */
    Datum far = DateADTGetDatum(datetype_read("294277-01-01"));
    Datum day = IntervalPGetDatum(datetype_interval("1 day"));
    for (QzFunction function : {date_pl_interval, date_mi_interval})
        EXPECT_EQ(error_of([&] { DirectFunctionCall2(function, far, day); }),
                  (std::pair<std::string, std::string>{"22008", "date out of range for timestamp"}));
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall5(in_range_date_interval, far, far, day, BoolGetDatum(false),
                                      BoolGetDatum(true));
              }).second,
              "date out of range for timestamp");
    EXPECT_EQ(error_of([&] {
                  DirectFunctionCall2(date_pl_interval,
                                      DateADTGetDatum(datetype_read("294276-12-31")), day);
              }).second,
              "timestamp out of range");
}

/* EXTRACT of a date as numeric text; "null" for an SQL null. */
std::string
datetype_extract(const char *unit, DateADT date)
{
    LOCAL_FCINFO(fcinfo, 2);
    InitFunctionCallRecord(*fcinfo, nullptr, 2, InvalidOid, nullptr, nullptr);
    fcinfo->args[0].value = PointerGetDatum(cstring_to_text(unit));
    fcinfo->args[0].is_null = false;
    fcinfo->args[1].value = DateADTGetDatum(date);
    fcinfo->args[1].is_null = false;
    Datum result = extract_date(fcinfo);
    if (fcinfo->is_null)
        return "null";
    return output_text(numeric_out, result);
}

TEST_F(DateTypeWithName, ExtractFields)
{
    struct Case
    {
        const char *date;
        const char *unit;
        const char *expected;
    };
    const Case cases[] = {
        {"0001-01-01 BC", "year", "-1"},
        {"0001-01-01 BC", "decade", "0"},
        {"0002-01-01 BC", "decade", "-1"},
        {"0001-01-01", "century", "1"},
        {"0001-01-01 BC", "century", "-1"},
        {"2000-12-31", "millennium", "2"},
        {"2001-01-01", "millennium", "3"},
        {"2000-01-01", "dow", "6"},
        {"2000-01-02", "isodow", "7"},
        {"2000-01-03", "isodow", "1"},
        {"1970-01-02", "epoch", "86400"},
        {"1969-12-31", "epoch", "-86400"},
        {"2000-12-31", "doy", "366"},
        {"2000-08-15", "quarter", "3"},
        {"2000-08-15", "Month", "8"},
        {"2000-08-15", "DAY", "15"},
        {"2000-01-01", "julian", "2451545"},
        /* ISO weeks: 2005-01-01 belongs to week 53 of 2004, 2008-12-29 to week 1 of 2009. */
        {"2005-01-01", "week", "53"},
        {"2005-01-01", "isoyear", "2004"},
        {"2008-12-29", "week", "1"},
        {"2008-12-29", "isoyear", "2009"},
        {"2024-06-15", "week", "24"},
        {"0001-01-01", "isoyear", "1"},
        {"0001-01-01 BC", "isoyear", "-2"}, /* a Saturday: in the last ISO week of 2 BC */
        /* Infinite dates: unbounded fields are infinite, the others have no value. */
        {"infinity", "day", "null"},
        {"infinity", "week", "null"},
        {"-infinity", "doy", "null"},
        {"-infinity", "year", "-Infinity"},
        {"infinity", "century", "Infinity"},
        {"infinity", "isoyear", "Infinity"},
        {"-infinity", "epoch", "-Infinity"},
        {"infinity", "julian", "Infinity"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(datetype_extract(c.unit, datetype_read(c.date)), c.expected)
            << c.unit << " of " << c.date;

    struct Refusal
    {
        const char *date;
        const char *unit;
        const char *sqlstate;
        const char *message;
    };
    const Refusal refusals[] = {
        {"2000-01-01", "hour", "0A000", "unit \"hour\" not supported for type date"},
        {"infinity", "hour", "0A000", "unit \"hour\" not supported for type date"},
        {"2000-01-01", "timezone", "0A000", "unit \"timezone\" not supported for type date"},
        {"2000-01-01", "now", "0A000", "unit \"now\" not supported for type date"},
        {"2000-01-01", "foo", "22023", "unit \"foo\" not recognized for type date"},
        {"infinity", "foo", "22023", "unit \"foo\" not recognized for type date"},
    };
    for (const Refusal &r : refusals)
        EXPECT_EQ(error_of([&] { datetype_extract(r.unit, datetype_read(r.date)); }),
                  (std::pair<std::string, std::string>{r.sqlstate, r.message}))
            << r.unit << " of " << r.date;
}

} // namespace
