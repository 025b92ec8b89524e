/*
 * procarray.cpp
 *    The process array ("Proc Array"): which process entries may hold a transaction, and
 *    what follows from that set: MVCC snapshots, whether an id is still running, the
 *    running-transaction list for standbys, and the end of transactions.
 *
 * Snapshots are taken very often, so the hot data lives in three dense mirrors of
 * ProcGlobal (xids, subxidStates, statusFlags), indexed by a position that stays packed
 * (0 .. procCount - 1) and ordered by process number; a scan touches only the mirrors and,
 * for entries with an id, the entry's subtransaction cache. A transaction's end becomes
 * visible when its id leaves the xid mirror, which needs ProcArray held exclusively.
 *
 * Relies on the process entries (proc.h), lightweight locks, the shared transaction counters
 * (TransamVariables), the commit log and the subtransaction map for ids whose subtransaction
 * cache overflowed.
 *
 * Invariants:
 *  - For every position i < procCount, the entry of process number procNumbers[i] has
 *    denseIndex i and the mirrors at i equal its xid, subxidState and statusFlags.
 *  - Positions at or beyond procCount hold -1 once vacated.
 *  - While ProcArray is held shared no id leaves the running set; an id assigned meanwhile
 *    is not below the latest completed id + 1, hence outside any snapshot being built.
 *  - completionCount changes whenever a snapshot built before would no longer be exact.
 *
 * PLACEHOLDER for the known-assigned ids of a hot standby: no standby replays yet, so the
 * list they form is always empty (snapshots and answers taken in recovery see no running
 * transaction of the primary).
 * PLACEHOLDER for what the transaction manager calls: replay never runs with standby support
 * yet, so the known-assigned bookkeeping of replayed ids refuses.
 * PLACEHOLDER for what standby replay calls: a running-transaction list only moves the next
 * id past the list's and releases the recovery locks of transactions older than its oldest
 * running one; snapshots never become valid (the standby state stays where it is), and at
 * the end of recovery there are no known-assigned ids to expire.
 */
#include "norvex.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/catalog.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_class.h"
#include "commands/dbcommands.h"
#include "nodes/qz_list.h"
#include "utils/acl.h"
#include "utils/rel.h"
#include "miscadmin.h"
#include "port/process.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/standby.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/wait_event.h"

typedef struct ProcArrayStruct
{
    int32 procCount;
    int32 procCapacity;
    int32 kaxCapacity;
    int32 kaxCount;
    int32 kaxTail;
    int32 kaxHead;
    TransactionId kaxOverflowXid;
    TransactionId slotXmin;
    TransactionId slotCatalogXmin;
    int32 procNumbers[];
} ProcArrayStruct;

static ProcArrayStruct *procArray = nullptr;
static QZPROC *allProcs = nullptr;
static TransactionId *KnownAssignedXids = nullptr;
static bool *KnownAssignedXidsValid = nullptr;

TransactionId RecentXmin = FirstNormalTransactionId;
TransactionId TransactionXmin = FirstNormalTransactionId;

/* The last id TransactionIdIsInProgress found not running: it stays so. */
static TransactionId cachedXidIsNotInProgress = InvalidTransactionId;
/* Its workspace for the ids of overflowed entries; sized on first use, kept for life. */
static TransactionId *inProgressWorkspace = nullptr;
/* The list GetRunningTransactionData fills, kept for life. */
static RunningXactList runningXacts;

static inline void
read_barrier(void)
{
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
}

static inline void
write_barrier(void)
{
    __atomic_thread_fence(__ATOMIC_RELEASE);
}

static int
total_capacity(void)
{
    return MaxBackends + max_prepared_xacts;
}

/* Cached subtransaction ids plus one top-level id for every possible transaction. */
static int
known_assigned_capacity(void)
{
    return (QZPROC_MAX_CACHED_SUBXIDS + 1) * total_capacity();
}

Size
ProcArrayShmemSize(void)
{
    Size size = add_size(offsetof(ProcArrayStruct, procNumbers),
                         mul_size(sizeof(int32), total_capacity()));

    if (EnableHotStandby) {
        size = add_size(size, mul_size(sizeof(TransactionId), known_assigned_capacity()));
        size = add_size(size, mul_size(sizeof(bool), known_assigned_capacity()));
    }
    return size;
}

void
ProcArrayShmemInit(void)
{
    bool found;
    Size size = add_size(offsetof(ProcArrayStruct, procNumbers),
                         mul_size(sizeof(int32), total_capacity()));

    procArray = (ProcArrayStruct *) ShmemInitStruct("Proc Array", size, &found);
    if (!found) {
        procArray->procCount = 0;
        procArray->procCapacity = total_capacity();
        procArray->kaxCapacity = known_assigned_capacity();
        procArray->kaxCount = 0;
        procArray->kaxTail = 0;
        procArray->kaxHead = 0;
        procArray->kaxOverflowXid = InvalidTransactionId;
        procArray->slotXmin = InvalidTransactionId;
        procArray->slotCatalogXmin = InvalidTransactionId;
        for (int i = 0; i < procArray->procCapacity; i++)
            procArray->procNumbers[i] = -1;
        TransamVariables->completionCount = 1;
    }
    allProcs = ProcGlobal->allProcs;

    if (EnableHotStandby) {
        KnownAssignedXids = (TransactionId *) ShmemInitStruct(
            "KnownAssignedXids", mul_size(sizeof(TransactionId), known_assigned_capacity()),
            &found);
        KnownAssignedXidsValid = (bool *) ShmemInitStruct(
            "KnownAssignedXidsValid", mul_size(sizeof(bool), known_assigned_capacity()), &found);
    }
}

/* ---- Known-assigned ids of a hot standby (none are tracked yet) ---- */

/* Copies the valid known-assigned ids below xmax; lowers *xmin to the first. */
static int
KnownAssignedXidsGetAndSetXmin(TransactionId *xarray, TransactionId *xmin, TransactionId xmax)
{
    return 0;
}

static bool
KnownAssignedXidExists(TransactionId xid)
{
    return false;
}

static TransactionId
KnownAssignedXidsGetOldestXmin(void)
{
    return InvalidTransactionId;
}

/* ---- Transaction-id arithmetic ---- */

/* The full id whose low 32 bits are xid, nearest to the reference. */
static FullTransactionId
FullXidRelativeTo(FullTransactionId reference, TransactionId xid)
{
    uint64 base = U64FromFullTransactionId(reference);

    return FullTransactionIdFromU64(base + (int64) (int32) (xid - (TransactionId) base));
}

/* The older of two ids; 0 counts as absent. */
static TransactionId
OlderXid(TransactionId a, TransactionId b)
{
    if (!TransactionIdIsValid(a))
        return b;
    if (!TransactionIdIsValid(b))
        return a;
    return TransactionIdPrecedes(a, b) ? a : b;
}

static FullTransactionId
NewerFullXid(FullTransactionId a, FullTransactionId b)
{
    if (!FullTransactionIdIsValid(a))
        return b;
    if (!FullTransactionIdIsValid(b))
        return a;
    return FullTransactionIdFollows(a, b) ? a : b;
}

