/*
 * replication/snapbuild.h
 *    The snapshot builder of logical decoding.
 *
 * PLACEHOLDER until this area is built (see its source file).
 */
#ifndef REPLICATION_SNAPBUILD_H
#define REPLICATION_SNAPBUILD_H

/* Forgets a snapshot exported for a replication slot at transaction abort. */
void SnapBuildResetExportedSnapshotState(void);

#endif /* REPLICATION_SNAPBUILD_H */
