/*
 * funcapi.cpp
 *    Utilities for functions that return sets, rows or polymorphic types: the value-per-call
 *    and materialise protocols, result-type classification and row descriptors, polymorphic
 *    type resolution from the call expression, the decoding of a function's argument arrays,
 *    and variadic arguments.
 *
 * Relies on the function manager's lookup and call records, the executor's return-set
 * information node and expression contexts, and the type lookups of the catalog caches.
 * Invariants: the multi-call state is reachable from the lookup's extra exactly while its
 * context exists (both the last call and the context's shutdown clear it); a resolution
 * either replaces every polymorphic type it needs or fails without changing the caller's
 * descriptor.
 */
#include "norvex.h"

#include "access/relation.h"
#include "catalog/namespace.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "executor/executor.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/expr_nodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/regproc.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"
#include "utils/typcache.h"
#include "utils/varlena.h"

/* The actual types of one family of polymorphic pseudo-types; 0 while unknown. */
typedef struct PolymorphicActuals
{
    Oid element_type;
    Oid array_type;
    Oid range_type;
    Oid multirange_type;
} PolymorphicActuals;

/* Which slots of the two families the result needs. */
typedef struct PolymorphicNeeds
{
    bool element;
    bool array;
    bool range;
    bool multirange;
} PolymorphicNeeds;

/* The family (0: anyelement, 1: anycompatible) and slot of a polymorphic pseudo-type. */
typedef enum PolymorphicSlot
{
    SLOT_NONE,
    SLOT_ELEMENT,
    SLOT_ARRAY,
    SLOT_RANGE,
    SLOT_MULTIRANGE,
} PolymorphicSlot;

static PolymorphicSlot
polymorphic_slot(Oid type_id, int *family)
{
    *family = 0;
    switch (type_id) {
        case ANYELEMENTOID:
        case ANYNONARRAYOID:
        case ANYENUMOID: return SLOT_ELEMENT;
        case ANYARRAYOID: return SLOT_ARRAY;
        case ANYRANGEOID: return SLOT_RANGE;
        case ANYMULTIRANGEOID: return SLOT_MULTIRANGE;
        default: break;
    }
    *family = 1;
    switch (type_id) {
        case ANYCOMPATIBLEOID:
        case ANYCOMPATIBLENONARRAYOID: return SLOT_ELEMENT;
        case ANYCOMPATIBLEARRAYOID: return SLOT_ARRAY;
        case ANYCOMPATIBLERANGEOID: return SLOT_RANGE;
        case ANYCOMPATIBLEMULTIRANGEOID: return SLOT_MULTIRANGE;
        default: return SLOT_NONE;
    }
}

static Oid *
slot_of(PolymorphicActuals *actuals, PolymorphicSlot slot)
{
    switch (slot) {
        case SLOT_ELEMENT: return &actuals->element_type;
        case SLOT_ARRAY: return &actuals->array_type;
        case SLOT_RANGE: return &actuals->range_type;
        case SLOT_MULTIRANGE: return &actuals->multirange_type;
        case SLOT_NONE: break;
    }
    return nullptr;
}

static void
note_need(PolymorphicNeeds *needs, PolymorphicSlot slot)
{
    switch (slot) {
        case SLOT_ELEMENT: needs->element = true; break;
        case SLOT_ARRAY: needs->array = true; break;
        case SLOT_RANGE: needs->range = true; break;
        case SLOT_MULTIRANGE: needs->multirange = true; break;
        case SLOT_NONE: break;
    }
}

/* ----------------------------------------------------------------
 * Deduction of a missing slot from the others of its family
 * ----------------------------------------------------------------
 */
static void
resolve_element_from_others(PolymorphicActuals *actuals)
{
    if (OidIsValid(actuals->array_type)) {
        Oid array_base = getBaseType(actuals->array_type);
        Oid element = get_element_type(array_base);
        if (!OidIsValid(element))
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("argument declared %s is not an array but type %s", "anyarray",
                           format_type_be(array_base)));
        actuals->element_type = element;
    } else if (OidIsValid(actuals->range_type)) {
        Oid range_base = getBaseType(actuals->range_type);
        Oid subtype = get_range_subtype(range_base);
        if (!OidIsValid(subtype))
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("argument declared %s is not a range type but type %s", "anyrange",
                           format_type_be(range_base)));
        actuals->element_type = subtype;
    } else if (OidIsValid(actuals->multirange_type)) {
        Oid multirange_base = getBaseType(actuals->multirange_type);
        Oid range = get_multirange_range(multirange_base);
        if (!OidIsValid(range))
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("argument declared %s is not a multirange type but type %s",
                           "anymultirange", format_type_be(multirange_base)));
        Oid range_base = getBaseType(range);
        Oid subtype = get_range_subtype(range_base);
        if (!OidIsValid(subtype))
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("argument declared %s does not contain a range type but type %s",
                           "anymultirange", format_type_be(range_base)));
        actuals->element_type = subtype;
    } else {
        elog(ERROR, "could not determine polymorphic type");
    }
}

