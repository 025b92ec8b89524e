/*
 * timestamp.cpp
 *    The timestamp types: the clock and time differences for the whole server, the
 *    conversions between timestamps and calendar fields, precision rounding, comparison,
 *    hashing, conversion between the two types, AT TIME ZONE, interval arithmetic,
 *    differences and age, the current-time SQL functions, and the text and binary input and output of timestamp and
 *    timestamptz with their precision modifiers.
 *
 * Relies on the calendar and the decoders and encoders of datetime.cpp, on the time-zone
 * library for local time, and on the transaction's start times.
 *
 * Invariants:
 *  - GetCurrentTimestamp and the difference functions do integer arithmetic on the clock
 *    reading only: no allocation, no calendar work. They run on hot paths.
 *  - Every function that builds a finite value tests the valid range last and reports
 *    "timestamp out of range" (22008) outside it; tm2timestamp and timestamp2tm never
 *    report, they return -1 and the caller words the failure.
 *  - timestamptz_to_str never raises: it is used while reporting other errors.
 *  - Interval arithmetic takes the calendar steps in a fixed order: months, then days, then
 *    the microseconds as elapsed time. Months and days move calendar fields (in the zone, for
 *    timestamptz, with the offset determined afresh after each step).
 */
#include "norvex.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "access/xact.h"
#include "libzk/zkformat.h"
#include "miscadmin.h"
#include "nodes/miscnodes.h"
#include "nodes/supportnodes.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

TimestampTz QzStartTime = 0;
TimestampTz QzReloadTime = 0;

/* ----------------------------------------------------------------
 * The clock and differences
 * ----------------------------------------------------------------
 */

TimestampTz
GetCurrentTimestamp(void)
{
    struct timespec now;

    clock_gettime(CLOCK_REALTIME, &now);
    return ((int64) now.tv_sec - UNIX_TO_NORVEX_EPOCH_SECS) * USECS_PER_SEC +
           now.tv_nsec / 1000;
}

void
TimestampDifference(TimestampTz start, TimestampTz stop, long *seconds, int *microseconds)
{
    TimestampTz difference = stop - start;

    if (difference <= 0) {
        *seconds = 0;
        *microseconds = 0;
        return;
    }
    *seconds = (long) (difference / USECS_PER_SEC);
    *microseconds = (int) (difference % USECS_PER_SEC);
}

long
TimestampDifferenceMilliseconds(TimestampTz start, TimestampTz stop)
{
    TimestampTz difference;

    if (start >= stop)
        return 0;
    /* Callers wait at most this long at once; infinite arguments overflow into it. */
    if (__builtin_sub_overflow(stop, start, &difference) ||
        difference >= (QZ_INT32_MAX * INT64CONST(1000) - 999))
        return (long) QZ_INT32_MAX;
    return (long) ((difference + 999) / 1000);
}

bool
TimestampDifferenceExceeds(TimestampTz start_time, TimestampTz stop_time, int msec)
{
    TimestampTz difference = stop_time - start_time;
    return difference >= msec * INT64CONST(1000);
}

bool
TimestampDifferenceExceedsSeconds(TimestampTz start_time, TimestampTz stop_time,
                                  int threshold_sec)
{
    long seconds;
    int microseconds;

    TimestampDifference(start_time, stop_time, &seconds, &microseconds);
    return seconds >= threshold_sec;
}

TimestampTz
time_t_to_timestamptz(int64 seconds)
{
    return (seconds - UNIX_TO_NORVEX_EPOCH_SECS) * USECS_PER_SEC;
}

int64
timestamptz_to_time_t(TimestampTz t)
{
    return t / USECS_PER_SEC + UNIX_TO_NORVEX_EPOCH_SECS;
}

/* "-infinity" or "infinity"; a finite value is an internal error. */
static void
EncodeSpecialTimestamp(Timestamp dt, char *str)
{
    if (TIMESTAMP_IS_NOBEGIN(dt))
        strcpy(str, "-infinity");
    else if (TIMESTAMP_IS_NOEND(dt))
        strcpy(str, "infinity");
    else
        elog(ERROR, "invalid argument for EncodeSpecialTimestamp");
}

const char *
timestamptz_to_str(TimestampTz t)
{
    static char buf[MAXDATELEN + 1];
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    const char *tzn;

    if (TIMESTAMP_IS_NOBEGIN(t))
        strcpy(buf, "-infinity");
    else if (TIMESTAMP_IS_NOEND(t))
        strcpy(buf, "infinity");
    else if (timestamp2tm(t, &tz, &tm, &fsec, &tzn, nullptr) == 0)
        EncodeDateTime(&tm, fsec, true, tz, tzn, USE_ISO_DATES, buf);
    else
        strlcpy(buf, "(timestamp out of range)", sizeof(buf));
    return buf;
}

/* ----------------------------------------------------------------
 * Calendar fields
 * ----------------------------------------------------------------
 */

void
dt2time(Timestamp jd, int *hour, int *min, int *sec, fsec_t *fsec)
{
    TimeOffset time = jd;

    *hour = (int) (time / USECS_PER_HOUR);
    time -= (*hour) * USECS_PER_HOUR;
    *min = (int) (time / USECS_PER_MINUTE);
    time -= (*min) * USECS_PER_MINUTE;
    *sec = (int) (time / USECS_PER_SEC);
    *fsec = (fsec_t) (time - (*sec) * USECS_PER_SEC);
}

int
tm2timestamp(BrokenDownTime *tm, fsec_t fsec, int *tzp, Timestamp *result)
{
    if (!IS_VALID_JULIAN(tm->tm_year, tm->tm_mon)) {
        *result = 0;
        return -1;
    }

    int64 date = (int64) date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) - NORVEX_EPOCH_JDATE;
    int64 time = (((int64) tm->tm_hour * MINS_PER_HOUR + tm->tm_min) * SECS_PER_MINUTE +
                  tm->tm_sec) * USECS_PER_SEC + fsec;
    if (__builtin_mul_overflow(date, USECS_PER_DAY, result) ||
        __builtin_add_overflow(*result, time, result)) {
        *result = 0;
        return -1;
    }
    /* A local reading at offset tz (seconds west) to UTC. */
    if (tzp != nullptr)
        *result += (int64) *tzp * USECS_PER_SEC;

    if (!IS_VALID_TIMESTAMP(*result)) {
        *result = 0;
        return -1;
    }
    return 0;
}

