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
 * PLACEHOLDER for the waits of the heavyweight lock manager: no process waits for or holds
 * a heavyweight lock yet, so releasing a transaction's locks and the deadlock check have
 * nothing to do.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "overhold/overhold.h"
#include "port/process.h"
#include "replication/syncrep.h"
#include "storage/condition_variable.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/pmsignal.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/guc_vars.h"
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
    proc->databaseId = InvalidOid;
    proc->roleId = InvalidOid;
    proc->tempNamespaceId = InvalidOid;
    proc->checkpointDelayFlags = 0;
    proc->statusFlags = 0;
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
        MyProc->statusFlags |= PROC_IS_AUTOVACUUM;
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

void
ProcReleaseLocks(bool is_commit)
{
}

void
CheckDeadLockAlert(void)
{
    SetLatch(MyLatch);
}
