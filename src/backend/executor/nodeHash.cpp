/*
 * nodeHash.cpp
 *    The hash node that builds the inner side of a hash join.
 *
 * PLACEHOLDER until the hash join nodes exist: only the memory budget of one hash table,
 * which the planner's cost model reads.
 */
#include "norvex.h"

#include <limits.h>

#include "executor/nodeHash.h"
#include "miscadmin.h"
#include "utils/guc_vars.h"

size_t
get_hash_memory_limit(void)
{
    double limit = (double) work_mem * hash_mem_multiplier * 1024.0;
    /* The product of two settings may exceed what a size can hold. */
    if (limit >= (double) SIZE_MAX)
        return SIZE_MAX;
    return (size_t) limit;
}
