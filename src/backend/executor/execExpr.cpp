/*
 * execExpr.cpp
 *    Compiling expression trees into flat step programs, and building projections.
 *
 * One recursive walk appends steps to a CompiledExpr. Each node's steps leave its value in
 * the locations its consumer reads, so the walk hands every child the place where its
 * parent wants the result. Jumps are emitted with target -1 and patched to the step after
 * the construct once it is known. Before the expression itself, fetch steps deform each
 * input slot once, up to the highest column the program reads.
 *
 * Everything is allocated in the memory context current at compile time. A failure leaves
 * the half-built program there; nothing is freed piecemeal.
 */
#include "norvex.h"

#include "executor/execExpr.h"

#include "catalog/qz_proc.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/params.h"
#include "nodes/plan_nodes.h"
#include "optimizer/optimizer.h"
#include "qzstat.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

#include <vector>

namespace {

/* Highest column needed per input slot (inner, outer, scan, OLD, NEW). */
struct FetchNeeds
{
    int16 last_inner = 0;
    int16 last_outer = 0;
    int16 last_scan = 0;
    int16 last_old = 0;
    int16 last_new = 0;
    List *multiexpr_subplans = nullptr;
};

/* Which input slot a Var reads: 0 inner, 1 outer, 2 scan, 3 OLD, 4 NEW. */
int
var_slot_index(const Var *var)
{
    if (var->varno == INNER_VAR)
        return 0;
    if (var->varno == OUTER_VAR)
        return 1;
    switch (var->varreturningtype) {
    case VAR_RETURNING_OLD:
        return 3;
    case VAR_RETURNING_NEW:
        return 4;
    default:
        return 2;
    }
}

void
note_returning_flags(CompiledExpr *program, const Var *var)
{
    if (var->varreturningtype == VAR_RETURNING_OLD)
        program->flags |= XFLAG_HAS_OLD;
    else if (var->varreturningtype == VAR_RETURNING_NEW)
        program->flags |= XFLAG_HAS_NEW;
}

int32
var_row_reference(const Var *var)
{
    switch (var->varreturningtype) {
    case VAR_RETURNING_OLD:
        return 1;
    case VAR_RETURNING_NEW:
        return 2;
    default:
        return 0;
    }
}

bool
collect_fetch_needs(Node *node, void *context)
{
    auto *needs = static_cast<FetchNeeds *>(context);
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        auto *var = reinterpret_cast<Var *>(node);
        int16 column = var->varattno;
        int16 *counters[] = {&needs->last_inner, &needs->last_outer, &needs->last_scan,
                             &needs->last_old, &needs->last_new};
        int16 *counter = counters[var_slot_index(var)];
        if (column > *counter)
            *counter = column;
        return false;
    }
    if (IsA(node, SubPlan)) {
        auto *subplan = reinterpret_cast<SubPlan *>(node);
        if (subplan->subLinkType == MULTIEXPR_SUBLINK)
            needs->multiexpr_subplans = lappend(needs->multiexpr_subplans, subplan);
        return expression_tree_walker(node, collect_fetch_needs, context);
    }
    /* Their arguments are evaluated by the aggregate and window nodes, not here. */
    if (IsA(node, Aggref) || IsA(node, GroupingFunc) || IsA(node, WindowFunc))
        return false;
    return expression_tree_walker(node, collect_fetch_needs, context);
}

/*
 * Decides what a fetch step knows about its slot; false when the slot is known to be
 * virtual, where deforming is never needed and the step is dropped.
 */
