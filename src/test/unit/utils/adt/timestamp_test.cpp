/*
 * timestamp_test.cpp
 *    Timestamps: the valid range at both ends, breakdown and rebuild, precision rounding,
 *    the difference functions with their clamps, Unix-second conversions, the message text
 *    that never raises, the current-time functions, and the SQL-visible input, output,
 *    binary form and type modifiers through the function manager.
 */
#include "adt_test_support.h"
#include "datetime_test_support.h"

#include <cmath>
#include <vector>

#include "catalog/qz_type.h"
#include "lib/stringinfo.h"
#include "nodes/supportnodes.h"
#include "utils/array.h"
#include "utils/varlena.h"
#include "regex_match.h"

namespace {

class Timestamps : public DateTimeTest
{
};

/* Calls a function of no arguments. */
Datum
call0(QzFunction function)
{
    LOCAL_FCINFO(fcinfo, 0);
    InitFunctionCallRecord(*fcinfo, nullptr, 0, InvalidOid, nullptr, nullptr);
    return function(fcinfo);
}

std::string
iso_text(Timestamp value)
{
    return output_text(timestamp_out, TimestampGetDatum(value));
}

TEST_F(Timestamps, RangeEnds)
{
    EXPECT_EQ(iso_text(MIN_TIMESTAMP), "4714-11-24 00:00:00 BC");
    EXPECT_EQ(iso_text(END_TIMESTAMP - 1), "294276-12-31 23:59:59.999999");

    ErrorData *error = capture_error([] { iso_text(MIN_TIMESTAMP - 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DATETIME_FIELD_OVERFLOW);
    EXPECT_STREQ(error->message, "timestamp out of range");

    /* Fields at each end, with and without a zone. */
    BrokenDownTime tm = {};
    tm.tm_year = -4713;
    tm.tm_mon = 11;
    tm.tm_mday = 24;
    Timestamp result;
    EXPECT_EQ(tm2timestamp(&tm, 0, nullptr, &result), 0);
    EXPECT_EQ(result, MIN_TIMESTAMP);
    int east = -3600;
    EXPECT_EQ(tm2timestamp(&tm, 0, &east, &result), -1);
    EXPECT_EQ(result, 0);
    tm.tm_mon = 10; /* before Julian day 0: refused before any arithmetic */
    EXPECT_EQ(tm2timestamp(&tm, 0, nullptr, &result), -1);

    tm = {};
    tm.tm_year = 294277;
    tm.tm_mon = 1;
    tm.tm_mday = 1;
    EXPECT_EQ(tm2timestamp(&tm, 0, nullptr, &result), -1);
    tm.tm_year = 5874897; /* a valid calendar date far outside the timestamp range */
    EXPECT_EQ(tm2timestamp(&tm, 0, nullptr, &result), -1);
    EXPECT_EQ(result, 0);
}

TEST_F(Timestamps, BreakdownAndRebuild)
{
    BrokenDownTime tm;
    fsec_t fsec;
    ASSERT_EQ(timestamp2tm(-1, nullptr, &tm, &fsec, nullptr, nullptr), 0);
    EXPECT_EQ(tm.tm_year, 1999);
    EXPECT_EQ(tm.tm_mon, 12);
    EXPECT_EQ(tm.tm_mday, 31);
    EXPECT_EQ(tm.tm_hour, 23);
    EXPECT_EQ(tm.tm_min, 59);
    EXPECT_EQ(tm.tm_sec, 59);
    EXPECT_EQ(fsec, 999999);
    EXPECT_EQ(tm.tm_isdst, -1);

    /* Values across the range survive the round trip, read as local time in a zone too. */
    qz_tz *new_york = pinned_zone("America/New_York");
    const Timestamp values[] = {MIN_TIMESTAMP, -1, 0, 1, 86399999999, 774917045123456,
                                END_TIMESTAMP - 1};
    for (Timestamp value : values) {
        Timestamp rebuilt;
        ASSERT_EQ(timestamp2tm(value, nullptr, &tm, &fsec, nullptr, nullptr), 0) << value;
        ASSERT_EQ(tm2timestamp(&tm, fsec, nullptr, &rebuilt), 0) << value;
        EXPECT_EQ(rebuilt, value);

        int tz;
        const char *tzn;
        if (value == MIN_TIMESTAMP || value == END_TIMESTAMP - 1)
            continue; /* the local reading lies beyond the range */
        ASSERT_EQ(timestamp2tm(value, &tz, &tm, &fsec, &tzn, new_york), 0) << value;
        ASSERT_EQ(tm2timestamp(&tm, fsec, &tz, &rebuilt), 0) << value;
        EXPECT_EQ(rebuilt, value);
        EXPECT_EQ(tzn, tm.tm_zone);
    }

    /* Without a zone argument, the session zone applies. */
    set_zone("Asia/Tokyo");
    int tz;
    ASSERT_EQ(timestamp2tm(0, &tz, &tm, &fsec, nullptr, nullptr), 0);
    EXPECT_EQ(tz, -9 * 3600);
    EXPECT_EQ(tm.tm_hour, 9);

    Timestamp too_early = MIN_TIMESTAMP - USECS_PER_DAY;
    EXPECT_EQ(timestamp2tm(too_early, nullptr, &tm, &fsec, nullptr, nullptr), -1);

    int hour, minute, second;
    dt2time(USECS_PER_DAY - 1, &hour, &minute, &second, &fsec);
    EXPECT_EQ(hour, 23);
    EXPECT_EQ(minute, 59);
    EXPECT_EQ(second, 59);
    EXPECT_EQ(fsec, 999999);

    EXPECT_EQ(SetEpochTimestamp(), INT64CONST(-946684800000000));
}

TEST_F(Timestamps, PrecisionRounding)
{
    struct
    {
        Timestamp value;
        int32 typmod;
        Timestamp rounded;
    } cases[] = {
        {500000, 0, 1000000},   {-500000, 0, -1000000}, {499999, 0, 0},
        {-499999, 0, 0},        {499, 3, 0},            {500, 3, 1000},
        {-500, 3, -1000},       {123456, 6, 123456},    {123456, -1, 123456},
        {123456, 1, 100000},    {150000, 1, 200000},    {DT_NOEND, 0, DT_NOEND},
        {DT_NOBEGIN, 2, DT_NOBEGIN},
    };
    for (const auto &c : cases) {
        Timestamp value = c.value;
        EXPECT_TRUE(AdjustTimestampForTypmod(&value, c.typmod, nullptr));
        EXPECT_EQ(value, c.rounded) << c.value << " at " << c.typmod;
    }

    /* A bad precision: soft with a context (value unchanged), raised without. */
    ErrorSaveArea *escontext = (ErrorSaveArea *) palloc0(sizeof(ErrorSaveArea));
    escontext->type = T_ErrorSaveArea;
    escontext->want_details = true;
    Timestamp value = 123;
    EXPECT_FALSE(AdjustTimestampForTypmod(&value, 7, (Node *) escontext));
    EXPECT_EQ(value, 123);
    ASSERT_TRUE(escontext->failed);
    EXPECT_STREQ(escontext->report->message, "timestamp(7) precision must be between 0 and 6");
    ErrorData *error = capture_error([] {
        Timestamp v = 1;
        AdjustTimestampForTypmod(&v, -2, nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);

    /* Through the input function: the typmod argument rounds the value read. */
    SoftInputResult half = soft_input(timestamp_in, "2000-01-01 00:00:00.5", 0);
    ASSERT_TRUE(half.ok);
    EXPECT_EQ(DatumGetTimestamp(half.value), USECS_PER_SEC);
    SoftInputResult minus_half = soft_input(timestamp_in, "1999-12-31 23:59:59.5", 0);
    ASSERT_TRUE(minus_half.ok);
    EXPECT_EQ(DatumGetTimestamp(minus_half.value), -USECS_PER_SEC);
    SoftInputResult bad = soft_input(timestamp_in, "2000-01-01", 9);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.message, "timestamp(9) precision must be between 0 and 6");

    Datum scaled = DirectFunctionCall2(timestamp_scale, TimestampGetDatum(1234567),
                                       Int32GetDatum(2));
    EXPECT_EQ(DatumGetTimestamp(scaled), 1230000);
    scaled = DirectFunctionCall2(timestamptz_scale, TimestampTzGetDatum(-1235000),
                                 Int32GetDatum(2));
    EXPECT_EQ(DatumGetTimestampTz(scaled), -1240000);
}

TEST(TimestampDifferences, ClampsAndSigns)
{
    const TimestampTz t = INT64CONST(774917045123456);

    EXPECT_EQ(TimestampDifferenceMilliseconds(DT_NOBEGIN, DT_NOEND), 2147483647L);
    EXPECT_EQ(TimestampDifferenceMilliseconds(t, t + 1), 1L);
    EXPECT_EQ(TimestampDifferenceMilliseconds(t + 1, t), 0L);
    EXPECT_EQ(TimestampDifferenceMilliseconds(t, t), 0L);
    EXPECT_EQ(TimestampDifferenceMilliseconds(t, t + 1000), 1L);
    EXPECT_EQ(TimestampDifferenceMilliseconds(t, t + 1001), 2L);
    EXPECT_EQ(TimestampDifferenceMilliseconds(t, t + INT64CONST(2147483646000)), 2147483646L);
    EXPECT_EQ(TimestampDifferenceMilliseconds(t, t + INT64CONST(2147483646001)), 2147483647L);
    EXPECT_EQ(TimestampDifferenceMilliseconds(0, USECS_PER_DAY * 365 * 100), 2147483647L);

    long seconds;
    int microseconds;
    TimestampDifference(t, t - 5, &seconds, &microseconds);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(microseconds, 0);
    TimestampDifference(t, t + 3 * USECS_PER_SEC + 7, &seconds, &microseconds);
    EXPECT_EQ(seconds, 3);
    EXPECT_EQ(microseconds, 7);
    /* Seconds beyond 32 bits are kept. */
    TimestampDifference(0, INT64CONST(3000000000) * USECS_PER_SEC + 1, &seconds, &microseconds);
    EXPECT_EQ(seconds, 3000000000L);
    EXPECT_EQ(microseconds, 1);

    EXPECT_TRUE(TimestampDifferenceExceeds(t, t + 1000000, 1000));
    EXPECT_FALSE(TimestampDifferenceExceeds(t, t + 999999, 1000));
    EXPECT_TRUE(TimestampDifferenceExceedsSeconds(t, t + 2 * USECS_PER_SEC, 2));
    EXPECT_FALSE(TimestampDifferenceExceedsSeconds(t, t + 2 * USECS_PER_SEC - 1, 2));
    EXPECT_TRUE(TimestampDifferenceExceedsSeconds(t, t - 5, 0));
    EXPECT_TRUE(TimestampDifferenceExceedsSeconds(t, t - 5, -3));
}

TEST(TimestampClock, AdvancesAndMatchesTheSystemClock)
{
    TimestampTz first = GetCurrentTimestamp();
    int64 now = (int64) time(nullptr);
    TimestampTz second = GetCurrentTimestamp();

    EXPECT_LE(first, second);
    /* time() reads a coarse clock that may lag the fine one by a tick across a second. */
    EXPECT_LE(timestamptz_to_time_t(first), now + 1);
    EXPECT_GE(timestamptz_to_time_t(second) + 1, now);
    EXPECT_EQ(time_t_to_timestamptz(0), INT64CONST(-946684800000000));
    EXPECT_EQ(timestamptz_to_time_t(INT64CONST(-946684800000000)), 0);
    EXPECT_EQ(timestamptz_to_time_t(time_t_to_timestamptz(1700000000)), 1700000000);
}

TEST_F(Timestamps, MessageText)
{
    set_zone("America/New_York");
    DateStyle = USE_SQL_DATES; /* messages use ISO whatever the style */
    EXPECT_STREQ(timestamptz_to_str(0), "1999-12-31 19:00:00-05");
    EXPECT_STREQ(timestamptz_to_str(DT_NOBEGIN), "-infinity");
    EXPECT_STREQ(timestamptz_to_str(DT_NOEND), "infinity");
    EXPECT_STREQ(timestamptz_to_str(MIN_TIMESTAMP - USECS_PER_DAY), "(timestamp out of range)");
    EXPECT_STREQ(timestamptz_to_str(DT_NOBEGIN + 1), "(timestamp out of range)");
}

TEST_F(Timestamps, FromUnixSeconds)
{
    auto convert = [](float8 seconds) {
        return DatumGetTimestampTz(
            DirectFunctionCall1(float8_timestamptz, Float8GetDatum(seconds)));
    };
    EXPECT_EQ(convert(0), INT64CONST(-946684800000000));
    EXPECT_EQ(convert(0.0000015), INT64CONST(-946684799999998));
    EXPECT_EQ(convert(INFINITY), DT_NOEND);
    EXPECT_EQ(convert(-INFINITY), DT_NOBEGIN);
    EXPECT_EQ(convert(-210866803200.0), MIN_TIMESTAMP);

    struct
    {
        float8 seconds;
        const char *message;
    } errors[] = {
        {NAN, "timestamp cannot be NaN"},
        {9224318016000.0, "timestamp out of range: \"9.22432e+12\""},
        {-210866803200.5, "timestamp out of range: \"-2.10867e+11\""},
    };
    for (const auto &e : errors) {
        ErrorData *error = capture_error([&] { convert(e.seconds); });
        ASSERT_NE(error, nullptr) << e.message;
        EXPECT_EQ(error->sqlstate, ERRCODE_DATETIME_FIELD_OVERFLOW);
        EXPECT_STREQ(error->message, e.message);
    }
}

TEST_F(Timestamps, CurrentTimeFunctions)
{
    /* The transaction and its statement started at the same moment. */
    TimestampTz start = GetCurrentTimestamp();
    SetParallelStartTimestamps(start, start);

    EXPECT_EQ(DatumGetTimestampTz(call0(now)), start);
    EXPECT_EQ(DatumGetTimestampTz(call0(statement_timestamp)), start);
    TimestampTz clock = DatumGetTimestampTz(call0(clock_timestamp));
    EXPECT_GE(clock, start);

    QzReloadTime = 42;
    QzStartTime = 7;
    EXPECT_EQ(DatumGetTimestampTz(call0(qz_conf_load_time)), 42);
    EXPECT_EQ(DatumGetTimestampTz(call0(qz_overhold_start_time)), 7);

    set_zone("Asia/Tokyo");
    std::string clock_text = TextDatumGetCString(call0(timeofday));
    EXPECT_TRUE(regex_full_match(clock_text, "[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} "
                                             "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} [0-9]{4} JST"))
        << clock_text;

    /* CURRENT_TIMESTAMP and LOCALTIMESTAMP, rounded to a precision when one is given. */
    EXPECT_EQ(GetSQLCurrentTimestamp(-1), start);
    Timestamp rounded = start;
    AdjustTimestampForTypmod(&rounded, 0, nullptr);
    EXPECT_EQ(GetSQLCurrentTimestamp(0), rounded);
    EXPECT_EQ(GetSQLLocalTimestamp(-1), start + 9 * USECS_PER_HOUR);
    EXPECT_EQ(GetSQLLocalTimestamp(0), rounded + 9 * USECS_PER_HOUR);

    EXPECT_TRUE(TimestampTimestampTzRequiresRewrite());
    set_zone("UTC");
    EXPECT_FALSE(TimestampTimestampTzRequiresRewrite());
}

TEST_F(Timestamps, TextInputAndOutput)
{
    SoftInputResult epoch = soft_input(timestamp_in, "epoch");
    ASSERT_TRUE(epoch.ok);
    EXPECT_EQ(DatumGetTimestamp(epoch.value), INT64CONST(-946684800000000));

    for (const char *text : {"infinity", "-infinity"}) {
        for (QzFunction input : {timestamp_in, timestamptz_in}) {
            SoftInputResult result = soft_input(input, text);
            ASSERT_TRUE(result.ok);
            EXPECT_EQ(DatumGetTimestamp(result.value), text[0] == '-' ? DT_NOBEGIN : DT_NOEND);
            EXPECT_EQ(output_text(timestamp_out, result.value), text);
            EXPECT_EQ(output_text(timestamptz_out, result.value), text);
        }
    }

    /* The zone written in timestamp input is ignored; timestamptz applies it. */
    SoftInputResult plain = soft_input(timestamp_in, "2000-01-01 00:00+05");
    SoftInputResult zoned = soft_input(timestamptz_in, "2000-01-01 00:00+05");
    EXPECT_EQ(DatumGetTimestamp(plain.value), 0);
    EXPECT_EQ(DatumGetTimestampTz(zoned.value), -5 * USECS_PER_HOUR);
    EXPECT_EQ(output_text(timestamptz_out, zoned.value), "1999-12-31 19:00:00+00");

    /* Output in each DateStyle, in a zone with an abbreviation. */
    set_zone("America/New_York");
    Datum noon = TimestampTzGetDatum(17 * USECS_PER_HOUR); /* 2000-01-01 12:00 EST */
    struct
    {
        int style;
        const char *with_zone;
        const char *without_zone;
    } styles[] = {
        {USE_ISO_DATES, "2000-01-01 12:00:00-05", "2000-01-01 17:00:00"},
        {USE_SQL_DATES, "01/01/2000 12:00:00 EST", "01/01/2000 17:00:00"},
        {USE_GERMAN_DATES, "01.01.2000 12:00:00 EST", "01.01.2000 17:00:00"},
        {USE_NORVEX_DATES, "Sat Jan 01 12:00:00 2000 EST", "Sat Jan 01 17:00:00 2000"},
    };
    for (const auto &s : styles) {
        DateStyle = s.style;
        EXPECT_EQ(output_text(timestamptz_out, noon), s.with_zone);
        EXPECT_EQ(output_text(timestamp_out, noon), s.without_zone);
    }

    /* Soft errors name the type; without a context they are raised. */
    SoftInputResult bad = soft_input(timestamptz_in, "foo");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.sqlstate, ERRCODE_INVALID_DATETIME_FORMAT);
    EXPECT_EQ(bad.message, "invalid input syntax for type timestamp with time zone: \"foo\"");
    ErrorData *error = capture_error([] {
        DirectFunctionCall3(timestamp_in, CStringGetDatum("294277-01-01"),
                            ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_DATETIME_FIELD_OVERFLOW);
    EXPECT_STREQ(error->message, "timestamp out of range: \"294277-01-01\"");

    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(timestamp_finite, TimestampGetDatum(0))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(timestamp_finite, TimestampGetDatum(DT_NOEND))));
    EXPECT_FALSE(
        DatumGetBool(DirectFunctionCall1(timestamp_finite, TimestampGetDatum(DT_NOBEGIN))));
}

/* A message buffer holding the given bytes. */
StringInfoData
message_of(const std::vector<unsigned char> &bytes)
{
    StringInfoData buf;
    initStringInfo(&buf);
    appendBinaryStringInfo(&buf, bytes.data(), (int) bytes.size());
    return buf;
}

std::vector<unsigned char>
big_endian(int64 value)
{
    std::vector<unsigned char> bytes(8);
    for (int i = 7; i >= 0; i--) {
        bytes[i] = (unsigned char) value;
        value = (int64) ((uint64) value >> 8);
    }
    return bytes;
}

Datum
receive(QzFunction recv, const std::vector<unsigned char> &bytes, int32 typmod = -1)
{
    StringInfoData buf = message_of(bytes);
    return DirectFunctionCall3(recv, PointerGetDatum(&buf), ObjectIdGetDatum(InvalidOid),
                               Int32GetDatum(typmod));
}

TEST_F(Timestamps, BinaryForm)
{
    SoftInputResult one_second = soft_input(timestamp_in, "2000-01-01 00:00:01");
    ASSERT_TRUE(one_second.ok);
    bytea *sent = DatumGetByteaP(DirectFunctionCall1(timestamp_send, one_second.value));
    ASSERT_EQ(VARSIZE(sent) - VARHDRSZ, 8u);
    std::vector<unsigned char> bytes((unsigned char *) VARDATA(sent),
                                     (unsigned char *) VARDATA(sent) + 8);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x00, 0x00, 0x0f, 0x42, 0x40}));

