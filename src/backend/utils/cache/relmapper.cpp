/*
 * relmapper.cpp
 *    The relation map.
 *
 * PLACEHOLDER until the relation map exists: no map file is written or loaded yet, so a
 * checkpoint has none to make durable, no transaction changes the map, and there is nothing
 * to reload when another process announces a change; the end of bootstrap writes none.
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

void
RelationMapInvalidate(bool shared)
{
}

void
RelationMapFinishBootstrap(void)
{
}
