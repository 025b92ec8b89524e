/*
 * clausesel.cpp
 *    Selectivity of restriction and join clauses.
 *
 * PLACEHOLDER until clause selectivity is built: every clause and clause list passes all
 * rows (selectivity 1.0).
 */
#include "norvex.h"

#include "optimizer/optimizer.h"

/* Stand-in until clause selectivity is built. */
double
clauselist_selectivity(PlannerInfo *root, List *clauses, int varRelid, JoinKind jointype,
                       SpecialJoinInfo *sjinfo)
{
    return 1.0;
}

/* Stand-in until clause selectivity is built. */
double
clause_selectivity(PlannerInfo *root, Node *clause, int varRelid, JoinKind jointype,
                   SpecialJoinInfo *sjinfo)
{
    return 1.0;
}
