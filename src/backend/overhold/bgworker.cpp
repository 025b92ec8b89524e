/*
 * bgworker.cpp
 *    Background workers: registration (static, from modules preloaded into the overhold, and
 *    dynamic, from any server process through shared slots), the overhold's list of
 *    registrations, the watch and stop calls on a dynamic worker, and the worker process's
 *    entry.
 *
 * The slot array is shared. A registering process fills a free slot under
 * BackgroundWorkerLock and publishes it by setting `occupied` last, after a write barrier;
 * the overhold reads the slots without the lock (a read barrier after seeing `occupied`) and
 * frees a slot with a full barrier before clearing `occupied`. Only the overhold writes a
 * slot's `pid`. A handle names a slot and its generation, which changes each time the slot
 * is reused, so a stale handle reads as "stopped" and cannot stop another worker.
 *
 * The overhold's registrations (BackgroundWorkerList) are private to it; text read back from
 * a slot is sanitised first, since a crashed process may have left the slot half written.
 */
#include "norvex.h"

#include <atomic>
#include <csignal>

#include "access/parallel.h"
#include "fmgr.h"
#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "overhold/bgworker.h"
#include "overhold/overhold.h"
#include "port/process.h"
#include "replication/logicallauncher.h"
#include "replication/logicalworker.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/pmsignal.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "tcop/tcopprot.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"
#include "utils/wait_event.h"

/* The longest restart interval accepted, in seconds (a thousand days). */
#define MAX_RESTART_INTERVAL 86400000

BackgroundWorker *MyBgworkerEntry = nullptr;
dring_head BackgroundWorkerList;

typedef struct BackgroundWorkerSlot
{
    bool occupied;
    bool terminate_requested;
    int32 pid; /* -1 registered, not started; 0 not running; else the process id */
    uint64 generation;
    BackgroundWorker worker;
} BackgroundWorkerSlot;

StaticAssertDecl(sizeof(BackgroundWorkerSlot) == 1488, "a worker slot is 1,488 bytes");

typedef struct BackgroundWorkerArray
{
    int32 total_slots;
    uint32 parallel_registered;
    uint32 parallel_terminated;
    BackgroundWorkerSlot slot[];
} BackgroundWorkerArray;

static BackgroundWorkerArray *BackgroundWorkerData = nullptr;

/* Static registrations made so far, rejected ones included. */
static int static_registration_count = 0;

/* The server's own entry points that a registration may name under library "norvex". */
typedef struct InternalWorkerFunction
{
    const char *name;
    bgworker_main_type function;
} InternalWorkerFunction;

static const InternalWorkerFunction internal_worker_functions[] = {
    {"ParallelWorkerMain", ParallelWorkerMain},
    {"ApplyLauncherMain", ApplyLauncherMain},
    {"ApplyWorkerMain", ApplyWorkerMain},
    {"ParallelApplyWorkerMain", ParallelApplyWorkerMain},
    {"TablesyncWorkerMain", TablesyncWorkerMain},
};

/* ----------------------------------------------------------------
 * The slot array
 * ----------------------------------------------------------------
 */

Size
BackgroundWorkerShmemSize(void)
{
    return add_size(offsetof(BackgroundWorkerArray, slot),
                    mul_size((Size) max_worker_processes, sizeof(BackgroundWorkerSlot)));
}

void
BackgroundWorkerShmemInit(void)
{
    bool found;

    BackgroundWorkerData = (BackgroundWorkerArray *) ShmemInitStruct(
        "Background Worker Data", BackgroundWorkerShmemSize(), &found);
    if (IsUnderOverhold)
        return;

    /* Created afresh after every crash restart: static workers get fresh slots. */
    BackgroundWorkerData->total_slots = max_worker_processes;
    BackgroundWorkerData->parallel_registered = 0;
    BackgroundWorkerData->parallel_terminated = 0;

    int next = 0;
    dring_iter iter;
    dring_foreach(iter, &BackgroundWorkerList)
    {
        RegisteredWorker *rw = dring_container(RegisteredWorker, link, iter.cur);
        if (next >= max_worker_processes)
            break;
        BackgroundWorkerSlot *slot = &BackgroundWorkerData->slot[next];
        slot->occupied = true;
        slot->terminate_requested = false;
        slot->pid = -1;
        slot->generation = 0;
        memcpy(&slot->worker, &rw->worker, sizeof(BackgroundWorker));
        rw->shared_slot = next;
        rw->worker.notify_pid = 0;
        next++;
    }
    for (; next < max_worker_processes; next++) {
        BackgroundWorkerSlot *slot = &BackgroundWorkerData->slot[next];
        slot->occupied = false;
        slot->terminate_requested = false;
        slot->pid = 0;
        slot->generation = 0;
    }
}