int
timestamp2tm(Timestamp dt, int *tzp, BrokenDownTime *tm, fsec_t *fsec, const char **tzn,
             qz_tz *attimezone)
{
    Timestamp date = dt / USECS_PER_DAY;
    Timestamp time = dt - date * USECS_PER_DAY;

    if (time < 0) {
        time += USECS_PER_DAY;
        date -= 1;
    }
    date += NORVEX_EPOCH_JDATE;
    /* Julian day 0 is the first day the calendar routines serve. */
    if (date < 0 || date > (Timestamp) QZ_INT32_MAX)
        return -1;

    j2date((int) date, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
    dt2time(time, &tm->tm_hour, &tm->tm_min, &tm->tm_sec, fsec);

    if (tzp == nullptr) {
        tm->tm_isdst = -1;
        tm->tm_gmtoff = 0;
        tm->tm_zone = nullptr;
        if (tzn != nullptr)
            *tzn = nullptr;
        return 0;
    }

    /* The whole seconds since the Unix epoch, read as local time in the zone. */
    qz_time_t seconds = (dt - *fsec) / USECS_PER_SEC + UNIX_TO_NORVEX_EPOCH_SECS;
    const BrokenDownTime *local =
        qz_localtime(&seconds, attimezone != nullptr ? attimezone : session_timezone);
    /* The zone library could not represent the time: the value cannot be broken down. */
    if (local == nullptr)
        return -1;

    tm->tm_year = local->tm_year + 1900;
    tm->tm_mon = local->tm_mon + 1;
    tm->tm_mday = local->tm_mday;
    tm->tm_hour = local->tm_hour;
    tm->tm_min = local->tm_min;
    tm->tm_sec = local->tm_sec;
    tm->tm_isdst = local->tm_isdst;
    tm->tm_gmtoff = local->tm_gmtoff;
    tm->tm_zone = local->tm_zone;
    *tzp = -(int) tm->tm_gmtoff;
    if (tzn != nullptr)
        *tzn = tm->tm_zone;
    return 0;
}

void
GetEpochTime(BrokenDownTime *tm)
{
    qz_time_t epoch = 0;
    const BrokenDownTime *t0 = qz_gmtime(&epoch);

    if (t0 == nullptr)
        elog(ERROR, "could not convert epoch to timestamp: %m");

    tm->tm_year = t0->tm_year + 1900;
    tm->tm_mon = t0->tm_mon + 1;
    tm->tm_mday = t0->tm_mday;
    tm->tm_hour = t0->tm_hour;
    tm->tm_min = t0->tm_min;
    tm->tm_sec = t0->tm_sec;
}

Timestamp
SetEpochTimestamp(void)
{
    BrokenDownTime tm;
    Timestamp dt;

    GetEpochTime(&tm);
    tm2timestamp(&tm, 0, nullptr, &dt);
    return dt;
}

bool
AdjustTimestampForTypmod(Timestamp *time, int32 typmod, Node *escontext)
{
    static const int64 scales[MAX_TIMESTAMP_PRECISION + 1] = {
        INT64CONST(1000000), INT64CONST(100000), INT64CONST(10000), INT64CONST(1000),
        INT64CONST(100),     INT64CONST(10),     INT64CONST(1)};
    static const int64 offsets[MAX_TIMESTAMP_PRECISION + 1] = {
        INT64CONST(500000), INT64CONST(50000), INT64CONST(5000), INT64CONST(500),
        INT64CONST(50),     INT64CONST(5),     INT64CONST(0)};

    if (TIMESTAMP_NOT_FINITE(*time) || typmod == -1 || typmod == MAX_TIMESTAMP_PRECISION)
        return true;
    if (typmod < 0 || typmod > MAX_TIMESTAMP_PRECISION)
        ereturn(escontext, false, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("timestamp(%d) precision must be between %d and %d", typmod, 0,
                       MAX_TIMESTAMP_PRECISION));

    /* Half away from zero, on both sides of the epoch. */
    if (*time >= 0)
        *time = ((*time + offsets[typmod]) / scales[typmod]) * scales[typmod];
    else
        *time = -((((-*time) + offsets[typmod]) / scales[typmod]) * scales[typmod]);
    return true;
}

bool
TimestampTimestampTzRequiresRewrite(void)
{
    int32 offset;

    return !(qz_get_timezone_offset(session_timezone, &offset) && offset == 0);
}

Timestamp
timestamptz2timestamp(TimestampTz timestamp)
{
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    Timestamp result;

    if (TIMESTAMP_NOT_FINITE(timestamp))
        return timestamp;
    if (timestamp2tm(timestamp, &tz, &tm, &fsec, nullptr, nullptr) != 0 ||
        tm2timestamp(&tm, fsec, nullptr, &result) != 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range"));
    return result;
}

/* ----------------------------------------------------------------
 * Comparison and hashing: plain signed 64-bit operations, shared by both types
 * ----------------------------------------------------------------
 */

int
timestamp_cmp_internal(Timestamp dt1, Timestamp dt2)
{
    return dt1 < dt2 ? -1 : (dt1 > dt2 ? 1 : 0);
}

static int
timestamp_args_compare(FunctionCallRecord *fcinfo)
{
    return timestamp_cmp_internal(QZ_GETARG_TIMESTAMP(0), QZ_GETARG_TIMESTAMP(1));
}

Datum
timestamp_eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_args_compare(fcinfo) == 0);
}

Datum
timestamp_ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_args_compare(fcinfo) != 0);
}

Datum
timestamp_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_args_compare(fcinfo) < 0);
}

Datum
timestamp_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_args_compare(fcinfo) <= 0);
}

Datum
timestamp_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_args_compare(fcinfo) > 0);
}

Datum
timestamp_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_args_compare(fcinfo) >= 0);
}

Datum
timestamp_cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(timestamp_args_compare(fcinfo));
}

Datum
timestamp_larger(QZ_FUNCTION_ARGS)
{
    Timestamp dt1 = QZ_GETARG_TIMESTAMP(0);
    Timestamp dt2 = QZ_GETARG_TIMESTAMP(1);

    QZ_RETURN_TIMESTAMP(timestamp_cmp_internal(dt1, dt2) > 0 ? dt1 : dt2);
}

