/*
 * nodeMemoize.cpp
 *    The Memoize node, which caches the rows of a parameterized inner side per key.
 *
 * PLACEHOLDER until the Memoize node exists: only the entry overhead estimate that the
 * planner's cost model reads.
 */
#include "norvex.h"

#include "executor/nodeMemoize.h"

double
ExecEstimateCacheEntryOverheadBytes(double ntuples)
{
    /* A key record and its hash entry, plus one list link per cached row. */
    return 16.0 * ntuples + 48.0;
}
