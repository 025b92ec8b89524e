/*
 * utils/snapshot.h
 *    Snapshots: which transactions a query sees as finished.
 *
 * An MVCC snapshot says: ids below xmin are finished; ids at or above xmax are running;
 * between them, the ids listed in xip (top-level) and subxip (subtransactions, or known
 * assigned ids on a standby) are running and all others finished. When suboverflowed, some
 * running subtransactions are missing from subxip and the subtransaction map decides.
 *
 * PLACEHOLDER until the snapshot manager exists: only the fields the process array fills.
 */
#ifndef UTILS_SNAPSHOT_H
#define UTILS_SNAPSHOT_H

#include "access/transam.h"

/* Command within a transaction: what the transaction itself has done so far. */
typedef uint32 CommandId;
#define FirstCommandId ((CommandId) 0)

typedef struct SnapshotData
{
    TransactionId xmin;          /* every id below it is finished */
    TransactionId xmax;          /* every id at or above it is running */
    TransactionId *xip;          /* running top-level ids; GetMaxSnapshotXidCount() slots */
    uint32 xcnt;
    TransactionId *subxip;       /* running subtransaction ids; GetMaxSnapshotSubxidCount() */
    int32 subxcnt;
    bool suboverflowed;          /* subxip misses some running subtransactions */
    bool takenDuringRecovery;
    bool copied;                 /* a copy the snapshot manager owns */
    CommandId curcid;            /* commands of the own transaction before it are visible */
    uint32 active_count;
    uint32 regd_count;
    uint64 snapXactCompletionCount; /* transaction ends when built; 0 = never built */
} SnapshotData;

typedef struct SnapshotData *Snapshot;

#endif /* UTILS_SNAPSHOT_H */
