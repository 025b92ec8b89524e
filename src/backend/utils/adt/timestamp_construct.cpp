/*
 * timestamp_construct.cpp
 *    Building timestamps and intervals from separate numeric fields, the series of timestamps
 *    with an interval step and its row estimate, the OVERLAPS test of two periods, the
 *    window-frame offset tests of timestamps and intervals, and the sort and skip-scan
 *    support of the timestamp types.
 *
 * Relies on the calendar routines and zone lookups of datetime.cpp, the breakdown of
 * timestamp.cpp and the interval arithmetic of interval.cpp.
 *
 * Invariants:
 *  - Every timestamp built here is tested against the valid range before it is returned;
 *    no field arithmetic wraps (64-bit steps are checked, 32-bit interval fields too).
 *  - The series row estimate never raises: whatever could fail is tested first and
 *    answered with "no estimate".
 *  - Timestamps of both kinds order by plain signed comparison, infinities included, so the
 *    comparisons here compare the 64-bit values directly.
 */
#include "norvex.h"

#include <cctype>
#include <cmath>

#include "common/int.h"
#include "funcapi.h"
#include "nodes/expr_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "optimizer/optimizer.h"
#include "qztime.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/skipsupport.h"
#include "utils/sortsupport.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

/* ----------------------------------------------------------------
 * Timestamps from fields
 * ----------------------------------------------------------------
 */

/*
 * The local reading of the given fields. A negative year counts back from 1 BC (-44 is
 * 44 BC); the messages show the fields as the caller gave them.
 */
static Timestamp
make_timestamp_internal(int year, int month, int day, int hour, int min, double sec)
{
    BrokenDownTime tm = {};
    bool bc = false;

    tm.tm_year = year;
    tm.tm_mon = month;
    tm.tm_mday = day;

    /* The most negative year has no positive twin: refused as a bad field. */
    if (year < 0) {
        if (year == QZ_INT32_MIN)
            ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                    errmsg("date field value out of range: %d-%02d-%02d", year, month, day));
        bc = true;
        tm.tm_year = -year;
    }

    if (ValidateDate(DATE_FIELDS_MASK, false, false, bc, &tm) != 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("date field value out of range: %d-%02d-%02d", year, month, day));

    if (!IS_VALID_JULIAN(tm.tm_year, tm.tm_mon))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("date out of range: %d-%02d-%02d", year, month, day));

    int64 date = date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - NORVEX_EPOCH_JDATE;

    if (float_time_overflows(hour, min, sec))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("time field value out of range: %d:%02d:%02g", hour, min, sec));

    /* float_time_overflows bounds the time of day, so this cannot overflow. */
    int64 time = ((int64) hour * MINS_PER_HOUR + min) * SECS_PER_MINUTE * USECS_PER_SEC +
                 (int64) rint(sec * USECS_PER_SEC);

    Timestamp result;
    if (qz_mul_s64_overflow(date, USECS_PER_DAY, &result) ||
        qz_add_s64_overflow(result, time, &result) || !IS_VALID_TIMESTAMP(result))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range: %d-%02d-%02d %d:%02d:%02g", year, month, day,
                       hour, min, sec));
    return result;
}