bool
resolve_fetch_slot_kind(CompiledExpr *program, ExprStep *step)
{
    PlanState *parent = program->parent;
    const TTSOps *kind = nullptr;
    TupleDesc desc = nullptr;
    bool fixed = false;

    if (step->d.fetch.known_desc != nullptr) {
        kind = step->d.fetch.kind;
        fixed = kind != nullptr;
        desc = step->d.fetch.known_desc;
    } else if (parent == nullptr) {
        fixed = false;
    } else if (step->opcode == XOP_FETCH_INNER || step->opcode == XOP_FETCH_OUTER) {
        bool is_inner = step->opcode == XOP_FETCH_INNER;
        bool declared = is_inner ? parent->inner_ops_set : parent->outer_ops_set;
        const TTSOps *declared_kind = is_inner ? parent->inner_ops : parent->outer_ops;
        bool declared_fixed = is_inner ? parent->inner_ops_fixed : parent->outer_ops_fixed;
        PlanState *child = is_inner ? parent->righttree : parent->lefttree;
        if (declared && !declared_fixed) {
            fixed = false;
        } else if (declared && declared_kind != nullptr) {
            fixed = true;
            kind = declared_kind;
            desc = child != nullptr ? ExecGetResultType(child) : nullptr;
        } else if (child != nullptr) {
            kind = ExecGetResultSlotOps(child, &fixed);
            desc = ExecGetResultType(child);
        }
    } else {
        desc = parent->scan_desc;
        kind = parent->scan_ops;
        fixed = parent->scan_ops_set && parent->scan_ops_fixed;
    }

    if (fixed && kind != nullptr && desc != nullptr) {
        step->d.fetch.fixed = true;
        step->d.fetch.kind = kind;
        step->d.fetch.known_desc = desc;
    } else {
        step->d.fetch.fixed = false;
        step->d.fetch.kind = nullptr;
        step->d.fetch.known_desc = nullptr;
    }
    return !(step->d.fetch.fixed && kind == &TTSOpsVirtual);
}

void
push_fetch_steps(CompiledExpr *program, const FetchNeeds &needs)
{
    const int16 counters[] = {needs.last_inner, needs.last_outer, needs.last_scan,
                              needs.last_old, needs.last_new};
    for (int slot = 0; slot < 5; slot++) {
        if (counters[slot] <= 0)
            continue;
        ExprStep step = {};
        step.opcode = XOP_FETCH_INNER + slot;
        step.d.fetch.last_column = counters[slot];
        if (resolve_fetch_slot_kind(program, &step))
            ExprEvalPushStep(program, &step);
    }
    ListCell *cell;
    foreach (cell, needs.multiexpr_subplans)
        ExecInitSubPlanExpr(static_cast<SubPlan *>(lfirst(cell)), program,
                            &program->result_value, &program->result_is_null);
}

void
emit_fetch_steps(CompiledExpr *program, Node *node)
{
    FetchNeeds needs;
    collect_fetch_needs(node, &needs);
    push_fetch_steps(program, needs);
}

void
push_end_step(CompiledExpr *program, ExprOpcode opcode)
{
    ExprStep step = {};
    step.opcode = opcode;
    ExprEvalPushStep(program, &step);
}

/* Points every remembered jump at the current end of the program. */
void
patch_jumps(CompiledExpr *program, const std::vector<int32> &jumps)
{
    for (int32 index : jumps) {
        ExprStep *step = &program->steps[index];
        switch (step->opcode) {
        case XOP_AND_FIRST:
        case XOP_AND:
        case XOP_AND_LAST:
        case XOP_OR_FIRST:
        case XOP_OR:
        case XOP_OR_LAST:
        case XOP_NOT:
            step->d.boolean.jump = program->step_count;
            break;
        case XOP_RETURNING_ROW_CHECK:
            step->d.returning.jump = program->step_count;
            break;
        default:
            step->d.jump.jump = program->step_count;
            break;
        }
    }
}

CompiledExpr *
new_program(Node *source, PlanState *parent, ParamList *params)
{
    CompiledExpr *program = makeNode(CompiledExpr);
    program->source_expr = source;
    program->parent = parent;
    program->bound_params = params;
    return program;
}

CompiledExpr *
build_expression_program(Expr *node, PlanState *parent, ParamList *params)
{
    if (node == nullptr)
        return nullptr;
    CompiledExpr *program = new_program(reinterpret_cast<Node *>(node), parent, params);
    emit_fetch_steps(program, reinterpret_cast<Node *>(node));
    ExecInitExprRec(node, program, &program->result_value, &program->result_is_null);
    push_end_step(program, XOP_END_WITH_RESULT);
    ExecReadyProgram(program);
    return program;
}

[[noreturn]] void
not_compilable_yet(const Node *node)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("expressions of node type %d cannot be evaluated in this build yet",
                   (int) nodeTag(node)));
    qz_unreachable();
}

