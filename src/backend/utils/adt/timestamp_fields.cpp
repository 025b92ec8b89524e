/*
 * timestamp_fields.cpp
 *    Cutting timestamps and intervals down to a named unit (date_trunc), placing timestamps
 *    into bins of a fixed stride (date_bin), and extracting one field as float8
 *    (date_part) or numeric (EXTRACT).
 *
 * Units are text arguments looked up in the interval-unit keywords; extraction also accepts
 * the date keywords ("epoch", "julian", "dow", ...). For an infinite input the unit is
 * checked first, so a bad unit fails alike for finite and infinite values; fields that grow
 * with time (the year and coarser, julian, epoch) are then infinite themselves, the others
 * are null.
 */
#include "norvex.h"

#include <cmath>

#include "catalog/qz_type.h"
#include "common/int.h"
#include "qztime.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

[[noreturn]] static void
unit_not_recognized(const char *lowunits, Oid type)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("unit \"%s\" not recognized for type %s", lowunits, format_type_be(type)));
}

[[noreturn]] static void
unit_not_supported(const char *lowunits, Oid type)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("unit \"%s\" not supported for type %s", lowunits, format_type_be(type)));
}

[[noreturn]] static void
timestamp_out_of_range(void)
{
    ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
            errmsg("timestamp out of range"));
}

