/*
 * instrument_test.cpp
 *    Node counters through their loops (timed, rows only, asynchronous), misuse errors that
 *    leave the record usable, buffer and log usage deltas, adding workers' records and
 *    usage to the leader's, and the conversion of ticks to seconds.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <vector>

#include "error_capture.h"
#include "executor/instrument.h"

namespace {

/* Every counter of a usage record, in declaration order, as an array. */
int64 *
instrument_buffer_counters(BufferUsage *usage)
{
    static_assert(sizeof(BufferUsage) == 16 * sizeof(int64));
    return (int64 *) usage;
}

TEST(InstrumentTest, AllocSetsFlagsFromTheOptions)
{
    struct Case
    {
        int32 options;
        bool async;
        bool timer, buffers, wal, async_mode;
    };
    const Case cases[] = {
        {INSTR_TIMER, false, true, false, false, false},
        {INSTR_BUFFERS | INSTR_WAL, true, false, true, true, true},
        {INSTR_TIMER | INSTR_BUFFERS | INSTR_WAL, false, true, true, true, false},
        /* Rows only: no clock, no usage, and not even the asynchronous flag. */
        {INSTR_ROWS, true, false, false, false, false},
        {0, true, false, false, false, false},
    };
    for (const Case &c : cases) {
        Instrumentation *records = InstrAlloc(3, c.options, c.async);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(records[i].timer_on, c.timer) << c.options;
            EXPECT_EQ(records[i].buffers_on, c.buffers) << c.options;
            EXPECT_EQ(records[i].wal_on, c.wal) << c.options;
            EXPECT_EQ(records[i].async_mode, c.async_mode) << c.options;
            EXPECT_EQ(records[i].loops, 0);
            EXPECT_FALSE(records[i].running);
        }
        pfree(records);
    }

    Instrumentation record;
    memset(&record, 0x7f, sizeof(record));
    InstrInit(&record, INSTR_TIMER | INSTR_WAL);
    EXPECT_TRUE(record.timer_on);
    EXPECT_FALSE(record.buffers_on);
    EXPECT_TRUE(record.wal_on);
    EXPECT_FALSE(record.async_mode);
    EXPECT_EQ(record.total_rows, 0);
    EXPECT_EQ(record.buffers.shared_hit, 0);
}

TEST(InstrumentTest, TimedLoopsAccumulate)
{
    Instrumentation *instr = InstrAlloc(1, INSTR_TIMER, false);

    /* A loop that never ran ends without counting. */
    InstrEndLoop(instr);
    EXPECT_EQ(instr->loops, 0);

    InstrStartNode(instr);
    EXPECT_NE(instr->start_ticks, 0);
    InstrStopNode(instr, 0);
    /* The first call makes the loop running, rows or not; its time is the first-row time. */
    EXPECT_TRUE(instr->running);
    EXPECT_EQ(instr->start_ticks, 0);
    double first = instr->first_row_time;
    EXPECT_EQ(first, InstrTicksToSeconds(instr->elapsed_ticks));
    for (int call = 0; call < 3; call++) {
        InstrStartNode(instr);
        InstrStopNode(instr, 1);
    }
    InstrUpdateTupleCount(instr, 2);
    EXPECT_EQ(instr->first_row_time, first);
    EXPECT_EQ(instr->row_count, 5);
    int64 elapsed = instr->elapsed_ticks;

    InstrEndLoop(instr);
    EXPECT_EQ(instr->loops, 1);
    EXPECT_EQ(instr->total_rows, 5);
    EXPECT_EQ(instr->total_startup, first);
    EXPECT_EQ(instr->total_time, InstrTicksToSeconds(elapsed));
    EXPECT_FALSE(instr->running);
    EXPECT_EQ(instr->elapsed_ticks, 0);
    EXPECT_EQ(instr->row_count, 0);
    EXPECT_EQ(instr->first_row_time, 0);

    /* Closing it again changes nothing; a second loop adds to the totals. */
    InstrEndLoop(instr);
    EXPECT_EQ(instr->loops, 1);
    InstrStartNode(instr);
    InstrStopNode(instr, 4);
    InstrEndLoop(instr);
    EXPECT_EQ(instr->loops, 2);
    EXPECT_EQ(instr->total_rows, 9);
    pfree(instr);
}

TEST(InstrumentTest, RowsOnlyNeverReadsTheClockOrUsage)
{
    Instrumentation *instr = InstrAlloc(1, INSTR_ROWS, false);
    InstrStartNode(instr);
    qzBufferUsage.shared_hit += 5;
    qzWalUsage.wal_records += 5;
    EXPECT_EQ(instr->start_ticks, 0);
    InstrStopNode(instr, 3);
    /* Stopping twice is fine: without the clock there is no pairing to check. */
    InstrStopNode(instr, 1);
    EXPECT_EQ(instr->row_count, 4);
    EXPECT_EQ(instr->elapsed_ticks, 0);
    EXPECT_EQ(instr->buffers.shared_hit, 0);
    EXPECT_EQ(instr->wal.wal_records, 0);
    InstrEndLoop(instr);
    EXPECT_EQ(instr->loops, 1);
    EXPECT_EQ(instr->total_rows, 4);
    EXPECT_EQ(instr->total_time, 0);
    pfree(instr);
}

