/*
 * optimizer/planner.h
 *    The planner's entry: analysed queries into plans, and the dependencies of query trees.
 *
 * PLACEHOLDER until the planner exists (see planner.cpp and setrefs.cpp).
 */
#ifndef OPTIMIZER_PLANNER_H
#define OPTIMIZER_PLANNER_H

#include "nodes/params.h"

struct Expr;
struct List;
struct PlannedStmt;
struct Query;

/* A module's replacement of the planner entry; it may call standard_planner. */
typedef struct PlannedStmt *(*planner_hook_type)(struct Query *parse, const char *query_string,
                                                 int cursorOptions, ParamList *boundParams);
extern QZ_EXPORT planner_hook_type planner_hook;

struct PlannedStmt *planner(struct Query *parse, const char *query_string, int cursorOptions,
                            ParamList *boundParams);
struct PlannedStmt *standard_planner(struct Query *parse, const char *query_string,
                                     int cursorOptions, ParamList *boundParams);

/*
 * The relations (OID list), other catalog objects (PlanInvalItem list) and row-security use
 * of analysed query trees: what must stay unchanged for them to stay valid.
 */
void extract_query_dependencies(struct Node *query, struct List **relationOids,
                                struct List **invalItems, bool *hasRowSecurity);
/* A planned expression and its dependencies, as extract_query_dependencies gives them. */
struct Expr *expression_planner_with_deps(struct Expr *expr, struct List **relationOids,
                                          struct List **invalItems);

#endif /* OPTIMIZER_PLANNER_H */