static Datum
numeric_infinity(bool negative)
{
    return DirectFunctionCall3(numeric_in, CStringGetDatum(negative ? "-Infinity" : "Infinity"),
                               ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
}

/* ----------------------------------------------------------------
 * Truncation
 * ----------------------------------------------------------------
 */

/* The units to which an infinite timestamp or interval truncates to itself. */
static bool
is_truncation_unit(int val)
{
    switch (val) {
        case DV_MICROSECOND:
        case DV_MILLISECOND:
        case DV_SECOND:
        case DV_MINUTE:
        case DV_HOUR:
        case DV_DAY:
        case DV_WEEK:
        case DV_MONTH:
        case DV_QUARTER:
        case DV_YEAR:
        case DV_DECADE:
        case DV_CENTURY:
        case DV_MILLENNIUM:
            return true;
        default:
            return false;
    }
}

/*
 * Clears the fields of a broken-down timestamp below the unit; each unit also clears what
 * the finer ones do. Years are astronomical (0 is 1 BC): the first years of the millennia
 * and centuries are ..., -999, 1, 1001 and ..., -99, 1, 101; decades start at multiples of
 * ten. *date_changed tells whether the calendar day may have moved, so that a zone offset
 * must be worked out again. False for a unit that truncation does not serve.
 */
static bool
truncate_broken_down(int val, BrokenDownTime *tm, fsec_t *fsec, bool *date_changed)
{
    *date_changed = false;
    switch (val) {
        case DV_WEEK: {
            int woy = date2isoweek(tm->tm_year, tm->tm_mon, tm->tm_mday);

            /* The first days of January can belong to the last week of the year before,
             * the last days of December to the first week of the next. */
            if (woy >= 52 && tm->tm_mon == 1)
                --tm->tm_year;
            if (woy <= 1 && tm->tm_mon == MONTHS_PER_YEAR)
                ++tm->tm_year;
            isoweek2date(woy, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
            tm->tm_hour = 0;
            tm->tm_min = 0;
            tm->tm_sec = 0;
            *fsec = 0;
            *date_changed = true;
            return true;
        }
        case DV_MILLENNIUM:
            if (tm->tm_year > 0)
                tm->tm_year = ((tm->tm_year + 999) / 1000) * 1000 - 999;
            else
                tm->tm_year = -((999 - (tm->tm_year - 1)) / 1000) * 1000 + 1;
            [[fallthrough]];
        case DV_CENTURY:
            if (tm->tm_year > 0)
                tm->tm_year = ((tm->tm_year + 99) / 100) * 100 - 99;
            else
                tm->tm_year = -((99 - (tm->tm_year - 1)) / 100) * 100 + 1;
            [[fallthrough]];
        case DV_DECADE:
            if (val == DV_DECADE) {
                if (tm->tm_year > 0)
                    tm->tm_year = (tm->tm_year / 10) * 10;
                else
                    tm->tm_year = -((8 - (tm->tm_year - 1)) / 10) * 10;
            }
            [[fallthrough]];
        case DV_YEAR:
            tm->tm_mon = 1;
            [[fallthrough]];
        case DV_QUARTER:
            tm->tm_mon = 3 * ((tm->tm_mon - 1) / 3) + 1;
            [[fallthrough]];
        case DV_MONTH:
            tm->tm_mday = 1;
            [[fallthrough]];
        case DV_DAY:
            tm->tm_hour = 0;
            *date_changed = true;
            [[fallthrough]];
        case DV_HOUR:
            tm->tm_min = 0;
            [[fallthrough]];
        case DV_MINUTE:
            tm->tm_sec = 0;
            [[fallthrough]];
        case DV_SECOND:
            *fsec = 0;
            return true;
        case DV_MILLISECOND:
            *fsec = (*fsec / 1000) * 1000;
            return true;
        case DV_MICROSECOND:
            return true;
        default:
            return false;
    }
}

Datum
timestamp_trunc(QZ_FUNCTION_ARGS)
{
    Timestamp timestamp = QZ_GETARG_TIMESTAMP(1);
    char *lowunits;
    int val;

    if (DecodeUnitText(QZ_GETARG_TEXT_PP(0), false, &lowunits, &val) != TOK_UNITS)
        unit_not_recognized(lowunits, TIMESTAMPOID);

    if (TIMESTAMP_NOT_FINITE(timestamp)) {
        if (!is_truncation_unit(val))
            unit_not_supported(lowunits, TIMESTAMPOID);
        QZ_RETURN_TIMESTAMP(timestamp);
    }

    BrokenDownTime tm;
    fsec_t fsec;
    if (timestamp2tm(timestamp, nullptr, &tm, &fsec, nullptr, nullptr) != 0)
        timestamp_out_of_range();

    bool date_changed;
    if (!truncate_broken_down(val, &tm, &fsec, &date_changed))
        unit_not_supported(lowunits, TIMESTAMPOID);

    Timestamp result;
    if (tm2timestamp(&tm, fsec, nullptr, &result) != 0)
        timestamp_out_of_range();
    QZ_RETURN_TIMESTAMP(result);
}

/*
 * Truncation of a timestamp with time zone in the given zone. Truncating to a day or
 * coarser lands on a local midnight whose offset may differ from the input's (or which may
 * not exist): the offset is determined again for the truncated reading. Finer units keep
 * the input's offset, so that truncating within a repeated hour stays in it.
 */
TimestampTz
timestamptz_trunc_internal(text *units, TimestampTz timestamp, qz_tz *tzp)
{
    char *lowunits;
    int val;

    if (DecodeUnitText(units, false, &lowunits, &val) != TOK_UNITS)
        unit_not_recognized(lowunits, TIMESTAMPTZOID);

    if (TIMESTAMP_NOT_FINITE(timestamp)) {
        if (!is_truncation_unit(val))
            unit_not_supported(lowunits, TIMESTAMPTZOID);
        return timestamp;
    }

    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    if (timestamp2tm(timestamp, &tz, &tm, &fsec, nullptr, tzp) != 0)
        timestamp_out_of_range();

    bool date_changed;
    if (!truncate_broken_down(val, &tm, &fsec, &date_changed))
        unit_not_supported(lowunits, TIMESTAMPTZOID);
    if (date_changed)
        tz = DetermineTimeZoneOffset(&tm, tzp);

    TimestampTz result;
    if (tm2timestamp(&tm, fsec, &tz, &result) != 0)
        timestamp_out_of_range();
    return result;
}

Datum
timestamptz_trunc(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(timestamptz_trunc_internal(QZ_GETARG_TEXT_PP(0),
                                                     QZ_GETARG_TIMESTAMPTZ(1),
                                                     session_timezone));
}

Datum
timestamptz_trunc_zone(QZ_FUNCTION_ARGS)
{
    char tzname[TZ_STRLEN_MAX + 1];

    text_to_cstring_buffer(QZ_GETARG_TEXT_PP(2), tzname, sizeof(tzname));
    QZ_RETURN_TIMESTAMPTZ(timestamptz_trunc_internal(QZ_GETARG_TEXT_PP(0),
                                                     QZ_GETARG_TIMESTAMPTZ(1),
                                                     DecodeTimezoneNameToTz(tzname)));
}

[[noreturn]] static void
interval_unit_not_supported(const char *lowunits, int val)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("unit \"%s\" not supported for type %s", lowunits,
                   format_type_be(INTERVALOID)),
            val == DV_WEEK ? errdetail("Months usually have fractional weeks.") : 0);
}

