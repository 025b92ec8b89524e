/*
 * pquery.cpp
 *    Running the statements of a portal.
 *
 * PLACEHOLDER until connection handling runs portals: no statement can be planned yet, so
 * no portal has a target list that names the origin of its columns. The strategy rule is
 * complete.
 */
#include "norvex.h"

#include "nodes/plan_nodes.h"
#include "nodes/query_nodes.h"
#include "tcop/pquery.h"
#include "tcop/utility.h"

List *
FetchPortalTargetList(Portal portal)
{
    return NIL;
}

/* The strategy of a lone tag-setting Query or PlannedStmt. */
static PortalStrategy
single_statement_strategy(Node *stmt)
{
    CmdType command;
    bool modifying_cte;
    Node *utility;

    if (IsA(stmt, Query)) {
        Query *query = (Query *) stmt;
        command = query->commandType;
        modifying_cte = query->hasModifyingCTE;
        utility = query->utilityStmt;
    } else {
        PlannedStmt *planned = (PlannedStmt *) stmt;
        command = planned->commandType;
        modifying_cte = planned->hasModifyingCTE;
        utility = planned->utilityStmt;
    }
    if (command == CMD_SELECT)
        return modifying_cte ? PORTAL_ONE_MOD_WITH : PORTAL_ONE_SELECT;
    if (command == CMD_UTILITY)
        return UtilityReturnsTuples(utility) ? PORTAL_UTIL_SELECT : PORTAL_MULTI_QUERY;
    return PORTAL_MULTI_QUERY;
}

PortalStrategy
ChoosePortalStrategy(List *stmts)
{
    ListCell *cell;

    if (list_length(stmts) == 1) {
        Node *stmt = (Node *) linitial(stmts);

        if (!IsA(stmt, Query) && !IsA(stmt, PlannedStmt))
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(stmt));
        bool sets_tag = IsA(stmt, Query) ? ((Query *) stmt)->canSetTag
                                         : ((PlannedStmt *) stmt)->canSetTag;
        if (sets_tag) {
            PortalStrategy strategy = single_statement_strategy(stmt);
            if (strategy != PORTAL_MULTI_QUERY ||
                (IsA(stmt, Query) ? ((Query *) stmt)->commandType
                                  : ((PlannedStmt *) stmt)->commandType) == CMD_UTILITY)
                return strategy;
        }
    }

    int tag_setters = 0;
    foreach(cell, stmts) {
        Node *stmt = (Node *) lfirst(cell);
        bool sets_tag;
        bool is_utility;
        bool has_returning;

        if (IsA(stmt, Query)) {
            Query *query = (Query *) stmt;
            sets_tag = query->canSetTag;
            is_utility = query->commandType == CMD_UTILITY;
            has_returning = query->returningList != NIL;
        } else if (IsA(stmt, PlannedStmt)) {
            PlannedStmt *planned = (PlannedStmt *) stmt;
            sets_tag = planned->canSetTag;
            is_utility = planned->commandType == CMD_UTILITY;
            has_returning = planned->hasReturning;
        } else {
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(stmt));
        }
        if (!sets_tag)
            continue;
        if (++tag_setters > 1 || is_utility || !has_returning)
            return PORTAL_MULTI_QUERY;
    }
    return tag_setters == 1 ? PORTAL_ONE_RETURNING : PORTAL_MULTI_QUERY;
}
