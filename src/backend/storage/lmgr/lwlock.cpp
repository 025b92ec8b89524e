/*
 * lwlock.cpp
 *    Lightweight locks: the state word, the ordered wait queue, the main array in the main
 *    segment and the tranche names.
 *
 * Everything about a lock that must change atomically lives in its state word: the
 * holders, the wait-list lock (a spin lock inside the word), LWSTATE_HAS_WAITERS and
 * LWSTATE_RELEASE_OK. A process that cannot take a lock puts its entry on the queue (at the
 * head for wait-until-free, at the tail otherwise), tries once more, and sleeps on its
 * semaphore; a releaser that leaves the lock free wakes the queue's front: the
 * wait-until-free waiters, then either the first exclusive waiter alone or every shared
 * waiter. Woken waiters compete again; LWSTATE_RELEASE_OK stays clear until one of them has
 * run, so that a burst of releases does not wake the whole queue.
 *
 * Relies on the process entries (MyProc: semaphore, lwWaitState, lwWaitMode, lwWaitLink),
 * the spin-delay loop for the wait-list lock and the shared-memory allocator for the main
 * array.
 *
 * Invariants:
 *  - The queue and the queued entries' lwWaitState, lwWaitMode and lwWaitLink change only
 *    under the wait-list lock, except that a waker sets lwWaitState to LWWAIT_NONE after the
 *    unlink and a write barrier: a waiter that sees LWWAIT_NONE is off the queue.
 *  - A waiter absorbs semaphore posts that were not its wake-up and posts them back before
 *    it returns, so nobody's wake-up is lost.
 *  - held_lwlocks lists exactly the locks this process holds (disowned ones excepted), each
 *    with interrupts held off once.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/proclist.h"
#include "storage/qz_sema.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/memutils.h"
#include "utils/wait_event.h"

#include "storage/lwlocknames.inc"

LWLockPadded *MainLWLockArray = nullptr;
NamedLWLockTranche *NamedLWLockTrancheArray = nullptr;
int NamedLWLockTrancheRequests = 0;

typedef struct HeldLWLock
{
    LWLock *lock;
    LWLockMode mode;
} HeldLWLock;

static HeldLWLock held_lwlocks[MAX_HELD_LWLOCKS];
static int num_held_lwlocks = 0;

/* Names of module tranches registered in this process, by id - LWTRANCHE_FIRST_USER_DEFINED. */
static const char **local_tranche_names = nullptr;
static int local_tranche_names_allocated = 0;

/* The requests made in this process's request phase. */
typedef struct LWLockTrancheRequest
{
    char tranche_name[NAMEDLWLOCK_NAME_SIZE];
    int num_lwlocks;
} LWLockTrancheRequest;

static LWLockTrancheRequest *tranche_requests = nullptr;
static int tranche_requests_allocated = 0;

static inline uint32
state_of(LWLock *lock)
{
    return __atomic_load_n(&lock->state, __ATOMIC_SEQ_CST);
}

static const char *
tranche_name_of(int tranche_id)
{
    if (tranche_id < LWTRANCHE_FIRST_USER_DEFINED)
        return BuiltinTrancheNames[tranche_id];
    int index = tranche_id - LWTRANCHE_FIRST_USER_DEFINED;
    if (index >= local_tranche_names_allocated || local_tranche_names[index] == nullptr)
        return "extension";
    return local_tranche_names[index];
}

const char *
GetLWLockIdentifier(uint32 class_id, uint16 event_id)
{
    Assert(class_id == QZ_WAIT_LWLOCK);
    return tranche_name_of(event_id);
}

void
LWLockInitialize(LWLock *lock, int tranche_id)
{
    __atomic_store_n(&lock->state, LWSTATE_RELEASE_OK, __ATOMIC_SEQ_CST);
    lock->tranche = (uint16) tranche_id;
    proclist_init(&lock->waiters);
}

/* ----------------------------------------------------------------
 * Acquisition and release
 * ----------------------------------------------------------------
 */

/*
 * One attempt. The compare-and-exchange runs even when the lock is not free, so that the
 * state read is the one a following queue decision is based on. True when the caller
 * must wait.
 */
