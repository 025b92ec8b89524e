/*
 * utils/timestamp.h
 *    Timestamps: signed 64-bit microseconds since 2000-01-01 00:00:00, the current time, time
 *    differences, and the conversions between timestamps and calendar fields.
 *
 * A Timestamp is a wall-clock reading with no zone; a TimestampTz is an instant in UTC. The
 * two 64-bit extremes are -infinity and +infinity, so plain signed comparison orders every
 * value. A finite value is valid when MIN_TIMESTAMP <= t < END_TIMESTAMP; every function
 * that builds a finite value tests that last.
 *
 * Zone offsets handed between the date/time functions ("tz") are seconds west of Greenwich:
 * a zone one hour east of UTC has tz = -3600.
 *
 * This header stays light: it is included far and wide for GetCurrentTimestamp.
 */
#ifndef UTILS_TIMESTAMP_H
#define UTILS_TIMESTAMP_H

typedef int64 Timestamp;
typedef int64 TimestampTz;
/* A difference of two timestamps, in microseconds. */
typedef int64 TimeOffset;
/* The sub-second part beside calendar fields: microseconds, 0 to 999999. */
typedef int32 fsec_t;

struct BrokenDownTime;
struct BrokenDownInterval;
struct BrokenDownIntervalInput;
struct qz_tz;
struct Node;

/*
 * A span of time in three independent units, because months and days have no fixed length
 * in microseconds. Signs may differ between the fields; only the justify functions move an
 * amount from one field to another. 16 bytes, passed by reference.
 */
typedef struct Interval
{
    int64 interval_micros; /* the time part */
    int32 interval_days;
    int32 interval_months; /* years are stored as 12 months */
} Interval;

/* ----------------------------------------------------------------
 * Units and epochs
 * ----------------------------------------------------------------
 */
#define DAYS_PER_YEAR 365.25
#define MONTHS_PER_YEAR 12
#define DAYS_PER_MONTH 30
#define HOURS_PER_DAY 24
#define SECS_PER_YEAR (36525 * 864) /* avoids floating-point arithmetic */
#define SECS_PER_DAY 86400
#define SECS_PER_HOUR 3600
#define SECS_PER_MINUTE 60
#define MINS_PER_HOUR 60

#define USECS_PER_DAY INT64CONST(86400000000)
#define USECS_PER_HOUR INT64CONST(3600000000)
#define USECS_PER_MINUTE INT64CONST(60000000)
#define USECS_PER_SEC INT64CONST(1000000)

/* Julian days of the Unix epoch and of the epoch of dates and timestamps (2000-01-01). */
#define UNIX_EPOCH_JDATE 2440588
#define NORVEX_EPOCH_JDATE 2451545
/* Seconds from 1970-01-01 to 2000-01-01. */
#define UNIX_TO_NORVEX_EPOCH_SECS \
    ((int64) (NORVEX_EPOCH_JDATE - UNIX_EPOCH_JDATE) * SECS_PER_DAY)

/* ----------------------------------------------------------------
 * Infinities and the valid range
 * ----------------------------------------------------------------
 */
#define DT_NOBEGIN QZ_INT64_MIN
#define DT_NOEND QZ_INT64_MAX

#define TIMESTAMP_NOBEGIN(j) do { (j) = DT_NOBEGIN; } while (0)
#define TIMESTAMP_NOEND(j) do { (j) = DT_NOEND; } while (0)
#define TIMESTAMP_IS_NOBEGIN(j) ((j) == DT_NOBEGIN)
#define TIMESTAMP_IS_NOEND(j) ((j) == DT_NOEND)
#define TIMESTAMP_NOT_FINITE(j) (TIMESTAMP_IS_NOBEGIN(j) || TIMESTAMP_IS_NOEND(j))

/*
 * Calendar fields that calendar arithmetic accepts: from 4714-11-24 BC (Julian day 0) to the
 * end of May 5874898. Years are astronomical (0 is 1 BC); the day is not part of the test.
 */
#define JULIAN_MINYEAR (-4713)
#define JULIAN_MINMONTH (11)
#define JULIAN_MINDAY (24)
#define JULIAN_MAXYEAR (5874898)
#define JULIAN_MAXMONTH (6)
#define JULIAN_MAXDAY (3)
#define IS_VALID_JULIAN(y, m)                                                    \
    (((y) > JULIAN_MINYEAR || ((y) == JULIAN_MINYEAR && ((m) >= JULIAN_MINMONTH))) && \
     ((y) < JULIAN_MAXYEAR || ((y) == JULIAN_MAXYEAR && ((m) < JULIAN_MAXMONTH))))

