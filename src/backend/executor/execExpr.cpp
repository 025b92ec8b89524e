/*
 * execExpr.cpp
 *    Compiling expressions into evaluation steps.
 *
 * PLACEHOLDER until the executor exists: no expression is compiled; callers get no state
 * and cannot evaluate it yet.
 */
#include "norvex.h"

#include "executor/executor.h"

struct ExprState *
ExecInitExpr(struct Expr *node, struct PlanState *parent)
{
    return nullptr;
}
