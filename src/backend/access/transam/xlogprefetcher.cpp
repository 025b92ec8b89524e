/*
 * xlogprefetcher.cpp
 *    The read-ahead queue of recovery: it sits between the redo loop and the log reader,
 *    remembers the log positions whose decoding it started ahead of replay, and publishes
 *    statistics in shared memory ("XLogPrefetchStats").
 *
 * This system issues no read-ahead advice for data blocks, so block prefetching is never
 * enabled: the queue holds at most one entry and each read decodes exactly the record that
 * replay needs next. recovery_prefetch therefore refuses "on"; "try" and "off" behave alike.
 *
 * Only the startup process reads through a prefetcher and writes the three distance fields;
 * any process may reset or read the counters, which are 64-bit atomics.
 */
#include "norvex.h"

#include "access/xlogprefetcher.h"

#include "access/xlog_internal.h"
#include "access/xlogreader.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/fmgrprotos.h"
#include "utils/timestamp.h"
#include "utils/tuplestore.h"

typedef struct XLogPrefetchStats
{
    int64 reset_time;
    uint64 prefetch;
    uint64 hit;
    uint64 skip_init;
    uint64 skip_new;
    uint64 skip_fpw;
    uint64 skip_rep;
    int32 wal_distance;
    int32 block_distance;
    int32 io_depth;
} XLogPrefetchStats;

static XLogPrefetchStats *SharedStats = nullptr;

/* Answers of the queue's next-entry routine. */
typedef enum QueueAnswer
{
    QUEUE_NO_IO,
    QUEUE_IO_STARTED,
    QUEUE_TRY_AGAIN,
} QueueAnswer;

typedef struct QueueSlot
{
    bool io_started;
    XLogRecPtr position;
} QueueSlot;

typedef struct ReadAheadQueue
{
    uint32 max_inflight;
    uint32 inflight;
    uint32 completed;
    uint32 head;
    uint32 tail;
    uint32 size;
    QueueSlot slots[2]; /* size: the maximum distance plus one */
} ReadAheadQueue;

struct XLogPrefetcher
{
    XLogReaderState *reader;
    ReadAheadQueue *queue;
    XLogRecPtr no_readahead_until;
    XLogRecPtr next_stats_position;
    uint32 reconfigure_count;
};

static uint32 reconfigure_count = 0;

Size
XLogPrefetchShmemSize(void)
{
    return sizeof(XLogPrefetchStats);
}

static void
reset_counters(void)
{
    __atomic_store_n(&SharedStats->reset_time, GetCurrentTimestamp(), __ATOMIC_SEQ_CST);
    uint64 *counters[] = {&SharedStats->prefetch, &SharedStats->hit, &SharedStats->skip_init,
                          &SharedStats->skip_new, &SharedStats->skip_fpw, &SharedStats->skip_rep};
    for (uint64 *counter : counters)
        (void) __atomic_exchange_n(counter, (uint64) 0, __ATOMIC_SEQ_CST);
}

void
XLogPrefetchShmemInit(void)
{
    bool found;
    SharedStats = (XLogPrefetchStats *) ShmemInitStruct("XLogPrefetchStats",
                                                        sizeof(XLogPrefetchStats), &found);
    if (found)
        return;
    memset(SharedStats, 0, sizeof(XLogPrefetchStats));
    reset_counters();
}

void
XLogPrefetchResetStats(void)
{
    reset_counters();
}

void
XLogPrefetchReconfigure(void)
{
    reconfigure_count++;
}

XLogPrefetcher *
XLogPrefetcherAllocate(XLogReaderState *reader)
{
    XLogPrefetcher *prefetcher = (XLogPrefetcher *) palloc0(sizeof(XLogPrefetcher));
    prefetcher->reader = reader;
    /* One behind, so that the queue is built at the first read. */
    prefetcher->reconfigure_count = reconfigure_count - 1;
    if (SharedStats != nullptr) {
        SharedStats->wal_distance = 0;
        SharedStats->block_distance = 0;
        SharedStats->io_depth = 0;
    }
    return prefetcher;
}

void
XLogPrefetcherFree(XLogPrefetcher *prefetcher)
{
    if (prefetcher->queue != nullptr)
        pfree(prefetcher->queue);
    pfree(prefetcher);
}

XLogReaderState *
XLogPrefetcherGetReader(XLogPrefetcher *prefetcher)
{
    return prefetcher->reader;
}

void
XLogPrefetcherBeginRead(XLogPrefetcher *prefetcher, XLogRecPtr position)
{
    prefetcher->reconfigure_count--;
    prefetcher->no_readahead_until = InvalidXLogRecPtr;
    XLogBeginRead(prefetcher->reader, position);
}

void
XLogPrefetcherComputeStats(XLogPrefetcher *prefetcher)
{
    if (SharedStats == nullptr)
        return;
    XLogReaderState *reader = prefetcher->reader;
    int32 distance = 0;
    if (reader->queueHead != nullptr && reader->queueTail != nullptr)
        distance = (int32) (reader->queueTail->lsn - reader->queueHead->lsn);
    ReadAheadQueue *queue = prefetcher->queue;
    SharedStats->wal_distance = distance;
    SharedStats->block_distance = queue != nullptr ? (int32) (queue->inflight + queue->completed) : 0;
    SharedStats->io_depth = queue != nullptr ? (int32) queue->inflight : 0;
    prefetcher->next_stats_position = reader->readRecordStart + XLOG_BLCKSZ;
}

