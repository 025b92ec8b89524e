/*
 * nodeAgg.cpp
 *    The aggregation node and the support interface its aggregate functions call back.
 *
 * PLACEHOLDER until the aggregation nodes exist: AggCheckCallContext, which finds no
 * aggregate call (there is no Agg or WindowAgg node state yet to find), and the hash-table
 * sizing that the planner's cost model reads, by a simple model of the entry layout.
 */
#include "norvex.h"

#include <math.h>

#include "executor/nodeAgg.h"
#include "executor/nodeHash.h"
#include "fmgr.h"

/* Bytes of buffer each spill partition keeps while it is written. */
#define HASHAGG_WRITE_BUFFER_SIZE 8192
/* Bounds of the number of spill partitions. */
#define HASHAGG_MIN_PARTITIONS 4
#define HASHAGG_MAX_PARTITIONS 1024
/* How much wider than needed the partitioning is, so that partitions rarely spill again. */
#define HASHAGG_PARTITION_FACTOR 1.50

Size
hash_agg_entry_size(int numTrans, Size tupleWidth, Size transitionSpace)
{
    const Size entry_header = 24;     /* hash entry: key pointer, hash value, status */
    const Size tuple_header = 16;     /* minimal row header */
    const Size chunk_header = 8;      /* allocation header of each chunk */
    const Size per_transition = 16;   /* one transition value and its null flag */

    Size tuple_chunk = MAXALIGN(tuple_header + tupleWidth) + chunk_header;
    Size transition_chunk = transitionSpace > 0 ? transitionSpace + chunk_header : 0;
    return entry_header + tuple_chunk + (Size) numTrans * per_transition + transition_chunk;
}

void
hash_agg_set_limits(double hashentrysize, double input_groups, int used_bits,
                    Size *mem_limit, uint64 *ngroups_limit, int *num_partitions)
{
    Size hash_mem_limit = get_hash_memory_limit();
    if (hashentrysize < 1.0)
        hashentrysize = 1.0;

    if (input_groups * hashentrysize <= (double) hash_mem_limit)
    {
        *num_partitions = 0;
        *mem_limit = hash_mem_limit;
        *ngroups_limit = (uint64) ((double) hash_mem_limit / hashentrysize);
        return;
    }

    double partitions =
        ceil(input_groups * hashentrysize / (double) hash_mem_limit * HASHAGG_PARTITION_FACTOR);
    int max_by_bits = used_bits >= 30 ? HASHAGG_MIN_PARTITIONS : 1 << (32 - used_bits - 2);
    int limit = Min(HASHAGG_MAX_PARTITIONS, Max(max_by_bits, HASHAGG_MIN_PARTITIONS));
    int npartitions = (int) Min((double) limit, Max(partitions, (double) HASHAGG_MIN_PARTITIONS));
    *num_partitions = npartitions;

    /* The write buffers of the partitions come out of the same budget, within reason. */
    Size partition_mem = (Size) npartitions * HASHAGG_WRITE_BUFFER_SIZE;
    *mem_limit = hash_mem_limit > 4 * partition_mem ? hash_mem_limit - partition_mem
                                                    : (Size) (hash_mem_limit * 0.75);
    uint64 groups = (uint64) ((double) *mem_limit / hashentrysize);
    *ngroups_limit = groups > 0 ? groups : 1;
}

int
AggCheckCallContext(FunctionCallRecord *fcinfo, MemoryContext *aggcontext)
{
    if (aggcontext != nullptr)
        *aggcontext = nullptr;
    return 0;
}