void
init_var(const Var *var, CompiledExpr *program, ExprStep *scratch)
{
    if (var->varattno == 0)
        not_compilable_yet(reinterpret_cast<const Node *>(var));
    int base = var->varattno > 0 ? XOP_VAR_INNER : XOP_SYSCOL_INNER;
    scratch->opcode = base + var_slot_index(var);
    scratch->d.var.column = var->varattno > 0 ? var->varattno - 1 : var->varattno;
    scratch->d.var.type = var->vartype;
    scratch->d.var.row_ref = var_row_reference(var);
    note_returning_flags(program, var);
    ExprEvalPushStep(program, scratch);
}

void
init_param(const Param *param, CompiledExpr *program, ExprStep *scratch, Datum *value_out,
           bool *null_out)
{
    switch (param->paramkind) {
    case PARAM_EXEC:
        scratch->opcode = XOP_PARAM_SUBQUERY;
        break;
    case PARAM_EXTERN: {
        ParamList *params = program->bound_params;
        if (params == nullptr && program->parent != nullptr)
            params = program->parent->executor_state->param_list;
        if (params != nullptr && params->compileHook != nullptr) {
            params->compileHook(params, const_cast<Param *>(param), program, value_out,
                                null_out);
            return;
        }
        scratch->opcode = XOP_PARAM_EXTERNAL;
        break;
    }
    default:
        elog(ERROR, "unrecognized paramkind: %d", (int) param->paramkind);
    }
    scratch->d.param.param_id = param->paramid;
    scratch->d.param.param_type = param->paramtype;
    ExprEvalPushStep(program, scratch);
}

void
init_bool_expr(const BoolExpr *expr, CompiledExpr *program, ExprStep *scratch)
{
    if (expr->boolop == NOT_EXPR) {
        ExecInitExprRec(reinterpret_cast<Expr *>(linitial(expr->args)), program,
                        scratch->value_out, scratch->null_out);
        scratch->opcode = XOP_NOT;
        ExprEvalPushStep(program, scratch);
        return;
    }
    if (expr->boolop != AND_EXPR && expr->boolop != OR_EXPR)
        elog(ERROR, "unrecognized boolop: %d", (int) expr->boolop);

    bool is_and = expr->boolop == AND_EXPR;
    bool *any_null = static_cast<bool *>(palloc0(sizeof(bool)));
    std::vector<int32> jumps;
    int count = list_length(expr->args);
    int position = 0;
    ListCell *cell;
    foreach (cell, expr->args) {
        ExecInitExprRec(reinterpret_cast<Expr *>(lfirst(cell)), program, scratch->value_out,
                        scratch->null_out);
        if (position == 0)
            scratch->opcode = is_and ? XOP_AND_FIRST : XOP_OR_FIRST;
        else if (position == count - 1)
            scratch->opcode = is_and ? XOP_AND_LAST : XOP_OR_LAST;
        else
            scratch->opcode = is_and ? XOP_AND : XOP_OR;
        scratch->d.boolean.any_null = any_null;
        scratch->d.boolean.jump = -1;
        jumps.push_back(program->step_count);
        ExprEvalPushStep(program, scratch);
        position++;
    }
    patch_jumps(program, jumps);
}

void
init_case_expr(const CaseExpr *expr, CompiledExpr *program, ExprStep *scratch)
{
    Datum *value_out = scratch->value_out;
    bool *null_out = scratch->null_out;
    Datum *test_value = nullptr;
    bool *test_is_null = nullptr;

    if (expr->arg != nullptr) {
        test_value = static_cast<Datum *>(palloc0(sizeof(Datum)));
        test_is_null = static_cast<bool *>(palloc0(sizeof(bool)));
        ExecInitExprRec(reinterpret_cast<Expr *>(expr->arg), program, test_value, test_is_null);
        /* Every WHEN sees the read-only form, so none of them can change the value. */
        if (get_typlen(exprType(expr->arg)) == -1) {
            ExprStep step = {};
            step.opcode = XOP_READONLY_VALUE;
            step.value_out = test_value;
            step.null_out = test_is_null;
            step.d.case_value.value = test_value;
            step.d.case_value.is_null = test_is_null;
            ExprEvalPushStep(program, &step);
        }
    }

    std::vector<int32> ends;
    ListCell *cell;
    foreach (cell, expr->args) {
        auto *when = static_cast<CaseWhen *>(lfirst(cell));
        Datum *saved_value = program->case_value_at;
        bool *saved_null = program->case_is_null_at;
        program->case_value_at = test_value;
        program->case_is_null_at = test_is_null;
        ExecInitExprRec(reinterpret_cast<Expr *>(when->expr), program, value_out, null_out);
        program->case_value_at = saved_value;
        program->case_is_null_at = saved_null;

        ExprStep test = {};
        test.opcode = XOP_GOTO_IF_NOT_TRUE;
        test.value_out = value_out;
        test.null_out = null_out;
        test.d.jump.jump = -1;
        int32 test_index = program->step_count;
        ExprEvalPushStep(program, &test);

        ExecInitExprRec(reinterpret_cast<Expr *>(when->result), program, value_out, null_out);
        ExprStep done = {};
        done.opcode = XOP_GOTO;
        done.d.jump.jump = -1;
        ends.push_back(program->step_count);
        ExprEvalPushStep(program, &done);

        patch_jumps(program, {test_index});
    }

    if (expr->defresult != nullptr) {
        ExecInitExprRec(reinterpret_cast<Expr *>(expr->defresult), program, value_out, null_out);
    } else {
        ExprStep null_step = {};
        null_step.opcode = XOP_CONST;
        null_step.value_out = value_out;
        null_step.null_out = null_out;
        null_step.d.constant.is_null = true;
        ExprEvalPushStep(program, &null_step);
    }
    patch_jumps(program, ends);
}