/* The calendar fields of a finite local reading, for the zone-offset lookups. */
static void
local_fields(Timestamp local, BrokenDownTime *tm)
{
    fsec_t fsec;

    if (timestamp2tm(local, nullptr, tm, &fsec, nullptr, nullptr) != 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range"));
}

/* The instant of a local reading taken at tz seconds west. */
static TimestampTz
local_to_instant(Timestamp local, int tz)
{
    TimestampTz result = local + (int64) tz * USECS_PER_SEC;

    /* A finite reading plus at most a few days of offset cannot wrap 64 bits. */
    if (!IS_VALID_TIMESTAMP(result))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range"));
    return result;
}

/*
 * The offset (seconds west) of a zone given as text at the local fields tm: a signed
 * numeric offset, a fixed or dynamic abbreviation, or a full zone name.
 */
static int
parse_sane_timezone(BrokenDownTime *tm, text *zone)
{
    char tzname[TZ_STRLEN_MAX + 1];
    int tz;

    text_to_cstring_buffer(zone, tzname, sizeof(tzname));

    /* Bare digits are refused rather than guessed at: "2" could mean +2 or -2. */
    if (isdigit((unsigned char) tzname[0]))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid input syntax for type %s: \"%s\"", "numeric time zone", tzname),
                errhint("Numeric time zones must have \"-\" or \"+\" as first character."));

    int dterr = DecodeTimezone(tzname, &tz);
    if (dterr == 0)
        return tz;
    if (dterr == PARSE_ZONE_OFFSET_OVERFLOW)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("numeric time zone \"%s\" out of range", tzname));
    if (dterr != PARSE_BAD_FORMAT)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("time zone \"%s\" not recognized", tzname));

    int offset;
    qz_tz *tzp;
    switch (DecodeTimezoneName(tzname, &offset, &tzp)) {
    case 0:
        return -offset; /* a fixed abbreviation: seconds east */
    case 1:
        return DetermineTimeZoneAbbrevOffset(tm, tzname, tzp);
    default:
        return DetermineTimeZoneOffset(tm, tzp);
    }
}

Datum
make_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMP(make_timestamp_internal(QZ_GETARG_INT32(0), QZ_GETARG_INT32(1),
                                                QZ_GETARG_INT32(2), QZ_GETARG_INT32(3),
                                                QZ_GETARG_INT32(4), QZ_GETARG_FLOAT8(5)));
}

/* The fields read in the session zone, with that zone's offset at that local time. */
Datum
make_timestamptz(QZ_FUNCTION_ARGS)
{
    Timestamp local = make_timestamp_internal(QZ_GETARG_INT32(0), QZ_GETARG_INT32(1),
                                              QZ_GETARG_INT32(2), QZ_GETARG_INT32(3),
                                              QZ_GETARG_INT32(4), QZ_GETARG_FLOAT8(5));
    BrokenDownTime tm;

    local_fields(local, &tm);
    QZ_RETURN_TIMESTAMPTZ(local_to_instant(local, DetermineTimeZoneOffset(&tm, session_timezone)));
}

Datum
make_timestamptz_at_timezone(QZ_FUNCTION_ARGS)
{
    Timestamp local = make_timestamp_internal(QZ_GETARG_INT32(0), QZ_GETARG_INT32(1),
                                              QZ_GETARG_INT32(2), QZ_GETARG_INT32(3),
                                              QZ_GETARG_INT32(4), QZ_GETARG_FLOAT8(5));
    BrokenDownTime tm;

    local_fields(local, &tm);
    QZ_RETURN_TIMESTAMPTZ(local_to_instant(local, parse_sane_timezone(&tm, QZ_GETARG_TEXT_PP(6))));
}

/* ----------------------------------------------------------------
 * Intervals from fields
 * ----------------------------------------------------------------
 */

[[noreturn]] static void
constructed_interval_out_of_range(void)
{
    ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("interval out of range"));
    qz_unreachable();
}

