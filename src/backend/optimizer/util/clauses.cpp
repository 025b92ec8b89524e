/*
 * clauses.cpp
 *    Questions the planner asks of expression trees again and again: aggregates, window
 *    functions, sub-plans, mutable, volatile, non-strict or leaky functions, executor
 *    parameters, parallel hazards, the relations and columns a qualification forces to be
 *    non-null or null, pseudo-constants; and the simplification of expressions.
 *
 * Every question is a walk over the tree that stops at the first positive node; answers
 * about functions come from the function catalog through check_functions_in_node. No walk
 * changes the tree except that operator nodes get their implementing function filled in,
 * and the volatility caches of RestrictInfo and PathTarget get filled on first use.
 *
 * Column sets of the nullability questions hold column number + 7
 * (- FirstLowInvalidHeapAttributeNumber), so that system columns are positive members.
 *
 * PLACEHOLDER in part until constant folding exists: estimate_expression_value and
 * eval_const_expressions return a plain copy of the expression, so an estimate is made only
 * where the expression already is a constant, and nothing is folded.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "nodes/makefuncs.h"
#include "nodes/multibitmapset.h"
#include "nodes/nodeFuncs.h"
#include "nodes/subscripting.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/optimizer.h"
#include "optimizer/plancat.h"
#include "rewrite/rewriteManip.h"
#include "utils/array.h"
#include "utils/fmgroids.h"
#include "utils/json.h"
#include "utils/jsonb.h"
#include "utils/jsonpath.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"

/* Volatility and parallel-safety codes of the function catalog. */
constexpr char PROVOLATILE_IMMUTABLE = 'i';
constexpr char PROVOLATILE_VOLATILE = 'v';
constexpr char PROPARALLEL_SAFE = 's';
constexpr char PROPARALLEL_RESTRICTED = 'r';
constexpr char PROPARALLEL_UNSAFE = 'u';

/* ----------------------------------------------------------------
 * Aggregates, window functions, set-returning calls and sub-plans
 * ----------------------------------------------------------------
 */

static bool
contain_agg_clause_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Aggref) || IsA(node, GroupingFunc))
        return true;
    /* The generic walker does not enter sub-selects (Query nodes). */
    return expression_tree_walker(node, contain_agg_clause_walker, context);
}

bool
contain_agg_clause(Node *clause)
{
    return contain_agg_clause_walker(clause, nullptr);
}

bool
contain_window_function(Node *clause)
{
    return contain_windowfuncs(clause);
}

static bool
find_window_functions_walker(Node *node, void *context_arg)
{
    WindowFunctionSets *lists = (WindowFunctionSets *) context_arg;

    if (node == nullptr)
        return false;
    if (IsA(node, WindowFunc)) {
        WindowFunc *wfunc = (WindowFunc *) node;

        if (wfunc->winref > lists->max_winref)
            elog(ERROR, "WindowFunc contains out-of-range winref %u", wfunc->winref);
        /* The same call twice is two calls: each is computed where it stands. */
        lists->lists[wfunc->winref] = lappend(lists->lists[wfunc->winref], wfunc);
        lists->count++;
        /* Window functions cannot nest, so the arguments need no look. */
        return false;
    }
    return expression_tree_walker(node, find_window_functions_walker, lists);
}

WindowFunctionSets *
find_window_functions(Node *clause, Index max_winref)
{
    WindowFunctionSets *lists = (WindowFunctionSets *) palloc(sizeof(WindowFunctionSets));

    lists->count = 0;
    lists->max_winref = max_winref;
    lists->lists = (List **) palloc0(sizeof(List *) * ((Size) max_winref + 1));
    (void) find_window_functions_walker(clause, lists);
    return lists;
}

double
expression_returns_set_rows(PlannerInfo *root, Node *clause)
{
    if (clause == nullptr)
        return 1.0;
    if (IsA(clause, FuncExpr)) {
        FuncExpr *expr = (FuncExpr *) clause;
        if (expr->funcretset)
            return clamp_row_est(get_function_rows(root, expr->funcid, clause));
    }
    if (IsA(clause, OpExpr)) {
        OpExpr *expr = (OpExpr *) clause;
        if (expr->opretset) {
            set_opfuncid(expr);
            return clamp_row_est(get_function_rows(root, expr->opfuncid, clause));
        }
    }
    return 1.0;
}

