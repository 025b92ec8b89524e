/*
 * nodeFuncs.cpp
 *    Properties of expression nodes.
 *
 * PLACEHOLDER until the expression node properties are built: the node types defined so far
 * are handled; any other is "unrecognized node type" where the full version raises it too.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "nodes/expr_nodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"

Oid
exprType(const Node *expr)
{
    if (expr == nullptr)
        return InvalidOid;
    switch (nodeTag(expr)) {
        case T_Var: return ((const Var *) expr)->vartype;
        case T_Const: return ((const Const *) expr)->consttype;
        case T_Param: return ((const Param *) expr)->paramtype;
        case T_WindowFunc: return ((const WindowFunc *) expr)->wintype;
        case T_FuncExpr: return ((const FuncExpr *) expr)->funcresulttype;
        case T_OpExpr: return ((const OpExpr *) expr)->opresulttype;
        case T_DistinctExpr: return ((const DistinctExpr *) expr)->opresulttype;
        case T_NullIfExpr: return ((const NullIfExpr *) expr)->opresulttype;
        case T_ScalarArrayOpExpr:
        case T_BoolExpr: return BOOLOID;
        case T_RowExpr: return ((const RowExpr *) expr)->row_typeid;
        default: break;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
}

int32
exprTypmod(const Node *expr)
{
    if (expr == nullptr)
        return -1;
    switch (nodeTag(expr)) {
        case T_Var: return ((const Var *) expr)->vartypmod;
        case T_Const: return ((const Const *) expr)->consttypmod;
        case T_Param: return ((const Param *) expr)->paramtypmod;
        case T_NullIfExpr:
            return exprTypmod((const Node *) linitial(((const NullIfExpr *) expr)->args));
        default: return -1;
    }
}

Oid
exprCollation(const Node *expr)
{
    if (expr == nullptr)
        return InvalidOid;
    switch (nodeTag(expr)) {
        case T_Var: return ((const Var *) expr)->varcollid;
        case T_Const: return ((const Const *) expr)->constcollid;
        case T_Param: return ((const Param *) expr)->paramcollid;
        case T_WindowFunc: return ((const WindowFunc *) expr)->wincollid;
        case T_FuncExpr: return ((const FuncExpr *) expr)->funccollid;
        case T_OpExpr: return ((const OpExpr *) expr)->opcollid;
        case T_NullIfExpr: return ((const NullIfExpr *) expr)->opcollid;
        case T_DistinctExpr:
        case T_ScalarArrayOpExpr:
        case T_BoolExpr:
        case T_RowExpr: return InvalidOid;
        default: break;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
}

Oid
exprInputCollation(const Node *expr)
{
    if (expr == nullptr)
        return InvalidOid;
    switch (nodeTag(expr)) {
        case T_WindowFunc: return ((const WindowFunc *) expr)->inputcollid;
        case T_FuncExpr: return ((const FuncExpr *) expr)->inputcollid;
        case T_OpExpr: return ((const OpExpr *) expr)->inputcollid;
        case T_DistinctExpr: return ((const DistinctExpr *) expr)->inputcollid;
        case T_NullIfExpr: return ((const NullIfExpr *) expr)->inputcollid;
        case T_ScalarArrayOpExpr: return ((const ScalarArrayOpExpr *) expr)->inputcollid;
        default: return InvalidOid;
    }
}
