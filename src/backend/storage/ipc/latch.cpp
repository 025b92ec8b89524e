/*
 * latch.cpp
 *    Latches: the one-bit wake-up flag of a process, and the waits on the process's own
 *    latch through its preallocated wait-event set.
 *
 * Correctness rests on two flags and full barriers: a setter writes is_set and then reads
 * maybe_sleeping; a waiter writes maybe_sleeping and then reads is_set. At least one of them
 * sees the other's write, so either the waiter does not block or the setter wakes it. The
 * wake-up is the owner's signal descriptor becoming readable (port/process.h): written
 * directly when the owner is this process, by SIGURG when it is another. A latch whose owner
 * is not about to sleep costs a setter one barrier and one load (or two when it was not set
 * yet), no system call.
 *
 * Relies on the wait-event sets (waiteventset.cpp) and the signal emulation.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "port/process.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/pmsignal.h"
#include "utils/resowner.h"

/*
 * Until InitProcessLocalLatch, MyLatch points at this unowned latch, which can be set (a
 * handler's SetLatch finds it) but not waited on.
 */
static Latch boot_latch;

Latch *MyLatch = &boot_latch;

/* The set WaitLatch waits on: the latch at position 0, the overhold's death at 1. */
static WaitEventSet *LatchWaitSet = nullptr;

#define LatchWaitSetLatchPos 0
#define LatchWaitSetOverholdDeathPos 1

void
InitLatch(Latch *latch)
{
    latch->is_set = 0;
    latch->maybe_sleeping = 0;
    latch->owner_pid = MyProcPid;
    latch->is_shared = false;
}

void
InitSharedLatch(Latch *latch)
{
    latch->is_set = 0;
    latch->maybe_sleeping = 0;
    latch->owner_pid = 0;
    latch->is_shared = true;
}

void
OwnLatch(Latch *latch)
{
    Assert(latch->is_shared);

    int owner = __atomic_load_n(&latch->owner_pid, __ATOMIC_SEQ_CST);
    if (owner != 0)
        elog(PANIC, "latch already owned by PID %d", owner);
    __atomic_store_n(&latch->owner_pid, MyProcPid, __ATOMIC_SEQ_CST);
}

void
DisownLatch(Latch *latch)
{
    Assert(latch->is_shared);
    Assert(latch->owner_pid == MyProcPid);

    __atomic_store_n(&latch->owner_pid, 0, __ATOMIC_SEQ_CST);
}

void
SetLatch(Latch *latch)
{
    /* Whatever the caller set before is visible before the flag is. */
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(&latch->is_set, __ATOMIC_RELAXED))
        return;
    __atomic_store_n(&latch->is_set, 1, __ATOMIC_RELAXED);

    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (!__atomic_load_n(&latch->maybe_sleeping, __ATOMIC_RELAXED))
        return;

    int owner = __atomic_load_n(&latch->owner_pid, __ATOMIC_RELAXED);
    if (owner == 0)
        return;
    if (owner == MyProcPid)
        qzwin32_set_signal_event();
    else
        qzwin32_wake_process(owner); /* a gone owner has nobody left to wake */
}

void
ResetLatch(Latch *latch)
{
    Assert(latch->owner_pid == MyProcPid);

    __atomic_store_n(&latch->is_set, 0, __ATOMIC_RELAXED);
    /* The caller's following checks of its work cannot move before the reset. */
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

void
InitializeWaitEventSupport(void)
{
}

void
InitializeLatchWaitSet(void)
{
    /* A process forked without exec drops the set it inherited: it is its parent's. */
    if (LatchWaitSet != nullptr) {
        FreeWaitEventSetAfterFork(LatchWaitSet);
        LatchWaitSet = nullptr;
    }

    LatchWaitSet = CreateWaitEventSet(nullptr, 2);
    int latch_pos = AddWaitEventToSet(LatchWaitSet, WAKE_LATCH_SET, QZINVALID_SOCKET, MyLatch,
                                      nullptr);
    Assert(latch_pos == LatchWaitSetLatchPos);
    (void) latch_pos;

    if (IsUnderOverhold) {
        int death_pos = AddWaitEventToSet(LatchWaitSet, WAKE_EXIT_ON_OVERHOLD_DEATH,
                                          QZINVALID_SOCKET, nullptr, nullptr);
        Assert(death_pos == LatchWaitSetOverholdDeathPos);
        (void) death_pos;
    }
}

int
WaitLatch(Latch *latch, int wake_events, long timeout, uint32 wait_event_info)
{
    WaitEvent event;

    Assert(LatchWaitSet != nullptr);

    ModifyWaitEvent(LatchWaitSet, LatchWaitSetLatchPos, WAKE_LATCH_SET,
                    (wake_events & WAKE_LATCH_SET) ? latch : nullptr);
    if (IsUnderOverhold)
        ModifyWaitEvent(LatchWaitSet, LatchWaitSetOverholdDeathPos,
                        wake_events & (WAKE_OVERHOLD_DEATH | WAKE_EXIT_ON_OVERHOLD_DEATH),
                        nullptr);

    if (WaitEventSetWait(LatchWaitSet, (wake_events & WAKE_TIMEOUT) ? timeout : -1, &event, 1,
                         wait_event_info) == 0)
        return WAKE_TIMEOUT;
    return (int) event.events;
}

int
WaitLatchOrSocket(Latch *latch, int wake_events, int sock, long timeout,
                  uint32 wait_event_info)
{
    int result = 0;
    WaitEvent event;
    WaitEventSet *set = CreateWaitEventSet(CurrentResourceOwner, 3);

    /* The set is freed however the wait ends, so an error leaks no descriptor. */
    QZ_TRY();
    {
        if (wake_events & WAKE_LATCH_SET)
            AddWaitEventToSet(set, WAKE_LATCH_SET, QZINVALID_SOCKET, latch, nullptr);
        /* One watch of the death pipe; exiting wins when both are asked. */
        if (IsUnderOverhold && (wake_events & WAKE_EXIT_ON_OVERHOLD_DEATH))
            AddWaitEventToSet(set, WAKE_EXIT_ON_OVERHOLD_DEATH, QZINVALID_SOCKET, nullptr,
                              nullptr);
        else if (IsUnderOverhold && (wake_events & WAKE_OVERHOLD_DEATH))
            AddWaitEventToSet(set, WAKE_OVERHOLD_DEATH, QZINVALID_SOCKET, nullptr, nullptr);
        if (wake_events & WAKE_SOCKET_MASK)
            AddWaitEventToSet(set, wake_events & WAKE_SOCKET_MASK, sock, nullptr, nullptr);

        if (WaitEventSetWait(set, (wake_events & WAKE_TIMEOUT) ? timeout : -1, &event, 1,
                             wait_event_info) == 0)
            result = WAKE_TIMEOUT;
        else
            result = (int) (event.events &
                            (WAKE_LATCH_SET | WAKE_OVERHOLD_DEATH | WAKE_SOCKET_MASK));
    }
    QZ_CATCH();
    {
        FreeWaitEventSet(set);
        qz_re_throw();
    }
    QZ_END_TRY();

    FreeWaitEventSet(set);
    return result;
}
