/*
 * timestamp.cpp
 *    Timestamps.
 *
 * PLACEHOLDER until the date and time subsystem builds the timestamp types: reading the
 * clock (the system's real-time clock, shifted to the 2000-01-01 epoch), splitting a
 * difference, converting Unix seconds, and the time of the last configuration reload.
 */
#include "norvex.h"

#include <ctime>

#include "utils/timestamp.h"

/* Seconds from 1970-01-01 to 2000-01-01. */
#define UNIX_TO_TIMESTAMP_EPOCH_SECONDS INT64CONST(946684800)

TimestampTz QzReloadTime = 0;

TimestampTz
GetCurrentTimestamp(void)
{
    struct timespec now;

    clock_gettime(CLOCK_REALTIME, &now);
    return ((int64) now.tv_sec - UNIX_TO_TIMESTAMP_EPOCH_SECONDS) * USECS_PER_SEC +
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

TimestampTz
time_t_to_timestamptz(int64 seconds)
{
    return (seconds - UNIX_TO_TIMESTAMP_EPOCH_SECONDS) * USECS_PER_SEC;
}