void
init_coalesce(const CoalesceExpr *expr, CompiledExpr *program, ExprStep *scratch)
{
    std::vector<int32> jumps;
    ListCell *cell;
    foreach (cell, expr->args) {
        ExecInitExprRec(reinterpret_cast<Expr *>(lfirst(cell)), program, scratch->value_out,
                        scratch->null_out);
        scratch->opcode = XOP_GOTO_IF_NOT_NULL;
        scratch->d.jump.jump = -1;
        jumps.push_back(program->step_count);
        ExprEvalPushStep(program, scratch);
    }
    patch_jumps(program, jumps);
}

void
init_coerce_via_io(const CoerceViaIO *expr, CompiledExpr *program, ExprStep *scratch)
{
    ExecInitExprRec(reinterpret_cast<Expr *>(expr->arg), program, scratch->value_out,
                    scratch->null_out);

    Oid output_function;
    bool is_varlena;
    getTypeOutputInfo(exprType(expr->arg), &output_function, &is_varlena);
    auto *output_lookup = static_cast<FunctionLookup *>(palloc0(sizeof(FunctionLookup)));
    auto *output_call =
        static_cast<FunctionCallRecord *>(palloc0(SizeForFunctionCallRecord(1)));
    fmgr_info(output_function, output_lookup);
    InitFunctionCallRecord(*output_call, output_lookup, 1, InvalidOid, nullptr, nullptr);

    Oid input_function;
    Oid io_param;
    getTypeInputInfo(expr->resulttype, &input_function, &io_param);
    auto *input_lookup = static_cast<FunctionLookup *>(palloc0(sizeof(FunctionLookup)));
    auto *input_call =
        static_cast<FunctionCallRecord *>(palloc0(SizeForFunctionCallRecord(3)));
    fmgr_info(input_function, input_lookup);
    InitFunctionCallRecord(*input_call, input_lookup, 3, InvalidOid,
                           reinterpret_cast<Node *>(program->error_sink), nullptr);
    input_call->args[1].value = ObjectIdGetDatum(io_param);
    input_call->args[1].is_null = false;
    input_call->args[2].value = Int32GetDatum(-1);
    input_call->args[2].is_null = false;

    scratch->opcode = program->error_sink != nullptr ? XOP_IO_COERCE_SOFT : XOP_IO_COERCE;
    scratch->d.io_coerce.output_lookup = output_lookup;
    scratch->d.io_coerce.output_call = output_call;
    scratch->d.io_coerce.input_lookup = input_lookup;
    scratch->d.io_coerce.input_call = input_call;
    ExprEvalPushStep(program, scratch);
}

void
init_simple_test(Expr *arg, ExprOpcode opcode, CompiledExpr *program, ExprStep *scratch)
{
    ExecInitExprRec(arg, program, scratch->value_out, scratch->null_out);
    scratch->opcode = opcode;
    ExprEvalPushStep(program, scratch);
}

