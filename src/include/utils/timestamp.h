/*
 * utils/timestamp.h
 *    Timestamps: microseconds since 2000-01-01 00:00:00 UTC.
 *
 * PLACEHOLDER until the date and time types exist: the current time and the time of the last
 * configuration reload.
 */
#ifndef UTILS_TIMESTAMP_H
#define UTILS_TIMESTAMP_H

typedef int64 TimestampTz;

/* The current time. */
TimestampTz GetCurrentTimestamp(void);

/* When the configuration files were last read. */
extern QZ_EXPORT TimestampTz QzReloadTime;

#endif /* UTILS_TIMESTAMP_H */
