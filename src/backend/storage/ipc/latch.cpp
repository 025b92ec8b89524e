/*
 * latch.cpp
 *    Latches.
 *
 * PLACEHOLDER until the shared-memory subsystem builds latches and wait-event sets:
 * MyLatch points at a process-local latch from the start, and setting a latch only sets
 * its flag, since no process waits on one yet. Wait sets exist only as the records of their
 * entries' latches.
 */
#include "norvex.h"

#include "storage/latch.h"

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