/* Caller holds ProcArray exclusively. */
static void
MaintainLatestCompletedXid(TransactionId latestXid)
{
    FullTransactionId current = TransamVariables->latestCompletedFullXid;

    Assert(TransactionIdIsValid(latestXid));
    if (RecoveryInProgress()) {
        /* The startup process knows no older reference than the next id. */
        if (!FullTransactionIdIsValid(current) ||
            TransactionIdPrecedes(XidFromFullTransactionId(current), latestXid))
            TransamVariables->latestCompletedFullXid =
                FullXidRelativeTo(TransamVariables->nextFullXid, latestXid);
        return;
    }
    if (TransactionIdPrecedes(XidFromFullTransactionId(current), latestXid))
        TransamVariables->latestCompletedFullXid = FullXidRelativeTo(current, latestXid);
}

/* ---- Membership ---- */

void
ProcArrayAdd(QZPROC *proc)
{
    ProcArrayStruct *array = procArray;
    int number = GetNumberFromQZProc(proc);

    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);

    if (array->procCount >= array->procCapacity) {
        LWLockRelease(XidGenLock);
        LWLockRelease(ProcArrayLock);
        ereport(FATAL, errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                errmsg("sorry, too many clients already"));
    }

    /* Kept in process-number order, so that a scan walks the entries in memory order. */
    int index;
    for (index = 0; index < array->procCount; index++) {
        if (array->procNumbers[index] > number)
            break;
    }

    int movecount = array->procCount - index;
    memmove(&array->procNumbers[index + 1], &array->procNumbers[index], movecount * sizeof(int32));
    memmove(&ProcGlobal->xids[index + 1], &ProcGlobal->xids[index],
            movecount * sizeof(TransactionId));
    memmove(&ProcGlobal->subxidStates[index + 1], &ProcGlobal->subxidStates[index],
            movecount * sizeof(SubxidState));
    memmove(&ProcGlobal->statusFlags[index + 1], &ProcGlobal->statusFlags[index],
            movecount * sizeof(uint8));

    array->procNumbers[index] = number;
    proc->denseIndex = index;
    ProcGlobal->xids[index] = proc->xid;
    ProcGlobal->subxidStates[index] = proc->subxidState;
    ProcGlobal->statusFlags[index] = proc->statusFlags;
    array->procCount++;

    for (int i = index + 1; i < array->procCount; i++)
        allProcs[array->procNumbers[i]].denseIndex = i;

    LWLockRelease(XidGenLock);
    LWLockRelease(ProcArrayLock);
}

void
ProcArrayRemove(QZPROC *proc, TransactionId latestXid)
{
    ProcArrayStruct *array = procArray;

    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);

    int index = proc->denseIndex;
    Assert(index >= 0 && index < array->procCount);
    Assert(array->procNumbers[index] == GetNumberFromQZProc(proc));

    if (TransactionIdIsValid(latestXid)) {
        MaintainLatestCompletedXid(latestXid);
        TransamVariables->completionCount++;
        ProcGlobal->xids[index] = InvalidTransactionId;
        ProcGlobal->subxidStates[index].count = 0;
        ProcGlobal->subxidStates[index].overflowed = false;
    }
    ProcGlobal->statusFlags[index] = 0;

    int movecount = array->procCount - index - 1;
    memmove(&array->procNumbers[index], &array->procNumbers[index + 1], movecount * sizeof(int32));
    memmove(&ProcGlobal->xids[index], &ProcGlobal->xids[index + 1],
            movecount * sizeof(TransactionId));
    memmove(&ProcGlobal->subxidStates[index], &ProcGlobal->subxidStates[index + 1],
            movecount * sizeof(SubxidState));
    memmove(&ProcGlobal->statusFlags[index], &ProcGlobal->statusFlags[index + 1],
            movecount * sizeof(uint8));

    array->procNumbers[array->procCount - 1] = -1;
    proc->denseIndex = -1;
    array->procCount--;

    for (int i = index; i < array->procCount; i++)
        allProcs[array->procNumbers[i]].denseIndex = i;

    LWLockRelease(XidGenLock);
    LWLockRelease(ProcArrayLock);
}

/* ---- Transaction end ---- */

static void
clear_vacuum_state(QZPROC *proc)
{
    if ((proc->statusFlags & PROC_VACUUM_STATE_MASK) == 0)
        return;
    proc->statusFlags &= ~PROC_VACUUM_STATE_MASK;
    ProcGlobal->statusFlags[proc->denseIndex] = proc->statusFlags;
}

static void
clear_subxid_state(QZPROC *proc)
{
    int index = proc->denseIndex;

    if (proc->subxidState.count == 0 && !proc->subxidState.overflowed)
        return;
    ProcGlobal->subxidStates[index].count = 0;
    ProcGlobal->subxidStates[index].overflowed = false;
    proc->subxidState.count = 0;
    proc->subxidState.overflowed = false;
}

/* The clear step of a transaction with an id; ProcArray held exclusively. */
static void
ProcArrayEndTransactionInternal(QZPROC *proc, TransactionId latestXid)
{
    ProcGlobal->xids[proc->denseIndex] = InvalidTransactionId;
    proc->xid = InvalidTransactionId;
    proc->vxid.localXid = 0;
    proc->xmin = InvalidTransactionId;
    proc->checkpointDelayFlags = 0;
    proc->conflictPending = false;
    clear_vacuum_state(proc);
    clear_subxid_state(proc);

    MaintainLatestCompletedXid(latestXid);
    TransamVariables->completionCount++;
}

