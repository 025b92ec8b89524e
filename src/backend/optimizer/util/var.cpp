/*
 * var.cpp
 *    Questions about the column references of an expression.
 *
 * Column sets are bitmapsets of column numbers offset by 7 (the lowest system column is
 * -6), so that system columns and the whole-row reference (0) fit as non-negative members.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/optimizer.h"

typedef struct PullVarattnosContext
{
    Bitmapset *varattnos;
    Index varno;
} PullVarattnosContext;

static bool
pull_varattnos_walker(Node *node, void *context_arg)
{
    PullVarattnosContext *context = (PullVarattnosContext *) context_arg;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if (var->varno == (int) context->varno && var->varlevelsup == 0)
            context->varattnos = bms_add_member(context->varattnos,
                                                var->varattno - FirstLowInvalidHeapAttributeNumber);
        return false;
    }
    /* Callers hand expressions, never whole queries: sub-query levels are not followed. */
    Assert(!IsA(node, Query));
    return expression_tree_walker(node, pull_varattnos_walker, context);
}

void
pull_varattnos(Node *node, Index varno, Bitmapset **varattnos)
{
    PullVarattnosContext context = {*varattnos, varno};
    (void) pull_varattnos_walker(node, &context);
    *varattnos = context.varattnos;
}
