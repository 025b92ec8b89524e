/*
 * fmgr_expr.cpp
 *    What a called function may learn about its actual call from the expression node the
 *    caller attached to its lookup record: result and argument types, which arguments are
 *    constant for the statement, the variadic flag, and operator-class options.
 *
 * Every question is answered with 0 or false rather than an error when the information is
 * absent (no lookup, no call expression, an expression kind without arguments, an argument
 * number out of range), since functions ask opportunistically.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "fmgr.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "utils/lsyscache.h"

/* The argument list of the expression kinds that carry arguments, else null. */
static List *
call_expr_arguments(Node *expr)
{
    switch (nodeTag(expr)) {
        case T_FuncExpr: return ((FuncExpr *) expr)->args;
        case T_OpExpr: return ((OpExpr *) expr)->args;
        case T_DistinctExpr: return ((DistinctExpr *) expr)->args;
        case T_ScalarArrayOpExpr: return ((ScalarArrayOpExpr *) expr)->args;
        case T_NullIfExpr: return ((NullIfExpr *) expr)->args;
        case T_WindowFunc: return ((WindowFunc *) expr)->args;
        default: return NIL;
    }
}

/* Argument n of the call, or null when the call has no such argument. */
static Node *
call_expr_argument(Node *expr, int argnum)
{
    if (expr == nullptr || argnum < 0)
        return nullptr;
    List *args = call_expr_arguments(expr);
    if (argnum >= list_length(args))
        return nullptr;
    return (Node *) list_nth(args, argnum);
}

Oid
get_fn_expr_rettype(FunctionLookup *lookup)
{
    if (lookup == nullptr || lookup->call_expr == nullptr)
        return InvalidOid;
    return exprType(lookup->call_expr);
}

Oid
get_fn_expr_argtype(FunctionLookup *lookup, int argnum)
{
    if (lookup == nullptr || lookup->call_expr == nullptr)
        return InvalidOid;
    return get_call_expr_argtype(lookup->call_expr, argnum);
}

Oid
get_call_expr_argtype(Node *expr, int argnum)
{
    Node *argument = call_expr_argument(expr, argnum);
    if (argument == nullptr)
        return InvalidOid;

    Oid type = exprType(argument);
    /* An array operator's function receives the array's elements, not the array. */
    if (IsA(expr, ScalarArrayOpExpr) && argnum == 1)
        type = get_base_element_type(type);
    return type;
}

bool
get_fn_expr_arg_stable(FunctionLookup *lookup, int argnum)
{
    if (lookup == nullptr || lookup->call_expr == nullptr)
        return false;
    return get_call_expr_arg_stable(lookup->call_expr, argnum);
}

/* A constant or an external parameter cannot change during the statement. */
bool
get_call_expr_arg_stable(Node *expr, int argnum)
{
    Node *argument = call_expr_argument(expr, argnum);
    if (argument == nullptr)
        return false;
    if (IsA(argument, Const))
        return true;
    return IsA(argument, Param) && ((Param *) argument)->paramkind == PARAM_EXTERN;
}

bool
get_fn_expr_variadic(FunctionLookup *lookup)
{
    if (lookup == nullptr || lookup->call_expr == nullptr)
        return false;
    if (IsA(lookup->call_expr, FuncExpr))
        return ((FuncExpr *) lookup->call_expr)->funcvariadic;
    return false;
}

/* Operator-class options travel as a bytea constant in place of a call expression. */
static Const *
opclass_options_constant(FunctionLookup *lookup)
{
    if (lookup == nullptr || lookup->call_expr == nullptr || !IsA(lookup->call_expr, Const))
        return nullptr;
    Const *constant = (Const *) lookup->call_expr;
    return constant->consttype == BYTEAOID ? constant : nullptr;
}

bool
has_fn_opclass_options(FunctionLookup *lookup)
{
    Const *constant = opclass_options_constant(lookup);
    return constant != nullptr && !constant->constisnull;
}

bytea *
get_fn_opclass_options(FunctionLookup *lookup)
{
    Const *constant = opclass_options_constant(lookup);
    if (constant == nullptr)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("operator class options info is absent in function call context"));
    if (constant->constisnull)
        return nullptr;
    return DatumGetByteaP(constant->constvalue);
}

void
set_fn_opclass_options(FunctionLookup *lookup, bytea *options)
{
    lookup->call_expr = (Node *) makeConst(BYTEAOID, -1, InvalidOid, -1,
                                           PointerGetDatum(options), options == nullptr, false);
}