static bool
contain_subplans_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, SubPlan) || IsA(node, AlternativeSubPlan) || IsA(node, SubLink))
        return true;
    return expression_tree_walker(node, contain_subplans_walker, context);
}

bool
contain_subplans(Node *clause)
{
    return contain_subplans_walker(clause, nullptr);
}

/* ----------------------------------------------------------------
 * Mutable and volatile functions
 * ----------------------------------------------------------------
 */

static bool
is_not_immutable_checker(Oid func_id, void *context)
{
    return func_volatile(func_id) != PROVOLATILE_IMMUTABLE;
}

static bool
contain_mutable_functions_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (check_functions_in_node(node, is_not_immutable_checker, context))
        return true;

    if (IsA(node, JsonConstructorExpr)) {
        const JsonConstructorExpr *ctor = (const JsonConstructorExpr *) node;
        bool is_jsonb = ctor->returning->format->format_type == JS_FORMAT_JSONB;

        /* The conversion of each argument to json(b) depends on its type. */
        ListCell *cell;
        foreach(cell, ctor->args) {
            Oid type = exprType((Node *) lfirst(cell));
            if (is_jsonb ? !to_jsonb_is_immutable(type) : !to_json_is_immutable(type))
                return true;
        }
        /* The underlying function and coercion are checked by the walk below. */
    } else if (IsA(node, JsonExpr)) {
        const JsonExpr *jexpr = (const JsonExpr *) node;

        if (!IsA(jexpr->path_spec, Const))
            return true;
        const Const *path = (const Const *) jexpr->path_spec;
        /* A null path yields null whatever the rest says. */
        if (path->constisnull)
            return false;
        if (jspIsMutable(DatumGetJsonPathP(path->constvalue), jexpr->passing_names,
                         jexpr->passing_values))
            return true;
    }

    /* The current time, user and the like change between statements. */
    if (IsA(node, SQLValueFunction))
        return true;
    if (IsA(node, NextValueExpr))
        return true;

    /*
     * MinMaxExpr, XmlExpr and CoerceToDomain count as immutable: their comparison, XML
     * functions and domain checks are treated as such by convention.
     */
    if (IsA(node, Query))
        return query_tree_walker((Query *) node, contain_mutable_functions_walker, context, 0);
    return expression_tree_walker(node, contain_mutable_functions_walker, context);
}

bool
contain_mutable_functions(Node *clause)
{
    return contain_mutable_functions_walker(clause, nullptr);
}

bool
contain_mutable_functions_after_planning(Expr *expr)
{
    return contain_mutable_functions((Node *) expression_planner(expr));
}

static bool
is_volatile_checker(Oid func_id, void *context)
{
    return func_volatile(func_id) == PROVOLATILE_VOLATILE;
}

static bool
contain_volatile_functions_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (check_functions_in_node(node, is_volatile_checker, context))
        return true;
    if (IsA(node, NextValueExpr))
        return true;

    /* The caches make the answer for a clause or target constant-time after the first. */
    if (IsA(node, RestrictInfo)) {
        RestrictInfo *rinfo = (RestrictInfo *) node;
        if (rinfo->has_volatile == VOLATILITY_UNKNOWN)
            rinfo->has_volatile = contain_volatile_functions_walker(rinfo->clause, context)
                                      ? VOLATILITY_VOLATILE
                                      : VOLATILITY_NOVOLATILE;
        return rinfo->has_volatile == VOLATILITY_VOLATILE;
    }
    if (IsA(node, PathTarget)) {
        PathTarget *target = (PathTarget *) node;
        if (target->has_volatile_expr == VOLATILITY_UNKNOWN)
            target->has_volatile_expr =
                contain_volatile_functions_walker((Node *) target->exprs, context)
                    ? VOLATILITY_VOLATILE
                    : VOLATILITY_NOVOLATILE;
        return target->has_volatile_expr == VOLATILITY_VOLATILE;
    }

    if (IsA(node, Query))
        return query_tree_walker((Query *) node, contain_volatile_functions_walker, context, 0);
    return expression_tree_walker(node, contain_volatile_functions_walker, context);
}

bool
contain_volatile_functions(Node *clause)
{
    return contain_volatile_functions_walker(clause, nullptr);
}

bool
contain_volatile_functions_after_planning(Expr *expr)
{
    return contain_volatile_functions((Node *) expression_planner(expr));
}

