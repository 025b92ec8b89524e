/*
 * proc.cpp
 *    The process's shared entry.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process entries: no process
 * claims an entry yet, so MyProc stays null, there is no shared array to join and no entry
 * is free, and no process waits for or holds a lock, so releasing a transaction's locks
 * and the deadlock check have nothing to do.
 */
#include "norvex.h"

#include "storage/latch.h"
#include "storage/proc.h"

QZPROC *MyProc = nullptr;

void
ProcReleaseLocks(bool is_commit)
{
}

void
InitProcess(void)
{
}

void
InitProcessPhase2(void)
{
}

void
CheckDeadLockAlert(void)
{
    SetLatch(MyLatch);
}

bool
HaveNFreeProcs(int n, int *nfree)
{
    *nfree = 0;
    return n <= 0;
}