/* One lock hold ends the transactions of every process that queued meanwhile. */
static void
ProcArrayGroupClearXid(QZPROC *proc, TransactionId latestXid)
{
    uint32 number = (uint32) GetNumberFromQZProc(proc);
    uint32 *head = &ProcGlobal->clearGroupHead;

    __atomic_store_n(&proc->clearGroupMember, true, __ATOMIC_SEQ_CST);
    proc->clearGroupXid = latestXid;

    uint32 next = __atomic_load_n(head, __ATOMIC_SEQ_CST);
    for (;;) {
        __atomic_store_n(&proc->clearGroupNext, next, __ATOMIC_SEQ_CST);
        if (__atomic_compare_exchange_n(head, &next, number, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            break;
    }

    if (next != (uint32) INVALID_PROC_NUMBER) {
        /* A follower: the leader clears the entry and then wakes it. */
        int extra_waits = 0;

        qzstat_report_wait_start(WAIT_EVENT_PROCARRAY_GROUP_UPDATE);
        for (;;) {
            QZSemaphoreLock(proc->sem);
            if (!__atomic_load_n(&proc->clearGroupMember, __ATOMIC_SEQ_CST))
                break;
            extra_waits++;
        }
        qzstat_report_wait_end();
        Assert(__atomic_load_n(&proc->clearGroupNext, __ATOMIC_SEQ_CST) ==
               (uint32) INVALID_PROC_NUMBER);

        /* Wake-ups meant for other waits of this process are given back. */
        while (extra_waits-- > 0)
            QZSemaphoreUnlock(proc->sem);
        return;
    }

    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    next = __atomic_exchange_n(head, (uint32) INVALID_PROC_NUMBER, __ATOMIC_SEQ_CST);
    uint32 wake = next;
    while (next != (uint32) INVALID_PROC_NUMBER) {
        QZPROC *member = &allProcs[next];

        ProcArrayEndTransactionInternal(member, member->clearGroupXid);
        next = __atomic_load_n(&member->clearGroupNext, __ATOMIC_SEQ_CST);
    }
    LWLockRelease(ProcArrayLock);

    while (wake != (uint32) INVALID_PROC_NUMBER) {
        QZPROC *member = &allProcs[wake];

        wake = __atomic_load_n(&member->clearGroupNext, __ATOMIC_SEQ_CST);
        __atomic_store_n(&member->clearGroupNext, (uint32) INVALID_PROC_NUMBER, __ATOMIC_SEQ_CST);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        __atomic_store_n(&member->clearGroupMember, false, __ATOMIC_SEQ_CST);
        if (member != MyProc)
            QZSemaphoreUnlock(member->sem);
    }
}

void
ProcArrayEndTransaction(QZPROC *proc, TransactionId latestXid)
{
    if (!TransactionIdIsValid(latestXid)) {
        /* No id was ever advertised, so nobody needs the lock to see this end. */
        Assert(!TransactionIdIsValid(proc->xid));
        proc->vxid.localXid = 0;
        proc->xmin = InvalidTransactionId;
        proc->checkpointDelayFlags = 0;
        proc->conflictPending = false;
        if ((proc->statusFlags & PROC_VACUUM_STATE_MASK) != 0) {
            LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
            clear_vacuum_state(proc);
            LWLockRelease(ProcArrayLock);
        }
        return;
    }

    if (LWLockConditionalAcquire(ProcArrayLock, LWMODE_EXCLUSIVE)) {
        ProcArrayEndTransactionInternal(proc, latestXid);
        LWLockRelease(ProcArrayLock);
        return;
    }
    /* A group member sleeps on its own semaphore: only the entry's owner can join. */
    if (proc != MyProc) {
        LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
        ProcArrayEndTransactionInternal(proc, latestXid);
        LWLockRelease(ProcArrayLock);
        return;
    }
    ProcArrayGroupClearXid(proc, latestXid);
}

void
ProcArrayClearTransaction(QZPROC *proc)
{
    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);

    ProcGlobal->xids[proc->denseIndex] = InvalidTransactionId;
    proc->xid = InvalidTransactionId;
    proc->vxid.localXid = 0;
    proc->xmin = InvalidTransactionId;
    proc->conflictPending = false;
    /*
     * Still running through the dummy entry, but a snapshot this process took earlier left
     * its own id out, so it must not be reused.
     */
    TransamVariables->completionCount++;
    clear_subxid_state(proc);

    LWLockRelease(ProcArrayLock);
}

/* Removes xid from the own cache when present (last one moved into its place). */
static bool
remove_cached_subxid(TransactionId xid)
{
    int index = MyProc->denseIndex;

    for (int j = MyProc->subxidState.count - 1; j >= 0; j--) {
        if (MyProc->subxids[j] != xid)
            continue;
        MyProc->subxids[j] = MyProc->subxids[MyProc->subxidState.count - 1];
        /* Readers take the count before the ids: the id must be in place first. */
        write_barrier();
        ProcGlobal->subxidStates[index].count--;
        MyProc->subxidState.count--;
        return true;
    }
    return false;
}

void
XidCacheRemoveRunningXids(TransactionId xid, int nxids, const TransactionId *xids,
                          TransactionId latestXid)
{
    Assert(TransactionIdIsValid(xid));

    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);

    /* An abort retried after a failure finds some ids already gone. */
    for (int i = nxids - 1; i >= 0; i--) {
        if (!remove_cached_subxid(xids[i]) && !MyProc->subxidState.overflowed)
            elog(WARNING, "did not find subXID %u in MyProc", xids[i]);
    }
    if (!remove_cached_subxid(xid) && !MyProc->subxidState.overflowed)
        elog(WARNING, "did not find subXID %u in MyProc", xid);

    MaintainLatestCompletedXid(latestXid);
    TransamVariables->completionCount++;

    LWLockRelease(ProcArrayLock);
}

/* ---- Replication slots and foreign xmins ---- */

void
ProcArraySetReplicationSlotXmin(TransactionId xmin, TransactionId catalogXmin, bool alreadyLocked)
{
    if (!alreadyLocked)
        LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    procArray->slotXmin = xmin;
    procArray->slotCatalogXmin = catalogXmin;
    if (!alreadyLocked)
        LWLockRelease(ProcArrayLock);

    elog(DEBUG1, "xmin required by slots: data %u, catalog %u", xmin, catalogXmin);
}

void
ProcArrayGetReplicationSlotXmin(TransactionId *xmin, TransactionId *catalogXmin)
{
    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    if (xmin != nullptr)
        *xmin = procArray->slotXmin;
    if (catalogXmin != nullptr)
        *catalogXmin = procArray->slotCatalogXmin;
    LWLockRelease(ProcArrayLock);
}

bool
ProcArrayInstallImportedXmin(TransactionId xmin, const VirtualXactId *sourceVxid)
{
    bool installed = false;

    if (sourceVxid == nullptr)
        return false;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int index = 0; index < procArray->procCount; index++) {
        QZPROC *proc = &allProcs[procArray->procNumbers[index]];

        if ((ProcGlobal->statusFlags[index] & PROC_FLAG_VACUUM) != 0)
            continue;
        if (proc->vxid.procNumber != sourceVxid->procNumber ||
            proc->vxid.localXid != sourceVxid->localXid)
            continue;
        if (proc->databaseId != MyDatabaseId)
            continue;

        TransactionId source_xmin = proc->xmin;
        if (!TransactionIdIsNormal(source_xmin))
            continue;
        /* The source's xmin still protects every row the imported snapshot may see. */
        if (!TransactionIdPrecedesOrEquals(source_xmin, xmin))
            continue;

        MyProc->xmin = TransactionXmin = xmin;
        installed = true;
        break;
    }
    LWLockRelease(ProcArrayLock);
    return installed;
}

bool
ProcArrayInstallRestoredXmin(TransactionId xmin, QZPROC *source)
{
    bool installed = false;

    Assert(source != nullptr);

    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    TransactionId source_xmin = source->xmin;
    if (source->databaseId == MyDatabaseId && TransactionIdIsNormal(source_xmin) &&
        TransactionIdPrecedesOrEquals(source_xmin, xmin)) {
        MyProc->xmin = TransactionXmin = xmin;
        MyProc->statusFlags = (MyProc->statusFlags & ~PROC_XMIN_FLAGS) |
                              (source->statusFlags & PROC_XMIN_FLAGS);
        ProcGlobal->statusFlags[MyProc->denseIndex] = MyProc->statusFlags;
        installed = true;
    }
    LWLockRelease(ProcArrayLock);
    return installed;
}

/* ---- Snapshots ---- */

int
GetMaxSnapshotXidCount(void)
{
    return procArray->procCapacity;
}

int
GetMaxSnapshotSubxidCount(void)
{
    return known_assigned_capacity();
}

static TransactionId *
malloc_xid_array(int count)
{
    TransactionId *array = (TransactionId *) malloc(count * sizeof(TransactionId));

    if (array == nullptr)
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    return array;
}

/* The dense position of the own entry, or -1 when it is not in the array. */
static int
own_dense_index(void)
{
    if (MyProc == nullptr)
        return -1;
    int index = MyProc->denseIndex;
    if (index < 0 || index >= procArray->procCount ||
        procArray->procNumbers[index] != MyProcNumber)
        return -1;
    return index;
}

