/*
 * storage/standby.h
 *    Hot-standby support: the standby log records written on a primary (held
 *    AccessExclusiveLocks, running transactions, invalidations of transactions without an
 *    id) and their replay, the locks the startup process takes for the primary's
 *    transactions, its transaction environment, and the conflicts between replay and
 *    standby queries.
 */
#ifndef STORAGE_STANDBY_H
#define STORAGE_STANDBY_H

#include "storage/sinval.h"

union InvalidationMessage;
struct XLogReaderState;

#include "storage/lock.h"
#include "storage/procsignal.h"
#include "storage/relfilelocator.h"
#include "utils/timestamp.h"

/* ---- Startup process ---- */

/* Creates the recovery-lock tables and the virtual transaction standby queries wait on. */
void InitRecoveryTransactionEnvironment(void);
/* Undoes it: releases every recovery lock; nothing when never initialised or done. */
void ShutdownRecoveryTransactionEnvironment(void);

/*
 * Before replay removes rows or recycles pages: cancels the standby queries whose snapshots
 * could still see rows up to the horizon in the relation.
 */
void ResolveRecoveryConflictWithSnapshot(TransactionId snapshotConflictHorizon,
                                         bool isCatalogRel, RelFileLocator locator);
void ResolveRecoveryConflictWithSnapshotFullXid(FullTransactionId snapshotConflictHorizon,
                                                bool isCatalogRel, RelFileLocator locator);
/* Before a tablespace or a database is dropped in replay. */
void ResolveRecoveryConflictWithTablespace(Oid tsid);
void ResolveRecoveryConflictWithDatabase(Oid dbid);
/* One wait of the startup process for a lock held by standby queries. */
void ResolveRecoveryConflictWithLock(LockTag tag, bool logging_conflict);
/* One wait of the startup process for a cleanup lock on a buffer standby queries pin. */
void ResolveRecoveryConflictWithBufferPin(void);
/* Logs a wait of replay for a conflict: still waiting (with the conflicting processes), or done. */
void LogRecoveryConflict(ProcessSignalReason reason, TimestampTz waitStart, TimestampTz now,
                         VirtualXactId *waitList, bool stillWaiting);

/* Timer handlers of the startup process: each only sets its flag. */
void StandbyDeadLockHandler(void);
void StandbyTimeoutHandler(void);
void StandbyLockTimeoutHandler(void);

/* Takes the lock of a primary's transaction in the startup process. */
void StandbyAcquireAccessExclusiveLock(TransactionId xid, Oid dbOid, Oid relOid);
/* Releases the recovery locks of a finished transaction tree; xid 0 releases all. */
void StandbyReleaseLockTree(TransactionId xid, int nsubxids, TransactionId *subxids);
void StandbyReleaseAllLocks(void);
/* Releases the locks of transactions older than oldxid, except prepared ones. */
void StandbyReleaseOldLocks(TransactionId oldxid);

/* Replay of the standby records. */
void standby_redo(struct XLogReaderState *record);

/* ---- Standby query processes ---- */

/* A standby query about to wait for a lock: checks for a buffer-pin deadlock with replay. */
void CheckRecoveryConflictDeadlock(void);

/* ---- Primary ---- */

/* Before an AccessExclusiveLock on a relation: makes sure the process has an xid to log. */
void LogAccessExclusiveLockPrepare(void);
/* After it is granted: writes the standby lock record. */
void LogAccessExclusiveLock(Oid dbOid, Oid relOid);
/* Logs the held AccessExclusiveLocks and the running transactions; the record's end. */
XLogRecPtr LogStandbySnapshot(void);
/* Writes invalidation messages of a transaction without an id for standbys. */
void LogStandbyInvalidations(int nmsgs, InvalidationMessage *msgs, bool relcacheInitFileInval);

#endif /* STORAGE_STANDBY_H */
