/*
 * exec_expr_test.cpp
 *    Compiled expression programs over hand-built expression trees, evaluated in a fresh
 *    executor state: constants, columns of the scan, inner and outer rows, strict and
 *    non-strict calls with nulls, three-valued AND/OR/NOT, CASE, COALESCE, NULLIF, IS
 *    DISTINCT, null and boolean tests, quals and CHECK semantics, projections, jumps that
 *    survive the step array moving, the first-run column check, and an ERROR raised by a
 *    called function leaving the program usable.
 */
#include <gtest/gtest.h>

#include "../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include <optional>
#include <string>
#include <vector>

#include "catalog/qz_type.h"
#include "error_capture.h"
#include "executor/execExpr.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "nodes/makefuncs.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

/* A SQL value in the tests: nullopt is null. */
using ExprTestValue = std::optional<int32>;

class ExecExprTest : public testing::Test
{
protected:
    void SetUp() override
    {
        names_ = std::make_unique<NameLookupRows>(session_.catalogs(),
                                                  std::initializer_list<std::pair<Oid, const char *>>{});
        const PlaceholderTypeRow types[] = {
            {.oid = INT4OID, .name = "integer", .typlen = 4, .typbyval = true, .typtype = 'b',
             .typisdefined = true, .typalign = 'i'},
            {.oid = BOOLOID, .name = "boolean", .typlen = 1, .typbyval = true, .typtype = 'b',
             .typisdefined = true, .typalign = 'c'},
            {.oid = TEXTOID, .name = "text", .typlen = -1, .typbyval = false, .typtype = 'b',
             .typisdefined = true, .typalign = 'i', .typstorage = 'x'},
            {.oid = RECORDOID, .name = "record", .typlen = -1, .typbyval = false,
             .typtype = 'p', .typisdefined = true, .typalign = 'd', .typstorage = 'x'},
        };
        for (const PlaceholderTypeRow &row : types)
            placeholder_catalog_add_type(&row);
        estate_ = CreateExecutorState();
        saved_ = MemoryContextSwitchTo(estate_->query_context);
        econtext_ = CreateExprContext(estate_);
        desc_ = CreateTemplateTupleDesc(2);
        TupleDescInitBuiltinEntry(desc_, 1, "a", INT4OID, -1, 0);
        TupleDescInitBuiltinEntry(desc_, 2, "b", INT4OID, -1, 0);
        scan_ = MakeSingleTupleTableSlot(desc_, &TTSOpsVirtual);
        inner_ = MakeSingleTupleTableSlot(desc_, &TTSOpsVirtual);
        outer_ = MakeSingleTupleTableSlot(desc_, &TTSOpsVirtual);
        econtext_->scan_tuple = scan_;
        econtext_->inner_tuple = inner_;
        econtext_->outer_tuple = outer_;
    }

    void TearDown() override
    {
        MemoryContextSwitchTo(saved_);
        FreeExecutorState(estate_);
        placeholder_catalog_clear();
        names_.reset();
    }

    static void store_row(TupleTableSlot *slot, ExprTestValue a, ExprTestValue b)
    {
        slot_clear(slot);
        slot->values[0] = Int32GetDatum(a.value_or(0));
        slot->isnull[0] = !a.has_value();
        slot->values[1] = Int32GetDatum(b.value_or(0));
        slot->isnull[1] = !b.has_value();
        ExecStoreVirtualTuple(slot);
    }

    static Expr *integer(ExprTestValue value)
    {
        return reinterpret_cast<Expr *>(makeConst(INT4OID, -1, InvalidOid, 4,
                                                  Int32GetDatum(value.value_or(0)),
                                                  !value.has_value(), true));
    }

    static Expr *boolean(std::optional<bool> value)
    {
        return reinterpret_cast<Expr *>(makeBoolConst(value.value_or(false), !value.has_value()));
    }

    static Expr *column(int32 varno, int16 attno, Oid type = INT4OID)
    {
        return reinterpret_cast<Expr *>(makeVar(varno, attno, type, -1, InvalidOid, 0));
    }

    static Expr *op(Oid funcid, Oid result_type, std::vector<Expr *> args)
    {
        OpExpr *expr = makeNode(OpExpr);
        expr->opfuncid = funcid;
        expr->opresulttype = result_type;
        for (Expr *arg : args)
            expr->args = lappend(expr->args, arg);
        return reinterpret_cast<Expr *>(expr);
    }

