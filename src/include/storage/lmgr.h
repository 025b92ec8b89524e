/*
 * storage/lmgr.h
 *    Heavyweight locks by object kind: the wrappers the rest of the server uses instead of
 *    building lock tags itself, with what each kind needs besides the lock (absorbing
 *    invalidation messages, waiting for transactions, speculative-insertion tokens, waiting
 *    for the holders of conflicting locks) and the text that describes a tag in messages.
 */
#ifndef STORAGE_LMGR_H
#define STORAGE_LMGR_H

#include "storage/block.h"
#include "storage/itemptr.h"
#include "storage/lock.h"

struct RelationData;
struct StringInfoData;
struct List;

/* Which operation waits for a transaction, for the context line of XactLockTableWait. */
typedef enum XactWaitOperation
{
    XLTW_None = 0,
    XLTW_Update = 1,
    XLTW_Delete = 2,
    XLTW_Lock = 3,
    XLTW_LockUpdated = 4,
    XLTW_InsertIndex = 5,
    XLTW_InsertIndexUnique = 6,
    XLTW_FetchUpdated = 7,
    XLTW_RecheckExclusionConstr = 8,
} XactWaitOperation;

/* Sets the lock identity of a relation descriptor. */
void RelationInitLockInfo(struct RelationData *relation);

/* Relation locks; the lock forms absorb invalidation messages once per full hold. */
void LockRelationOid(Oid relid, LOCKMODE lockmode);
bool ConditionalLockRelationOid(Oid relid, LOCKMODE lockmode);
void UnlockRelationOid(Oid relid, LOCKMODE lockmode);
void LockRelation(struct RelationData *relation, LOCKMODE lockmode);
bool ConditionalLockRelation(struct RelationData *relation, LOCKMODE lockmode);
void UnlockRelation(struct RelationData *relation, LOCKMODE lockmode);
void LockRelationId(RelLockId *relid, LOCKMODE lockmode);
void UnlockRelationId(RelLockId *relid, LOCKMODE lockmode);
void LockRelationIdForSession(RelLockId *relid, LOCKMODE lockmode);
void UnlockRelationIdForSession(RelLockId *relid, LOCKMODE lockmode);
bool LockHasWaitersRelation(struct RelationData *relation, LOCKMODE lockmode);
bool CheckRelationLockedByMe(struct RelationData *relation, LOCKMODE lockmode, bool orstronger);
bool CheckRelationOidLockedByMe(Oid relid, LOCKMODE lockmode, bool orstronger);

/* Relation extension. */
void LockRelationForExtension(struct RelationData *relation, LOCKMODE lockmode);
bool ConditionalLockRelationForExtension(struct RelationData *relation, LOCKMODE lockmode);
void UnlockRelationForExtension(struct RelationData *relation, LOCKMODE lockmode);
int RelationExtensionLockWaiterCount(struct RelationData *relation);

void LockDatabaseFrozenIds(LOCKMODE lockmode);

/* Pages and tuples. */
void LockPage(struct RelationData *relation, BlockNumber blkno, LOCKMODE lockmode);
bool ConditionalLockPage(struct RelationData *relation, BlockNumber blkno, LOCKMODE lockmode);
void UnlockPage(struct RelationData *relation, BlockNumber blkno, LOCKMODE lockmode);
void LockTuple(struct RelationData *relation, const ItemPointerData *tid, LOCKMODE lockmode);
bool ConditionalLockTuple(struct RelationData *relation, const ItemPointerData *tid,
                          LOCKMODE lockmode, bool logLockFailure);
void UnlockTuple(struct RelationData *relation, const ItemPointerData *tid, LOCKMODE lockmode);

/* Transactions. */
void XactLockTableInsert(TransactionId xid);
void XactLockTableDelete(TransactionId xid);
void XactLockTableWait(TransactionId xid, struct RelationData *relation,
                       const ItemPointerData *ctid, XactWaitOperation operation);
bool ConditionalXactLockTableWait(TransactionId xid, bool logLockFailure);

/* Speculative insertion tokens: never 0. */
uint32 SpeculativeInsertionLockAcquire(TransactionId xid);
void SpeculativeInsertionLockRelease(TransactionId xid);
void SpeculativeInsertionWait(TransactionId xid, uint32 token);

/* Waiting for every holder of a conflicting lock; progress counters 3 to 5 when asked. */
void WaitForLockers(LockTag heaplocktag, LOCKMODE lockmode, bool progress);
void WaitForLockersMultiple(struct List *locktags, LOCKMODE lockmode, bool progress);

/* Catalog objects of this database, shared objects, and remote transactions being applied. */
void LockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
bool ConditionalLockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
void UnlockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
void LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
bool ConditionalLockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
void UnlockSharedObject(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
void LockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
void UnlockSharedObjectForSession(Oid classid, Oid objid, uint16 objsubid, LOCKMODE lockmode);
void LockApplyTransactionForSession(Oid suboid, TransactionId xid, uint16 objid,
                                    LOCKMODE lockmode);
void UnlockApplyTransactionForSession(Oid suboid, TransactionId xid, uint16 objid,
                                      LOCKMODE lockmode);

/* Appends the description of a tag ("relation 16384 of database 5"). */
void DescribeLockTag(struct StringInfoData *buf, const LockTag *tag);
const char *GetLockNameFromTagType(uint16 locktag_type);

#endif /* STORAGE_LMGR_H */
