/*
 * date.cpp
 *    The date, time and time-with-zone types: text and binary input and output, precision
 *    modifiers, comparison (dates also against timestamps), hashing, sort and skip support,
 *    day arithmetic, conversions to and from timestamps, field extraction, AT TIME ZONE,
 *    OVERLAPS, construction from fields and the current date and time.
 *
 * Relies on the tokenizer, decoders, encoders and calendar of datetime.cpp, on timestamp.cpp
 * for breaking timestamps down, and on the transaction's start time for "now".
 *
 * Invariants:
 *  - Every finite date this file builds lies in IS_VALID_DATE; arithmetic tests the range
 *    after an overflow-checked sum, so no wrapped value ever escapes.
 *  - Every time it builds lies in 0 .. USECS_PER_DAY; arithmetic that wraps around a day
 *    brings the result back into 0 .. USECS_PER_DAY - 1.
 *  - A date compared with a timestamp is never converted lossily: a date beyond the
 *    timestamp range compares above every finite timestamp and below infinity.
 *  - Text input reports decoding and range errors softly into the caller's error-save
 *    context; everything else raises.
 */
#include "norvex.h"

#include <cfloat>
#include <cmath>

#include "access/xact.h"
#include "catalog/qz_type.h"
#include "common/hashfn.h"
#include "common/int.h"
#include "libzk/zkformat.h"
#include "miscadmin.h"
#include "nodes/expr_nodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "parser/scansup.h"
#include "qztime.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "utils/skipsupport.h"
#include "utils/sortsupport.h"

/* ----------------------------------------------------------------
 * Shared helpers
 * ----------------------------------------------------------------
 */

template <typename Value>
static inline int32
three_way(Value left, Value right)
{
    return left > right ? 1 : (left == right ? 0 : -1);
}

/* The Julian day of a finite date as calendar fields. */
static void
date_to_fields(DateADT date, BrokenDownTime *tm)
{
    j2date(date + NORVEX_EPOCH_JDATE, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
}

/* ----------------------------------------------------------------
 * Date: text and binary forms
 * ----------------------------------------------------------------
 */

Datum
date_in(QZ_FUNCTION_ARGS)
{
    const char *str = QZ_GETARG_CSTRING(0);
    Node *escontext = fcinfo->context;
    char workbuf[MAXDATELEN + 1];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf;
    int dtype;
    int tz;
    BrokenDownTime tm;
    fsec_t fsec;
    DateTimeErrorDetail extra;

    int dterr = ParseDateTime(str, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS, &nf);
    if (dterr == 0)
        dterr = DecodeDateTime(field, ftype, nf, &dtype, &tm, &fsec, &tz, &extra);
    if (dterr != 0) {
        DateTimeParseError(dterr, &extra, str, "date", escontext);
        QZ_RETURN_NULL();
    }

    switch (dtype) {
        case DV_DATE:
            /* Any time of day and zone in the input are decoded, then ignored. */
            break;
        case DV_EPOCH:
            GetEpochTime(&tm);
            break;
        case DV_LATE:
            QZ_RETURN_DATEADT(DATEVAL_NOEND);
        case DV_EARLY:
            QZ_RETURN_DATEADT(DATEVAL_NOBEGIN);
        default:
            DateTimeParseError(PARSE_BAD_FORMAT, &extra, str, "date", escontext);
            QZ_RETURN_NULL();
    }

    if (!IS_VALID_JULIAN(tm.tm_year, tm.tm_mon))
        ereturn(escontext, (Datum) 0, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("date out of range: \"%s\"", str));
    DateADT date = date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - NORVEX_EPOCH_JDATE;
    if (!IS_VALID_DATE(date))
        ereturn(escontext, (Datum) 0, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("date out of range: \"%s\"", str));
    QZ_RETURN_DATEADT(date);
}

Datum
date_out(QZ_FUNCTION_ARGS)
{
    DateADT date = QZ_GETARG_DATEADT(0);
    char buf[MAXDATELEN + 1];

    if (DATE_NOT_FINITE(date)) {
        EncodeSpecialDate(date, buf);
    } else {
        BrokenDownTime tm = {};
        date_to_fields(date, &tm);
        EncodeDateOnly(&tm, DateStyle, buf);
    }
    QZ_RETURN_CSTRING(pstrdup(buf));
}

Datum
date_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    DateADT date = (DateADT) zk_getmsgint(buf, sizeof(DateADT));

    /* The infinities travel as their integer values; a finite value must be a valid one. */
    if (!DATE_NOT_FINITE(date) && !IS_VALID_DATE(date))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("date out of range"));
    QZ_RETURN_DATEADT(date);
}

Datum
date_send(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint32(&buf, (uint32) QZ_GETARG_DATEADT(0));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Date: comparison, hashing, sort and skip support
 * ----------------------------------------------------------------
 */

Datum
date_eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_DATEADT(0) == QZ_GETARG_DATEADT(1));
}

Datum
date_ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_DATEADT(0) != QZ_GETARG_DATEADT(1));
}

Datum
date_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_DATEADT(0) < QZ_GETARG_DATEADT(1));
}

Datum
date_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_DATEADT(0) <= QZ_GETARG_DATEADT(1));
}

Datum
date_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_DATEADT(0) > QZ_GETARG_DATEADT(1));
}

Datum
date_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_DATEADT(0) >= QZ_GETARG_DATEADT(1));
}

Datum
date_cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way(QZ_GETARG_DATEADT(0), QZ_GETARG_DATEADT(1)));
}

Datum
date_larger(QZ_FUNCTION_ARGS)
{
    DateADT first = QZ_GETARG_DATEADT(0);
    DateADT second = QZ_GETARG_DATEADT(1);
    QZ_RETURN_DATEADT(first > second ? first : second);
}

Datum
date_smaller(QZ_FUNCTION_ARGS)
{
    DateADT first = QZ_GETARG_DATEADT(0);
    DateADT second = QZ_GETARG_DATEADT(1);
    QZ_RETURN_DATEADT(first < second ? first : second);
}

Datum
hashdate(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_UINT32(hash_bytes_uint32((uint32) QZ_GETARG_DATEADT(0)));
}

Datum
hashdateextended(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATUM(UInt64GetDatum(
        hash_bytes_uint32_extended((uint32) QZ_GETARG_DATEADT(0), (uint64) QZ_GETARG_INT64(1))));
}

Datum
date_sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);

    ssup->comparator = ssup_datum_int32_cmp;
    QZ_RETURN_VOID();
}

static Datum
date_decrement(Relation index, Datum existing, bool *underflow)
{
    DateADT date = DatumGetDateADT(existing);

    if (DATE_IS_NOBEGIN(date)) {
        *underflow = true;
        return (Datum) 0;
    }
    *underflow = false;
    return DateADTGetDatum(date - 1);
}

static Datum
date_increment(Relation index, Datum existing, bool *overflow)
{
    DateADT date = DatumGetDateADT(existing);

    if (DATE_IS_NOEND(date)) {
        *overflow = true;
        return (Datum) 0;
    }
    *overflow = false;
    return DateADTGetDatum(date + 1);
}

Datum
date_skipsupport(QZ_FUNCTION_ARGS)
{
    SkipSupport sksup = (SkipSupport) QZ_GETARG_POINTER(0);

    sksup->decrement = date_decrement;
    sksup->increment = date_increment;
    sksup->lowest_value = DateADTGetDatum(DATEVAL_NOBEGIN);
    sksup->highest_value = DateADTGetDatum(DATEVAL_NOEND);
    QZ_RETURN_VOID();
}

Datum
date_finite(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!DATE_NOT_FINITE(QZ_GETARG_DATEADT(0)));
}