static void GlobalVisUpdateApply(FullTransactionId latest, TransactionId xmin, TransactionId myxid,
                                 TransactionId oldestXid, TransactionId slotXmin,
                                 TransactionId slotCatalogXmin);

Snapshot
GetSnapshotData(Snapshot snapshot)
{
    ProcArrayStruct *array = procArray;

    Assert(snapshot != nullptr);

    /* Arrays are obtained once per snapshot structure and reused by every later call. */
    if (snapshot->xip == nullptr) {
        snapshot->xip = malloc_xid_array(GetMaxSnapshotXidCount());
        snapshot->subxip = (TransactionId *) malloc(GetMaxSnapshotSubxidCount() *
                                                    sizeof(TransactionId));
        if (snapshot->subxip == nullptr) {
            free(snapshot->xip);
            snapshot->xip = nullptr;
            ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
        }
    }

    /* Shared is enough though the own xmin is written: only this process writes it. */
    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);

    uint64 completion_count = TransamVariables->completionCount;
    if (snapshot->snapXactCompletionCount != 0 &&
        snapshot->snapXactCompletionCount == completion_count) {
        /* No transaction with an id ended since: the contents are still exact. */
        if (MyProc != nullptr && !TransactionIdIsValid(MyProc->xmin))
            MyProc->xmin = TransactionXmin = snapshot->xmin;
        LWLockRelease(ProcArrayLock);
        RecentXmin = snapshot->xmin;
        snapshot->curcid = GetCurrentCommandId(false);
        snapshot->active_count = 0;
        snapshot->regd_count = 0;
        snapshot->copied = false;
        return snapshot;
    }

    FullTransactionId latest = TransamVariables->latestCompletedFullXid;
    int own_index = own_dense_index();
    TransactionId own_xid = own_index >= 0 ? ProcGlobal->xids[own_index] : InvalidTransactionId;
    TransactionId oldest_xid = TransamVariables->oldestXid;

    TransactionId xmax = XidFromFullTransactionId(latest);
    xmax = TransactionIdAdvance(xmax);
    TransactionId xmin = xmax;
    if (TransactionIdIsNormal(own_xid) && TransactionIdPrecedes(own_xid, xmin))
        xmin = own_xid;

    bool in_recovery = RecoveryInProgress();
    int count = 0;
    int subcount = 0;
    bool suboverflowed = false;

    if (!in_recovery) {
        TransactionId *xids = ProcGlobal->xids;
        SubxidState *subxid_states = ProcGlobal->subxidStates;
        uint8 *flags = ProcGlobal->statusFlags;
        int proc_count = array->procCount;

        for (int i = 0; i < proc_count; i++) {
            TransactionId xid = xids[i];

            if (!TransactionIdIsValid(xid) || i == own_index)
                continue;
            /* Assigned after the latest completed id was read: running for this snapshot. */
            if ((int32) (xid - xmax) >= 0)
                continue;
            if ((flags[i] & PROC_SNAPSHOT_IGNORED_FLAGS) != 0)
                continue;

            if (TransactionIdPrecedes(xid, xmin))
                xmin = xid;
            snapshot->xip[count++] = xid;

            if (suboverflowed)
                continue;
            if (subxid_states[i].overflowed) {
                suboverflowed = true;
                continue;
            }
            int nsub = subxid_states[i].count;
            if (nsub > 0) {
                /* The count is published after the ids. */
                read_barrier();
                QZPROC *proc = &allProcs[array->procNumbers[i]];
                memcpy(snapshot->subxip + subcount, proc->subxids, nsub * sizeof(TransactionId));
                subcount += nsub;
            }
        }
    } else {
        subcount = KnownAssignedXidsGetAndSetXmin(snapshot->subxip, &xmin, xmax);
        if (TransactionIdPrecedesOrEquals(xmin, array->kaxOverflowXid))
            suboverflowed = true;
    }

    TransactionId slot_xmin = array->slotXmin;
    TransactionId slot_catalog_xmin = array->slotCatalogXmin;
    if (MyProc != nullptr && !TransactionIdIsValid(MyProc->xmin))
        MyProc->xmin = TransactionXmin = xmin;

    LWLockRelease(ProcArrayLock);

    GlobalVisUpdateApply(latest, xmin, own_xid, oldest_xid, slot_xmin, slot_catalog_xmin);

    RecentXmin = xmin;
    snapshot->xmin = xmin;
    snapshot->xmax = xmax;
    snapshot->xcnt = count;
    snapshot->subxcnt = subcount;
    snapshot->suboverflowed = suboverflowed;
    snapshot->takenDuringRecovery = in_recovery;
    snapshot->snapXactCompletionCount = completion_count;
    snapshot->curcid = GetCurrentCommandId(false);
    snapshot->active_count = 0;
    snapshot->regd_count = 0;
    snapshot->copied = false;
    return snapshot;
}

/* Whether xid is among the ids; vector compares of 16 at a time over long lists. */
static bool
xid_in_array(TransactionId xid, const TransactionId *ids, int count)
{
    int i = 0;

#if defined(__SSE2__)
    if (count >= 16) {
        typedef uint32 v4 __attribute__((vector_size(16)));
        v4 key = {xid, xid, xid, xid};

        for (; i + 16 <= count; i += 16) {
            v4 a, b, c, d;
            memcpy(&a, ids + i, 16);
            memcpy(&b, ids + i + 4, 16);
            memcpy(&c, ids + i + 8, 16);
            memcpy(&d, ids + i + 12, 16);
            v4 any = (a == key) | (b == key) | (c == key) | (d == key);
            if ((any[0] | any[1] | any[2] | any[3]) != 0)
                return true;
        }
    }
#endif
    for (; i < count; i++) {
        if (ids[i] == xid)
            return true;
    }
    return false;
}

