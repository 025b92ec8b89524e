/*
 * checkpointer.cpp
 *    The checkpointer: the process that writes every checkpoint (and restartpoint) of the
 *    running cluster and the shutdown checkpoint, and the only process that syncs relation
 *    files; other processes reach it through its shared state.
 *
 * Requests: any process ORs its CHECKPOINT_* flags into pending_flags under the spinlock and
 * sets the checkpointer's latch. The checkpointer takes all pending flags at once, bumps
 * `started`, and sets `done` = `started` when the checkpoint ends (`failed` counts the ones
 * that ended with an error). A waiter remembers `started` before its request, waits for it to
 * move, then for `done` to reach the moved value: a checkpoint already running when the
 * request arrived does not satisfy it.
 *
 * Sync requests: other processes append them to a bounded queue under CheckpointerCommLock;
 * the checkpointer copies the queue out under the lock and hands the copies to the pending
 * table afterwards, so the lock is held only to copy. A full queue is first compacted
 * (an entry is dropped only when an identical entry follows it, which keeps the order of
 * sync, forget and unlink requests of one file); when nothing can be dropped the producer
 * syncs the file itself.
 *
 * Invariants:
 *  - `started` and `done` only move forward (modulo 2^32) and both condition variables are
 *    broadcast after every change, on the error path too;
 *  - no lock is held while sleeping or while setting a latch;
 *  - entries leave the shared queue before they are remembered, inside a critical section:
 *    an error while remembering them cannot lose a request silently.
 */
#include "norvex.h"

#include <atomic>
#include <ctime>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogrecovery.h"
#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "overhold/auxprocess.h"
#include "overhold/checkpointer.h"
#include "overhold/checkpointer_internal.h"
#include "overhold/interrupt.h"
#include "port/process.h"
#include "qzstat.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/condition_variable.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/pmsignal.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/smgr.h"
#include "storage/spin.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"
#include "utils/wait_event.h"

/* Set by every request made through RequestCheckpoint. */
#define CHECKPOINT_REQUESTED 0x0040

/* The queue never grows beyond this many entries, whatever the buffer count. */
#define MAX_SYNC_QUEUE_ENTRIES 10000000

/* Buffer writes between absorptions while a checkpoint is behind schedule. */
#define WRITES_PER_ABSORB 1000

/* A failed restartpoint is retried this many seconds later. */
#define RESTARTPOINT_RETRY_SECONDS 15

/* Attempts, 100 ms apart, to find the checkpointer's latch. */
#define NOTIFY_ATTEMPTS 600

CheckpointerShared *CheckpointerShmem = nullptr;

/* State of the checkpointer process itself. */
static int64 last_checkpoint_start = 0;
static int64 last_switch_time = 0;
static bool checkpoint_active = false;
static XLogRecPtr checkpoint_start_position = InvalidXLogRecPtr;
static TimestampTz checkpoint_start_time = 0;
static double cached_progress = 0.0;
static int absorb_countdown = WRITES_PER_ABSORB;
static volatile sig_atomic_t shutdown_checkpoint_requested = false;

/* Of any other process: the `done` value seen by its last FirstCallSinceLastCheckpoint. */
static int last_seen_done = 0;

static int64
now_seconds(void)
{
    return (int64) time(nullptr);
}

Size
CheckpointerShmemSize(void)
{
    Size capacity = Min((Size) NBuffers, (Size) MAX_SYNC_QUEUE_ENTRIES);

    return add_size(offsetof(CheckpointerShared, queue_entries),
                    mul_size(capacity, sizeof(SyncQueueEntry)));
}

void
CheckpointerShmemInit(void)
{
    Size size = CheckpointerShmemSize();
    bool found;

    CheckpointerShmem = (CheckpointerShared *) ShmemInitStruct("Checkpointer Data", size, &found);
    if (found)
        return;

    /* Zero-filled, reserved fields of the entries included: compaction compares bytes. */
    memset(CheckpointerShmem, 0, size);
    SpinLockInit(&CheckpointerShmem->lock);
    CheckpointerShmem->queue_capacity = (int32) Min(NBuffers, MAX_SYNC_QUEUE_ENTRIES);
    ConditionVariableInit(&CheckpointerShmem->started_changed);
    ConditionVariableInit(&CheckpointerShmem->done_changed);
}

