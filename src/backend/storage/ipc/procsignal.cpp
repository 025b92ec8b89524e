/*
 * procsignal.cpp
 *    Signals between server processes: many reasons multiplexed over SIGUSR1, barriers that
 *    make every process absorb a change, and the cancel keys that cancel requests are tested
 *    against.
 *
 * Relies on the main segment, spinlocks, condition variables, the exit callbacks and the
 * signal emulation (qzkill; the handler runs at the target's dispatch points, never inside a
 * real signal handler, but it may interrupt the owner's other work, so each reason's action
 * only sets flags and the latch).
 *
 * Invariants:
 *  - A slot's pid changes only under its spinlock, and so do its flags from 0 to 1; only the
 *    owner's handler clears a flag.
 *  - A free slot's barrier generation is all ones, so nobody ever waits for it; a slot is
 *    freed with that value before its condition variable is broadcast.
 *  - A barrier's check bits are set before the generation is raised: a process that sees
 *    the new generation also sees the bits.
 */
#include "norvex.h"

#include "access/parallel.h"
#include "commands/async.h"
#include "miscadmin.h"
#include "port/process.h"
#include "replication/logicalworker.h"
#include "replication/walsender.h"
#include "storage/condition_variable.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "storage/spin.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"
#include "utils/wait_event.h"

ProcSignalHeader *ProcSignal = nullptr;
volatile sig_atomic_t ProcSignalBarrierPending = false;

/* The own slot; null before ProcSignalInit and again from the start of the exit clean-up. */
static ProcSignalSlot *volatile ownSignalSlot = nullptr;

#define NUM_PROCSIGNAL_SLOTS (MaxBackends + NUM_AUXILIARY_PROCS)
#define FREE_SLOT_GENERATION UINT64_MAX
#define BARRIER_WAIT_LOG_MS 5000

static void CleanupProcSignalState(int code, Datum arg);

Size
ProcSignalShmemSize(void)
{
    return add_size(offsetof(ProcSignalHeader, slots),
                    mul_size(NUM_PROCSIGNAL_SLOTS, sizeof(ProcSignalSlot)));
}

void
ProcSignalShmemInit(void)
{
    bool found;

    ProcSignal = (ProcSignalHeader *) ShmemInitStruct("ProcSignal", ProcSignalShmemSize(), &found);
    if (found)
        return;

    __atomic_store_n(&ProcSignal->barrierGeneration, (uint64) 0, __ATOMIC_SEQ_CST);
    for (int i = 0; i < NUM_PROCSIGNAL_SLOTS; i++) {
        ProcSignalSlot *slot = &ProcSignal->slots[i];

        __atomic_store_n(&slot->pid, (uint32) 0, __ATOMIC_RELAXED);
        slot->cancelKeyLength = 0;
        memset(slot->cancelKey, 0, sizeof(slot->cancelKey));
        for (int reason = 0; reason < NUM_PROCSIGNALS; reason++)
            slot->signalFlags[reason] = 0;
        SpinLockInit(&slot->mutex);
        __atomic_store_n(&slot->slotBarrierGeneration, FREE_SLOT_GENERATION, __ATOMIC_RELAXED);
        __atomic_store_n(&slot->barrierCheckMask, (uint32) 0, __ATOMIC_RELAXED);
        ConditionVariableInit(&slot->barrierCV);
    }
}

