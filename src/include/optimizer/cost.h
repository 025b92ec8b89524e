/*
 * optimizer/cost.h
 *    The planner's cost model: what code outside the planner uses of it.
 *
 * PLACEHOLDER until the planner exists: only the clamping of row estimates.
 */
#ifndef OPTIMIZER_COST_H
#define OPTIMIZER_COST_H

/* No estimate exceeds this many rows. */
#define MAXIMUM_ROWCOUNT 1e100

/* A row estimate made sane: at least 1, at most MAXIMUM_ROWCOUNT, a whole number. */
double clamp_row_est(double rows);

#endif /* OPTIMIZER_COST_H */