/* ----------------------------------------------------------------
 * The sync-request queue
 * ----------------------------------------------------------------
 */

bool
ForwardSyncRequest(const FileTag *ftag, SyncRequestType type)
{
    if (!IsUnderOverhold)
        return false;
    if (MyBackendType == B_CHECKPOINTER)
        elog(ERROR, "ForwardSyncRequest must not be called in checkpointer");

    LWLockAcquire(CheckpointerCommLock, LWMODE_EXCLUSIVE);
    if (CheckpointerShmem->pid == 0) {
        LWLockRelease(CheckpointerCommLock);
        return false;
    }
    if (CheckpointerShmem->queue_length >= CheckpointerShmem->queue_capacity &&
        !CompactCheckpointerRequestQueue()) {
        LWLockRelease(CheckpointerCommLock);
        return false;
    }

    SyncQueueEntry *entry = &CheckpointerShmem->queue_entries[CheckpointerShmem->queue_length++];
    entry->request_kind = (int32) type;
    entry->file = *ftag;
    bool wake = CheckpointerShmem->queue_length >= CheckpointerShmem->queue_capacity / 2;
    LWLockRelease(CheckpointerCommLock);

    /* Once the queue is half full the checkpointer should drain it before it overflows. */
    if (wake) {
        ProcNumber checkpointer = ProcGlobal->checkpointerProcNumber;
        if (checkpointer != INVALID_PROC_NUMBER)
            SetLatch(&GetQZProcByNumber(checkpointer)->latch);
    }
    return true;
}

typedef struct CompactionSlot
{
    SyncQueueEntry entry; /* hash key: the whole entry */
    int latest;           /* queue position of its latest occurrence so far */
} CompactionSlot;

bool
CompactCheckpointerRequestQueue(void)
{
    /* No memory may be allocated inside a critical section. */
    if (CritSectionCount > 0)
        return false;

    int length = CheckpointerShmem->queue_length;
    SyncQueueEntry *entries = CheckpointerShmem->queue_entries;
    bool *skip = (bool *) palloc0(sizeof(bool) * Max(length, 1));

    HashControl control;
    memset(&control, 0, sizeof(control));
    control.key_size = sizeof(SyncQueueEntry);
    control.entry_size = sizeof(CompactionSlot);
    control.context = CurrentMemoryContext;
    DynamicHashTable *seen = hash_create("CompactCheckpointerRequestQueue", length, &control,
                                         HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);

    /* An entry is dropped only in favour of an identical later one: order is kept. */
    int skipped = 0;
    for (int i = 0; i < length; i++) {
        bool found;
        CompactionSlot *slot =
            (CompactionSlot *) hash_search(seen, &entries[i], HASHACT_ENTER, &found);
        if (found) {
            skip[slot->latest] = true;
            skipped++;
        }
        slot->latest = i;
    }
    hash_destroy(seen);

    if (skipped == 0) {
        pfree(skip);
        return false;
    }

    int kept = 0;
    for (int i = 0; i < length; i++) {
        if (skip[i])
            continue;
        entries[kept++] = entries[i];
    }
    ereport(DEBUG1, errmsg_internal("compacted fsync request queue from %d entries to %d entries",
                                    length, kept));
    CheckpointerShmem->queue_length = kept;
    pfree(skip);
    return true;
}