static void
resolve_array_from_others(PolymorphicActuals *actuals)
{
    if (!OidIsValid(actuals->element_type))
        resolve_element_from_others(actuals);
    Oid array = get_array_type(actuals->element_type);
    if (!OidIsValid(array))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("could not find array type for data type %s",
                       format_type_be(actuals->element_type)));
    actuals->array_type = array;
}

static void
resolve_range_from_others(PolymorphicActuals *actuals)
{
    if (!OidIsValid(actuals->multirange_type))
        elog(ERROR, "could not determine polymorphic type");
    Oid multirange_base = getBaseType(actuals->multirange_type);
    Oid range = get_multirange_range(multirange_base);
    if (!OidIsValid(range))
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("argument declared %s is not a multirange type but type %s",
                       "anymultirange", format_type_be(multirange_base)));
    actuals->range_type = range;
}

static void
resolve_multirange_from_others(PolymorphicActuals *actuals)
{
    if (!OidIsValid(actuals->range_type))
        elog(ERROR, "could not determine polymorphic type");
    Oid range_base = getBaseType(actuals->range_type);
    Oid multirange = get_range_multirange(range_base);
    if (!OidIsValid(multirange))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("could not find multirange type for data type %s",
                       format_type_be(actuals->range_type)));
    actuals->multirange_type = multirange;
}

/* Fills the slots the result needs and the arguments did not fix, in the fixed order. */
static void
resolve_missing_slots(PolymorphicActuals *actuals, const PolymorphicNeeds *needs)
{
    if (needs->element && !OidIsValid(actuals->element_type))
        resolve_element_from_others(actuals);
    if (needs->array && !OidIsValid(actuals->array_type))
        resolve_array_from_others(actuals);
    if (needs->range && !OidIsValid(actuals->range_type))
        resolve_range_from_others(actuals);
    if (needs->multirange && !OidIsValid(actuals->multirange_type))
        resolve_multirange_from_others(actuals);
}

/* The collation of a family: the element type's default, else the array type's. */
static Oid
family_collation(const PolymorphicActuals *actuals)
{
    if (OidIsValid(actuals->element_type))
        return get_typcollation(actuals->element_type);
    if (OidIsValid(actuals->array_type))
        return get_typcollation(actuals->array_type);
    return InvalidOid;
}

/*
 * Replaces the polymorphic columns of a descriptor by the actual types of the call, using
 * the function's declared input types to find which arguments fix which slots. False when
 * the call does not determine them.
 */
static bool
resolve_polymorphic_columns(TupleDesc desc, const oidvector *declared_args, Node *call_expr)
{
    PolymorphicNeeds needs[2] = {};
    bool any_polymorphic = false;

    for (int i = 0; i < desc->attribute_count; i++) {
        int family;
        PolymorphicSlot slot = polymorphic_slot(TupleDescAttr(desc, i)->atttypid, &family);
        if (slot == SLOT_NONE)
            continue;
        any_polymorphic = true;
        note_need(&needs[family], slot);
    }
    if (!any_polymorphic)
        return true;
    if (call_expr == nullptr)
        return false;

    PolymorphicActuals actuals[2] = {};
    for (int i = 0; i < declared_args->dim1; i++) {
        int family;
        PolymorphicSlot slot = polymorphic_slot(declared_args->values[i], &family);
        if (slot == SLOT_NONE)
            continue;
        Oid *known = slot_of(&actuals[family], slot);
        if (OidIsValid(*known))
            continue;
        *known = get_call_expr_argtype(call_expr, i);
        if (!OidIsValid(*known))
            return false;
    }
    resolve_missing_slots(&actuals[0], &needs[0]);
    resolve_missing_slots(&actuals[1], &needs[1]);

    Oid collations[2] = {family_collation(&actuals[0]), family_collation(&actuals[1])};
    if (OidIsValid(collations[0]) || OidIsValid(collations[1])) {
        Oid input_collation = exprInputCollation(call_expr);
        if (OidIsValid(input_collation)) {
            for (Oid &collation : collations) {
                if (OidIsValid(collation))
                    collation = input_collation;
            }
        }
    }

    for (int i = 0; i < desc->attribute_count; i++) {
        Form_qz_attribute attribute = TupleDescAttr(desc, i);
        int family;
        PolymorphicSlot slot = polymorphic_slot(attribute->atttypid, &family);
        if (slot == SLOT_NONE)
            continue;
        TupleDescInitEntry(desc, (AttrNumber) (i + 1), NameStr(attribute->attname),
                           *slot_of(&actuals[family], slot), -1, 0);
        /* Range and multirange columns keep their type's default collation. */
        if (slot == SLOT_ELEMENT || slot == SLOT_ARRAY)
            TupleDescInitEntryCollation(desc, (AttrNumber) (i + 1), collations[family]);
    }
    return true;
}