/* ----------------------------------------------------------------
 * Registration
 * ----------------------------------------------------------------
 */

static bool
SanityCheckBackgroundWorker(BackgroundWorker *worker, int elevel)
{
    if ((worker->flags & WORKER_SHMEM_ACCESS) == 0) {
        ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("background worker \"%s\": background workers without shared memory "
                       "access are not supported",
                       worker->worker_name));
        return false;
    }
    if ((worker->flags & WORKER_DATABASE_CONNECTION) &&
        worker->start_time == START_AT_OVERHOLD_START) {
        ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("background worker \"%s\": cannot request database access if starting "
                       "at overhold start",
                       worker->worker_name));
        return false;
    }
    if ((worker->restart_interval < 0 && worker->restart_interval != RESTART_NEVER) ||
        worker->restart_interval > MAX_RESTART_INTERVAL) {
        ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("background worker \"%s\": invalid restart interval",
                       worker->worker_name));
        return false;
    }
    if ((worker->flags & WORKER_CLASS_PARALLEL) && worker->restart_interval != RESTART_NEVER) {
        ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("background worker \"%s\": parallel workers may not be configured for "
                       "restart",
                       worker->worker_name));
        return false;
    }
    if (worker->worker_type[0] == '\0')
        strlcpy(worker->worker_type, worker->worker_name, BGW_MAXLEN);
    return true;
}