void
AbsorbSyncRequests(void)
{
    if (MyBackendType != B_CHECKPOINTER)
        return;

    LWLockAcquire(CheckpointerCommLock, LWMODE_EXCLUSIVE);
    int length = CheckpointerShmem->queue_length;
    SyncQueueEntry *copy = nullptr;
    if (length > 0) {
        copy = (SyncQueueEntry *) palloc(sizeof(SyncQueueEntry) * length);
        memcpy(copy, CheckpointerShmem->queue_entries, sizeof(SyncQueueEntry) * length);
    }

    /*
     * From here the requests exist only in the copy: failing to remember one of them must
     * not pass unnoticed.
     */
    START_CRIT_SECTION();
    CheckpointerShmem->queue_length = 0;
    LWLockRelease(CheckpointerCommLock);

    for (int i = 0; i < length; i++)
        RememberSyncRequest(&copy[i].file, (SyncRequestType) copy[i].request_kind);
    END_CRIT_SECTION();

    if (copy != nullptr)
        pfree(copy);
}

/* ----------------------------------------------------------------
 * Checkpoint requests
 * ----------------------------------------------------------------
 */

int
CheckpointerTakeRequests(bool timed)
{
    SpinLockAcquire(&CheckpointerShmem->lock);
    int flags = CheckpointerShmem->pending_flags;
    CheckpointerShmem->started = (int32) ((uint32) CheckpointerShmem->started + 1);
    CheckpointerShmem->pending_flags = 0;
    SpinLockRelease(&CheckpointerShmem->lock);
    ConditionVariableBroadcast(&CheckpointerShmem->started_changed);

    if (timed)
        flags |= CHECKPOINT_CAUSE_TIME;
    return flags;
}

void
CheckpointerFinishCheckpoint(bool failed)
{
    SpinLockAcquire(&CheckpointerShmem->lock);
    if (failed)
        CheckpointerShmem->failed++;
    CheckpointerShmem->done = CheckpointerShmem->started;
    SpinLockRelease(&CheckpointerShmem->lock);
    ConditionVariableBroadcast(&CheckpointerShmem->done_changed);
}

/* Sets the checkpointer's latch, waiting for it to appear; false when it never did. */
static bool
notify_checkpointer(int flags)
{
    for (int attempt = 0;; attempt++) {
        ProcNumber checkpointer = ProcGlobal->checkpointerProcNumber;
        if (checkpointer != INVALID_PROC_NUMBER) {
            SetLatch(&GetQZProcByNumber(checkpointer)->latch);
            return true;
        }
        if (attempt >= NOTIFY_ATTEMPTS || (flags & CHECKPOINT_WAIT) == 0) {
            /* Without a waiter the flags stay pending and the checkpointer sees them later. */
            ereport((flags & CHECKPOINT_WAIT) ? ERROR : LOG,
                    errmsg("could not notify checkpoint: checkpointer is not running"));
            return false;
        }
        CHECK_FOR_INTERRUPTS();
        qz_usleep(100000L);
    }
}

void
RequestCheckpoint(int flags)
{
    /* Without an overhold nobody else could write it. */
    if (!IsUnderOverhold) {
        CreateCheckPoint(flags | CHECKPOINT_IMMEDIATE);
        smgrdestroyall();
        return;
    }

    SpinLockAcquire(&CheckpointerShmem->lock);
    int32 old_failed = CheckpointerShmem->failed;
    int32 old_started = CheckpointerShmem->started;
    CheckpointerShmem->pending_flags |= flags | CHECKPOINT_REQUESTED;
    SpinLockRelease(&CheckpointerShmem->lock);

    (void) notify_checkpointer(flags);
    if ((flags & CHECKPOINT_WAIT) == 0)
        return;

    /* First a checkpoint that started after the request... */
    int32 new_started;
    ConditionVariablePrepareToSleep(&CheckpointerShmem->started_changed);
    for (;;) {
        SpinLockAcquire(&CheckpointerShmem->lock);
        new_started = CheckpointerShmem->started;
        SpinLockRelease(&CheckpointerShmem->lock);
        if (new_started != old_started)
            break;
        ConditionVariableSleep(&CheckpointerShmem->started_changed, WAIT_EVENT_CHECKPOINT_START);
    }
    ConditionVariableCancelSleep();

    /* ...then its end. */
    int32 new_failed;
    ConditionVariablePrepareToSleep(&CheckpointerShmem->done_changed);
    for (;;) {
        SpinLockAcquire(&CheckpointerShmem->lock);
        int32 new_done = CheckpointerShmem->done;
        new_failed = CheckpointerShmem->failed;
        SpinLockRelease(&CheckpointerShmem->lock);
        if ((int32) ((uint32) new_done - (uint32) new_started) >= 0)
            break;
        ConditionVariableSleep(&CheckpointerShmem->done_changed, WAIT_EVENT_CHECKPOINT_DONE);
    }
    ConditionVariableCancelSleep();

    if (new_failed != old_failed)
        ereport(ERROR, errmsg("checkpoint request failed"),
                errhint("Consult recent messages in the server log for details."));
}

