/*
 * indexfsm.cpp
 *    The free-space map of indexes.
 *
 * PLACEHOLDER until the free-space map exists: no page is ever recorded as free, so index
 * pages come only from extending the relation.
 */
#include "norvex.h"

#include "storage/indexfsm.h"

BlockNumber
GetFreeIndexPage(Relation relation)
{
    return InvalidBlockNumber;
}