/* ----------------------------------------------------------------
 * Date: day arithmetic
 * ----------------------------------------------------------------
 */

/* date + days; the infinities stay as they are. */
static DateADT
date_add_days(DateADT date, int32 days)
{
    DateADT result;

    if (DATE_NOT_FINITE(date))
        return date;
    if (qz_add_s32_overflow(date, days, &result) || !IS_VALID_DATE(result))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("date out of range"));
    return result;
}

Datum
date_pli(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATEADT(date_add_days(QZ_GETARG_DATEADT(0), QZ_GETARG_INT32(1)));
}

Datum
date_mii(QZ_FUNCTION_ARGS)
{
    DateADT date = QZ_GETARG_DATEADT(0);
    int32 days = QZ_GETARG_INT32(1);
    DateADT result;

    if (DATE_NOT_FINITE(date))
        QZ_RETURN_DATEADT(date);
    if (qz_sub_s32_overflow(date, days, &result) || !IS_VALID_DATE(result))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("date out of range"));
    QZ_RETURN_DATEADT(result);
}

Datum
date_mi(QZ_FUNCTION_ARGS)
{
    DateADT first = QZ_GETARG_DATEADT(0);
    DateADT second = QZ_GETARG_DATEADT(1);

    if (DATE_NOT_FINITE(first) || DATE_NOT_FINITE(second))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("cannot subtract infinite dates"));
    /* Two valid dates are less than 2^31 days apart. */
    QZ_RETURN_INT32((int32) (first - second));
}

/* ----------------------------------------------------------------
 * Date: conversions to and from timestamps
 * ----------------------------------------------------------------
 */

static void
report_date_out_of_range_for_timestamp(void)
{
    ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
            errmsg("date out of range for timestamp"));
}

Timestamp
date2timestamp_opt_overflow(DateADT dateVal, int *overflow)
{
    if (overflow != nullptr)
        *overflow = 0;
    if (DATE_IS_NOBEGIN(dateVal))
        return DT_NOBEGIN;
    if (DATE_IS_NOEND(dateVal))
        return DT_NOEND;

    /* Dates share the lower bound of timestamps; only the upper one can be passed. */
    if (dateVal >= DATE_TIMESTAMP_END_VALUE) {
        if (overflow == nullptr)
            report_date_out_of_range_for_timestamp();
        *overflow = 1;
        return DT_NOEND;
    }
    return (Timestamp) dateVal * USECS_PER_DAY;
}

TimestampTz
date2timestamptz_opt_overflow(DateADT dateVal, int *overflow)
{
    if (overflow != nullptr)
        *overflow = 0;
    if (DATE_IS_NOBEGIN(dateVal))
        return DT_NOBEGIN;
    if (DATE_IS_NOEND(dateVal))
        return DT_NOEND;

    if (dateVal >= DATE_TIMESTAMP_END_VALUE) {
        if (overflow == nullptr)
            report_date_out_of_range_for_timestamp();
        *overflow = 1;
        return DT_NOEND;
    }

    BrokenDownTime tm = {};
    date_to_fields(dateVal, &tm);
    int tz = DetermineTimeZoneOffset(&tm, session_timezone);

    /* Midnight east of UTC on the first day, or west of it on the last, leaves the range. */
    TimestampTz result = (TimestampTz) dateVal * USECS_PER_DAY + (int64) tz * USECS_PER_SEC;
    if (!IS_VALID_TIMESTAMP(result)) {
        if (overflow == nullptr)
            report_date_out_of_range_for_timestamp();
        if (result < MIN_TIMESTAMP) {
            *overflow = -1;
            return DT_NOBEGIN;
        }
        *overflow = 1;
        return DT_NOEND;
    }
    return result;
}

double
date2timestamp_no_overflow(DateADT dateVal)
{
    if (DATE_IS_NOBEGIN(dateVal))
        return -DBL_MAX;
    if (DATE_IS_NOEND(dateVal))
        return DBL_MAX;
    return (double) dateVal * (double) USECS_PER_DAY;
}

Datum
date_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMP(date2timestamp_opt_overflow(QZ_GETARG_DATEADT(0), nullptr));
}

Datum
date_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(date2timestamptz_opt_overflow(QZ_GETARG_DATEADT(0), nullptr));
}

/* The date of a timestamp read without a zone (with_zone false) or in the session zone. */
static DateADT
timestamp_to_date(Timestamp timestamp, bool with_zone)
{
    if (TIMESTAMP_IS_NOBEGIN(timestamp))
        return DATEVAL_NOBEGIN;
    if (TIMESTAMP_IS_NOEND(timestamp))
        return DATEVAL_NOEND;

    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    if (timestamp2tm(timestamp, with_zone ? &tz : nullptr, &tm, &fsec, nullptr, nullptr) != 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range"));
    return date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - NORVEX_EPOCH_JDATE;
}

Datum
timestamp_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATEADT(timestamp_to_date(QZ_GETARG_TIMESTAMP(0), false));
}

Datum
timestamptz_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATEADT(timestamp_to_date(QZ_GETARG_TIMESTAMPTZ(0), true));
}

Datum
datetime_timestamp(QZ_FUNCTION_ARGS)
{
    TimeADT time = QZ_GETARG_TIMEADT(1);
    Timestamp result = date2timestamp_opt_overflow(QZ_GETARG_DATEADT(0), nullptr);

    if (!TIMESTAMP_NOT_FINITE(result)) {
        /* The date is below the timestamp end and the time at most one day: no overflow. */
        result += time;
        if (!IS_VALID_TIMESTAMP(result))
            ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                    errmsg("timestamp out of range"));
    }
    QZ_RETURN_TIMESTAMP(result);
}

Datum
datetimetz_timestamptz(QZ_FUNCTION_ARGS)
{
    DateADT date = QZ_GETARG_DATEADT(0);
    const TimeTzADT *time = QZ_GETARG_TIMETZADT_P(1);

    if (DATE_IS_NOBEGIN(date))
        QZ_RETURN_TIMESTAMPTZ(DT_NOBEGIN);
    if (DATE_IS_NOEND(date))
        QZ_RETURN_TIMESTAMPTZ(DT_NOEND);
    if (date >= DATE_TIMESTAMP_END_VALUE)
        report_date_out_of_range_for_timestamp();

    /* The zone is seconds west: adding it turns the local reading into UTC. */
    TimestampTz result = (TimestampTz) date * USECS_PER_DAY + time->time +
                         (int64) time->zone * USECS_PER_SEC;
    if (!IS_VALID_TIMESTAMP(result))
        report_date_out_of_range_for_timestamp();
    QZ_RETURN_TIMESTAMPTZ(result);
}

/* ----------------------------------------------------------------
 * Date: interval arithmetic and the window offset test, through timestamps
 * ----------------------------------------------------------------
 */

Datum
date_pl_interval(QZ_FUNCTION_ARGS)
{
    Timestamp timestamp = date2timestamp_opt_overflow(QZ_GETARG_DATEADT(0), nullptr);

    return DirectFunctionCall2(timestamp_pl_interval, TimestampGetDatum(timestamp),
                               QZ_GETARG_DATUM(1));
}

Datum
date_mi_interval(QZ_FUNCTION_ARGS)
{
    Timestamp timestamp = date2timestamp_opt_overflow(QZ_GETARG_DATEADT(0), nullptr);

    return DirectFunctionCall2(timestamp_mi_interval, TimestampGetDatum(timestamp),
                               QZ_GETARG_DATUM(1));
}