static bool
attempt_lock(LWLock *lock, LWLockMode mode)
{
    uint32 old_state = __atomic_load_n(&lock->state, __ATOMIC_RELAXED);

    for (;;) {
        bool is_free;
        uint32 desired = old_state;

        if (mode == LWMODE_EXCLUSIVE) {
            is_free = (old_state & LWSTATE_LOCK_MASK) == 0;
            if (is_free)
                desired += LWSTATE_EXCLUSIVE;
        } else {
            is_free = (old_state & LWSTATE_EXCLUSIVE) == 0;
            if (is_free)
                desired += 1;
        }
        if (__atomic_compare_exchange_n(&lock->state, &old_state, desired, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            return !is_free;
    }
}

static void
wait_list_lock(LWLock *lock)
{
    for (;;) {
        uint32 old_state = __atomic_fetch_or(&lock->state, LWSTATE_LIST_LOCKED, __ATOMIC_SEQ_CST);
        if ((old_state & LWSTATE_LIST_LOCKED) == 0)
            return;

        SpinDelayState delay;
        spin_delay_init(&delay, __FILE__, __LINE__, "LWLockWaitListLock");
        while (state_of(lock) & LWSTATE_LIST_LOCKED)
            perform_spin_delay(&delay);
        finish_spin_delay(&delay);
    }
}

static void
wait_list_unlock(LWLock *lock)
{
    __atomic_fetch_and(&lock->state, ~LWSTATE_LIST_LOCKED, __ATOMIC_SEQ_CST);
}

static void
queue_self(LWLock *lock, LWLockMode mode)
{
    if (MyProc == nullptr)
        elog(PANIC, "cannot wait without a QZPROC structure");
    if (MyProc->lwWaitState != LWWAIT_NONE)
        elog(PANIC, "queueing for lock while waiting on another one");

    wait_list_lock(lock);
    __atomic_fetch_or(&lock->state, LWSTATE_HAS_WAITERS, __ATOMIC_SEQ_CST);
    MyProc->lwWaitState = LWWAIT_WAITING;
    MyProc->lwWaitMode = (uint8) mode;
    if (mode == LWMODE_WAIT_UNTIL_FREE)
        proclist_push_head(&lock->waiters, MyProcNumber, lwWaitLink);
    else
        proclist_push_tail(&lock->waiters, MyProcNumber, lwWaitLink);
    wait_list_unlock(lock);
}

/* Sleeps until a waker has taken this process off the queue; counts other posts. */
static void
sleep_until_woken(int *extra_waits)
{
    for (;;) {
        QZSemaphoreLock(MyProc->sem);
        if (__atomic_load_n(&MyProc->lwWaitState, __ATOMIC_SEQ_CST) == LWWAIT_NONE)
            break;
        (*extra_waits)++;
    }
}

/* After a successful second attempt: off the queue again, or absorb the waker's post. */
static void
dequeue_self(LWLock *lock)
{
    bool still_queued = false;

    wait_list_lock(lock);
    if (MyProc->lwWaitState == LWWAIT_WAITING) {
        proclist_delete(&lock->waiters, MyProcNumber, lwWaitLink);
        still_queued = true;
    }
    if (proclist_is_empty(&lock->waiters) && (state_of(lock) & LWSTATE_HAS_WAITERS) != 0)
        __atomic_fetch_and(&lock->state, ~LWSTATE_HAS_WAITERS, __ATOMIC_SEQ_CST);
    wait_list_unlock(lock);

    if (still_queued) {
        MyProc->lwWaitState = LWWAIT_NONE;
        return;
    }

    /* A releaser took us off and will post the semaphore: take that post now. */
    int extra_waits = 0;
    __atomic_fetch_or(&lock->state, LWSTATE_RELEASE_OK, __ATOMIC_SEQ_CST);
    sleep_until_woken(&extra_waits);
    while (extra_waits-- > 0)
        QZSemaphoreUnlock(MyProc->sem);
}

/* Wakes the front of the queue, as a release that left the lock free decided. */
static void
wake_up_waiters(LWLock *lock)
{
    ProcList wakeup;
    bool new_release_ok = true;
    bool woke_somebody = false;
    ProcNumber procno;
    ProcNumber next;

    proclist_init(&wakeup);
    wait_list_lock(lock);

    proclist_foreach_modify(procno, next, &lock->waiters, lwWaitLink)
    {
        QZPROC *waiter = GetQZProcByNumber(procno);

        if (woke_somebody && waiter->lwWaitMode == LWMODE_EXCLUSIVE)
            continue;

        proclist_delete(&lock->waiters, procno, lwWaitLink);
        proclist_push_tail(&wakeup, procno, lwWaitLink);

        if (waiter->lwWaitMode != LWMODE_WAIT_UNTIL_FREE) {
            new_release_ok = false;
            woke_somebody = true;
        }
        waiter->lwWaitState = LWWAIT_PENDING_WAKEUP;
        if (waiter->lwWaitMode == LWMODE_EXCLUSIVE)
            break;
    }

    /* Flags and the list unlock in one step, so nobody sees them half changed. */
    uint32 old_state = __atomic_load_n(&lock->state, __ATOMIC_RELAXED);
    for (;;) {
        uint32 desired = old_state;

        if (new_release_ok)
            desired |= LWSTATE_RELEASE_OK;
        else
            desired &= ~LWSTATE_RELEASE_OK;
        if (proclist_is_empty(&lock->waiters))
            desired &= ~LWSTATE_HAS_WAITERS;
        desired &= ~LWSTATE_LIST_LOCKED;
        if (__atomic_compare_exchange_n(&lock->state, &old_state, desired, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            break;
    }

    proclist_foreach_modify(procno, next, &wakeup, lwWaitLink)
    {
        QZPROC *waiter = GetQZProcByNumber(procno);

        proclist_delete(&wakeup, procno, lwWaitLink);
        /* The unlink must be visible before the waiter can see it was woken. */
        __atomic_thread_fence(__ATOMIC_RELEASE);
        __atomic_store_n(&waiter->lwWaitState, (uint8) LWWAIT_NONE, __ATOMIC_SEQ_CST);
        QZSemaphoreUnlock(waiter->sem);
    }
}

static void
remember_held(LWLock *lock, LWLockMode mode)
{
    held_lwlocks[num_held_lwlocks].lock = lock;
    held_lwlocks[num_held_lwlocks].mode = mode;
    num_held_lwlocks++;
}

static void
check_room_for_one_more(void)
{
    if (num_held_lwlocks >= MAX_HELD_LWLOCKS)
        elog(ERROR, "too many LWLocks taken");
}

static inline void
report_lwlock_wait_start(LWLock *lock)
{
    qzstat_report_wait_start(QZ_WAIT_LWLOCK | lock->tranche);
}

bool
LWLockAcquire(LWLock *lock, LWLockMode mode)
{
    bool slept = false;
    int extra_waits = 0;

    Assert(mode == LWMODE_EXCLUSIVE || mode == LWMODE_SHARED);
    check_room_for_one_more();

    HOLD_INTERRUPTS();
    for (;;) {
        if (!attempt_lock(lock, mode))
            break;

        queue_self(lock, mode);
        if (!attempt_lock(lock, mode)) {
            dequeue_self(lock);
            break;
        }

        report_lwlock_wait_start(lock);
        sleep_until_woken(&extra_waits);
        /* We ran after a wake-up: the next release may wake others again. */
        __atomic_fetch_or(&lock->state, LWSTATE_RELEASE_OK, __ATOMIC_SEQ_CST);
        qzstat_report_wait_end();
        slept = true;
    }

    remember_held(lock, mode);
    while (extra_waits-- > 0)
        QZSemaphoreUnlock(MyProc->sem);
    return !slept;
}

bool
LWLockConditionalAcquire(LWLock *lock, LWLockMode mode)
{
    Assert(mode == LWMODE_EXCLUSIVE || mode == LWMODE_SHARED);
    check_room_for_one_more();

    HOLD_INTERRUPTS();
    if (attempt_lock(lock, mode)) {
        RESUME_INTERRUPTS();
        return false;
    }
    remember_held(lock, mode);
    return true;
}

bool
LWLockAcquireOrWait(LWLock *lock, LWLockMode mode)
{
    bool must_wait;
    int extra_waits = 0;

    Assert(mode == LWMODE_EXCLUSIVE || mode == LWMODE_SHARED);
    check_room_for_one_more();

    HOLD_INTERRUPTS();
    must_wait = attempt_lock(lock, mode);
    if (must_wait) {
        queue_self(lock, LWMODE_WAIT_UNTIL_FREE);
        must_wait = attempt_lock(lock, mode);
        if (must_wait) {
            report_lwlock_wait_start(lock);
            sleep_until_woken(&extra_waits);
            qzstat_report_wait_end();
        } else {
            dequeue_self(lock);
        }
    }

    while (extra_waits-- > 0)
        QZSemaphoreUnlock(MyProc->sem);

    if (must_wait) {
        RESUME_INTERRUPTS();
        return false;
    }
    remember_held(lock, mode);
    return true;
}

/* The release itself, without bookkeeping: subtract, then wake if the lock became free. */
static void
release_internal(LWLock *lock, LWLockMode mode)
{
    uint32 new_state = __atomic_sub_fetch(
        &lock->state, mode == LWMODE_EXCLUSIVE ? LWSTATE_EXCLUSIVE : (uint32) 1,
        __ATOMIC_SEQ_CST);

    if ((new_state & (LWSTATE_HAS_WAITERS | LWSTATE_RELEASE_OK | LWSTATE_LOCK_MASK)) ==
        (LWSTATE_HAS_WAITERS | LWSTATE_RELEASE_OK))
        wake_up_waiters(lock);
}

/* Takes lock out of held_lwlocks and returns its mode; ERROR when it is not there. */
static LWLockMode
forget_held(LWLock *lock)
{
    int index;

    for (index = num_held_lwlocks - 1; index >= 0; index--) {
        if (held_lwlocks[index].lock == lock)
            break;
    }
    if (index < 0)
        elog(ERROR, "lock %s is not held", tranche_name_of(lock->tranche));

    LWLockMode mode = held_lwlocks[index].mode;
    num_held_lwlocks--;
    for (int i = index; i < num_held_lwlocks; i++)
        held_lwlocks[i] = held_lwlocks[i + 1];
    return mode;
}

void
LWLockRelease(LWLock *lock)
{
    LWLockMode mode = forget_held(lock);

    release_internal(lock, mode);
    RESUME_INTERRUPTS();
}

void
LWLockReleaseClearVar(LWLock *lock, uint64 *valptr, uint64 val)
{
    __atomic_exchange_n(valptr, val, __ATOMIC_SEQ_CST);
    LWLockRelease(lock);
}

void
LWLockReleaseAll(void)
{
    while (num_held_lwlocks > 0) {
        /* Balances the release's resume, so the hold-off count ends where it was. */
        HOLD_INTERRUPTS();
        LWLockRelease(held_lwlocks[num_held_lwlocks - 1].lock);
    }
}

void
LWLockDisown(LWLock *lock)
{
    forget_held(lock);
    RESUME_INTERRUPTS();
}

void
LWLockReleaseDisowned(LWLock *lock, LWLockMode mode)
{
    release_internal(lock, mode);
}

/* ----------------------------------------------------------------
 * Waiting for a variable a lock's holder updates
 * ----------------------------------------------------------------
 */

/* True when the wait is over: the lock is free, or *valptr moved (then *result false). */
static bool
var_wait_is_over(LWLock *lock, uint64 *valptr, uint64 oldval, uint64 *newval, bool *result)
{
    if ((state_of(lock) & LWSTATE_EXCLUSIVE) == 0) {
        *result = true;
        return true;
    }
    uint64 value = __atomic_load_n(valptr, __ATOMIC_SEQ_CST);
    if (value != oldval) {
        *newval = value;
        *result = false;
        return true;
    }
    return false;
}

bool
LWLockWaitForVar(LWLock *lock, uint64 *valptr, uint64 oldval, uint64 *newval)
{
    bool result = false;
    int extra_waits = 0;

    HOLD_INTERRUPTS();
    for (;;) {
        if (var_wait_is_over(lock, valptr, oldval, newval, &result))
            break;

        queue_self(lock, LWMODE_WAIT_UNTIL_FREE);
        __atomic_fetch_or(&lock->state, LWSTATE_RELEASE_OK, __ATOMIC_SEQ_CST);
        if (var_wait_is_over(lock, valptr, oldval, newval, &result)) {
            dequeue_self(lock);
            break;
        }

        report_lwlock_wait_start(lock);
        sleep_until_woken(&extra_waits);
        qzstat_report_wait_end();
    }

    while (extra_waits-- > 0)
        QZSemaphoreUnlock(MyProc->sem);
    RESUME_INTERRUPTS();
    return result;
}

void
LWLockUpdateVar(LWLock *lock, uint64 *valptr, uint64 val)
{
    ProcList wakeup;
    ProcNumber procno;
    ProcNumber next;

    Assert(state_of(lock) & LWSTATE_EXCLUSIVE);

    /* A full barrier: the value is visible before anyone is woken to read it. */
    __atomic_exchange_n(valptr, val, __ATOMIC_SEQ_CST);

    proclist_init(&wakeup);
    wait_list_lock(lock);
    proclist_foreach_modify(procno, next, &lock->waiters, lwWaitLink)
    {
        QZPROC *waiter = GetQZProcByNumber(procno);

        if (waiter->lwWaitMode != LWMODE_WAIT_UNTIL_FREE)
            break;
        proclist_delete(&lock->waiters, procno, lwWaitLink);
        proclist_push_tail(&wakeup, procno, lwWaitLink);
        waiter->lwWaitState = LWWAIT_PENDING_WAKEUP;
    }
    wait_list_unlock(lock);

    proclist_foreach_modify(procno, next, &wakeup, lwWaitLink)
    {
        QZPROC *waiter = GetQZProcByNumber(procno);

        proclist_delete(&wakeup, procno, lwWaitLink);
        __atomic_thread_fence(__ATOMIC_RELEASE);
        __atomic_store_n(&waiter->lwWaitState, (uint8) LWWAIT_NONE, __ATOMIC_SEQ_CST);
        QZSemaphoreUnlock(waiter->sem);
    }
}

/* ----------------------------------------------------------------
 * What this process holds
 * ----------------------------------------------------------------
 */

bool
LWLockHeldByMe(LWLock *lock)
{
    for (int i = num_held_lwlocks - 1; i >= 0; i--) {
        if (held_lwlocks[i].lock == lock)
            return true;
    }
    return false;
}

bool
LWLockHeldByMeInMode(LWLock *lock, LWLockMode mode)
{
    for (int i = num_held_lwlocks - 1; i >= 0; i--) {
        if (held_lwlocks[i].lock == lock && held_lwlocks[i].mode == mode)
            return true;
    }
    return false;
}

bool
LWLockAnyHeldByMe(LWLock *lock, int count, size_t stride)
{
    char *begin = (char *) lock;
    char *end = begin + (size_t) count * stride;

    for (int i = 0; i < num_held_lwlocks; i++) {
        char *held = (char *) held_lwlocks[i].lock;

        if (held >= begin && held < end && (size_t) (held - begin) % stride == 0)
            return true;
    }
    return false;
}

void
ForEachLWLockHeldByMe(void (*callback)(LWLock *lock, LWLockMode mode, void *arg), void *arg)
{
    for (int i = 0; i < num_held_lwlocks; i++)
        callback(held_lwlocks[i].lock, held_lwlocks[i].mode, arg);
}

/* ----------------------------------------------------------------
 * The main array and named tranches
 * ----------------------------------------------------------------
 */

/* The next tranche id to hand out: the 4 bytes just before MainLWLockArray. */
static int *
tranche_counter(void)
{
    return (int *) ((char *) MainLWLockArray - sizeof(int));
}

static int
requested_lock_count(void)
{
    int count = 0;

    for (int i = 0; i < NamedLWLockTrancheRequests; i++)
        count += tranche_requests[i].num_lwlocks;
    return count;
}

Size
LWLockShmemSize(void)
{
    Size size = mul_size(NUM_FIXED_LWLOCKS + requested_lock_count(), sizeof(LWLockPadded));

    /* The tranche counter in front, and room to align the array to a whole slot. */
    size = add_size(size, sizeof(int) + LWLOCK_PADDED_SIZE);
    size = add_size(size, mul_size(NamedLWLockTrancheRequests, sizeof(NamedLWLockTranche)));
    for (int i = 0; i < NamedLWLockTrancheRequests; i++)
        size = add_size(size, strlen(tranche_requests[i].tranche_name) + 1);
    return size;
}

static void
initialize_range(int first, int count, int tranche_id)
{
    for (int i = first; i < first + count; i++)
        LWLockInitialize(&MainLWLockArray[i].lock, tranche_id);
}

/* Lays out the requested tranches after the fixed locks, in request order. */
static void
create_named_tranches(char *after_locks)
{
    NamedLWLockTrancheArray = (NamedLWLockTranche *) after_locks;
    char *names = after_locks + NamedLWLockTrancheRequests * sizeof(NamedLWLockTranche);
    int index = NUM_FIXED_LWLOCKS;

    for (int i = 0; i < NamedLWLockTrancheRequests; i++) {
        const LWLockTrancheRequest *request = &tranche_requests[i];
        NamedLWLockTranche *tranche = &NamedLWLockTrancheArray[i];

        strcpy(names, request->tranche_name);
        tranche->trancheName = names;
        tranche->trancheId = LWLockNewTrancheId();
        names += strlen(names) + 1;

        initialize_range(index, request->num_lwlocks, tranche->trancheId);
        index += request->num_lwlocks;
    }
}

static void
register_named_tranches(void)
{
    for (int i = 0; i < NamedLWLockTrancheRequests; i++)
        LWLockRegisterTranche(NamedLWLockTrancheArray[i].trancheId,
                              NamedLWLockTrancheArray[i].trancheName);
}

void
CreateLWLocks(void)
{
    if (!IsUnderOverhold) {
        Size size = LWLockShmemSize();
        char *space = (char *) ShmemAlloc(size);

        /* The counter first, then the array on the next whole slot above it. */
        space += sizeof(int);
        space += LWLOCK_PADDED_SIZE - ((uintptr_t) space % LWLOCK_PADDED_SIZE);
        MainLWLockArray = (LWLockPadded *) space;
        *tranche_counter() = LWTRANCHE_FIRST_USER_DEFINED;

        for (int id = 0; id < NUM_INDIVIDUAL_LWLOCKS; id++)
            LWLockInitialize(&MainLWLockArray[id].lock, id);
        initialize_range(BUFFER_MAPPING_LWLOCK_OFFSET, NUM_BUFFER_PARTITIONS,
                         LWTRANCHE_BUFFER_MAPPING);
        initialize_range(LOCK_MANAGER_LWLOCK_OFFSET, NUM_LOCK_PARTITIONS,
                         LWTRANCHE_LOCK_MANAGER);
        initialize_range(PREDICATELOCK_MANAGER_LWLOCK_OFFSET, NUM_PREDICATELOCK_PARTITIONS,
                         LWTRANCHE_PREDICATE_LOCK_MANAGER);

        if (NamedLWLockTrancheRequests > 0)
            create_named_tranches((char *) &MainLWLockArray[NUM_FIXED_LWLOCKS +
                                                           requested_lock_count()]);
    }
    register_named_tranches();
}

void
InitLWLockAccess(void)
{
}

int
LWLockNewTrancheId(void)
{
    SpinLockAcquire(ShmemLock);
    int result = (*tranche_counter())++;
    SpinLockRelease(ShmemLock);
    return result;
}

void
LWLockRegisterTranche(int tranche_id, const char *tranche_name)
{
    if (tranche_id < LWTRANCHE_FIRST_USER_DEFINED)
        return;

    int index = tranche_id - LWTRANCHE_FIRST_USER_DEFINED;
    if (index >= local_tranche_names_allocated) {
        int new_size = Max(local_tranche_names_allocated, 8);
        while (new_size <= index)
            new_size *= 2;

        if (local_tranche_names == nullptr)
            local_tranche_names = (const char **) MemoryContextAllocZero(
                TopMemoryContext, new_size * sizeof(char *));
        else
            local_tranche_names = (const char **) repalloc0(
                local_tranche_names, local_tranche_names_allocated * sizeof(char *),
                new_size * sizeof(char *));
        local_tranche_names_allocated = new_size;
    }
    local_tranche_names[index] = tranche_name;
}

void
RequestNamedLWLockTranche(const char *tranche_name, int num_lwlocks)
{
    if (!process_shmem_requests_in_progress)
        elog(FATAL, "cannot request additional LWLocks outside shmem_request_hook");

    if (tranche_requests == nullptr) {
        tranche_requests_allocated = 16;
        tranche_requests = (LWLockTrancheRequest *) MemoryContextAlloc(
            TopMemoryContext, tranche_requests_allocated * sizeof(LWLockTrancheRequest));
    }
    if (NamedLWLockTrancheRequests >= tranche_requests_allocated) {
        int new_size = tranche_requests_allocated;
        while (new_size <= NamedLWLockTrancheRequests)
            new_size *= 2;
        tranche_requests = (LWLockTrancheRequest *) repalloc(
            tranche_requests, new_size * sizeof(LWLockTrancheRequest));
        tranche_requests_allocated = new_size;
    }

    LWLockTrancheRequest *request = &tranche_requests[NamedLWLockTrancheRequests];
    strlcpy(request->tranche_name, tranche_name, NAMEDLWLOCK_NAME_SIZE);
    request->num_lwlocks = num_lwlocks;
    NamedLWLockTrancheRequests++;
}

LWLockPadded *
GetNamedLWLockTranche(const char *tranche_name)
{
    int index = NUM_FIXED_LWLOCKS;

    for (int i = 0; i < NamedLWLockTrancheRequests && tranche_requests != nullptr; i++) {
        if (strcmp(tranche_requests[i].tranche_name, tranche_name) == 0)
            return &MainLWLockArray[index];
        index += tranche_requests[i].num_lwlocks;
    }
    elog(ERROR, "requested tranche is not registered");
    return nullptr;
}
