/*
 * replication/snapbuild.h
 *    Snapshots of logical decoding.
 *
 * PLACEHOLDER until logical decoding exists: only the checkpoint's clean-up.
 */
#ifndef REPLICATION_SNAPBUILD_H
#define REPLICATION_SNAPBUILD_H

/* At a checkpoint: removes serialized snapshots no slot needs. */
void CheckPointSnapBuild(void);

#endif /* REPLICATION_SNAPBUILD_H */