/* The first Julian day after the timestamp range (294277-01-01). */
#define TIMESTAMP_END_JULIAN (109203528)

/* 4714-11-24 00:00:00 BC, the first valid timestamp; 294277-01-01, the first invalid one. */
#define MIN_TIMESTAMP INT64CONST(-211813488000000000)
#define END_TIMESTAMP INT64CONST(9223371331200000000)
#define IS_VALID_TIMESTAMP(t) (MIN_TIMESTAMP <= (t) && (t) < END_TIMESTAMP)

/* Fractional-second digits a timestamp keeps at most. */
#define MAX_TIMESTAMP_PRECISION 6

/*
 * -infinity and +infinity have all three fields at their minimum or maximum; any other
 * combination is finite, and a finite result that happens to equal either pattern is out
 * of range.
 */
#define INTERVAL_NOBEGIN(i)                                                      \
    do {                                                                         \
        (i)->interval_micros = QZ_INT64_MIN;                                     \
        (i)->interval_days = QZ_INT32_MIN;                                       \
        (i)->interval_months = QZ_INT32_MIN;                                     \
    } while (0)
#define INTERVAL_NOEND(i)                                                        \
    do {                                                                         \
        (i)->interval_micros = QZ_INT64_MAX;                                     \
        (i)->interval_days = QZ_INT32_MAX;                                       \
        (i)->interval_months = QZ_INT32_MAX;                                     \
    } while (0)
#define INTERVAL_IS_NOBEGIN(i)                                                   \
    ((i)->interval_months == QZ_INT32_MIN && (i)->interval_days == QZ_INT32_MIN && \
     (i)->interval_micros == QZ_INT64_MIN)
#define INTERVAL_IS_NOEND(i)                                                     \
    ((i)->interval_months == QZ_INT32_MAX && (i)->interval_days == QZ_INT32_MAX && \
     (i)->interval_micros == QZ_INT64_MAX)
#define INTERVAL_NOT_FINITE(i) (INTERVAL_IS_NOBEGIN(i) || INTERVAL_IS_NOEND(i))

/*
 * The interval type modifier: the allowed-field mask (the INTERVAL_MASK bits of datetime.h)
 * in bits 16-30 and the fractional-second precision 0-6 in bits 0-15, 0xFFFF keeping every
 * digit; -1 means no modifier.
 */
#define INTERVAL_FULL_PRECISION 0xFFFF
#define MAX_INTERVAL_PRECISION 6
#define INTERVAL_TYPMOD(precision, range) ((((range) & 0x7FFF) << 16) | ((precision) & 0xFFFF))
#define INTERVAL_PRECISION(typmod) ((typmod) & 0xFFFF)
#define INTERVAL_RANGE(typmod) (((typmod) >> 16) & 0x7FFF)

/* ----------------------------------------------------------------
 * Datum conversions
 * ----------------------------------------------------------------
 */
static inline Timestamp DatumGetTimestamp(Datum X) { return (Timestamp) DatumGetInt64(X); }
static inline TimestampTz DatumGetTimestampTz(Datum X) { return (TimestampTz) DatumGetInt64(X); }
static inline Datum TimestampGetDatum(Timestamp X) { return Int64GetDatum(X); }
static inline Datum TimestampTzGetDatum(TimestampTz X) { return Int64GetDatum(X); }

#define QZ_GETARG_TIMESTAMP(n) DatumGetTimestamp(QZ_GETARG_DATUM(n))
#define QZ_GETARG_TIMESTAMPTZ(n) DatumGetTimestampTz(QZ_GETARG_DATUM(n))
#define QZ_RETURN_TIMESTAMP(x) return TimestampGetDatum(x)
#define QZ_RETURN_TIMESTAMPTZ(x) return TimestampTzGetDatum(x)

static inline Interval *DatumGetIntervalP(Datum X) { return (Interval *) DatumGetPointer(X); }
static inline Datum IntervalPGetDatum(const Interval *X) { return PointerGetDatum(X); }
#define QZ_GETARG_INTERVAL_P(n) DatumGetIntervalP(QZ_GETARG_DATUM(n))
#define QZ_RETURN_INTERVAL_P(x) return IntervalPGetDatum(x)