void
ProcSignalInit(const uint8 *cancel_key, int cancel_key_len)
{
    Assert(cancel_key_len >= 0 && cancel_key_len <= MAX_CANCEL_KEY_LENGTH);

    if (MyProcNumber < 0)
        elog(ERROR, "MyProcNumber not set");
    if (MyProcNumber >= NUM_PROCSIGNAL_SLOTS)
        elog(ERROR, "unexpected MyProcNumber %d in ProcSignalInit (max %d)", MyProcNumber,
             NUM_PROCSIGNAL_SLOTS);

    ProcSignalSlot *slot = &ProcSignal->slots[MyProcNumber];

    SpinLockAcquire(&slot->mutex);
    uint32 old_pid = __atomic_load_n(&slot->pid, __ATOMIC_RELAXED);
    for (int reason = 0; reason < NUM_PROCSIGNALS; reason++)
        slot->signalFlags[reason] = 0;
    /* A new process has no stale state: it counts every barrier emitted so far as absorbed. */
    __atomic_store_n(&slot->barrierCheckMask, (uint32) 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&slot->slotBarrierGeneration,
                     __atomic_load_n(&ProcSignal->barrierGeneration, __ATOMIC_SEQ_CST),
                     __ATOMIC_SEQ_CST);
    if (cancel_key_len > 0)
        memcpy(slot->cancelKey, cancel_key, cancel_key_len);
    slot->cancelKeyLength = cancel_key_len;
    __atomic_store_n(&slot->pid, (uint32) MyProcPid, __ATOMIC_SEQ_CST);
    SpinLockRelease(&slot->mutex);

    if (old_pid != 0)
        elog(LOG, "process %d taking over ProcSignal slot %d, but it's not empty", MyProcPid,
             MyProcNumber);

    ownSignalSlot = slot;
    on_shmem_exit(CleanupProcSignalState, Int32GetDatum(MyProcNumber));
}

static void
CleanupProcSignalState(int code, Datum arg)
{
    int index = DatumGetInt32(arg);
    ProcSignalSlot *slot = &ProcSignal->slots[index];

    /* A signal handled from here on must not touch the slot. */
    ownSignalSlot = nullptr;

    SpinLockAcquire(&slot->mutex);
    uint32 found_pid = __atomic_load_n(&slot->pid, __ATOMIC_RELAXED);
    if (found_pid != (uint32) MyProcPid) {
        SpinLockRelease(&slot->mutex);
        elog(LOG, "process %d releasing ProcSignal slot %d, but it contains %d", MyProcPid, index,
             (int) found_pid);
        return;
    }
    __atomic_store_n(&slot->pid, (uint32) 0, __ATOMIC_SEQ_CST);
    slot->cancelKeyLength = 0;
    __atomic_store_n(&slot->slotBarrierGeneration, FREE_SLOT_GENERATION, __ATOMIC_SEQ_CST);
    SpinLockRelease(&slot->mutex);

    /* Someone may be waiting for this slot to absorb a barrier: it never will need to. */
    ConditionVariableBroadcast(&slot->barrierCV);
}

/* Sets the flag when the slot still holds pid (tested under its lock), then signals. */
static bool
flag_and_signal(ProcSignalSlot *slot, int pid, ProcessSignalReason reason, int *result)
{
    SpinLockAcquire(&slot->mutex);
    if (__atomic_load_n(&slot->pid, __ATOMIC_RELAXED) != (uint32) pid) {
        SpinLockRelease(&slot->mutex);
        return false;
    }
    slot->signalFlags[reason] = 1;
    SpinLockRelease(&slot->mutex);
    *result = qzkill(pid, SIGUSR1);
    return true;
}

int
SendProcSignal(int pid, ProcessSignalReason reason, int procNumber)
{
    int result;

    if (pid > 0 && procNumber != INVALID_PROC_NUMBER) {
        if (procNumber >= 0 && procNumber < NUM_PROCSIGNAL_SLOTS &&
            flag_and_signal(&ProcSignal->slots[procNumber], pid, reason, &result))
            return result;
        errno = ESRCH;
        return -1;
    }

    /* Auxiliary processes, the usual targets without a known number, sit at the end. */
    for (int i = NUM_PROCSIGNAL_SLOTS - 1; pid > 0 && i >= 0; i--) {
        ProcSignalSlot *slot = &ProcSignal->slots[i];

        if (__atomic_load_n(&slot->pid, __ATOMIC_RELAXED) != (uint32) pid)
            continue;
        if (flag_and_signal(slot, pid, reason, &result))
            return result;
    }
    errno = ESRCH;
    return -1;
}

/* Clears the flag and says whether it was set. */
static bool
take_flag(ProcSignalSlot *slot, ProcessSignalReason reason)
{
    if (slot->signalFlags[reason] == 0)
        return false;
    slot->signalFlags[reason] = 0;
    return true;
}

static void
handle_barrier_interrupt(void)
{
    InterruptPending = true;
    ProcSignalBarrierPending = true;
}