Datum
in_range_date_interval(QZ_FUNCTION_ARGS)
{
    Timestamp value = date2timestamp_opt_overflow(QZ_GETARG_DATEADT(0), nullptr);
    Timestamp base = date2timestamp_opt_overflow(QZ_GETARG_DATEADT(1), nullptr);

    /* Called through the function table: the timestamp test lives with the series code. */
    return OidFunctionCall5Coll(F_IN_RANGE_TIMESTAMP_INTERVAL, InvalidOid,
                                TimestampGetDatum(value), TimestampGetDatum(base),
                                QZ_GETARG_DATUM(2), QZ_GETARG_DATUM(3), QZ_GETARG_DATUM(4));
}

/* ----------------------------------------------------------------
 * Date: comparison with timestamps
 * ----------------------------------------------------------------
 */

int32
date_cmp_timestamp_internal(DateADT dateVal, Timestamp dt2)
{
    int overflow;
    Timestamp dt1 = date2timestamp_opt_overflow(dateVal, &overflow);

    /* Beyond every finite timestamp, yet below infinity. */
    if (overflow > 0)
        return TIMESTAMP_IS_NOEND(dt2) ? -1 : 1;
    return timestamp_cmp_internal(dt1, dt2);
}

int32
date_cmp_timestamptz_internal(DateADT dateVal, TimestampTz dt2)
{
    int overflow;
    TimestampTz dt1 = date2timestamptz_opt_overflow(dateVal, &overflow);

    if (overflow > 0)
        return TIMESTAMP_IS_NOEND(dt2) ? -1 : 1;
    /* Below every finite timestamp, yet above -infinity. */
    if (overflow < 0)
        return TIMESTAMP_IS_NOBEGIN(dt2) ? 1 : -1;
    return timestamp_cmp_internal(dt1, dt2);
}

/* The three-way value of the call's two arguments, whichever side holds the date. */
static int32
date_vs_timestamp(FunctionCallRecord *fcinfo)
{
    return date_cmp_timestamp_internal(QZ_GETARG_DATEADT(0), QZ_GETARG_TIMESTAMP(1));
}

static int32
date_vs_timestamptz(FunctionCallRecord *fcinfo)
{
    return date_cmp_timestamptz_internal(QZ_GETARG_DATEADT(0), QZ_GETARG_TIMESTAMPTZ(1));
}

static int32
timestamp_vs_date(FunctionCallRecord *fcinfo)
{
    return -date_cmp_timestamp_internal(QZ_GETARG_DATEADT(1), QZ_GETARG_TIMESTAMP(0));
}

static int32
timestamptz_vs_date(FunctionCallRecord *fcinfo)
{
    return -date_cmp_timestamptz_internal(QZ_GETARG_DATEADT(1), QZ_GETARG_TIMESTAMPTZ(0));
}

Datum
date_eq_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamp(fcinfo) == 0);
}

Datum
date_ne_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamp(fcinfo) != 0);
}

Datum
date_lt_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamp(fcinfo) < 0);
}

Datum
date_le_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamp(fcinfo) <= 0);
}

Datum
date_gt_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamp(fcinfo) > 0);
}

Datum
date_ge_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamp(fcinfo) >= 0);
}

Datum
date_cmp_timestamp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(date_vs_timestamp(fcinfo));
}

Datum
date_eq_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamptz(fcinfo) == 0);
}

Datum
date_ne_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamptz(fcinfo) != 0);
}

Datum
date_lt_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamptz(fcinfo) < 0);
}

Datum
date_le_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamptz(fcinfo) <= 0);
}

Datum
date_gt_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamptz(fcinfo) > 0);
}

Datum
date_ge_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(date_vs_timestamptz(fcinfo) >= 0);
}

Datum
date_cmp_timestamptz(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(date_vs_timestamptz(fcinfo));
}

Datum
timestamp_eq_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_date(fcinfo) == 0);
}

Datum
timestamp_ne_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_date(fcinfo) != 0);
}

Datum
timestamp_lt_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_date(fcinfo) < 0);
}

Datum
timestamp_le_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_date(fcinfo) <= 0);
}

Datum
timestamp_gt_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_date(fcinfo) > 0);
}

Datum
timestamp_ge_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamp_vs_date(fcinfo) >= 0);
}

Datum
timestamp_cmp_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(timestamp_vs_date(fcinfo));
}

Datum
timestamptz_eq_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_date(fcinfo) == 0);
}

Datum
timestamptz_ne_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_date(fcinfo) != 0);
}

Datum
timestamptz_lt_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_date(fcinfo) < 0);
}

Datum
timestamptz_le_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_date(fcinfo) <= 0);
}

Datum
timestamptz_gt_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_date(fcinfo) > 0);
}

Datum
timestamptz_ge_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timestamptz_vs_date(fcinfo) >= 0);
}

Datum
timestamptz_cmp_date(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(timestamptz_vs_date(fcinfo));
}

/* ----------------------------------------------------------------
 * Date: field extraction
 * ----------------------------------------------------------------
 */

/*
 * Fields that grow without bound with the date (years and the like, Julian day, epoch) are
 * infinite for an infinite date; the others have no value there.
 */
static bool
is_unbounded_date_field(int type, int val)
{
    if (type == TOK_RESERVED)
        return val == DV_EPOCH;
    switch (val) {
        case DV_YEAR:
        case DV_DECADE:
        case DV_CENTURY:
        case DV_MILLENNIUM:
        case DV_JULIAN:
        case DV_ISOYEAR:
            return true;
        default:
            return false;
    }
}

static bool
is_bounded_date_field(int val)
{
    switch (val) {
        case DV_DAY:
        case DV_MONTH:
        case DV_QUARTER:
        case DV_WEEK:
        case DV_DOW:
        case DV_ISODOW:
        case DV_DOY:
            return true;
        default:
            return false;
    }
}

/* A calendar unit of a finite date; years have no year zero, divisions truncate. */
static bool
date_unit_value(int unit, DateADT date, int64 *result)
{
    int julian = date + NORVEX_EPOCH_JDATE;
    int year;
    int month;
    int day;

    j2date(julian, &year, &month, &day);
    switch (unit) {
        case DV_DAY:
            *result = day;
            return true;
        case DV_MONTH:
            *result = month;
            return true;
        case DV_QUARTER:
            *result = (month - 1) / 3 + 1;
            return true;
        case DV_WEEK:
            *result = date2isoweek(year, month, day);
            return true;
        case DV_YEAR:
            *result = year > 0 ? year : year - 1;
            return true;
        case DV_DECADE:
            *result = year >= 0 ? year / 10 : -((8 - (year - 1)) / 10);
            return true;
        case DV_CENTURY:
            *result = year > 0 ? (year + 99) / 100 : -((99 - (year - 1)) / 100);
            return true;
        case DV_MILLENNIUM:
            *result = year > 0 ? (year + 999) / 1000 : -((999 - (year - 1)) / 1000);
            return true;
        case DV_JULIAN:
            *result = julian;
            return true;
        case DV_ISOYEAR: {
            int iso_year = date2isoyear(year, month, day);
            *result = iso_year > 0 ? iso_year : iso_year - 1;
            return true;
        }
        case DV_DOW:
            *result = j2day(julian);
            return true;
        case DV_ISODOW: {
            int dow = j2day(julian);
            *result = dow == 0 ? 7 : dow;
            return true;
        }
        case DV_DOY:
            *result = date2j(year, month, day) - date2j(year, 1, 1) + 1;
            return true;
        default:
            return false;
    }
}

