/*
 * proc.cpp
 *    Process entries: the process header with the entry array and its free lists, how a
 *    process claims its entry at start and gives it back at exit, lock groups, and the plain
 *    latch wait and wake-up between processes.
 *
 * The creator of the main segment builds every entry (InitProcGlobal): a semaphore and a
 * shared latch for each regular and auxiliary entry, and each regular entry on the free list
 * of its kind, which it never leaves for another list. A process takes the first entry of
 * its kind's list under ProcStructLock (or, auxiliary, the first auxiliary entry with pid
 * 0), owns the entry's latch, and gives the entry back to the tail of its list at exit
 * (ProcKill, an on_shmem_exit callback).
 *
 * Relies on the main segment (ShmemInitStruct), the semaphores of the port layer, latches,
 * lightweight locks and the exit callbacks.
 *
 * Invariants:
 *  - An entry of a regular process is on its home list exactly while no process uses it
 *    (a lock-group leader's entry stays off while members remain: the last one returns it).
 *  - The free lists, the claiming of auxiliary entries and sharedSpinsPerDelay change only
 *    under ProcStructLock; the group fields only under the lock partition of the leader's
 *    process number.
 *
 * Heavyweight-lock waits: a request that must wait joins the lock's queue (JoinWaitQueue,
 * under the partition lock) and sleeps on the process latch (ProcSleep) until a releasing
 * process grants it (ProcLockWakeup, ProcWakeup), its own deadlock check fails it, or an
 * error ends the wait (LockErrorCleanup). Every change of a waiter's shared state is made
 * under the lock's partition lock by whoever takes it out of the queue; the sleeper only
 * reads its waitStatus after its latch is set, so an error while sleeping leaves the shared
 * state consistent.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "overhold/overhold.h"
#include "port/process.h"
#include "replication/syncrep.h"
#include "storage/condition_variable.h"
#include "access/xlog.h"
#include "lib/stringinfo.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/pmsignal.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "utils/guc_vars.h"
#include "utils/timeout.h"
#include "utils/wait_event.h"

PROC_HDR *ProcGlobal = nullptr;
QZPROC *MyProc = nullptr;
ProcNumber MyProcNumber = INVALID_PROC_NUMBER;
QZPROC *AuxiliaryProcs = nullptr;
QZPROC *PreparedXactProcs = nullptr;
slock_t *ProcStructLock = nullptr;

static int
total_procs(void)
{
    return MaxBackends + NUM_AUXILIARY_PROCS + max_prepared_xacts;
}

/* The entries and the three dense arrays after them. */
static Size
entries_size(void)
{
    Size per_entry = sizeof(QZPROC) + sizeof(TransactionId) + sizeof(SubxidState) + sizeof(uint8);

    return mul_size(total_procs(), per_entry);
}

/* Per entry: the group mode words, then 16 relations per group. */
static Size
fast_path_bytes_per_entry(void)
{
    return mul_size(FastPathLockGroupsPerBackend,
                    sizeof(uint64) + FP_LOCK_SLOTS_PER_GROUP * sizeof(Oid));
}

Size
ProcGlobalShmemSize(void)
{
    Size size = sizeof(PROC_HDR);

    size = add_size(size, sizeof(slock_t));
    size = add_size(size, entries_size());
    size = add_size(size, mul_size(total_procs(), fast_path_bytes_per_entry()));
    return size;
}

int
ProcGlobalSemas(void)
{
    return MaxBackends + NUM_AUXILIARY_PROCS;
}

/* The free list an entry of this index belongs to; null past the regular entries. */
static dring_head *
home_list_of(int index)
{
    int autovacuum_end = MaxConnections + autovacuum_worker_slots + 2;
    int bgworker_end = autovacuum_end + max_worker_processes;

    if (index < MaxConnections)
        return &ProcGlobal->freeBackends;
    if (index < autovacuum_end)
        return &ProcGlobal->freeAutovacuum;
    if (index < bgworker_end)
        return &ProcGlobal->freeBgWorkers;
    if (index < MaxBackends)
        return &ProcGlobal->freeWalSenders;
    return nullptr;
}