Datum
interval_trunc(QZ_FUNCTION_ARGS)
{
    Interval *interval = QZ_GETARG_INTERVAL_P(1);
    char *lowunits;
    int val;

    if (DecodeUnitText(QZ_GETARG_TEXT_PP(0), false, &lowunits, &val) != TOK_UNITS)
        unit_not_recognized(lowunits, INTERVALOID);

    auto *result = (Interval *) palloc(sizeof(Interval));
    if (INTERVAL_NOT_FINITE(interval)) {
        if (!is_truncation_unit(val) || val == DV_WEEK)
            interval_unit_not_supported(lowunits, val);
        *result = *interval;
        QZ_RETURN_INTERVAL_P(result);
    }

    /* Every field is truncated toward zero, so negative intervals shrink toward zero too. */
    BrokenDownInterval itm;
    interval2itm(*interval, &itm);
    switch (val) {
        case DV_MILLENNIUM:
            itm.tm_year = (itm.tm_year / 1000) * 1000;
            [[fallthrough]];
        case DV_CENTURY:
            itm.tm_year = (itm.tm_year / 100) * 100;
            [[fallthrough]];
        case DV_DECADE:
            itm.tm_year = (itm.tm_year / 10) * 10;
            [[fallthrough]];
        case DV_YEAR:
            itm.tm_mon = 0;
            [[fallthrough]];
        case DV_QUARTER:
            itm.tm_mon = 3 * (itm.tm_mon / 3);
            [[fallthrough]];
        case DV_MONTH:
            itm.tm_mday = 0;
            [[fallthrough]];
        case DV_DAY:
            itm.tm_hour = 0;
            [[fallthrough]];
        case DV_HOUR:
            itm.tm_min = 0;
            [[fallthrough]];
        case DV_MINUTE:
            itm.tm_sec = 0;
            [[fallthrough]];
        case DV_SECOND:
            itm.tm_usec = 0;
            break;
        case DV_MILLISECOND:
            itm.tm_usec = (itm.tm_usec / 1000) * 1000;
            break;
        case DV_MICROSECOND:
            break;
        default:
            interval_unit_not_supported(lowunits, val);
    }
    if (itm2interval(&itm, result) != 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("interval out of range"));
    QZ_RETURN_INTERVAL_P(result);
}

/* ----------------------------------------------------------------
 * Binning
 * ----------------------------------------------------------------
 */

/*
 * The start of the bin of width stride, counted from origin, that holds timestamp: bins
 * before the origin are counted backwards, so the result never lies after the timestamp.
 */
