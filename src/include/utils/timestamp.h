/*
 * utils/timestamp.h
 *    Timestamps: 64-bit microseconds since 2000-01-01 00:00:00 UTC.
 *
 * PLACEHOLDER until the date and time subsystem builds the timestamp types: only reading
 * the clock, splitting a difference and converting Unix seconds are here.
 */
#ifndef UTILS_TIMESTAMP_H
#define UTILS_TIMESTAMP_H

typedef int64 Timestamp;
typedef int64 TimestampTz;

#define USECS_PER_SEC INT64CONST(1000000)

#define TimestampTzPlusMilliseconds(tz, ms) ((tz) + ((ms) * INT64CONST(1000)))

static inline Datum TimestampTzGetDatum(TimestampTz X) { return Int64GetDatum(X); }
static inline TimestampTz DatumGetTimestampTz(Datum X) { return DatumGetInt64(X); }

/* The current time. */
TimestampTz GetCurrentTimestamp(void);

/* When the configuration files were last read. */
extern QZ_EXPORT TimestampTz QzReloadTime;

/* stop - start in whole seconds and microseconds; both 0 when stop is not after start. */
void TimestampDifference(TimestampTz start, TimestampTz stop, long *seconds, int *microseconds);

/* Unix seconds as a timestamp. */
TimestampTz time_t_to_timestamptz(int64 seconds);

#endif /* UTILS_TIMESTAMP_H */