void
InitProcGlobal(void)
{
    bool found;
    int count = total_procs();

    ProcGlobal = (PROC_HDR *) ShmemInitStruct("Proc Header", sizeof(PROC_HDR), &found);
    Assert(!found);
    memset(ProcGlobal, 0, sizeof(PROC_HDR));
    ProcGlobal->sharedSpinsPerDelay = DEFAULT_SPINS_PER_DELAY;
    dring_init(&ProcGlobal->freeBackends);
    dring_init(&ProcGlobal->freeAutovacuum);
    dring_init(&ProcGlobal->freeBgWorkers);
    dring_init(&ProcGlobal->freeWalSenders);
    ProcGlobal->startupPinWaitBuffer = -1;
    ProcGlobal->walWriterProcNumber = INVALID_PROC_NUMBER;
    ProcGlobal->checkpointerProcNumber = INVALID_PROC_NUMBER;
    __atomic_store_n(&ProcGlobal->clearGroupHead, (uint32) INVALID_PROC_NUMBER, __ATOMIC_SEQ_CST);
    __atomic_store_n(&ProcGlobal->statusGroupHead, (uint32) INVALID_PROC_NUMBER, __ATOMIC_SEQ_CST);

    char *entries = (char *) ShmemInitStruct("QZPROC structures", entries_size(), &found);
    memset(entries, 0, entries_size());
    QZPROC *procs = (QZPROC *) entries;
    ProcGlobal->allProcs = procs;
    ProcGlobal->xids = (TransactionId *) (procs + count);
    ProcGlobal->subxidStates = (SubxidState *) (ProcGlobal->xids + count);
    ProcGlobal->statusFlags = (uint8 *) (ProcGlobal->subxidStates + count);
    ProcGlobal->allProcCount = MaxBackends + NUM_AUXILIARY_PROCS;

    Size fast_path_size = mul_size(count, fast_path_bytes_per_entry());
    char *fast_path = (char *) ShmemInitStruct("Fast-Path Lock Array", fast_path_size, &found);
    memset(fast_path, 0, fast_path_size);

    for (int i = 0; i < count; i++) {
        QZPROC *proc = &procs[i];

        proc->fastPathModes = (uint64 *) fast_path;
        fast_path += FastPathLockGroupsPerBackend * sizeof(uint64);
        proc->fastPathRelations = (Oid *) fast_path;
        fast_path += FastPathLockGroupsPerBackend * FP_LOCK_SLOTS_PER_GROUP * sizeof(Oid);

        /* Dummy entries of prepared transactions never run, so they need no wake-up. */
        if (i < MaxBackends + NUM_AUXILIARY_PROCS) {
            proc->sem = QZSemaphoreCreate();
            InitSharedLatch(&proc->latch);
            LWLockInitialize(&proc->fastPathLock, LWTRANCHE_LOCK_FAST_PATH);
        }

        dring_head *home = home_list_of(i);
        if (home != nullptr) {
            dring_insert_last(home, &proc->listLink);
            proc->homeList = home;
        }

        for (int partition = 0; partition < NUM_LOCK_PARTITIONS; partition++)
            dring_init(&proc->lockLists[partition]);
        dring_init(&proc->groupMembers);
        __atomic_store_n(&proc->clearGroupNext, (uint32) INVALID_PROC_NUMBER, __ATOMIC_RELAXED);
        __atomic_store_n(&proc->statusGroupNext, (uint32) INVALID_PROC_NUMBER, __ATOMIC_RELAXED);
        __atomic_store_n(&proc->waitStart, (uint64) 0, __ATOMIC_RELAXED);
    }

    AuxiliaryProcs = &procs[MaxBackends];
    PreparedXactProcs = &procs[MaxBackends + NUM_AUXILIARY_PROCS];

    ProcStructLock = (slock_t *) ShmemInitStruct("ProcStructLock spinlock", sizeof(slock_t), &found);
    SpinLockInit(ProcStructLock);
}

/* The fields both kinds of process reset when they take an entry. */
static void
reset_entry_common(QZPROC *proc)
{
    proc->listLink.prev = proc->listLink.next = nullptr;
    proc->waitStatus = WAIT_OK;
    proc->fastPathVxidHeld = false;
    proc->fastPathVxidLocalId = 0;
    proc->xid = InvalidTransactionId;
    proc->xmin = InvalidTransactionId;
    proc->denseIndex = -1; /* not in the process array until it is added */
    proc->databaseId = InvalidOid;
    proc->roleId = InvalidOid;
    proc->tempNamespaceId = InvalidOid;
    proc->checkpointDelayFlags = 0;
    proc->statusFlags = 0;
    proc->subxidState.count = 0;
    proc->subxidState.overflowed = false;
    proc->lwWaitState = LWWAIT_NONE;
    proc->lwWaitMode = 0;
    proc->waitLock = nullptr;
    proc->waitProcLock = nullptr;
    __atomic_store_n(&proc->waitStart, (uint64) 0, __ATOMIC_RELAXED);
}