Datum
extract_date(QZ_FUNCTION_ARGS)
{
    DateADT date = QZ_GETARG_DATEADT(1);
    char *lowunits;
    int val;
    int type = DecodeUnitText(QZ_GETARG_TEXT_PP(0), true, &lowunits, &val);

    if (type != TOK_UNITS && type != TOK_RESERVED)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("unit \"%s\" not recognized for type %s", lowunits,
                       format_type_be(DATEOID)));

    if (DATE_NOT_FINITE(date)) {
        if (is_unbounded_date_field(type, val))
            return DirectFunctionCall3(numeric_in,
                                       CStringGetDatum(DATE_IS_NOBEGIN(date) ? "-Infinity"
                                                                             : "Infinity"),
                                       ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
        if (type == TOK_UNITS && is_bounded_date_field(val))
            QZ_RETURN_NULL();
    } else if (type == TOK_RESERVED && val == DV_EPOCH) {
        /* Days from 1970-01-01 to 2000-01-01: 10957. */
        QZ_RETURN_NUMERIC(int64_to_numeric(
            ((int64) date + (NORVEX_EPOCH_JDATE - UNIX_EPOCH_JDATE)) * SECS_PER_DAY));
    } else if (type == TOK_UNITS) {
        int64 result;
        if (date_unit_value(val, date, &result))
            QZ_RETURN_NUMERIC(int64_to_numeric(result));
    }
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("unit \"%s\" not supported for type %s", lowunits, format_type_be(DATEOID)));
    return 0; /* not reached */
}

/* ----------------------------------------------------------------
 * Date: construction and the current date
 * ----------------------------------------------------------------
 */

Datum
make_date(QZ_FUNCTION_ARGS)
{
    BrokenDownTime tm = {};
    bool bc = false;

    tm.tm_year = QZ_GETARG_INT32(0);
    tm.tm_mon = QZ_GETARG_INT32(1);
    tm.tm_mday = QZ_GETARG_INT32(2);

    /* A negative year counts back from 1 BC; the most negative one has no positive twin. */
    if (tm.tm_year < 0) {
        if (tm.tm_year == QZ_INT32_MIN)
            ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                    errmsg("date field value out of range: %d-%02d-%02d", tm.tm_year,
                           tm.tm_mon, tm.tm_mday));
        bc = true;
        tm.tm_year = -tm.tm_year;
    }

    if (ValidateDate(DATE_FIELDS_MASK, false, false, bc, &tm) != 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("date field value out of range: %d-%02d-%02d", tm.tm_year, tm.tm_mon,
                       tm.tm_mday));

    if (!IS_VALID_JULIAN(tm.tm_year, tm.tm_mon))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("date out of range: %d-%02d-%02d", tm.tm_year, tm.tm_mon, tm.tm_mday));
    DateADT date = date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - NORVEX_EPOCH_JDATE;
    if (!IS_VALID_DATE(date))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("date out of range: %d-%02d-%02d", tm.tm_year, tm.tm_mon, tm.tm_mday));
    QZ_RETURN_DATEADT(date);
}

DateADT
GetSQLCurrentDate(void)
{
    /* The day count of the last call's fields; recomputed only when the day changes. */
    static int cached_year = 0;
    static int cached_month = 0;
    static int cached_day = 0;
    static DateADT cached_date = 0;
    BrokenDownTime tm;

    GetCurrentDateTime(&tm);
    if (tm.tm_year != cached_year || tm.tm_mon != cached_month || tm.tm_mday != cached_day) {
        cached_date = date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - NORVEX_EPOCH_JDATE;
        cached_year = tm.tm_year;
        cached_month = tm.tm_mon;
        cached_day = tm.tm_mday;
    }
    return cached_date;
}

/* ----------------------------------------------------------------
 * Time: fields, precision and the current time
 * ----------------------------------------------------------------
 */

int
tm2time(BrokenDownTime *tm, fsec_t fsec, TimeADT *result)
{
    *result = (((((int64) tm->tm_hour * MINS_PER_HOUR + tm->tm_min) * SECS_PER_MINUTE) +
                tm->tm_sec) *
               USECS_PER_SEC) +
              fsec;
    return 0;
}

int
time2tm(TimeADT time, BrokenDownTime *tm, fsec_t *fsec)
{
    tm->tm_hour = (int32) (time / USECS_PER_HOUR);
    time -= tm->tm_hour * USECS_PER_HOUR;
    tm->tm_min = (int32) (time / USECS_PER_MINUTE);
    time -= tm->tm_min * USECS_PER_MINUTE;
    tm->tm_sec = (int32) (time / USECS_PER_SEC);
    time -= tm->tm_sec * USECS_PER_SEC;
    *fsec = (fsec_t) time;
    return 0;
}

int
tm2timetz(BrokenDownTime *tm, fsec_t fsec, int tz, TimeTzADT *result)
{
    tm2time(tm, fsec, &result->time);
    result->zone = tz;
    return 0;
}

int
timetz2tm(const TimeTzADT *time, BrokenDownTime *tm, fsec_t *fsec, int *tzp)
{
    time2tm(time->time, tm, fsec);
    if (tzp != nullptr)
        *tzp = time->zone;
    return 0;
}

void
AdjustTimeForTypmod(TimeADT *time, int32 typmod)
{
    static const int64 scales[MAX_TIME_PRECISION + 1] = {
        INT64CONST(1000000), INT64CONST(100000), INT64CONST(10000), INT64CONST(1000),
        INT64CONST(100),     INT64CONST(10),     INT64CONST(1)};
    static const int64 offsets[MAX_TIME_PRECISION + 1] = {
        INT64CONST(500000), INT64CONST(50000), INT64CONST(5000), INT64CONST(500),
        INT64CONST(50),     INT64CONST(5),     INT64CONST(0)};

    if (typmod < 0 || typmod > MAX_TIME_PRECISION)
        return;
    /* Halves round away from zero; rounding up at the end of the day gives 24:00:00. */
    if (*time >= 0)
        *time = ((*time + offsets[typmod]) / scales[typmod]) * scales[typmod];
    else
        *time = -((((-*time) + offsets[typmod]) / scales[typmod]) * scales[typmod]);
}

int32
anytime_typmod_check(bool istz, int32 typmod)
{
    const char *suffix = istz ? " WITH TIME ZONE" : "";

    if (typmod < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("TIME(%d)%s precision must not be negative", typmod, suffix));
    if (typmod > MAX_TIME_PRECISION) {
        ereport(WARNING, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("TIME(%d)%s precision reduced to maximum allowed, %d", typmod, suffix,
                       MAX_TIME_PRECISION));
        typmod = MAX_TIME_PRECISION;
    }
    return typmod;
}