static Timestamp
timestamp_bin_internal(const Interval *stride, Timestamp timestamp, Timestamp origin)
{
    if (TIMESTAMP_NOT_FINITE(timestamp))
        return timestamp;
    if (TIMESTAMP_NOT_FINITE(origin))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("origin out of range"));
    if (INTERVAL_NOT_FINITE(stride))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("timestamps cannot be binned into infinite intervals"));
    if (stride->interval_months != 0)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("timestamps cannot be binned into intervals containing months or years"));

    int64 stride_usecs;
    int64 diff;
    if (qz_mul_s64_overflow(stride->interval_days, USECS_PER_DAY, &stride_usecs) ||
        qz_add_s64_overflow(stride_usecs, stride->interval_micros, &stride_usecs))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("interval out of range"));
    if (stride_usecs <= 0)
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("stride must be greater than zero"));
    if (qz_sub_s64_overflow(timestamp, origin, &diff))
        ereport(ERROR, errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                errmsg("interval out of range"));

    /* The remainder is truncated toward zero: before the origin, step back one more bin. */
    int64 remainder = diff % stride_usecs;
    Timestamp result = timestamp - remainder;
    if (remainder < 0) {
        if (qz_sub_s64_overflow(result, stride_usecs, &result) || !IS_VALID_TIMESTAMP(result))
            timestamp_out_of_range();
    }
    return result;
}

Datum
timestamp_bin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMP(timestamp_bin_internal(QZ_GETARG_INTERVAL_P(0), QZ_GETARG_TIMESTAMP(1),
                                               QZ_GETARG_TIMESTAMP(2)));
}

Datum
timestamptz_bin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TIMESTAMPTZ(timestamp_bin_internal(QZ_GETARG_INTERVAL_P(0),
                                                 QZ_GETARG_TIMESTAMPTZ(1),
                                                 QZ_GETARG_TIMESTAMPTZ(2)));
}

/* ----------------------------------------------------------------
 * Field extraction
 * ----------------------------------------------------------------
 */

/*
 * A field of an infinite timestamp: 0 for the fields that are null, plus or minus infinity
 * for those that grow without bound; an error for units that are not fields.
 */
float8
NonFiniteTimestampTzPart(int type, int unit, char *lowunits, bool isNegative, bool isTz)
{
    Oid typeoid = isTz ? TIMESTAMPTZOID : TIMESTAMPOID;

    if (type != TOK_UNITS && type != TOK_RESERVED)
        unit_not_recognized(lowunits, typeoid);

    switch (unit) {
        case DV_MICROSECOND:
        case DV_MILLISECOND:
        case DV_SECOND:
        case DV_MINUTE:
        case DV_HOUR:
        case DV_DAY:
        case DV_WEEK:
        case DV_MONTH:
        case DV_QUARTER:
        case DV_DOW:
        case DV_ISODOW:
        case DV_DOY:
        case DV_ZONE:
        case DV_ZONE_HOUR:
        case DV_ZONE_MINUTE:
            return 0.0;
        case DV_YEAR:
        case DV_DECADE:
        case DV_CENTURY:
        case DV_MILLENNIUM:
        case DV_JULIAN:
        case DV_ISOYEAR:
        case DV_EPOCH:
            return isNegative ? -get_float8_infinity() : get_float8_infinity();
        default:
            unit_not_supported(lowunits, typeoid);
    }
}

/* The same for an infinite interval, whose time-of-day and calendar fields differ. */
float8
NonFiniteIntervalPart(int type, int unit, char *lowunits, bool isNegative)
{
    if (type != TOK_UNITS && type != TOK_RESERVED)
        unit_not_recognized(lowunits, INTERVALOID);

    switch (unit) {
        case DV_MICROSECOND:
        case DV_MILLISECOND:
        case DV_SECOND:
        case DV_MINUTE:
        case DV_WEEK:
        case DV_MONTH:
        case DV_QUARTER:
            return 0.0;
        case DV_HOUR:
        case DV_DAY:
        case DV_YEAR:
        case DV_DECADE:
        case DV_CENTURY:
        case DV_MILLENNIUM:
        case DV_EPOCH:
            return isNegative ? -get_float8_infinity() : get_float8_infinity();
        default:
            unit_not_supported(lowunits, INTERVALOID);
    }
}

/* An infinite field as the result type, or SQL null for the bounded fields. */
static Datum
nonfinite_part_result(FunctionCallRecord *fcinfo, float8 r, bool retnumeric)
{
    if (r == 0.0)
        QZ_RETURN_NULL();
    if (retnumeric)
        return numeric_infinity(r < 0);
    QZ_RETURN_FLOAT8(r);
}