/* Latch, wait-event word and semaphore: the process's own from now on. */
static void
take_over_entry(void)
{
    OwnLatch(&MyProc->latch);
    SwitchToSharedLatch();
    qzstat_set_wait_event_storage(&MyProc->waitEventInfo);
    QZSemaphoreReset(MyProc->sem);
}

static void ProcKill(int code, Datum arg);
static void AuxiliaryProcKill(int code, Datum arg);

void
InitProcess(void)
{
    if (ProcGlobal == nullptr)
        elog(PANIC, "proc header uninitialized");
    if (MyProc != nullptr)
        elog(ERROR, "you already exist");

    if (IsUnderOverhold)
        RegisterOverholdChildActive();

    dring_head *list;
    if (AmAutoVacuumLauncherProcess() || AmAutoVacuumWorkerProcess() ||
        AmLogicalSlotSyncWorkerProcess())
        list = &ProcGlobal->freeAutovacuum;
    else if (AmBackgroundWorkerProcess())
        list = &ProcGlobal->freeBgWorkers;
    else if (AmWalSenderProcess())
        list = &ProcGlobal->freeWalSenders;
    else
        list = &ProcGlobal->freeBackends;

    SpinLockAcquire(ProcStructLock);
    set_spins_per_delay(ProcGlobal->sharedSpinsPerDelay);
    if (!dring_is_empty(list))
        MyProc = dring_container(QZPROC, listLink, dring_remove_first(list));
    SpinLockRelease(ProcStructLock);

    if (MyProc == nullptr) {
        if (AmWalSenderProcess())
            ereport(FATAL, errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                    errmsg("number of requested standby connections exceeds "
                           "\"max_wal_senders\" (currently %d)",
                           max_wal_senders));
        ereport(FATAL, errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                errmsg("sorry, too many clients already"));
    }
    MyProcNumber = GetNumberFromQZProc(MyProc);

    reset_entry_common(MyProc);
    MyProc->pid = MyProcPid;
    MyProc->vxid.procNumber = MyProcNumber;
    MyProc->vxid.localXid = 0;
    MyProc->regularBackend = AmRegularBackendProcess();
    if (AmAutoVacuumWorkerProcess())
        MyProc->statusFlags |= PROC_FLAG_AUTOVACUUM;
    MyProc->conflictPending = false;
    MyProc->syncWaitLsn = 0;
    MyProc->syncWaitState = 0;
    MyProc->syncWaitLink.prev = MyProc->syncWaitLink.next = nullptr;
    MyProc->clearGroupMember = false;
    MyProc->clearGroupXid = InvalidTransactionId;
    MyProc->waitEventInfo = 0;
    MyProc->statusGroupMember = false;
    MyProc->statusGroupXid = InvalidTransactionId;
    MyProc->statusGroupXidStatus = 0;
    MyProc->statusGroupPage = -1;
    MyProc->statusGroupLsn = 0;

    take_over_entry();
    on_shmem_exit(ProcKill, (Datum) 0);
    InitLWLockAccess();
    InitDeadLockChecking();

    if (IsUnderOverhold)
        AttachSharedMemoryStructs();
}

/* Removes the entry from the process array at exit; runs before ProcKill. */
static void
RemoveProcFromArray(int code, Datum arg)
{
    Assert(MyProc != nullptr);
    ProcArrayRemove(MyProc, InvalidTransactionId);
}

void
InitProcessPhase2(void)
{
    Assert(MyProc != nullptr);

    ProcArrayAdd(MyProc);
    on_shmem_exit(RemoveProcFromArray, (Datum) 0);
}

