/*
 * tlist.cpp
 *    Target-list services of the planner.
 *
 * PLACEHOLDER until the planner's target-list services are built: only the expressions of
 * a sort or group clause list.
 */
#include "norvex.h"

#include "optimizer/tlist.h"

/* Stand-in until the target-list services are built. */
List *
get_sortgrouplist_exprs(List *sgClauses, List *targetList)
{
    List *result = NIL;
    for (int i = 0; i < list_length(sgClauses); i++)
    {
        const SortGroupClause *clause = (const SortGroupClause *) list_nth(sgClauses, i);
        TargetEntry *found = nullptr;
        for (int j = 0; j < list_length(targetList) && found == nullptr; j++)
        {
            TargetEntry *entry = (TargetEntry *) list_nth(targetList, j);
            if (entry->ressortgroupref == clause->tleSortGroupRef)
                found = entry;
        }
        if (found == nullptr)
            elog(ERROR, "ORDER/GROUP BY expression not found in targetlist");
        result = lappend(result, found->expr);
    }
    return result;
}
