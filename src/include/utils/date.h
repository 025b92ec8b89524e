/*
 * utils/date.h
 *    The date type (signed 32-bit days since 2000-01-01), the time type (microseconds since
 *    midnight) and the time-with-zone type (a time of day and a fixed offset), with the
 *    helpers they share with the timestamp types and template formatting.
 *
 * Invariants of the representations:
 *  - A finite date d satisfies DATE_MIN_VALUE <= d < DATE_END_VALUE (Julian days 0 through
 *    2147483493); the two 32-bit extremes are -infinity and infinity.
 *  - A time is 0 .. USECS_PER_DAY inclusive: 24:00:00 is a valid time of day.
 *  - A timetz zone is in seconds west of Greenwich (the tz convention of utils/timestamp.h).
 */
#ifndef UTILS_DATE_H
#define UTILS_DATE_H

#include "utils/timestamp.h"

typedef int32 DateADT;
typedef int64 TimeADT;

typedef struct TimeTzADT
{
    TimeADT time; /* local time of day, microseconds */
    int32 zone;   /* seconds west of Greenwich */
} TimeTzADT;

/* The 32-bit extremes are -infinity and +infinity. */
#define DATEVAL_NOBEGIN ((DateADT) QZ_INT32_MIN)
#define DATEVAL_NOEND ((DateADT) QZ_INT32_MAX)
#define DATE_NOBEGIN(j) ((j) = DATEVAL_NOBEGIN)
#define DATE_NOEND(j) ((j) = DATEVAL_NOEND)
#define DATE_IS_NOBEGIN(j) ((j) == DATEVAL_NOBEGIN)
#define DATE_IS_NOEND(j) ((j) == DATEVAL_NOEND)
#define DATE_NOT_FINITE(j) (DATE_IS_NOBEGIN(j) || DATE_IS_NOEND(j))

/* The first Julian day past the date range (5874898-01-01). */
#define DATE_END_JULIAN (2147483494)
/* The valid finite range in days since 2000-01-01, and the first day beyond timestamps. */
#define DATE_MIN_VALUE (0 - NORVEX_EPOCH_JDATE)
#define DATE_END_VALUE (DATE_END_JULIAN - NORVEX_EPOCH_JDATE)
#define DATE_TIMESTAMP_END_VALUE (TIMESTAMP_END_JULIAN - NORVEX_EPOCH_JDATE)
#define IS_VALID_DATE(d) (DATE_MIN_VALUE <= (d) && (d) < DATE_END_VALUE)

/* Fractional-second digits a time keeps at most. */
#define MAX_TIME_PRECISION 6

/* Binary input refuses zones of 16 hours or more either way. */
#define TZDISP_LIMIT (16 * SECS_PER_HOUR)

/* ----------------------------------------------------------------
 * Datum conversions
 * ----------------------------------------------------------------
 */
static inline DateADT DatumGetDateADT(Datum X) { return (DateADT) DatumGetInt32(X); }
static inline TimeADT DatumGetTimeADT(Datum X) { return (TimeADT) DatumGetInt64(X); }
static inline TimeTzADT *DatumGetTimeTzADTP(Datum X) { return (TimeTzADT *) DatumGetPointer(X); }
static inline Datum DateADTGetDatum(DateADT X) { return Int32GetDatum(X); }
static inline Datum TimeADTGetDatum(TimeADT X) { return Int64GetDatum(X); }
static inline Datum TimeTzADTPGetDatum(const TimeTzADT *X) { return PointerGetDatum(X); }

#define QZ_GETARG_DATEADT(n) DatumGetDateADT(QZ_GETARG_DATUM(n))
#define QZ_GETARG_TIMEADT(n) DatumGetTimeADT(QZ_GETARG_DATUM(n))
#define QZ_GETARG_TIMETZADT_P(n) DatumGetTimeTzADTP(QZ_GETARG_DATUM(n))
#define QZ_RETURN_DATEADT(x) return DateADTGetDatum(x)
#define QZ_RETURN_TIMEADT(x) return TimeADTGetDatum(x)
#define QZ_RETURN_TIMETZADT_P(x) return TimeTzADTPGetDatum(x)

struct Node;
struct BrokenDownTime;

/* ----------------------------------------------------------------
 * Dates
 * ----------------------------------------------------------------
 */

/*
 * Midnight of a date as a timestamp. A finite date past the timestamp range raises "date out
 * of range for timestamp", or, given overflow, sets *overflow to 1 (-1 below the range, for
 * timestamptz only) and returns the infinity on that side; *overflow is 0 otherwise.
 */
Timestamp date2timestamp_opt_overflow(DateADT dateVal, int *overflow);
/* The same for midnight in the session zone. */
TimestampTz date2timestamptz_opt_overflow(DateADT dateVal, int *overflow);
/* Midnight as a double, for estimates: never raises; infinities become the finite extremes. */
double date2timestamp_no_overflow(DateADT dateVal);

/* Three-way comparison of a date with a timestamp (timestamptz), exact at every value. */
int32 date_cmp_timestamp_internal(DateADT dateVal, Timestamp dt2);
int32 date_cmp_timestamptz_internal(DateADT dateVal, TimestampTz dt2);

/* CURRENT_DATE: the transaction's start date in the session zone. */
DateADT GetSQLCurrentDate(void);

/* ----------------------------------------------------------------
 * Times
 * ----------------------------------------------------------------
 */

/* Time of day to fields (hour, minute, second) and fraction, and back. */
int time2tm(TimeADT time, struct BrokenDownTime *tm, fsec_t *fsec);
int tm2time(struct BrokenDownTime *tm, fsec_t fsec, TimeADT *result);
/* The same for a timetz; tzp (when not null) receives the zone. */
int timetz2tm(const TimeTzADT *time, struct BrokenDownTime *tm, fsec_t *fsec, int *tzp);
int tm2timetz(struct BrokenDownTime *tm, fsec_t fsec, int tz, TimeTzADT *result);

/* Rounds *time to typmod fractional digits (0 .. 6), halves away from zero; may give 24:00. */
void AdjustTimeForTypmod(TimeADT *time, int32 typmod);

/* The checked precision of a time typmod: negative raises, above 6 warns and gives 6. */
int32 anytime_typmod_check(bool istz, int32 typmod);

/* True unless the fields make a time of day within 00:00:00 .. 24:00:00. */
bool float_time_overflows(int hour, int min, double sec);

/* CURRENT_TIME (in the session zone) and LOCALTIME; typmod -1 keeps every digit. */
TimeTzADT *GetSQLCurrentTime(int32 typmod);
TimeADT GetSQLLocalTime(int32 typmod);

/*
 * The planner's simplification of a precision coercion of a date/time value: the call's
 * first argument relabelled when the coercion cannot change the value, else null.
 */
struct Node *TemporalSimplify(int32 max_precis, struct Node *node);

#endif /* UTILS_DATE_H */