bool
resolve_polymorphic_argtypes(int arg_count, Oid *arg_types, char *arg_modes, Node *call_expr)
{
    PolymorphicNeeds needs[2] = {};
    PolymorphicActuals actuals[2] = {};
    bool any_output = false;
    int input_position = 0;

    for (int i = 0; i < arg_count; i++) {
        char mode = arg_modes != nullptr ? arg_modes[i] : PROARGMODE_IN;
        bool is_output = mode == PROARGMODE_OUT || mode == PROARGMODE_TABLE;
        int family;
        PolymorphicSlot slot = polymorphic_slot(arg_types[i], &family);

        if (slot != SLOT_NONE) {
            if (is_output) {
                any_output = true;
                note_need(&needs[family], slot);
            } else {
                Oid *known = slot_of(&actuals[family], slot);
                if (!OidIsValid(*known)) {
                    *known = get_call_expr_argtype(call_expr, input_position);
                    if (!OidIsValid(*known))
                        return false;
                }
                arg_types[i] = *known;
            }
        }
        if (!is_output)
            input_position++;
    }
    if (!any_output)
        return true;

    resolve_missing_slots(&actuals[0], &needs[0]);
    resolve_missing_slots(&actuals[1], &needs[1]);
    for (int i = 0; i < arg_count; i++) {
        int family;
        PolymorphicSlot slot = polymorphic_slot(arg_types[i], &family);
        if (slot != SLOT_NONE)
            arg_types[i] = *slot_of(&actuals[family], slot);
    }
    return true;
}

/* ----------------------------------------------------------------
 * Set-returning protocols
 * ----------------------------------------------------------------
 */
static SetResultInfo *
set_result_info_or_error(FunctionCallRecord *fcinfo)
{
    SetResultInfo *result_info = (SetResultInfo *) fcinfo->result_info;

    if (result_info == nullptr || !IsA(result_info, FunctionResultInfo))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("set-valued function called in context that cannot accept a set"));
    return result_info;
}

/* Frees a value-per-call state whose scan ends early; also the last call's clean-up. */
static void
shutdown_MultiFuncCall(Datum arg)
{
    FunctionLookup *lookup = (FunctionLookup *) DatumGetPointer(arg);
    MultiCallState *state = (MultiCallState *) lookup->extra;

    lookup->extra = nullptr;
    MemoryContextDelete(state->multi_call_context);
}

MultiCallState *
init_MultiFuncCall(FunctionCallRecord *fcinfo)
{
    SetResultInfo *result_info = set_result_info_or_error(fcinfo);
    FunctionLookup *lookup = fcinfo->lookup;

    if (lookup->extra != nullptr)
        elog(ERROR, "init_MultiFuncCall cannot be called more than once");

    MemoryContext context = AllocSetContextCreate(lookup->memory_context,
                                                  "SRF multi-call context", MEMCTX_SIZES_SMALL);
    MultiCallState *state = (MultiCallState *) MemoryContextAllocZero(context,
                                                                      sizeof(MultiCallState));
    state->multi_call_context = context;
    lookup->extra = state;

    RegisterExprContextCallback(result_info->econtext, shutdown_MultiFuncCall,
                                PointerGetDatum(lookup));
    return state;
}

MultiCallState *
per_MultiFuncCall(FunctionCallRecord *fcinfo)
{
    return (MultiCallState *) fcinfo->lookup->extra;
}

void
end_MultiFuncCall(FunctionCallRecord *fcinfo, MultiCallState *state)
{
    SetResultInfo *result_info = (SetResultInfo *) fcinfo->result_info;

    Assert(fcinfo->lookup->extra == state);
    UnregisterExprContextCallback(result_info->econtext, shutdown_MultiFuncCall,
                                  PointerGetDatum(fcinfo->lookup));
    shutdown_MultiFuncCall(PointerGetDatum(fcinfo->lookup));
}