    static Expr *bool_expr(BoolOpKind kind, std::vector<Expr *> args)
    {
        List *list = nullptr;
        for (Expr *arg : args)
            list = lappend(list, arg);
        return reinterpret_cast<Expr *>(makeBoolExpr(kind, list, -1));
    }

    ExprTestValue run(CompiledExpr *program)
    {
        bool isnull = false;
        Datum value = ExecRunExpr(program, econtext_, &isnull);
        if (isnull)
            return std::nullopt;
        return DatumGetInt32(value);
    }

    ExprTestValue eval(Expr *expr) { return run(ExecInitExpr(expr, nullptr)); }

    /* Booleans as 0/1, null as nullopt. */
    std::optional<bool> eval_bool(Expr *expr)
    {
        ExprTestValue result = eval(expr);
        if (!result.has_value())
            return std::nullopt;
        return *result != 0;
    }

    CatalogSession session_;
    std::unique_ptr<NameLookupRows> names_;
    MemoryContext saved_ = nullptr;
    ExecutorState *estate_ = nullptr;
    ExprContext *econtext_ = nullptr;
    TupleDesc desc_ = nullptr;
    TupleTableSlot *scan_ = nullptr;
    TupleTableSlot *inner_ = nullptr;
    TupleTableSlot *outer_ = nullptr;
};

TEST_F(ExecExprTest, NoExpressionGivesNoProgramThatPasses)
{
    EXPECT_EQ(ExecInitExpr(nullptr, nullptr), nullptr);
    EXPECT_EQ(ExecInitQual(nullptr, nullptr), nullptr);
    EXPECT_EQ(ExecInitCheck(nullptr, nullptr), nullptr);
    EXPECT_TRUE(ExecRunQual(nullptr, econtext_));
    EXPECT_TRUE(ExecCheck(nullptr, econtext_));
}

TEST_F(ExecExprTest, ConstantsNeedNoRowAndKeepTheirNullFlag)
{
    /* No slot at all: a constant program must not touch any input. */
    econtext_->scan_tuple = econtext_->inner_tuple = econtext_->outer_tuple = nullptr;
    CompiledExpr *seven = ExecInitExpr(integer(7), nullptr);
    EXPECT_EQ(seven->step_count, 2);
    EXPECT_EQ(run(seven), 7);
    EXPECT_EQ(run(seven), 7);
    EXPECT_EQ(eval(integer(std::nullopt)), std::nullopt);
}

TEST_F(ExecExprTest, ColumnsComeFromTheirOwnSlots)
{
    store_row(scan_, 1, 2);
    store_row(inner_, 10, std::nullopt);
    store_row(outer_, 100, 200);

    EXPECT_EQ(eval(column(1, 2)), 2);
    EXPECT_EQ(eval(column(INNER_VAR, 1)), 10);
    EXPECT_EQ(eval(column(INNER_VAR, 2)), std::nullopt);
    EXPECT_EQ(eval(column(OUTER_VAR, 2)), 200);
    /* Through the general loop: one call reading all three slots. */
    Expr *sum = op(F_INT4PL, INT4OID,
                   {op(F_INT4PL, INT4OID, {column(1, 1), column(INNER_VAR, 1)}),
                    column(OUTER_VAR, 1)});
    CompiledExpr *program = ExecInitExpr(sum, nullptr);
    EXPECT_EQ(run(program), 111);
    store_row(scan_, 2, 2);
    EXPECT_EQ(run(program), 112);
}