Datum
timestamp_smaller(QZ_FUNCTION_ARGS)
{
    Timestamp dt1 = QZ_GETARG_TIMESTAMP(0);
    Timestamp dt2 = QZ_GETARG_TIMESTAMP(1);

    QZ_RETURN_TIMESTAMP(timestamp_cmp_internal(dt1, dt2) < 0 ? dt1 : dt2);
}

/* Both types hash as the 8-byte integers they are. */
Datum
timestamp_hash(QZ_FUNCTION_ARGS)
{
    return hashint8(fcinfo);
}

Datum
timestamp_hash_extended(QZ_FUNCTION_ARGS)
{
    return hashint8extended(fcinfo);
}

Datum
timestamptz_hash(QZ_FUNCTION_ARGS)
{
    return hashint8(fcinfo);
}

Datum
timestamptz_hash_extended(QZ_FUNCTION_ARGS)
{
    return hashint8extended(fcinfo);
}

/* ----------------------------------------------------------------
 * Conversions between the two types and cross-type comparison
 * ----------------------------------------------------------------
 */

static void
report_timestamp_out_of_range(void)
{
    ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("timestamp out of range"));
}

static void
report_interval_out_of_range(void)
{
    ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("interval out of range"));
}

TimestampTz
timestamp2timestamptz_opt_overflow(Timestamp timestamp, int *overflow)
{
    BrokenDownTime tm;
    fsec_t fsec;

    if (overflow != nullptr)
        *overflow = 0;
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return timestamp;
    if (timestamp2tm(timestamp, nullptr, &tm, &fsec, nullptr, nullptr) != 0)
        report_timestamp_out_of_range();

    /*
     * A reading near either end can leave the range once the offset is applied; the range
     * ends lie far enough inside 64 bits that the sum itself cannot overflow.
     */
    int tz = DetermineTimeZoneOffset(&tm, session_timezone);
    TimestampTz result = timestamp + (int64) tz * USECS_PER_SEC;
    if (IS_VALID_TIMESTAMP(result))
        return result;
    if (overflow == nullptr)
        report_timestamp_out_of_range();
    if (result < MIN_TIMESTAMP) {
        *overflow = -1;
        return DT_NOBEGIN;
    }
    *overflow = 1;
    return DT_NOEND;
}

int32
timestamp_cmp_timestamptz_internal(Timestamp timestampVal, TimestampTz dt2)
{
    int overflow;
    TimestampTz dt1 = timestamp2timestamptz_opt_overflow(timestampVal, &overflow);

    /* A reading that leaves the range still orders inside the infinities. */
    if (overflow > 0)
        return TIMESTAMP_IS_NOEND(dt2) ? -1 : 1;
    if (overflow < 0)
        return TIMESTAMP_IS_NOBEGIN(dt2) ? 1 : -1;
    return timestamp_cmp_internal(dt1, dt2);
}

static int32
timestamp_vs_timestamptz(FunctionCallRecord *fcinfo)
{
    return timestamp_cmp_timestamptz_internal(QZ_GETARG_TIMESTAMP(0), QZ_GETARG_TIMESTAMPTZ(1));
}

static int32
timestamptz_vs_timestamp(FunctionCallRecord *fcinfo)
{
    return -timestamp_cmp_timestamptz_internal(QZ_GETARG_TIMESTAMP(1), QZ_GETARG_TIMESTAMPTZ(0));
}

Datum
timestamp_eq_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_timestamptz(fcinfo) == 0);
}

Datum
timestamp_ne_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_timestamptz(fcinfo) != 0);
}

Datum
timestamp_lt_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_timestamptz(fcinfo) < 0);
}

Datum
timestamp_le_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_timestamptz(fcinfo) <= 0);
}

Datum
timestamp_gt_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_timestamptz(fcinfo) > 0);
}

Datum
timestamp_ge_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_timestamptz(fcinfo) >= 0);
}

Datum
timestamp_cmp_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(timestamp_vs_timestamptz(fcinfo));
}

Datum
timestamptz_eq_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_timestamp(fcinfo) == 0);
}

Datum
timestamptz_ne_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_timestamp(fcinfo) != 0);
}

Datum
timestamptz_lt_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_timestamp(fcinfo) < 0);
}

Datum
timestamptz_le_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_timestamp(fcinfo) <= 0);
}

Datum
timestamptz_gt_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_timestamp(fcinfo) > 0);
}

Datum
timestamptz_ge_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_timestamp(fcinfo) >= 0);
}

Datum
timestamptz_cmp_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(timestamptz_vs_timestamp(fcinfo));
}

Datum
timestamp_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(timestamp2timestamptz_opt_overflow(QZ_GETARG_TIMESTAMP(0), nullptr));
}

Datum
timestamptz_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMP(timestamptz2timestamp(QZ_GETARG_TIMESTAMPTZ(0)));
}

/* AT LOCAL: the conversions in the session zone. */
Datum
timestamp_at_local(QZ_FUNCTION_ARGS)
{
    return timestamp_timestamptz(fcinfo);
}

Datum
timestamptz_at_local(QZ_FUNCTION_ARGS)
{
    return timestamptz_timestamp(fcinfo);
}

/* ----------------------------------------------------------------
 * AT TIME ZONE
 * ----------------------------------------------------------------
 */

/* The checked result of a zone rotation. */
static Timestamp
checked_in_range(Timestamp result)
{
    if (!IS_VALID_TIMESTAMP(result))
        report_timestamp_out_of_range();
    return result;
}

/* value + seconds, both finite; an overflow is out of range like any other result. */
static Timestamp
shift_by_seconds(Timestamp value, int64 seconds)
{
    Timestamp result;

    if (__builtin_add_overflow(value, seconds * USECS_PER_SEC, &result))
        report_timestamp_out_of_range();
    return checked_in_range(result);
}

