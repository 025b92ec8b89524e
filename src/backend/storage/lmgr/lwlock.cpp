/*
 * lwlock.cpp
 *    Lightweight locks.
 *
 * PLACEHOLDER until the locking subsystem builds lightweight locks with ordered wait queues
 * on the processes' semaphores. This one is a correct lock between processes sharing the
 * lock's memory: the state word is changed only by compare-and-exchange, and a process
 * that cannot take the lock sets the has-waiters bit and sleeps on the word with a futex;
 * the releaser that leaves the lock free with that bit set clears it and wakes every
 * sleeper, which then compete again. The futex is not process-private, so sleepers in
 * other processes (mapping the memory anywhere) are woken too.
 *
 * Each process records the locks it holds, so that error recovery and process exit can
 * release them (LWLockReleaseAll).
 */
#include "norvex.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>

#include "miscadmin.h"
#include "storage/lwlock.h"

/* Process-local until shared memory places the named locks. */
static LWLock auto_file_lock;
LWLock *AutoFileLock = &auto_file_lock;
static LWLock control_file_lock;
LWLock *ControlFileLock = &control_file_lock;

#define LWSTATE_SHARED_MASK ((uint32) 0x3FFFF)
#define LWSTATE_EXCLUSIVE ((uint32) 0x40000)
#define LWSTATE_LOCK_MASK ((uint32) 0x7FFFF)
#define LWSTATE_HAS_WAITERS ((uint32) 0x80000000)

typedef struct HeldLWLock
{
    LWLock *lock;
    LWLockMode mode;
} HeldLWLock;

static HeldLWLock held_lwlocks[MAX_HELD_LWLOCKS];
static int held_lwlock_count = 0;

static void
futex_wait(uint32 *word, uint32 expected)
{
    /* Returns at once when the word no longer holds the expected value. */
    syscall(SYS_futex, word, FUTEX_WAIT, expected, nullptr, nullptr, 0);
}

static void
futex_wake_all(uint32 *word)
{
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void
LWLockInitialize(LWLock *lock, int tranche_id)
{
    lock->tranche = (uint16) tranche_id;
    __atomic_store_n(&lock->state, 0, __ATOMIC_RELEASE);
    lock->waiters.head = -1;
    lock->waiters.tail = -1;
}

/* One attempt; true when the lock was taken. */
static bool
attempt_lock(LWLock *lock, LWLockMode mode, uint32 *observed)
{
    uint32 old_state = __atomic_load_n(&lock->state, __ATOMIC_RELAXED);

    for (;;) {
        bool is_free = mode == LWMODE_EXCLUSIVE ? (old_state & LWSTATE_LOCK_MASK) == 0
                                                : (old_state & LWSTATE_EXCLUSIVE) == 0;
        if (!is_free) {
            *observed = old_state;
            return false;
        }
        uint32 new_state = mode == LWMODE_EXCLUSIVE ? old_state | LWSTATE_EXCLUSIVE
                                                    : old_state + 1;
        if (__atomic_compare_exchange_n(&lock->state, &old_state, new_state, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            return true;
    }
}

bool
LWLockAcquire(LWLock *lock, LWLockMode mode)
{
    bool slept = false;

    Assert(mode == LWMODE_EXCLUSIVE || mode == LWMODE_SHARED);
    if (held_lwlock_count >= MAX_HELD_LWLOCKS)
        elog(ERROR, "too many LWLocks taken");

    HOLD_INTERRUPTS();
    for (;;) {
        uint32 observed;

        if (attempt_lock(lock, mode, &observed))
            break;
        /* Announce the wait, then sleep unless the state moved meanwhile. */
        if ((observed & LWSTATE_HAS_WAITERS) == 0 &&
            !__atomic_compare_exchange_n(&lock->state, &observed,
                                         observed | LWSTATE_HAS_WAITERS, false,
                                         __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            continue;
        futex_wait(&lock->state, observed | LWSTATE_HAS_WAITERS);
        slept = true;
    }

    held_lwlocks[held_lwlock_count].lock = lock;
    held_lwlocks[held_lwlock_count].mode = mode;
    held_lwlock_count++;
    return !slept;
}

void
LWLockRelease(LWLock *lock)
{
    int index;

    for (index = held_lwlock_count - 1; index >= 0; index--) {
        if (held_lwlocks[index].lock == lock)
            break;
    }
    if (index < 0)
        elog(ERROR, "lock %d is not held", (int) lock->tranche);

    LWLockMode mode = held_lwlocks[index].mode;
    held_lwlock_count--;
    for (int i = index; i < held_lwlock_count; i++)
        held_lwlocks[i] = held_lwlocks[i + 1];

    uint32 new_state = __atomic_sub_fetch(
        &lock->state, mode == LWMODE_EXCLUSIVE ? LWSTATE_EXCLUSIVE : (uint32) 1, __ATOMIC_SEQ_CST);
    if ((new_state & LWSTATE_LOCK_MASK) == 0 && (new_state & LWSTATE_HAS_WAITERS) != 0) {
        __atomic_fetch_and(&lock->state, ~LWSTATE_HAS_WAITERS, __ATOMIC_SEQ_CST);
        futex_wake_all(&lock->state);
    }

    RESUME_INTERRUPTS();
}

void
LWLockReleaseAll(void)
{
    while (held_lwlock_count > 0) {
        /* Balances the release's resume, so the hold-off count ends where it was. */
        HOLD_INTERRUPTS();
        LWLockRelease(held_lwlocks[held_lwlock_count - 1].lock);
    }
}

bool
LWLockHeldByMe(LWLock *lock)
{
    for (int i = 0; i < held_lwlock_count; i++) {
        if (held_lwlocks[i].lock == lock)
            return true;
    }
    return false;
}
