/*
 * utils/plancache.h
 *    The plan cache: plans of prepared statements, shared by the portals that run them.
 *
 * PLACEHOLDER until the plan cache exists (see plancache.cpp).
 */
#ifndef UTILS_PLANCACHE_H
#define UTILS_PLANCACHE_H

#include "utils/resowner.h"

/* One generation of plans of a cached statement, reference-counted. */
typedef struct CachedPlan CachedPlan;

/* Creates the plan cache's invalidation hooks (no catalog access). */
void InitPlanCache(void);

/* Drops one reference to a cached plan (owner null: not tracked by a resource owner). */
void ReleaseCachedPlan(CachedPlan *plan, ResourceOwner owner);

/* Frees a plan source and every plan built from it. */
struct CachedPlanSource;
void DropCachedPlan(struct CachedPlanSource *plansource);

#endif /* UTILS_PLANCACHE_H */
