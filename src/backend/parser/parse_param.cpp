/*
 * parse_param.cpp
 *    Numbered parameters ($n) under analysis. With fixed parameters the caller states every
 *    type; with variable parameters the caller hands over a growable type array whose open
 *    slots are deduced from use: a reference marks its slot unknown, and the first coercion
 *    of an unknown parameter to a type settles the slot on that type.
 *
 * Relies on expression analysis calling paramRefHook for each ParamRef and on coercion
 * calling coerceParamHook before it coerces a Param. The hook state hangs off the parse state
 * and so reaches child levels, which share one array.
 *
 * Invariants of the variable regime: *numParams is the length of *paramTypes; a slot is 0
 * until its parameter is referenced, unknown until a use settles it, then one type for good.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_param.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

struct FixedParamState
{
    const Oid *paramTypes;
    int numParams;
};

/* Points at the caller's variables, so that the caller sees the grown array and count. */
struct VarParamState
{
    Oid **paramTypes;
    int *numParams;
};

/* The most slots one allocation of the type array can hold. */
constexpr int kMaxVariableParams = (int) (MEMCTX_MAX_ALLOC_SIZE / sizeof(Oid));

}  // namespace

static Param *
make_extern_param(ParamRef *pref, Oid type)
{
    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXTERN;
    param->paramid = pref->number;
    param->paramtype = type;
    param->paramtypmod = -1;
    param->paramcollid = get_typcollation(type);
    param->location = pref->location;
    return param;
}

[[noreturn]] static void
report_no_parameter(ParseState *pstate, int number, int location)
{
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_PARAMETER),
            errmsg("there is no parameter $%d", number), parser_errposition(pstate, location));
    qz_unreachable();
}

void
setup_parse_fixed_parameters(ParseState *pstate, const Oid *paramTypes, int numParams)
{
    FixedParamState *state = (FixedParamState *) palloc(sizeof(FixedParamState));
    state->paramTypes = paramTypes;
    state->numParams = numParams;
    pstate->refHookState = state;
    pstate->paramRefHook = fixed_paramref_hook;
    /* Fixed types are never changed by use: coercion proceeds as for any expression. */
}

void
setup_parse_variable_parameters(ParseState *pstate, Oid **paramTypes, int *numParams)
{
    VarParamState *state = (VarParamState *) palloc(sizeof(VarParamState));
    state->paramTypes = paramTypes;
    state->numParams = numParams;
    pstate->refHookState = state;
    pstate->paramRefHook = variable_paramref_hook;
    pstate->coerceParamHook = variable_coerce_param_hook;
}

Node *
fixed_paramref_hook(ParseState *pstate, ParamRef *pref)
{
    const FixedParamState *state = (const FixedParamState *) pstate->refHookState;
    int number = pref->number;

    if (number <= 0 || number > state->numParams || !OidIsValid(state->paramTypes[number - 1]))
        report_no_parameter(pstate, number, pref->location);
    return (Node *) make_extern_param(pref, state->paramTypes[number - 1]);
}

Node *
variable_paramref_hook(ParseState *pstate, ParamRef *pref)
{
    VarParamState *state = (VarParamState *) pstate->refHookState;
    int number = pref->number;

    if (number <= 0 || number > kMaxVariableParams)
        report_no_parameter(pstate, number, pref->location);

    if (number > *state->numParams) {
        Size old_size = (Size) *state->numParams * sizeof(Oid);
        Size new_size = (Size) number * sizeof(Oid);
        if (*state->paramTypes == nullptr)
            *state->paramTypes = (Oid *) palloc0(new_size);
        else
            *state->paramTypes = (Oid *) repalloc0(*state->paramTypes, old_size, new_size);
        *state->numParams = number;
    }

    Oid *slot = &(*state->paramTypes)[number - 1];
    if (*slot == InvalidOid)
        *slot = UNKNOWNOID;
    else if (*slot == VOIDOID && pstate->exprKind == EXPR_KIND_CALL_ARGUMENT) {
        /* A caller declares a procedure's output argument void: let the call decide. */
        *slot = UNKNOWNOID;
    }
    return (Node *) make_extern_param(pref, *slot);
}

Node *
variable_coerce_param_hook(ParseState *pstate, Param *param, Oid targetTypeId,
                           int32 targetTypeMod, int location)
{
    if (param->paramkind != PARAM_EXTERN || param->paramtype != UNKNOWNOID)
        return nullptr;

    VarParamState *state = (VarParamState *) pstate->refHookState;
    int number = param->paramid;
    if (number <= 0 || number > *state->numParams)
        report_no_parameter(pstate, number, param->location);

    Oid *slot = &(*state->paramTypes)[number - 1];
    if (*slot == UNKNOWNOID)
        *slot = targetTypeId;
    else if (*slot != targetTypeId)
        ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_PARAMETER),
                errmsg("inconsistent types deduced for parameter $%d", number),
                errdetail("%s versus %s", format_type_be(*slot), format_type_be(targetTypeId)),
                parser_errposition(pstate, param->location));

    /* The slot records a type, not a typmod: the parameter takes none. */
    param->paramtype = targetTypeId;
    param->paramtypmod = -1;
    param->paramcollid = get_typcollation(targetTypeId);

    /* Point errors at the start of the construct, as for any coerced expression. */
    if (location >= 0 && (param->location < 0 || location < param->location))
        param->location = location;
    return (Node *) param;
}

/* ----------------------------------------------------------------
 * Walks over whole queries
 * ----------------------------------------------------------------
 */

static bool
check_parameter_resolution_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Param)) {
        Param *param = (Param *) node;
        if (param->paramkind != PARAM_EXTERN)
            return false;
        ParseState *pstate = (ParseState *) context;
        const VarParamState *state = (const VarParamState *) pstate->refHookState;
        int number = param->paramid;
        if (number <= 0 || number > *state->numParams)
            report_no_parameter(pstate, number, param->location);
        /* One use settled the slot while this use stayed unresolved. */
        if (param->paramtype != (*state->paramTypes)[number - 1])
            ereport(ERROR, errcode(ERRCODE_AMBIGUOUS_PARAMETER),
                    errmsg("could not determine data type of parameter $%d", number),
                    parser_errposition(pstate, param->location));
        return false;
    }
    if (IsA(node, Query))
        return query_tree_walker((Query *) node, check_parameter_resolution_walker, context, 0);
    return expression_tree_walker(node, check_parameter_resolution_walker, context);
}

void
check_variable_parameters(ParseState *pstate, Query *query)
{
    const VarParamState *state = (const VarParamState *) pstate->refHookState;

    if (*state->numParams > 0)
        (void) query_tree_walker(query, check_parameter_resolution_walker, pstate, 0);
}

static bool
query_contains_extern_params_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Param))
        return ((Param *) node)->paramkind == PARAM_EXTERN;
    if (IsA(node, Query))
        return query_tree_walker((Query *) node, query_contains_extern_params_walker, context,
                                 0);
    return expression_tree_walker(node, query_contains_extern_params_walker, context);
}

bool
query_contains_extern_params(Query *query)
{
    return query_tree_walker(query, query_contains_extern_params_walker, nullptr, 0);
}
