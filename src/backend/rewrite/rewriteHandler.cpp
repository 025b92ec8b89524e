/*
 * rewriteHandler.cpp
 *    The rewriter's entry points.
 *
 * PLACEHOLDER until the rewriter exists: no relation has rules or row-security policies yet,
 * so a query rewrites to itself; the locks are taken on the relations of its range table and
 * of its sub-queries, by OID, in each entry's lock mode.
 */
#include "norvex.h"

#include "nodes/qz_list.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "rewrite/rewriteHandler.h"
#include "storage/lmgr.h"

List *
QueryRewrite(Query *parsetree)
{
    return list_make1(parsetree);
}

static bool
lock_sublink_queries(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Query)) {
        AcquireRewriteLocks((Query *) node, true, false);
        return false;
    }
    return expression_tree_walker(node, lock_sublink_queries, context);
}

void
AcquireRewriteLocks(Query *parsetree, bool forExecute, bool forUpdatePushedDown)
{
    ListCell *cell;

    foreach(cell, parsetree->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);

        if (rte->rtekind == RTE_RELATION)
            LockRelationOid(rte->relid, rte->rellockmode);
        else if (rte->rtekind == RTE_SUBQUERY && rte->subquery != nullptr)
            AcquireRewriteLocks(rte->subquery, forExecute, false);
    }
    foreach(cell, parsetree->cteList) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(cell);

        AcquireRewriteLocks((Query *) cte->ctequery, forExecute, false);
    }
    if (parsetree->hasSubLinks)
        query_tree_walker(parsetree, lock_sublink_queries, nullptr,
                          WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
}