void
InitMaterializedSRF(FunctionCallRecord *fcinfo, bits32 flags)
{
    SetResultInfo *result_info = set_result_info_or_error(fcinfo);

    if ((result_info->allowed_modes & SET_MATERIALIZE) == 0 ||
        ((flags & MATERIALIZE_USE_EXPECTED_DESC) != 0 && result_info->expected_desc == nullptr))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("materialize mode required, but it is not allowed in this context"));

    /* The store and its descriptor belong to the executor for the rest of the query. */
    MemoryContext old_context = MemoryContextSwitchTo(result_info->econtext->per_query_memory);
    TupleDesc desc;
    if ((flags & MATERIALIZE_USE_EXPECTED_DESC) != 0) {
        desc = CreateTupleDescCopy(result_info->expected_desc);
    } else if (get_call_result_type(fcinfo, nullptr, &desc) != RESULT_COMPOSITE) {
        elog(ERROR, "return type must be a row type");
    }
    if ((flags & MATERIALIZE_BLESS) != 0)
        BlessTupleDesc(desc);

    bool random_access = (result_info->allowed_modes & SET_MATERIALIZE_RANDOM) != 0;
    Tuplestorestate *store = tuplestore_begin_heap(random_access, false, work_mem);
    result_info->return_mode = SET_MATERIALIZE;
    result_info->set_result = store;
    result_info->set_desc = desc;
    MemoryContextSwitchTo(old_context);
}

/* ----------------------------------------------------------------
 * Result types
 * ----------------------------------------------------------------
 */

/* The class of a type, and the type whose descriptor describes it (a domain's base). */
static ResultTypeClass
classify_result_type(Oid type_id, Oid *base_type_id)
{
    *base_type_id = type_id;
    switch (get_typtype(type_id)) {
        case TYPTYPE_COMPOSITE:
            return RESULT_COMPOSITE;
        case TYPTYPE_DOMAIN:
            *base_type_id = getBaseType(type_id);
            return get_typtype(*base_type_id) == TYPTYPE_COMPOSITE ? RESULT_COMPOSITE_DOMAIN
                                                                    : RESULT_SCALAR;
        case TYPTYPE_BASE:
        case TYPTYPE_ENUM:
        case TYPTYPE_MULTIRANGE:
        case TYPTYPE_RANGE:
            return RESULT_SCALAR;
        case TYPTYPE_PSEUDO:
            if (type_id == RECORDOID)
                return RESULT_RECORD;
            if (type_id == VOIDOID || type_id == CSTRINGOID)
                return RESULT_SCALAR;
            return RESULT_OTHER;
        default:
            return RESULT_OTHER;
    }
}

static void
set_outputs(Oid *result_type_id, Oid type_id, TupleDesc *result_desc, TupleDesc desc)
{
    if (result_type_id != nullptr)
        *result_type_id = type_id;
    if (result_desc != nullptr)
        *result_desc = desc;
}

/* The result of a function, given the call expression and result information when known. */
static ResultTypeClass
internal_get_result_type(Oid function_id, Node *call_expr, SetResultInfo *result_info,
                         Oid *result_type_id, TupleDesc *result_desc)
{
    HeapTuple proc_tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(function_id));
    if (proc_tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", function_id);
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);
    Oid return_type = proc->prorettype;
    ResultTypeClass result;

    /* A record described by output arguments. */
    TupleDesc desc = build_function_result_tupdesc_t(proc_tuple);
    if (desc != nullptr) {
        if (resolve_polymorphic_columns(desc, &proc->proargtypes, call_expr)) {
            if (desc->row_type == RECORDOID && desc->row_typmod < 0)
                assign_record_type_typmod(desc);
            set_outputs(result_type_id, return_type, result_desc, desc);
            result = RESULT_COMPOSITE;
        } else {
            set_outputs(result_type_id, return_type, result_desc, nullptr);
            result = RESULT_RECORD;
        }
        ReleaseSysCache(proc_tuple);
        return result;
    }

    if (IsPolymorphicType(return_type)) {
        Oid actual = exprType(call_expr);
        if (!OidIsValid(actual))
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("could not determine actual result type for function \"%s\" "
                           "declared to return type %s",
                           NameStr(proc->proname), format_type_be(return_type)));
        return_type = actual;
    }

    Oid base_type;
    result = classify_result_type(return_type, &base_type);
    set_outputs(result_type_id, return_type, result_desc, nullptr);
    if (result == RESULT_COMPOSITE || result == RESULT_COMPOSITE_DOMAIN) {
        if (result_desc != nullptr)
            *result_desc = lookup_rowtype_tupdesc_copy(base_type, -1);
    } else if (result == RESULT_RECORD && result_info != nullptr &&
               IsA(result_info, FunctionResultInfo) && result_info->expected_desc != nullptr) {
        /* The caller's column definition list describes the record. */
        result = RESULT_COMPOSITE;
        if (result_desc != nullptr)
            *result_desc = result_info->expected_desc;
    }
    ReleaseSysCache(proc_tuple);
    return result;
}