void
procsignal_sigusr1_handler(int signo)
{
    /* The reasons in handling order: the startup deadlock is tested before the buffer pin. */
    static const ProcessSignalReason order[NUM_PROCSIGNALS] = {
        PSR_CATCHUP_INTERRUPT,     PSR_NOTIFY_INTERRUPT,         PSR_PARALLEL_MESSAGE,
        PSR_WALSND_INIT_STOPPING,  PSR_BARRIER,                  PSR_LOG_MEMORY_CONTEXT,
        PSR_PARALLEL_APPLY_MESSAGE, PSR_CONFLICT_DATABASE,       PSR_CONFLICT_TABLESPACE,
        PSR_CONFLICT_LOCK,         PSR_CONFLICT_SNAPSHOT,        PSR_CONFLICT_LOGICAL_SLOT,
        PSR_CONFLICT_STARTUP_DEADLOCK, PSR_CONFLICT_BUFFERPIN,
    };

    for (ProcessSignalReason reason : order) {
        ProcSignalSlot *slot = ownSignalSlot;

        if (slot == nullptr || !take_flag(slot, reason))
            continue;
        switch (reason) {
        case PSR_CATCHUP_INTERRUPT:
            HandleCatchupInterrupt();
            break;
        case PSR_NOTIFY_INTERRUPT:
            HandleNotifyInterrupt();
            break;
        case PSR_PARALLEL_MESSAGE:
            HandleParallelMessageInterrupt();
            break;
        case PSR_WALSND_INIT_STOPPING:
            HandleWalSndInitStopping();
            break;
        case PSR_BARRIER:
            handle_barrier_interrupt();
            break;
        case PSR_LOG_MEMORY_CONTEXT:
            HandleLogMemoryContextInterrupt();
            break;
        case PSR_PARALLEL_APPLY_MESSAGE:
            HandleParallelApplyMessageInterrupt();
            break;
        default:
            HandleRecoveryConflictInterrupt(reason);
            break;
        }
    }

    SetLatch(MyLatch);
}

uint64
EmitProcSignalBarrier(ProcSignalBarrierKind type)
{
    uint32 flag = (uint32) 1 << (uint32) type;

    /* Free slots too: a process that claims one meanwhile must not miss the bit. */
    for (int i = 0; i < NUM_PROCSIGNAL_SLOTS; i++)
        __atomic_fetch_or(&ProcSignal->slots[i].barrierCheckMask, flag, __ATOMIC_SEQ_CST);

    uint64 generation = __atomic_add_fetch(&ProcSignal->barrierGeneration, 1, __ATOMIC_SEQ_CST);

    for (int i = NUM_PROCSIGNAL_SLOTS - 1; i >= 0; i--) {
        ProcSignalSlot *slot = &ProcSignal->slots[i];

        if (__atomic_load_n(&slot->pid, __ATOMIC_RELAXED) == 0)
            continue;
        SpinLockAcquire(&slot->mutex);
        uint32 pid = __atomic_load_n(&slot->pid, __ATOMIC_RELAXED);
        if (pid == 0) {
            SpinLockRelease(&slot->mutex);
            continue;
        }
        slot->signalFlags[PSR_BARRIER] = 1;
        SpinLockRelease(&slot->mutex);
        qzkill((int) pid, SIGUSR1);
    }
    return generation;
}