static bool
is_volatile_not_nextval_checker(Oid func_id, void *context)
{
    return func_id != F_NEXTVAL_OID && func_volatile(func_id) == PROVOLATILE_VOLATILE;
}

static bool
contain_volatile_functions_not_nextval_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (check_functions_in_node(node, is_volatile_not_nextval_checker, context))
        return true;
    if (IsA(node, Query))
        return query_tree_walker((Query *) node, contain_volatile_functions_not_nextval_walker,
                                 context, 0);
    return expression_tree_walker(node, contain_volatile_functions_not_nextval_walker, context);
}

bool
contain_volatile_functions_not_nextval(Node *clause)
{
    return contain_volatile_functions_not_nextval_walker(clause, nullptr);
}

/* ----------------------------------------------------------------
 * Strictness
 * ----------------------------------------------------------------
 */

static bool
is_not_strict_checker(Oid func_id, void *context)
{
    return !func_strict(func_id);
}

/* Whether a subscripting fetch of that container type yields null for a null input. */
static bool
subscripting_fetch_is_strict(const SubscriptingRef *sbsref)
{
    const SubscriptRoutines *routines = getSubscriptingRoutines(sbsref->refcontainertype, nullptr);
    return routines != nullptr && routines->fetch_strict;
}

static bool
contain_nonstrict_functions_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;

    switch (nodeTag(node)) {
        case T_Aggref:
        case T_GroupingFunc:
        case T_WindowFunc:
            /* An aggregate's result need not be null when its inputs are. */
            return true;
        case T_SubscriptingRef: {
            const SubscriptingRef *sbsref = (const SubscriptingRef *) node;
            /* An assignment into a null container yields a container. */
            if (sbsref->refassgnexpr != nullptr || !subscripting_fetch_is_strict(sbsref))
                return true;
            break;
        }
        case T_DistinctExpr:
        case T_NullIfExpr:
            return true;
        case T_BoolExpr:
            /* TRUE OR NULL is TRUE; a NOT is strict and checked like a function. */
            if (((const BoolExpr *) node)->boolop != NOT_EXPR)
                return true;
            break;
        case T_SubLink:
        case T_SubPlan:
        case T_AlternativeSubPlan:
        case T_FieldStore:
            return true;
        case T_CoerceViaIO:
            /*
             * Null in gives null out whatever the type's input and output functions say: the
             * coercion never calls them for a null.
             */
            return contain_nonstrict_functions_walker((Node *) ((CoerceViaIO *) node)->arg,
                                                      context);
        case T_ArrayCoerceExpr:
            /* Likewise; the per-element expression never sees the null array. */
            return contain_nonstrict_functions_walker((Node *) ((ArrayCoerceExpr *) node)->arg,
                                                      context);
        case T_CaseExpr:
        case T_ArrayExpr:
        case T_RowExpr:
        case T_RowCompareExpr:
        case T_CoalesceExpr:
        case T_MinMaxExpr:
        case T_XmlExpr:
        case T_NullTest:
        case T_BooleanTest:
        case T_JsonConstructorExpr:
            return true;
        default:
            break;
    }
    if (check_functions_in_node(node, is_not_strict_checker, context))
        return true;
    return expression_tree_walker(node, contain_nonstrict_functions_walker, context);
}

bool
contain_nonstrict_functions(Node *clause)
{
    return contain_nonstrict_functions_walker(clause, nullptr);
}

/* ----------------------------------------------------------------
 * Executor parameters
 * ----------------------------------------------------------------
 */

static bool
contain_exec_param_walker(Node *node, void *context)
{
    const List *param_ids = (const List *) context;

    if (node == nullptr)
        return false;
    if (IsA(node, Param)) {
        const Param *param = (const Param *) node;
        return param->paramkind == PARAM_EXEC && list_member_int(param_ids, param->paramid);
    }
    return expression_tree_walker(node, contain_exec_param_walker, context);
}

bool
contain_exec_param(Node *clause, List *param_ids)
{
    return contain_exec_param_walker(clause, param_ids);
}

static bool
pull_paramids_walker(Node *node, void *context)
{
    Bitmapset **paramids = (Bitmapset **) context;

    if (node == nullptr)
        return false;
    if (IsA(node, Param)) {
        *paramids = bms_add_member(*paramids, ((Param *) node)->paramid);
        return false;
    }
    return expression_tree_walker(node, pull_paramids_walker, context);
}