#define TimestampTzPlusMilliseconds(tz, ms) ((tz) + ((ms) * INT64CONST(1000)))
#define TimestampTzPlusSeconds(tz, s) ((tz) + ((s) * USECS_PER_SEC))

/* ----------------------------------------------------------------
 * Process-wide times
 * ----------------------------------------------------------------
 */

/* When the overhold (or a single-user server) started. */
extern QZ_EXPORT TimestampTz QzStartTime;
/* When the configuration files were last read. */
extern QZ_EXPORT TimestampTz QzReloadTime;

/* ----------------------------------------------------------------
 * The clock and differences: integer arithmetic only, no allocation
 * ----------------------------------------------------------------
 */

/* The current time. */
TimestampTz GetCurrentTimestamp(void);

/* stop - start in whole seconds and microseconds; both 0 when stop is not after start. */
void TimestampDifference(TimestampTz start, TimestampTz stop, long *seconds, int *microseconds);
/* stop - start in milliseconds rounded up; 0 when not positive, at most 2147483647. */
long TimestampDifferenceMilliseconds(TimestampTz start, TimestampTz stop);
/* Whether stop - start has reached the given milliseconds (or seconds). */
bool TimestampDifferenceExceeds(TimestampTz start_time, TimestampTz stop_time, int msec);
bool TimestampDifferenceExceedsSeconds(TimestampTz start_time, TimestampTz stop_time,
                                       int threshold_sec);

/* Unix seconds to and from timestamps; no range or infinity checks. */
TimestampTz time_t_to_timestamptz(int64 seconds);
int64 timestamptz_to_time_t(TimestampTz t);

/*
 * The value as ISO text in the session zone, for messages: a static buffer that the next
 * call overwrites. Never raises; an unrepresentable value gives "(timestamp out of range)".
 */
const char *timestamptz_to_str(TimestampTz t);

/* ----------------------------------------------------------------
 * Calendar fields
 * ----------------------------------------------------------------
 */

/*
 * Fields (astronomical year, month 1-12) plus fraction to a timestamp; with tz, the fields
 * are a local reading at that offset. 0, or -1 with *result 0 on any overflow.
 */
int tm2timestamp(struct BrokenDownTime *tm, fsec_t fsec, int *tzp, Timestamp *result);

/*
 * A timestamp to fields and fraction. Without tzp the value is read as it stands (daylight
 * flag -1, no zone); with tzp the fields are local time in attimezone, or in the session
 * zone when that is null. -1 when the value's Julian day would be negative.
 */
int timestamp2tm(Timestamp dt, int *tzp, struct BrokenDownTime *tm, fsec_t *fsec,
                 const char **tzn, struct qz_tz *attimezone);

/* A non-negative time of day in microseconds to hour, minute, second and fraction. */
void dt2time(Timestamp jd, int *hour, int *min, int *sec, fsec_t *fsec);

/* The Unix epoch as UTC fields, and as a timestamp (-946684800000000). */
void GetEpochTime(struct BrokenDownTime *tm);
Timestamp SetEpochTimestamp(void);

/*
 * Rounds *time to typmod fractional digits, half away from zero. False only when a bad
 * typmod was recorded in escontext; without one a bad typmod raises.
 */
bool AdjustTimestampForTypmod(Timestamp *time, int32 typmod, struct Node *escontext);

/* True unless the session zone is UTC at all times (then both types store alike). */
bool TimestampTimestampTzRequiresRewrite(void);

/* The ISO week (1-53) of a date, and the ISO week-numbering year it lies in. */
int date2isoweek(int year, int mon, int mday);
int date2isoyear(int year, int mon, int mday);
/* Day 1 ... 371 of the date's ISO week-numbering year. */
int date2isoyearday(int year, int mon, int mday);
/* The Julian day of the Monday of ISO week `week` of ISO year `year`. */
int isoweek2j(int year, int week);
/* That Monday as a date; *year is the ISO year on entry. */
void isoweek2date(int woy, int *year, int *mon, int *mday);
/* Weekday wday (1 = Sunday ... 7 = Saturday, the Sunday ending the week) of an ISO week. */
void isoweekdate2date(int isoweek, int wday, int *year, int *mon, int *mday);