/* Reads the local reading as a time in the named zone: the instant. */
Datum
timestamp_zone(QZ_FUNCTION_ARGS)
{
    text *zone = QZ_GETARG_TEXT_PP(0);
    Timestamp timestamp = QZ_GETARG_TIMESTAMP(1);
    char tzname[TZ_STRLEN_MAX + 1];
    int offset;
    qz_tz *tzp;

    if (TIMESTAMP_NOT_FINITE(timestamp))
        QZ_RETURN_TIMESTAMPTZ(timestamp);

    text_to_cstring_buffer(zone, tzname, sizeof(tzname));
    int type = DecodeTimezoneName(tzname, &offset, &tzp);
    if (type == TZNAME_FIXED_OFFSET)
        QZ_RETURN_TIMESTAMPTZ(shift_by_seconds(timestamp, -(int64) offset));

    BrokenDownTime tm;
    fsec_t fsec;
    if (timestamp2tm(timestamp, nullptr, &tm, &fsec, nullptr, nullptr) != 0)
        report_timestamp_out_of_range();
    if (type == TZNAME_DYNTZ) {
        int tz = DetermineTimeZoneAbbrevOffset(&tm, tzname, tzp);
        QZ_RETURN_TIMESTAMPTZ(shift_by_seconds(timestamp, tz));
    }
    int tz = DetermineTimeZoneOffset(&tm, tzp);
    TimestampTz result;
    if (tm2timestamp(&tm, fsec, &tz, &result) != 0)
        report_timestamp_out_of_range();
    QZ_RETURN_TIMESTAMPTZ(checked_in_range(result));
}

/* The local reading of the instant in the named zone. */
Datum
timestamptz_zone(QZ_FUNCTION_ARGS)
{
    text *zone = QZ_GETARG_TEXT_PP(0);
    TimestampTz timestamp = QZ_GETARG_TIMESTAMPTZ(1);
    char tzname[TZ_STRLEN_MAX + 1];
    int offset;
    qz_tz *tzp;

    if (TIMESTAMP_NOT_FINITE(timestamp))
        QZ_RETURN_TIMESTAMP(timestamp);

    text_to_cstring_buffer(zone, tzname, sizeof(tzname));
    int type = DecodeTimezoneName(tzname, &offset, &tzp);
    if (type == TZNAME_FIXED_OFFSET)
        QZ_RETURN_TIMESTAMP(shift_by_seconds(timestamp, offset));
    if (type == TZNAME_DYNTZ) {
        int isdst;
        int tz = DetermineTimeZoneAbbrevOffsetTS(timestamp, tzname, tzp, &isdst);
        QZ_RETURN_TIMESTAMP(shift_by_seconds(timestamp, -(int64) tz));
    }

    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    Timestamp result;
    if (timestamp2tm(timestamp, &tz, &tm, &fsec, nullptr, tzp) != 0 ||
        tm2timestamp(&tm, fsec, nullptr, &result) != 0)
        report_timestamp_out_of_range();
    QZ_RETURN_TIMESTAMP(checked_in_range(result));
}

/*
 * The seconds east of UTC that an interval names as a zone: finite, with no months or days;
 * the fraction of a second is cut toward zero.
 */
int64
interval_zone_offset(const Interval *zone)
{
    if (INTERVAL_NOT_FINITE(zone))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("interval time zone \"%s\" must be finite",
                       DatumGetCString(DirectFunctionCall1(interval_out,
                                                           IntervalPGetDatum(zone)))));
    if (zone->interval_months != 0 || zone->interval_days != 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("interval time zone \"%s\" must not include months or days",
                       DatumGetCString(DirectFunctionCall1(interval_out,
                                                           IntervalPGetDatum(zone)))));
    return zone->interval_micros / USECS_PER_SEC;
}

Datum
timestamp_izone(QZ_FUNCTION_ARGS)
{
    const Interval *zone = QZ_GETARG_INTERVAL_P(0);
    Timestamp timestamp = QZ_GETARG_TIMESTAMP(1);

    if (TIMESTAMP_NOT_FINITE(timestamp))
        QZ_RETURN_TIMESTAMPTZ(timestamp);
    QZ_RETURN_TIMESTAMPTZ(shift_by_seconds(timestamp, -interval_zone_offset(zone)));
}

Datum
timestamptz_izone(QZ_FUNCTION_ARGS)
{
    const Interval *zone = QZ_GETARG_INTERVAL_P(0);
    TimestampTz timestamp = QZ_GETARG_TIMESTAMPTZ(1);

    if (TIMESTAMP_NOT_FINITE(timestamp))
        QZ_RETURN_TIMESTAMP(timestamp);
    QZ_RETURN_TIMESTAMP(shift_by_seconds(timestamp, interval_zone_offset(zone)));
}

/* ----------------------------------------------------------------
 * Adding intervals: months, then days through the calendar, then microseconds
 * ----------------------------------------------------------------
 */

/*
 * The result of adding an infinite interval, or of adding any interval to an infinite
 * timestamp; false when the sum is finite and the calendar steps must run.
 */
static bool
infinite_sum(Timestamp timestamp, const Interval *span, Timestamp *result)
{
    if (INTERVAL_IS_NOBEGIN(span)) {
        if (TIMESTAMP_IS_NOEND(timestamp))
            report_timestamp_out_of_range();
        *result = DT_NOBEGIN;
        return true;
    }
    if (INTERVAL_IS_NOEND(span)) {
        if (TIMESTAMP_IS_NOBEGIN(timestamp))
            report_timestamp_out_of_range();
        *result = DT_NOEND;
        return true;
    }
    if (TIMESTAMP_NOT_FINITE(timestamp)) {
        *result = timestamp;
        return true;
    }
    return false;
}

/* Moves the fields by a number of months, clamping the day to the new month's length. */
static void
add_months_to_fields(BrokenDownTime *tm, int32 months)
{
    if (__builtin_add_overflow(tm->tm_mon, months, &tm->tm_mon))
        report_timestamp_out_of_range();
    if (tm->tm_mon > MONTHS_PER_YEAR) {
        tm->tm_year += (tm->tm_mon - 1) / MONTHS_PER_YEAR;
        tm->tm_mon = (tm->tm_mon - 1) % MONTHS_PER_YEAR + 1;
    } else if (tm->tm_mon < 1) {
        tm->tm_year += tm->tm_mon / MONTHS_PER_YEAR - 1;
        tm->tm_mon = tm->tm_mon % MONTHS_PER_YEAR + MONTHS_PER_YEAR;
    }
    int month_length = days_in_month(tm->tm_year, tm->tm_mon);
    if (tm->tm_mday > month_length)
        tm->tm_mday = month_length;
}

