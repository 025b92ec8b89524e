/*
 * predicate.cpp
 *    Predicate locks of serializable transactions.
 *
 * PLACEHOLDER until the locking subsystem builds predicate locking: no transaction is ever
 * serializable yet, so reads take no predicate lock, writes meet none, and there is nothing
 * to release. Its area of the main segment (the predicate-lock tables) takes no room and
 * holds nothing yet.
 * PLACEHOLDER for what the transaction manager calls: serializable transactions take plain
 * snapshots and are never checked for serialization failures.
 * PLACEHOLDER for what index removal calls: no index holds a predicate lock, so there is
 * none to move to its table.
 */
#include "norvex.h"

#include "storage/predicate.h"
#include "storage/procarray.h"

void
ReleasePredicateLocks(bool is_commit, bool is_read_only_safe)
{
}

void
PredicateLockRelation(struct RelationData *relation, struct SnapshotData *snapshot)
{
}

void
PredicateLockPage(struct RelationData *relation, BlockNumber block, struct SnapshotData *snapshot)
{
}

void
CheckForSerializableConflictIn(struct RelationData *relation, const ItemPointerData *tid,
                               BlockNumber block)
{
}

void
CheckTableForSerializableConflictIn(struct RelationData *relation)
{
}

Size
PredicateLockShmemSize(void)
{
    return 0;
}

void
PredicateLockShmemInit(void)
{
}

void
CheckPointPredicate(void)
{
}

void
PreCommit_CheckForSerializationFailure(void)
{
}

void
PredicateLockPageSplit(struct RelationData *relation, BlockNumber old_block,
                       BlockNumber new_block)
{
}

void
RegisterPredicateLockingXid(TransactionId xid)
{
}

SnapshotData *
GetSerializableTransactionSnapshot(SnapshotData *snapshot)
{
    return GetSnapshotData(snapshot);
}

void
SetSerializableTransactionSnapshot(SnapshotData *snapshot, VirtualXactId *sourcevxid,
                                   int sourcepid)
{
}

void
PredicateLockTID(struct RelationData *relation, const ItemPointerData *tid,
                 struct SnapshotData *snapshot, TransactionId xmin)
{
}

bool
CheckForSerializableConflictOutNeeded(struct RelationData *relation,
                                      struct SnapshotData *snapshot)
{
    return false;
}

void
CheckForSerializableConflictOut(struct RelationData *relation, TransactionId xid,
                                struct SnapshotData *snapshot)
{
}

void
TransferPredicateLocksToHeapRelation(struct RelationData *relation)
{
}
