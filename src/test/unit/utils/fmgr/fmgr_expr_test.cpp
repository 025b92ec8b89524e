/*
 * fmgr_expr_test.cpp
 *    What a function learns about its call from the expression node: argument and result
 *    types, stable arguments, the variadic flag and operator-class options, including the
 *    absent-information answers.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "catalog/qz_type.h"
#include "error_capture.h"
#include "fmgr.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"

namespace {

Const *
int4_constant(int32 value)
{
    return makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(value), false, true);
}

Param *
parameter(ParamKind kind, Oid type)
{
    Param *param = makeNode(Param);
    param->paramkind = kind;
    param->paramid = 1;
    param->paramtype = type;
    param->paramtypmod = -1;
    return param;
}

Var *
column(Oid type)
{
    Var *var = makeNode(Var);
    var->varno = 1;
    var->varattno = 1;
    var->vartype = type;
    var->vartypmod = -1;
    return var;
}

/* f(1, $1::text, t.c::name) returning int8. */
FuncExpr *
sample_call()
{
    FuncExpr *call = makeNode(FuncExpr);
    call->funcid = 99100;
    call->funcresulttype = INT8OID;
    call->args = list_make3_impl(T_List, list_make_ptr_cell(int4_constant(1)),
                                 list_make_ptr_cell(parameter(PARAM_EXTERN, TEXTOID)),
                                 list_make_ptr_cell(column(NAMEOID)));
    return call;
}

FunctionLookup
lookup_with(Node *call_expr)
{
    FunctionLookup lookup = {};
    lookup.function_id = 99100;
    lookup.memory_context = CurrentMemoryContext;
    lookup.call_expr = call_expr;
    return lookup;
}

TEST(CallExpression, AbsentInformationIsZeroOrFalse)
{
    FunctionLookup no_expr = lookup_with(nullptr);
    EXPECT_EQ(get_fn_expr_rettype(nullptr), InvalidOid);
    EXPECT_EQ(get_fn_expr_rettype(&no_expr), InvalidOid);
    EXPECT_EQ(get_fn_expr_argtype(nullptr, 0), InvalidOid);
    EXPECT_EQ(get_fn_expr_argtype(&no_expr, 0), InvalidOid);
    EXPECT_FALSE(get_fn_expr_arg_stable(&no_expr, 0));
    EXPECT_FALSE(get_fn_expr_variadic(&no_expr));
    EXPECT_FALSE(get_fn_expr_variadic(nullptr));
    EXPECT_EQ(get_call_expr_argtype(nullptr, 0), InvalidOid);
}