bool
TransactionIdIsInProgress(TransactionId xid)
{
    /* Also rejects 0, 1 and 2, which precede every normal id. */
    if (TransactionIdPrecedes(xid, RecentXmin))
        return false;
    if (TransactionIdEquals(cachedXidIsNotInProgress, xid))
        return false;
    if (TransactionIdIsCurrentTransactionId(xid))
        return true;

    if (inProgressWorkspace == nullptr) {
        int size = RecoveryInProgress() ? GetMaxSnapshotSubxidCount() : GetMaxSnapshotXidCount();
        inProgressWorkspace = malloc_xid_array(size);
    }

    ProcArrayStruct *array = procArray;
    int remembered = 0;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);

    /* Newer than every completed id: assigned, so running (and not ours). */
    TransactionId latest_completed =
        XidFromFullTransactionId(TransamVariables->latestCompletedFullXid);
    if (TransactionIdPrecedes(latest_completed, xid)) {
        LWLockRelease(ProcArrayLock);
        return true;
    }

    int own_index = own_dense_index();
    TransactionId *xids = ProcGlobal->xids;
    SubxidState *subxid_states = ProcGlobal->subxidStates;

    for (int i = 0; i < array->procCount; i++) {
        TransactionId top = xids[i];

        if (i == own_index || !TransactionIdIsValid(top))
            continue;
        if (top == xid) {
            LWLockRelease(ProcArrayLock);
            return true;
        }
        /* A child id is always larger than its parent. */
        if (TransactionIdPrecedes(xid, top))
            continue;

        int nsub = subxid_states[i].count;
        read_barrier();
        QZPROC *proc = &allProcs[array->procNumbers[i]];
        for (int j = nsub - 1; j >= 0; j--) {
            if (proc->subxids[j] == xid) {
                LWLockRelease(ProcArrayLock);
                return true;
            }
        }
        if (subxid_states[i].overflowed)
            inProgressWorkspace[remembered++] = top;
    }

    if (RecoveryInProgress()) {
        if (KnownAssignedXidExists(xid)) {
            LWLockRelease(ProcArrayLock);
            return true;
        }
        if (TransactionIdPrecedesOrEquals(xid, array->kaxOverflowXid)) {
            TransactionId unused_xmin = InvalidTransactionId;
            remembered = KnownAssignedXidsGetAndSetXmin(inProgressWorkspace, &unused_xmin, xid);
        }
    }

    LWLockRelease(ProcArrayLock);

    if (remembered == 0) {
        cachedXidIsNotInProgress = xid;
        return false;
    }

    /* Only an overflowed entry can still hold it: its parent decides. */
    if (TransactionIdDidAbort(xid)) {
        cachedXidIsNotInProgress = xid;
        return false;
    }
    TransactionId topmost = SubTransGetTopmostTransaction(xid);
    if (!TransactionIdEquals(topmost, xid) && xid_in_array(topmost, inProgressWorkspace, remembered))
        return true;

    cachedXidIsNotInProgress = xid;
    return false;
}

bool
TransactionIdIsActive(TransactionId xid)
{
    bool active = false;

    if (TransactionIdPrecedes(xid, RecentXmin))
        return false;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        if (ProcGlobal->xids[i] != xid)
            continue;
        /* Prepared transactions' dummy entries have no process. */
        if (allProcs[procArray->procNumbers[i]].pid == 0)
            continue;
        active = true;
        break;
    }
    LWLockRelease(ProcArrayLock);
    return active;
}

RunningXactList *
GetRunningTransactionData(void)
{
    ProcArrayStruct *array = procArray;
    RunningXactList *running = &runningXacts;

    if (running->xids == nullptr)
        running->xids = malloc_xid_array(GetMaxSnapshotSubxidCount());

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    LWLockAcquire(XidGenLock, LWMODE_SHARED);

    TransactionId latest_completed =
        XidFromFullTransactionId(TransamVariables->latestCompletedFullXid);
    TransactionId oldest_running = XidFromFullTransactionId(TransamVariables->nextFullXid);
    TransactionId oldest_database_running = oldest_running;
    int count = 0;
    bool overflowed = false;

    /* Vacuuming processes are included: a standby must know every running id. */
    for (int i = 0; i < array->procCount; i++) {
        TransactionId xid = ProcGlobal->xids[i];

        if (!TransactionIdIsValid(xid))
            continue;
        if (TransactionIdPrecedes(xid, oldest_running))
            oldest_running = xid;
        if (TransactionIdPrecedes(xid, oldest_database_running) &&
            allProcs[array->procNumbers[i]].databaseId == MyDatabaseId)
            oldest_database_running = xid;
        if (ProcGlobal->subxidStates[i].overflowed)
            overflowed = true;
        running->xids[count++] = xid;
    }

    int subcount = 0;
    if (!overflowed) {
        for (int i = 0; i < array->procCount; i++) {
            int nsub = ProcGlobal->subxidStates[i].count;

            if (nsub == 0)
                continue;
            read_barrier();
            memcpy(&running->xids[count + subcount], allProcs[array->procNumbers[i]].subxids,
                   nsub * sizeof(TransactionId));
            subcount += nsub;
        }
    }

    running->xcnt = count;
    running->subxcnt = subcount;
    running->subxidStatus = overflowed ? SUBXIDS_IN_SUBTRANS : SUBXIDS_IN_ARRAY;
    running->nextXid = XidFromFullTransactionId(TransamVariables->nextFullXid);
    running->oldestRunningXid = oldest_running;
    running->oldestDatabaseRunningXid = oldest_database_running;
    running->latestCompletedXid = latest_completed;
    return running;
}

TransactionId
GetOldestActiveTransactionId(void)
{
    LWLockAcquire(XidGenLock, LWMODE_SHARED);
    TransactionId oldest = XidFromFullTransactionId(TransamVariables->nextFullXid);
    LWLockRelease(XidGenLock);

    /* Subtransactions are never older than their parents: the top-level ids suffice. */
    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        TransactionId xid = ProcGlobal->xids[i];

        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, oldest))
            oldest = xid;
    }
    LWLockRelease(ProcArrayLock);
    return oldest;
}

TransactionId
GetOldestSafeDecodingTransactionId(bool catalogOnly)
{
    Assert(LWLockHeldByMe(ProcArrayLock));

    LWLockAcquire(XidGenLock, LWMODE_SHARED);
    TransactionId oldest = XidFromFullTransactionId(TransamVariables->nextFullXid);

    if (TransactionIdIsValid(procArray->slotXmin) &&
        TransactionIdPrecedes(procArray->slotXmin, oldest))
        oldest = procArray->slotXmin;
    if (catalogOnly && TransactionIdIsValid(procArray->slotCatalogXmin) &&
        TransactionIdPrecedes(procArray->slotCatalogXmin, oldest))
        oldest = procArray->slotCatalogXmin;

    /* In recovery the known-assigned list can miss values: only the slots count. */
    if (!RecoveryInProgress()) {
        for (int i = 0; i < procArray->procCount; i++) {
            TransactionId xid = ProcGlobal->xids[i];

            if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, oldest))
                oldest = xid;
        }
    }
    LWLockRelease(XidGenLock);
    return oldest;
}

/* ---- Visibility horizons ---- */

typedef struct RemovalHorizons
{
    FullTransactionId latestCompleted;
    TransactionId slotXmin;
    TransactionId slotCatalogXmin;
    TransactionId oldestRunning;
    TransactionId sharedHorizon;
    TransactionId sharedHorizonNoCatalogSlot;
    TransactionId catalogHorizon;
    TransactionId dataHorizon;
    TransactionId tempHorizon;
} RemovalHorizons;

static VisibilityHorizonTest GlobalVisTests[4];
/* RecentXmin when the horizons were last computed; 0 = never. */
static TransactionId lastHorizonXmin = InvalidTransactionId;