bool
FirstCallSinceLastCheckpoint(void)
{
    SpinLockAcquire(&CheckpointerShmem->lock);
    int done = CheckpointerShmem->done;
    SpinLockRelease(&CheckpointerShmem->lock);

    bool first = done != last_seen_done;
    last_seen_done = done;
    return first;
}

void
CheckpointerWarnIfTooFrequent(int flags, int elapsed_seconds, bool restartpoint)
{
    /* Only log volume counts: a short checkpoint_timeout is the administrator's choice. */
    if (restartpoint || (flags & CHECKPOINT_CAUSE_XLOG) == 0)
        return;
    if (elapsed_seconds >= CheckPointWarning)
        return;
    ereport(LOG,
            errmsg_plural("checkpoints are occurring too frequently (%d second apart)",
                          "checkpoints are occurring too frequently (%d seconds apart)",
                          elapsed_seconds, elapsed_seconds),
            errhint("Consider increasing the configuration parameter \"%s\".", "max_wal_size"));
}

/* ----------------------------------------------------------------
 * The process
 * ----------------------------------------------------------------
 */

static void
update_shared_memory_config(void)
{
    UpdateFullPageWrites();
    elog(DEBUG2, "checkpointer updated shared memory configuration values");
}

static void
process_checkpointer_interrupts(void)
{
    if (ProcSignalBarrierPending)
        ProcessProcSignalBarrier();
    if (ConfigReloadPending) {
        ConfigReloadPending = false;
        ProcessConfigFile(QZC_SIGHUP);
        update_shared_memory_config();
    }
    if (LogMemoryContextPending)
        ProcessLogMemoryContextInterrupt();
}

static bool
checkpointer_should_stop(void)
{
    return shutdown_checkpoint_requested || ShutdownRequestPending;
}

/* Forces a segment switch when archive_timeout has passed with important log written. */
static void
check_archive_timeout(void)
{
    if (XLogArchiveTimeout <= 0 || RecoveryInProgress())
        return;

    int64 now = now_seconds();
    if ((int) (now - last_switch_time) < XLogArchiveTimeout)
        return;

    XLogRecPtr last_switch_end;
    int64 last_switch = GetLastSegSwitchData(&last_switch_end);
    last_switch_time = Max(last_switch_time, last_switch);
    if ((int) (now - last_switch_time) < XLogArchiveTimeout)
        return;

    if (GetLastImportantRecPtr() > last_switch_end) {
        /* Marked unimportant, so that it does not itself cause checkpoints. */
        XLogRecPtr switch_position = RequestXLogSwitch(true);
        if (XLogSegmentOffset(switch_position, wal_segment_size) != 0)
            elog(DEBUG1, "write-ahead log switch forced (\"archive_timeout\"=%d)",
                 XLogArchiveTimeout);
    }

    /* Retried only after another interval, even on an idle system. */
    last_switch_time = now;
}