void
WaitForProcSignalBarrier(uint64 generation)
{
    Assert(generation <= __atomic_load_n(&ProcSignal->barrierGeneration, __ATOMIC_SEQ_CST));

    elog(DEBUG1, "waiting for all backends to process ProcSignalBarrier generation %llu",
         (unsigned long long) generation);

    for (int i = NUM_PROCSIGNAL_SLOTS - 1; i >= 0; i--) {
        ProcSignalSlot *slot = &ProcSignal->slots[i];

        /* Only the generation counts: an exited process's slot already shows all ones. */
        while (__atomic_load_n(&slot->slotBarrierGeneration, __ATOMIC_SEQ_CST) < generation) {
            if (ConditionVariableTimedSleep(&slot->barrierCV, BARRIER_WAIT_LOG_MS,
                                            WAIT_EVENT_PROC_SIGNAL_BARRIER))
                ereport(LOG, errmsg("still waiting for backend with PID %d to accept "
                                    "ProcSignalBarrier",
                                    (int) __atomic_load_n(&slot->pid, __ATOMIC_RELAXED)));
        }
        ConditionVariableCancelSleep();
    }

    elog(DEBUG1, "finished waiting for all backends to process ProcSignalBarrier generation %llu",
         (unsigned long long) generation);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

/* Puts bits back for a later interrupt check to retry. */
static void
rearm_barrier_bits(ProcSignalSlot *slot, uint32 bits)
{
    __atomic_fetch_or(&slot->barrierCheckMask, bits, __ATOMIC_SEQ_CST);
    ProcSignalBarrierPending = true;
    InterruptPending = true;
}

/* Runs one barrier type's processing; false when it cannot absorb the change now. */
static bool
process_barrier_type(ProcSignalBarrierKind type)
{
    switch (type) {
    case PSB_SMGR_RELEASE:
        return ProcessBarrierSmgrRelease();
    }
    /* Types nobody processes count as absorbed. */
    return true;
}

void
ProcessProcSignalBarrier(void)
{
    ProcSignalSlot *slot = ownSignalSlot;

    if (!ProcSignalBarrierPending)
        return;
    ProcSignalBarrierPending = false;
    if (slot == nullptr)
        return;

    uint64 local_generation = __atomic_load_n(&slot->slotBarrierGeneration, __ATOMIC_SEQ_CST);
    uint64 shared_generation = __atomic_load_n(&ProcSignal->barrierGeneration, __ATOMIC_SEQ_CST);
    if (local_generation == shared_generation)
        return;

    /* Taking the bits clears them first: a bit set again meanwhile is not lost. */
    uint32 pending = __atomic_exchange_n(&slot->barrierCheckMask, (uint32) 0, __ATOMIC_SEQ_CST);
    bool all_absorbed = true;

    if (pending != 0) {
        volatile uint32 remaining = pending;

        QZ_TRY();
        {
            while (remaining != 0) {
                int type = __builtin_ctz(remaining);
                uint32 bit = (uint32) 1 << type;

                bool absorbed = process_barrier_type((ProcSignalBarrierKind) type);
                remaining = remaining & ~bit;
                if (!absorbed) {
                    rearm_barrier_bits(slot, bit);
                    all_absorbed = false;
                }
            }
        }
        QZ_CATCH();
        {
            /* The type that raised and those not reached yet are tried again later. */
            rearm_barrier_bits(slot, remaining);
            qz_re_throw();
        }
        QZ_END_TRY();
    }

    if (!all_absorbed)
        return;

    __atomic_store_n(&slot->slotBarrierGeneration, shared_generation, __ATOMIC_SEQ_CST);
    ConditionVariableBroadcast(&slot->barrierCV);
}

void
SendCancelRequest(int pid, const uint8 *cancel_key, int cancel_key_len)
{
    if (pid == 0) {
        ereport(LOG, errmsg("invalid cancel request with PID 0"));
        return;
    }

    for (int i = 0; i < NUM_PROCSIGNAL_SLOTS; i++) {
        ProcSignalSlot *slot = &ProcSignal->slots[i];

        if (__atomic_load_n(&slot->pid, __ATOMIC_RELAXED) != (uint32) pid)
            continue;

        SpinLockAcquire(&slot->mutex);
        if (__atomic_load_n(&slot->pid, __ATOMIC_RELAXED) != (uint32) pid) {
            SpinLockRelease(&slot->mutex);
            continue;
        }
        /* Constant time: the comparison must not tell how much of a guessed key was right. */
        bool matches = slot->cancelKeyLength == cancel_key_len && cancel_key_len > 0 &&
                       timingsafe_bcmp(slot->cancelKey, cancel_key, cancel_key_len) == 0;
        SpinLockRelease(&slot->mutex);

        if (matches) {
            ereport(DEBUG2, errmsg_internal("processing cancel request: sending SIGINT to process %d",
                                            pid));
            qzkill(pid, SIGINT);
        } else
            ereport(LOG, errmsg("wrong key in cancel request for process %d", pid));
        return;
    }

    ereport(LOG, errmsg("PID %d in cancel request did not match any process", pid));
}
