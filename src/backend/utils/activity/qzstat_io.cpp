/*
 * qzstat_io.cpp
 *    I/O statistics of the process: operations counted by object, context and kind.
 *
 * PLACEHOLDER until the statistics subsystem exists: operations are counted and timed in the
 * process's pending counters, which nothing reports yet.
 */
#include "norvex.h"

#include <ctime>

#include "qzstat.h"

QzStat_PendingIO PendingIOStats;

int64
qzstat_prepare_io_time(bool track_io_guc)
{
    if (!track_io_guc)
        return 0;

    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64) now.tv_sec * 1000000000 + now.tv_nsec;
}

void
qzstat_count_io_op_time(IOObject io_object, IOContext io_context, IOOp io_op, int64 start_time,
                        uint32 count, uint64 bytes)
{
    PendingIOStats.counts[io_object][io_context][io_op] += count;
    PendingIOStats.bytes[io_object][io_context][io_op] += bytes;
    if (start_time != 0)
        PendingIOStats.times[io_object][io_context][io_op] +=
            qzstat_prepare_io_time(true) - start_time;
}