Datum
make_interval(QZ_FUNCTION_ARGS)
{
    int32 years = QZ_GETARG_INT32(0);
    int32 months = QZ_GETARG_INT32(1);
    int32 weeks = QZ_GETARG_INT32(2);
    int32 days = QZ_GETARG_INT32(3);
    int32 hours = QZ_GETARG_INT32(4);
    int32 mins = QZ_GETARG_INT32(5);
    double secs = QZ_GETARG_FLOAT8(6);
    Interval *result = (Interval *) palloc(sizeof(Interval));

    /* The infinite intervals have their own spelling; they are not built from fields. */
    if (std::isinf(secs) || std::isnan(secs))
        constructed_interval_out_of_range();

    if (qz_mul_s32_overflow(years, MONTHS_PER_YEAR, &result->interval_months) ||
        qz_add_s32_overflow(result->interval_months, months, &result->interval_months) ||
        qz_mul_s32_overflow(weeks, 7, &result->interval_days) ||
        qz_add_s32_overflow(result->interval_days, days, &result->interval_days))
        constructed_interval_out_of_range();

    /* At most about 2^31 x 61 minutes: far inside 64 bits. */
    result->interval_micros = ((int64) hours * MINS_PER_HOUR + mins) * USECS_PER_MINUTE;

    secs = rint(float8_mul(secs, USECS_PER_SEC));
    /* 2^63 is exactly representable; anything at or above it does not fit. */
    if (!(secs >= -9223372036854775808.0 && secs < 9223372036854775808.0) ||
        qz_add_s64_overflow(result->interval_micros, (int64) secs, &result->interval_micros))
        constructed_interval_out_of_range();

    if (INTERVAL_NOT_FINITE(result))
        constructed_interval_out_of_range();

    QZ_RETURN_INTERVAL_P(result);
}

/* ----------------------------------------------------------------
 * Series of timestamps
 * ----------------------------------------------------------------
 */

/* Lives in the multi-call context of one series call. */
typedef struct TimestampSeriesState
{
    Timestamp current; /* the next value to return */
    Timestamp finish;  /* the last value allowed */
    Interval step;
    int32 step_sign; /* the sign of the step's linear key: -1 or 1 */
    qz_tz *zone;     /* the zone of the calendar steps; unused for timestamp */
} TimestampSeriesState;

/*
 * A step whose linear key is zero ('1 day -24 hours' too) would never end the series; an
 * infinite one would repeat its first infinite sum. Both are refused before any state exists.
 */
static int32
series_step_sign(const Interval *step)
{
    int32 sign = interval_sign(step);

    if (sign == 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("step size cannot equal zero"));
    if (INTERVAL_NOT_FINITE(step))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("step size cannot be infinite"));
    return sign;
}

/*
 * The shared body of both series kinds. with_zone says whether calendar steps are taken in a
 * zone (timestamptz) or on the bare reading (timestamp). The next value is computed before the
 * current one is returned, so an addition that leaves the range raises on the call that
 * returns the last value in range; infinite values stay put under a finite step.
 */
static Datum
generate_series_timestamp_common(FunctionCallRecord *fcinfo, bool with_zone)
{
    MultiCallState *state;

    if (SRF_IS_FIRSTCALL()) {
        Timestamp start = QZ_GETARG_TIMESTAMP(0);
        Timestamp finish = QZ_GETARG_TIMESTAMP(1);
        Interval *step = QZ_GETARG_INTERVAL_P(2);
        qz_tz *zone = nullptr;

        if (with_zone) {
            if (QZ_NARGS() == 4) {
                char zone_name[TZ_STRLEN_MAX + 1];

                text_to_cstring_buffer(QZ_GETARG_TEXT_PP(3), zone_name, sizeof(zone_name));
                zone = DecodeTimezoneNameToTz(zone_name);
            } else {
                zone = session_timezone;
            }
        }
        int32 sign = series_step_sign(step);

        state = SRF_FIRSTCALL_INIT();
        TimestampSeriesState *series = (TimestampSeriesState *) MemoryContextAlloc(
            state->multi_call_context, sizeof(TimestampSeriesState));
        series->current = start;
        series->finish = finish;
        series->step = *step;
        series->step_sign = sign;
        series->zone = zone;
        state->user_state = series;
    }

    state = SRF_PERCALL_SETUP();
    TimestampSeriesState *series = (TimestampSeriesState *) state->user_state;
    int position = timestamp_cmp_internal(series->current, series->finish);

    if ((series->step_sign > 0 && position > 0) || (series->step_sign < 0 && position < 0))
        SRF_RETURN_DONE(state);

    Timestamp result = series->current;
    if (with_zone)
        series->current = timestamptz_pl_interval_internal(result, &series->step, series->zone);
    else
        series->current = DatumGetTimestamp(DirectFunctionCall2(
            timestamp_pl_interval, TimestampGetDatum(result), IntervalPGetDatum(&series->step)));
    SRF_RETURN_NEXT(state, TimestampGetDatum(result));
}

