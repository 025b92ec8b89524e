/*
 * relmapper.cpp
 *    The relation map: the file numbers of the mapped catalogs.
 *
 * PLACEHOLDER until this area is built: no transaction changes the map yet.
 */
#include "norvex.h"

#include "utils/relmapper.h"

void
AtCCI_RelationMap(void)
{
}

void
AtEOXact_RelationMap(bool isCommit, bool isParallelWorker)
{
}
