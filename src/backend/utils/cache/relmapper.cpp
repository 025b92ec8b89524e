/*
 * relmapper.cpp
 *    The relation map.
 *
 * PLACEHOLDER until the relation map exists: no map file is written yet, so a checkpoint
 * has none to make durable, and no transaction changes the map.
 */
#include "norvex.h"

#include "utils/relmapper.h"

void
CheckPointRelationMap(void)
{
}

void
AtCCI_RelationMap(void)
{
}

void
AtEOXact_RelationMap(bool isCommit, bool isParallelWorker)
{
}