Datum
generate_series_timestamp(QZ_FUNCTION_ARGS)
{
    return generate_series_timestamp_common(fcinfo, false);
}

/* The timestamptz forms: three arguments step in the session zone, four in the named one. */
static Datum
generate_series_timestamptz_internal(FunctionCallRecord *fcinfo)
{
    return generate_series_timestamp_common(fcinfo, true);
}

Datum
generate_series_timestamptz(QZ_FUNCTION_ARGS)
{
    return generate_series_timestamptz_internal(fcinfo);
}

Datum
generate_series_timestamptz_at_zone(QZ_FUNCTION_ARGS)
{
    return generate_series_timestamptz_internal(fcinfo);
}

/* ----------------------------------------------------------------
 * Row estimate of the timestamp series
 * ----------------------------------------------------------------
 */

/* An interval as microseconds, with months of 30 days, in floating point. */
static double
interval_as_micros(const Interval *span)
{
    return ((double) span->interval_months * DAYS_PER_MONTH + span->interval_days) *
               (double) USECS_PER_DAY +
           (double) span->interval_micros;
}

/*
 * floor((finish - start) / step + 1) for a call whose three arguments fold to constants;
 * 0 rows when one is null; no estimate for infinite bounds, a difference that does not
 * fit, a zero step or arguments that are not constants.
 */
Datum
generate_series_timestamp_support(QZ_FUNCTION_ARGS)
{
    Node *rawreq = (Node *) QZ_GETARG_POINTER(0);

    if (!IsA(rawreq, RowsSupportRequest))
        QZ_RETURN_POINTER(nullptr);
    RowsSupportRequest *req = (RowsSupportRequest *) rawreq;
    if (!IsA(req->node, FuncExpr))
        QZ_RETURN_POINTER(nullptr);

    List *args = ((FuncExpr *) req->node)->args;
    if (list_length(args) < 3)
        QZ_RETURN_POINTER(nullptr);

    Node *arguments[3];
    for (int i = 0; i < 3; i++)
        arguments[i] = estimate_expression_value(req->root, (Node *) list_nth(args, i));

    for (Node *argument : arguments) {
        if (IsA(argument, Const) && ((Const *) argument)->constisnull) {
            req->rows = 0;
            QZ_RETURN_POINTER(req);
        }
    }
    for (Node *argument : arguments) {
        if (!IsA(argument, Const))
            QZ_RETURN_POINTER(nullptr);
    }

    Timestamp start = DatumGetTimestamp(((Const *) arguments[0])->constvalue);
    Timestamp finish = DatumGetTimestamp(((Const *) arguments[1])->constvalue);
    const Interval *step = DatumGetIntervalP(((Const *) arguments[2])->constvalue);

    /*
     * The difference of two finite timestamps, as an interval, has the same linear value
     * as their difference in microseconds; computing that directly keeps this from raising.
     */
    int64 difference;
    if (TIMESTAMP_NOT_FINITE(start) || TIMESTAMP_NOT_FINITE(finish) ||
        qz_sub_s64_overflow(finish, start, &difference))
        QZ_RETURN_POINTER(nullptr);

    double step_micros = interval_as_micros(step);
    if (step_micros == 0)
        QZ_RETURN_POINTER(nullptr);

    req->rows = floor((double) difference / step_micros + 1.0);
    QZ_RETURN_POINTER(req);
}

/* ----------------------------------------------------------------
 * OVERLAPS
 * ----------------------------------------------------------------
 */

/*
 * Whether two periods share an instant; null where a missing bound leaves it open. Both
 * timestamp types use this (their values order alike). Not strict: any bound may be null.
 */