/* Moves the fields by a number of days; the Julian day may not fall below lowest_julian. */
static void
add_days_to_fields(BrokenDownTime *tm, int32 days, int lowest_julian)
{
    int julian;

    if (__builtin_add_overflow(date2j(tm->tm_year, tm->tm_mon, tm->tm_mday), days, &julian) ||
        julian < lowest_julian)
        report_timestamp_out_of_range();
    j2date(julian, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
}

/* timestamp + micros, both finite, checked. */
static Timestamp
add_micros(Timestamp timestamp, int64 micros)
{
    Timestamp result;

    if (__builtin_add_overflow(timestamp, micros, &result))
        report_timestamp_out_of_range();
    return checked_in_range(result);
}

static Timestamp
timestamp_add_interval(Timestamp timestamp, const Interval *span)
{
    Timestamp result;
    BrokenDownTime tm;
    fsec_t fsec;

    if (infinite_sum(timestamp, span, &result))
        return result;

    if (span->interval_months != 0) {
        if (timestamp2tm(timestamp, nullptr, &tm, &fsec, nullptr, nullptr) != 0)
            report_timestamp_out_of_range();
        add_months_to_fields(&tm, span->interval_months);
        if (tm2timestamp(&tm, fsec, nullptr, &timestamp) != 0)
            report_timestamp_out_of_range();
    }
    if (span->interval_days != 0) {
        if (timestamp2tm(timestamp, nullptr, &tm, &fsec, nullptr, nullptr) != 0)
            report_timestamp_out_of_range();
        add_days_to_fields(&tm, span->interval_days, 0);
        if (tm2timestamp(&tm, fsec, nullptr, &timestamp) != 0)
            report_timestamp_out_of_range();
    }
    return add_micros(timestamp, span->interval_micros);
}

TimestampTz
timestamptz_pl_interval_internal(TimestampTz timestamp, const Interval *span, qz_tz *attimezone)
{
    TimestampTz result;
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;

    if (infinite_sum(timestamp, span, &result))
        return result;
    if (attimezone == nullptr)
        attimezone = session_timezone;

    /*
     * The calendar steps move the local reading and take the zone's offset afresh, so that
     * whole days keep the wall-clock time across a daylight-saving change.
     */
    if (span->interval_months != 0) {
        if (timestamp2tm(timestamp, &tz, &tm, &fsec, nullptr, attimezone) != 0)
            report_timestamp_out_of_range();
        add_months_to_fields(&tm, span->interval_months);
        tz = DetermineTimeZoneOffset(&tm, attimezone);
        if (tm2timestamp(&tm, fsec, &tz, &timestamp) != 0)
            report_timestamp_out_of_range();
    }
    if (span->interval_days != 0) {
        if (timestamp2tm(timestamp, &tz, &tm, &fsec, nullptr, attimezone) != 0)
            report_timestamp_out_of_range();
        /* A local reading east of UTC may sit on the day before Julian day 0. */
        add_days_to_fields(&tm, span->interval_days, -1);
        tz = DetermineTimeZoneOffset(&tm, attimezone);
        if (tm2timestamp(&tm, fsec, &tz, &timestamp) != 0)
            report_timestamp_out_of_range();
    }
    return add_micros(timestamp, span->interval_micros);
}

/* -span, for the subtractions. */
static Interval
negated(const Interval *span)
{
    Interval result;

    interval_um_internal(span, &result);
    return result;
}

Datum
timestamp_pl_interval(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMP(timestamp_add_interval(QZ_GETARG_TIMESTAMP(0), QZ_GETARG_INTERVAL_P(1)));
}

Datum
timestamp_mi_interval(QZ_FUNCTION_ARGS)
{
    Interval span = negated(QZ_GETARG_INTERVAL_P(1));

    QZ_RETURN_TIMESTAMP(timestamp_add_interval(QZ_GETARG_TIMESTAMP(0), &span));
}

Datum
timestamptz_pl_interval(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(timestamptz_pl_interval_internal(QZ_GETARG_TIMESTAMPTZ(0),
                                                           QZ_GETARG_INTERVAL_P(1), nullptr));
}

Datum
timestamptz_mi_interval(QZ_FUNCTION_ARGS)
{
    Interval span = negated(QZ_GETARG_INTERVAL_P(1));

    QZ_RETURN_TIMESTAMPTZ(timestamptz_pl_interval_internal(QZ_GETARG_TIMESTAMPTZ(0), &span,
                                                           nullptr));
}

/* The zone of the third argument (cut to 255 bytes), which the lookup rejects when unknown. */
static qz_tz *
zone_argument(FunctionCallRecord *fcinfo)
{
    char tzname[TZ_STRLEN_MAX + 1];

    text_to_cstring_buffer(QZ_GETARG_TEXT_PP(2), tzname, sizeof(tzname));
    return DecodeTimezoneNameToTz(tzname);
}

Datum
timestamptz_pl_interval_at_zone(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(timestamptz_pl_interval_internal(
        QZ_GETARG_TIMESTAMPTZ(0), QZ_GETARG_INTERVAL_P(1), zone_argument(fcinfo)));
}

Datum
timestamptz_mi_interval_at_zone(QZ_FUNCTION_ARGS)
{
    Interval span = negated(QZ_GETARG_INTERVAL_P(1));

    QZ_RETURN_TIMESTAMPTZ(timestamptz_pl_interval_internal(QZ_GETARG_TIMESTAMPTZ(0), &span,
                                                           zone_argument(fcinfo)));
}

/* ----------------------------------------------------------------
 * Differences: elapsed time and the symbolic calendar difference
 * ----------------------------------------------------------------
 */

/*
 * The interval between two timestamps of which at least one is infinite; false when both
 * are finite. Two equal infinities have no difference.
 */
static bool
infinite_difference(Timestamp dt1, Timestamp dt2, Interval *result)
{
    if (TIMESTAMP_IS_NOBEGIN(dt1)) {
        if (TIMESTAMP_IS_NOBEGIN(dt2))
            report_interval_out_of_range();
        INTERVAL_NOBEGIN(result);
    } else if (TIMESTAMP_IS_NOEND(dt1)) {
        if (TIMESTAMP_IS_NOEND(dt2))
            report_interval_out_of_range();
        INTERVAL_NOEND(result);
    } else if (TIMESTAMP_IS_NOBEGIN(dt2)) {
        INTERVAL_NOEND(result);
    } else if (TIMESTAMP_IS_NOEND(dt2)) {
        INTERVAL_NOBEGIN(result);
    } else {
        return false;
    }
    return true;
}

Datum
timestamp_mi(QZ_FUNCTION_ARGS)
{
    Timestamp dt1 = QZ_GETARG_TIMESTAMP(0);
    Timestamp dt2 = QZ_GETARG_TIMESTAMP(1);
    Interval *result = (Interval *) palloc(sizeof(Interval));

    if (infinite_difference(dt1, dt2, result))
        QZ_RETURN_INTERVAL_P(result);
    if (__builtin_sub_overflow(dt1, dt2, &result->interval_micros))
        report_interval_out_of_range();
    result->interval_days = 0;
    result->interval_months = 0;
    /* Whole 24-hour groups are shown as days; daylight-saving changes are not consulted. */
    return DirectFunctionCall1(interval_justify_hours, IntervalPGetDatum(result));
}

/* Negates every field of a field-wise difference. */
static void
negate_fields(BrokenDownInterval *diff)
{
    diff->tm_usec = -diff->tm_usec;
    diff->tm_sec = -diff->tm_sec;
    diff->tm_min = -diff->tm_min;
    diff->tm_hour = -diff->tm_hour;
    diff->tm_mday = -diff->tm_mday;
    diff->tm_mon = -diff->tm_mon;
    diff->tm_year = -diff->tm_year;
}

/*
 * dt1 - dt2 in calendar units, field by field with borrowing; with_zone breaks both down in
 * the session zone. A borrowed month has the length of the earlier value's month.
 */
static Interval *
calendar_difference(Timestamp dt1, Timestamp dt2, bool with_zone)
{
    Interval *result = (Interval *) palloc(sizeof(Interval));
    BrokenDownTime tm1;
    BrokenDownTime tm2;
    fsec_t fsec1;
    fsec_t fsec2;
    int tz1;
    int tz2;

    if (infinite_difference(dt1, dt2, result))
        return result;
    if (timestamp2tm(dt1, with_zone ? &tz1 : nullptr, &tm1, &fsec1, nullptr, nullptr) != 0 ||
        timestamp2tm(dt2, with_zone ? &tz2 : nullptr, &tm2, &fsec2, nullptr, nullptr) != 0)
        report_timestamp_out_of_range();

    BrokenDownInterval diff;
    diff.tm_usec = fsec1 - fsec2;
    diff.tm_sec = tm1.tm_sec - tm2.tm_sec;
    diff.tm_min = tm1.tm_min - tm2.tm_min;
    diff.tm_hour = (int64) tm1.tm_hour - tm2.tm_hour;
    diff.tm_mday = tm1.tm_mday - tm2.tm_mday;
    diff.tm_mon = tm1.tm_mon - tm2.tm_mon;
    diff.tm_year = tm1.tm_year - tm2.tm_year;

    /* Borrowing works on a non-negative difference; the sign is put back at the end. */
    bool is_negative = dt1 < dt2;
    if (is_negative)
        negate_fields(&diff);

    while (diff.tm_usec < 0) {
        diff.tm_usec += USECS_PER_SEC;
        diff.tm_sec--;
    }
    while (diff.tm_sec < 0) {
        diff.tm_sec += SECS_PER_MINUTE;
        diff.tm_min--;
    }
    while (diff.tm_min < 0) {
        diff.tm_min += MINS_PER_HOUR;
        diff.tm_hour--;
    }
    while (diff.tm_hour < 0) {
        diff.tm_hour += HOURS_PER_DAY;
        diff.tm_mday--;
    }
    while (diff.tm_mday < 0) {
        const BrokenDownTime *earlier = is_negative ? &tm1 : &tm2;
        diff.tm_mday += days_in_month(earlier->tm_year, earlier->tm_mon);
        diff.tm_mon--;
    }
    while (diff.tm_mon < 0) {
        diff.tm_mon += MONTHS_PER_YEAR;
        diff.tm_year--;
    }

    if (is_negative)
        negate_fields(&diff);
    if (itm2interval(&diff, result) != 0)
        report_interval_out_of_range();
    return result;
}

Datum
timestamp_age(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INTERVAL_P(
        calendar_difference(QZ_GETARG_TIMESTAMP(0), QZ_GETARG_TIMESTAMP(1), false));
}

Datum
timestamptz_age(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INTERVAL_P(
        calendar_difference(QZ_GETARG_TIMESTAMPTZ(0), QZ_GETARG_TIMESTAMPTZ(1), true));
}

/* ----------------------------------------------------------------
 * ISO weeks: week 1 is the week (Monday to Sunday) that holds January 4
 * ----------------------------------------------------------------
 */

/* The Julian day of the Monday that starts ISO week 1 of a calendar year. */
static int
iso_week1_monday(int year)
{
    int january4 = date2j(year, 1, 4);

    /* j2day of January 3 counts the days from that Monday to January 4. */
    return january4 - j2day(january4 - 1);
}

/*
 * The ISO week of a date and the calendar year it belongs to: the previous year for the
 * first days of January, the next year for the last days of December.
 */
static int
iso_week_and_year(int year, int month, int day, int *iso_year)
{
    int julian = date2j(year, month, day);
    int monday = iso_week1_monday(year);

    *iso_year = year;
    if (julian < monday) {
        monday = iso_week1_monday(year - 1);
        *iso_year = year - 1;
    }
    int week = (julian - monday) / 7 + 1;
    if (week >= 52) {
        int next_monday = iso_week1_monday(*iso_year + 1);
        if (julian >= next_monday) {
            week = (julian - next_monday) / 7 + 1;
            *iso_year += 1;
        }
    }
    return week;
}

int
date2isoweek(int year, int mon, int mday)
{
    int iso_year;

    return iso_week_and_year(year, mon, mday, &iso_year);
}

int
date2isoyear(int year, int mon, int mday)
{
    int iso_year;

    iso_week_and_year(year, mon, mday, &iso_year);
    return iso_year;
}

int
date2isoyearday(int year, int mon, int mday)
{
    return date2j(year, mon, mday) - iso_week1_monday(date2isoyear(year, mon, mday)) + 1;
}

int
isoweek2j(int year, int week)
{
    return iso_week1_monday(year) + (week - 1) * 7;
}

void
isoweek2date(int woy, int *year, int *mon, int *mday)
{
    j2date(isoweek2j(*year, woy), year, mon, mday);
}

void
isoweekdate2date(int isoweek, int wday, int *year, int *mon, int *mday)
{
    int jday = isoweek2j(*year, isoweek);

    /* wday counts 1 = Sunday ... 7 = Saturday; the ISO week runs Monday to Sunday. */
    if (wday > 1)
        jday += wday - 2;
    else
        jday += 6;
    j2date(jday, year, mon, mday);
}

/* ----------------------------------------------------------------
 * Current-time SQL functions
 * ----------------------------------------------------------------
 */

Datum
now(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(GetCurrentTransactionStartTimestamp());
}

Datum
statement_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(GetCurrentStatementStartTimestamp());
}

