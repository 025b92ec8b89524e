/*
 * snapbuild.cpp
 *    Snapshots of logical decoding.
 *
 * PLACEHOLDER until logical decoding exists: no snapshot is ever serialized, so a
 * checkpoint has none to remove, and no slot exports a snapshot.
 */
#include "norvex.h"

#include "replication/snapbuild.h"

void
CheckPointSnapBuild(void)
{
}

void
SnapBuildResetExportedSnapshotState(void)
{
}