static void
ComputeRemovalHorizons(RemovalHorizons *h)
{
    bool in_recovery = RecoveryInProgress();
    TransactionId own_xid = MyProc != nullptr ? MyProc->xid : InvalidTransactionId;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);

    h->latestCompleted = TransamVariables->latestCompletedFullXid;
    TransactionId initial = XidFromFullTransactionId(h->latestCompleted);
    initial = TransactionIdAdvance(initial);
    h->oldestRunning = initial;
    h->sharedHorizon = initial;
    h->dataHorizon = initial;
    h->tempHorizon = TransactionIdIsValid(own_xid) ? own_xid : initial;
    h->slotXmin = procArray->slotXmin;
    h->slotCatalogXmin = procArray->slotCatalogXmin;

    for (int i = 0; i < procArray->procCount; i++) {
        QZPROC *proc = &allProcs[procArray->procNumbers[i]];
        TransactionId x = OlderXid(proc->xmin, ProcGlobal->xids[i]);
        uint8 flags = ProcGlobal->statusFlags[i];

        if (!TransactionIdIsValid(x))
            continue;
        h->oldestRunning = OlderXid(h->oldestRunning, x);
        /* Vacuum and logical decoding look at no row another horizon protects. */
        if ((flags & (PROC_FLAG_VACUUM | PROC_FLAG_LOGICAL_DECODING)) != 0)
            continue;
        h->sharedHorizon = OlderXid(h->sharedHorizon, x);
        if (proc->databaseId == MyDatabaseId || MyDatabaseId == InvalidOid ||
            (flags & PROC_FLAG_ALL_HORIZONS) != 0 || in_recovery)
            h->dataHorizon = OlderXid(h->dataHorizon, x);
    }

    TransactionId known_assigned_oldest = InvalidTransactionId;
    if (in_recovery)
        known_assigned_oldest = KnownAssignedXidsGetOldestXmin();

    LWLockRelease(ProcArrayLock);

    /* Temporary relations cannot be used in recovery: the temp horizon is left alone. */
    if (in_recovery) {
        h->oldestRunning = OlderXid(h->oldestRunning, known_assigned_oldest);
        h->sharedHorizon = OlderXid(h->sharedHorizon, known_assigned_oldest);
        h->dataHorizon = OlderXid(h->dataHorizon, known_assigned_oldest);
    }

    h->sharedHorizon = OlderXid(h->sharedHorizon, h->slotXmin);
    h->dataHorizon = OlderXid(h->dataHorizon, h->slotXmin);

    h->sharedHorizonNoCatalogSlot = h->sharedHorizon;
    h->sharedHorizon = OlderXid(h->sharedHorizon, h->slotCatalogXmin);
    h->catalogHorizon = OlderXid(h->dataHorizon, h->slotCatalogXmin);

    h->oldestRunning = OlderXid(h->oldestRunning, h->sharedHorizon);
    h->oldestRunning = OlderXid(h->oldestRunning, h->catalogHorizon);
    h->oldestRunning = OlderXid(h->oldestRunning, h->dataHorizon);

    /* Refresh the tests: a more aggressive neededFrom found earlier is kept. */
    TransactionId horizons[4] = {h->sharedHorizon, h->catalogHorizon, h->dataHorizon,
                                 h->tempHorizon};
    for (int kind = 0; kind < 4; kind++) {
        VisibilityHorizonTest *test = &GlobalVisTests[kind];

        test->removableBelow = FullXidRelativeTo(h->latestCompleted, horizons[kind]);
        if (kind == HORIZON_TEMP)
            test->neededFrom = test->removableBelow;
        else
            test->neededFrom = NewerFullXid(test->removableBelow, test->neededFrom);
    }
    lastHorizonXmin = RecentXmin;
}

/* The snapshot-time update, with values read under the lock by GetSnapshotData. */
static void
GlobalVisUpdateApply(FullTransactionId latest, TransactionId xmin, TransactionId myxid,
                     TransactionId oldestXid, TransactionId slotXmin,
                     TransactionId slotCatalogXmin)
{
    FullTransactionId oldest = FullXidRelativeTo(latest, oldestXid);
    TransactionId data_xmin = OlderXid(xmin, slotXmin);
    TransactionId catalog_xmin = OlderXid(slotCatalogXmin, data_xmin);
    FullTransactionId catalog_needed = FullXidRelativeTo(latest, catalog_xmin);
    FullTransactionId data_needed = FullXidRelativeTo(latest, data_xmin);

    VisibilityHorizonTest *shared = &GlobalVisTests[HORIZON_SHARED];
    VisibilityHorizonTest *catalog = &GlobalVisTests[HORIZON_CATALOG];
    VisibilityHorizonTest *data = &GlobalVisTests[HORIZON_DATA];
    VisibilityHorizonTest *temp = &GlobalVisTests[HORIZON_TEMP];

    shared->neededFrom = NewerFullXid(catalog_needed, shared->neededFrom);
    catalog->neededFrom = NewerFullXid(catalog_needed, catalog->neededFrom);
    data->neededFrom = NewerFullXid(data_needed, data->neededFrom);

    if (TransactionIdIsNormal(myxid))
        temp->neededFrom = FullXidRelativeTo(latest, myxid);
    else {
        temp->neededFrom = latest;
        FullTransactionIdAdvance(&temp->neededFrom);
    }

    shared->removableBelow = NewerFullXid(shared->removableBelow, oldest);
    catalog->removableBelow = NewerFullXid(catalog->removableBelow, oldest);
    data->removableBelow = NewerFullXid(data->removableBelow, oldest);
    temp->removableBelow = temp->neededFrom;
}

static HorizonKind
horizon_kind_of(struct RelationData *rel)
{
    if (rel == nullptr || rel->class_row->relisshared || RecoveryInProgress())
        return HORIZON_SHARED;
    if (IsCatalogRelationOid(rel->rd_id))
        return HORIZON_CATALOG;
    /* Logical decoding reads user catalog tables like catalogs. */
    if (wal_level >= WAL_LEVEL_LOGICAL &&
        rel->class_row->relpersistence == RELPERSISTENCE_PERMANENT &&
        (rel->class_row->relkind == RELKIND_RELATION ||
         rel->class_row->relkind == RELKIND_MATVIEW) &&
        rel->user_catalog_table)
        return HORIZON_CATALOG;
    if (rel->class_row->relpersistence == RELPERSISTENCE_TEMP || rel->rd_createSubid != 0)
        return HORIZON_TEMP;
    return HORIZON_DATA;
}

VisibilityHorizonTest *
GlobalVisTestFor(struct RelationData *rel)
{
    return &GlobalVisTests[horizon_kind_of(rel)];
}

bool
GlobalVisTestIsRemovableFullXid(VisibilityHorizonTest *test, FullTransactionId fxid)
{
    if (FullTransactionIdPrecedes(fxid, test->removableBelow))
        return true;
    if (FullTransactionIdFollowsOrEquals(fxid, test->neededFrom))
        return false;

    /* Undecided: worth a scan only when never computed or a newer snapshot was taken. */
    bool worthwhile = !TransactionIdIsValid(lastHorizonXmin) ||
                      (FullTransactionIdPrecedes(test->removableBelow, test->neededFrom) &&
                       RecentXmin != lastHorizonXmin);
    if (!worthwhile)
        return false;

    RemovalHorizons horizons;
    ComputeRemovalHorizons(&horizons);
    return FullTransactionIdPrecedes(fxid, test->removableBelow);
}

bool
GlobalVisTestIsRemovableXid(VisibilityHorizonTest *test, TransactionId xid)
{
    return GlobalVisTestIsRemovableFullXid(test, FullXidRelativeTo(test->neededFrom, xid));
}

bool
GlobalVisCheckRemovableXid(struct RelationData *rel, TransactionId xid)
{
    return GlobalVisTestIsRemovableXid(GlobalVisTestFor(rel), xid);
}

bool
GlobalVisCheckRemovableFullXid(struct RelationData *rel, FullTransactionId fxid)
{
    return GlobalVisTestIsRemovableFullXid(GlobalVisTestFor(rel), fxid);
}

