/*
 * plancache.cpp
 *    The plan cache.
 *
 * PLACEHOLDER until the plan cache exists: there are no invalidation hooks to create and
 * no cached plan anyone could hold a reference to.
 */
#include "norvex.h"

#include "utils/plancache.h"

void
InitPlanCache(void)
{
}

void
ReleaseCachedPlan(CachedPlan *plan, ResourceOwner owner)
{
    elog(ERROR, "no cached plan exists yet");
}
