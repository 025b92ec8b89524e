/*
 * utils/snapshot.h
 *    Snapshots: which row versions a scan sees.
 *
 * The record with its fields in order, and the kinds; utils/snapmgr.h takes, keeps and
 * tests them. A copy is one allocation: the record, then xip, then subxip.
 */
#ifndef UTILS_SNAPSHOT_H
#define UTILS_SNAPSHOT_H

#include "access/transam.h"
#include "lib/pairingheap.h"

typedef enum SnapshotType
{
    SNAPSHOT_MVCC = 0,
    SNAPSHOT_SELF = 1,
    SNAPSHOT_ANY = 2,
    SNAPSHOT_TOAST = 3,
    SNAPSHOT_DIRTY = 4,
    SNAPSHOT_HISTORIC_MVCC = 5,
    SNAPSHOT_NON_VACUUMABLE = 6,
} SnapshotType;

struct GlobalVisState;

typedef struct SnapshotData
{
    SnapshotType snapshot_type;
    TransactionId xmin;        /* every id below it is finished */
    TransactionId xmax;        /* every id at or above it counts as in progress */
    TransactionId *xip;        /* ids in progress when taken */
    uint32 xcnt;
    TransactionId *subxip;     /* subtransaction ids in progress */
    int32 subxcnt;
    bool suboverflowed;        /* subxip is incomplete */
    bool takenDuringRecovery;
    bool copied;               /* a private copy that may be kept as it is */
    CommandId curcid;          /* commands from this one on are invisible */
    uint32 speculativeToken;
    struct GlobalVisState *vistest;
    uint32 active_count;
    uint32 regd_count;
    pairingheap_node ph_node;
    uint64 snapXactCompletionCount;
} SnapshotData;

typedef SnapshotData *Snapshot;

#define InvalidSnapshot ((Snapshot) nullptr)

/* Snapshots that follow transaction boundaries, for user data and for logical decoding. */
#define IsMVCCSnapshot(snapshot)                         \
    ((snapshot)->snapshot_type == SNAPSHOT_MVCC ||       \
     (snapshot)->snapshot_type == SNAPSHOT_HISTORIC_MVCC)

#endif /* UTILS_SNAPSHOT_H */
