/*
 * utils/timestamp.h
 *    Timestamps: 64-bit microseconds since 2000-01-01 00:00:00 UTC.
 *
 * PLACEHOLDER until the date and time subsystem builds the timestamp types: only reading
 * the clock and splitting a difference are here.
 */
#ifndef UTILS_TIMESTAMP_H
#define UTILS_TIMESTAMP_H

typedef int64 Timestamp;
typedef int64 TimestampTz;

#define USECS_PER_SEC INT64CONST(1000000)

#define TimestampTzPlusMilliseconds(tz, ms) ((tz) + ((ms) * INT64CONST(1000)))

/* The current time. */
TimestampTz GetCurrentTimestamp(void);

/* stop - start in whole seconds and microseconds; both 0 when stop is not after start. */
void TimestampDifference(TimestampTz start, TimestampTz stop, long *seconds, int *microseconds);

#endif /* UTILS_TIMESTAMP_H */
