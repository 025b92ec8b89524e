/*
 * latch.cpp
 *    Latches.
 *
 * PLACEHOLDER until the shared-memory subsystem builds latches and wait-event sets:
 * MyLatch points at a process-local latch from the start, and setting a latch only sets
 * its flag, since no process waits on one yet. Wait sets exist only as the records of their
 * entries' latches. WaitLatch sleeps for its timeout: nothing can set a latch meanwhile, and
 * no process has an overhold to outlive yet.
 */
#include "norvex.h"

#include "storage/latch.h"
#include "utils/wait_event.h"

static Latch local_latch;

Latch *MyLatch = &local_latch;

/* The entries of a wait set that this placeholder keeps: their latches. */
#define WAIT_SET_MAX_ENTRIES 4
struct WaitEventSet
{
    int nevents;
    Latch *latches[WAIT_SET_MAX_ENTRIES];
};

void
InitLatch(Latch *latch)
{
    latch->is_set = false;
}

void
SetLatch(Latch *latch)
{
    latch->is_set = true;
}

void
InitializeWaitEventSupport(void)
{
}

void
InitializeLatchWaitSet(void)
{
    Assert(MyLatch != nullptr);
}

void
ModifyWaitEvent(WaitEventSet *set, int pos, uint32 events, Latch *latch)
{
    Assert(pos >= 0 && pos < set->nevents);
    if (events & WL_LATCH_SET)
        set->latches[pos] = latch;
}

int
WaitLatch(Latch *latch, int wakeEvents, long timeout, uint32 wait_event_info)
{
    if ((wakeEvents & WL_LATCH_SET) != 0 && latch != nullptr && latch->is_set)
        return WL_LATCH_SET;
    if ((wakeEvents & WL_TIMEOUT) == 0)
        elog(ERROR, "a wait without a timeout cannot end in this build yet");

    qzstat_report_wait_start(wait_event_info);
    qz_usleep(timeout * 1000L);
    qzstat_report_wait_end();
    return WL_TIMEOUT;
}