void
RegisterBackgroundWorker(BackgroundWorker *worker)
{
    if (IsUnderOverhold || !IsOverholdEnvironment) {
        /* Children load the preloaded modules again: their registrations are no news. */
        if (!process_shared_preload_libraries_in_progress)
            ereport(LOG, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("background worker \"%s\": must be registered in "
                           "\"shared_preload_libraries\"",
                           worker->worker_name));
        return;
    }
    if (BackgroundWorkerData != nullptr)
        ereport(ERROR, errmsg("cannot register background worker \"%s\" after shmem init",
                              worker->worker_name));

    ereport(DEBUG1, errmsg_internal("registering background worker \"%s\"", worker->worker_name));
    if (!SanityCheckBackgroundWorker(worker, LOG))
        return;
    if (worker->notify_pid != 0) {
        ereport(LOG, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("background worker \"%s\": only dynamic background workers can request "
                       "notification",
                       worker->worker_name));
        return;
    }

    if (++static_registration_count > max_worker_processes) {
        ereport(LOG, errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
                errmsg("too many background workers"),
                errdetail_plural("Up to %d background worker can be registered with the "
                                 "current settings.",
                                 "Up to %d background workers can be registered with the "
                                 "current settings.",
                                 max_worker_processes, max_worker_processes),
                errhint("Consider increasing the configuration parameter \"%s\".",
                        "max_worker_processes"));
        return;
    }

    MemoryContext context = OverholdContext != nullptr ? OverholdContext : TopMemoryContext;
    RegisteredWorker *rw = (RegisteredWorker *) MemoryContextAllocExtended(
        context, sizeof(RegisteredWorker), MEMCTX_ALLOC_NO_OOM | MEMCTX_ALLOC_ZERO);
    if (rw == nullptr) {
        ereport(LOG, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
        return;
    }
    rw->worker = *worker;
    rw->pid = 0;
    rw->last_crash_time = 0;
    rw->terminate = false;
    dring_insert_first(&BackgroundWorkerList, &rw->link);
}

bool
RegisterDynamicBackgroundWorker(BackgroundWorker *worker, BgWorkerHandle **handle)
{
    if (!IsUnderOverhold)
        return false;
    if (!SanityCheckBackgroundWorker(worker, ERROR))
        return false;

    bool parallel = (worker->flags & WORKER_CLASS_PARALLEL) != 0;
    int chosen = -1;
    uint64 generation = 0;

    LWLockAcquire(BackgroundWorkerLock, LWMODE_EXCLUSIVE);
    if (parallel && (BackgroundWorkerData->parallel_registered -
                     BackgroundWorkerData->parallel_terminated) >= (uint32) max_parallel_workers) {
        LWLockRelease(BackgroundWorkerLock);
        return false;
    }
    for (int i = 0; i < BackgroundWorkerData->total_slots; i++) {
        BackgroundWorkerSlot *slot = &BackgroundWorkerData->slot[i];
        if (slot->occupied)
            continue;
        memcpy(&slot->worker, worker, sizeof(BackgroundWorker));
        slot->pid = -1;
        slot->generation++;
        slot->terminate_requested = false;
        generation = slot->generation;
        if (parallel)
            BackgroundWorkerData->parallel_registered++;
        /* The overhold reads the slot without the lock once it sees it occupied. */
        std::atomic_thread_fence(std::memory_order_release);
        slot->occupied = true;
        chosen = i;
        break;
    }
    LWLockRelease(BackgroundWorkerLock);

    if (chosen < 0)
        return false;
    SendOverholdSignal(OH_BACKGROUND_WORKER_CHANGE);

    if (handle != nullptr) {
        *handle = (BgWorkerHandle *) palloc(sizeof(BgWorkerHandle));
        (*handle)->slot = chosen;
        (*handle)->generation = generation;
    }
    return true;
}

/* ----------------------------------------------------------------
 * The overhold's side
 * ----------------------------------------------------------------
 */

static RegisteredWorker *
find_registration_by_slot(int slot_number)
{
    dring_iter iter;
    dring_foreach(iter, &BackgroundWorkerList)
    {
        RegisteredWorker *rw = dring_container(RegisteredWorker, link, iter.cur);
        if (rw->shared_slot == slot_number)
            return rw;
    }
    return nullptr;
}

static void
signal_notifier(int pid)
{
    if (pid != 0)
        (void) qzkill(pid, SIGUSR1);
}

/* Frees a slot; its occupied flag is cleared last, after every other write is visible. */
static void
free_slot(BackgroundWorkerSlot *slot)
{
    if (slot->worker.flags & WORKER_CLASS_PARALLEL)
        BackgroundWorkerData->parallel_terminated++;
    slot->pid = 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    slot->occupied = false;
}

/* Copies text from a slot that may be corrupt: ASCII only, always terminated. */
static void
copy_slot_text(char *target, const char *source, size_t size)
{
    size_t i = 0;
    for (; i + 1 < size && source[i] != '\0'; i++) {
        unsigned char c = (unsigned char) source[i];
        target[i] = c < 32 || c > 126 ? '?' : (char) c;
    }
    target[i] = '\0';
}

void
BackgroundWorkerStateChange(bool allow_new)
{
    if (BackgroundWorkerData->total_slots != max_worker_processes) {
        ereport(LOG, errmsg("inconsistent background worker state (\"max_worker_processes\"=%d, "
                            "total slots=%d)",
                            max_worker_processes, BackgroundWorkerData->total_slots));
        return;
    }

    for (int i = 0; i < BackgroundWorkerData->total_slots; i++) {
        BackgroundWorkerSlot *slot = &BackgroundWorkerData->slot[i];
        if (!slot->occupied)
            continue;
        std::atomic_thread_fence(std::memory_order_acquire);

        RegisteredWorker *existing = find_registration_by_slot(i);
        if (existing != nullptr) {
            if (slot->terminate_requested && !existing->terminate) {
                existing->terminate = true;
                if (existing->pid != 0) {
                    (void) qzkill(existing->pid, SIGTERM);
                } else {
                    slot->pid = 0;
                    signal_notifier(existing->worker.notify_pid);
                }
            }
            continue;
        }

        if (!allow_new)
            slot->terminate_requested = true;
        if (slot->terminate_requested) {
            int notify_pid = slot->worker.notify_pid;
            free_slot(slot);
            signal_notifier(notify_pid);
            continue;
        }

        RegisteredWorker *rw = (RegisteredWorker *) MemoryContextAllocExtended(
            OverholdContext != nullptr ? OverholdContext : TopMemoryContext,
            sizeof(RegisteredWorker), MEMCTX_ALLOC_NO_OOM | MEMCTX_ALLOC_ZERO);
        if (rw == nullptr) {
            ereport(LOG, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
            return;
        }
        copy_slot_text(rw->worker.worker_name, slot->worker.worker_name, BGW_MAXLEN);
        copy_slot_text(rw->worker.worker_type, slot->worker.worker_type, BGW_MAXLEN);
        copy_slot_text(rw->worker.library_name, slot->worker.library_name, BGW_LIBRARY_LEN);
        copy_slot_text(rw->worker.function_name, slot->worker.function_name, BGW_MAXLEN);
        rw->worker.flags = slot->worker.flags;
        rw->worker.start_time = slot->worker.start_time;
        rw->worker.restart_interval = slot->worker.restart_interval;
        rw->worker.main_arg = slot->worker.main_arg;
        memcpy(rw->worker.extra, slot->worker.extra, BGW_EXTRALEN);

        /* Only a live child may be told of changes: any other process id could be reused. */
        int notify_pid = slot->worker.notify_pid;
        if (notify_pid != 0 && !OverholdMarkPIDForWorkerNotify(notify_pid)) {
            elog(DEBUG1, "worker notification PID %d is not valid", notify_pid);
            notify_pid = 0;
        }
        rw->worker.notify_pid = notify_pid;
        rw->pid = 0;
        rw->last_crash_time = 0;
        rw->shared_slot = i;
        rw->terminate = false;
        ereport(DEBUG1, errmsg_internal("registering background worker \"%s\"",
                                        rw->worker.worker_name));
        dring_insert_first(&BackgroundWorkerList, &rw->link);
    }
}

void
ForgetBackgroundWorker(RegisteredWorker *rw)
{
    free_slot(&BackgroundWorkerData->slot[rw->shared_slot]);
    ereport(DEBUG1, errmsg_internal("unregistering background worker \"%s\"",
                                    rw->worker.worker_name));
    dring_unlink(&rw->link);
    pfree(rw);
}

void
ReportBackgroundWorkerPID(RegisteredWorker *rw)
{
    BackgroundWorkerData->slot[rw->shared_slot].pid = rw->pid;
    signal_notifier(rw->worker.notify_pid);
}

void
ReportBackgroundWorkerExit(RegisteredWorker *rw)
{
    int notify_pid = rw->worker.notify_pid;

    BackgroundWorkerData->slot[rw->shared_slot].pid = rw->pid;
    if (rw->terminate || rw->worker.restart_interval == RESTART_NEVER)
        ForgetBackgroundWorker(rw);
    signal_notifier(notify_pid);
}

void
ForgetUnstartedBackgroundWorkers(void)
{
    dring_mutable_iter iter;
    dring_foreach_modify(iter, &BackgroundWorkerList)
    {
        RegisteredWorker *rw = dring_container(RegisteredWorker, link, iter.cur);
        BackgroundWorkerSlot *slot = &BackgroundWorkerData->slot[rw->shared_slot];
        /* Without a notifier nobody waits for it: it stays, and is not started while stopping. */
        if (slot->pid == -1 && rw->worker.notify_pid != 0) {
            int notify_pid = rw->worker.notify_pid;
            ForgetBackgroundWorker(rw);
            signal_notifier(notify_pid);
        }
    }
}

void
ResetBackgroundWorkerCrashTimes(void)
{
    dring_mutable_iter iter;
    dring_foreach_modify(iter, &BackgroundWorkerList)
    {
        RegisteredWorker *rw = dring_container(RegisteredWorker, link, iter.cur);
        if (rw->worker.restart_interval == RESTART_NEVER) {
            ForgetBackgroundWorker(rw);
            continue;
        }
        /* After a crash restart they start as soon as the state allows. */
        rw->last_crash_time = 0;
        rw->pid = 0;
        rw->worker.notify_pid = 0;
    }
}

void
BackgroundWorkerStopNotifications(int pid)
{
    dring_iter iter;
    dring_foreach(iter, &BackgroundWorkerList)
    {
        RegisteredWorker *rw = dring_container(RegisteredWorker, link, iter.cur);
        if (rw->worker.notify_pid == pid)
            rw->worker.notify_pid = 0;
    }
}

/* ----------------------------------------------------------------
 * Watching a dynamic worker
 * ----------------------------------------------------------------
 */

BgwHandleStatus
GetBackgroundWorkerPid(BgWorkerHandle *handle, int *pid)
{
    BackgroundWorkerSlot *slot = &BackgroundWorkerData->slot[handle->slot];

    LWLockAcquire(BackgroundWorkerLock, LWMODE_SHARED);
    int32 slot_pid = 0;
    bool current = handle->generation == slot->generation && slot->occupied;
    if (current)
        slot_pid = slot->pid;
    LWLockRelease(BackgroundWorkerLock);

    if (!current || slot_pid == 0)
        return WORKER_STOPPED;
    if (slot_pid == -1)
        return WORKER_NOT_YET_STARTED;
    *pid = slot_pid;
    return WORKER_STARTED;
}

/* Waits on the latch while the status is the one given; the overhold's death ends the wait. */
static BgwHandleStatus
wait_while_status(BgWorkerHandle *handle, int *pid, BgwHandleStatus waiting_status,
                  uint32 wait_event)
{
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        int seen_pid = 0;
        BgwHandleStatus status = GetBackgroundWorkerPid(handle, &seen_pid);
        bool keep_waiting = waiting_status == WORKER_NOT_YET_STARTED
                                ? status == WORKER_NOT_YET_STARTED
                                : status != WORKER_STOPPED;
        if (!keep_waiting) {
            if (pid != nullptr && status == WORKER_STARTED)
                *pid = seen_pid;
            return status;
        }
        int events = WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_OVERHOLD_DEATH, 0, wait_event);
        if (events & WAKE_OVERHOLD_DEATH)
            return WORKER_OVERHOLD_DIED;
        ResetLatch(MyLatch);
    }
}