/* A whole-number field as the result type. */
static Datum
integer_part_result(int64 value, bool retnumeric)
{
    if (retnumeric)
        return NumericGetDatum(int64_to_numeric(value));
    return Float8GetDatum((float8) value);
}

/* Seconds with their fraction, in microseconds, as a number of the given scale. */
static Datum
scaled_part_result(int64 usecs, int scale, bool retnumeric)
{
    if (retnumeric)
        return NumericGetDatum(int64_div_fast_to_numeric(usecs, scale));
    return Float8GetDatum(scale == 3 ? (float8) (usecs / 1000000) * 1000.0 +
                                           (float8) (usecs % 1000000) / 1000.0
                                     : (float8) (usecs / 1000000) +
                                           (float8) (usecs % 1000000) / 1000000.0);
}

/* Seconds since 1970-01-01 00:00 UTC; a timestamp without zone is read as UTC. */
static Datum
epoch_part_result(Timestamp timestamp, bool retnumeric)
{
    Timestamp epoch = SetEpochTimestamp();

    /* The difference overflows 64 bits only for the last 30 years of the range. */
    if (timestamp < QZ_INT64_MAX + epoch) {
        if (retnumeric)
            return NumericGetDatum(int64_div_fast_to_numeric(timestamp - epoch, 6));
        return Float8GetDatum((float8) (timestamp - epoch) / 1000000.0);
    }
    /*
     * Both terms scaled exactly, then added: a numeric division of the difference would keep
     * only the division's default digits and round away the last microseconds.
     */
    if (retnumeric)
        return NumericGetDatum(numeric_add_opt_error(int64_div_fast_to_numeric(timestamp, 6),
                                                     int64_div_fast_to_numeric(-epoch, 6),
                                                     nullptr));
    return Float8GetDatum(((float8) timestamp - (float8) epoch) / 1000000.0);
}

/* Fields of a finite broken-down timestamp; false for a unit that is not one of them. */
static bool
timestamp_field(int val, const BrokenDownTime *tm, fsec_t fsec, bool retnumeric, Datum *result)
{
    int year = tm->tm_year;
    int64 value;

    switch (val) {
        case DV_MICROSECOND:
            value = tm->tm_sec * INT64CONST(1000000) + fsec;
            break;
        case DV_MILLISECOND:
            *result = scaled_part_result(tm->tm_sec * INT64CONST(1000000) + fsec, 3, retnumeric);
            return true;
        case DV_SECOND:
            *result = scaled_part_result(tm->tm_sec * INT64CONST(1000000) + fsec, 6, retnumeric);
            return true;
        case DV_MINUTE:
            value = tm->tm_min;
            break;
        case DV_HOUR:
            value = tm->tm_hour;
            break;
        case DV_DAY:
            value = tm->tm_mday;
            break;
        case DV_WEEK:
            value = date2isoweek(year, tm->tm_mon, tm->tm_mday);
            break;
        case DV_MONTH:
            value = tm->tm_mon;
            break;
        case DV_QUARTER:
            value = (tm->tm_mon - 1) / 3 + 1;
            break;
        case DV_YEAR:
            /* There is no year 0: astronomical year 0 is 1 BC. */
            value = year > 0 ? year : year - 1;
            break;
        case DV_DECADE:
            value = year >= 0 ? year / 10 : -((8 - (year - 1)) / 10);
            break;
        case DV_CENTURY:
            value = year > 0 ? (year + 99) / 100 : -((99 - (year - 1)) / 100);
            break;
        case DV_MILLENNIUM:
            value = year > 0 ? (year + 999) / 1000 : -((999 - (year - 1)) / 1000);
            break;
        case DV_JULIAN: {
            int64 day_usecs =
                ((tm->tm_hour * INT64CONST(3600) + tm->tm_min * 60 + tm->tm_sec) * 1000000) +
                fsec;
            int julian = date2j(year, tm->tm_mon, tm->tm_mday);
            if (retnumeric) {
                Numeric fraction = numeric_div_opt_error(
                    int64_to_numeric(day_usecs), int64_to_numeric(USECS_PER_DAY), nullptr);
                *result = NumericGetDatum(
                    numeric_add_opt_error(int64_to_numeric(julian), fraction, nullptr));
            } else {
                *result = Float8GetDatum(
                    julian + ((tm->tm_hour * 3600 + tm->tm_min * 60 + tm->tm_sec) +
                              fsec / 1000000.0) /
                                 (float8) SECS_PER_DAY);
            }
            return true;
        }
        case DV_DOW:
        case DV_ISODOW: {
            int dow = j2day(date2j(year, tm->tm_mon, tm->tm_mday));
            value = val == DV_ISODOW && dow == 0 ? 7 : dow;
            break;
        }
        case DV_DOY:
            value = date2j(year, tm->tm_mon, tm->tm_mday) - date2j(year, 1, 1) + 1;
            break;
        case DV_ISOYEAR: {
            int iso_year = date2isoyear(year, tm->tm_mon, tm->tm_mday);
            value = iso_year > 0 ? iso_year : iso_year - 1;
            break;
        }
        default:
            return false;
    }
    *result = integer_part_result(value, retnumeric);
    return true;
}