TEST(CallExpression, ArgumentAndResultTypes)
{
    FunctionLookup lookup = lookup_with((Node *) sample_call());

    EXPECT_EQ(get_fn_expr_rettype(&lookup), (Oid) INT8OID);
    struct
    {
        int argnum;
        Oid type;
        bool stable;
    } const cases[] = {
        {0, INT4OID, true},     /* a constant */
        {1, TEXTOID, true},     /* an external parameter */
        {2, NAMEOID, false},    /* a column changes from row to row */
        {3, InvalidOid, false}, /* past the list */
        {-1, InvalidOid, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(get_fn_expr_argtype(&lookup, c.argnum), c.type) << c.argnum;
        EXPECT_EQ(get_fn_expr_arg_stable(&lookup, c.argnum), c.stable) << c.argnum;
    }

    /* A parameter computed by the executor may change during the statement. */
    FuncExpr *call = sample_call();
    list_nth_cell(call->args, 1)->ptr_value = parameter(PARAM_EXEC, TEXTOID);
    EXPECT_FALSE(get_call_expr_arg_stable((Node *) call, 1));
}

TEST(CallExpression, OnlyCallKindsCarryArguments)
{
    List *args = list_make2_impl(T_List, list_make_ptr_cell(int4_constant(1)),
                                 list_make_ptr_cell(column(TEXTOID)));

    OpExpr *op = makeNode(OpExpr);
    op->args = args;
    DistinctExpr *distinct = makeNode(DistinctExpr);
    distinct->args = args;
    NullIfExpr *nullif = makeNode(NullIfExpr);
    nullif->args = args;
    WindowFunc *window = makeNode(WindowFunc);
    window->args = args;
    for (Node *expr : {(Node *) op, (Node *) distinct, (Node *) nullif, (Node *) window}) {
        EXPECT_EQ(get_call_expr_argtype(expr, 0), (Oid) INT4OID) << nodeTag(expr);
        EXPECT_EQ(get_call_expr_argtype(expr, 1), (Oid) TEXTOID) << nodeTag(expr);
        EXPECT_TRUE(get_call_expr_arg_stable(expr, 0));
    }

    BoolExpr *boolean = makeNode(BoolExpr);
    boolean->args = args;
    EXPECT_EQ(get_call_expr_argtype((Node *) boolean, 0), InvalidOid);
    EXPECT_FALSE(get_call_expr_arg_stable((Node *) boolean, 0));
    EXPECT_EQ(get_call_expr_argtype((Node *) int4_constant(3), 0), InvalidOid);

    /* An array operator's second argument is typed by the array's element type. */
    ScalarArrayOpExpr *array_op = makeNode(ScalarArrayOpExpr);
    array_op->args = list_make2_impl(T_List, list_make_ptr_cell(int4_constant(1)),
                                     list_make_ptr_cell(column(ANYARRAYOID)));
    EXPECT_EQ(get_call_expr_argtype((Node *) array_op, 0), (Oid) INT4OID);
    /* No type catalog yet: the array type has no known element type. */
    EXPECT_EQ(get_call_expr_argtype((Node *) array_op, 1), InvalidOid);
}

TEST(CallExpression, VariadicFlag)
{
    FuncExpr *call = sample_call();
    FunctionLookup lookup = lookup_with((Node *) call);
    EXPECT_FALSE(get_fn_expr_variadic(&lookup));
    call->funcvariadic = true;
    EXPECT_TRUE(get_fn_expr_variadic(&lookup));

    OpExpr *op = makeNode(OpExpr);
    FunctionLookup op_lookup = lookup_with((Node *) op);
    EXPECT_FALSE(get_fn_expr_variadic(&op_lookup));
}

TEST(CallExpression, OperatorClassOptions)
{
    FunctionLookup lookup = lookup_with(nullptr);
    EXPECT_FALSE(has_fn_opclass_options(&lookup));
    ErrorData *error = capture_error([&] { get_fn_opclass_options(&lookup); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "operator class options info is absent in function call context");
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);

    /* A constant of another type carries no options either. */
    lookup.call_expr = (Node *) int4_constant(5);
    EXPECT_FALSE(has_fn_opclass_options(&lookup));
    EXPECT_NE(capture_error([&] { get_fn_opclass_options(&lookup); }), nullptr);

    /* Options given with a short header are stored expanded. */
    char short_options[] = {(char) ((4 << 1) | 1), 'x', 'y', 'z'};
    set_fn_opclass_options(&lookup, (bytea *) short_options);
    ASSERT_TRUE(has_fn_opclass_options(&lookup));
    Const *constant = (Const *) lookup.call_expr;
    EXPECT_EQ(constant->consttypmod, -1);
    EXPECT_EQ(constant->constcollid, InvalidOid);
    EXPECT_EQ(constant->constlen, -1);
    EXPECT_FALSE(constant->constbyval);
    bytea *options = get_fn_opclass_options(&lookup);
    ASSERT_TRUE(VARATT_IS_4B_U(options));
    EXPECT_EQ(std::string(VARDATA(options), VARSIZE(options) - VARHDRSZ), "xyz");

    set_fn_opclass_options(&lookup, nullptr);
    EXPECT_FALSE(has_fn_opclass_options(&lookup));
    EXPECT_EQ(get_fn_opclass_options(&lookup), nullptr);
}

} // namespace