BgwHandleStatus
WaitForBackgroundWorkerStartup(BgWorkerHandle *handle, int *pid)
{
    return wait_while_status(handle, pid, WORKER_NOT_YET_STARTED, WAIT_EVENT_BGWORKER_STARTUP);
}

BgwHandleStatus
WaitForBackgroundWorkerShutdown(BgWorkerHandle *handle)
{
    return wait_while_status(handle, nullptr, WORKER_STARTED, WAIT_EVENT_BGWORKER_SHUTDOWN);
}

void
TerminateBackgroundWorker(BgWorkerHandle *handle)
{
    BackgroundWorkerSlot *slot = &BackgroundWorkerData->slot[handle->slot];
    bool signal = false;

    LWLockAcquire(BackgroundWorkerLock, LWMODE_EXCLUSIVE);
    /* A reused slot belongs to another worker now. */
    if (handle->generation == slot->generation) {
        slot->terminate_requested = true;
        signal = true;
    }
    LWLockRelease(BackgroundWorkerLock);

    if (signal)
        SendOverholdSignal(OH_BACKGROUND_WORKER_CHANGE);
}

const char *
GetBackgroundWorkerTypeByPid(int pid)
{
    static char result[BGW_MAXLEN];
    bool found = false;

    LWLockAcquire(BackgroundWorkerLock, LWMODE_SHARED);
    for (int i = 0; i < BackgroundWorkerData->total_slots; i++) {
        BackgroundWorkerSlot *slot = &BackgroundWorkerData->slot[i];
        if (slot->pid > 0 && slot->pid == pid) {
            strlcpy(result, slot->worker.worker_type, BGW_MAXLEN);
            found = true;
            break;
        }
    }
    LWLockRelease(BackgroundWorkerLock);
    return found ? result : nullptr;
}

