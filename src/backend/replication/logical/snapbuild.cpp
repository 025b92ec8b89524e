/*
 * snapbuild.cpp
 *    Snapshots of logical decoding.
 *
 * PLACEHOLDER until logical decoding exists: no snapshot is ever serialized, so a
 * checkpoint has none to remove.
 */
#include "norvex.h"

#include "replication/snapbuild.h"

void
CheckPointSnapBuild(void)
{
}
