/*
 * storage/standby.h
 *    Hot-standby support: the standby log records of AccessExclusiveLocks, the locks the
 *    startup process takes for the primary's transactions, and conflicts between replay and
 *    standby queries.
 *
 * PLACEHOLDER until hot-standby support exists: only what the lock manager and replay call.
 */
#ifndef STORAGE_STANDBY_H
#define STORAGE_STANDBY_H

#include "storage/sinval.h"

union InvalidationMessage;

#include "storage/lock.h"
#include "storage/procsignal.h"
#include "storage/relfilelocator.h"
#include "utils/timestamp.h"

/* Before an AccessExclusiveLock on a relation: makes sure the process has an xid to log. */
void LogAccessExclusiveLockPrepare(void);
/* After it is granted: writes the standby lock record. */
void LogAccessExclusiveLock(Oid dbOid, Oid relOid);
/* Takes the lock of a primary's transaction in the startup process. */
void StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid);
/* The startup process's wait for a lock held by standby queries. */
void ResolveRecoveryConflictWithLock(LockTag tag, bool logging_conflict);
/* Logs a wait of replay for a conflict: still waiting (with the conflicting processes), or done. */
void LogRecoveryConflict(ProcessSignalReason reason, TimestampTz waitStart, TimestampTz now,
                         VirtualXactId *waitList, bool stillWaiting);
/*
 * Before replay removes rows or recycles pages: cancels the standby queries whose snapshots
 * could still see rows up to the horizon in the relation.
 */
void ResolveRecoveryConflictWithSnapshot(TransactionId snapshotConflictHorizon,
                                         bool isCatalogRel, RelFileLocator locator);
void ResolveRecoveryConflictWithSnapshotFullXid(FullTransactionId snapshotConflictHorizon,
                                                bool isCatalogRel, RelFileLocator locator);
/* A standby query about to wait for a lock: checks for a buffer-pin deadlock with replay. */
void CheckRecoveryConflictDeadlock(void);

/* Logs the running transactions for standbys; the record's end. */
XLogRecPtr LogStandbySnapshot(void);
/* Writes invalidation messages of a transaction without an id for standbys. */
void LogStandbyInvalidations(int nmsgs, InvalidationMessage *msgs, bool relcacheInitFileInval);

/* Releases the access-exclusive locks a standby holds for a finished transaction tree. */
void StandbyReleaseLockTree(TransactionId xid, int nsubxids, TransactionId *subxids);

#endif /* STORAGE_STANDBY_H */
