/*
 * relcache.cpp
 *    The relation cache.
 *
 * PLACEHOLDER until the catalog caches exist: there is no catalog to describe, so each
 * start-up phase has nothing to load.
 */
#include "norvex.h"

#include "utils/relcache.h"

void
RelationCacheInitialize(void)
{
}

void
RelationCacheInitializePhase2(void)
{
}

void
RelationCacheInitializePhase3(void)
{
}
