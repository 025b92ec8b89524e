/*
 * latch.cpp
 *    Latches.
 *
 * PLACEHOLDER until the shared-memory subsystem builds latches and wait-event sets:
 * MyLatch points at a process-local latch from the start, and setting a latch only sets
 * its flag, since no process waits on one yet.
 */
#include "norvex.h"

#include "storage/latch.h"

static Latch local_latch;

Latch *MyLatch = &local_latch;

void
SetLatch(Latch *latch)
{
    latch->is_set = true;
}
