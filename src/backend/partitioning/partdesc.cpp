/*
 * partdesc.cpp
 *    Partition descriptors and the per-query partition directory.
 *
 * PLACEHOLDER until partition descriptors and directories are built: nothing creates a
 * directory yet, so there is never a relation reference to give back.
 */
#include "norvex.h"

#include "partitioning/partdesc.h"

/* Stand-in until partition descriptors and directories are built. */
void
DestroyPartitionDirectory(PartitionDirectory pdir)
{
}
