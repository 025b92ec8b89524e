/*
 * ipci.cpp
 *    Everything in the main shared-memory segment, as one registry: the size term of every
 *    area, added up in one fixed order, and its create-or-attach step, run in another fixed
 *    order by the creator (the overhold, a single-user server, bootstrap mode) and again by
 *    every child that attaches.
 *
 * The creation order is part of the design: a structure may use only structures set up
 * before it, and the creator's allocation offsets follow it. A create-or-attach step calls
 * ShmemInitStruct or ShmemInitHash and initialises its structure only when it was not found,
 * so in a child every step only attaches.
 *
 * Relies on the port layer for the segment itself (storage/qz_shmem.h) and the semaphores
 * (storage/qz_sema.h), and on each area's own size and init functions.
 */
#include "norvex.h"

#include "access/clog.h"
#include "access/commit_ts.h"
#include "access/multixact.h"
#include "access/nbtree.h"
#include "access/subtrans.h"
#include "access/syncscan.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "access/xlogprefetcher.h"
#include "access/xlogrecovery.h"
#include "commands/async.h"
#include "miscadmin.h"
#include "overhold/autovacuum.h"
#include "overhold/bgworker.h"
#include "overhold/checkpointer.h"
#include "overhold/qzarch.h"
#include "overhold/walsummarizer.h"
#include "qzstat.h"
#include "replication/logicallauncher.h"
#include "replication/origin.h"
#include "replication/slot.h"
#include "replication/slotsync.h"
#include "replication/walreceiver.h"
#include "replication/walsender.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/dsm.h"
#include "storage/dsm_registry.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/pmsignal.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/qz_sema.h"
#include "storage/qz_shmem.h"
#include "storage/shmem.h"
#include "storage/sinvaladt.h"
#include "utils/backend_status.h"
#include "utils/guc.h"
#include "utils/injection_point.h"
#include "utils/wait_event.h"

shmem_startup_hook_type shmem_startup_hook = nullptr;

/* Bytes that modules asked for in their request phase. */
static Size total_addin_request = 0;

/* Headroom for what the size terms do not count exactly (alignment, hash overhead). */
#define SHMEM_SLACK 100000

static Size
slack_size(void)
{
    return SHMEM_SLACK;
}

static Size
semaphore_size(void)
{
    return QZSemaphoreShmemSize(ProcGlobalSemas());
}

static Size
shmem_index_size(void)
{
    return hash_estimate_size(SHMEM_INDEX_SIZE, sizeof(ShmemIndexEntry));
}

/* In the order the sizes add up; init_step is the place in the creation order. */
const ShmemArea ShmemAreas[] = {
    {"slack", slack_size, nullptr, 0, false},
    {"semaphores", semaphore_size, nullptr, 0, false},
    {"ShmemIndex", shmem_index_size, InitShmemIndex, 2, false},
    {"dsm", dsm_estimate_size, dsm_shmem_init, 3, false},
    {"DSMRegistry", DSMRegistryShmemSize, DSMRegistryShmemInit, 4, false},
    {"BufferManager", BufferManagerShmemSize, BufferManagerShmemInit, 13, false},
    {"LockManager", LockManagerShmemSize, LockManagerShmemInit, 14, false},
    {"PredicateLock", PredicateLockShmemSize, PredicateLockShmemInit, 15, false},
    {"ProcGlobal", ProcGlobalShmemSize, InitProcGlobal, 16, true},
    {"XLogPrefetch", XLogPrefetchShmemSize, XLogPrefetchShmemInit, 7, false},
    {"Varsup", VarsupShmemSize, VarsupShmemInit, 5, false},
    {"XLOG", XLOGShmemSize, XLOGShmemInit, 6, false},
    {"XLogRecovery", XLogRecoveryShmemSize, XLogRecoveryShmemInit, 8, false},
    {"CLOG", CLOGShmemSize, CLOGShmemInit, 9, false},
    {"CommitTs", CommitTsShmemSize, CommitTsShmemInit, 10, false},
    {"SUBTRANS", SUBTRANSShmemSize, SUBTRANSShmemInit, 11, false},
    {"TwoPhase", TwoPhaseShmemSize, TwoPhaseShmemInit, 19, false},
    {"BackgroundWorker", BackgroundWorkerShmemSize, BackgroundWorkerShmemInit, 20, false},
    {"MultiXact", MultiXactShmemSize, MultiXactShmemInit, 12, false},
    {"LWLock", LWLockShmemSize, CreateLWLocks, 1, false},
    {"ProcArray", ProcArrayShmemSize, ProcArrayShmemInit, 17, false},
    {"BackendStatus", BackendStatusShmemSize, BackendStatusShmemInit, 18, false},
    {"SharedInval", SharedInvalShmemSize, SharedInvalShmemInit, 21, false},
    {"PMSignal", PMSignalShmemSize, PMSignalShmemInit, 22, false},
    {"ProcSignal", ProcSignalShmemSize, ProcSignalShmemInit, 23, false},
    {"Checkpointer", CheckpointerShmemSize, CheckpointerShmemInit, 24, false},
    {"AutoVacuum", AutoVacuumShmemSize, AutoVacuumShmemInit, 25, false},
    {"ReplicationSlots", ReplicationSlotsShmemSize, ReplicationSlotsShmemInit, 26, false},
    {"ReplicationOrigin", ReplicationOriginShmemSize, ReplicationOriginShmemInit, 27, false},
    {"WalSnd", WalSndShmemSize, WalSndShmemInit, 28, false},
    {"WalRcv", WalRcvShmemSize, WalRcvShmemInit, 29, false},
    {"WalSummarizer", WalSummarizerShmemSize, WalSummarizerShmemInit, 30, false},
    {"QzArch", QzArchShmemSize, QzArchShmemInit, 31, false},
    {"ApplyLauncher", ApplyLauncherShmemSize, ApplyLauncherShmemInit, 32, false},
    {"BTree", BTreeShmemSize, BTreeShmemInit, 34, false},
    {"SyncScan", SyncScanShmemSize, SyncScanShmemInit, 35, false},
    {"Async", AsyncShmemSize, AsyncShmemInit, 36, false},
    {"Stats", StatsShmemSize, StatsShmemInit, 37, false},
    {"WaitEventCustom", WaitEventCustomShmemSize, WaitEventCustomShmemInit, 38, false},
    {"InjectionPoint", InjectionPointShmemSize, InjectionPointShmemInit, 39, false},
    {"SlotSync", SlotSyncShmemSize, SlotSyncShmemInit, 33, false},
    {"Aio", AioShmemSize, AioShmemInit, 40, false},
};

