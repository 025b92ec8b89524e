/*
 * storage/predicate.h
 *    Predicate locks of serializable transactions.
 *
 * PLACEHOLDER until the locking subsystem builds predicate locking: no transaction takes
 * predicate locks yet.
 */
#ifndef STORAGE_PREDICATE_H
#define STORAGE_PREDICATE_H

#include "storage/proc.h"

#include "access/transam.h"
#include "storage/itemptr.h"

/* Releases the predicate locks of the transaction that ends. */
void ReleasePredicateLocks(bool is_commit, bool is_read_only_safe);

struct RelationData;
struct SnapshotData;

/* Records a conflict for serializable transactions holding predicate locks on the relation. */
void CheckTableForSerializableConflictIn(struct RelationData *relation);

/* Records a read of the whole relation by a serializable transaction. */
void PredicateLockRelation(struct RelationData *relation, struct SnapshotData *snapshot);
/* Records a read of one page of an index by a serializable transaction. */
void PredicateLockPage(struct RelationData *relation, BlockNumber block,
                       struct SnapshotData *snapshot);

/*
 * Records a write against existing predicate locks: on the row version, on the block, or on
 * the whole relation when tid is null and block invalid; may raise a serialization failure.
 */
void CheckForSerializableConflictIn(struct RelationData *relation, const ItemPointerData *tid,
                                    BlockNumber block);

/* A page split: the predicate locks on the old page also cover the new right page. */
void PredicateLockPageSplit(struct RelationData *relation, BlockNumber old_block,
                            BlockNumber new_block);
/* Records a read of one row version (inserted by xmin). */
void PredicateLockTID(struct RelationData *relation, const ItemPointerData *tid,
                      struct SnapshotData *snapshot, TransactionId xmin);

/* Whether reads under the snapshot must be reported; reports a read of xid's write. */
bool CheckForSerializableConflictOutNeeded(struct RelationData *relation,
                                           struct SnapshotData *snapshot);
void CheckForSerializableConflictOut(struct RelationData *relation, TransactionId xid,
                                     struct SnapshotData *snapshot);

/* Size and create-or-attach of the predicate-lock tables in the main segment. */
Size PredicateLockShmemSize(void);
void PredicateLockShmemInit(void);

/* At a checkpoint: flushes the serializable-transaction status log. */
void CheckPointPredicate(void);
/* Raises a serialization failure at commit when the transaction would break serializability. */
void PreCommit_CheckForSerializationFailure(void);

/* Records the id of a serializable transaction once it has one. */
void RegisterPredicateLockingXid(TransactionId xid);

/* Takes the snapshot of a serializable transaction into snapshot. */
struct SnapshotData *GetSerializableTransactionSnapshot(struct SnapshotData *snapshot);

/* Installs an imported snapshot in a serializable transaction. */
void SetSerializableTransactionSnapshot(struct SnapshotData *snapshot, VirtualXactId *sourcevxid,
                                       int sourcepid);

/* Moves the predicate locks on an index to its table, before the index goes away. */
void TransferPredicateLocksToHeapRelation(struct RelationData *relation);

#endif /* STORAGE_PREDICATE_H */
