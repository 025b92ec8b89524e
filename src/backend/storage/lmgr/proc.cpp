/*
 * proc.cpp
 *    The process's shared entry.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process entries: no process
 * claims an entry yet, so MyProc stays null, and no process waits for or holds a lock, so
 * releasing a transaction's locks has nothing to do.
 */
#include "norvex.h"

#include "storage/proc.h"

QZPROC *MyProc = nullptr;

void
ProcReleaseLocks(bool is_commit)
{
}