ResultTypeClass
get_call_result_type(FunctionCallRecord *fcinfo, Oid *result_type_id, TupleDesc *result_desc)
{
    return internal_get_result_type(fcinfo->lookup->function_id, fcinfo->lookup->call_expr,
                                    (SetResultInfo *) fcinfo->result_info, result_type_id,
                                    result_desc);
}

ResultTypeClass
get_func_result_type(Oid function_id, Oid *result_type_id, TupleDesc *result_desc)
{
    return internal_get_result_type(function_id, nullptr, nullptr, result_type_id, result_desc);
}

/* An anonymous row constructor: one column per (argument, name) pair. */
static TupleDesc
row_constructor_desc(RowExpr *row)
{
    int count = Min(list_length(row->args), list_length(row->colnames));
    TupleDesc desc = CreateTemplateTupleDesc(count);

    for (int i = 0; i < count; i++) {
        Node *argument = (Node *) list_nth(row->args, i);
        const char *name = ((String *) list_nth(row->colnames, i))->strval;

        TupleDescInitEntry(desc, (AttrNumber) (i + 1), name, exprType(argument),
                           exprTypmod(argument), 0);
        TupleDescInitEntryCollation(desc, (AttrNumber) (i + 1), exprCollation(argument));
    }
    return BlessTupleDesc(desc);
}

ResultTypeClass
get_expr_result_type(Node *expr, Oid *result_type_id, TupleDesc *result_desc)
{
    if (expr != nullptr && IsA(expr, FuncExpr))
        return internal_get_result_type(((FuncExpr *) expr)->funcid, expr, nullptr,
                                        result_type_id, result_desc);
    if (expr != nullptr && IsA(expr, OpExpr))
        return internal_get_result_type(get_opcode(((OpExpr *) expr)->opno), expr, nullptr,
                                        result_type_id, result_desc);

    if (expr != nullptr && IsA(expr, RowExpr) && ((RowExpr *) expr)->row_typeid == RECORDOID) {
        TupleDesc desc = row_constructor_desc((RowExpr *) expr);
        set_outputs(result_type_id, RECORDOID, result_desc, desc);
        return RESULT_COMPOSITE;
    }

    if (expr != nullptr && IsA(expr, Const) && ((Const *) expr)->consttype == RECORDOID &&
        !((Const *) expr)->constisnull) {
        /* A stored row names its own type. */
        HeapTupleHeader row = DatumGetHeapTupleHeader(((Const *) expr)->constvalue);
        Oid type_id = HeapTupleHeaderGetTypeId(row);
        int32 typmod = HeapTupleHeaderGetTypMod(row);

        set_outputs(result_type_id, type_id, result_desc, nullptr);
        if (type_id != RECORDOID || typmod >= 0) {
            if (result_desc != nullptr)
                *result_desc = lookup_rowtype_tupdesc_copy(type_id, typmod);
            return RESULT_COMPOSITE;
        }
        return RESULT_RECORD;
    }

    Oid type_id = exprType(expr);
    Oid base_type;
    ResultTypeClass result = classify_result_type(type_id, &base_type);
    set_outputs(result_type_id, type_id, result_desc, nullptr);
    if ((result == RESULT_COMPOSITE || result == RESULT_COMPOSITE_DOMAIN) && result_desc != nullptr)
        *result_desc = lookup_rowtype_tupdesc_copy(base_type, -1);
    return result;
}

TupleDesc
get_expr_result_tupdesc(Node *expr, bool no_error)
{
    TupleDesc desc;
    ResultTypeClass result = get_expr_result_type(expr, nullptr, &desc);

    if (result == RESULT_COMPOSITE || result == RESULT_COMPOSITE_DOMAIN)
        return desc;
    if (no_error)
        return nullptr;

    Oid type_id = exprType(expr);
    if (type_id == RECORDOID)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("record type has not been registered"));
    ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
            errmsg("type %s is not composite", format_type_be(type_id)));
}

/* ----------------------------------------------------------------
 * Descriptors and argument information
 * ----------------------------------------------------------------
 */

