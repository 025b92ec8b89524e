/*
 * execExpr.cpp
 *    Compiling expressions into evaluation steps.
 *
 * PLACEHOLDER until the executor exists: no expression is compiled; callers get no state
 * and cannot evaluate it yet, and a projection cannot be built.
 */
#include "norvex.h"

#include "executor/executor.h"

struct ExprState *
ExecInitExpr(struct Expr *node, struct PlanState *parent)
{
    return nullptr;
}

struct ProjectionInfo *
ExecBuildProjectionInfo(List *targetList, ExprContext *econtext, TupleTableSlot *slot,
                        PlanState *parent, TupleDesc inputDesc)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("projections cannot be built in this build yet"));
    qz_unreachable();
}