Bitmapset *
pull_paramids(Expr *expr)
{
    Bitmapset *paramids = nullptr;
    (void) pull_paramids_walker((Node *) expr, &paramids);
    return paramids;
}

/* ----------------------------------------------------------------
 * Leaky operations
 * ----------------------------------------------------------------
 */

static bool
is_not_leakproof_checker(Oid func_id, void *context)
{
    return !get_func_leakproof(func_id);
}

/* Whether the ordering comparison of that type reveals nothing through its errors. */
static bool
type_comparison_is_leakproof(Oid type)
{
    TypeCacheRecord *entry = lookup_type_cache(type, TCR_CMP_FUNCTION);
    return OidIsValid(entry->cmp_function) && get_func_leakproof(entry->cmp_function);
}

static bool
contain_leaked_vars_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;

    switch (nodeTag(node)) {
        case T_List:
        case T_Var:
        case T_Const:
        case T_Param:
        case T_NamedArgExpr:
        case T_BoolExpr:
        case T_FieldSelect:
        case T_FieldStore:
        case T_RelabelType:
        case T_CollateExpr:
        case T_CaseExpr:
        case T_CaseTestExpr:
        case T_ArrayExpr:
        case T_RowExpr:
        case T_SQLValueFunction:
        case T_NullTest:
        case T_BooleanTest:
        case T_NextValueExpr:
        case T_ReturningExpr:
            /* Harmless in themselves: look below. */
            break;
        case T_FuncExpr:
        case T_OpExpr:
        case T_DistinctExpr:
        case T_NullIfExpr:
        case T_ScalarArrayOpExpr:
        case T_CoerceViaIO:
        case T_ArrayCoerceExpr:
            if (check_functions_in_node(node, is_not_leakproof_checker, context) &&
                contain_var_clause(node))
                return true;
            break;
        case T_SubscriptingRef: {
            const SubscriptingRef *sbsref = (const SubscriptingRef *) node;
            const SubscriptRoutines *routines =
                getSubscriptingRoutines(sbsref->refcontainertype, nullptr);
            bool leakproof = routines != nullptr && (sbsref->refassgnexpr != nullptr
                                                         ? routines->store_leakproof
                                                         : routines->fetch_leakproof);
            if (!leakproof && contain_var_clause(node))
                return true;
            break;
        }
        case T_RowCompareExpr: {
            /* Only the pairs whose operator could leak matter, and only if they see columns. */
            const RowCompareExpr *rcexpr = (const RowCompareExpr *) node;
            for (int i = 0; i < list_length(rcexpr->opnos); i++) {
                Oid funcid = get_opcode(list_nth_oid(rcexpr->opnos, i));
                if (!get_func_leakproof(funcid) &&
                    (contain_var_clause((Node *) list_nth(rcexpr->largs, i)) ||
                     contain_var_clause((Node *) list_nth(rcexpr->rargs, i))))
                    return true;
            }
            break;
        }
        case T_MinMaxExpr: {
            const MinMaxExpr *minmax = (const MinMaxExpr *) node;
            if (!type_comparison_is_leakproof(minmax->minmaxtype) &&
                contain_var_clause((Node *) minmax->args))
                return true;
            break;
        }
        case T_CurrentOfExpr:
            /*
             * WHERE CURRENT OF must stay non-leaky: a row-identifier scan, which it needs,
             * can only be planned when the clause may be pushed down to it.
             */
            return false;
        default:
            /* What is not known to be safe is assumed to leak. */
            return true;
    }
    return expression_tree_walker(node, contain_leaked_vars_walker, context);
}

bool
contain_leaked_vars(Node *clause)
{
    return contain_leaked_vars_walker(clause, nullptr);
}

/* ----------------------------------------------------------------
 * Parallel hazards
 * ----------------------------------------------------------------
 */

typedef struct ParallelHazardContext
{
    char worst_hazard;      /* worst level found so far */
    char stop_at_hazard;    /* the walk may stop once this level is reached */
    List *safe_exec_params; /* executor parameters that are safe to reference */
} ParallelHazardContext;

/* Raises the worst level to proparallel; true when the walk may stop there. */
static bool
parallel_hazard_raise(char proparallel, ParallelHazardContext *context)
{
    switch (proparallel) {
        case PROPARALLEL_SAFE:
            return false;
        case PROPARALLEL_RESTRICTED:
            if (context->worst_hazard == PROPARALLEL_SAFE)
                context->worst_hazard = PROPARALLEL_RESTRICTED;
            return context->stop_at_hazard == PROPARALLEL_RESTRICTED;
        case PROPARALLEL_UNSAFE:
            context->worst_hazard = PROPARALLEL_UNSAFE;
            return true;
        default:
            elog(ERROR, "unrecognized proparallel value \"%c\"", proparallel);
            return false;
    }
}