void
InitAuxiliaryProcess(void)
{
    if (ProcGlobal == nullptr || AuxiliaryProcs == nullptr)
        elog(PANIC, "proc header uninitialized");
    if (MyProc != nullptr)
        elog(ERROR, "you already exist");

    if (IsUnderOverhold)
        RegisterOverholdChildActive();

    int index;
    SpinLockAcquire(ProcStructLock);
    set_spins_per_delay(ProcGlobal->sharedSpinsPerDelay);
    for (index = 0; index < NUM_AUXILIARY_PROCS; index++) {
        if (AuxiliaryProcs[index].pid == 0)
            break;
    }
    if (index >= NUM_AUXILIARY_PROCS) {
        SpinLockRelease(ProcStructLock);
        elog(FATAL, "all AuxiliaryProcs are in use");
    }
    QZPROC *auxproc = &AuxiliaryProcs[index];
    auxproc->pid = MyProcPid;
    SpinLockRelease(ProcStructLock);

    MyProc = auxproc;
    MyProcNumber = GetNumberFromQZProc(MyProc);

    reset_entry_common(MyProc);
    MyProc->vxid.procNumber = INVALID_PROC_NUMBER;
    MyProc->vxid.localXid = 0;
    MyProc->regularBackend = false;

    take_over_entry();
    on_shmem_exit(AuxiliaryProcKill, Int32GetDatum(index));
    InitLWLockAccess();

    if (IsUnderOverhold)
        AttachSharedMemoryStructs();
}

bool
HaveNFreeProcs(int n, int *nfree)
{
    dring_iter iter;
    int count = 0;

    SpinLockAcquire(ProcStructLock);
    dring_foreach(iter, &ProcGlobal->freeBackends)
    {
        if (count == n)
            break;
        count++;
    }
    SpinLockRelease(ProcStructLock);

    *nfree = count;
    return count == n;
}

QZPROC *
AuxiliaryPidGetProc(int pid)
{
    if (pid == 0)
        return nullptr;
    for (int index = 0; index < NUM_AUXILIARY_PROCS; index++) {
        if (AuxiliaryProcs[index].pid == pid)
            return &AuxiliaryProcs[index];
    }
    return nullptr;
}

/*
 * The lock that guards a group's fields: the lock partition of the leader's number, which
 * is computed from the entry's place, so it is right even while the entry is recycled.
 */
static LWLock *
group_lock_of(QZPROC *leader)
{
    int partition = GetNumberFromQZProc(leader) % NUM_LOCK_PARTITIONS;

    return &MainLWLockArray[LOCK_MANAGER_LWLOCK_OFFSET + partition].lock;
}

/* Clears and leaves the process-wide state of an entry this process gives up. */
static void
give_up_entry(void)
{
    SwitchBackToLocalLatch();
    qzstat_reset_wait_event_storage();

    QZPROC *proc = MyProc;
    MyProc = nullptr;
    MyProcNumber = INVALID_PROC_NUMBER;
    DisownLatch(&proc->latch);
}

static void
ProcKill(int code, Datum arg)
{
    Assert(MyProc != nullptr);

    /* A process started from this one must not give away its parent's entry. */
    if (MyProc->pid != (int) getpid())
        elog(PANIC, "ProcKill() called in child process");

    SyncRepCleanupAtProcExit();
    LWLockReleaseAll();
    ConditionVariableCancelSleep();

    if (MyProc->groupLeader != nullptr) {
        QZPROC *leader = MyProc->groupLeader;
        LWLock *lock = group_lock_of(leader);

        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        dring_unlink_and_clear(&MyProc->groupLink);
        if (dring_is_empty(&leader->groupMembers)) {
            leader->groupLeader = nullptr;
            /* The leader left first and kept its entry: the last member returns it. */
            if (leader != MyProc) {
                SpinLockAcquire(ProcStructLock);
                dring_insert_first(leader->homeList, &leader->listLink);
                SpinLockRelease(ProcStructLock);
            }
        }
        /*
         * A member is in no group from here on, also the last one: its own entry goes back
         * below like any other (only a leader with members left keeps its entry).
         */
        if (leader != MyProc)
            MyProc->groupLeader = nullptr;
        LWLockRelease(lock);
    }

    QZPROC *proc = MyProc;
    give_up_entry();
    proc->pid = 0;
    proc->vxid.procNumber = INVALID_PROC_NUMBER;
    proc->vxid.localXid = 0;

    SpinLockAcquire(ProcStructLock);
    /* A leader whose members still run keeps its entry until the last one leaves. */
    if (proc->groupLeader == nullptr)
        dring_insert_last(proc->homeList, &proc->listLink);
    ProcGlobal->sharedSpinsPerDelay = update_spins_per_delay(ProcGlobal->sharedSpinsPerDelay);
    SpinLockRelease(ProcStructLock);

    if (AutovacuumLauncherPid != 0)
        qzkill(AutovacuumLauncherPid, SIGUSR2);
}

