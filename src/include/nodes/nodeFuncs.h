/*
 * nodes/nodeFuncs.h
 *    Properties of expression nodes: result type, type modifier and collations.
 *
 * PLACEHOLDER until the expression node properties are built: the properties of the
 * expression node types defined so far (Var, Const, Param, WindowFunc, FuncExpr, OpExpr,
 * DistinctExpr, NullIfExpr, ScalarArrayOpExpr, BoolExpr, RowExpr). A length-coercion call
 * is not recognised yet: every FuncExpr has typmod -1.
 */
#ifndef NODES_NODEFUNCS_H
#define NODES_NODEFUNCS_H

#include "nodes/nodes.h"

/* The result type of an expression; 0 for a null node. */
Oid exprType(const Node *expr);
/* Its type modifier, -1 when unknown. */
int32 exprTypmod(const Node *expr);
/* The collation of its result, 0 for none. */
Oid exprCollation(const Node *expr);
/* The collation its function should use, 0 for none. */
Oid exprInputCollation(const Node *expr);

#endif /* NODES_NODEFUNCS_H */
