/*
 * utils/snapmgr.h
 *    The snapshot manager: the catalog snapshot, registered snapshots and the stack of active
 *    snapshots of a process, and snapshots handed to parallel workers.
 *
 * PLACEHOLDER until the transaction subsystem builds snapshots (see snapmgr.cpp).
 */
#ifndef UTILS_SNAPMGR_H
#define UTILS_SNAPMGR_H

#include "access/transam.h"
#include "utils/resowner.h"
#include "utils/snapshot.h"

/* The snapshot that sees every row version, whatever its transactions' fate. */
extern QZ_EXPORT SnapshotData SnapshotAnyData;
#define SnapshotAny (&SnapshotAnyData)

/*
 * The oldest transaction boundary of any snapshot the process holds: status lookups need not
 * climb to ids older than it.
 */
extern QZ_EXPORT TransactionId TransactionXmin;

/* The snapshot catalog scans of the relation use. */
Snapshot GetCatalogSnapshot(Oid relid);
/* Drops the catalog snapshot, so that the next catalog access takes a fresh one. */
void InvalidateCatalogSnapshot(void);

/* A fresh snapshot, taken now even inside a transaction-wide snapshot. */
Snapshot GetLatestSnapshot(void);

/* Registers a snapshot with the current resource owner; returns the registered copy. */
Snapshot RegisterSnapshot(Snapshot snapshot);
void UnregisterSnapshot(Snapshot snapshot);
/* Drops a registration made under the given owner. */
void UnregisterSnapshotFromOwner(Snapshot snapshot, ResourceOwner owner);

/* Whether an active snapshot is set; pops the newest active snapshot. */
bool ActiveSnapshotSet(void);
void PopActiveSnapshot(void);

/* The bytes of a snapshot's serialised form, writing it there, and reading it back. */
Size EstimateSnapshotSpace(Snapshot snapshot);
void SerializeSnapshot(Snapshot snapshot, char *start_address);
Snapshot RestoreSnapshot(char *start_address);

/* Whether the snapshot counts the transaction as still in progress. */
bool XidInMVCCSnapshot(TransactionId xid, Snapshot snapshot);

/* The tuple command-id map of the historic snapshot of logical decoding, or null. */
struct DynamicHashTable *HistoricSnapshotGetTupleCids(void);

#endif /* UTILS_SNAPMGR_H */
