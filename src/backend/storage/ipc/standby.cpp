/*
 * standby.cpp
 *    Hot-standby support.
 *
 * PLACEHOLDER until hot-standby support exists: no standby lock record and no snapshot of
 * the running transactions is written (no
 * standby reads this log yet), the startup process takes no locks for the primary's
 * transactions, and a lock conflict in the startup process is waited out on the latch like
 * any other lock wait, without cancelling standby queries; recovery conflicts are not
 * logged.
 * PLACEHOLDER for what the transaction manager calls: transactions without an id have no
 * invalidation messages yet, and replay tracks no standby locks.
 * PLACEHOLDER for the snapshot conflicts of replay: no standby query runs yet, so there is
 * nothing to cancel.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/proc.h"
#include "storage/standby.h"
#include "utils/wait_event.h"

void
LogAccessExclusiveLockPrepare(void)
{
}

void
LogAccessExclusiveLock(Oid dbOid, Oid relOid)
{
}

void
StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid)
{
}

void
ResolveRecoveryConflictWithLock(LockTag tag, bool logging_conflict)
{
    ProcWaitForSignal(QZ_WAIT_LOCK | tag.type);
}

void
ResolveRecoveryConflictWithSnapshot(TransactionId snapshotConflictHorizon, bool isCatalogRel,
                                    RelFileLocator locator)
{
}

void
ResolveRecoveryConflictWithSnapshotFullXid(FullTransactionId snapshotConflictHorizon,
                                           bool isCatalogRel, RelFileLocator locator)
{
}

void
CheckRecoveryConflictDeadlock(void)
{
}

void
LogRecoveryConflict(ProcessSignalReason reason, TimestampTz waitStart, TimestampTz now,
                    VirtualXactId *waitList, bool stillWaiting)
{
}

XLogRecPtr
LogStandbySnapshot(void)
{
    return InvalidXLogRecPtr;
}

void
LogStandbyInvalidations(int nmsgs, InvalidationMessage *msgs, bool relcacheInitFileInval)
{
}

void
StandbyReleaseLockTree(TransactionId xid, int nsubxids, TransactionId *subxids)
{
}
