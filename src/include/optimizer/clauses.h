/*
 * optimizer/clauses.h
 *    Read-only questions the planner asks of expression trees (see util/clauses.cpp), and
 *    the small tests of boolean node shapes that the clause code shares.
 *
 * The general questions that code outside the planner also asks (mutable or volatile
 * functions, column references) are declared in optimizer/optimizer.h.
 */
#ifndef OPTIMIZER_CLAUSES_H
#define OPTIMIZER_CLAUSES_H

#include "nodes/nodedefs_all.h"
#include "nodes/qz_list.h"

struct Expr;

/*
 * The window function calls of an expression grouped by window clause number: lists[i]
 * holds, in order of discovery and with duplicates, the calls of clause i.
 */
typedef struct WindowFunctionSets
{
    int32 count;       /* calls found in all */
    uint32 max_winref; /* highest clause number allowed; lists has max_winref + 1 entries */
    List **lists;
} WindowFunctionSets;

/* ---- Shapes of boolean nodes ---- */

static inline bool
is_andclause(const void *clause)
{
    return clause != nullptr && IsA((const Node *) clause, BoolExpr) &&
           ((const BoolExpr *) clause)->boolop == AND_EXPR;
}

static inline bool
is_orclause(const void *clause)
{
    return clause != nullptr && IsA((const Node *) clause, BoolExpr) &&
           ((const BoolExpr *) clause)->boolop == OR_EXPR;
}

static inline bool
is_notclause(const void *clause)
{
    return clause != nullptr && IsA((const Node *) clause, BoolExpr) &&
           ((const BoolExpr *) clause)->boolop == NOT_EXPR;
}

/* The argument of a NOT clause. */
static inline Expr *
get_notclausearg(const void *notclause)
{
    return (Expr *) linitial(((const BoolExpr *) notclause)->args);
}

/* ---- Aggregates, window functions, sets and sub-plans ---- */

/* Whether an aggregate or GROUPING() call occurs (sub-selects are not entered). */
bool contain_agg_clause(Node *clause);
/* Whether a window function call occurs. */
bool contain_window_function(Node *clause);
/* The window function calls, grouped by clause number; a number above max_winref is refused. */
WindowFunctionSets *find_window_functions(Node *clause, Index max_winref);
/* The estimated row count of a set-returning call at the top of the clause, else 1. */
double expression_returns_set_rows(PlannerInfo *root, Node *clause);
/* Whether a sub-select (SubLink, SubPlan or AlternativeSubPlan) occurs. */
bool contain_subplans(Node *clause);

/* ---- Strictness, parameters and leaks ---- */

/* Whether some construct could yield a non-null result from a null input. */
bool contain_nonstrict_functions(Node *clause);
/* Whether an executor parameter whose number is in param_ids (integer list) occurs. */
bool contain_exec_param(Node *clause, List *param_ids);
/* Whether the clause could reveal column values through a function that is not leak-proof. */
bool contain_leaked_vars(Node *clause);
/* The numbers of all parameters of any kind. */
Bitmapset *pull_paramids(Expr *expr);

/* ---- Parallel safety ---- */

/* The worst parallel hazard of the whole query: 's' safe, 'r' restricted, 'u' unsafe. */
char max_parallel_hazard(Query *parse);
/* Whether the node can run in a parallel worker of this query level. */
bool is_parallel_safe(PlannerInfo *root, Node *node);

/* ---- Nullability ---- */

/* Range-table indexes of relations that must have non-null columns for the qual to succeed. */
Bitmapset *find_nonnullable_rels(Node *clause);
/* Columns (per relation, column number + 7) that must be non-null for the qual to succeed. */
List *find_nonnullable_vars(Node *clause);
/* Columns (per relation, column number + 7) that the qual forces to be null. */
List *find_forced_null_vars(Node *clause);
/* The column of a single clause "v IS NULL" or "v IS UNKNOWN" at this level, else null. */
Var *find_forced_null_var(Node *clause);

/* ---- Pseudo-constants ---- */

/* No column reference of this level and no volatile function. */
bool is_pseudo_constant_clause(Node *clause);
/* The same, with the clause's relations already known. */
bool is_pseudo_constant_clause_relids(Node *clause, Bitmapset *relids);

#endif /* OPTIMIZER_CLAUSES_H */
