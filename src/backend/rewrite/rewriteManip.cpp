/*
 * rewriteManip.cpp
 *    Manipulation of query and expression trees: renumbering the column references of one
 *    relation when the same expression is moved onto a relation of another column order.
 *
 * Relies on the node mutators, which copy every node they do not replace, so the input
 * tree is never changed.
 */
#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/nodeFuncs.h"
#include "nodes/expr_nodes.h"
#include "nodes/query_nodes.h"
#include "nodes/planner_nodes.h"
#include "rewrite/rewriteManip.h"

typedef struct MapVariableAttnosContext
{
    int target_varno;
    int sublevels_up; /* nesting level of the references being mapped, relative to here */
    const AttrMap *attno_map;
    Oid to_rowtype;
    bool *found_whole_row;
} MapVariableAttnosContext;

/* Whether the node is a whole-row reference to the target at the current level. */
static bool
is_target_whole_row(const Node *node, const MapVariableAttnosContext *context)
{
    if (node == nullptr || !IsA(node, Var))
        return false;
    const Var *var = (const Var *) node;
    return var->varno == context->target_varno &&
           var->varlevelsup == (Index) context->sublevels_up && var->varattno == 0;
}

static Node *
map_variable_attnos_mutator(Node *node, void *context_arg)
{
    MapVariableAttnosContext *context = (MapVariableAttnosContext *) context_arg;
    if (node == nullptr)
        return nullptr;

    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if (var->varno == context->target_varno &&
            var->varlevelsup == (Index) context->sublevels_up) {
            Var *newvar = (Var *) copyObject(var);
            AttrNumber attno = var->varattno;
            if (attno > 0) {
                if (attno > context->attno_map->maplen ||
                    context->attno_map->attnums[attno - 1] == 0)
                    elog(ERROR, "unexpected varattno %d in expression to be mapped", attno);
                newvar->varattno = context->attno_map->attnums[attno - 1];
                if (newvar->varnosyn == (Index) context->target_varno)
                    newvar->varattnosyn = newvar->varattno;
            } else if (attno == 0) {
                *context->found_whole_row = true;
                if (OidIsValid(context->to_rowtype) && context->to_rowtype != var->vartype) {
                    /* The expression still sees the old row type through a conversion. */
                    ConvertRowtypeExpr *convert = makeNode(ConvertRowtypeExpr);
                    convert->arg = (Node *) newvar;
                    convert->resulttype = var->vartype;
                    convert->convertformat = COERCE_IMPLICIT_CAST;
                    convert->location = -1;
                    newvar->vartype = context->to_rowtype;
                    return (Node *) convert;
                }
            }
            return (Node *) newvar;
        }
    } else if (IsA(node, ConvertRowtypeExpr)) {
        ConvertRowtypeExpr *convert = (ConvertRowtypeExpr *) node;
        const Var *var = (const Var *) convert->arg;
        /* An existing conversion over the reference is kept as the one conversion layer. */
        if (is_target_whole_row((const Node *) var, context) && OidIsValid(context->to_rowtype) &&
            context->to_rowtype != var->vartype) {
            *context->found_whole_row = true;
            Var *newvar = (Var *) copyObject(var);
            newvar->vartype = context->to_rowtype;
            ConvertRowtypeExpr *newconvert = (ConvertRowtypeExpr *) copyObject(convert);
            newconvert->arg = (Node *) newvar;
            return (Node *) newconvert;
        }
    } else if (IsA(node, Query)) {
        context->sublevels_up++;
        Query *result = query_tree_mutator((Query *) node, map_variable_attnos_mutator, context, 0);
        context->sublevels_up--;
        return (Node *) result;
    }
    return expression_tree_mutator(node, map_variable_attnos_mutator, context);
}

Node *
map_variable_attnos(Node *node, int target_varno, int sublevels_up, const AttrMap *attno_map,
                    Oid to_rowtype, bool *found_whole_row)
{
    MapVariableAttnosContext context = {target_varno, sublevels_up, attno_map, to_rowtype,
                                        found_whole_row};
    *found_whole_row = false;
    return query_or_expression_tree_mutator(node, map_variable_attnos_mutator, &context, 0);
}

typedef struct IncrementSublevelsContext
{
    int delta_sublevels_up;
    int min_sublevels_up;
} IncrementSublevelsContext;

