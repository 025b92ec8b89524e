/*
 * lib/knapsack.h
 *    The 0/1 knapsack, with which the planner picks the grouping sets to hash within a
 *    memory budget.
 */
#ifndef LIB_KNAPSACK_H
#define LIB_KNAPSACK_H

#include "nodes/bitmapset.h"

/*
 * The items (numbered from 0) of greatest total value whose weights sum to at most
 * max_weight, as a set in the caller's memory context. A null values array values every
 * item at 1 (most items chosen). On equal totals a later item replaces an earlier one.
 */
Bitmapset *DiscreteKnapsack(int max_weight, int num_items, int *item_weights,
                            double *item_values);

#endif /* LIB_KNAPSACK_H */
