/*
 * optimizer/tlist.h
 *    Target-list services of the planner.
 */
#ifndef OPTIMIZER_TLIST_H
#define OPTIMIZER_TLIST_H

#include "nodes/planner_nodes.h"
#include "nodes/qz_list.h"

/* The expressions of the target entries that the sort/group clauses refer to, in order. */
List *get_sortgrouplist_exprs(List *sgClauses, List *targetList);

#endif /* OPTIMIZER_TLIST_H */
