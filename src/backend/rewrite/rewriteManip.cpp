/*
 * rewriteManip.cpp
 *    Manipulation of query and expression trees: renumbering the column references of one
 *    relation when the same expression is moved onto a relation of another column order.
 *
 * Relies on the node mutators, which copy every node they do not replace, so the input
 * tree is never changed.
 */
#include "norvex.h"

#include "nodes/nodeFuncs.h"
#include "nodes/expr_nodes.h"
#include "nodes/query_nodes.h"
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