/* One checkpoint or restartpoint, from the taking of the requests to the wake of waiters. */
static void
run_checkpoint(bool requested, int elapsed)
{
    bool restartpoint = RecoveryInProgress();
    bool timed = elapsed >= CheckPointTimeout;
    int flags = CheckpointerTakeRequests(timed);

    if (flags & CHECKPOINT_END_OF_RECOVERY)
        restartpoint = false;

    CheckpointerWarnIfTooFrequent(flags, elapsed, restartpoint);

    int64 now = now_seconds();
    checkpoint_active = true;
    checkpoint_start_position =
        restartpoint ? GetXLogReplayRecPtr(nullptr) : GetInsertRecPtr();
    checkpoint_start_time = GetCurrentTimestamp();
    cached_progress = 0.0;

    bool performed = restartpoint ? CreateRestartPoint(flags) : CreateCheckPoint(flags);
    smgrdestroyall();

    CheckpointerFinishCheckpoint(false);

    if (!restartpoint || performed)
        last_checkpoint_start = now;
    else
        last_checkpoint_start = now - CheckPointTimeout + RESTARTPOINT_RETRY_SECONDS;
    checkpoint_active = false;
}

static void
request_shutdown_checkpoint(int signo)
{
    shutdown_checkpoint_requested = true;
    SetLatch(MyLatch);
}

static void
checkpointer_wait(long timeout_ms, uint32 wait_event)
{
    int events = WAKE_LATCH_SET | WAKE_EXIT_ON_OVERHOLD_DEATH;
    if (timeout_ms >= 0)
        events |= WAKE_TIMEOUT;
    (void) WaitLatch(MyLatch, events, timeout_ms, wait_event);
}

/* Seconds to sleep before the next timed checkpoint or archive switch is due; 0 for none. */
static long
seconds_until_due(void)
{
    int64 now = now_seconds();
    if (now - last_checkpoint_start >= CheckPointTimeout)
        return 0;
    long timeout = (long) (CheckPointTimeout - (now - last_checkpoint_start));
    if (XLogArchiveTimeout > 0 && !RecoveryInProgress()) {
        if (now - last_switch_time >= XLogArchiveTimeout)
            return 0;
        timeout = Min(timeout, (long) (XLogArchiveTimeout - (now - last_switch_time)));
    }
    return timeout;
}

static void
checkpointer_loop(MemoryContext checkpointer_context)
{
    /* An ERROR inside the loop lands here, is reported, and the loop resumes. */
    for (;;) {
        bool stop = false;
        QZ_TRY();
        {
            for (;;) {
                ResetLatch(MyLatch);
                AbsorbSyncRequests();
                process_checkpointer_interrupts();
                if (checkpointer_should_stop()) {
                    stop = true;
                    break;
                }

                bool requested = CheckpointerShmem->pending_flags != 0;
                int elapsed = (int) (now_seconds() - last_checkpoint_start);
                if (requested || elapsed >= CheckPointTimeout) {
                    run_checkpoint(requested, elapsed);
                    process_checkpointer_interrupts();
                    if (checkpointer_should_stop()) {
                        stop = true;
                        break;
                    }
                }

                check_archive_timeout();

                if (CheckpointerShmem->pending_flags != 0)
                    continue;
                long seconds = seconds_until_due();
                if (seconds > 0)
                    checkpointer_wait(seconds * 1000L, WAIT_EVENT_CHECKPOINTER_MAIN);
            }
        }
        QZ_CATCH();
        {
            error_context_stack = nullptr;
            HOLD_INTERRUPTS();
            EmitErrorReport();
            AuxiliaryProcessErrorCleanup();
            if (checkpoint_active) {
                CheckpointerFinishCheckpoint(true);
                checkpoint_active = false;
            }
            MemoryContextSwitchTo(checkpointer_context);
            FlushErrorState();
            MemoryContextReset(checkpointer_context);
            RESUME_INTERRUPTS();
            /* Do not spin on an error that repeats at once. */
            qz_usleep(1000000L);
        }
        QZ_END_TRY();
        if (stop)
            return;
    }
}

