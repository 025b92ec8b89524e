/*
 * planner.cpp
 *    The planner's entry points.
 *
 * PLACEHOLDER until the planner exists: expression_planner returns the expression as it is;
 * stored expressions such as domain checks are already in executable form, only not
 * simplified.
 */
#include "norvex.h"

#include "optimizer/optimizer.h"

struct Expr *
expression_planner(struct Expr *expr)
{
    return expr;
}