static bool
parallel_hazard_checker(Oid func_id, void *context)
{
    return parallel_hazard_raise(func_parallel(func_id), (ParallelHazardContext *) context);
}

static bool
max_parallel_hazard_walker(Node *node, void *context_arg)
{
    ParallelHazardContext *context = (ParallelHazardContext *) context_arg;

    if (node == nullptr)
        return false;
    if (check_functions_in_node(node, parallel_hazard_checker, context))
        return true;

    /*
     * Domain checks may run arbitrary functions the catalog does not name here; window
     * functions and sub-links need the whole input, which a worker does not see.
     */
    if (IsA(node, CoerceToDomain) || IsA(node, WindowFunc) || IsA(node, SubLink)) {
        if (parallel_hazard_raise(PROPARALLEL_RESTRICTED, context))
            return true;
    } else if (IsA(node, NextValueExpr)) {
        /* A sequence cannot be advanced in parallel mode. */
        if (parallel_hazard_raise(PROPARALLEL_UNSAFE, context))
            return true;
    } else if (IsA(node, RestrictInfo)) {
        return max_parallel_hazard_walker((Node *) ((RestrictInfo *) node)->clause, context);
    } else if (IsA(node, SubPlan)) {
        SubPlan *subplan = (SubPlan *) node;

        if (!subplan->parallel_safe && parallel_hazard_raise(PROPARALLEL_RESTRICTED, context))
            return true;
        /* The test expression may read the sub-plan's own outputs: those are safe there. */
        List *saved_params = context->safe_exec_params;
        context->safe_exec_params = list_concat_copy(saved_params, subplan->paramIds);
        bool stop = max_parallel_hazard_walker(subplan->testexpr, context);
        list_free(context->safe_exec_params);
        context->safe_exec_params = saved_params;
        if (stop)
            return true;
        return max_parallel_hazard_walker((Node *) subplan->args, context);
    } else if (IsA(node, Param)) {
        const Param *param = (const Param *) node;

        if (param->paramkind == PARAM_EXTERN)
            return false;
        if (param->paramkind == PARAM_EXEC &&
            list_member_int(context->safe_exec_params, param->paramid))
            return false;
        /* Other parameters are set in the leader only. */
        return parallel_hazard_raise(PROPARALLEL_RESTRICTED, context);
    } else if (IsA(node, Query)) {
        Query *query = (Query *) node;

        /* Row locks cannot be taken in parallel mode. */
        if (query->rowMarks != NIL) {
            context->worst_hazard = PROPARALLEL_UNSAFE;
            return true;
        }
        return query_tree_walker(query, max_parallel_hazard_walker, context, 0);
    }
    return expression_tree_walker(node, max_parallel_hazard_walker, context);
}

char
max_parallel_hazard(Query *parse)
{
    ParallelHazardContext context = {PROPARALLEL_SAFE, PROPARALLEL_UNSAFE, NIL};

    (void) max_parallel_hazard_walker((Node *) parse, &context);
    return context.worst_hazard;
}

bool
is_parallel_safe(PlannerInfo *root, Node *node)
{
    /* Nothing to look at when the whole query is safe and no executor parameter exists. */
    if (root->glob->maxParallelHazard == PROPARALLEL_SAFE && root->glob->paramExecTypes == NIL)
        return true;

    /*
     * Parameters set by initialization plans are computed before a Gather starts its
     * workers and passed to them, so referencing them is safe. The planner state does not
     * link a level to its enclosing ones yet: only this level's initialization plans count,
     * which can only make the answer more cautious.
     */
    ParallelHazardContext context = {PROPARALLEL_SAFE, PROPARALLEL_RESTRICTED, NIL};
    ListCell *cell;
    foreach(cell, root->init_plans) {
        SubPlan *initsubplan = (SubPlan *) lfirst(cell);
        context.safe_exec_params = list_concat(context.safe_exec_params, initsubplan->setParam);
    }
    return !max_parallel_hazard_walker(node, &context);
}

/* ----------------------------------------------------------------
 * Nullability
 * ----------------------------------------------------------------
 */