/* The queue's next-entry routine: decodes one record ahead of replay. */
static QueueAnswer
next_queue_entry(XLogPrefetcher *prefetcher, XLogRecPtr *position)
{
    XLogReaderState *reader = prefetcher->reader;
    XLogRecPtr replaying = reader->readRecordStart;
    bool non_blocking = XLogReaderHasQueuedRecordOrError(reader);

    if (non_blocking && replaying < prefetcher->no_readahead_until)
        return QUEUE_TRY_AGAIN;
    DecodedXLogRecord *record = XLogReadAhead(reader, non_blocking);
    if (record == nullptr) {
        if (non_blocking && reader->queueTail != nullptr)
            prefetcher->no_readahead_until = reader->queueTail->lsn;
        return QUEUE_TRY_AGAIN;
    }
    /* No block is ever prefetched: the entry completes at the next release. */
    *position = InvalidXLogRecPtr;
    return QUEUE_NO_IO;
}

static void
rebuild_queue(XLogPrefetcher *prefetcher)
{
    const uint32 max_inflight = 1;
    const uint32 max_distance = 1;
    if (prefetcher->queue != nullptr)
        pfree(prefetcher->queue);
    uint32 size = max_distance + 1;
    Assert(size <= lengthof(((ReadAheadQueue *) nullptr)->slots));
    ReadAheadQueue *queue = (ReadAheadQueue *) palloc0(sizeof(ReadAheadQueue));
    queue->max_inflight = max_inflight;
    queue->size = size;
    prefetcher->queue = queue;
    prefetcher->reconfigure_count = reconfigure_count;
}

XLogRecord *
XLogPrefetcherReadRecord(XLogPrefetcher *prefetcher, char **errmsg)
{
    XLogReaderState *reader = prefetcher->reader;
    if (prefetcher->reconfigure_count != reconfigure_count)
        rebuild_queue(prefetcher);
    ReadAheadQueue *queue = prefetcher->queue;

    XLogRecPtr replayed_up_to = XLogReleasePreviousRecord(reader);

    /* Entries below what replay has finished are complete. */
    while (queue->tail != queue->head && queue->slots[queue->tail].position < replayed_up_to) {
        if (queue->slots[queue->tail].io_started)
            queue->inflight--;
        else
            queue->completed--;
        queue->tail = (queue->tail + 1) % queue->size;
    }

    if (!XLogReaderHasQueuedRecordOrError(reader)) {
        while (queue->inflight < queue->max_inflight &&
               queue->inflight + queue->completed < queue->size - 1) {
            XLogRecPtr position = InvalidXLogRecPtr;
            QueueAnswer answer = next_queue_entry(prefetcher, &position);
            if (answer == QUEUE_TRY_AGAIN)
                break;
            queue->slots[queue->head].io_started = answer == QUEUE_IO_STARTED;
            queue->slots[queue->head].position = position;
            if (answer == QUEUE_IO_STARTED)
                queue->inflight++;
            else
                queue->completed++;
            queue->head = (queue->head + 1) % queue->size;
        }
    }

    DecodedXLogRecord *record = XLogNextRecord(reader, errmsg);
    if (record == nullptr)
        return nullptr;
    if (record->lsn >= prefetcher->next_stats_position)
        XLogPrefetcherComputeStats(prefetcher);
    return &record->header;
}

bool
check_recovery_prefetch(int *new_value, void **extra, GucSource source)
{
    if (*new_value == RECOVERY_PREFETCH_ON) {
        GUC_check_errdetail("\"recovery_prefetch\" is not supported on platforms that lack "
                            "support for issuing read-ahead advice.");
        return false;
    }
    return true;
}

void
assign_recovery_prefetch(int new_value, void *extra)
{
    recovery_prefetch = new_value;
    if (MyBackendType == B_STARTUP)
        XLogPrefetchReconfigure();
}

/* One row: the reset time, the six counters, and the three distances. */
Datum
qz_stat_get_recovery_prefetch(QZ_FUNCTION_ARGS)
{
    InitMaterializedSRF(fcinfo, 0);
    SetResultInfo *result_info = (SetResultInfo *) fcinfo->result_info;
    Datum values[10];
    bool nulls[10] = {};
    values[0] = TimestampTzGetDatum(__atomic_load_n(&SharedStats->reset_time, __ATOMIC_SEQ_CST));
    uint64 *counters[] = {&SharedStats->prefetch, &SharedStats->hit, &SharedStats->skip_init,
                          &SharedStats->skip_new, &SharedStats->skip_fpw, &SharedStats->skip_rep};
    for (int i = 0; i < 6; i++)
        values[1 + i] = Int64GetDatum((int64) __atomic_load_n(counters[i], __ATOMIC_SEQ_CST));
    values[7] = Int32GetDatum(SharedStats->wal_distance);
    values[8] = Int32GetDatum(SharedStats->block_distance);
    values[9] = Int32GetDatum(SharedStats->io_depth);
    tuplestore_putvalues(result_info->set_result, result_info->set_desc, values, nulls);
    return (Datum) 0;
}