static void
AuxiliaryProcKill(int code, Datum arg)
{
    QZPROC *proc = &AuxiliaryProcs[DatumGetInt32(arg)];

    Assert(MyProc == proc);
    if (MyProc->pid != (int) getpid())
        elog(PANIC, "AuxiliaryProcKill() called in child process");

    LWLockReleaseAll();
    ConditionVariableCancelSleep();
    give_up_entry();

    SpinLockAcquire(ProcStructLock);
    proc->pid = 0;
    proc->vxid.procNumber = INVALID_PROC_NUMBER;
    proc->vxid.localXid = 0;
    ProcGlobal->sharedSpinsPerDelay = update_spins_per_delay(ProcGlobal->sharedSpinsPerDelay);
    SpinLockRelease(ProcStructLock);
}

void
BecomeLockGroupLeader(void)
{
    if (MyProc->groupLeader == MyProc)
        return;
    Assert(MyProc->groupLeader == nullptr);

    LWLock *lock = group_lock_of(MyProc);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    MyProc->groupLeader = MyProc;
    dring_insert_first(&MyProc->groupMembers, &MyProc->groupLink);
    LWLockRelease(lock);
}

bool
BecomeLockGroupMember(QZPROC *leader, int pid)
{
    bool joined = false;

    Assert(MyProc != leader && MyProc->groupLeader == nullptr);

    LWLock *lock = group_lock_of(leader);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    /* A recycled entry has another pid, or leads no group. */
    if (leader->pid == pid && leader->groupLeader == leader) {
        MyProc->groupLeader = leader;
        dring_insert_last(&leader->groupMembers, &MyProc->groupLink);
        joined = true;
    }
    LWLockRelease(lock);
    return joined;
}

void
ProcWaitForSignal(uint32 wait_event_info)
{
    (void) WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_EXIT_ON_OVERHOLD_DEATH, 0, wait_event_info);
    ResetLatch(MyLatch);
    CHECK_FOR_INTERRUPTS();
}

void
ProcSendSignal(ProcNumber procNumber)
{
    if (procNumber < 0 || procNumber >= (ProcNumber) ProcGlobal->allProcCount)
        elog(ERROR, "procNumber out of range");
    SetLatch(&ProcGlobal->allProcs[procNumber].latch);
}

void
SetStartupBufferPinWaitBufId(int bufid)
{
    ProcGlobal->startupPinWaitBuffer = bufid;
}

int
GetStartupBufferPinWaitBufId(void)
{
    return ProcGlobal->startupPinWaitBuffer;
}

/* ----------------------------------------------------------------
 * Heavyweight-lock waits
 * ----------------------------------------------------------------
 */

/* Set by the deadlock timeout's handler; the check itself runs in ProcSleep. */
static volatile sig_atomic_t got_deadlock_timeout = false;

/* What the deadlock check of the current wait found. */
static DeadLockState deadlock_state = DEADLOCK_NOT_RUN;

void
CheckDeadLockAlert(void)
{
    int save_errno = errno;

    got_deadlock_timeout = true;
    SetLatch(MyLatch);
    errno = save_errno;
}

/* Whether this is the startup process replaying the log while standby queries run. */
static bool
in_hot_standby(void)
{
    return MyBackendType == B_STARTUP && RecoveryInProgress();
}

