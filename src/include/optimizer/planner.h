/*
 * optimizer/planner.h
 *    The planner's entry: a rewritten query into a planned statement. A module may take
 *    over planning through planner_hook (and usually calls standard_planner itself).
 */
#ifndef OPTIMIZER_PLANNER_H
#define OPTIMIZER_PLANNER_H

#include "nodes/params.h"
#include "nodes/plan_nodes.h"

typedef PlannedStmt *(*planner_hook_type)(Query *parse, const char *query_string,
                                          int cursorOptions, ParamList *boundParams);
extern QZ_EXPORT planner_hook_type planner_hook;

PlannedStmt *planner(Query *parse, const char *query_string, int cursorOptions,
                     ParamList *boundParams);
PlannedStmt *standard_planner(Query *parse, const char *query_string, int cursorOptions,
                              ParamList *boundParams);

#endif /* OPTIMIZER_PLANNER_H */
