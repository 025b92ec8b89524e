/*
 * utils/snapshot.h
 *    Snapshots: which row versions a query sees.
 *
 * PLACEHOLDER until the transaction subsystem builds snapshots: the snapshot is opaque.
 */
#ifndef UTILS_SNAPSHOT_H
#define UTILS_SNAPSHOT_H

typedef struct SnapshotData *Snapshot;

#endif /* UTILS_SNAPSHOT_H */