TransactionId
GetOldestNonRemovableTransactionId(struct RelationData *rel)
{
    RemovalHorizons horizons;

    ComputeRemovalHorizons(&horizons);
    switch (horizon_kind_of(rel)) {
    case HORIZON_SHARED:
        return horizons.sharedHorizon;
    case HORIZON_CATALOG:
        return horizons.catalogHorizon;
    case HORIZON_DATA:
        return horizons.dataHorizon;
    case HORIZON_TEMP:
        return horizons.tempHorizon;
    }
    return InvalidTransactionId;
}

TransactionId
GetOldestTransactionIdConsideredRunning(void)
{
    RemovalHorizons horizons;

    ComputeRemovalHorizons(&horizons);
    return horizons.oldestRunning;
}

void
GetReplicationHorizons(TransactionId *xmin, TransactionId *catalogXmin)
{
    RemovalHorizons horizons;

    ComputeRemovalHorizons(&horizons);
    *xmin = horizons.sharedHorizonNoCatalogSlot;
    *catalogXmin = horizons.slotCatalogXmin;
}

/* ---- Lookups, counts and signalling of processes ---- */

/* The entry at a dense position. */
static inline QZPROC *
proc_at(int index)
{
    return &allProcs[procArray->procNumbers[index]];
}

static inline bool
vxid_is_valid(VirtualXactId vxid)
{
    return vxid.localXid != 0;
}

static inline bool
vxid_equals(VirtualXactId a, VirtualXactId b)
{
    return a.procNumber == b.procNumber && a.localXid == b.localXid;
}

QZPROC *
BackendPidGetProc(int pid)
{
    if (pid == 0)
        return nullptr;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    QZPROC *result = BackendPidGetProcWithLock(pid);
    LWLockRelease(ProcArrayLock);
    return result;
}

QZPROC *
BackendPidGetProcWithLock(int pid)
{
    if (pid == 0)
        return nullptr;
    for (int i = 0; i < procArray->procCount; i++) {
        QZPROC *proc = proc_at(i);
        if (proc->pid == pid)
            return proc;
    }
    return nullptr;
}

bool
IsBackendPid(int pid)
{
    return BackendPidGetProc(pid) != nullptr;
}

int
BackendXidGetPid(TransactionId xid)
{
    int result = 0;

    if (!TransactionIdIsValid(xid))
        return 0;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        if (ProcGlobal->xids[i] == xid) {
            result = proc_at(i)->pid;
            break;
        }
    }
    LWLockRelease(ProcArrayLock);
    return result;
}

QZPROC *
ProcNumberGetProc(ProcNumber procNumber)
{
    if (procNumber < 0 || procNumber >= (ProcNumber) ProcGlobal->allProcCount)
        return nullptr;
    QZPROC *proc = &allProcs[procNumber];
    if (proc->pid == 0)
        return nullptr;
    return proc;
}

void
ProcNumberGetTransactionIds(ProcNumber procNumber, TransactionId *xid, TransactionId *xmin,
                            int *nsubxid, bool *overflowed)
{
    *xid = InvalidTransactionId;
    *xmin = InvalidTransactionId;
    *nsubxid = 0;
    *overflowed = false;

    if (procNumber < 0 || procNumber >= (ProcNumber) ProcGlobal->allProcCount)
        return;
    QZPROC *proc = &allProcs[procNumber];

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    if (proc->pid != 0) {
        *xid = proc->xid;
        *xmin = proc->xmin;
        *nsubxid = proc->subxidState.count;
        *overflowed = proc->subxidState.overflowed;
    }
    LWLockRelease(ProcArrayLock);
}

/* Counts the entries with a process that match; sessions_only keeps client sessions. */
static int
count_backends(Oid databaseid, Oid roleid, bool sessions_only)
{
    int count = 0;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        QZPROC *proc = proc_at(i);

        if (proc->pid == 0)
            continue;
        if (sessions_only && !proc->regularBackend)
            continue;
        if (OidIsValid(databaseid) && proc->databaseId != databaseid)
            continue;
        if (OidIsValid(roleid) && proc->roleId != roleid)
            continue;
        count++;
    }
    LWLockRelease(ProcArrayLock);
    return count;
}

int
CountDBBackends(Oid databaseid)
{
    return count_backends(databaseid, InvalidOid, false);
}

int
CountDBConnections(Oid databaseid)
{
    return count_backends(databaseid, InvalidOid, true);
}

int
CountUserBackends(Oid roleid)
{
    if (!OidIsValid(roleid))
        return 0;
    return count_backends(InvalidOid, roleid, true);
}

bool
MinimumActiveBackends(int min)
{
    int count = 0;

    if (min == 0)
        return true;

    /* Without the lock: only a heuristic, so stale or half-written entries are fine. */
    for (int i = 0; i < procArray->procCount; i++) {
        int number = procArray->procNumbers[i];
        if (number == -1)
            continue;
        QZPROC *proc = &allProcs[number];

        if (proc == MyProc || proc->xid == InvalidTransactionId || proc->pid == 0 ||
            proc->waitLock != nullptr)
            continue;
        if (++count >= min)
            break;
    }
    return count >= min;
}

#define MAXAUTOVACPIDS 10
#define COUNT_OTHER_DB_ATTEMPTS 50

bool
CountOtherDBBackends(Oid databaseId, int *nbackends, int *nprepared)
{
    int autovac_pids[MAXAUTOVACPIDS];

    /* 50 tries of 100 ms: autovacuum workers told to go need a moment to leave. */
    for (int attempt = 0; attempt < COUNT_OTHER_DB_ATTEMPTS; attempt++) {
        bool found = false;
        int nautovacs = 0;

        CHECK_FOR_INTERRUPTS();
        *nbackends = *nprepared = 0;

        LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
        for (int i = 0; i < procArray->procCount; i++) {
            QZPROC *proc = proc_at(i);

            if (proc->databaseId != databaseId || proc == MyProc)
                continue;
            found = true;
            if (proc->pid == 0)
                (*nprepared)++;
            else {
                (*nbackends)++;
                if ((ProcGlobal->statusFlags[i] & PROC_FLAG_AUTOVACUUM) != 0 &&
                    nautovacs < MAXAUTOVACPIDS)
                    autovac_pids[nautovacs++] = proc->pid;
            }
        }
        LWLockRelease(ProcArrayLock);

        if (!found)
            return false;

        for (int i = 0; i < nautovacs; i++)
            (void) qzkill(autovac_pids[i], SIGTERM);
        qz_usleep(100 * 1000L);
    }
    return true;
}

VirtualXactId *
GetCurrentVirtualXIDs(TransactionId limitXmin, bool excludeXmin0, bool allDbs, int excludeVacuum,
                      int *nvxids)
{
    VirtualXactId *vxids = (VirtualXactId *) palloc(sizeof(VirtualXactId) *
                                                    procArray->procCapacity);
    int count = 0;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        QZPROC *proc = proc_at(i);

        if (proc == MyProc || (excludeVacuum & ProcGlobal->statusFlags[i]) != 0)
            continue;
        if (!allDbs && proc->databaseId != MyDatabaseId)
            continue;

        /* Read once: the owner may change it concurrently. */
        TransactionId xmin = __atomic_load_n(&proc->xmin, __ATOMIC_RELAXED);
        if (excludeXmin0 && !TransactionIdIsValid(xmin))
            continue;
        if (TransactionIdIsValid(limitXmin) && !TransactionIdPrecedesOrEquals(xmin, limitXmin))
            continue;

        VirtualXactId vxid = proc->vxid;
        if (vxid_is_valid(vxid))
            vxids[count++] = vxid;
    }
    LWLockRelease(ProcArrayLock);

    *nvxids = count;
    return vxids;
}