/* ----------------------------------------------------------------
 * The worker process
 * ----------------------------------------------------------------
 */

bgworker_main_type
LookupBackgroundWorkerFunction(const char *library_name, const char *function_name)
{
    if (strcmp(library_name, "norvex") == 0) {
        for (const InternalWorkerFunction &entry : internal_worker_functions)
            if (strcmp(entry.name, function_name) == 0)
                return entry.function;
        ereport(ERROR, errmsg("internal function \"%s\" not found", function_name));
    }
    return (bgworker_main_type) load_external_function(library_name, function_name, true,
                                                       nullptr);
}

static void
bgworker_die(int signo)
{
    zksigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    ereport(FATAL, errcode(ERRCODE_ADMIN_SHUTDOWN),
            errmsg("terminating background worker \"%s\" due to administrator command",
                   MyBgworkerEntry->worker_type));
}

void
BackgroundWorkerBlockSignals(void)
{
    zksigprocmask(SIG_SETMASK, &BlockSig, nullptr);
}

void
BackgroundWorkerUnblockSignals(void)
{
    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
}

void
BackgroundWorkerMain(const void *startup_data, size_t startup_data_len)
{
    if (startup_data == nullptr || startup_data_len < sizeof(BackgroundWorker))
        ereport(FATAL, errmsg("unable to find bgworker entry"));

    MyBgworkerEntry =
        (BackgroundWorker *) MemoryContextAlloc(TopMemoryContext, sizeof(BackgroundWorker));
    memcpy(MyBgworkerEntry, startup_data, sizeof(BackgroundWorker));
    if (OverholdContext != nullptr) {
        MemoryContextDelete(OverholdContext);
        OverholdContext = nullptr;
    }
    MyBackendType = B_BG_WORKER;
    init_ps_display(MyBgworkerEntry->worker_name);

    if (post_authpause > 0)
        qz_usleep((long) post_authpause * 1000000L);

    if (MyBgworkerEntry->flags & WORKER_DATABASE_CONNECTION) {
        zksignal_be(SIGINT, StatementCancelHandler);
        zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
        zksignal_be(SIGFPE, FloatExceptionHandler);
    } else {
        zksignal_be(SIGINT, SIG_IGN);
        zksignal_be(SIGUSR1, SIG_IGN);
        zksignal_be(SIGFPE, SIG_IGN);
    }
    zksignal_be(SIGTERM, bgworker_die);
    zksignal_be(SIGHUP, SIG_IGN);
    zksignal_be(SIGPIPE, SIG_IGN);
    zksignal_be(SIGUSR2, SIG_IGN);
    InitializeTimeouts();
    zksignal_be(SIGCHLD, SIG_DFL);

    /* An error that reaches this level ends the worker with status 1. */
    QZ_TRY();
    {
        InitProcess();
        BaseInit();

        bgworker_main_type entry = LookupBackgroundWorkerFunction(
            MyBgworkerEntry->library_name, MyBgworkerEntry->function_name);
        entry(MyBgworkerEntry->main_arg);
    }
    QZ_CATCH();
    {
        error_context_stack = nullptr;
        HOLD_INTERRUPTS();
        zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
        EmitErrorReport();
        proc_exit(1);
    }
    QZ_END_TRY();

    proc_exit(0);
}