TEST(InstrumentTest, AsynchronousFirstRowTimeIsThatOfTheFirstRow)
{
    Instrumentation *async = InstrAlloc(1, INSTR_TIMER, true);
    Instrumentation *sync = InstrAlloc(1, INSTR_TIMER, false);

    for (Instrumentation *instr : {async, sync}) {
        for (double rows : {0.0, 0.0, 1.0, 1.0}) {
            InstrStartNode(instr);
            /* Make every call take time, so the calls' first-row times differ. */
            int64 begin = InstrTicksNow();
            while (InstrTicksNow() - begin < 20000) {
            }
            InstrStopNode(instr, rows);
            if (rows == 1.0 && instr->row_count == 1.0 && instr == async)
                EXPECT_EQ(instr->first_row_time, InstrTicksToSeconds(instr->elapsed_ticks));
        }
    }
    /* The synchronous node keeps the time of its first call, the asynchronous one moved on. */
    EXPECT_GT(async->first_row_time, sync->first_row_time);
    EXPECT_LT(async->first_row_time, InstrTicksToSeconds(async->elapsed_ticks));
    pfree(async);
    pfree(sync);
}

TEST(InstrumentTest, MisuseIsReportedAndLeavesTheRecordUsable)
{
    Instrumentation *instr = InstrAlloc(1, INSTR_TIMER, false);

    ErrorData *error = capture_error([&] { InstrStopNode(instr, 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "InstrStopNode called without start");
    EXPECT_EQ(instr->row_count, 0);
    EXPECT_FALSE(instr->running);

    InstrStartNode(instr);
    int64 started = instr->start_ticks;
    error = capture_error([&] { InstrStartNode(instr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "InstrStartNode called twice in a row");
    EXPECT_EQ(instr->start_ticks, started);

    InstrStopNode(instr, 1);
    InstrStartNode(instr);
    error = capture_error([&] { InstrEndLoop(instr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "InstrEndLoop called on running node");
    EXPECT_EQ(instr->loops, 0);

    /* The call in progress completes and the loop closes normally. */
    InstrStopNode(instr, 1);
    InstrEndLoop(instr);
    EXPECT_EQ(instr->loops, 1);
    EXPECT_EQ(instr->total_rows, 2);
    pfree(instr);
}

TEST(InstrumentTest, UsageIsCountedOnlyInsideCalls)
{
    Instrumentation *instr = InstrAlloc(1, INSTR_BUFFERS | INSTR_WAL, false);

    InstrStartNode(instr);
    qzBufferUsage.shared_hit += 3;
    qzBufferUsage.local_written += 1;
    qzBufferUsage.temp_read_time += 40;
    qzWalUsage.wal_records += 2;
    qzWalUsage.wal_bytes += 100;
    InstrStopNode(instr, 1);

    /* Work between calls belongs to somebody else. */
    qzBufferUsage.shared_hit += 1000;
    qzWalUsage.wal_records += 1000;

    InstrStartNode(instr);
    qzBufferUsage.shared_hit += 2;
    qzWalUsage.wal_fpi += 1;
    InstrStopNode(instr, 1);

    EXPECT_EQ(instr->buffers.shared_hit, 5);
    EXPECT_EQ(instr->buffers.local_written, 1);
    EXPECT_EQ(instr->buffers.temp_read_time, 40);
    EXPECT_EQ(instr->wal.wal_records, 2);
    EXPECT_EQ(instr->wal.wal_bytes, 100u);
    EXPECT_EQ(instr->wal.wal_fpi, 1);
    pfree(instr);
}

TEST(InstrumentTest, DifferencesCoverEveryCounter)
{
    BufferUsage dst = {}, add = {}, sub = {};
    for (int i = 0; i < 16; i++) {
        instrument_buffer_counters(&dst)[i] = 1000 * (i + 1);
        instrument_buffer_counters(&add)[i] = 100 + i;
        instrument_buffer_counters(&sub)[i] = i;
    }
    BufferUsageAccumDiff(&dst, &add, &sub);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(instrument_buffer_counters(&dst)[i], 1000 * (i + 1) + 100) << "counter " << i;

    WalUsage wal = {1, 2, 3, 4};
    const WalUsage wal_add = {10, 20, 30, 40};
    const WalUsage wal_sub = {5, 6, 7, 8};
    WalUsageAccumDiff(&wal, &wal_add, &wal_sub);
    EXPECT_EQ(wal.wal_records, 6);
    EXPECT_EQ(wal.wal_fpi, 16);
    EXPECT_EQ(wal.wal_bytes, 26u);
    EXPECT_EQ(wal.wal_buffers_full, 36);
}

TEST(InstrumentTest, WorkersRecordsAddUpInTheLeader)
{
    struct Case
    {
        bool dst_running;
        double dst_first;
        bool add_running;
        double add_first;
        bool expected_running;
        double expected_first;
    };
    const Case cases[] = {
        {false, 0, true, 0.5, true, 0.5},   /* the worker's first row is the first */
        {true, 0.3, true, 0.5, true, 0.3},  /* the earlier of two */
        {true, 0.7, true, 0.5, true, 0.5},
        {true, 0.3, false, 0.1, true, 0.3}, /* a worker that did not run says nothing */
        {false, 0, false, 0.1, false, 0},
    };
    for (const Case &c : cases) {
        Instrumentation dst = {}, add = {};
        dst.running = c.dst_running;
        dst.first_row_time = c.dst_first;
        add.running = c.add_running;
        add.first_row_time = c.add_first;
        InstrAggNode(&dst, &add);
        EXPECT_EQ(dst.running, c.expected_running);
        EXPECT_EQ(dst.first_row_time, c.expected_first);
    }

    Instrumentation leader = {}, worker = {};
    leader.buffers_on = true;
    leader.loops = 1;
    leader.total_rows = 10;
    worker.elapsed_ticks = 7;
    worker.row_count = 2;
    worker.total_startup = 0.25;
    worker.total_time = 1.5;
    worker.total_rows = 20;
    worker.total_rows2 = 3;
    worker.loops = 2;
    worker.filtered1 = 4;
    worker.filtered2 = 5;
    worker.buffers.shared_read = 8;
    worker.wal.wal_records = 9;
    InstrAggNode(&leader, &worker);
    EXPECT_EQ(leader.elapsed_ticks, 7);
    EXPECT_EQ(leader.row_count, 2);
    EXPECT_EQ(leader.total_startup, 0.25);
    EXPECT_EQ(leader.total_time, 1.5);
    EXPECT_EQ(leader.total_rows, 30);
    EXPECT_EQ(leader.total_rows2, 3);
    EXPECT_EQ(leader.loops, 3);
    EXPECT_EQ(leader.filtered1, 4);
    EXPECT_EQ(leader.filtered2, 5);
    EXPECT_EQ(leader.buffers.shared_read, 8);
    /* The leader does not count log usage, so the worker's is not added. */
    EXPECT_EQ(leader.wal.wal_records, 0);
}

TEST(InstrumentTest, ParallelQueryUsageTravelsToTheLeader)
{
    InstrStartParallelQuery();
    qzBufferUsage.shared_read += 6;
    qzBufferUsage.temp_written += 2;
    qzWalUsage.wal_bytes += 80;

    BufferUsage worker_buffers;
    WalUsage worker_wal;
    memset(&worker_buffers, 0x55, sizeof(worker_buffers));
    memset(&worker_wal, 0x55, sizeof(worker_wal));
    InstrEndParallelQuery(&worker_buffers, &worker_wal);
    EXPECT_EQ(worker_buffers.shared_read, 6);
    EXPECT_EQ(worker_buffers.temp_written, 2);
    EXPECT_EQ(worker_buffers.shared_hit, 0);
    EXPECT_EQ(worker_wal.wal_bytes, 80u);
    EXPECT_EQ(worker_wal.wal_records, 0);

    /* The leader's node, stopped after the workers reported, includes their work. */
    Instrumentation *gather = InstrAlloc(1, INSTR_BUFFERS | INSTR_WAL, false);
    InstrStartNode(gather);
    InstrAccumParallelQuery(&worker_buffers, &worker_wal);
    InstrStopNode(gather, 0);
    EXPECT_EQ(gather->buffers.shared_read, 6);
    EXPECT_EQ(gather->wal.wal_bytes, 80u);
    pfree(gather);
}

TEST(InstrumentTest, TicksBecomeSecondsTruncatedToNanoseconds)
{
    struct Case
    {
        int64 ticks;
        int64 frequency;
        double seconds;
    };
    const Case cases[] = {
        {1500, 1000000000, 1.5e-6},
        {7, 3000000000, 2e-9},        /* 2.33 ns */
        {5, 2000000000, 2e-9},        /* 2.5 ns */
        {3, 10000000, 300e-9},        /* a slower counter */
        {0, 1000000000, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(InstrTicksToSecondsAt(c.ticks, c.frequency), c.seconds) << c.ticks;

    /* This counter ticks in nanoseconds. */
    EXPECT_DOUBLE_EQ(InstrTicksToSeconds(2500000000), 2.5);
    int64 before = InstrTicksNow();
    EXPECT_GT(before, 0);
    EXPECT_GE(InstrTicksNow(), before);
}

} // namespace
