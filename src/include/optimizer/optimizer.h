/*
 * optimizer/optimizer.h
 *    What the planner offers code outside it: expression simplification, the questions about
 *    functions and column references that definition commands and the parser ask, qual
 *    canonicalisation and negation, and predicate proofs.
 *
 * PLACEHOLDER in part until the planner exists: estimate_expression_value and
 * eval_const_expressions do not simplify yet (see util/clauses.cpp), and expression_planner
 * does not plan yet (see plan/planner.cpp).
 */
#ifndef OPTIMIZER_OPTIMIZER_H
#define OPTIMIZER_OPTIMIZER_H

struct Bitmapset;
struct Expr;
struct List;
struct Node;
struct PlannerInfo;
struct Query;
struct Var;
struct SpecialJoinInfo;
enum JoinKind : int32;

/*
 * A simplified copy of the expression for estimation: folded to a constant where possible,
 * with the current values of parameters and stable functions substituted.
 */
struct Node *estimate_expression_value(struct PlannerInfo *root, struct Node *node);

struct Expr;
/* A stand-alone expression made ready for execution (constants folded, functions fixed). */
struct Expr *expression_planner(struct Expr *expr);

/* A copy of the expression with constant sub-expressions folded; root may be null. */
struct Node *eval_const_expressions(struct PlannerInfo *root, struct Node *node);

/*
 * A condition in canonical AND/OR form; with is_check a null result counts as true (the
 * semantics of a CHECK constraint), else as false.
 */
struct Expr *canonicalize_qual(struct Expr *qual, bool is_check);

/*
 * Adds to *varattnos the column numbers, offset by 7 so that system columns fit, of every
 * reference to range-table entry varno at the expression's own query level.
 */
void pull_varattnos(struct Node *node, Index varno, struct Bitmapset **varattnos);

/* ---- Selectivity of clauses ---- */

/*
 * The fraction of rows for which all the clauses (an implicit AND of expressions or
 * RestrictInfos) hold; varRelid names the relation being scanned, or 0.
 */
double clauselist_selectivity(struct PlannerInfo *root, struct List *clauses, int varRelid,
                              enum JoinKind jointype, struct SpecialJoinInfo *sjinfo);
/* The same for one clause. */
double clause_selectivity(struct PlannerInfo *root, struct Node *clause, int varRelid,
                          enum JoinKind jointype, struct SpecialJoinInfo *sjinfo);

/* ---- Functions called by an expression ---- */

/* Whether a function that is not immutable is called (sub-selects included). */
bool contain_mutable_functions(struct Node *clause);
/* The same after the expression has been made ready for execution. */
bool contain_mutable_functions_after_planning(struct Expr *expr);
/* Whether a volatile function is called (sub-selects included). */
bool contain_volatile_functions(struct Node *clause);
bool contain_volatile_functions_after_planning(struct Expr *expr);
/* Whether a volatile function other than nextval is called. */
bool contain_volatile_functions_not_nextval(struct Node *clause);

/* ---- Column references ---- */

/* Flags of pull_var_clause: what to do with aggregates, window functions and placeholders. */
#define VARPULL_INCLUDE_AGGREGATES 0x01   /* return Aggref and GroupingFunc nodes */
#define VARPULL_RECURSE_AGGREGATES 0x02   /* look inside them instead */
#define VARPULL_INCLUDE_WINDOWFUNCS 0x04  /* return WindowFunc nodes */
#define VARPULL_RECURSE_WINDOWFUNCS 0x08  /* look inside them instead */
#define VARPULL_INCLUDE_PLACEHOLDERS 0x10 /* return PlaceHolderVar nodes */
#define VARPULL_RECURSE_PLACEHOLDERS 0x20 /* look inside them instead */

/* The relations referenced at the node's own level (a Query or an expression). */
struct Bitmapset *pull_varnos(struct PlannerInfo *root, struct Node *node);
/* The relations referenced at the given level. */
struct Bitmapset *pull_varnos_of_level(struct PlannerInfo *root, struct Node *node,
                                       int levelsup);
/* The Var and PlaceHolderVar nodes of the given level, in walk order. */
struct List *pull_vars_of_level(struct Node *node, int levelsup);
/* The level-0 Var nodes (and per flags aggregates, window functions, placeholders). */
struct List *pull_var_clause(struct Node *node, int flags);
/* Whether a column reference of this level (or WHERE CURRENT OF) occurs. */
bool contain_var_clause(struct Node *node);
/* Whether a column reference of the given level occurs (sub-queries entered). */
bool contain_vars_of_level(struct Node *node, int levelsup);
/* Whether a reference to the OLD or NEW row of a RETURNING list occurs at this level. */
bool contain_vars_returning_old_or_new(struct Node *node);
/* The text position of the first column reference of that level with one, else -1. */
int locate_var_of_level(struct Node *node, int levelsup);
/* The tree with references to join outputs replaced by the expressions behind them. */
struct Node *flatten_join_alias_vars(struct PlannerInfo *root, struct Query *query,
                                     struct Node *node);
/* The tree with references to grouping outputs replaced by the grouping expressions. */
struct Node *flatten_group_exprs(struct PlannerInfo *root, struct Query *query,
                                 struct Node *node);

/* ---- Qual canonicalisation and predicate proofs ---- */

/* The logical negation of a non-null expression, built of the same kinds where possible. */
struct Expr *negate_clause(struct Expr *clause);

/*
 * Whether the clauses (an implicit AND) prove the predicate (an implicit AND): strongly,
 * that it is true whenever they are; weakly, that it is not false.
 */
bool predicate_implied_by(struct List *predicate_list, struct List *clause_list, bool weak);
/*
 * Whether the clauses prove the predicate false (strongly) or not true (weakly) whenever
 * they are true.
 */
bool predicate_refuted_by(struct List *predicate_list, struct List *clause_list, bool weak);

#endif /* OPTIMIZER_OPTIMIZER_H */