/* Whether an array is one-dimensional, null-free, of the element type and (if given) length. */
static bool
is_plain_vector(ArrayType *array, Oid element_type, int required_length)
{
    if (ARR_NDIM(array) != 1 || ARR_HASNULL(array) || ARR_ELEMTYPE(array) != element_type)
        return false;
    if (ARR_DIMS(array)[0] < 0)
        return false;
    return required_length < 0 || ARR_DIMS(array)[0] == required_length;
}

TupleDesc
build_function_result_tupdesc_t(HeapTuple proc_tuple)
{
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);

    if (proc->prorettype != RECORDOID)
        return nullptr;

    bool all_types_null, modes_null, names_null;
    Datum all_types = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple,
                                      Anum_qz_proc_proallargtypes, &all_types_null);
    Datum modes = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_proargmodes,
                                  &modes_null);
    if (all_types_null || modes_null)
        return nullptr;
    Datum names = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_proargnames,
                                  &names_null);
    if (names_null)
        names = PointerGetDatum(nullptr);
    return build_function_result_tupdesc_d(proc->prokind, all_types, modes, names);
}

TupleDesc
build_function_result_tupdesc_d(char prokind, Datum proallargtypes, Datum proargmodes,
                                Datum proargnames)
{
    if (proallargtypes == PointerGetDatum(nullptr) || proargmodes == PointerGetDatum(nullptr))
        return nullptr;

    ArrayType *array = DatumGetArrayTypeP(proallargtypes);
    if (!is_plain_vector(array, OIDOID, -1))
        elog(ERROR, "proallargtypes is not a 1-D Oid array or it contains nulls");
    int count = ARR_DIMS(array)[0];
    const Oid *types = (const Oid *) ARR_DATA_PTR(array);

    array = DatumGetArrayTypeP(proargmodes);
    if (!is_plain_vector(array, CHAROID, count))
        elog(ERROR, "proargmodes is not a 1-D char array of length %d or it contains nulls",
             count);
    const char *modes = ARR_DATA_PTR(array);

    Datum *names = nullptr;
    if (proargnames != PointerGetDatum(nullptr)) {
        array = DatumGetArrayTypeP(proargnames);
        if (!is_plain_vector(array, TEXTOID, count))
            elog(ERROR, "proargnames is not a 1-D text array of length %d or it contains nulls",
                 count);
        int name_count;
        deconstruct_array_builtin(array, TEXTOID, &names, nullptr, &name_count);
        Assert(name_count == count);
    }

    if (count == 0)
        return nullptr;

    /* Every argument that is not an input is an output column. */
    Oid *output_types = (Oid *) palloc(count * sizeof(Oid));
    char **output_names = (char **) palloc(count * sizeof(char *));
    int output_count = 0;
    for (int i = 0; i < count; i++) {
        if (modes[i] == PROARGMODE_IN || modes[i] == PROARGMODE_VARIADIC)
            continue;
        char *name = names != nullptr ? TextDatumGetCString(names[i]) : nullptr;
        if (name == nullptr || name[0] == '\0')
            name = psprintf("column%d", output_count + 1);
        output_types[output_count] = types[i];
        output_names[output_count] = name;
        output_count++;
    }

    /* One output makes a scalar function; a procedure's outputs always form a row. */
    if (output_count < 2 && prokind != PROKIND_PROCEDURE)
        return nullptr;

    TupleDesc desc = CreateTemplateTupleDesc(output_count);
    for (int i = 0; i < output_count; i++)
        TupleDescInitEntry(desc, (AttrNumber) (i + 1), output_names[i], output_types[i], -1, 0);
    return desc;
}

TupleDesc
TypeGetTupleDesc(Oid type_id, List *column_aliases)
{
    Oid base_type;
    ResultTypeClass result = classify_result_type(type_id, &base_type);

    if (result == RESULT_COMPOSITE) {
        TupleDesc desc = lookup_rowtype_tupdesc_copy(base_type, -1);
        if (column_aliases == NIL)
            return desc;
        if (list_length(column_aliases) != desc->attribute_count)
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("number of aliases does not match number of columns"));
        for (int i = 0; i < desc->attribute_count; i++) {
            String *alias = (String *) list_nth(column_aliases, i);
            if (alias != nullptr && alias->strval != nullptr)
                namestrcpy(&TupleDescAttr(desc, i)->attname, alias->strval);
        }
        /* Renamed columns make an anonymous row type. */
        desc->row_type = RECORDOID;
        desc->row_typmod = -1;
        return desc;
    }
    if (result == RESULT_SCALAR) {
        if (column_aliases == NIL)
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("no column alias was provided"));
        if (list_length(column_aliases) != 1)
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("number of aliases does not match number of columns"));
        TupleDesc desc = CreateTemplateTupleDesc(1);
        TupleDescInitEntry(desc, 1, ((String *) linitial(column_aliases))->strval, type_id, -1,
                           0);
        return desc;
    }
    if (result == RESULT_RECORD)
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("could not determine row description for function returning record"));
    elog(ERROR, "function in FROM has unsupported return type");
}

