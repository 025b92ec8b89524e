/*
 * replication/snapbuild.h
 *    Snapshots of logical decoding.
 *
 * PLACEHOLDER until logical decoding exists: the checkpoint's clean-up and the reset at abort.
 */
#ifndef REPLICATION_SNAPBUILD_H
#define REPLICATION_SNAPBUILD_H

/* At a checkpoint: removes serialized snapshots no slot needs. */
void CheckPointSnapBuild(void);
/* Forgets a snapshot exported for a replication slot at transaction abort. */
void SnapBuildResetExportedSnapshotState(void);

#endif /* REPLICATION_SNAPBUILD_H */
