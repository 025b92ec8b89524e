/*
 * condition_variable.cpp
 *    Condition variables over process entries and latches.
 *
 * A process prepared to sleep on a variable is on its wakeup list (through its entry's
 * cvWaitLink) and has the variable as its sleep target. A signal takes a waiter off the
 * list and sets its latch; the waiter, back from its latch wait, puts itself on the list
 * again before returning, so that it stays queued while its caller tests the condition;
 * only ConditionVariableCancelSleep takes it off for good.
 *
 * Relies on the spinlock in the variable (guards the list and the links of its members),
 * the process's latch and the interrupt check.
 *
 * Invariants:
 *  - A process is on at most one wakeup list: the one of its sleep target, if any.
 *  - Latches are set only after the spinlock is released.
 */
#include "norvex.h"

#include <time.h>

#include "miscadmin.h"
#include "storage/condition_variable.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/proclist.h"
#include "storage/spin.h"

/* The variable this process is prepared to sleep on, or null. */
static ConditionVariable *cv_sleep_target = nullptr;

void
ConditionVariableInit(ConditionVariable *cv)
{
    SpinLockInit(&cv->mutex);
    proclist_init(&cv->wakeup);
}

void
ConditionVariablePrepareToSleep(ConditionVariable *cv)
{
    if (cv_sleep_target != nullptr)
        ConditionVariableCancelSleep();

    cv_sleep_target = cv;

    SpinLockAcquire(&cv->mutex);
    proclist_push_tail(&cv->wakeup, MyProcNumber, cvWaitLink);
    SpinLockRelease(&cv->mutex);
}

void
ConditionVariableSleep(ConditionVariable *cv, uint32 wait_event_info)
{
    (void) ConditionVariableTimedSleep(cv, -1, wait_event_info);
}

static long
elapsed_milliseconds(const struct timespec *start)
{
    struct timespec now;

    clock_gettime(CLOCK_MONOTONIC, &now);
    /*
     * Whole milliseconds, rounded down: dividing the nanosecond field alone would round a
     * negative difference up, and a wait would then end up to a millisecond early.
     */
    int64 nanoseconds = (int64) (now.tv_sec - start->tv_sec) * 1000000000 +
                        (now.tv_nsec - start->tv_nsec);
    return (long) (nanoseconds / 1000000);
}

bool
ConditionVariableTimedSleep(ConditionVariable *cv, long timeout, uint32 wait_event_info)
{
    /* Prepared only now: the caller tests its condition once more before really sleeping. */
    if (cv_sleep_target != cv) {
        ConditionVariablePrepareToSleep(cv);
        return false;
    }

    struct timespec start;
    long cur_timeout = -1;
    int wait_events = WAKE_LATCH_SET | WAKE_EXIT_ON_OVERHOLD_DEATH;
    if (timeout >= 0) {
        clock_gettime(CLOCK_MONOTONIC, &start);
        cur_timeout = timeout;
        wait_events |= WAKE_TIMEOUT;
    }

    for (;;) {
        bool done = false;

        (void) WaitLatch(MyLatch, wait_events, cur_timeout, wait_event_info);
        ResetLatch(MyLatch);

        /* Signalled: back on the list at once, so that no later signal is missed. */
        SpinLockAcquire(&cv->mutex);
        if (!proclist_contains(MyProcNumber, cvWaitLink)) {
            done = true;
            proclist_push_tail(&cv->wakeup, MyProcNumber, cvWaitLink);
        }
        SpinLockRelease(&cv->mutex);

        CHECK_FOR_INTERRUPTS();

        /* An interrupt handler that slept on another variable took this one's place. */
        if (cv != cv_sleep_target)
            done = true;

        if (done)
            return false;

        if (timeout >= 0) {
            cur_timeout = timeout - elapsed_milliseconds(&start);
            if (cur_timeout <= 0)
                return true;
        }
    }
}

bool
ConditionVariableCancelSleep(void)
{
    ConditionVariable *cv = cv_sleep_target;
    bool signalled = false;

    if (cv == nullptr)
        return false;

    SpinLockAcquire(&cv->mutex);
    if (proclist_contains(MyProcNumber, cvWaitLink))
        proclist_delete(&cv->wakeup, MyProcNumber, cvWaitLink);
    else
        signalled = true;
    SpinLockRelease(&cv->mutex);

    cv_sleep_target = nullptr;
    return signalled;
}

void
ConditionVariableSignal(ConditionVariable *cv)
{
    QZPROC *proc = nullptr;

    SpinLockAcquire(&cv->mutex);
    if (!proclist_is_empty(&cv->wakeup))
        proc = GetQZProcByNumber(proclist_pop_head(&cv->wakeup, cvWaitLink));
    SpinLockRelease(&cv->mutex);

    if (proc != nullptr)
        SetLatch(&proc->latch);
}

void
ConditionVariableBroadcast(ConditionVariable *cv)
{
    int my_number = MyProcNumber;
    QZPROC *proc = nullptr;
    bool have_sentinel = false;

    /* Our own link marks the end of the waiters present now; it must be free for that. */
    if (cv_sleep_target != nullptr)
        ConditionVariableCancelSleep();

    SpinLockAcquire(&cv->mutex);
    if (!proclist_is_empty(&cv->wakeup)) {
        proc = GetQZProcByNumber(proclist_pop_head(&cv->wakeup, cvWaitLink));
        if (!proclist_is_empty(&cv->wakeup)) {
            proclist_push_tail(&cv->wakeup, my_number, cvWaitLink);
            have_sentinel = true;
        }
    }
    SpinLockRelease(&cv->mutex);

    if (proc != nullptr)
        SetLatch(&proc->latch);

    /* Waiters that put themselves back at once go behind the sentinel: not woken twice. */
    while (have_sentinel) {
        proc = nullptr;
        SpinLockAcquire(&cv->mutex);
        if (!proclist_is_empty(&cv->wakeup))
            proc = GetQZProcByNumber(proclist_pop_head(&cv->wakeup, cvWaitLink));
        have_sentinel = proclist_contains(my_number, cvWaitLink);
        SpinLockRelease(&cv->mutex);

        if (proc != nullptr && proc != MyProc)
            SetLatch(&proc->latch);
    }
}
