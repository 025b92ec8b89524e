/*
 * timestamp.cpp
 *    The timestamp types.
 *
 * PLACEHOLDER until the date and time types exist: the current time and the reload time.
 */
#include "norvex.h"

#include <sys/time.h>

#include "utils/timestamp.h"

/* Seconds from 1970-01-01 to 2000-01-01. */
#define UNIX_EPOCH_TO_TIMESTAMP_EPOCH_SECONDS INT64CONST(946684800)

TimestampTz QzReloadTime = 0;

TimestampTz
GetCurrentTimestamp(void)
{
    struct timeval tp;

    gettimeofday(&tp, nullptr);
    return ((TimestampTz) tp.tv_sec - UNIX_EPOCH_TO_TIMESTAMP_EPOCH_SECONDS) * 1000000 +
           tp.tv_usec;
}
