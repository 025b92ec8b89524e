/*
 * optimizer/paths.h
 *    Path generation and the path-key services it shares with the cost model.
 */
#ifndef OPTIMIZER_PATHS_H
#define OPTIMIZER_PATHS_H

#include "nodes/planner_nodes.h"
#include "nodes/qz_list.h"

/* Result of compare_pathkeys. */
typedef enum PathKeysComparison
{
    PATHKEYS_EQUAL = 0,     /* the same order */
    PATHKEYS_BETTER1 = 1,   /* the first is longer; the second is its prefix */
    PATHKEYS_BETTER2 = 2,   /* the second is longer; the first is its prefix */
    PATHKEYS_DIFFERENT = 3, /* neither is a prefix of the other */
} PathKeysComparison;

PathKeysComparison compare_pathkeys(List *keys1, List *keys2);

/* Whether a path ordered by keys2 is also ordered by keys1 (keys1 is a prefix of keys2). */
bool pathkeys_contained_in(List *keys1, List *keys2);

/*
 * The restriction clause derived from the class for the member (its equality with the
 * class's constant), or null when none was derived.
 */
RestrictInfo *find_derived_clause_for_ec_member(PlannerInfo *root, EquivalenceClass *ec,
                                                EquivalenceMember *em);

#endif /* OPTIMIZER_PATHS_H */
