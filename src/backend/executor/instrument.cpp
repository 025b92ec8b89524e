/*
 * instrument.cpp
 *    Per-node run-time counters for EXPLAIN ANALYZE and for modules that time statements,
 *    and the process-wide usage counters of buffers and of the log.
 *
 * The clock is the monotonic high-resolution counter, read in nanosecond ticks; ticks are
 * turned into seconds only at the end of a loop and for the first-row time. Invariants:
 *   - start_ticks is non-zero exactly while a timed node is inside a call;
 *   - running is true from the first completed call of a loop until its end, so a loop
 *     ends (and counts) at most once;
 *   - the usage counters only grow; a node's usage is the growth between its start and stop.
 * A misuse error (start twice, stop without start, end inside a call) is raised before the
 * record changes, so the record still describes the calls that did complete.
 */
#include "norvex.h"

#include <time.h>

#include "executor/instrument.h"

BufferUsage qzBufferUsage;
WalUsage qzWalUsage;

/* Zero usage: adding a record's usage is taking its difference from this. */
static const BufferUsage no_buffer_usage = {};
static const WalUsage no_wal_usage = {};

/* The counters when this process's part of a parallel query started. */
static BufferUsage parallel_start_buffer_usage;
static WalUsage parallel_start_wal_usage;

/* Ticks per second of the counter: it counts nanoseconds. */
static int64
performance_counter_frequency(void)
{
    return INT64CONST(1000000000);
}

int64
InstrTicksNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64) now.tv_sec * INT64CONST(1000000000) + now.tv_nsec;
}

double
InstrTicksToSecondsAt(int64 ticks, int64 frequency)
{
    int64 nanoseconds = (int64) ((double) ticks * (1000000000.0 / (double) frequency));
    return (double) nanoseconds / 1000000000.0;
}

double
InstrTicksToSeconds(int64 ticks)
{
    return InstrTicksToSecondsAt(ticks, performance_counter_frequency());
}

static void
instr_set_flags(Instrumentation *instr, int32 instrument_options)
{
    instr->timer_on = (instrument_options & INSTR_TIMER) != 0;
    instr->buffers_on = (instrument_options & INSTR_BUFFERS) != 0;
    instr->wal_on = (instrument_options & INSTR_WAL) != 0;
}

Instrumentation *
InstrAlloc(int32 count, int32 instrument_options, bool async_mode)
{
    Instrumentation *instr = (Instrumentation *) palloc0(Max(count, 1) * sizeof(Instrumentation));

    if ((instrument_options & (INSTR_TIMER | INSTR_BUFFERS | INSTR_WAL)) != 0) {
        for (int32 i = 0; i < count; i++) {
            instr_set_flags(&instr[i], instrument_options);
            instr[i].async_mode = async_mode;
        }
    }
    return instr;
}

void
InstrInit(Instrumentation *instr, int32 instrument_options)
{
    memset(instr, 0, sizeof(Instrumentation));
    instr_set_flags(instr, instrument_options);
}

void
InstrStartNode(Instrumentation *instr)
{
    if (instr->timer_on) {
        if (instr->start_ticks != 0)
            elog(ERROR, "InstrStartNode called twice in a row");
        instr->start_ticks = InstrTicksNow();
    }
    if (instr->buffers_on)
        instr->buffers_at_start = qzBufferUsage;
    if (instr->wal_on)
        instr->wal_at_start = qzWalUsage;
}

void
InstrStopNode(Instrumentation *instr, double rows)
{
    if (instr->timer_on && instr->start_ticks == 0)
        elog(ERROR, "InstrStopNode called without start");

    double rows_before = instr->row_count;
    instr->row_count += rows;

    if (instr->timer_on) {
        instr->elapsed_ticks += InstrTicksNow() - instr->start_ticks;
        instr->start_ticks = 0;
    }
    if (instr->buffers_on)
        BufferUsageAccumDiff(&instr->buffers, &qzBufferUsage, &instr->buffers_at_start);
    if (instr->wal_on)
        WalUsageAccumDiff(&instr->wal, &qzWalUsage, &instr->wal_at_start);

    /*
     * A synchronous node's first-row time is that of its first call, rows or not; an
     * asynchronous node's is that of the call that brought its first row.
     */
    if (!instr->running) {
        instr->running = true;
        instr->first_row_time = InstrTicksToSeconds(instr->elapsed_ticks);
    } else if (instr->async_mode && rows_before < 1.0) {
        instr->first_row_time = InstrTicksToSeconds(instr->elapsed_ticks);
    }
}