Datum
clock_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(GetCurrentTimestamp());
}

Datum
qz_overhold_start_time(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(QzStartTime);
}

Datum
qz_conf_load_time(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(QzReloadTime);
}

/*
 * The clock as "Www Mmm DD HH:MI:SS.ffffff YYYY ZZZ" in the session zone. The two halves
 * around the microseconds are formatted separately, so that no text of the zone's ever
 * serves as a format.
 */
Datum
timeofday(QZ_FUNCTION_ARGS)
{
    struct timeval now;
    char head[128];
    char tail[128];
    char result[128];

    gettimeofday(&now, nullptr);
    qz_time_t seconds = now.tv_sec;
    const BrokenDownTime *local = qz_localtime(&seconds, session_timezone);
    if (local == nullptr)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range"));
    qz_strftime(head, sizeof(head), "%a %b %d %H:%M:%S", local);
    qz_strftime(tail, sizeof(tail), "%Y %Z", local);
    qz_snprintf(result, sizeof(result), "%s.%06d %s", head, (int) now.tv_usec, tail);
    QZ_RETURN_TEXT_P(cstring_to_text(result));
}

Datum
float8_timestamptz(QZ_FUNCTION_ARGS)
{
    float8 seconds = QZ_GETARG_FLOAT8(0);
    TimestampTz result;

    if (std::isnan(seconds))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp cannot be NaN"));

    if (std::isinf(seconds)) {
        if (seconds < 0)
            TIMESTAMP_NOBEGIN(result);
        else
            TIMESTAMP_NOEND(result);
        QZ_RETURN_TIMESTAMPTZ(result);
    }

    /* Julian days 0 and TIMESTAMP_END_JULIAN in Unix seconds. */
    if (seconds < (float8) SECS_PER_DAY * (0 - UNIX_EPOCH_JDATE) ||
        seconds >= (float8) SECS_PER_DAY * (TIMESTAMP_END_JULIAN - UNIX_EPOCH_JDATE))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range: \"%g\"", seconds));

    float8 microseconds = rint((seconds - (float8) UNIX_TO_NORVEX_EPOCH_SECS) * USECS_PER_SEC);
    result = (int64) microseconds;
    if (!IS_VALID_TIMESTAMP(result))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range: \"%g\"", QZ_GETARG_FLOAT8(0)));
    QZ_RETURN_TIMESTAMPTZ(result);
}