ExprOpcode
boolean_test_opcode(BoolTestKind kind)
{
    switch (kind) {
    case IS_TRUE:
        return XOP_IS_TRUE;
    case IS_NOT_TRUE:
        return XOP_IS_NOT_TRUE;
    case IS_FALSE:
        return XOP_IS_FALSE;
    case IS_NOT_FALSE:
        return XOP_IS_NOT_FALSE;
    case IS_UNKNOWN:
        return XOP_IS_NULL;
    case IS_NOT_UNKNOWN:
        return XOP_IS_NOT_NULL;
    }
    elog(ERROR, "unrecognized booltesttype: %d", (int) kind);
    qz_unreachable();
}

/* A plain user-column Var that a projection can copy without evaluating anything. */
bool
is_copyable_var(const Expr *expr, TupleDesc input_desc)
{
    if (expr == nullptr || !IsA(expr, Var))
        return false;
    auto *var = reinterpret_cast<const Var *>(expr);
    if (var->varattno <= 0)
        return false;
    if (input_desc == nullptr)
        return true;
    if (var->varattno > input_desc->attribute_count)
        return false;
    const FormData_qz_attribute *attribute = TupleDescAttr(input_desc, var->varattno - 1);
    return !attribute->attisdropped && attribute->atttypid == var->vartype;
}

} // namespace

/* ----------------------------------------------------------------
 * Top-level builders
 * ----------------------------------------------------------------
 */

CompiledExpr *
ExecInitExpr(Expr *node, PlanState *parent)
{
    return build_expression_program(node, parent, nullptr);
}

CompiledExpr *
ExecInitExprWithParams(Expr *node, ParamList *params)
{
    return build_expression_program(node, nullptr, params);
}

CompiledExpr *
ExecInitQual(List *qual, PlanState *parent)
{
    if (qual == nullptr)
        return nullptr;
    CompiledExpr *program = new_program(reinterpret_cast<Node *>(qual), parent, nullptr);
    program->flags |= XFLAG_IS_QUAL;
    emit_fetch_steps(program, reinterpret_cast<Node *>(qual));

    std::vector<int32> checks;
    ListCell *cell;
    foreach (cell, qual) {
        ExecInitExprRec(reinterpret_cast<Expr *>(lfirst(cell)), program, &program->result_value,
                        &program->result_is_null);
        ExprStep check = {};
        check.opcode = XOP_QUAL_CHECK;
        check.value_out = &program->result_value;
        check.null_out = &program->result_is_null;
        check.d.jump.jump = -1;
        checks.push_back(program->step_count);
        ExprEvalPushStep(program, &check);
    }
    patch_jumps(program, checks);
    push_end_step(program, XOP_END_WITH_RESULT);
    ExecReadyProgram(program);
    return program;
}

CompiledExpr *
ExecInitCheck(List *qual, PlanState *parent)
{
    if (qual == nullptr)
        return nullptr;
    return ExecInitExpr(reinterpret_cast<Expr *>(make_ands_explicit(qual)), parent);
}

List *
ExecInitExprList(List *nodes, PlanState *parent)
{
    List *result = nullptr;
    ListCell *cell;
    foreach (cell, nodes)
        result = lappend(result, ExecInitExpr(reinterpret_cast<Expr *>(lfirst(cell)), parent));
    return result;
}

CompiledExpr *
ExecPrepareExpr(Expr *node, ExecutorState *estate)
{
    MemoryContext saved = MemoryContextSwitchTo(estate->query_context);
    CompiledExpr *program = ExecInitExpr(expression_planner(node), nullptr);
    MemoryContextSwitchTo(saved);
    return program;
}

CompiledExpr *
ExecPrepareQual(List *qual, ExecutorState *estate)
{
    MemoryContext saved = MemoryContextSwitchTo(estate->query_context);
    auto *planned = reinterpret_cast<List *>(expression_planner(reinterpret_cast<Expr *>(qual)));
    CompiledExpr *program = ExecInitQual(planned, nullptr);
    MemoryContextSwitchTo(saved);
    return program;
}

CompiledExpr *
ExecPrepareCheck(List *qual, ExecutorState *estate)
{
    MemoryContext saved = MemoryContextSwitchTo(estate->query_context);
    auto *planned = reinterpret_cast<List *>(expression_planner(reinterpret_cast<Expr *>(qual)));
    CompiledExpr *program = ExecInitCheck(planned, nullptr);
    MemoryContextSwitchTo(saved);
    return program;
}