/* ----------------------------------------------------------------
 * Type modifiers and SQL values
 * ----------------------------------------------------------------
 */

/* The checked precision of a typmod: negative raises, above 6 warns and gives 6. */
int32 anytimestamp_typmod_check(bool istz, int32 typmod);

/* date_trunc of a timestamp with time zone, reading local fields in zone tzp. */
TimestampTz timestamptz_trunc_internal(struct varlena *units, TimestampTz timestamp,
                                       struct qz_tz *tzp);
/*
 * A field of an infinite timestamp or interval: 0 where the field is null, otherwise plus or
 * minus infinity; units that are no such field raise the errors of field extraction.
 */
float8 NonFiniteTimestampTzPart(int type, int unit, char *lowunits, bool isNegative, bool isTz);
float8 NonFiniteIntervalPart(int type, int unit, char *lowunits, bool isNegative);

/* CURRENT_TIMESTAMP and LOCALTIMESTAMP; typmod -1 keeps every digit. */
TimestampTz GetSQLCurrentTimestamp(int32 typmod);
Timestamp GetSQLLocalTimestamp(int32 typmod);

/* A timestamp in the session zone as a local timestamp; raises when out of range. */
Timestamp timestamptz2timestamp(TimestampTz timestamp);
/*
 * A local reading in the session zone as an instant. With overflow given, a result outside
 * the range sets it to -1 or 1 and gives that infinity; without, it raises.
 */
TimestampTz timestamp2timestamptz_opt_overflow(Timestamp timestamp, int *overflow);

/* ----------------------------------------------------------------
 * Comparison and arithmetic
 * ----------------------------------------------------------------
 */

/* -1, 0 or 1 by signed comparison; serves both types. */
int timestamp_cmp_internal(Timestamp dt1, Timestamp dt2);
/* A local reading against an instant; a reading beyond the range stays inside the infinities. */
int32 timestamp_cmp_timestamptz_internal(Timestamp timestampVal, TimestampTz dt2);
/*
 * timestamp + span with calendar steps in attimezone (the session zone when null); raises
 * "timestamp out of range".
 */
TimestampTz timestamptz_pl_interval_internal(TimestampTz timestamp, const Interval *span,
                                             struct qz_tz *attimezone);
/*
 * The seconds east of UTC of an interval used as a zone (AT TIME ZONE); raises unless it is
 * finite and without months and days. Fractions of a second are cut toward zero.
 */
int64 interval_zone_offset(const Interval *zone);

/* ----------------------------------------------------------------
 * Intervals (interval.cpp)
 * ----------------------------------------------------------------
 */

/* The fields of an interval; each has the sign of the field it comes from. */
void interval2itm(Interval span, struct BrokenDownInterval *itm);
/* Fields to an interval: 0, or -1 when it does not fit or would equal an infinity. */
int itm2interval(struct BrokenDownInterval *itm, Interval *span);
/* Decoded input to an interval: 0, or -1 when the months do not fit. */
int itmin2interval(struct BrokenDownIntervalInput *itm_in, Interval *span);

/*
 * Compares through the linear key micros + (months x 30 + days) x one day, formed in 128
 * bits: '1 month', '30 days' and '720 hours' are equal. Never allocates.
 */
int interval_cmp_internal(const Interval *interval1, const Interval *interval2);
/* The sign of the linear key: -1, 0 or 1. */
int interval_sign(const Interval *interval);

/* -interval, with the infinities swapped; raises "interval out of range" on overflow. */
void interval_um_internal(const Interval *interval, Interval *result);
/* Checked sum and difference of two finite intervals; raise "interval out of range". */
void finite_interval_pl(const Interval *span1, const Interval *span2, Interval *result);
void finite_interval_mi(const Interval *span1, const Interval *span2, Interval *result);

/*
 * Applies a type modifier: clears the fields below the allowed range and rounds to the
 * precision. False only when an error was recorded in escontext; without one it raises.
 */
bool AdjustIntervalForTypmod(Interval *interval, int32 typmod, struct Node *escontext);
/* The rank (0 second ... 5 year) of a typmod's least significant field; 0 for none. */
int32 intervaltypmodleastfield(int32 typmod);
/* "-infinity" or "infinity" into str; a finite value is an internal error. */
void EncodeSpecialInterval(const Interval *interval, char *str);

#endif /* UTILS_TIMESTAMP_H */
