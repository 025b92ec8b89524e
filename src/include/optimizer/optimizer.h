/*
 * optimizer/optimizer.h
 *    What the planner offers code outside it: expression simplification for estimation.
 *
 * PLACEHOLDER until the planner exists: estimate_expression_value and
 * eval_const_expressions, which do not simplify yet (see clauses.cpp), canonicalize_qual,
 * which does not rearrange yet (see prep/prepqual.cpp), expression_planner, which does not
 * plan yet (see planner.cpp), and pull_varattnos (see util/var.cpp).
 */
#ifndef OPTIMIZER_OPTIMIZER_H
#define OPTIMIZER_OPTIMIZER_H

struct Bitmapset;
struct Expr;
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

#endif /* OPTIMIZER_OPTIMIZER_H */
