/*
 * utils/index_selfuncs.h
 *    The cost estimators of the built-in index access methods.
 */
#ifndef UTILS_INDEX_SELFUNCS_H
#define UTILS_INDEX_SELFUNCS_H

struct PlannerInfo;
struct IndexPath;

void btcostestimate(struct PlannerInfo *root, struct IndexPath *path, double loop_count,
                    double *startup_cost, double *total_cost, double *selectivity,
                    double *correlation, double *pages);

#endif /* UTILS_INDEX_SELFUNCS_H */