Datum
overlaps_timestamp(QZ_FUNCTION_ARGS)
{
    bool start1_null = QZ_ARGISNULL(0);
    bool end1_null = QZ_ARGISNULL(1);
    bool start2_null = QZ_ARGISNULL(2);
    bool end2_null = QZ_ARGISNULL(3);
    Timestamp start1 = start1_null ? 0 : QZ_GETARG_TIMESTAMP(0);
    Timestamp end1 = end1_null ? 0 : QZ_GETARG_TIMESTAMP(1);
    Timestamp start2 = start2_null ? 0 : QZ_GETARG_TIMESTAMP(2);
    Timestamp end2 = end2_null ? 0 : QZ_GETARG_TIMESTAMP(3);

    /* Each period: a lone bound becomes its start; two bounds are put in order. */
    auto normalise = [](Timestamp &start, bool &start_null, Timestamp &end, bool &end_null) {
        if (start_null) {
            start = end;
            start_null = end_null;
            end_null = true;
        } else if (!end_null && start > end) {
            std::swap(start, end);
        }
    };
    normalise(start1, start1_null, end1, end1_null);
    normalise(start2, start2_null, end2, end2_null);
    if (start1_null || start2_null)
        QZ_RETURN_NULL();

    if (start1 > start2) {
        /* Period 1 starts later: they overlap when it starts before period 2 ends. */
        if (end2_null)
            QZ_RETURN_NULL();
        if (start1 < end2)
            QZ_RETURN_BOOL(true);
        if (end1_null)
            QZ_RETURN_NULL();
        QZ_RETURN_BOOL(false);
    }
    if (start1 < start2) {
        if (end1_null)
            QZ_RETURN_NULL();
        if (start2 < end1)
            QZ_RETURN_BOOL(true);
        if (end2_null)
            QZ_RETURN_NULL();
        QZ_RETURN_BOOL(false);
    }
    /* Equal starts overlap, unless a missing end leaves one period without extent. */
    if (end1_null || end2_null)
        QZ_RETURN_NULL();
    QZ_RETURN_BOOL(true);
}

/* ----------------------------------------------------------------
 * Window-frame offset tests
 * ----------------------------------------------------------------
 */

qz_noreturn static void
invalid_window_offset(void)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_PRECEDING_OR_FOLLOWING_SIZE),
            errmsg("invalid preceding or following size in window function"));
    qz_unreachable();
}

/*
 * Whether an infinite offset from an infinite base reaches every row: +infinity - infinity
 * and -infinity + infinity have no value, yet every row lies within them.
 */
static bool
infinite_offset_covers_all(Timestamp base, const Interval *offset, bool subtract)
{
    return INTERVAL_IS_NOEND(offset) &&
           (subtract ? TIMESTAMP_IS_NOEND(base) : TIMESTAMP_IS_NOBEGIN(base));
}

/* value <= sum for the end of a frame (less), value >= sum for its start. */
static bool
within_frame_bound(Timestamp value, Timestamp sum, bool less)
{
    int comparison = timestamp_cmp_internal(value, sum);

    return less ? comparison <= 0 : comparison >= 0;
}

Datum
in_range_timestamp_interval(QZ_FUNCTION_ARGS)
{
    Timestamp value = QZ_GETARG_TIMESTAMP(0);
    Timestamp base = QZ_GETARG_TIMESTAMP(1);
    Interval *offset = QZ_GETARG_INTERVAL_P(2);
    bool subtract = QZ_GETARG_BOOL(3);
    bool less = QZ_GETARG_BOOL(4);

    if (interval_sign(offset) < 0)
        invalid_window_offset();
    if (infinite_offset_covers_all(base, offset, subtract))
        QZ_RETURN_BOOL(true);

    Timestamp sum = DatumGetTimestamp(DirectFunctionCall2(
        subtract ? timestamp_mi_interval : timestamp_pl_interval, TimestampGetDatum(base),
        IntervalPGetDatum(offset)));
    QZ_RETURN_BOOL(within_frame_bound(value, sum, less));
}

