/*
 * rewriteDefine.cpp
 *    Rule definition and maintenance.
 *
 * PLACEHOLDER until rules can be defined: CREATE RULE and the rest of this area are not built;
 * only setRuleCheckAsUser, which the relation cache applies to every rule it loads, is here.
 */
#include "norvex.h"

#include "rewrite/rewriteDefine.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/qz_list.h"

static void setRuleCheckAsUser_Query(Query *query, Oid userid);

/* Finds the sub-selects of an expression. */
static bool
setRuleCheckAsUser_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Query)) {
        setRuleCheckAsUser_Query((Query *) node, *(Oid *) context);
        return false;
    }
    return expression_tree_walker(node, setRuleCheckAsUser_walker, context);
}

static void
setRuleCheckAsUser_Query(Query *query, Oid userid)
{
    ListCell *cell;

    foreach (cell, query->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);
        if (rte->rtekind == RTE_SUBQUERY)
            setRuleCheckAsUser_Query(rte->subquery, userid);
    }
    foreach (cell, query->rteperminfos)
        ((RTEPermissionInfo *) lfirst(cell))->checkAsUser = userid;
    foreach (cell, query->cteList)
        setRuleCheckAsUser_Query((Query *) ((CommonTableExpr *) lfirst(cell))->ctequery, userid);
    /* Range-table subqueries and WITH queries were handled above. */
    if (query->hasSubLinks)
        query_tree_walker(query, setRuleCheckAsUser_walker, &userid,
                          WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
}

void
setRuleCheckAsUser(Node *node, Oid userid)
{
    (void) setRuleCheckAsUser_walker(node, &userid);
}

Oid
get_rewrite_oid(Oid relid, const char *rulename, bool missing_ok)
{
    Oid result = GetSysCacheOid2(CACHE_RULE_BY_NAME, 1, ObjectIdGetDatum(relid),
                                 CStringGetDatum(rulename));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("rule \"%s\" for relation \"%s\" does not exist", rulename,
                       get_rel_name(relid)));
    return result;
}