TEST_F(ExecExprTest, StrictCallsYieldNullOnAnyNullArgument)
{
    store_row(scan_, std::nullopt, 5);
    struct Case
    {
        Expr *expr;
        ExprTestValue expected;
    } cases[] = {
        {op(F_INT4PL, INT4OID, {integer(1), integer(2)}), 3},
        {op(F_INT4PL, INT4OID, {integer(1), integer(std::nullopt)}), std::nullopt},
        {op(F_INT4PL, INT4OID, {column(1, 1), column(1, 2)}), std::nullopt},
        {op(F_INT4PL, INT4OID, {column(1, 2), column(1, 2)}), 10},
        /* The null argument must keep the divisor from ever being looked at. */
        {op(F_INT4DIV, INT4OID, {column(1, 1), integer(0)}), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(c.expr), c.expected);
}

/* A non-strict function: the number of null arguments it was called with. */
Datum
exec_expr_test_count_nulls(QZ_FUNCTION_ARGS)
{
    int32 count = 0;
    for (int i = 0; i < QZ_NARGS(); i++)
        count += QZ_ARGISNULL(i) ? 1 : 0;
    return Int32GetDatum(count);
}

TEST_F(ExecExprTest, NonStrictCallsSeeTheirNullArguments)
{
    /* Hand-built: no built-in non-strict function takes plain arguments. */
    CompiledExpr *program = makeNode(CompiledExpr);
    auto *lookup = static_cast<FunctionLookup *>(palloc0(sizeof(FunctionLookup)));
    lookup->entry = exec_expr_test_count_nulls;
    lookup->arg_count = 3;
    auto *call = static_cast<FunctionCallRecord *>(palloc0(SizeForFunctionCallRecord(3)));
    InitFunctionCallRecord(*call, lookup, 3, InvalidOid, nullptr, nullptr);
    for (int i = 0; i < 3; i++) {
        ExprStep argument = {};
        argument.opcode = XOP_VAR_SCAN;
        argument.value_out = &call->args[i].value;
        argument.null_out = &call->args[i].is_null;
        argument.d.var.column = i % 2;
        argument.d.var.type = INT4OID;
        ExprEvalPushStep(program, &argument);
    }
    ExprStep step = {};
    step.opcode = XOP_CALL;
    step.value_out = &program->result_value;
    step.null_out = &program->result_is_null;
    step.d.call = {lookup, call, lookup->entry, 3, false};
    ExprEvalPushStep(program, &step);
    ExprStep end = {};
    end.opcode = XOP_END_WITH_RESULT;
    ExprEvalPushStep(program, &end);
    ExecReadyInterpretedExpr(program);

    store_row(scan_, std::nullopt, 4);
    EXPECT_EQ(run(program), 2);
    store_row(scan_, 1, std::nullopt);
    EXPECT_EQ(run(program), 1);
    store_row(scan_, 1, 2);
    EXPECT_EQ(run(program), 0);
}

TEST_F(ExecExprTest, AndOrNotFollowThreeValuedLogic)
{
    using Tri = std::optional<bool>;
    const Tri values[] = {true, false, std::nullopt};
    auto model_and = [](std::vector<Tri> args) -> Tri {
        bool any_null = false;
        for (Tri v : args) {
            if (v.has_value() && !*v)
                return false;
            any_null |= !v.has_value();
        }
        return any_null ? Tri() : Tri(true);
    };
    auto model_or = [](std::vector<Tri> args) -> Tri {
        bool any_null = false;
        for (Tri v : args) {
            if (v.has_value() && *v)
                return true;
            any_null |= !v.has_value();
        }
        return any_null ? Tri() : Tri(false);
    };
    for (Tri a : values) {
        for (Tri b : values) {
            for (Tri c : values) {
                std::vector<Tri> args = {a, b, c};
                EXPECT_EQ(eval_bool(bool_expr(AND_EXPR, {boolean(a), boolean(b), boolean(c)})),
                          model_and(args));
                EXPECT_EQ(eval_bool(bool_expr(OR_EXPR, {boolean(a), boolean(b), boolean(c)})),
                          model_or(args));
            }
        }
        Tri negated = a.has_value() ? Tri(!*a) : Tri();
        EXPECT_EQ(eval_bool(bool_expr(NOT_EXPR, {boolean(a)})), negated);
    }
    /* A false argument ends the AND before a later one could fail. */
    Expr *failing = op(F_INT4EQ, BOOLOID, {op(F_INT4DIV, INT4OID, {integer(1), integer(0)}),
                                           integer(1)});
    EXPECT_EQ(eval_bool(bool_expr(AND_EXPR, {boolean(std::nullopt), boolean(false), failing})),
              false);
}

TEST_F(ExecExprTest, JumpsSurviveTheStepArrayMoving)
{
    /* Far more than the first 16 steps: the array is reallocated while jumps are pending. */
    std::vector<Expr *> args;
    for (int i = 0; i < 40; i++)
        args.push_back(boolean(i == 39));
    CompiledExpr *program = ExecInitExpr(bool_expr(OR_EXPR, args), nullptr);
    EXPECT_GT(program->step_capacity, 16);
    EXPECT_EQ(run(program), 1);

    std::vector<Expr *> and_args(40, boolean(true));
    and_args[30] = boolean(false);
    EXPECT_EQ(eval_bool(bool_expr(AND_EXPR, and_args)), false);
}

TEST_F(ExecExprTest, CaseChoosesTheFirstTrueBranch)
{
    auto searched = [&](Expr *else_result) {
        CaseExpr *expr = makeNode(CaseExpr);
        expr->casetype = INT4OID;
        for (int i = 1; i <= 2; i++) {
            CaseWhen *when = makeNode(CaseWhen);
            when->expr = reinterpret_cast<Node *>(
                op(F_INT4EQ, BOOLOID, {column(1, 1), integer(i)}));
            when->result = reinterpret_cast<Node *>(integer(i * 10));
            expr->args = lappend(expr->args, when);
        }
        expr->defresult = reinterpret_cast<Node *>(else_result);
        return reinterpret_cast<Expr *>(expr);
    };
    CompiledExpr *with_else = ExecInitExpr(searched(integer(99)), nullptr);
    CompiledExpr *without_else = ExecInitExpr(searched(nullptr), nullptr);
    struct Case
    {
        ExprTestValue input;
        ExprTestValue with_else;
        ExprTestValue without_else;
    } cases[] = {
        {1, 10, 10},
        {2, 20, 20},
        {3, 99, std::nullopt},
        /* A null condition is not true: it falls through like false. */
        {std::nullopt, 99, std::nullopt},
    };
    for (const Case &c : cases) {
        store_row(scan_, c.input, 0);
        EXPECT_EQ(run(with_else), c.with_else);
        EXPECT_EQ(run(without_else), c.without_else);
    }
}

TEST_F(ExecExprTest, SimpleCaseComparesTheTestValueOnce)
{
    /* CASE a + b WHEN 3 THEN 30 WHEN 5 THEN 50 ELSE 0 END */
    CaseExpr *expr = makeNode(CaseExpr);
    expr->casetype = INT4OID;
    expr->arg = reinterpret_cast<Node *>(op(F_INT4PL, INT4OID, {column(1, 1), column(1, 2)}));
    for (int key : {3, 5}) {
        CaseTestExpr *placeholder = makeNode(CaseTestExpr);
        placeholder->typeId = INT4OID;
        CaseWhen *when = makeNode(CaseWhen);
        when->expr = reinterpret_cast<Node *>(op(
            F_INT4EQ, BOOLOID, {reinterpret_cast<Expr *>(placeholder), integer(key)}));
        when->result = reinterpret_cast<Node *>(integer(key * 10));
        expr->args = lappend(expr->args, when);
    }
    expr->defresult = reinterpret_cast<Node *>(integer(0));
    CompiledExpr *program = ExecInitExpr(reinterpret_cast<Expr *>(expr), nullptr);

    int additions = 0;
    for (int i = 0; i < program->step_count; i++)
        additions += program->steps[i].opcode >= XOP_CALL &&
                             program->steps[i].opcode <= XOP_CALL_STRICT_TRACKED &&
                             program->steps[i].d.call.lookup->function_id == F_INT4PL
                         ? 1
                         : 0;
    EXPECT_EQ(additions, 1);
    store_row(scan_, 1, 2);
    EXPECT_EQ(run(program), 30);
    store_row(scan_, 2, 3);
    EXPECT_EQ(run(program), 50);
    store_row(scan_, 2, 2);
    EXPECT_EQ(run(program), 0);
    store_row(scan_, std::nullopt, 2);
    EXPECT_EQ(run(program), 0);
}

TEST_F(ExecExprTest, CoalesceStopsAtTheFirstNonNull)
{
    auto coalesce = [](std::vector<Expr *> args) {
        CoalesceExpr *expr = makeNode(CoalesceExpr);
        expr->coalescetype = INT4OID;
        for (Expr *arg : args)
            expr->args = lappend(expr->args, arg);
        return reinterpret_cast<Expr *>(expr);
    };
    store_row(scan_, std::nullopt, 4);
    EXPECT_EQ(eval(coalesce({integer(std::nullopt), column(1, 1), integer(3), integer(4)})), 3);
    EXPECT_EQ(eval(coalesce({column(1, 1), column(1, 2)})), 4);
    EXPECT_EQ(eval(coalesce({integer(std::nullopt), column(1, 1)})), std::nullopt);
    /* Later arguments are not evaluated: the division by zero never runs. */
    EXPECT_EQ(eval(coalesce({integer(1), op(F_INT4DIV, INT4OID, {integer(1), integer(0)})})),
              1);
}

TEST_F(ExecExprTest, NullIfAndIsDistinct)
{
    auto two_args = [](NodeTag tag, Oid funcid, Expr *left, Expr *right) {
        /* DistinctExpr and NullIfExpr share the operator-call layout. */
        OpExpr *expr = reinterpret_cast<OpExpr *>(op(funcid, BOOLOID, {left, right}));
        expr->type = tag;
        if (tag == T_NullIfExpr)
            expr->opresulttype = INT4OID;
        return reinterpret_cast<Expr *>(expr);
    };
    const ExprTestValue none = std::nullopt;
    struct Case
    {
        ExprTestValue left, right;
        ExprTestValue null_if;
        bool distinct;
    } cases[] = {
        {1, 1, none, false},
        {1, 2, 1, true},
        {1, none, 1, true},
        {none, 1, none, true},
        {none, none, none, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.left.value_or(-1) << "," << c.right.value_or(-1));
        EXPECT_EQ(eval(two_args(T_NullIfExpr, F_INT4EQ, integer(c.left), integer(c.right))),
                  c.null_if);
        EXPECT_EQ(eval_bool(two_args(T_DistinctExpr, F_INT4EQ, integer(c.left),
                                     integer(c.right))),
                  c.distinct);
    }
    /* NULLIF(null, 0) never calls the function: division by zero would raise. */
    EXPECT_EQ(eval(two_args(T_NullIfExpr, F_INT4DIV, integer(none), integer(0))), none);
}

TEST_F(ExecExprTest, NullAndBooleanTestsNeverYieldNull)
{
    using Tri = std::optional<bool>;
    auto boolean_test = [&](BoolTestKind kind, Tri input) {
        BooleanTest *test = makeNode(BooleanTest);
        test->arg = reinterpret_cast<Node *>(boolean(input));
        test->booltesttype = kind;
        return eval_bool(reinterpret_cast<Expr *>(test));
    };
    auto null_test = [&](NullTestKind kind, Tri input) {
        NullTest *test = makeNode(NullTest);
        test->arg = reinterpret_cast<Node *>(boolean(input));
        test->nulltesttype = kind;
        return eval_bool(reinterpret_cast<Expr *>(test));
    };
    const Tri inputs[] = {true, false, std::nullopt};
    for (Tri input : inputs) {
        bool is_true = input.has_value() && *input;
        bool is_false = input.has_value() && !*input;
        bool unknown = !input.has_value();
        EXPECT_EQ(boolean_test(IS_TRUE, input), is_true);
        EXPECT_EQ(boolean_test(IS_NOT_TRUE, input), !is_true);
        EXPECT_EQ(boolean_test(IS_FALSE, input), is_false);
        EXPECT_EQ(boolean_test(IS_NOT_FALSE, input), !is_false);
        EXPECT_EQ(boolean_test(IS_UNKNOWN, input), unknown);
        EXPECT_EQ(boolean_test(IS_NOT_UNKNOWN, input), !unknown);
        EXPECT_EQ(null_test(IS_NULL, input), unknown);
        EXPECT_EQ(null_test(IS_NOT_NULL, input), !unknown);
    }
}

TEST_F(ExecExprTest, QualTreatsNullAsFalseAndCheckAsPass)
{
    Expr *equal = op(F_INT4EQ, BOOLOID, {column(1, 1), integer(1)});
    CompiledExpr *qual = ExecInitQual(list_make1(equal), nullptr);
    CompiledExpr *check = ExecInitCheck(list_make1(equal), nullptr);
    CompiledExpr *one_clause = ExecInitQual(list_make1(boolean(true)), nullptr);
    EXPECT_EQ(one_clause->step_count, 3);
    EXPECT_EQ(one_clause->steps[1].opcode, XOP_QUAL_CHECK);

    store_row(scan_, 1, 0);
    EXPECT_TRUE(ExecRunQual(qual, econtext_));
    EXPECT_TRUE(ExecCheck(check, econtext_));
    store_row(scan_, 2, 0);
    EXPECT_FALSE(ExecRunQual(qual, econtext_));
    EXPECT_FALSE(ExecCheck(check, econtext_));
    store_row(scan_, std::nullopt, 0);
    EXPECT_FALSE(ExecRunQual(qual, econtext_));
    EXPECT_TRUE(ExecCheck(check, econtext_));

    /* The first failing clause ends the qual: the second would divide by zero. */
    Expr *divides = op(F_INT4EQ, BOOLOID, {op(F_INT4DIV, INT4OID, {integer(1), column(1, 2)}),
                                           integer(1)});
    CompiledExpr *two = ExecInitQual(list_make2(equal, divides), nullptr);
    store_row(scan_, 2, 0);
    EXPECT_FALSE(ExecRunQual(two, econtext_));
}

TEST_F(ExecExprTest, ErrorInCalledFunctionLeavesProgramUsable)
{
    CompiledExpr *program =
        ExecInitExpr(op(F_INT4DIV, INT4OID, {column(1, 1), column(1, 2)}), nullptr);
    store_row(scan_, 6, 0);
    ErrorData *error = capture_error([&] { run(program); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "division by zero");
    store_row(scan_, 6, 3);
    EXPECT_EQ(run(program), 2);
    store_row(scan_, 6, 0);
    EXPECT_NE(capture_error([&] { run(program); }), nullptr);
    store_row(scan_, 8, 2);
    EXPECT_EQ(run(program), 4);
}

TEST_F(ExecExprTest, FirstRunRefusesAColumnOfAnotherType)
{
    store_row(scan_, 1, 2);
    CompiledExpr *program = ExecInitExpr(column(1, 2, TEXTOID), nullptr);
    for (int attempt = 0; attempt < 2; attempt++) {
        ErrorData *error = capture_error([&] { run(program); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "attribute 2 of type record has wrong type");
        EXPECT_STREQ(error->detail, "Table has type integer, but query expects text.");
        EXPECT_EQ(error->sqlstate, ERRCODE_DATATYPE_MISMATCH);
    }
    ErrorData *beyond = capture_error([&] { run(ExecInitExpr(column(1, 3), nullptr)); });
    ASSERT_NE(beyond, nullptr);
    EXPECT_STREQ(beyond->message, "attribute number 3 exceeds number of columns 2");
}

TEST_F(ExecExprTest, FunctionArgumentLimit)
{
    auto call_with = [](int count) {
        FuncExpr *call = makeNode(FuncExpr);
        call->funcid = F_INT4PL;
        call->funcresulttype = INT4OID;
        for (int i = 0; i < count; i++)
            call->args = lappend(call->args, integer(i));
        return reinterpret_cast<Expr *>(call);
    };
    EXPECT_NE(ExecInitExpr(call_with(100), nullptr), nullptr);
    ErrorData *error = capture_error([&] { ExecInitExpr(call_with(101), nullptr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot pass more than 100 arguments to a function");
    EXPECT_EQ(error->sqlstate, ERRCODE_TOO_MANY_ARGUMENTS);
}

TEST_F(ExecExprTest, ProjectionCopiesColumnsAndEvaluatesTheRest)
{
    TupleTableSlot *result = MakeSingleTupleTableSlot(desc_, &TTSOpsVirtual);
    auto entry = [](Expr *expr, int16 resno) {
        TargetEntry *target = makeNode(TargetEntry);
        target->expr = reinterpret_cast<Node *>(expr);
        target->resno = resno;
        return target;
    };
    List *targets = list_make2(entry(column(1, 2), 1),
                               entry(op(F_INT4PL, INT4OID, {column(1, 1), integer(1)}), 2));
    ProjectionInfo *projection =
        ExecBuildProjectionInfo(targets, econtext_, result, nullptr, desc_);
    store_row(scan_, 5, std::nullopt);
    TupleTableSlot *row = ExecRunProjection(projection);
    EXPECT_EQ(row, result);
    EXPECT_FALSE(TTS_EMPTY(row));
    EXPECT_EQ(row->nvalid, 2);
    EXPECT_TRUE(row->isnull[0]);
    EXPECT_FALSE(row->isnull[1]);
    EXPECT_EQ(DatumGetInt32(row->values[1]), 6);

    /* A known-virtual scan input needs no deforming: only copy steps and the end step. */
    PlanState parent = {};
    parent.type = T_ResultState;
    parent.executor_state = estate_;
    parent.scan_desc = desc_;
    parent.scan_ops = &TTSOpsVirtual;
    parent.scan_ops_set = parent.scan_ops_fixed = true;
    ProjectionInfo *copies = ExecBuildProjectionInfo(
        list_make2(entry(column(1, 2), 1), entry(column(1, 1), 2)), econtext_, result,
        &parent, desc_);
    ASSERT_EQ(copies->program.step_count, 3);
    EXPECT_EQ(copies->program.steps[0].opcode, XOP_PROJECT_SCAN);
    EXPECT_EQ(copies->program.steps[2].opcode, XOP_END_NO_RESULT);
    store_row(scan_, 7, 8);
    row = ExecRunProjection(copies);
    EXPECT_EQ(DatumGetInt32(row->values[0]), 8);
    EXPECT_EQ(DatumGetInt32(row->values[1]), 7);
}

} // namespace
