/*
 * storage.cpp
 *    Creation and removal of relation storage within transactions.
 *
 * PLACEHOLDER until relation storage management exists: no relation is created by a
 * transaction yet, so no relation's log records are skipped; creating storage makes the main
 * fork's file without any pending removal at abort (the only kind today's callers ask for),
 * and no creation record is written (nothing could replay one yet).
 * PLACEHOLDER for what the transaction manager calls: no relation file is scheduled for
 * deletion or sync at transaction end yet, so RelationPreserveStorage has none to cancel.
 */
#include "norvex.h"

#include "catalog/storage.h"
#include "storage/smgr.h"

bool
RelFileLocatorSkippingWAL(RelFileLocator locator)
{
    return false;
}

SMgrRelation
RelationCreateStorage(RelFileLocator rlocator, char relpersistence, bool register_delete)
{
    SMgrRelation storage = smgropen(rlocator, INVALID_PROC_NUMBER);
    smgrcreate(storage, MAIN_FORKNUM, false);
    return storage;
}

void
log_smgrcreate(const RelFileLocator *rlocator, ForkNumber forkNum)
{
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

void
RelationPreserveStorage(RelFileLocator rlocator, bool atCommit)
{
}