/*
 * Whether the array operator yields null (or, with false_ok, false) for a null scalar
 * input: its function is strict, and an ALL (or an ANY when false is not enough) is over an
 * array that provably has an element, since over an empty array the answer is a constant.
 */
static bool
is_strict_saop(ScalarArrayOpExpr *expr, bool false_ok)
{
    set_sa_opfuncid(expr);
    if (!func_strict(expr->opfuncid))
        return false;
    if (expr->useOr && false_ok)
        return true;

    Node *array = (Node *) list_nth(expr->args, 1);
    if (array != nullptr && IsA(array, Const)) {
        const Const *constant = (const Const *) array;
        if (constant->constisnull)
            return false;
        ArrayType *value = DatumGetArrayTypeP(constant->constvalue);
        return ArrayGetNItems(ARR_NDIM(value), ARR_DIMS(value)) > 0;
    }
    if (array != nullptr && IsA(array, ArrayExpr)) {
        const ArrayExpr *arrayexpr = (const ArrayExpr *) array;
        return !arrayexpr->multidims && arrayexpr->elements != NIL;
    }
    return false;
}

/*
 * top_level: the node is an item of the top-level AND of the qualification, where a false
 * result rejects the row just as a null does.
 */
static Bitmapset *
find_nonnullable_rels_walker(Node *node, bool top_level)
{
    Bitmapset *result = nullptr;

    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        if (var->varlevelsup == 0)
            result = bms_make_singleton(var->varno);
    } else if (IsA(node, List)) {
        /* At top level an implicit AND; below, the arguments of a strict function. */
        ListCell *cell;
        foreach(cell, (List *) node)
            result = bms_join(result, find_nonnullable_rels_walker((Node *) lfirst(cell), top_level));
    } else if (IsA(node, FuncExpr)) {
        FuncExpr *expr = (FuncExpr *) node;
        if (func_strict(expr->funcid))
            result = find_nonnullable_rels_walker((Node *) expr->args, false);
    } else if (IsA(node, OpExpr)) {
        OpExpr *expr = (OpExpr *) node;
        set_opfuncid(expr);
        if (func_strict(expr->opfuncid))
            result = find_nonnullable_rels_walker((Node *) expr->args, false);
    } else if (IsA(node, ScalarArrayOpExpr)) {
        ScalarArrayOpExpr *expr = (ScalarArrayOpExpr *) node;
        if (is_strict_saop(expr, true))
            result = find_nonnullable_rels_walker((Node *) expr->args, false);
    } else if (IsA(node, BoolExpr)) {
        BoolExpr *expr = (BoolExpr *) node;
        switch (expr->boolop) {
            case AND_EXPR:
                /* At top level every arm must succeed; below, only the nulls that all share. */
                if (top_level) {
                    result = find_nonnullable_rels_walker((Node *) expr->args, top_level);
                    break;
                }
                [[fallthrough]];
            case OR_EXPR: {
                ListCell *cell;
                bool first = true;
                foreach(cell, expr->args) {
                    Bitmapset *arm = find_nonnullable_rels_walker((Node *) lfirst(cell), top_level);
                    if (first)
                        result = arm;
                    else
                        result = bms_int_members(result, arm);
                    first = false;
                    if (result == nullptr)
                        break;
                }
                break;
            }
            case NOT_EXPR:
                /* NOT is strict, but NOT of false is true: the flag must go. */
                result = find_nonnullable_rels_walker((Node *) expr->args, false);
                break;
            default:
                elog(ERROR, "unrecognized boolop: %d", (int) expr->boolop);
                break;
        }
    } else if (IsA(node, RelabelType)) {
        result = find_nonnullable_rels_walker((Node *) ((RelabelType *) node)->arg, top_level);
    } else if (IsA(node, CoerceViaIO)) {
        result = find_nonnullable_rels_walker((Node *) ((CoerceViaIO *) node)->arg, top_level);
    } else if (IsA(node, ArrayCoerceExpr)) {
        result = find_nonnullable_rels_walker((Node *) ((ArrayCoerceExpr *) node)->arg, top_level);
    } else if (IsA(node, ConvertRowtypeExpr)) {
        result = find_nonnullable_rels_walker((Node *) ((ConvertRowtypeExpr *) node)->arg,
                                              top_level);
    } else if (IsA(node, CollateExpr)) {
        result = find_nonnullable_rels_walker((Node *) ((CollateExpr *) node)->arg, top_level);
    } else if (IsA(node, NullTest)) {
        /* IS NOT NULL rejects nulls only where its false result rejects the row. */
        const NullTest *test = (const NullTest *) node;
        if (top_level && test->nulltesttype == IS_NOT_NULL && !test->argisrow)
            result = find_nonnullable_rels_walker((Node *) test->arg, false);
    } else if (IsA(node, BooleanTest)) {
        const BooleanTest *test = (const BooleanTest *) node;
        if (top_level && (test->booltesttype == IS_TRUE || test->booltesttype == IS_FALSE ||
                          test->booltesttype == IS_NOT_UNKNOWN))
            result = find_nonnullable_rels_walker((Node *) test->arg, false);
    } else if (IsA(node, SubPlan)) {
        const SubPlan *subplan = (const SubPlan *) node;
        /* x = ANY (sub-select) is false or null for a null x; a row comparison is strict. */
        if ((subplan->subLinkType == ANY_SUBLINK && top_level) ||
            subplan->subLinkType == ROWCOMPARE_SUBLINK)
            result = find_nonnullable_rels_walker(subplan->testexpr, top_level);
    } else if (IsA(node, PlaceHolderVar)) {
        const PlaceHolderVar *phv = (const PlaceHolderVar *) node;
        result = find_nonnullable_rels_walker((Node *) phv->phexpr, top_level);
        /*
         * A placeholder computed at one relation goes null with it, so that relation must
         * produce a row too.
         */
        if (phv->phlevelsup == 0 && bms_membership(phv->phrels) == BMS_SINGLETON)
            result = bms_add_members(result, phv->phrels);
    }
    return result;
}

