/*
 * planner.cpp
 *    The planner's entry points.
 *
 * PLACEHOLDER until the planner exists: expression_planner returns the expression as it is;
 * stored expressions such as domain checks are already in executable form, only not
 * simplified. planner hands the query to planner_hook when a module installed one; the
 * standard planner refuses every query.
 */
#include "norvex.h"

#include "nodes/qz_list.h"
#include "nodes/plan_nodes.h"
#include "optimizer/optimizer.h"
#include "optimizer/planner.h"

planner_hook_type planner_hook = nullptr;

struct Expr *
expression_planner(struct Expr *expr)
{
    return expr;
}

struct Expr *
expression_planner_with_deps(struct Expr *expr, List **relationOids, List **invalItems)
{
    *relationOids = NIL;
    *invalItems = NIL;
    return expression_planner(expr);
}

PlannedStmt *
planner(Query *parse, const char *query_string, int cursorOptions, ParamList *boundParams)
{
    if (planner_hook)
        return (*planner_hook)(parse, query_string, cursorOptions, boundParams);
    return standard_planner(parse, query_string, cursorOptions, boundParams);
}

PlannedStmt *
standard_planner(Query *parse, const char *query_string, int cursorOptions,
                 ParamList *boundParams)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("statements cannot be planned in this build yet"));
    return nullptr;
}