static int32
anytime_typmodin(bool istz, ArrayType *ta)
{
    int count;
    int32 *typmods = ArrayGetIntegerTypmods(ta, &count);

    if (count != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid type modifier"));
    return anytime_typmod_check(istz, typmods[0]);
}

static char *
anytime_typmodout(bool istz, int32 typmod)
{
    const char *suffix = istz ? " with time zone" : " without time zone";

    if (typmod >= 0)
        return psprintf("(%d)%s", (int) typmod, suffix);
    return pstrdup(suffix);
}

bool
float_time_overflows(int hour, int min, double sec)
{
    if (hour < 0 || hour > HOURS_PER_DAY || min < 0 || min >= MINS_PER_HOUR)
        return true;
    /* NaN fails every comparison, so it is refused first; infinities fail the range. */
    if (std::isnan(sec))
        return true;
    sec = rint(sec * USECS_PER_SEC);
    if (sec < 0 || sec > (double) SECS_PER_MINUTE * USECS_PER_SEC)
        return true;
    return ((int64) hour * MINS_PER_HOUR + min) * SECS_PER_MINUTE * USECS_PER_SEC +
               (int64) sec >
           USECS_PER_DAY;
}

TimeTzADT *
GetSQLCurrentTime(int32 typmod)
{
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    TimeTzADT *result = (TimeTzADT *) palloc(sizeof(TimeTzADT));

    GetCurrentTimeUsec(&tm, &fsec, &tz);
    tm2timetz(&tm, fsec, tz, result);
    AdjustTimeForTypmod(&result->time, typmod);
    return result;
}

TimeADT
GetSQLLocalTime(int32 typmod)
{
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    TimeADT result;

    GetCurrentTimeUsec(&tm, &fsec, &tz);
    tm2time(&tm, fsec, &result);
    AdjustTimeForTypmod(&result, typmod);
    return result;
}

Node *
TemporalSimplify(int32 max_precis, Node *node)
{
    if (node == nullptr || !IsA(node, FuncExpr))
        return nullptr;
    FuncExpr *expr = (FuncExpr *) node;
    if (list_length(expr->args) < 2)
        return nullptr;

    Node *typmod = (Node *) list_nth(expr->args, 1);
    if (!IsA(typmod, Const) || ((Const *) typmod)->constisnull)
        return nullptr;

    Node *source = (Node *) list_nth(expr->args, 0);
    int32 old_precis = exprTypmod(source);
    int32 new_precis = DatumGetInt32(((Const *) typmod)->constvalue);

    /* The coercion keeps every digit the input can have: it is only a relabelling. */
    if (new_precis < 0 || new_precis == max_precis ||
        (old_precis >= 0 && new_precis >= old_precis))
        return relabel_to_typmod(source, new_precis);
    return nullptr;
}

/* ----------------------------------------------------------------
 * Time and timetz: text and binary forms, precision modifiers
 * ----------------------------------------------------------------
 */

/*
 * Decodes a time-only text into fields and the zone (written or the session's). False after
 * a soft error was recorded in escontext.
 */
static bool
decode_time_text(const char *str, const char *type_name, Node *escontext, BrokenDownTime *tm,
                 fsec_t *fsec, int *tz)
{
    char workbuf[MAXDATELEN + 1];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf;
    int dtype;
    DateTimeErrorDetail extra;

    int dterr = ParseDateTime(str, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS, &nf);
    if (dterr == 0)
        dterr = DecodeTimeOnly(field, ftype, nf, &dtype, tm, fsec, tz, &extra);
    if (dterr != 0) {
        DateTimeParseError(dterr, &extra, str, type_name, escontext);
        return false;
    }
    return true;
}

Datum
time_in(QZ_FUNCTION_ARGS)
{
    BrokenDownTime tm = {};
    fsec_t fsec;
    int tz;
    TimeADT result;

    if (!decode_time_text(QZ_GETARG_CSTRING(0), "time", fcinfo->context, &tm, &fsec, &tz))
        QZ_RETURN_NULL();
    tm2time(&tm, fsec, &result);
    AdjustTimeForTypmod(&result, QZ_GETARG_INT32(2));
    QZ_RETURN_TIMEADT(result);
}

Datum
timetz_in(QZ_FUNCTION_ARGS)
{
    BrokenDownTime tm = {};
    fsec_t fsec;
    int tz;

    if (!decode_time_text(QZ_GETARG_CSTRING(0), "time with time zone", fcinfo->context, &tm,
                          &fsec, &tz))
        QZ_RETURN_NULL();
    TimeTzADT *result = (TimeTzADT *) palloc(sizeof(TimeTzADT));
    tm2timetz(&tm, fsec, tz, result);
    AdjustTimeForTypmod(&result->time, QZ_GETARG_INT32(2));
    QZ_RETURN_TIMETZADT_P(result);
}

Datum
time_out(QZ_FUNCTION_ARGS)
{
    BrokenDownTime tm = {};
    fsec_t fsec;
    char buf[MAXDATELEN + 1];

    time2tm(QZ_GETARG_TIMEADT(0), &tm, &fsec);
    EncodeTimeOnly(&tm, fsec, false, 0, DateStyle, buf);
    QZ_RETURN_CSTRING(pstrdup(buf));
}

Datum
timetz_out(QZ_FUNCTION_ARGS)
{
    BrokenDownTime tm = {};
    fsec_t fsec;
    int tz;
    char buf[MAXDATELEN + 1];

    timetz2tm(QZ_GETARG_TIMETZADT_P(0), &tm, &fsec, &tz);
    EncodeTimeOnly(&tm, fsec, true, tz, DateStyle, buf);
    QZ_RETURN_CSTRING(pstrdup(buf));
}

/* A received time of day, checked before any rounding. */
static TimeADT
receive_time_of_day(StringInfo buf)
{
    TimeADT time = zk_getmsgint64(buf);

    if (time < INT64CONST(0) || time > USECS_PER_DAY)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("time out of range"));
    return time;
}

Datum
time_recv(QZ_FUNCTION_ARGS)
{
    TimeADT result = receive_time_of_day((StringInfo) QZ_GETARG_POINTER(0));

    AdjustTimeForTypmod(&result, QZ_GETARG_INT32(2));
    QZ_RETURN_TIMEADT(result);
}

Datum
timetz_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    TimeADT time = receive_time_of_day(buf);
    int32 zone = (int32) zk_getmsgint(buf, sizeof(int32));

    if (zone <= -TZDISP_LIMIT || zone >= TZDISP_LIMIT)
        ereport(ERROR, errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
                errmsg("time zone displacement out of range"));
    TimeTzADT *result = (TimeTzADT *) palloc(sizeof(TimeTzADT));
    result->time = time;
    result->zone = zone;
    AdjustTimeForTypmod(&result->time, QZ_GETARG_INT32(2));
    QZ_RETURN_TIMETZADT_P(result);
}

Datum
time_send(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint64(&buf, (uint64) QZ_GETARG_TIMEADT(0));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

Datum
timetz_send(QZ_FUNCTION_ARGS)
{
    const TimeTzADT *time = QZ_GETARG_TIMETZADT_P(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint64(&buf, (uint64) time->time);
    zk_sendint32(&buf, (uint32) time->zone);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

Datum
timetypmodin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(anytime_typmodin(false, QZ_GETARG_ARRAYTYPE_P(0)));
}

Datum
timetypmodout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(anytime_typmodout(false, QZ_GETARG_INT32(0)));
}

Datum
timetztypmodin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(anytime_typmodin(true, QZ_GETARG_ARRAYTYPE_P(0)));
}

Datum
timetztypmodout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(anytime_typmodout(true, QZ_GETARG_INT32(0)));
}

Datum
time_scale(QZ_FUNCTION_ARGS)
{
    TimeADT time = QZ_GETARG_TIMEADT(0);

    AdjustTimeForTypmod(&time, QZ_GETARG_INT32(1));
    QZ_RETURN_TIMEADT(time);
}

Datum
timetz_scale(QZ_FUNCTION_ARGS)
{
    const TimeTzADT *time = QZ_GETARG_TIMETZADT_P(0);
    TimeTzADT *result = (TimeTzADT *) palloc(sizeof(TimeTzADT));

    result->time = time->time;
    result->zone = time->zone;
    AdjustTimeForTypmod(&result->time, QZ_GETARG_INT32(1));
    QZ_RETURN_TIMETZADT_P(result);
}

/* The planner support of the precision coercion: a coercion that keeps every digit goes. */
Datum
time_support(QZ_FUNCTION_ARGS)
{
    Node *rawreq = (Node *) QZ_GETARG_POINTER(0);
    Node *replacement = nullptr;

    if (IsA(rawreq, SimplifySupportRequest)) {
        SimplifySupportRequest *request = (SimplifySupportRequest *) rawreq;
        replacement = TemporalSimplify(MAX_TIME_PRECISION, (Node *) request->fcall);
    }
    QZ_RETURN_POINTER(replacement);
}