Bitmapset *
find_nonnullable_rels(Node *clause)
{
    return find_nonnullable_rels_walker(clause, true);
}

static List *
find_nonnullable_vars_walker(Node *node, bool top_level)
{
    List *result = NIL;

    if (node == nullptr)
        return NIL;
    if (IsA(node, Var)) {
        const Var *var = (const Var *) node;
        if (var->varlevelsup == 0)
            result = mbms_add_member(NIL, var->varno,
                                     var->varattno - FirstLowInvalidHeapAttributeNumber);
    } else if (IsA(node, List)) {
        ListCell *cell;
        foreach(cell, (List *) node)
            result = mbms_add_members(result,
                                      find_nonnullable_vars_walker((Node *) lfirst(cell), top_level));
    } else if (IsA(node, FuncExpr)) {
        FuncExpr *expr = (FuncExpr *) node;
        if (func_strict(expr->funcid))
            result = find_nonnullable_vars_walker((Node *) expr->args, false);
    } else if (IsA(node, OpExpr)) {
        OpExpr *expr = (OpExpr *) node;
        set_opfuncid(expr);
        if (func_strict(expr->opfuncid))
            result = find_nonnullable_vars_walker((Node *) expr->args, false);
    } else if (IsA(node, ScalarArrayOpExpr)) {
        ScalarArrayOpExpr *expr = (ScalarArrayOpExpr *) node;
        if (is_strict_saop(expr, true))
            result = find_nonnullable_vars_walker((Node *) expr->args, false);
    } else if (IsA(node, BoolExpr)) {
        BoolExpr *expr = (BoolExpr *) node;
        switch (expr->boolop) {
            case AND_EXPR:
                if (top_level) {
                    result = find_nonnullable_vars_walker((Node *) expr->args, top_level);
                    break;
                }
                [[fallthrough]];
            case OR_EXPR: {
                ListCell *cell;
                bool first = true;
                foreach(cell, expr->args) {
                    List *arm = find_nonnullable_vars_walker((Node *) lfirst(cell), top_level);
                    if (first)
                        result = arm;
                    else
                        result = mbms_int_members(result, arm);
                    first = false;
                    if (result == NIL)
                        break;
                }
                break;
            }
            case NOT_EXPR:
                result = find_nonnullable_vars_walker((Node *) expr->args, false);
                break;
            default:
                elog(ERROR, "unrecognized boolop: %d", (int) expr->boolop);
                break;
        }
    } else if (IsA(node, RelabelType)) {
        result = find_nonnullable_vars_walker((Node *) ((RelabelType *) node)->arg, top_level);
    } else if (IsA(node, CoerceViaIO)) {
        /*
         * The text form of a column's value is not the column: (x IS NOT NULL)::text::bool
         * does not force x itself non-null through a false value.
         */
        result = find_nonnullable_vars_walker((Node *) ((CoerceViaIO *) node)->arg, false);
    } else if (IsA(node, ArrayCoerceExpr)) {
        result = find_nonnullable_vars_walker((Node *) ((ArrayCoerceExpr *) node)->arg, top_level);
    } else if (IsA(node, ConvertRowtypeExpr)) {
        result = find_nonnullable_vars_walker((Node *) ((ConvertRowtypeExpr *) node)->arg,
                                              top_level);
    } else if (IsA(node, CollateExpr)) {
        result = find_nonnullable_vars_walker((Node *) ((CollateExpr *) node)->arg, top_level);
    } else if (IsA(node, NullTest)) {
        const NullTest *test = (const NullTest *) node;
        if (top_level && test->nulltesttype == IS_NOT_NULL && !test->argisrow)
            result = find_nonnullable_vars_walker((Node *) test->arg, false);
    } else if (IsA(node, BooleanTest)) {
        const BooleanTest *test = (const BooleanTest *) node;
        if (top_level && (test->booltesttype == IS_TRUE || test->booltesttype == IS_FALSE ||
                          test->booltesttype == IS_NOT_UNKNOWN))
            result = find_nonnullable_vars_walker((Node *) test->arg, false);
    } else if (IsA(node, SubPlan)) {
        const SubPlan *subplan = (const SubPlan *) node;
        if ((subplan->subLinkType == ANY_SUBLINK && top_level) ||
            subplan->subLinkType == ROWCOMPARE_SUBLINK)
            result = find_nonnullable_vars_walker(subplan->testexpr, top_level);
    } else if (IsA(node, PlaceHolderVar)) {
        result = find_nonnullable_vars_walker((Node *) ((PlaceHolderVar *) node)->phexpr,
                                              top_level);
    }
    return result;
}