WaitStatus
JoinWaitQueue(LOCALLOCK *local, LockMethod method, bool dontWait)
{
    LOCKMODE mode = local->tag.mode;
    LOCK *lock = local->lock;
    PROCLOCK *proclock = local->proclock;
    QZPROC *leader = MyProc->groupLeader;
    LOCKMASK own = proclock->heldModes;
    LOCKMASK held_for_queue = own;
    dring_node *insert_before = nullptr;

    /* Modes held by the members of our lock group count as ours. */
    if (leader != nullptr) {
        dring_iter iter;
        dring_foreach(iter, &lock->holders)
        {
            PROCLOCK *other = dring_container(PROCLOCK, holderLink, iter.cur);
            if (other->leader == leader)
                held_for_queue |= other->heldModes;
        }
    }

    /*
     * A waiter that waits for a mode we hold would wait for us forever if we queued behind
     * it: we go in front of it, are granted at once when nothing ahead conflicts, or fail
     * when we in turn wait for a mode it holds.
     */
    if (held_for_queue != 0 && !dring_counted_is_empty(&lock->waitQueue)) {
        LOCKMASK ahead = 0;
        dring_iter iter;
        dring_counted_foreach(iter, &lock->waitQueue)
        {
            QZPROC *waiter = dring_container(QZPROC, listLink, iter.cur);

            if (leader != nullptr && waiter->groupLeader == leader)
                continue;
            if (method->conflictTab[waiter->waitMode] & held_for_queue) {
                if (method->conflictTab[mode] & waiter->waitHeldModes) {
                    RememberSimpleDeadLock(MyProc, mode, lock, waiter);
                    return WAIT_ERROR;
                }
                if ((method->conflictTab[mode] & ahead) == 0 &&
                    !LockCheckConflicts(method, mode, lock, proclock)) {
                    GrantLock(lock, proclock, mode);
                    return WAIT_OK;
                }
                insert_before = iter.cur;
                break;
            }
            ahead |= LOCKBIT_ON(waiter->waitMode);
        }
    }

    if (dontWait)
        return WAIT_ERROR;

    if (insert_before != nullptr)
        dring_counted_insert_before(&lock->waitQueue, insert_before, &MyProc->listLink);
    else
        dring_counted_insert_last(&lock->waitQueue, &MyProc->listLink);
    lock->waitedModes |= LOCKBIT_ON(mode);

    MyProc->waitHeldModes = own;
    MyProc->waitLock = lock;
    MyProc->waitProcLock = proclock;
    MyProc->waitMode = mode;
    __atomic_store_n(&MyProc->waitStatus, (int32) WAIT_WAITING, __ATOMIC_RELEASE);
    return WAIT_WAITING;
}

/*
 * The deadlock check, with every partition lock held so that the lock table stands still.
 * A process granted before the check skips it.
 */
static void
CheckDeadLock(void)
{
    for (int i = 0; i < LOCK_PARTITIONS; i++)
        LWLockAcquire(LockHashPartitionLockByIndex(i), LWMODE_EXCLUSIVE);

    if (!dring_node_is_detached(&MyProc->listLink)) {
        deadlock_state = DeadLockCheck(MyProc);
        if (deadlock_state == DEADLOCK_HARD) {
            /* Leaving the queue wakes whoever waited behind us. */
            RemoveFromWaitQueue(MyProc, LockTagHashCode(&MyProc->waitLock->tag));
        }
    }

    for (int i = LOCK_PARTITIONS - 1; i >= 0; i--)
        LWLockRelease(LockHashPartitionLockByIndex(i));
}

/* Cancels an autovacuum worker that blocks us directly, unless it prevents wraparound. */
static void
cancel_blocking_autovacuum(LOCALLOCK *local)
{
    QZPROC *autovacuum = GetBlockingAutoVacuumQzproc();
    if (autovacuum == nullptr)
        return;

    LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
    uint8 flags = autovacuum->statusFlags;
    int pid = autovacuum->pid;
    LWLockRelease(ProcArrayLock);

    if ((flags & PROC_FLAG_AUTOVACUUM) == 0 || (flags & PROC_FLAG_WRAPAROUND_VACUUM) != 0)
        return;

    if (message_level_is_interesting(DEBUG1)) {
        StringInfoData description, detail;
        initStringInfo(&description);
        initStringInfo(&detail);
        DescribeLockTag(&description, &local->tag.lock);
        appendStringInfo(&detail, _("Process %d waits for %s on %s."), MyProcPid,
                         GetLockmodeName(local->tag.lock.method, local->tag.mode),
                         description.data);
        ereport(DEBUG1, errmsg_internal("sending cancel to blocking autovacuum PID %d", pid),
                errdetail_log("%s", detail.data));
        pfree(description.data);
        pfree(detail.data);
    }
    if (qzkill(pid, SIGINT) != 0 && errno != ESRCH)
        ereport(WARNING, errmsg("could not send signal to process %d: %m", pid));
}

