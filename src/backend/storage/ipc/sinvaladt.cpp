/*
 * sinvaladt.cpp
 *    The shared queue of cache invalidation messages ("shmInvalBuffer"), the per-process
 *    reading of it, the catch-up signal and the local transaction ids of each process.
 *
 * Writers append under SInvalWrite; readers copy from their own next message under
 * SInvalRead shared; the clean-up holds both exclusively (write, then read). The queue's
 * maximum is also guarded by a spinlock so that readers, which hold only SInvalRead, read it
 * whole. Each slot (by process number) says where its reader stands.
 *
 * Relies on the main segment, lightweight locks, spinlocks, the exit callbacks and process
 * signals (the catch-up signal).
 *
 * Invariants:
 *  - minimum <= next of every active, not reset, reading slot <= maximum, and
 *    maximum - minimum <= MAXNUMMESSAGES.
 *  - hasMessages is cleared by a reader before it reads the maximum, and set by a writer
 *    after the maximum moved: a message is never missed by the unlocked "nothing new" test.
 *  - The dense array lists exactly the active slots.
 */
#include "norvex.h"

#include "access/xact.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/sinvaladt.h"
#include "storage/spin.h"
#include "utils/inval.h"

typedef struct SharedInvalProcState
{
    int32 procPid;       /* 0: slot inactive */
    int32 nextMsgNum;    /* next message to read; meaningless while reset is pending */
    bool resetState;     /* the process must discard all cached state */
    bool signaled;       /* a catch-up signal was sent and not yet answered */
    bool hasMessages;    /* unread messages may exist; tested without a lock */
    bool sendOnly;       /* writes but never reads; ignored for the minimum */
    uint32 nextLXID;     /* local transaction id counter kept while the slot is free */
} SharedInvalProcState;

typedef struct SharedInvalQueue
{
    int32 minMsgNum;     /* oldest message some reader still needs */
    int32 maxMsgNum;     /* number of the next message */
    int32 nextThreshold; /* queue length at which a writer cleans up */
    slock_t msgnumLock;  /* guards maxMsgNum */
    SharedInvalMessage buffer[MAXNUMMESSAGES];
    int32 numProcs;      /* active slots */
    int32 *procNumbers;  /* dense array of the active slots' numbers */
    SharedInvalProcState procState[];
} SharedInvalQueue;

uint64 SharedInvalidMessageCounter = 0;
volatile sig_atomic_t catchupInterruptPending = false;

static SharedInvalQueue *shmInvalBuffer = nullptr;
static uint32 nextLocalTransactionId = 0;

/* Messages taken from the queue and not yet applied; an apply may recurse into receiving. */
#define RECEIVE_BATCH 32
static SharedInvalMessage receive_buffer[RECEIVE_BATCH];
static volatile int receive_next = 0;
static volatile int receive_count = 0;

#define NUM_SINVAL_SLOTS (MaxBackends + NUM_AUXILIARY_PROCS)

static void CleanupInvalidationState(int code, Datum arg);

Size
SharedInvalShmemSize(void)
{
    Size size = offsetof(SharedInvalQueue, procState);

    size = add_size(size, mul_size(sizeof(SharedInvalProcState), NUM_SINVAL_SLOTS));
    size = add_size(size, mul_size(sizeof(int32), NUM_SINVAL_SLOTS));
    return size;
}

void
SharedInvalShmemInit(void)
{
    bool found;

    shmInvalBuffer = (SharedInvalQueue *) ShmemInitStruct("shmInvalBuffer", SharedInvalShmemSize(),
                                                           &found);
    if (found)
        return;

    shmInvalBuffer->minMsgNum = 0;
    shmInvalBuffer->maxMsgNum = 0;
    shmInvalBuffer->nextThreshold = CLEANUP_MIN;
    SpinLockInit(&shmInvalBuffer->msgnumLock);
    for (int i = 0; i < NUM_SINVAL_SLOTS; i++) {
        SharedInvalProcState *state = &shmInvalBuffer->procState[i];

        state->procPid = 0;
        state->nextMsgNum = 0;
        state->resetState = false;
        state->signaled = false;
        state->hasMessages = false;
        state->sendOnly = false;
        state->nextLXID = 0;
    }
    shmInvalBuffer->numProcs = 0;
    shmInvalBuffer->procNumbers = (int32 *) &shmInvalBuffer->procState[NUM_SINVAL_SLOTS];
}

static int32
read_max_msg_num(void)
{
    SpinLockAcquire(&shmInvalBuffer->msgnumLock);
    int32 max = shmInvalBuffer->maxMsgNum;
    SpinLockRelease(&shmInvalBuffer->msgnumLock);
    return max;
}