    sent = DatumGetByteaP(DirectFunctionCall1(timestamptz_send, TimestampTzGetDatum(DT_NOBEGIN)));
    EXPECT_EQ(((unsigned char *) VARDATA(sent))[0], 0x80);

    const Timestamp accepted[] = {0, -1, MIN_TIMESTAMP, END_TIMESTAMP - 1, DT_NOBEGIN, DT_NOEND};
    for (Timestamp value : accepted) {
        EXPECT_EQ(DatumGetTimestamp(receive(timestamp_recv, big_endian(value))), value);
        EXPECT_EQ(DatumGetTimestampTz(receive(timestamptz_recv, big_endian(value))), value);
    }
    EXPECT_EQ(DatumGetTimestamp(receive(timestamp_recv, big_endian(1500000), 0)), 2000000);

    const Timestamp refused[] = {MIN_TIMESTAMP - 1, END_TIMESTAMP, DT_NOEND - 1, DT_NOBEGIN + 1};
    for (Timestamp value : refused) {
        for (QzFunction recv : {timestamp_recv, timestamptz_recv}) {
            ErrorData *error = capture_error([&] { receive(recv, big_endian(value)); });
            ASSERT_NE(error, nullptr) << value;
            EXPECT_EQ(error->sqlstate, ERRCODE_DATETIME_FIELD_OVERFLOW);
            EXPECT_STREQ(error->message, "timestamp out of range");
        }
    }