/* ----------------------------------------------------------------
 * Type modifiers
 * ----------------------------------------------------------------
 */

int32
anytimestamp_typmod_check(bool istz, int32 typmod)
{
    const char *suffix = istz ? " WITH TIME ZONE" : "";

    if (typmod < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("TIMESTAMP(%d)%s precision must not be negative", typmod, suffix));
    if (typmod > MAX_TIMESTAMP_PRECISION) {
        ereport(WARNING, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("TIMESTAMP(%d)%s precision reduced to maximum allowed, %d", typmod,
                       suffix, MAX_TIMESTAMP_PRECISION));
        typmod = MAX_TIMESTAMP_PRECISION;
    }
    return typmod;
}

static int32
anytimestamp_typmodin(bool istz, ArrayType *ta)
{
    int count;
    int32 *typmods = ArrayGetIntegerTypmods(ta, &count);

    if (count != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid type modifier"));
    return anytimestamp_typmod_check(istz, typmods[0]);
}

static char *
anytimestamp_typmodout(bool istz, int32 typmod)
{
    const char *suffix = istz ? " with time zone" : " without time zone";

    if (typmod >= 0)
        return psprintf("(%d)%s", (int) typmod, suffix);
    return pstrdup(suffix);
}

Datum
timestamptypmodin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(anytimestamp_typmodin(false, QZ_GETARG_ARRAYTYPE_P(0)));
}

Datum
timestamptypmodout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(anytimestamp_typmodout(false, QZ_GETARG_INT32(0)));
}

Datum
timestamptztypmodin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(anytimestamp_typmodin(true, QZ_GETARG_ARRAYTYPE_P(0)));
}

Datum
timestamptztypmodout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(anytimestamp_typmodout(true, QZ_GETARG_INT32(0)));
}

Datum
timestamp_scale(QZ_FUNCTION_ARGS)
{
    Timestamp timestamp = QZ_GETARG_TIMESTAMP(0);

    AdjustTimestampForTypmod(&timestamp, QZ_GETARG_INT32(1), nullptr);
    QZ_RETURN_TIMESTAMP(timestamp);
}

Datum
timestamptz_scale(QZ_FUNCTION_ARGS)
{
    TimestampTz timestamp = QZ_GETARG_TIMESTAMPTZ(0);

    AdjustTimestampForTypmod(&timestamp, QZ_GETARG_INT32(1), nullptr);
    QZ_RETURN_TIMESTAMPTZ(timestamp);
}