/* ----------------------------------------------------------------
 * Time: comparison and hashing
 * ----------------------------------------------------------------
 */

Datum
time_eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_TIMEADT(0) == QZ_GETARG_TIMEADT(1));
}

Datum
time_ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_TIMEADT(0) != QZ_GETARG_TIMEADT(1));
}

Datum
time_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_TIMEADT(0) < QZ_GETARG_TIMEADT(1));
}

Datum
time_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_TIMEADT(0) <= QZ_GETARG_TIMEADT(1));
}

Datum
time_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_TIMEADT(0) > QZ_GETARG_TIMEADT(1));
}

Datum
time_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_TIMEADT(0) >= QZ_GETARG_TIMEADT(1));
}

Datum
time_cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(three_way(QZ_GETARG_TIMEADT(0), QZ_GETARG_TIMEADT(1)));
}

Datum
time_larger(QZ_FUNCTION_ARGS)
{
    TimeADT first = QZ_GETARG_TIMEADT(0);
    TimeADT second = QZ_GETARG_TIMEADT(1);
    QZ_RETURN_TIMEADT(first > second ? first : second);
}

Datum
time_smaller(QZ_FUNCTION_ARGS)
{
    TimeADT first = QZ_GETARG_TIMEADT(0);
    TimeADT second = QZ_GETARG_TIMEADT(1);
    QZ_RETURN_TIMEADT(first < second ? first : second);
}

/* A time hashes as the 8-byte integer it is. */
Datum
time_hash(QZ_FUNCTION_ARGS)
{
    return hashint8(fcinfo);
}

Datum
time_hash_extended(QZ_FUNCTION_ARGS)
{
    return hashint8extended(fcinfo);
}

/* ----------------------------------------------------------------
 * Time: conversions and construction
 * ----------------------------------------------------------------
 */

/*
 * The time of day of a finite timestamp, read without a zone or in the session zone; false
 * for an infinite one.
 */
static bool
timestamp_time_of_day(Timestamp timestamp, bool with_zone, BrokenDownTime *tm, fsec_t *fsec,
                      int *tz)
{
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return false;
    if (timestamp2tm(timestamp, with_zone ? tz : nullptr, tm, fsec, nullptr, nullptr) != 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range"));
    return true;
}

Datum
timestamp_time(QZ_FUNCTION_ARGS)
{
    BrokenDownTime tm;
    fsec_t fsec;
    TimeADT result;

    if (!timestamp_time_of_day(QZ_GETARG_TIMESTAMP(0), false, &tm, &fsec, nullptr))
        QZ_RETURN_NULL();
    tm2time(&tm, fsec, &result);
    QZ_RETURN_TIMEADT(result);
}

Datum
timestamptz_time(QZ_FUNCTION_ARGS)
{
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    TimeADT result;

    if (!timestamp_time_of_day(QZ_GETARG_TIMESTAMPTZ(0), true, &tm, &fsec, &tz))
        QZ_RETURN_NULL();
    tm2time(&tm, fsec, &result);
    QZ_RETURN_TIMEADT(result);
}

Datum
timestamptz_timetz(QZ_FUNCTION_ARGS)
{
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;

    if (!timestamp_time_of_day(QZ_GETARG_TIMESTAMPTZ(0), true, &tm, &fsec, &tz))
        QZ_RETURN_NULL();
    TimeTzADT *result = (TimeTzADT *) palloc(sizeof(TimeTzADT));
    tm2timetz(&tm, fsec, tz, result);
    QZ_RETURN_TIMETZADT_P(result);
}

/* The time on today's date in the session zone takes that zone's offset at that moment. */
Datum
time_timetz(QZ_FUNCTION_ARGS)
{
    TimeADT time = QZ_GETARG_TIMEADT(0);
    BrokenDownTime tm;
    fsec_t fsec;

    GetCurrentDateTime(&tm);
    time2tm(time, &tm, &fsec);
    int tz = DetermineTimeZoneOffset(&tm, session_timezone);

    TimeTzADT *result = (TimeTzADT *) palloc(sizeof(TimeTzADT));
    result->time = time;
    result->zone = tz;
    QZ_RETURN_TIMETZADT_P(result);
}

Datum
timetz_time(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMEADT(QZ_GETARG_TIMETZADT_P(0)->time);
}

Datum
make_time(QZ_FUNCTION_ARGS)
{
    int hour = QZ_GETARG_INT32(0);
    int min = QZ_GETARG_INT32(1);
    double sec = QZ_GETARG_FLOAT8(2);

    if (float_time_overflows(hour, min, sec))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("time field value out of range: %d:%02d:%02g", hour, min, sec));
    QZ_RETURN_TIMEADT(((int64) hour * MINS_PER_HOUR + min) * SECS_PER_MINUTE * USECS_PER_SEC +
                      (int64) rint(sec * USECS_PER_SEC));
}

/* ----------------------------------------------------------------
 * Time: interval arithmetic and the window offset test
 * ----------------------------------------------------------------
 */

/*
 * A time of day moved by micros and wrapped into 0 .. USECS_PER_DAY - 1. The offset is
 * reduced modulo a day first, so no addition can overflow whatever the interval holds.
 */
static TimeADT
time_wrapped_sum(TimeADT time, int64 micros)
{
    TimeADT result = (time % USECS_PER_DAY + micros % USECS_PER_DAY) % USECS_PER_DAY;

    if (result < 0)
        result += USECS_PER_DAY;
    return result;
}

/* The microseconds an interval adds to a time of day; days and months do not count. */
static int64
interval_time_offset(const Interval *span, bool subtract)
{
    if (INTERVAL_NOT_FINITE(span) && subtract)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("cannot subtract infinite interval from time"));
    if (INTERVAL_NOT_FINITE(span))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("cannot add infinite interval to time"));
    /* Negated modulo a day, so that even the smallest 64-bit value negates safely. */
    return subtract ? -(span->interval_micros % USECS_PER_DAY) : span->interval_micros;
}

Datum
time_mi_time(QZ_FUNCTION_ARGS)
{
    Interval *result = (Interval *) palloc(sizeof(Interval));

    /* Two valid times are at most a day apart. */
    result->interval_micros = QZ_GETARG_TIMEADT(0) - QZ_GETARG_TIMEADT(1);
    result->interval_days = 0;
    result->interval_months = 0;
    QZ_RETURN_INTERVAL_P(result);
}

Datum
time_pl_interval(QZ_FUNCTION_ARGS)
{
    int64 offset = interval_time_offset(QZ_GETARG_INTERVAL_P(1), false);

    QZ_RETURN_TIMEADT(time_wrapped_sum(QZ_GETARG_TIMEADT(0), offset));
}

Datum
time_mi_interval(QZ_FUNCTION_ARGS)
{
    int64 offset = interval_time_offset(QZ_GETARG_INTERVAL_P(1), true);

    QZ_RETURN_TIMEADT(time_wrapped_sum(QZ_GETARG_TIMEADT(0), offset));
}

Datum
interval_time(QZ_FUNCTION_ARGS)
{
    const Interval *span = QZ_GETARG_INTERVAL_P(0);

    if (INTERVAL_NOT_FINITE(span))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("cannot convert infinite interval to time"));
    QZ_RETURN_TIMEADT(time_wrapped_sum(0, span->interval_micros));
}

Datum
time_interval(QZ_FUNCTION_ARGS)
{
    Interval *result = (Interval *) palloc(sizeof(Interval));

    result->interval_micros = QZ_GETARG_TIMEADT(0);
    result->interval_days = 0;
    result->interval_months = 0;
    QZ_RETURN_INTERVAL_P(result);
}

