/*
 * var.cpp
 *    Questions about the column references of an expression.
 *
 * Column sets are bitmapsets of column numbers offset by 7 (the lowest system column is
 * -6), so that system columns and the whole-row reference (0) fit as non-negative members.
 * A sub-select inside the expression is walked too; columns of its own (deeper) query
 * levels do not count.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "optimizer/optimizer.h"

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
                bms_add_member(context->varattnos, var->varattno - FirstLowInvalidHeapAttributeNumber);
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