    ErrorData *error = capture_error([] { receive(timestamp_recv, {0, 0, 0, 0, 0, 0, 1}); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_PROTOCOL_VIOLATION);
    EXPECT_STREQ(error->message, "insufficient data left in message");
}

std::vector<std::string> warnings;

void
capture_warning(ErrorData *edata)
{
    if (edata->level == WARNING)
        warnings.push_back(edata->message);
    edata->to_server_log = false;
}

TEST_F(Timestamps, TypeModifiers)
{
    auto typmodin = [](QzFunction function, std::vector<const char *> elements) {
        return DatumGetInt32(
            DirectFunctionCall1(function, PointerGetDatum(typmod_cstring_array(elements))));
    };
    EXPECT_EQ(typmodin(timestamptypmodin, {"3"}), 3);
    EXPECT_EQ(typmodin(timestamptztypmodin, {"0"}), 0);

    emit_log_hook_type saved_hook = emit_log_hook;
    emit_log_hook = capture_warning;
    warnings.clear();
    EXPECT_EQ(typmodin(timestamptypmodin, {"7"}), 6);
    EXPECT_EQ(typmodin(timestamptztypmodin, {"12"}), 6);
    emit_log_hook = saved_hook;
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "TIMESTAMP(7) precision reduced to maximum allowed, 6");
    EXPECT_EQ(warnings[1], "TIMESTAMP(12) WITH TIME ZONE precision reduced to maximum allowed, 6");