void
SharedInvalBackendInit(bool sendOnly)
{
    SharedInvalQueue *queue = shmInvalBuffer;

    if (MyProcNumber < 0)
        elog(ERROR, "MyProcNumber not set");
    if (MyProcNumber >= NUM_SINVAL_SLOTS)
        elog(PANIC, "unexpected MyProcNumber %d in SharedInvalBackendInit (max %d)", MyProcNumber,
             NUM_SINVAL_SLOTS);

    SharedInvalProcState *state = &queue->procState[MyProcNumber];

    LWLockAcquire(SInvalWriteLock, LWMODE_EXCLUSIVE);
    if (state->procPid != 0) {
        int32 holder = state->procPid;

        LWLockRelease(SInvalWriteLock);
        elog(ERROR, "sinval slot for backend %d is already in use by process %d", MyProcNumber,
             holder);
    }

    queue->procNumbers[queue->numProcs++] = MyProcNumber;
    nextLocalTransactionId = state->nextLXID;
    state->procPid = MyProcPid;
    /* Everything already queued counts as read: the caches start empty anyway. */
    state->nextMsgNum = read_max_msg_num();
    state->resetState = false;
    state->signaled = false;
    __atomic_store_n(&state->hasMessages, false, __ATOMIC_RELAXED);
    state->sendOnly = sendOnly;
    LWLockRelease(SInvalWriteLock);

    on_shmem_exit(CleanupInvalidationState, (Datum) 0);
}

static void
CleanupInvalidationState(int code, Datum arg)
{
    SharedInvalQueue *queue = shmInvalBuffer;
    SharedInvalProcState *state = &queue->procState[MyProcNumber];

    LWLockAcquire(SInvalWriteLock, LWMODE_EXCLUSIVE);
    /* The next holder of this process number continues the sequence. */
    state->nextLXID = nextLocalTransactionId;
    state->procPid = 0;
    state->nextMsgNum = 0;
    state->resetState = false;
    state->signaled = false;
    __atomic_store_n(&state->hasMessages, false, __ATOMIC_RELAXED);

    int i;
    for (i = queue->numProcs - 1; i >= 0; i--) {
        if (queue->procNumbers[i] == MyProcNumber)
            break;
    }
    if (i < 0)
        elog(PANIC, "could not find entry in sinval array");
    queue->procNumbers[i] = queue->procNumbers[queue->numProcs - 1];
    queue->numProcs--;
    LWLockRelease(SInvalWriteLock);
}

uint32
GetNextLocalTransactionId(void)
{
    uint32 result;

    /* 0 is the invalid id: skipped at wrap-around. */
    do {
        result = nextLocalTransactionId++;
    } while (result == 0);
    return result;
}

void
SIInsertDataEntries(const SharedInvalMessage *data, int n)
{
    SharedInvalQueue *queue = shmInvalBuffer;

    while (n > 0) {
        int batch = Min(n, WRITE_QUANTUM);

        n -= batch;
        LWLockAcquire(SInvalWriteLock, LWMODE_EXCLUSIVE);

        for (;;) {
            int used = queue->maxMsgNum - queue->minMsgNum;

            if (used + batch <= MAXNUMMESSAGES && used < queue->nextThreshold)
                break;
            SICleanupQueue(true, batch);
        }

        int32 max = queue->maxMsgNum;
        for (int i = 0; i < batch; i++)
            queue->buffer[(max++) % MAXNUMMESSAGES] = *data++;

        SpinLockAcquire(&queue->msgnumLock);
        queue->maxMsgNum = max;
        SpinLockRelease(&queue->msgnumLock);

        /* The lock's release is a full barrier: readers see the flag after the maximum. */
        for (int i = 0; i < queue->numProcs; i++)
            __atomic_store_n(&queue->procState[queue->procNumbers[i]].hasMessages, true,
                             __ATOMIC_RELAXED);

        LWLockRelease(SInvalWriteLock);
    }
}

int
SIGetDataEntries(SharedInvalMessage *data, int size)
{
    SharedInvalQueue *queue = shmInvalBuffer;
    SharedInvalProcState *state = &queue->procState[MyProcNumber];

    /* The common case, nothing new, costs this one unlocked test. */
    if (!__atomic_load_n(&state->hasMessages, __ATOMIC_RELAXED))
        return 0;

    LWLockAcquire(SInvalReadLock, LWMODE_SHARED);

    /* Cleared before the maximum is read: a message added from now on sets it again. */
    __atomic_store_n(&state->hasMessages, false, __ATOMIC_SEQ_CST);
    int32 max = read_max_msg_num();

    if (state->resetState) {
        state->nextMsgNum = max;
        state->resetState = false;
        state->signaled = false;
        LWLockRelease(SInvalReadLock);
        return -1;
    }

    int count = 0;
    while (count < size && state->nextMsgNum < max) {
        data[count++] = queue->buffer[state->nextMsgNum % MAXNUMMESSAGES];
        state->nextMsgNum++;
    }

    /* Caught up: a later lag earns a new signal. */
    if (state->nextMsgNum >= max)
        state->signaled = false;
    else
        __atomic_store_n(&state->hasMessages, true, __ATOMIC_SEQ_CST);

    LWLockRelease(SInvalReadLock);
    return count;
}