/*
 * base -/+ the offset's microseconds for a window frame bound; false when the addition
 * overflows, which puts the bound beyond every time.
 */
static bool
time_frame_bound(TimeADT base, const Interval *offset, bool subtract, TimeADT *bound)
{
    if (offset->interval_micros < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PRECEDING_OR_FOLLOWING_SIZE),
                errmsg("invalid preceding or following size in window function"));
    if (subtract) {
        *bound = base - offset->interval_micros;
        return true;
    }
    return !__builtin_add_overflow(base, offset->interval_micros, bound);
}

Datum
in_range_time_interval(QZ_FUNCTION_ARGS)
{
    TimeADT value = QZ_GETARG_TIMEADT(0);
    bool less = QZ_GETARG_BOOL(4);
    TimeADT bound;

    if (!time_frame_bound(QZ_GETARG_TIMEADT(1), QZ_GETARG_INTERVAL_P(2), QZ_GETARG_BOOL(3),
                          &bound))
        QZ_RETURN_BOOL(less);
    QZ_RETURN_BOOL(less ? value <= bound : value >= bound);
}

/* ----------------------------------------------------------------
 * Time and timetz: field extraction, as float8 or as exact numeric
 * ----------------------------------------------------------------
 */

/* An integer field in the caller's result type. */
static Datum
whole_field(int64 value, bool as_numeric)
{
    return as_numeric ? NumericGetDatum(int64_to_numeric(value)) : Float8GetDatum((float8) value);
}

/*
 * One field of a time of day; zone is the timetz zone (seconds west), or null for a time.
 * The numeric form scales exact integers, so fractions of a second never round. The type
 * name in errors is that of type_id.
 */
static Datum
time_field(text *units, TimeADT time, const int32 *zone, Oid type_id, bool as_numeric)
{
    char *lowunits;
    int val;
    int type = DecodeUnitText(units, true, &lowunits, &val);

    if (type == TOK_UNITS) {
        BrokenDownTime tm;
        fsec_t fsec;
        time2tm(time, &tm, &fsec);
        int64 micros_of_minute = tm.tm_sec * USECS_PER_SEC + fsec;
        switch (val) {
            case DV_MICROSECOND:
                return whole_field(micros_of_minute, as_numeric);
            case DV_MILLISECOND:
                if (as_numeric)
                    return NumericGetDatum(int64_div_fast_to_numeric(micros_of_minute, 3));
                return Float8GetDatum(tm.tm_sec * 1000.0 + fsec / 1000.0);
            case DV_SECOND:
                if (as_numeric)
                    return NumericGetDatum(int64_div_fast_to_numeric(micros_of_minute, 6));
                return Float8GetDatum(tm.tm_sec + fsec / 1000000.0);
            case DV_MINUTE:
                return whole_field(tm.tm_min, as_numeric);
            case DV_HOUR:
                return whole_field(tm.tm_hour, as_numeric);
            case DV_ZONE:
                if (zone != nullptr)
                    return whole_field(-*zone, as_numeric);
                break;
            case DV_ZONE_MINUTE:
                /* Truncating division keeps the sign of the zone in both fields. */
                if (zone != nullptr)
                    return whole_field((-*zone / SECS_PER_MINUTE) % MINS_PER_HOUR, as_numeric);
                break;
            case DV_ZONE_HOUR:
                if (zone != nullptr)
                    return whole_field(-*zone / SECS_PER_HOUR, as_numeric);
                break;
            default:
                break;
        }
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("unit \"%s\" not supported for type %s", lowunits,
                       format_type_be(type_id)));
    }
    if (type == TOK_RESERVED && val == DV_EPOCH) {
        int32 west = zone != nullptr ? *zone : 0;
        if (as_numeric)
            return NumericGetDatum(
                int64_div_fast_to_numeric(time + (int64) west * USECS_PER_SEC, 6));
        return Float8GetDatum(time / 1000000.0 + west);
    }
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("unit \"%s\" not recognized for type %s", lowunits, format_type_be(type_id)));
    return 0; /* not reached */
}

Datum
time_part(QZ_FUNCTION_ARGS)
{
    return time_field(QZ_GETARG_TEXT_PP(0), QZ_GETARG_TIMEADT(1), nullptr, TIMEOID, false);
}

Datum
extract_time(QZ_FUNCTION_ARGS)
{
    return time_field(QZ_GETARG_TEXT_PP(0), QZ_GETARG_TIMEADT(1), nullptr, TIMEOID, true);
}

Datum
timetz_part(QZ_FUNCTION_ARGS)
{
    const TimeTzADT *time = QZ_GETARG_TIMETZADT_P(1);

    return time_field(QZ_GETARG_TEXT_PP(0), time->time, &time->zone, TIMETZOID, false);
}

Datum
extract_timetz(QZ_FUNCTION_ARGS)
{
    const TimeTzADT *time = QZ_GETARG_TIMETZADT_P(1);

    return time_field(QZ_GETARG_TEXT_PP(0), time->time, &time->zone, TIMETZOID, true);
}

/* ----------------------------------------------------------------
 * Timetz: comparison and hashing
 * ----------------------------------------------------------------
 */

/*
 * The UTC instants first; equal instants in different zones order by zone, so that two
 * values are equal only when both time and zone are.
 */
static int32
timetz_compare(const TimeTzADT *time1, const TimeTzADT *time2)
{
    TimeOffset t1 = time1->time + (int64) time1->zone * USECS_PER_SEC;
    TimeOffset t2 = time2->time + (int64) time2->zone * USECS_PER_SEC;

    if (t1 != t2)
        return three_way(t1, t2);
    return three_way(time1->zone, time2->zone);
}

static int32
timetz_args_compare(FunctionCallRecord *fcinfo)
{
    return timetz_compare(QZ_GETARG_TIMETZADT_P(0), QZ_GETARG_TIMETZADT_P(1));
}

Datum
timetz_eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timetz_args_compare(fcinfo) == 0);
}

Datum
timetz_ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timetz_args_compare(fcinfo) != 0);
}

Datum
timetz_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timetz_args_compare(fcinfo) < 0);
}

Datum
timetz_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timetz_args_compare(fcinfo) <= 0);
}

Datum
timetz_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timetz_args_compare(fcinfo) > 0);
}

Datum
timetz_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(timetz_args_compare(fcinfo) >= 0);
}

Datum
timetz_cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(timetz_args_compare(fcinfo));
}

Datum
timetz_larger(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATUM(timetz_args_compare(fcinfo) > 0 ? QZ_GETARG_DATUM(0) : QZ_GETARG_DATUM(1));
}

Datum
timetz_smaller(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATUM(timetz_args_compare(fcinfo) < 0 ? QZ_GETARG_DATUM(0) : QZ_GETARG_DATUM(1));
}

Datum
timetz_hash(QZ_FUNCTION_ARGS)
{
    const TimeTzADT *key = QZ_GETARG_TIMETZADT_P(0);
    uint32 hash = DatumGetUInt32(DirectFunctionCall1(hashint8, Int64GetDatum(key->time)));

    QZ_RETURN_UINT32(hash ^ hash_bytes_uint32((uint32) key->zone));
}

Datum
timetz_hash_extended(QZ_FUNCTION_ARGS)
{
    const TimeTzADT *key = QZ_GETARG_TIMETZADT_P(0);
    Datum seed = QZ_GETARG_DATUM(1);
    uint64 hash =
        DatumGetUInt64(DirectFunctionCall2(hashint8extended, Int64GetDatum(key->time), seed));

    hash ^= hash_bytes_uint32_extended((uint32) key->zone, (uint64) DatumGetInt64(seed));
    QZ_RETURN_DATUM(UInt64GetDatum(hash));
}