    struct
    {
        QzFunction function;
        std::vector<const char *> elements;
        int sqlstate;
        const char *message;
    } errors[] = {
        {timestamptypmodin, {"-1"}, ERRCODE_INVALID_PARAMETER_VALUE,
         "TIMESTAMP(-1) precision must not be negative"},
        {timestamptztypmodin, {"-1"}, ERRCODE_INVALID_PARAMETER_VALUE,
         "TIMESTAMP(-1) WITH TIME ZONE precision must not be negative"},
        {timestamptypmodin, {"1", "2"}, ERRCODE_INVALID_PARAMETER_VALUE, "invalid type modifier"},
        {timestamptypmodin, {}, ERRCODE_INVALID_PARAMETER_VALUE, "invalid type modifier"},
        {timestamptypmodin, {"x"}, ERRCODE_INVALID_TEXT_REPRESENTATION,
         "invalid input syntax for type integer: \"x\""},
    };
    for (const auto &e : errors) {
        ErrorData *error = capture_error([&] { typmodin(e.function, e.elements); });
        ASSERT_NE(error, nullptr) << e.message;
        EXPECT_EQ(error->sqlstate, e.sqlstate);
        EXPECT_STREQ(error->message, e.message);
    }

    auto typmodout = [](QzFunction function, int32 typmod) {
        return std::string(DatumGetCString(DirectFunctionCall1(function, Int32GetDatum(typmod))));
    };
    EXPECT_EQ(typmodout(timestamptypmodout, 3), "(3) without time zone");
    EXPECT_EQ(typmodout(timestamptypmodout, -1), " without time zone");
    EXPECT_EQ(typmodout(timestamptztypmodout, 0), "(0) with time zone");
    EXPECT_EQ(typmodout(timestamptztypmodout, -1), " with time zone");
}

/* A request without a call, and requests of other kinds, are answered with null. */
TEST_F(Timestamps, PlannerSupport)
{
    SimplifySupportRequest simplify = {};
    simplify.type = T_SimplifySupportRequest;
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(timestamp_support, PointerGetDatum(&simplify))),
              nullptr);
    ErrorSaveArea other = {};
    other.type = T_ErrorSaveArea;
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(timestamp_support, PointerGetDatum(&other))),
              nullptr);
}

} // namespace