List *
find_nonnullable_vars(Node *clause)
{
    return find_nonnullable_vars_walker(clause, true);
}

Var *
find_forced_null_var(Node *node)
{
    if (node == nullptr)
        return nullptr;
    if (IsA(node, NullTest)) {
        /* A row test is not a forced-null clause: ROW(NULL, 1) IS NULL is false. */
        const NullTest *test = (const NullTest *) node;
        if (test->nulltesttype == IS_NULL && !test->argisrow && test->arg != nullptr &&
            IsA(test->arg, Var) && ((Var *) test->arg)->varlevelsup == 0)
            return (Var *) test->arg;
    } else if (IsA(node, BooleanTest)) {
        const BooleanTest *test = (const BooleanTest *) node;
        if (test->booltesttype == IS_UNKNOWN && test->arg != nullptr && IsA(test->arg, Var) &&
            ((Var *) test->arg)->varlevelsup == 0)
            return (Var *) test->arg;
    }
    return nullptr;
}

List *
find_forced_null_vars(Node *node)
{
    if (node == nullptr)
        return NIL;
    Var *var = find_forced_null_var(node);
    if (var != nullptr)
        return mbms_add_member(NIL, var->varno, var->varattno - FirstLowInvalidHeapAttributeNumber);
    if (IsA(node, List)) {
        List *result = NIL;
        ListCell *cell;
        foreach(cell, (List *) node)
            result = mbms_add_members(result, find_forced_null_vars((Node *) lfirst(cell)));
        return result;
    }
    if (is_andclause(node))
        return find_forced_null_vars((Node *) ((BoolExpr *) node)->args);
    /* An OR or NOT forces nothing a single arm says. */
    return NIL;
}

/* ----------------------------------------------------------------
 * Pseudo-constants
 * ----------------------------------------------------------------
 */

bool
is_pseudo_constant_clause(Node *clause)
{
    return !contain_var_clause(clause) && !contain_volatile_functions(clause);
}

bool
is_pseudo_constant_clause_relids(Node *clause, Bitmapset *relids)
{
    return relids == nullptr && !contain_volatile_functions(clause);
}

/* ----------------------------------------------------------------
 * Simplification
 * ----------------------------------------------------------------
 */

Node *
estimate_expression_value(PlannerInfo *root, Node *node)
{
    return (Node *) copyObject(node);
}

Node *
eval_const_expressions(PlannerInfo *root, Node *node)
{
    return (Node *) copyObject(node);
}
