/*
 * setrefs.cpp
 *    Finishing plans: the dependencies of query trees.
 *
 * PLACEHOLDER until the planner exists: the dependencies are the relations of the range
 * tables (sub-queries, common table expressions and sub-links included) and the row-security
 * flag; functions and types are not collected yet, so no query depends on them.
 */
#include "norvex.h"

#include "nodes/qz_list.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "optimizer/planner.h"
#include "tcop/utility.h"

typedef struct DependencyContext
{
    List *relationOids;
    bool hasRowSecurity;
} DependencyContext;

static bool
dependency_walker(Node *node, void *context_arg)
{
    DependencyContext *context = (DependencyContext *) context_arg;

    if (node == nullptr)
        return false;
    if (IsA(node, Query)) {
        Query *query = (Query *) node;
        ListCell *cell;

        if (query->commandType == CMD_UTILITY) {
            /* A utility statement around an analysed query depends on that query. */
            Query *inner = UtilityContainsQuery(query->utilityStmt);
            return inner ? dependency_walker((Node *) inner, context) : false;
        }
        if (query->hasRowSecurity)
            context->hasRowSecurity = true;
        foreach(cell, query->rtable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);

            if (rte->rtekind == RTE_RELATION ||
                (rte->rtekind == RTE_SUBQUERY && OidIsValid(rte->relid)))
                context->relationOids = lappend_oid(context->relationOids, rte->relid);
        }
        return query_tree_walker(query, dependency_walker, context, 0);
    }
    return expression_tree_walker(node, dependency_walker, context);
}

void
extract_query_dependencies(Node *query, List **relationOids, List **invalItems,
                           bool *hasRowSecurity)
{
    DependencyContext context = {NIL, false};
    ListCell *cell;

    if (query != nullptr && IsA(query, List)) {
        foreach(cell, (List *) query)
            (void) dependency_walker((Node *) lfirst(cell), &context);
    } else {
        (void) dependency_walker(query, &context);
    }
    *relationOids = context.relationOids;
    *invalItems = NIL;
    *hasRowSecurity = context.hasRowSecurity;
}