void
InstrUpdateTupleCount(Instrumentation *instr, double rows)
{
    instr->row_count += rows;
}

void
InstrEndLoop(Instrumentation *instr)
{
    /* Nothing ran in this loop, or it was closed already. */
    if (!instr->running)
        return;
    if (instr->start_ticks != 0)
        elog(ERROR, "InstrEndLoop called on running node");

    instr->total_startup += instr->first_row_time;
    instr->total_time += InstrTicksToSeconds(instr->elapsed_ticks);
    instr->total_rows += instr->row_count;
    instr->loops += 1;

    instr->running = false;
    instr->start_ticks = 0;
    instr->elapsed_ticks = 0;
    instr->first_row_time = 0;
    instr->row_count = 0;
}

void
InstrAggNode(Instrumentation *dst, const Instrumentation *add)
{
    if (!dst->running && add->running) {
        dst->running = true;
        dst->first_row_time = add->first_row_time;
    } else if (dst->running && add->running && add->first_row_time < dst->first_row_time) {
        dst->first_row_time = add->first_row_time;
    }

    dst->elapsed_ticks += add->elapsed_ticks;
    dst->row_count += add->row_count;
    dst->total_startup += add->total_startup;
    dst->total_time += add->total_time;
    dst->total_rows += add->total_rows;
    dst->total_rows2 += add->total_rows2;
    dst->loops += add->loops;
    dst->filtered1 += add->filtered1;
    dst->filtered2 += add->filtered2;

    if (dst->buffers_on)
        BufferUsageAccumDiff(&dst->buffers, &add->buffers, &no_buffer_usage);
    if (dst->wal_on)
        WalUsageAccumDiff(&dst->wal, &add->wal, &no_wal_usage);
}

void
InstrStartParallelQuery(void)
{
    parallel_start_buffer_usage = qzBufferUsage;
    parallel_start_wal_usage = qzWalUsage;
}

void
InstrEndParallelQuery(BufferUsage *bufusage, WalUsage *walusage)
{
    memset(bufusage, 0, sizeof(BufferUsage));
    memset(walusage, 0, sizeof(WalUsage));
    BufferUsageAccumDiff(bufusage, &qzBufferUsage, &parallel_start_buffer_usage);
    WalUsageAccumDiff(walusage, &qzWalUsage, &parallel_start_wal_usage);
}

void
InstrAccumParallelQuery(const BufferUsage *bufusage, const WalUsage *walusage)
{
    BufferUsageAccumDiff(&qzBufferUsage, bufusage, &no_buffer_usage);
    WalUsageAccumDiff(&qzWalUsage, walusage, &no_wal_usage);
}

void
BufferUsageAccumDiff(BufferUsage *dst, const BufferUsage *add, const BufferUsage *sub)
{
    dst->shared_hit += add->shared_hit - sub->shared_hit;
    dst->shared_read += add->shared_read - sub->shared_read;
    dst->shared_dirtied += add->shared_dirtied - sub->shared_dirtied;
    dst->shared_written += add->shared_written - sub->shared_written;
    dst->local_hit += add->local_hit - sub->local_hit;
    dst->local_read += add->local_read - sub->local_read;
    dst->local_dirtied += add->local_dirtied - sub->local_dirtied;
    dst->local_written += add->local_written - sub->local_written;
    dst->temp_read += add->temp_read - sub->temp_read;
    dst->temp_written += add->temp_written - sub->temp_written;
    dst->shared_read_time += add->shared_read_time - sub->shared_read_time;
    dst->shared_write_time += add->shared_write_time - sub->shared_write_time;
    dst->local_read_time += add->local_read_time - sub->local_read_time;
    dst->local_write_time += add->local_write_time - sub->local_write_time;
    dst->temp_read_time += add->temp_read_time - sub->temp_read_time;
    dst->temp_write_time += add->temp_write_time - sub->temp_write_time;
}

void
WalUsageAccumDiff(WalUsage *dst, const WalUsage *add, const WalUsage *sub)
{
    dst->wal_records += add->wal_records - sub->wal_records;
    dst->wal_fpi += add->wal_fpi - sub->wal_fpi;
    dst->wal_bytes += add->wal_bytes - sub->wal_bytes;
    dst->wal_buffers_full += add->wal_buffers_full - sub->wal_buffers_full;
}
