/*
 * clauses.cpp
 *    Simplification of expressions for the planner.
 *
 * PLACEHOLDER until the planner exists: estimate_expression_value returns a plain copy of
 * the expression, so an estimate is made only where the expression already is a constant;
 * eval_const_expressions returns the expression as it is (folding is only an optimisation:
 * the unfolded expression computes the same values).
 */
#include "norvex.h"

#include "nodes/nodes.h"
#include "optimizer/optimizer.h"

Node *
estimate_expression_value(PlannerInfo *root, Node *node)
{
    return (Node *) copyObject(node);
}

Node *
eval_const_expressions(PlannerInfo *root, Node *node)
{
    return node;
}