List *
ExecPrepareExprList(List *nodes, ExecutorState *estate)
{
    List *result = nullptr;
    ListCell *cell;
    foreach (cell, nodes)
        result = lappend(result, ExecPrepareExpr(reinterpret_cast<Expr *>(lfirst(cell)), estate));
    return result;
}

void
ExecReadyProgram(CompiledExpr *program)
{
    /* No compilation provider is wired in: every program is interpreted. */
    ExecReadyInterpretedExpr(program);
}

void
ExprEvalPushStep(CompiledExpr *program, const ExprStep *step)
{
    if (program->step_capacity == 0) {
        program->step_capacity = 16;
        program->steps = static_cast<ExprStep *>(palloc(sizeof(ExprStep) * 16));
    } else if (program->step_count == program->step_capacity) {
        program->step_capacity *= 2;
        program->steps = static_cast<ExprStep *>(
            repalloc(program->steps, sizeof(ExprStep) * program->step_capacity));
    }
    program->steps[program->step_count++] = *step;
}

/* ----------------------------------------------------------------
 * The recursive walk
 * ----------------------------------------------------------------
 */

void
ExecInitExprRec(Expr *node, CompiledExpr *program, Datum *value_out, bool *null_out)
{
    check_stack_depth();
    Assert(node != nullptr);

    ExprStep scratch = {};
    scratch.opcode = 0;
    scratch.value_out = value_out;
    scratch.null_out = null_out;

    switch (nodeTag(node)) {
    case T_Var:
        init_var(reinterpret_cast<Var *>(node), program, &scratch);
        return;
    case T_Const: {
        auto *constant = reinterpret_cast<Const *>(node);
        scratch.opcode = XOP_CONST;
        scratch.d.constant.value = constant->constvalue;
        scratch.d.constant.is_null = constant->constisnull;
        ExprEvalPushStep(program, &scratch);
        return;
    }
    case T_Param:
        init_param(reinterpret_cast<Param *>(node), program, &scratch, value_out, null_out);
        return;
    case T_FuncExpr: {
        auto *call = reinterpret_cast<FuncExpr *>(node);
        ExecInitFunc(&scratch, node, call->args, call->funcid, call->inputcollid, program);
        ExprEvalPushStep(program, &scratch);
        return;
    }
    case T_OpExpr: {
        auto *op = reinterpret_cast<OpExpr *>(node);
        ExecInitFunc(&scratch, node, op->args, op->opfuncid, op->inputcollid, program);
        ExprEvalPushStep(program, &scratch);
        return;
    }
    case T_DistinctExpr: {
        auto *op = reinterpret_cast<DistinctExpr *>(node);
        ExecInitFunc(&scratch, node, op->args, op->opfuncid, op->inputcollid, program);
        scratch.opcode = XOP_IS_DISTINCT;
        ExprEvalPushStep(program, &scratch);
        return;
    }
    case T_NullIfExpr: {
        auto *op = reinterpret_cast<NullIfExpr *>(node);
        ExecInitFunc(&scratch, node, op->args, op->opfuncid, op->inputcollid, program);
        scratch.opcode = XOP_NULL_IF;
        scratch.d.call.make_read_only =
            get_typlen(exprType(static_cast<Node *>(linitial(op->args)))) == -1;
        ExprEvalPushStep(program, &scratch);
        return;
    }
    case T_BoolExpr:
        init_bool_expr(reinterpret_cast<BoolExpr *>(node), program, &scratch);
        return;
    case T_SubPlan: {
        auto *subplan = reinterpret_cast<SubPlan *>(node);
        if (subplan->subLinkType == MULTIEXPR_SUBLINK) {
            /* The fetch phase already ran it; only its output parameters matter. */
            scratch.opcode = XOP_CONST;
            scratch.d.constant.is_null = true;
            ExprEvalPushStep(program, &scratch);
            return;
        }
        ExecInitSubPlanExpr(subplan, program, value_out, null_out);
        return;
    }
    case T_RelabelType:
        ExecInitExprRec(reinterpret_cast<Expr *>(reinterpret_cast<RelabelType *>(node)->arg),
                        program, value_out, null_out);
        return;
    case T_CoerceViaIO:
        init_coerce_via_io(reinterpret_cast<CoerceViaIO *>(node), program, &scratch);
        return;
    case T_CaseExpr:
        init_case_expr(reinterpret_cast<CaseExpr *>(node), program, &scratch);
        return;
    case T_CaseTestExpr:
        if (program->case_value_at != nullptr) {
            scratch.opcode = XOP_CASE_VALUE;
            scratch.d.case_value.value = program->case_value_at;
            scratch.d.case_value.is_null = program->case_is_null_at;
        } else {
            scratch.opcode = XOP_CASE_VALUE_CONTEXT;
        }
        ExprEvalPushStep(program, &scratch);
        return;
    case T_CoalesceExpr:
        init_coalesce(reinterpret_cast<CoalesceExpr *>(node), program, &scratch);
        return;
    case T_NullTest: {
        auto *test = reinterpret_cast<NullTest *>(node);
        if (test->nulltesttype != IS_NULL && test->nulltesttype != IS_NOT_NULL)
            elog(ERROR, "unrecognized nulltesttype: %d", (int) test->nulltesttype);
        if (test->argisrow)
            not_compilable_yet(reinterpret_cast<Node *>(node));
        init_simple_test(reinterpret_cast<Expr *>(test->arg),
                         test->nulltesttype == IS_NULL ? XOP_IS_NULL : XOP_IS_NOT_NULL,
                         program, &scratch);
        return;
    }
    case T_BooleanTest: {
        auto *test = reinterpret_cast<BooleanTest *>(node);
        ExprOpcode opcode = boolean_test_opcode(test->booltesttype);
        init_simple_test(reinterpret_cast<Expr *>(test->arg), opcode, program, &scratch);
        return;
    }
    case T_CoerceToDomainValue:
        if (program->domain_value_at != nullptr) {
            scratch.opcode = XOP_DOMAIN_VALUE;
            scratch.d.case_value.value = program->domain_value_at;
            scratch.d.case_value.is_null = program->domain_is_null_at;
        } else {
            scratch.opcode = XOP_DOMAIN_VALUE_CONTEXT;
        }
        ExprEvalPushStep(program, &scratch);
        return;
    case T_CurrentOfExpr:
        scratch.opcode = XOP_CURRENT_OF;
        ExprEvalPushStep(program, &scratch);
        return;

    /* Node kinds whose steps are run by routines not yet in this build. */
    case T_Aggref:
    case T_GroupingFunc:
    case T_WindowFunc:
    case T_MergeSupportFunc:
    case T_SubscriptingRef:
    case T_ScalarArrayOpExpr:
    case T_FieldSelect:
    case T_FieldStore:
    case T_ArrayCoerceExpr:
    case T_ConvertRowtypeExpr:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_RowCompareExpr:
    case T_MinMaxExpr:
    case T_SQLValueFunction:
    case T_XmlExpr:
    case T_JsonValueExpr:
    case T_JsonConstructorExpr:
    case T_JsonIsPredicate:
    case T_JsonExpr:
    case T_CoerceToDomain:
    case T_NextValueExpr:
    case T_ReturningExpr:
        not_compilable_yet(reinterpret_cast<Node *>(node));
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
}

void
ExecInitFunc(ExprStep *scratch, Expr *node, List *args, Oid funcid, Oid inputcollid,
             CompiledExpr *program)
{
    AclResult acl = object_aclcheck(ProcedureRelationId, funcid, GetUserId(), ACL_EXECUTE);
    if (acl != ACLCHECK_OK)
        aclcheck_error(acl, OBJTYPE_FUNCTION, get_func_name(funcid));

    int arg_count = list_length(args);
    if (arg_count > FUNC_MAX_ARGS)
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                errmsg_plural("cannot pass more than %d argument to a function",
                              "cannot pass more than %d arguments to a function",
                              FUNC_MAX_ARGS, FUNC_MAX_ARGS));

    auto *lookup = static_cast<FunctionLookup *>(palloc0(sizeof(FunctionLookup)));
    auto *call = static_cast<FunctionCallRecord *>(palloc0(SizeForFunctionCallRecord(arg_count)));
    fmgr_info(funcid, lookup);
    lookup->call_expr = reinterpret_cast<Node *>(node);
    InitFunctionCallRecord(*call, lookup, arg_count, inputcollid, nullptr, nullptr);
    scratch->d.call.lookup = lookup;
    scratch->d.call.call = call;
    scratch->d.call.entry = lookup->entry;
    scratch->d.call.arg_count = arg_count;

    if (lookup->returns_set) {
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("set-valued function called in context that cannot accept a set"),
                program->parent != nullptr
                    ? executor_errposition(program->parent->executor_state,
                                           exprLocation(reinterpret_cast<Node *>(node)))
                    : 0);
    }

    int position = 0;
    ListCell *cell;
    foreach (cell, args) {
        auto *arg = reinterpret_cast<Expr *>(lfirst(cell));
        if (IsA(arg, Const)) {
            /* Constant arguments cost no step at run time. */
            auto *constant = reinterpret_cast<Const *>(arg);
            call->args[position].value = constant->constvalue;
            call->args[position].is_null = constant->constisnull;
        } else {
            ExecInitExprRec(arg, program, &call->args[position].value,
                            &call->args[position].is_null);
        }
        position++;
    }

    if (qzstat_track_functions > lookup->stats_level) {
        scratch->opcode =
            lookup->is_strict && arg_count > 0 ? XOP_CALL_STRICT_TRACKED : XOP_CALL_TRACKED;
    } else if (lookup->is_strict && arg_count == 1) {
        scratch->opcode = XOP_CALL_STRICT_ONE;
    } else if (lookup->is_strict && arg_count == 2) {
        scratch->opcode = XOP_CALL_STRICT_TWO;
    } else if (lookup->is_strict && arg_count > 2) {
        scratch->opcode = XOP_CALL_STRICT;
    } else {
        scratch->opcode = XOP_CALL;
    }
}

