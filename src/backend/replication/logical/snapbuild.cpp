/*
 * snapbuild.cpp
 *    The snapshot builder of logical decoding.
 *
 * PLACEHOLDER until this area is built: no slot exports a snapshot yet.
 */
#include "norvex.h"

#include "replication/snapbuild.h"

void
SnapBuildResetExportedSnapshotState(void)
{
}