TupleDesc
RelationNameGetTupleDesc(const char *relation_name)
{
    List *names = stringToQualifiedNameList(relation_name, nullptr);
    RangeVar *reference = makeRangeVarFromNameList(names);
    Relation relation = relation_openrv(reference, AccessShareLock);
    TupleDesc desc = CreateTupleDescCopy(RelationGetDescr(relation));

    relation_close(relation, AccessShareLock);
    return desc;
}

int
get_func_arg_info(HeapTuple proc_tuple, Oid **arg_types, char ***arg_names, char **arg_modes)
{
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(proc_tuple);
    int count;
    bool is_null;

    Datum all_types = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple,
                                      Anum_qz_proc_proallargtypes, &is_null);
    if (!is_null) {
        ArrayType *array = DatumGetArrayTypeP(all_types);
        if (!is_plain_vector(array, OIDOID, -1))
            elog(ERROR, "proallargtypes is not a 1-D Oid array or it contains nulls");
        count = ARR_DIMS(array)[0];
        Assert(count >= proc->pronargs);
        *arg_types = (Oid *) palloc(Max(count, 1) * sizeof(Oid));
        memcpy(*arg_types, ARR_DATA_PTR(array), count * sizeof(Oid));
    } else {
        count = proc->pronargs;
        Assert(count == proc->proargtypes.dim1);
        *arg_types = (Oid *) palloc(Max(count, 1) * sizeof(Oid));
        memcpy(*arg_types, proc->proargtypes.values, count * sizeof(Oid));
    }

    Datum names = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_proargnames,
                                  &is_null);
    if (is_null) {
        *arg_names = nullptr;
    } else {
        Datum *elements;
        int element_count;
        deconstruct_array_builtin(DatumGetArrayTypeP(names), TEXTOID, &elements, nullptr,
                                  &element_count);
        if (element_count != count)
            elog(ERROR, "proargnames must have the same number of elements as the function "
                        "has arguments");
        *arg_names = (char **) palloc(Max(count, 1) * sizeof(char *));
        for (int i = 0; i < count; i++)
            (*arg_names)[i] = TextDatumGetCString(elements[i]);
    }

    Datum modes = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_proargmodes,
                                  &is_null);
    if (is_null) {
        *arg_modes = nullptr;
    } else {
        ArrayType *array = DatumGetArrayTypeP(modes);
        if (!is_plain_vector(array, CHAROID, count))
            elog(ERROR, "proargmodes is not a 1-D char array of length %d or it contains nulls",
                 count);
        *arg_modes = (char *) palloc(Max(count, 1));
        memcpy(*arg_modes, ARR_DATA_PTR(array), count);
    }
    return count;
}

int
get_func_trftypes(HeapTuple proc_tuple, Oid **transform_types)
{
    bool is_null;
    Datum types = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple, Anum_qz_proc_protrftypes,
                                  &is_null);
    if (is_null)
        return 0;

    ArrayType *array = DatumGetArrayTypeP(types);
    if (!is_plain_vector(array, OIDOID, -1))
        elog(ERROR, "protrftypes is not a 1-D Oid array or it contains nulls");
    int count = ARR_DIMS(array)[0];
    *transform_types = (Oid *) palloc(Max(count, 1) * sizeof(Oid));
    memcpy(*transform_types, ARR_DATA_PTR(array), count * sizeof(Oid));
    return count;
}

int
get_func_input_arg_names(Datum proargnames, Datum proargmodes, char ***arg_names)
{
    if (proargnames == PointerGetDatum(nullptr)) {
        *arg_names = nullptr;
        return 0;
    }

    ArrayType *array = DatumGetArrayTypeP(proargnames);
    if (ARR_NDIM(array) != 1 || ARR_HASNULL(array) || ARR_ELEMTYPE(array) != TEXTOID)
        elog(ERROR, "proargnames is not a 1-D text array or it contains nulls");
    Datum *names;
    int count;
    deconstruct_array_builtin(array, TEXTOID, &names, nullptr, &count);

    const char *modes = nullptr;
    if (proargmodes != PointerGetDatum(nullptr)) {
        array = DatumGetArrayTypeP(proargmodes);
        if (!is_plain_vector(array, CHAROID, count))
            elog(ERROR, "proargmodes is not a 1-D char array of length %d or it contains nulls",
                 count);
        modes = ARR_DATA_PTR(array);
    }

    if (count <= 0) {
        *arg_names = nullptr;
        return 0;
    }

    char **input_names = (char **) palloc(count * sizeof(char *));
    int input_count = 0;
    for (int i = 0; i < count; i++) {
        if (modes != nullptr && modes[i] != PROARGMODE_IN && modes[i] != PROARGMODE_INOUT &&
            modes[i] != PROARGMODE_VARIADIC)
            continue;
        char *name = TextDatumGetCString(names[i]);
        input_names[input_count++] = name[0] != '\0' ? name : nullptr;
    }
    *arg_names = input_names;
    return input_count;
}