const int NumShmemAreas = lengthof(ShmemAreas);

/* The number of creation steps: init_step runs from 1 to this. */
#define NUM_SHMEM_INIT_STEPS 40

Size
CalculateShmemSize(int *num_semaphores)
{
    if (num_semaphores != nullptr)
        *num_semaphores = ProcGlobalSemas();

    Size size = 0;
    for (int i = 0; i < NumShmemAreas; i++)
        size = add_size(size, ShmemAreas[i].size());
    size = add_size(size, total_addin_request);

    /* A size that is a whole number of blocks still gets one more. */
    size = add_size(size, 8192 - (size % 8192));
    return size;
}

static void
SetUpSharedStructs(void)
{
    for (int step = 1; step <= NUM_SHMEM_INIT_STEPS; step++) {
        for (int i = 0; i < NumShmemAreas; i++) {
            const ShmemArea *area = &ShmemAreas[i];

            if (area->init_step != step)
                continue;
            if (area->creator_only && IsUnderOverhold)
                continue;
            area->init();
        }
    }
}

void
CreateSharedMemoryAndSemaphores(void)
{
    int num_semaphores;
    Size size = CalculateShmemSize(&num_semaphores);

    elog(DEBUG3, "invoking IpcMemoryCreate(size=%zu)", size);

    QZShmemHeader *shim = nullptr;
    QZShmemHeader *header = QZSharedMemoryCreate(size, &shim);

    InitShmemAccess(header);
    QZReserveSemaphores(num_semaphores);
    InitShmemAllocation();
    SetUpSharedStructs();
    dsm_overhold_startup(shim);

    if (shmem_startup_hook != nullptr)
        shmem_startup_hook();
}

void
AttachSharedMemoryStructs(void)
{
    /* The group count is computed, not inherited: a child computes it again. */
    InitializeFastPathLocks();
    SetUpSharedStructs();

    if (shmem_startup_hook != nullptr)
        shmem_startup_hook();
}

static void
set_computed_setting(const char *name, int64 value)
{
    char text[32];

    qz_snprintf(text, sizeof(text), "%lld", (long long) value);
    SetConfigOption(name, text, QZC_INTERNAL, QZC_S_COMPUTED_DEFAULT);
}

void
InitializeShmemGUCs(void)
{
    int num_semaphores;
    Size size = CalculateShmemSize(&num_semaphores);

    set_computed_setting("shared_memory_size",
                         (int64) (add_size(size, 1024 * 1024 - 1) / (1024 * 1024)));

    Size huge_page_size;
    GetHugePageSize(&huge_page_size, nullptr);
    if (huge_page_size != 0)
        set_computed_setting("shared_memory_size_in_huge_pages",
                             (int64) (size / huge_page_size + 1));

    set_computed_setting("num_os_semaphores", num_semaphores);
}

void
RequestAddinShmemSpace(Size size)
{
    if (!process_shmem_requests_in_progress)
        elog(FATAL, "cannot request additional shared memory outside shmem_request_hook");
    total_addin_request = add_size(total_addin_request, size);
}