/* ----------------------------------------------------------------
 * Timetz: AT TIME ZONE
 * ----------------------------------------------------------------
 */

/* The same instant of the day seen at another offset, brought back within one day. */
static TimeTzADT *
timetz_shift_zone(const TimeTzADT *time, int tz)
{
    TimeTzADT *result = (TimeTzADT *) palloc(sizeof(TimeTzADT));

    /* Two 32-bit zones differ by less than 2^33 seconds: the product fits 64 bits. */
    result->time = (time->time + ((int64) time->zone - tz) * USECS_PER_SEC) % USECS_PER_DAY;
    if (result->time < 0)
        result->time += USECS_PER_DAY;
    result->zone = tz;
    return result;
}

/* The tz of a zone named by an abbreviation or a zone name, at the transaction's start. */
static int
zone_offset_now(const char *tzname)
{
    int offset;
    qz_tz *tzp;
    int type = DecodeTimezoneName(tzname, &offset, &tzp);

    if (type == TZNAME_FIXED_OFFSET)
        return -offset;
    TimestampTz now = GetCurrentTransactionStartTimestamp();
    if (type == TZNAME_DYNTZ) {
        int isdst;
        return DetermineTimeZoneAbbrevOffsetTS(now, tzname, tzp, &isdst);
    }
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    if (timestamp2tm(now, &tz, &tm, &fsec, nullptr, tzp) != 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamp out of range"));
    return tz;
}

Datum
timetz_zone(QZ_FUNCTION_ARGS)
{
    text *zone = QZ_GETARG_TEXT_PP(0);
    const TimeTzADT *time = QZ_GETARG_TIMETZADT_P(1);
    char tzname[TZ_STRLEN_MAX + 1];

    /* Longer names are cut; no zone or abbreviation is that long. */
    size_t length = Min((size_t) VARSIZE_ANY_EXHDR(zone), (size_t) TZ_STRLEN_MAX);
    memcpy(tzname, VARDATA_ANY(zone), length);
    tzname[length] = '\0';

    QZ_RETURN_TIMETZADT_P(timetz_shift_zone(time, zone_offset_now(tzname)));
}

Datum
timetz_at_local(QZ_FUNCTION_ARGS)
{
    const TimeTzADT *time = QZ_GETARG_TIMETZADT_P(0);

    QZ_RETURN_TIMETZADT_P(
        timetz_shift_zone(time, zone_offset_now(qz_get_timezone_name(session_timezone))));
}

Datum
timetz_izone(QZ_FUNCTION_ARGS)
{
    int64 offset = interval_zone_offset(QZ_GETARG_INTERVAL_P(0));
    const TimeTzADT *time = QZ_GETARG_TIMETZADT_P(1);

    /* The zone is stored in 32 bits; a larger offset would be silently cut. */
    if (offset < QZ_INT32_MIN + 1 || offset > QZ_INT32_MAX)
        ereport(ERROR, errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
                errmsg("time zone displacement out of range"));
    QZ_RETURN_TIMETZADT_P(timetz_shift_zone(time, (int) -offset));
}

/* ----------------------------------------------------------------
 * Timetz: interval arithmetic and the window offset test
 * ----------------------------------------------------------------
 */

static TimeTzADT *
timetz_moved(const TimeTzADT *time, int64 micros)
{
    TimeTzADT *result = (TimeTzADT *) palloc(sizeof(TimeTzADT));

    result->time = time_wrapped_sum(time->time, micros);
    result->zone = time->zone;
    return result;
}

Datum
timetz_pl_interval(QZ_FUNCTION_ARGS)
{
    int64 offset = interval_time_offset(QZ_GETARG_INTERVAL_P(1), false);

    QZ_RETURN_TIMETZADT_P(timetz_moved(QZ_GETARG_TIMETZADT_P(0), offset));
}

Datum
timetz_mi_interval(QZ_FUNCTION_ARGS)
{
    int64 offset = interval_time_offset(QZ_GETARG_INTERVAL_P(1), true);

    QZ_RETURN_TIMETZADT_P(timetz_moved(QZ_GETARG_TIMETZADT_P(0), offset));
}

Datum
in_range_timetz_interval(QZ_FUNCTION_ARGS)
{
    const TimeTzADT *value = QZ_GETARG_TIMETZADT_P(0);
    const TimeTzADT *base = QZ_GETARG_TIMETZADT_P(1);
    bool less = QZ_GETARG_BOOL(4);
    TimeTzADT bound;

    if (!time_frame_bound(base->time, QZ_GETARG_INTERVAL_P(2), QZ_GETARG_BOOL(3), &bound.time))
        QZ_RETURN_BOOL(less);
    bound.zone = base->zone;
    int32 order = timetz_compare(value, &bound);
    QZ_RETURN_BOOL(less ? order <= 0 : order >= 0);
}

/* ----------------------------------------------------------------
 * OVERLAPS
 * ----------------------------------------------------------------
 */

/*
 * Whether the periods (s1, e1) and (s2, e2) overlap, with SQL nulls: an end point may be
 * unknown, and the answer is null whenever it depends on one that is.
 */
template <int32 (*compare)(Datum, Datum)>
static Datum
overlaps_common(FunctionCallRecord *fcinfo)
{
    Datum s1 = QZ_GETARG_DATUM(0);
    Datum e1 = QZ_GETARG_DATUM(1);
    Datum s2 = QZ_GETARG_DATUM(2);
    Datum e2 = QZ_GETARG_DATUM(3);
    bool e1_is_null = QZ_ARGISNULL(1);
    bool e2_is_null = QZ_ARGISNULL(3);

    /* Each period as (start, end) with start <= end, an unknown start taking the end. */
    if (QZ_ARGISNULL(0)) {
        if (e1_is_null)
            QZ_RETURN_NULL();
        s1 = e1;
        e1_is_null = true;
    } else if (!e1_is_null && compare(s1, e1) > 0) {
        std::swap(s1, e1);
    }
    if (QZ_ARGISNULL(2)) {
        if (e2_is_null)
            QZ_RETURN_NULL();
        s2 = e2;
        e2_is_null = true;
    } else if (!e2_is_null && compare(s2, e2) > 0) {
        std::swap(s2, e2);
    }

    int32 starts = compare(s1, s2);
    if (starts > 0) {
        if (e2_is_null)
            QZ_RETURN_NULL();
        if (compare(s1, e2) < 0)
            QZ_RETURN_BOOL(true);
        if (e1_is_null)
            QZ_RETURN_NULL();
        QZ_RETURN_BOOL(false);
    }
    if (starts < 0) {
        if (e1_is_null)
            QZ_RETURN_NULL();
        if (compare(s2, e1) < 0)
            QZ_RETURN_BOOL(true);
        if (e2_is_null)
            QZ_RETURN_NULL();
        QZ_RETURN_BOOL(false);
    }
    /* Equal starts overlap; with an end unknown, whether the periods are empty is unknown. */
    if (e1_is_null || e2_is_null)
        QZ_RETURN_NULL();
    QZ_RETURN_BOOL(true);
}

static int32
time_datum_compare(Datum left, Datum right)
{
    return three_way(DatumGetTimeADT(left), DatumGetTimeADT(right));
}

static int32
timetz_datum_compare(Datum left, Datum right)
{
    return timetz_compare(DatumGetTimeTzADTP(left), DatumGetTimeTzADTP(right));
}

Datum
overlaps_time(QZ_FUNCTION_ARGS)
{
    return overlaps_common<time_datum_compare>(fcinfo);
}

Datum
overlaps_timetz(QZ_FUNCTION_ARGS)
{
    return overlaps_common<timetz_datum_compare>(fcinfo);
}