static void
finish_worker_connection(void)
{
    if (!IsInitProcessingMode())
        ereport(ERROR, errmsg("invalid processing mode in background worker"));
    SetProcessingMode(NormalProcessing);
}

static bits32
connection_flags(uint32 flags)
{
    if ((MyBgworkerEntry->flags & WORKER_DATABASE_CONNECTION) == 0)
        ereport(FATAL, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("database connection requirement not indicated during registration"));
    bits32 init_flags = 0;
    if (flags & BGWORKER_BYPASS_ALLOWCONN)
        init_flags |= INIT_NORVEX_OVERRIDE_ALLOW_CONNS;
    if (flags & BGWORKER_BYPASS_ROLELOGINCHECK)
        init_flags |= INIT_NORVEX_BYPASS_LOGIN_CHECK;
    return init_flags;
}

void
BackgroundWorkerInitializeConnection(const char *dbname, const char *username, uint32 flags)
{
    bits32 init_flags = connection_flags(flags);
    InitNorvex(dbname, InvalidOid, username, InvalidOid, init_flags, nullptr);
    finish_worker_connection();
}

void
BackgroundWorkerInitializeConnectionByOid(Oid dboid, Oid useroid, uint32 flags)
{
    bits32 init_flags = connection_flags(flags);
    InitNorvex(nullptr, dboid, nullptr, useroid, init_flags, nullptr);
    finish_worker_connection();
}
