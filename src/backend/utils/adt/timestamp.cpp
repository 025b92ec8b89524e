/*
 * timestamp.cpp
 *    The timestamp types: the clock and time differences for the whole server, the
 *    conversions between timestamps and calendar fields, precision rounding, the
 *    current-time SQL functions, and the text and binary input and output of timestamp and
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
 *
 * PLACEHOLDER for one function of the timestamp arithmetic still to come:
 * timestamptz2timestamp, the conversion of an instant to a local reading in the session
 * zone, which LOCALTIMESTAMP needs now.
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
