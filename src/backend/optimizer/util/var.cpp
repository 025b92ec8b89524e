/*
 * var.cpp
 *    Collecting the column references of expressions.
 *
 * PLACEHOLDER until the planner utilities exist: only pull_varattnos, which callers outside
 * the planner (the relation cache's column sets) already need. It walks plain expression
 * trees; a sub-select inside the expression is walked too, its own columns (of deeper query
 * levels) not counting.
 */
#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "optimizer/optimizer.h"

/* Column numbers in a set are offset by this, so that system columns (down to -7) fit. */
#define VARATTNO_OFFSET 7

typedef struct pull_varattnos_context
{
    Bitmapset *varattnos;
    Index varno;
    int sublevels_up; /* how deep inside sub-selects the walk is */
} pull_varattnos_context;

static bool
pull_varattnos_walker(Node *node, void *opaque)
{
    pull_varattnos_context *context = (pull_varattnos_context *) opaque;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if (var->varno == (int) context->varno && (int) var->varlevelsup == context->sublevels_up)
            context->varattnos =
                bms_add_member(context->varattnos, var->varattno + VARATTNO_OFFSET);
        return false;
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, pull_varattnos_walker, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, pull_varattnos_walker, context);
}

void
pull_varattnos(Node *node, Index varno, Bitmapset **varattnos)
{
    pull_varattnos_context context;
    context.varattnos = *varattnos;
    context.varno = varno;
    context.sublevels_up = 0;
    (void) query_or_expression_tree_walker(node, pull_varattnos_walker, &context, 0);
    *varattnos = context.varattnos;
}
