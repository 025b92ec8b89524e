/*
 * relmapper.cpp
 *    The relation map.
 *
 * PLACEHOLDER until the relation map exists: no map file is written yet, so a checkpoint
 * has none to make durable.
 */
#include "norvex.h"

#include "utils/relmapper.h"

void
CheckPointRelationMap(void)
{
}