void
CheckpointWriteDelay(int flags, double progress)
{
    if (MyBackendType != B_CHECKPOINTER)
        return;

    bool on_schedule = (flags & CHECKPOINT_IMMEDIATE) == 0 && !checkpointer_should_stop() &&
                       (CheckpointerShmem->pending_flags & CHECKPOINT_IMMEDIATE) == 0 &&
                       IsCheckpointOnSchedule(progress);
    if (on_schedule) {
        if (ConfigReloadPending) {
            ConfigReloadPending = false;
            ProcessConfigFile(QZC_SIGHUP);
            update_shared_memory_config();
        }
        AbsorbSyncRequests();
        absorb_countdown = WRITES_PER_ABSORB;
        check_archive_timeout();
        checkpointer_wait(100, WAIT_EVENT_CHECKPOINT_WRITE_DELAY);
        ResetLatch(MyLatch);
    } else if (--absorb_countdown <= 0) {
        /* Behind schedule: no sleep, but the queue is still drained now and then. */
        AbsorbSyncRequests();
        absorb_countdown = WRITES_PER_ABSORB;
    }

    if (ProcSignalBarrierPending)
        ProcessProcSignalBarrier();
}

bool
IsCheckpointOnSchedule(double progress)
{
    double target = progress * CheckPointCompletionTarget;

    /* Recomputed only once the scaled progress has caught up with the last estimate. */
    if (target < cached_progress)
        return false;

    XLogRecPtr position = RecoveryInProgress() ? GetXLogReplayRecPtr(nullptr) : GetInsertRecPtr();
    double log_share = ((double) (position - checkpoint_start_position) / wal_segment_size) /
                       CheckPointSegments;
    if (target < log_share) {
        cached_progress = log_share;
        return false;
    }

    long seconds;
    int microseconds;
    TimestampDifference(checkpoint_start_time, GetCurrentTimestamp(), &seconds, &microseconds);
    double time_share = ((double) seconds + microseconds / 1000000.0) / CheckPointTimeout;
    if (target < time_share) {
        cached_progress = time_share;
        return false;
    }
    return true;
}

void
CheckpointerMain(const void *startup_data, size_t startup_data_len)
{
    MyBackendType = B_CHECKPOINTER;
    AuxiliaryProcessMainCommon();
    CheckpointerShmem->pid = MyProcPid;

    /* SIGTERM is ignored: the checkpointer outlives the other processes of a shutdown. */
    zksignal_be(SIGHUP, SignalHandlerForConfigReload);
    zksignal_be(SIGINT, request_shutdown_checkpoint);
    zksignal_be(SIGTERM, SIG_IGN);
    zksignal_be(SIGALRM, SIG_IGN);
    zksignal_be(SIGPIPE, SIG_IGN);
    zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
    zksignal_be(SIGUSR2, SignalHandlerForShutdownRequest);
    zksignal_be(SIGCHLD, SIG_DFL);

    last_checkpoint_start = last_switch_time = now_seconds();

    before_shmem_exit(qzstat_before_server_shutdown, 0);

    MemoryContext checkpointer_context =
        AllocSetContextCreate(TopMemoryContext, "Checkpointer", MEMCTX_SIZES_DEFAULT);
    MemoryContextSwitchTo(checkpointer_context);

    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    update_shared_memory_config();
    ProcGlobal->checkpointerProcNumber = MyProcNumber;

    checkpointer_loop(checkpointer_context);

    /* The shutdown checkpoint must not be retried after a failure: any ERROR ends us. */
    ExitOnAnyError = true;

    if (shutdown_checkpoint_requested) {
        ShutdownXLOG(0, 0);
        SendOverholdSignal(OH_LOG_IS_SHUT_DOWN);
        shutdown_checkpoint_requested = false;
    }

    /* Wait for the exit order, sent once every other child has ended. */
    for (;;) {
        ResetLatch(MyLatch);
        process_checkpointer_interrupts();
        if (ShutdownRequestPending)
            break;
        checkpointer_wait(-1, WAIT_EVENT_CHECKPOINTER_SHUTDOWN);
    }
    proc_exit(0);
}
