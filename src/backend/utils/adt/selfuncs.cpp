/*
 * selfuncs.cpp
 *    Selectivity and cost estimation of operators and index scans.
 *
 * PLACEHOLDER for the estimators until the planner's selectivity code is built: a B-tree
 * scan is estimated as free and selecting everything, since no planner asks yet.
 */
#include "norvex.h"

#include "utils/index_selfuncs.h"

void
btcostestimate(struct PlannerInfo *root, struct IndexPath *path, double loop_count,
               double *startup_cost, double *total_cost, double *selectivity,
               double *correlation, double *pages)
{
    *startup_cost = 0.0;
    *total_cost = 0.0;
    *selectivity = 1.0;
    *correlation = 0.0;
    *pages = 0.0;
}