static bool
increment_sublevels_walker(Node *node, void *context_arg)
{
    IncrementSublevelsContext *context = (IncrementSublevelsContext *) context_arg;

    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if ((int) var->varlevelsup >= context->min_sublevels_up)
            var->varlevelsup += context->delta_sublevels_up;
        return false;
    }
    if (IsA(node, Aggref)) {
        Aggref *agg = (Aggref *) node;
        if ((int) agg->agglevelsup >= context->min_sublevels_up)
            agg->agglevelsup += context->delta_sublevels_up;
    } else if (IsA(node, GroupingFunc)) {
        GroupingFunc *grp = (GroupingFunc *) node;
        if ((int) grp->agglevelsup >= context->min_sublevels_up)
            grp->agglevelsup += context->delta_sublevels_up;
    } else if (IsA(node, PlaceHolderVar)) {
        PlaceHolderVar *phv = (PlaceHolderVar *) node;
        if ((int) phv->phlevelsup >= context->min_sublevels_up)
            phv->phlevelsup += context->delta_sublevels_up;
    } else if (IsA(node, ReturningExpr)) {
        ReturningExpr *rexpr = (ReturningExpr *) node;
        if (rexpr->retlevelsup >= context->min_sublevels_up)
            rexpr->retlevelsup += context->delta_sublevels_up;
    } else if (IsA(node, Query)) {
        context->min_sublevels_up++;
        bool result = query_tree_walker((Query *) node, increment_sublevels_walker, context, 0);
        context->min_sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, increment_sublevels_walker, context);
}

/* Stand-in until the query-tree manipulation routines are built. */
void
IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up)
{
    IncrementSublevelsContext context = {delta_sublevels_up, min_sublevels_up};
    (void) query_or_expression_tree_walker(node, increment_sublevels_walker, &context, 0);
}

typedef struct AddNullingRelidsContext
{
    const Bitmapset *target_relids;
    const Bitmapset *added_relids;
    int sublevels_up;
} AddNullingRelidsContext;

static Node *
add_nulling_relids_mutator(Node *node, void *context_arg)
{
    AddNullingRelidsContext *context = (AddNullingRelidsContext *) context_arg;

    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        if ((int) var->varlevelsup == context->sublevels_up &&
            (context->target_relids == nullptr ||
             bms_is_member(var->varno, context->target_relids))) {
            Var *copy = (Var *) copyObject(var);
            copy->varnullingrels = bms_union(copy->varnullingrels, context->added_relids);
            return (Node *) copy;
        }
    } else if (IsA(node, PlaceHolderVar)) {
        PlaceHolderVar *phv = (PlaceHolderVar *) node;
        if ((int) phv->phlevelsup == context->sublevels_up &&
            (context->target_relids == nullptr ||
             bms_overlap(phv->phrels, context->target_relids))) {
            PlaceHolderVar *copy =
                (PlaceHolderVar *) expression_tree_mutator(node, add_nulling_relids_mutator, context);
            copy->phnullingrels = bms_union(copy->phnullingrels, context->added_relids);
            return (Node *) copy;
        }
    } else if (IsA(node, Query)) {
        context->sublevels_up++;
        Query *result = query_tree_mutator((Query *) node, add_nulling_relids_mutator, context, 0);
        context->sublevels_up--;
        return (Node *) result;
    }
    return expression_tree_mutator(node, add_nulling_relids_mutator, context);
}

/* Stand-in until the query-tree manipulation routines are built. */
Node *
add_nulling_relids(Node *node, const Bitmapset *target_relids, const Bitmapset *added_relids)
{
    AddNullingRelidsContext context = {target_relids, added_relids, 0};
    return query_or_expression_tree_mutator(node, add_nulling_relids_mutator, &context, 0);
}

static bool
contains_sublink_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, SubLink))
        return true;
    return expression_tree_walker(node, contains_sublink_walker, context);
}

/* Stand-in until the query-tree manipulation routines are built. */
bool
checkExprHasSubLink(Node *node)
{
    return query_or_expression_tree_walker(node, contains_sublink_walker, nullptr,
                                           WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
}

static bool
contains_windowfunc_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, WindowFunc))
        return true;
    return expression_tree_walker(node, contains_windowfunc_walker, context);
}

/* Stand-in until the query-tree manipulation routines are built. */
bool
contain_windowfuncs(Node *node)
{
    return contains_windowfunc_walker(node, nullptr);
}
