/*
 * utils/selfuncs.h
 *    Estimates that rest on column statistics: distinct groups and array lengths.
 */
#ifndef UTILS_SELFUNCS_H
#define UTILS_SELFUNCS_H

#include "nodes/planner_nodes.h"

/* Set in EstimationInfo.flags when some distinct count had to be a default. */
#define SELFLAG_USED_DEFAULT (1 << 0)

/* What an estimate tells its caller about how it was made. */
typedef struct EstimationInfo
{
    uint32 flags;
} EstimationInfo;

/*
 * The estimated number of distinct groups of the expressions over input_rows rows (1 for an
 * empty list); pgset, when given, is the grouping set in question; estinfo may be null.
 */
double estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows,
                           List **pgset, EstimationInfo *estinfo);

/* The estimated number of elements of an array expression. */
double estimate_array_length(PlannerInfo *root, Node *arrayexpr);

#endif /* UTILS_SELFUNCS_H */