static Datum
timestamp_part_common(FunctionCallRecord *fcinfo, bool retnumeric, bool with_zone)
{
    Timestamp timestamp = QZ_GETARG_TIMESTAMP(1);
    Oid typeoid = with_zone ? TIMESTAMPTZOID : TIMESTAMPOID;
    char *lowunits;
    int val;
    int type = DecodeUnitText(QZ_GETARG_TEXT_PP(0), true, &lowunits, &val);

    if (TIMESTAMP_NOT_FINITE(timestamp))
        return nonfinite_part_result(fcinfo,
                                     NonFiniteTimestampTzPart(type, val, lowunits,
                                                              TIMESTAMP_IS_NOBEGIN(timestamp),
                                                              with_zone),
                                     retnumeric);

    if (type == TOK_UNITS) {
        BrokenDownTime tm;
        fsec_t fsec;
        int tz;
        if (timestamp2tm(timestamp, with_zone ? &tz : nullptr, &tm, &fsec, nullptr, nullptr) != 0)
            timestamp_out_of_range();

        Datum result;
        if (timestamp_field(val, &tm, fsec, retnumeric, &result))
            return result;
        if (with_zone) {
            /* The session zone's offset, east of UTC, truncated toward zero. */
            switch (val) {
                case DV_ZONE:
                    return integer_part_result(-tz, retnumeric);
                case DV_ZONE_HOUR:
                    return integer_part_result(-tz / SECS_PER_HOUR, retnumeric);
                case DV_ZONE_MINUTE:
                    return integer_part_result((-tz / SECS_PER_MINUTE) % MINS_PER_HOUR,
                                               retnumeric);
                default:
                    break;
            }
        }
        unit_not_supported(lowunits, typeoid);
    }
    if (type == TOK_RESERVED) {
        if (val == DV_EPOCH)
            return epoch_part_result(timestamp, retnumeric);
        unit_not_supported(lowunits, typeoid);
    }
    unit_not_recognized(lowunits, typeoid);
}

Datum
timestamp_part(QZ_FUNCTION_ARGS)
{
    return timestamp_part_common(fcinfo, false, false);
}

Datum
extract_timestamp(QZ_FUNCTION_ARGS)
{
    return timestamp_part_common(fcinfo, true, false);
}

Datum
timestamptz_part(QZ_FUNCTION_ARGS)
{
    return timestamp_part_common(fcinfo, false, true);
}

Datum
extract_timestamptz(QZ_FUNCTION_ARGS)
{
    return timestamp_part_common(fcinfo, true, true);
}

/*
 * Seconds of an interval counting a year as 365.25 days and a month as 30 days, added in
 * the same order for both result types.
 */
