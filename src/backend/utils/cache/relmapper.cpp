/*
 * relmapper.cpp
 *    The relation map.
 *
 * PLACEHOLDER until the relation map exists: no map is loaded, so there is nothing to reload
 * when another process announces a change.
 */
#include "norvex.h"

#include "utils/relmapper.h"

void
RelationMapInvalidate(bool shared)
{
}