/* The planner support of the precision coercions: a coercion that keeps every digit goes. */
Datum
timestamp_support(QZ_FUNCTION_ARGS)
{
    Node *rawreq = (Node *) QZ_GETARG_POINTER(0);
    Node *replacement = nullptr;

    if (IsA(rawreq, SimplifySupportRequest)) {
        SimplifySupportRequest *request = (SimplifySupportRequest *) rawreq;
        replacement = TemporalSimplify(MAX_TIMESTAMP_PRECISION, (Node *) request->fcall);
    }
    QZ_RETURN_POINTER(replacement);
}

Datum
timestamp_finite(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!TIMESTAMP_NOT_FINITE(QZ_GETARG_TIMESTAMP(0)));
}

/* ----------------------------------------------------------------
 * Text input and output
 * ----------------------------------------------------------------
 */

/*
 * Shared by both input functions: decodes str into *result, with the zone applied when
 * with_zone. False after a soft error was recorded in escontext.
 */
static bool
timestamp_input(const char *str, bool with_zone, int32 typmod, Node *escontext,
                Timestamp *result)
{
    char workbuf[MAXDATELEN + MAXDATEFIELDS];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf;
    int dtype;
    int tz;
    BrokenDownTime tm;
    fsec_t fsec;
    DateTimeErrorDetail extra;
    const char *type_name = with_zone ? "timestamp with time zone" : "timestamp";

    int dterr = ParseDateTime(str, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS, &nf);
    if (dterr == 0)
        dterr = DecodeDateTime(field, ftype, nf, &dtype, &tm, &fsec, &tz, &extra);
    if (dterr != 0) {
        DateTimeParseError(dterr, &extra, str, type_name, escontext);
        return false;
    }

    switch (dtype) {
        case DV_DATE:
            /* A zone written in timestamp input is decoded, then ignored. */
            if (tm2timestamp(&tm, fsec, with_zone ? &tz : nullptr, result) != 0)
                ereturn(escontext, false, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                        errmsg("timestamp out of range: \"%s\"", str));
            break;
        case DV_EPOCH:
            *result = SetEpochTimestamp();
            break;
        case DV_LATE:
            TIMESTAMP_NOEND(*result);
            break;
        case DV_EARLY:
            TIMESTAMP_NOBEGIN(*result);
            break;
        default:
            elog(ERROR, "unexpected dtype %d while parsing %s \"%s\"", dtype,
                 with_zone ? "timestamptz" : "timestamp", str);
    }
    return AdjustTimestampForTypmod(result, typmod, escontext);
}

Datum
timestamp_in(QZ_FUNCTION_ARGS)
{
    Timestamp result;

    if (!timestamp_input(QZ_GETARG_CSTRING(0), false, QZ_GETARG_INT32(2), fcinfo->context,
                         &result))
        QZ_RETURN_NULL();
    QZ_RETURN_TIMESTAMP(result);
}

Datum
timestamptz_in(QZ_FUNCTION_ARGS)
{
    TimestampTz result;

    if (!timestamp_input(QZ_GETARG_CSTRING(0), true, QZ_GETARG_INT32(2), fcinfo->context,
                         &result))
        QZ_RETURN_NULL();
    QZ_RETURN_TIMESTAMPTZ(result);
}

/* The text of a value in the DateStyle style; timestamptz in the session zone. */
static char *
timestamp_output(Timestamp timestamp, bool with_zone)
{
    char buf[MAXDATELEN + 1];
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    const char *tzn = nullptr;

    if (TIMESTAMP_NOT_FINITE(timestamp))
        EncodeSpecialTimestamp(timestamp, buf);
    else if (timestamp2tm(timestamp, with_zone ? &tz : nullptr, &tm, &fsec,
                          with_zone ? &tzn : nullptr, nullptr) == 0)
        EncodeDateTime(&tm, fsec, with_zone, with_zone ? tz : 0, tzn, DateStyle, buf);
    else
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range"));
    return pstrdup(buf);
}

Datum
timestamp_out(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(timestamp_output(QZ_GETARG_TIMESTAMP(0), false));
}

Datum
timestamptz_out(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(timestamp_output(QZ_GETARG_TIMESTAMPTZ(0), true));
}

/* ----------------------------------------------------------------
 * Binary form: the 64-bit value in network byte order
 * ----------------------------------------------------------------
 */

static Timestamp
timestamp_receive(StringInfo buf, bool with_zone, int32 typmod)
{
    Timestamp timestamp = zk_getmsgint64(buf);

    /* Infinities travel as their integer values; a finite value must be a valid one. */
    if (!TIMESTAMP_NOT_FINITE(timestamp)) {
        BrokenDownTime tm;
        fsec_t fsec;
        int tz;
        if (timestamp2tm(timestamp, with_zone ? &tz : nullptr, &tm, &fsec, nullptr, nullptr) !=
                0 ||
            !IS_VALID_TIMESTAMP(timestamp))
            ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                    errmsg("timestamp out of range"));
    }
    AdjustTimestampForTypmod(&timestamp, typmod, nullptr);
    return timestamp;
}

static bytea *
timestamp_binary(Timestamp timestamp)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint64(&buf, (uint64) timestamp);
    return zk_endtypsend(&buf);
}

Datum
timestamp_recv(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMP(
        timestamp_receive((StringInfo) QZ_GETARG_POINTER(0), false, QZ_GETARG_INT32(2)));
}

Datum
timestamptz_recv(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(
        timestamp_receive((StringInfo) QZ_GETARG_POINTER(0), true, QZ_GETARG_INT32(2)));
}

Datum
timestamp_send(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(timestamp_binary(QZ_GETARG_TIMESTAMP(0)));
}

Datum
timestamptz_send(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(timestamp_binary(QZ_GETARG_TIMESTAMPTZ(0)));
}

/* ----------------------------------------------------------------
 * SQL value functions
 * ----------------------------------------------------------------
 */

TimestampTz
GetSQLCurrentTimestamp(int32 typmod)
{
    TimestampTz ts = GetCurrentTransactionStartTimestamp();

    if (typmod >= 0)
        AdjustTimestampForTypmod(&ts, typmod, nullptr);
    return ts;
}

Timestamp
GetSQLLocalTimestamp(int32 typmod)
{
    Timestamp ts = timestamptz2timestamp(GetCurrentTransactionStartTimestamp());

    if (typmod >= 0)
        AdjustTimestampForTypmod(&ts, typmod, nullptr);
    return ts;
}