void
ExecInitSubPlanExpr(SubPlan *subplan, CompiledExpr *program, Datum *value_out, bool *null_out)
{
    if (program->parent == nullptr)
        elog(ERROR, "SubPlan found with no parent plan");
    /* Sub-plan execution is not in this build yet. */
    not_compilable_yet(reinterpret_cast<Node *>(subplan));
}

/* ----------------------------------------------------------------
 * Projections
 * ----------------------------------------------------------------
 */

ProjectionInfo *
ExecBuildProjectionInfo(List *targetList, ExprContext *econtext, TupleTableSlot *slot,
                        PlanState *parent, TupleDesc inputDesc)
{
    ProjectionInfo *projection = makeNode(ProjectionInfo);
    CompiledExpr *program = &projection->program;
    projection->expr_context = econtext;
    program->type = T_CompiledExpr;
    program->source_expr = reinterpret_cast<Node *>(targetList);
    program->parent = parent;
    program->result_slot = slot;
    emit_fetch_steps(program, reinterpret_cast<Node *>(targetList));

    ListCell *cell;
    foreach (cell, targetList) {
        auto *entry = static_cast<TargetEntry *>(lfirst(cell));
        auto *expr = reinterpret_cast<Expr *>(entry->expr);
        ExprStep step = {};
        if (is_copyable_var(expr, inputDesc)) {
            auto *var = reinterpret_cast<Var *>(expr);
            step.opcode = XOP_PROJECT_INNER + var_slot_index(var);
            step.d.project.source_column = var->varattno - 1;
            step.d.project.result_column = entry->resno - 1;
            note_returning_flags(program, var);
            ExprEvalPushStep(program, &step);
            continue;
        }
        ExecInitExprRec(expr, program, &program->result_value, &program->result_is_null);
        step.opcode = get_typlen(exprType(reinterpret_cast<Node *>(expr))) == -1
                          ? XOP_PROJECT_RESULT_READONLY
                          : XOP_PROJECT_RESULT;
        step.d.project.result_column = entry->resno - 1;
        ExprEvalPushStep(program, &step);
    }
    push_end_step(program, XOP_END_NO_RESULT);
    ExecReadyProgram(program);
    return projection;
}

TupleTableSlot *
ExecRunProjection(ProjectionInfo *projection)
{
    ExprContext *econtext = projection->expr_context;
    CompiledExpr *program = &projection->program;
    TupleTableSlot *slot = program->result_slot;

    slot_clear(slot);
    MemoryContext saved = MemoryContextSwitchTo(econtext->per_tuple_memory);
    ExecRunExprNoResult(program, econtext);
    MemoryContextSwitchTo(saved);
    slot->flags &= ~SLOT_EMPTY;
    slot->nvalid = static_cast<int16>(slot->tupdesc->attribute_count);
    return slot;
}