char *
get_func_result_name(Oid function_id)
{
    HeapTuple proc_tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(function_id));
    if (proc_tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", function_id);

    bool modes_null, names_null;
    Datum modes_datum = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple,
                                        Anum_qz_proc_proargmodes, &modes_null);
    Datum names_datum = SysCacheGetAttr(CACHE_PROC_BY_OID, proc_tuple,
                                        Anum_qz_proc_proargnames, &names_null);
    char *result = nullptr;
    if (!modes_null && !names_null) {
        ArrayType *array = DatumGetArrayTypeP(modes_datum);
        if (!is_plain_vector(array, CHAROID, -1))
            elog(ERROR, "proargmodes is not a 1-D char array or it contains nulls");
        int count = ARR_DIMS(array)[0];
        const char *modes = ARR_DATA_PTR(array);

        array = DatumGetArrayTypeP(names_datum);
        if (!is_plain_vector(array, TEXTOID, count))
            elog(ERROR, "proargnames is not a 1-D text array of length %d or it contains nulls",
                 count);
        Datum *names;
        int name_count;
        deconstruct_array_builtin(array, TEXTOID, &names, nullptr, &name_count);

        /* Only a single output with a non-empty name names the result. */
        int output_count = 0;
        for (int i = 0; i < count; i++) {
            if (modes[i] == PROARGMODE_IN || modes[i] == PROARGMODE_VARIADIC)
                continue;
            if (++output_count > 1) {
                result = nullptr;
                break;
            }
            result = TextDatumGetCString(names[i]);
            if (result[0] == '\0') {
                result = nullptr;
                break;
            }
        }
    }
    ReleaseSysCache(proc_tuple);
    return result;
}

/* ----------------------------------------------------------------
 * Variadic arguments
 * ----------------------------------------------------------------
 */
int
extract_variadic_args(FunctionCallRecord *fcinfo, int variadic_start, bool convert_unknown,
                      Datum **values, Oid **types, bool **nulls)
{
    /* VARIADIC given explicitly: the variadic part is one array argument. */
    if (get_fn_expr_variadic(fcinfo->lookup)) {
        Assert(QZ_NARGS() == variadic_start + 1);
        if (QZ_ARGISNULL(variadic_start))
            return -1;

        ArrayType *array = QZ_GETARG_ARRAYTYPE_P(variadic_start);
        Oid element_type = ARR_ELEMTYPE(array);
        int16 length;
        bool by_value;
        char align;
        int count;

        get_typlenbyvalalign(element_type, &length, &by_value, &align);
        deconstruct_array(array, element_type, length, by_value, align, values, nulls, &count);
        *types = (Oid *) palloc(Max(count, 1) * sizeof(Oid));
        for (int i = 0; i < count; i++)
            (*types)[i] = element_type;
        return count;
    }

    int count = QZ_NARGS() - variadic_start;
    Assert(count > 0);
    *values = (Datum *) palloc0(count * sizeof(Datum));
    *types = (Oid *) palloc0(count * sizeof(Oid));
    *nulls = (bool *) palloc0(count * sizeof(bool));
    for (int i = 0; i < count; i++) {
        int argnum = variadic_start + i;
        Oid type = get_fn_expr_argtype(fcinfo->lookup, argnum);

        (*nulls)[i] = QZ_ARGISNULL(argnum);
        if (convert_unknown && type == UNKNOWNOID &&
            get_fn_expr_arg_stable(fcinfo->lookup, argnum)) {
            /* An untyped literal is taken as text. */
            type = TEXTOID;
            (*values)[i] = QZ_ARGISNULL(argnum)
                               ? (Datum) 0
                               : CStringGetTextDatum(QZ_GETARG_CSTRING(argnum));
        } else {
            (*values)[i] = QZ_GETARG_DATUM(argnum);
        }
        (*types)[i] = type;
        if (!OidIsValid(type) || (convert_unknown && type == UNKNOWNOID))
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("could not determine data type for argument %d", i + 1));
    }
    return count;
}