void
SICleanupQueue(bool callerHasWriteLock, int minFree)
{
    SharedInvalQueue *queue = shmInvalBuffer;

    if (!callerHasWriteLock)
        LWLockAcquire(SInvalWriteLock, LWMODE_EXCLUSIVE);
    LWLockAcquire(SInvalReadLock, LWMODE_EXCLUSIVE);

    int32 min = queue->maxMsgNum;
    int32 signal_limit = queue->maxMsgNum - SIG_THRESHOLD;
    int32 low_bound = queue->maxMsgNum - MAXNUMMESSAGES + minFree;
    SharedInvalProcState *needs_signal = nullptr;

    for (int i = 0; i < queue->numProcs; i++) {
        SharedInvalProcState *state = &queue->procState[queue->procNumbers[i]];
        int32 next = state->nextMsgNum;

        if (state->resetState || state->sendOnly)
            continue;
        /* Too far behind to be served: it resets its caches instead, unsignalled. */
        if (next < low_bound) {
            state->resetState = true;
            continue;
        }
        if (next < min)
            min = next;
        if (next < signal_limit && !state->signaled) {
            signal_limit = next;
            needs_signal = state;
        }
    }
    queue->minMsgNum = min;

    /* Keep the numbers far from overflow, by a multiple of the ring size. */
    if (min >= MSGNUMWRAPAROUND) {
        queue->minMsgNum -= MSGNUMWRAPAROUND;
        queue->maxMsgNum -= MSGNUMWRAPAROUND;
        for (int i = 0; i < queue->numProcs; i++)
            queue->procState[queue->procNumbers[i]].nextMsgNum -= MSGNUMWRAPAROUND;
    }

    int used = queue->maxMsgNum - queue->minMsgNum;
    if (used < CLEANUP_MIN)
        queue->nextThreshold = CLEANUP_MIN;
    else
        queue->nextThreshold = (used / CLEANUP_QUANTUM + 1) * CLEANUP_QUANTUM;

    if (needs_signal == nullptr) {
        LWLockRelease(SInvalReadLock);
        if (!callerHasWriteLock)
            LWLockRelease(SInvalWriteLock);
        return;
    }

    pid_t pid = needs_signal->procPid;
    ProcNumber number = (ProcNumber) (needs_signal - &queue->procState[0]);

    needs_signal->signaled = true;
    LWLockRelease(SInvalReadLock);
    LWLockRelease(SInvalWriteLock);
    /* No lock is held while signalling. */
    elog(DEBUG4, "sending sinval catchup signal to PID %d", (int) pid);
    SendProcSignal(pid, PSR_CATCHUP_INTERRUPT, number);
    if (callerHasWriteLock)
        LWLockAcquire(SInvalWriteLock, LWMODE_EXCLUSIVE);
}

void
SendSharedInvalidMessages(const SharedInvalMessage *messages, int n)
{
    SIInsertDataEntries(messages, n);
}

/* Applies the messages of the local buffer not applied yet, one by one. */
static void
apply_buffered(void (*apply)(SharedInvalMessage *message))
{
    while (receive_next < receive_count) {
        SharedInvalMessage message = receive_buffer[receive_next];

        receive_next = receive_next + 1;
        SharedInvalidMessageCounter++;
        apply(&message);
    }
}

void
ReceiveSharedInvalidMessages(void (*apply)(SharedInvalMessage *message), void (*reset)(void))
{
    /* First what an outer call, interrupted by this one, left unapplied. */
    apply_buffered(apply);

    do {
        receive_next = 0;
        receive_count = 0;
        int n = SIGetDataEntries(receive_buffer, RECEIVE_BATCH);
        if (n < 0) {
            elog(DEBUG4, "cache state reset");
            SharedInvalidMessageCounter++;
            reset();
            break;
        }
        receive_count = n;
        apply_buffered(apply);
    } while (receive_count == RECEIVE_BATCH);

    /* Having caught up after a signal, pass the signal on to the next slowest reader. */
    if (catchupInterruptPending) {
        catchupInterruptPending = false;
        elog(DEBUG4, "sinval catchup complete, cleaning queue");
        SICleanupQueue(false, 0);
    }
}

void
HandleCatchupInterrupt(void)
{
    catchupInterruptPending = true;
    SetLatch(MyLatch);
}

void
ProcessCatchupInterrupt(void)
{
    while (catchupInterruptPending) {
        if (IsTransactionOrTransactionBlock()) {
            elog(DEBUG4, "ProcessCatchupEvent inside transaction");
            AcceptInvalidationMessages();
        } else {
            elog(DEBUG4, "ProcessCatchupEvent outside transaction");
            /* Starting a transaction reads the queue. */
            StartTransactionCommand();
            CommitTransactionCommand();
        }
    }
}