/* The array GetConflictingVirtualXIDs returns, overwritten by every call. */
static VirtualXactId *conflictingVxids = nullptr;

VirtualXactId *
GetConflictingVirtualXIDs(TransactionId limitXmin, Oid dbOid)
{
    if (conflictingVxids == nullptr) {
        conflictingVxids = (VirtualXactId *) malloc(sizeof(VirtualXactId) *
                                                    (procArray->procCapacity + 1));
        if (conflictingVxids == nullptr)
            ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    }

    int count = 0;
    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        QZPROC *proc = proc_at(i);

        if (proc->pid == 0)
            continue;
        if (OidIsValid(dbOid) && proc->databaseId != dbOid)
            continue;

        TransactionId xmin = __atomic_load_n(&proc->xmin, __ATOMIC_RELAXED);
        if (TransactionIdIsValid(limitXmin) &&
            !(TransactionIdIsValid(xmin) && TransactionIdPrecedesOrEquals(xmin, limitXmin)))
            continue;

        VirtualXactId vxid = proc->vxid;
        if (vxid_is_valid(vxid))
            conflictingVxids[count++] = vxid;
    }
    LWLockRelease(ProcArrayLock);

    conflictingVxids[count].procNumber = INVALID_PROC_NUMBER;
    conflictingVxids[count].localXid = 0;
    return conflictingVxids;
}

VirtualXactId *
GetVirtualXIDsDelayingChkpt(int *nvxids, int type)
{
    VirtualXactId *vxids = (VirtualXactId *) palloc(sizeof(VirtualXactId) *
                                                    procArray->procCapacity);
    int count = 0;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        QZPROC *proc = proc_at(i);

        if ((proc->checkpointDelayFlags & type) == 0)
            continue;
        VirtualXactId vxid = proc->vxid;
        if (vxid_is_valid(vxid))
            vxids[count++] = vxid;
    }
    LWLockRelease(ProcArrayLock);

    *nvxids = count;
    return vxids;
}

bool
HaveVirtualXIDsDelayingChkpt(VirtualXactId *vxids, int nvxids, int type)
{
    bool found = false;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount && !found; i++) {
        QZPROC *proc = proc_at(i);
        VirtualXactId vxid = proc->vxid;

        if ((proc->checkpointDelayFlags & type) == 0 || !vxid_is_valid(vxid))
            continue;
        for (int j = 0; j < nvxids; j++) {
            if (vxid_equals(vxid, vxids[j])) {
                found = true;
                break;
            }
        }
    }
    LWLockRelease(ProcArrayLock);
    return found;
}

int
SignalVirtualTransaction(VirtualXactId vxid, ProcessSignalReason sigmode, bool conflictPending)
{
    int pid = 0;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        QZPROC *proc = proc_at(i);

        if (!vxid_equals(proc->vxid, vxid))
            continue;
        proc->conflictPending = conflictPending;
        pid = proc->pid;
        if (pid != 0)
            (void) SendProcSignal(pid, sigmode, GetNumberFromQZProc(proc));
        break;
    }
    LWLockRelease(ProcArrayLock);
    return pid;
}

int
CancelVirtualTransaction(VirtualXactId vxid, ProcessSignalReason sigmode)
{
    return SignalVirtualTransaction(vxid, sigmode, true);
}

void
CancelDBBackends(Oid databaseid, ProcessSignalReason sigmode, bool conflictPending)
{
    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    for (int i = 0; i < procArray->procCount; i++) {
        QZPROC *proc = proc_at(i);

        if (OidIsValid(databaseid) && proc->databaseId != databaseid)
            continue;
        proc->conflictPending = conflictPending;
        if (proc->pid != 0)
            (void) SendProcSignal(proc->pid, sigmode, GetNumberFromQZProc(proc));
    }
    LWLockRelease(ProcArrayLock);
}

void
TerminateOtherDBBackends(Oid databaseId)
{
    List *pids = NIL;
    int nprepared = 0;

    LWLockAcquire(ProcArrayLock, LWMODE_SHARED);
    for (int i = 0; i < procArray->procCount; i++) {
        QZPROC *proc = proc_at(i);

        if (proc->databaseId != databaseId || proc == MyProc)
            continue;
        if (proc->pid != 0)
            pids = lappend_int(pids, proc->pid);
        else
            nprepared++;
    }
    LWLockRelease(ProcArrayLock);

    if (nprepared > 0) {
        char *name = get_database_name(databaseId);
        ereport(ERROR, errcode(ERRCODE_OBJECT_IN_USE),
                errmsg("database \"%s\" is being used by prepared transactions",
                       name != nullptr ? name : "?"),
                errdetail_plural("There is %d prepared transaction using the database.",
                                 "There are %d prepared transactions using the database.",
                                 nprepared, nprepared));
    }

    /* Every check passes before any process is signalled. */
    ListCell *cell;
    foreach(cell, pids)
    {
        int pid = lfirst_int(cell);
        QZPROC *proc = BackendPidGetProc(pid);
        if (proc == nullptr)
            continue;

        if (superuser_arg(proc->roleId) && !superuser())
            ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("permission denied to terminate process"),
                    errdetail("Only roles with the %s attribute may terminate processes of "
                              "roles with the %s attribute.",
                              "SUPERUSER", "SUPERUSER"));
        if (!has_privs_of_role(GetUserId(), proc->roleId) &&
            !has_privs_of_role(GetUserId(), ROLE_QZ_SIGNAL_BACKEND))
            ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("permission denied to terminate process"),
                    errdetail("Only roles with privileges of the role whose process is being "
                              "terminated or with privileges of the \"%s\" role may terminate "
                              "this process.",
                              "qz_signal_backend"));
    }

    foreach(cell, pids)
    {
        int pid = lfirst_int(cell);
        if (BackendPidGetProc(pid) != nullptr)
            (void) qzkill(pid, SIGTERM);
    }
    list_free(pids);
}

void
RecordKnownAssignedTransactionIds(TransactionId xid)
{
    elog(ERROR, "standby replay is not available yet");
}

void
KnownAssignedTransactionIdsIdleMaintenance(void)
{
}

void
ExpireTreeKnownAssignedTransactionIds(TransactionId xid, int nsubxids, TransactionId *subxids,
                                      TransactionId max_xid)
{
    elog(ERROR, "standby replay is not available yet");
}

void
ProcArrayApplyXidAssignment(TransactionId topxid, int nsubxids, TransactionId *subxids)
{
    elog(ERROR, "standby replay is not available yet");
}

void
ProcArrayApplyRecoveryInfo(RunningXactList *running)
{
    /* The next id must be past the list's before prepared transactions are looked up. */
    AdvanceNextFullTransactionIdPastXid(TransactionIdRetreat(running->nextXid));
    StandbyReleaseOldLocks(running->oldestRunningXid);
}

void
ExpireAllKnownAssignedTransactionIds(void)
{
}
