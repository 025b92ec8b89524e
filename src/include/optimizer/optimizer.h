/*
 * optimizer/optimizer.h
 *    What the planner offers code outside it: expression simplification for estimation.
 *
 * PLACEHOLDER until the planner exists: only estimate_expression_value, which does not
 * simplify yet (see clauses.cpp), and expression_planner, which does not plan yet (see
 * planner.cpp).
 */
#ifndef OPTIMIZER_OPTIMIZER_H
#define OPTIMIZER_OPTIMIZER_H

struct Node;
struct PlannerInfo;

/*
 * A simplified copy of the expression for estimation: folded to a constant where possible,
 * with the current values of parameters and stable functions substituted.
 */
struct Node *estimate_expression_value(struct PlannerInfo *root, struct Node *node);

struct Expr;
/* A stand-alone expression made ready for execution (constants folded, functions fixed). */
struct Expr *expression_planner(struct Expr *expr);

#endif /* OPTIMIZER_OPTIMIZER_H */
