/*
 * executor/nodeAgg.h
 *    The aggregation node: the sizing rules of hash aggregation that the planner shares.
 */
#ifndef EXECUTOR_NODEAGG_H
#define EXECUTOR_NODEAGG_H

/* The bytes of one hash-aggregation entry: the group's row, its transition states and space. */
Size hash_agg_entry_size(int numTrans, Size tupleWidth, Size transitionSpace);

/*
 * The memory and group limits of a hash aggregation expected to see input_groups groups, and
 * the number of spill partitions (0 when everything is expected to fit).
 */
void hash_agg_set_limits(double hashentrysize, double input_groups, int used_bits,
                         Size *mem_limit, uint64 *ngroups_limit, int *num_partitions);

#endif /* EXECUTOR_NODEAGG_H */
