/*
 * storage.cpp
 *    Creation and removal of relation storage within transactions.
 *
 * PLACEHOLDER until relation storage management exists: no relation is created by a
 * transaction yet, so no relation's log records are skipped.
 * PLACEHOLDER for what the transaction manager calls: no relation file is scheduled for
 * deletion or sync at transaction end yet.
 */
#include "norvex.h"

#include "catalog/storage.h"

bool
RelFileLocatorSkippingWAL(RelFileLocator locator)
{
    return false;
}

int
smgrGetPendingDeletes(bool forCommit, RelFileLocator **ptr)
{
    *ptr = nullptr;
    return 0;
}

void
smgrDoPendingSyncs(bool isCommit, bool isParallelWorker)
{
}

void
smgrDoPendingDeletes(bool isCommit)
{
}
