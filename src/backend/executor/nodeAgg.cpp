/*
 * nodeAgg.cpp
 *    The aggregation node and the support interface its aggregate functions call back.
 *
 * PLACEHOLDER until the aggregation nodes exist: AggCheckCallContext only, which finds no
 * aggregate call (there is no Agg or WindowAgg node state yet to find).
 */
#include "norvex.h"

#include "fmgr.h"

int
AggCheckCallContext(FunctionCallRecord *fcinfo, MemoryContext *aggcontext)
{
    if (aggcontext != nullptr)
        *aggcontext = nullptr;
    return 0;
}