/* The lock-wait log lines, after the deadlock check and at every later wake-up. */
static void
log_lock_wait(LOCALLOCK *local, WaitStatus status)
{
    LOCKMODE mode = local->tag.mode;
    const char *mode_name = GetLockmodeName(local->tag.lock.method, mode);
    StringInfoData description, holders, waiters;
    int holder_count = 0;

    initStringInfo(&description);
    initStringInfo(&holders);
    initStringInfo(&waiters);
    DescribeLockTag(&description, &local->tag.lock);

    long seconds;
    int microseconds;
    TimestampDifference(get_timeout_start_time(TIMEOUT_DEADLOCK), GetCurrentTimestamp(), &seconds,
                        &microseconds);
    long milliseconds = seconds * 1000 + microseconds / 1000;
    int remainder = microseconds % 1000;

    LWLock *partition_lock = LockHashPartitionLock(local->tagHash);
    LWLockAcquire(partition_lock, LWMODE_SHARED);
    GetLockHoldersAndWaiters(local, &holders, &waiters, &holder_count);
    LWLockRelease(partition_lock);

#define LOCK_WAIT_DETAIL                                                                    \
    errdetail_log_plural("Process holding the lock: %s. Wait queue: %s.",                   \
                         "Processes holding the lock: %s. Wait queue: %s.", holder_count,   \
                         holders.data, waiters.data)

    if (deadlock_state == DEADLOCK_SOFT)
        ereport(LOG,
                errmsg("process %d avoided deadlock for %s on %s by rearranging queue order "
                       "after %ld.%03d ms",
                       MyProcPid, mode_name, description.data, milliseconds, remainder),
                LOCK_WAIT_DETAIL);
    else if (deadlock_state == DEADLOCK_HARD)
        ereport(LOG,
                errmsg("process %d detected deadlock while waiting for %s on %s after %ld.%03d "
                       "ms",
                       MyProcPid, mode_name, description.data, milliseconds, remainder),
                LOCK_WAIT_DETAIL);

    if (status == WAIT_WAITING)
        ereport(LOG,
                errmsg("process %d still waiting for %s on %s after %ld.%03d ms", MyProcPid,
                       mode_name, description.data, milliseconds, remainder),
                LOCK_WAIT_DETAIL);
    else if (status == WAIT_OK)
        ereport(LOG, errmsg("process %d acquired %s on %s after %ld.%03d ms", MyProcPid,
                            mode_name, description.data, milliseconds, remainder));
    else if (deadlock_state != DEADLOCK_HARD)
        ereport(LOG,
                errmsg("process %d failed to acquire %s on %s after %ld.%03d ms", MyProcPid,
                       mode_name, description.data, milliseconds, remainder),
                LOCK_WAIT_DETAIL);
#undef LOCK_WAIT_DETAIL

    pfree(description.data);
    pfree(holders.data);
    pfree(waiters.data);
}

WaitStatus
ProcSleep(LOCALLOCK *local)
{
    bool hot_standby = in_hot_standby();
    bool cancel_attempted = false;
    TimestampTz standby_wait_start = 0;
    bool logged_recovery_conflict = false;
    WaitStatus status;

    if (RecoveryInProgress() && MyBackendType != B_STARTUP)
        CheckRecoveryConflictDeadlock();

    deadlock_state = DEADLOCK_NOT_RUN;
    got_deadlock_timeout = false;

    if (!hot_standby) {
        if (LockTimeout > 0) {
            TimeoutEnableRequest timeouts[2] = {
                {TIMEOUT_DEADLOCK, TIMEOUT_AFTER, DeadlockTimeout, 0},
                {TIMEOUT_LOCK, TIMEOUT_AFTER, LockTimeout, 0},
            };
            enable_timeouts(timeouts, 2);
        } else {
            enable_timeout_after(TIMEOUT_DEADLOCK, DeadlockTimeout);
        }
        /* The deadlock timeout's start is the wait's start: no second clock read. */
        __atomic_store_n(&MyProc->waitStart, (uint64) get_timeout_start_time(TIMEOUT_DEADLOCK),
                         __ATOMIC_RELAXED);
    } else if (log_recovery_conflict_waits) {
        standby_wait_start = GetCurrentTimestamp();
    }

    do {
        if (hot_standby) {
            bool logging = standby_wait_start != 0 && !logged_recovery_conflict;

            ResolveRecoveryConflictWithLock(local->tag.lock, logging);
            TimestampTz now = logging ? GetCurrentTimestamp() : 0;
            if (logging && TimestampDifferenceExceeds(standby_wait_start, now, DeadlockTimeout)) {
                int count = 0;
                VirtualXactId *conflicts =
                    GetLockConflicts(&local->tag.lock, AccessExclusiveLock, &count);
                LogRecoveryConflict(PSR_CONFLICT_LOCK, standby_wait_start, now,
                                    count > 0 ? conflicts : nullptr, true);
                logged_recovery_conflict = true;
            }
        } else {
            (void) WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_EXIT_ON_OVERHOLD_DEATH, 0,
                             QZ_WAIT_LOCK | local->tag.lock.type);
            ResetLatch(MyLatch);
            if (got_deadlock_timeout) {
                CheckDeadLock();
                got_deadlock_timeout = false;
            }
            CHECK_FOR_INTERRUPTS();
        }

        status = (WaitStatus) __atomic_load_n(&MyProc->waitStatus, __ATOMIC_ACQUIRE);

        if (deadlock_state == DEADLOCK_AUTOVACUUM && !cancel_attempted) {
            cancel_attempted = true;
            cancel_blocking_autovacuum(local);
        }

        if (log_lock_waits && deadlock_state != DEADLOCK_NOT_RUN) {
            log_lock_wait(local, status);
            deadlock_state = DEADLOCK_NONE;
        }
    } while (status == WAIT_WAITING);

    if (!hot_standby) {
        if (LockTimeout > 0) {
            /* A cancel the lock timeout already caused must still read as a lock timeout. */
            TimeoutDisableRequest timeouts[2] = {{TIMEOUT_DEADLOCK, false}, {TIMEOUT_LOCK, true}};
            disable_timeouts(timeouts, 2);
        } else {
            disable_timeout(TIMEOUT_DEADLOCK, false);
        }
    } else if (logged_recovery_conflict) {
        LogRecoveryConflict(PSR_CONFLICT_LOCK, standby_wait_start, GetCurrentTimestamp(), nullptr,
                            false);
    }
    return status;
}