#define SECS_PER_JULIAN_YEAR INT64CONST(31557600) /* 365.25 days */
#define SECS_PER_MONTH INT64CONST(2592000)        /* 30 days */

static Datum
interval_epoch_result(const Interval *interval, bool retnumeric)
{
    int32 months = interval->interval_months;

    if (retnumeric) {
        int64 calendar_secs = (int64) (months / MONTHS_PER_YEAR) * SECS_PER_JULIAN_YEAR +
                              (int64) (months % MONTHS_PER_YEAR) * SECS_PER_MONTH +
                              (int64) interval->interval_days * SECS_PER_DAY;
        int64 usecs;
        if (!qz_mul_s64_overflow(calendar_secs, 1000000, &usecs) &&
            !qz_add_s64_overflow(usecs, interval->interval_micros, &usecs))
            return NumericGetDatum(int64_div_fast_to_numeric(usecs, 6));
        return NumericGetDatum(
            numeric_add_opt_error(int64_div_fast_to_numeric(interval->interval_micros, 6),
                                  int64_to_numeric(calendar_secs), nullptr));
    }
    float8 result = interval->interval_micros / 1000000.0;
    result += (float8) SECS_PER_JULIAN_YEAR * (months / MONTHS_PER_YEAR);
    result += (float8) SECS_PER_MONTH * (months % MONTHS_PER_YEAR);
    result += ((float8) SECS_PER_DAY) * interval->interval_days;
    return Float8GetDatum(result);
}

static Datum
interval_part_common(FunctionCallRecord *fcinfo, bool retnumeric)
{
    Interval *interval = QZ_GETARG_INTERVAL_P(1);
    char *lowunits;
    int val;
    int type = DecodeUnitText(QZ_GETARG_TEXT_PP(0), true, &lowunits, &val);

    if (INTERVAL_NOT_FINITE(interval))
        return nonfinite_part_result(fcinfo,
                                     NonFiniteIntervalPart(type, val, lowunits,
                                                           INTERVAL_IS_NOBEGIN(interval)),
                                     retnumeric);

    if (type == TOK_UNITS) {
        BrokenDownInterval itm;
        interval2itm(*interval, &itm);
        int64 usecs = itm.tm_sec * INT64CONST(1000000) + itm.tm_usec;
        int64 value;

        switch (val) {
            case DV_MICROSECOND:
                value = usecs;
                break;
            case DV_MILLISECOND:
                return scaled_part_result(usecs, 3, retnumeric);
            case DV_SECOND:
                return scaled_part_result(usecs, 6, retnumeric);
            case DV_MINUTE:
                value = itm.tm_min;
                break;
            case DV_HOUR:
                value = itm.tm_hour;
                break;
            case DV_DAY:
                value = itm.tm_mday;
                break;
            case DV_WEEK:
                value = itm.tm_mday / 7;
                break;
            case DV_MONTH:
                value = itm.tm_mon;
                break;
            case DV_QUARTER:
                value = itm.tm_mon >= 0 ? itm.tm_mon / 3 + 1 : -((-itm.tm_mon) / 3 + 1);
                break;
            case DV_YEAR:
                value = itm.tm_year;
                break;
            case DV_DECADE:
                value = itm.tm_year / 10;
                break;
            case DV_CENTURY:
                value = itm.tm_year / 100;
                break;
            case DV_MILLENNIUM:
                value = itm.tm_year / 1000;
                break;
            default:
                unit_not_supported(lowunits, INTERVALOID);
        }
        return integer_part_result(value, retnumeric);
    }
    if (type == TOK_RESERVED && val == DV_EPOCH)
        return interval_epoch_result(interval, retnumeric);
    unit_not_recognized(lowunits, INTERVALOID);
}

Datum
interval_part(QZ_FUNCTION_ARGS)
{
    return interval_part_common(fcinfo, false);
}

Datum
extract_interval(QZ_FUNCTION_ARGS)
{
    return interval_part_common(fcinfo, true);
}
