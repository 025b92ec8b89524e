/*
 * plancache.cpp
 *    The plan cache.
 *
 * PLACEHOLDER until the plan cache exists: there are no invalidation hooks to create and
 * no cached plan or plan source anyone could hold a reference to or drop.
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

void
DropCachedPlan(CachedPlanSource *plansource)
{
}