/* As for timestamp, with calendar steps of the offset taken in the session zone. */
Datum
in_range_timestamptz_interval(QZ_FUNCTION_ARGS)
{
    TimestampTz value = QZ_GETARG_TIMESTAMPTZ(0);
    TimestampTz base = QZ_GETARG_TIMESTAMPTZ(1);
    Interval *offset = QZ_GETARG_INTERVAL_P(2);
    bool subtract = QZ_GETARG_BOOL(3);
    bool less = QZ_GETARG_BOOL(4);

    if (interval_sign(offset) < 0)
        invalid_window_offset();
    if (infinite_offset_covers_all(base, offset, subtract))
        QZ_RETURN_BOOL(true);

    Interval negated_offset;
    const Interval *step = offset;
    if (subtract) {
        interval_um_internal(offset, &negated_offset);
        step = &negated_offset;
    }
    TimestampTz sum = timestamptz_pl_interval_internal(base, step, session_timezone);
    QZ_RETURN_BOOL(within_frame_bound(value, sum, less));
}

Datum
in_range_interval_interval(QZ_FUNCTION_ARGS)
{
    Interval *value = QZ_GETARG_INTERVAL_P(0);
    Interval *base = QZ_GETARG_INTERVAL_P(1);
    Interval *offset = QZ_GETARG_INTERVAL_P(2);
    bool subtract = QZ_GETARG_BOOL(3);
    bool less = QZ_GETARG_BOOL(4);

    if (interval_sign(offset) < 0)
        invalid_window_offset();

    /*
     * infinity - infinity (and -infinity + infinity) has no value, yet every row lies
     * within an infinite offset of an infinite base: answer without computing the sum.
     */
    if (INTERVAL_IS_NOEND(offset) &&
        (subtract ? INTERVAL_IS_NOEND(base) : INTERVAL_IS_NOBEGIN(base)))
        QZ_RETURN_BOOL(true);

    Interval *sum = DatumGetIntervalP(DirectFunctionCall2(subtract ? interval_mi : interval_pl,
                                                          IntervalPGetDatum(base),
                                                          IntervalPGetDatum(offset)));
    int comparison = interval_cmp_internal(value, sum);
    pfree(sum);
    QZ_RETURN_BOOL(less ? comparison <= 0 : comparison >= 0);
}

/* ----------------------------------------------------------------
 * Sort and skip-scan support of both timestamp types
 * ----------------------------------------------------------------
 */

Datum
timestamp_sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);

    ssup->comparator = ssup_datum_signed_cmp;
    QZ_RETURN_VOID();
}

static Datum
timestamp_decrement(Relation index, Datum existing, bool *underflow)
{
    Timestamp value = DatumGetTimestamp(existing);

    if (TIMESTAMP_IS_NOBEGIN(value)) {
        *underflow = true;
        return (Datum) 0;
    }
    *underflow = false;
    return TimestampGetDatum(value - 1);
}

static Datum
timestamp_increment(Relation index, Datum existing, bool *overflow)
{
    Timestamp value = DatumGetTimestamp(existing);

    if (TIMESTAMP_IS_NOEND(value)) {
        *overflow = true;
        return (Datum) 0;
    }
    *overflow = false;
    return TimestampGetDatum(value + 1);
}

Datum
timestamp_skipsupport(QZ_FUNCTION_ARGS)
{
    SkipSupport sksup = (SkipSupport) QZ_GETARG_POINTER(0);

    sksup->decrement = timestamp_decrement;
    sksup->increment = timestamp_increment;
    sksup->lowest_value = TimestampGetDatum(DT_NOBEGIN);
    sksup->highest_value = TimestampGetDatum(DT_NOEND);
    QZ_RETURN_VOID();
}