void
ProcWakeup(QZPROC *proc, WaitStatus status)
{
    if (dring_node_is_detached(&proc->listLink))
        return;

    dring_counted_unlink_and_clear(&proc->waitLock->waitQueue, &proc->listLink);
    proc->waitLock = nullptr;
    proc->waitProcLock = nullptr;
    __atomic_store_n(&proc->waitStart, (uint64) 0, __ATOMIC_RELAXED);
    __atomic_store_n(&proc->waitStatus, (int32) status, __ATOMIC_RELEASE);
    SetLatch(&proc->latch);
}

void
ProcLockWakeup(LockMethod method, LOCK *lock)
{
    if (dring_counted_is_empty(&lock->waitQueue))
        return;

    /* Grants in queue order: a waiter passes an earlier one only if they do not conflict. */
    LOCKMASK ahead = 0;
    dring_mutable_iter iter;
    dring_counted_foreach_modify(iter, &lock->waitQueue)
    {
        QZPROC *waiter = dring_container(QZPROC, listLink, iter.cur);
        LOCKMODE mode = waiter->waitMode;

        if ((method->conflictTab[mode] & ahead) == 0 &&
            !LockCheckConflicts(method, mode, lock, waiter->waitProcLock)) {
            GrantLock(lock, waiter->waitProcLock, mode);
            ProcWakeup(waiter, WAIT_OK);
        } else {
            ahead |= LOCKBIT_ON(mode);
        }
    }
}

void
LockErrorCleanup(void)
{
    HOLD_INTERRUPTS();

    AbortStrongLockAcquire();

    LOCALLOCK *local = GetAwaitedLock();
    if (local == nullptr) {
        RESUME_INTERRUPTS();
        return;
    }

    TimeoutDisableRequest timeouts[2] = {{TIMEOUT_DEADLOCK, false}, {TIMEOUT_LOCK, true}};
    disable_timeouts(timeouts, 2);

    LWLock *partition_lock = LockHashPartitionLock(local->tagHash);
    LWLockAcquire(partition_lock, LWMODE_EXCLUSIVE);
    if (!dring_node_is_detached(&MyProc->listLink)) {
        RemoveFromWaitQueue(MyProc, local->tagHash);
    } else if (__atomic_load_n(&MyProc->waitStatus, __ATOMIC_ACQUIRE) == WAIT_OK) {
        /* The grant came before the error: the lock is ours and must be counted. */
        GrantAwaitedLock();
    }
    ResetAwaitedLock();
    LWLockRelease(partition_lock);

    RESUME_INTERRUPTS();
}

void
ProcReleaseLocks(bool is_commit)
{
    if (MyProc == nullptr)
        return;
    LockErrorCleanup();
    /* An abort drops the session locks of the default method too. */
    LockReleaseAll(DEFAULT_LOCKMETHOD, !is_commit);
    LockReleaseAll(USER_LOCKMETHOD, false);
}
