/*
 * parse_coerce.cpp
 *    Type coercion of parse analysis: whether a value of one type may become a value of
 *    another at a strictness level, the conversion nodes that do it (function calls,
 *    relabellings, per-element array conversions, I/O conversions, row conversions, domain
 *    checks), untyped literals turned into typed constants, the common type of a set of
 *    expressions, and the resolution of polymorphic argument and result types.
 *
 * Relies on the cast catalog (one row per ordered pair of types), the type rows for
 * categories, domains, arrays, ranges and row types, and the function rows for the argument
 * count of conversion functions; all are read through the system caches and released
 * before returning, so an error leaves no cache reference behind.
 *
 * Invariants:
 * - A conversion to a domain is always done to the domain's base type first and then
 *   wrapped in a CoerceToDomain, which checks the domain's constraints at run time.
 * - The fast paths (same type, pseudo-type targets, all inputs of one type) read no catalog
 *   row, because coercion is asked for every argument of every call.
 * - The polymorphic checks never look through domains for the members that stand for the
 *   element type itself (anyelement, anynonarray, anyenum, anycompatible,
 *   anycompatiblenonarray), and always do for the array, range and multirange members.
 */
#include "norvex.h"

#include <initializer_list>

#include "access/htup_details.h"
#include "access/tupdesc.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_class.h"
#include "catalog/qz_inherits.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_relation.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

static Node *coerce_type_typmod(Node *node, Oid targetTypeId, int32 targetTypMod,
                                CoercionContext ccontext, CoercionFormat cformat, int location,
                                bool hideInputCoercion);

/* ----------------------------------------------------------------
 * Small type questions
 * ----------------------------------------------------------------
 */

/* A composite type, or a domain over one. */
static bool
is_complex(Oid type_id)
{
    return OidIsValid(typeOrDomainTypeRelid(type_id));
}

/* A true array whose element type is composite (through domains). */
static bool
is_complex_array(Oid type_id)
{
    Oid element = get_element_type(type_id);
    return OidIsValid(element) && is_complex(element);
}

/* An array type, or a domain over one. */
static bool
type_is_array_domain(Oid type_id)
{
    return OidIsValid(get_base_element_type(type_id));
}

static bool
type_is_array(Oid type_id)
{
    return OidIsValid(get_element_type(type_id));
}

TYPCATEGORY
TypeCategory(Oid type)
{
    char category;
    bool preferred;

    get_type_category_preferred(type, &category, &preferred);
    Assert(category != TYPCATEGORY_INVALID);
    return category;
}

bool
IsPreferredType(TYPCATEGORY category, Oid type)
{
    char type_category;
    bool preferred;

    get_type_category_preferred(type, &type_category, &preferred);
    if (category == type_category || category == TYPCATEGORY_INVALID)
        return preferred;
    return false;
}

bool
typeIsOfTypedTable(Oid reltypeId, Oid reloftypeId)
{
    Oid relid = typeOrDomainTypeRelid(reltypeId);
    if (!OidIsValid(relid))
        return false;

    HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    bool result = ((Form_qz_class) GETSTRUCT(tuple))->reloftype == reloftypeId;
    ReleaseSysCache(tuple);
    return result;
}

/* Inherits from the target's table, or is the row type of a table created OF it. */
static bool
is_row_subtype(Oid input_type, Oid target_type)
{
    return typeInheritsFrom(input_type, target_type) ||
           typeIsOfTypedTable(input_type, target_type);
}

/* ----------------------------------------------------------------
 * Binary compatibility
 * ----------------------------------------------------------------
 */

bool
IsBinaryCoercible(Oid srctype, Oid targettype)
{
    return IsBinaryCoercibleWithCast(srctype, targettype, nullptr);
}

/* Whether the pseudo-type target accepts the source (already looked through domains). */
static bool
pseudo_target_accepts(Oid srctype, Oid targettype)
{
    switch (targettype) {
        case ANYARRAYOID:
        case ANYCOMPATIBLEARRAYOID:
            return type_is_array(srctype);
        case ANYNONARRAYOID:
        case ANYCOMPATIBLENONARRAYOID:
            return !type_is_array(srctype);
        case ANYENUMOID:
            return type_is_enum(srctype);
        case ANYRANGEOID:
        case ANYCOMPATIBLERANGEOID:
            return type_is_range(srctype);
        case ANYMULTIRANGEOID:
        case ANYCOMPATIBLEMULTIRANGEOID:
            return type_is_multirange(srctype);
        case RECORDOID:
            return is_complex(srctype);
        case RECORDARRAYOID:
            return is_complex_array(srctype);
        default:
            return false;
    }
}

bool
IsBinaryCoercibleWithCast(Oid srctype, Oid targettype, Oid *castoid)
{
    if (castoid != nullptr)
        *castoid = InvalidOid;

    if (srctype == targettype)
        return true;
    if (targettype == ANYOID || targettype == ANYELEMENTOID || targettype == ANYCOMPATIBLEOID)
        return true;

    if (OidIsValid(srctype))
        srctype = getBaseType(srctype);
    if (srctype == targettype)
        return true;
    if (pseudo_target_accepts(srctype, targettype))
        return true;

    HeapTuple tuple = SearchSysCache2(CACHE_CAST_BY_TYPES, ObjectIdGetDatum(srctype),
                                      ObjectIdGetDatum(targettype));
    if (tuple == nullptr)
        return false;
    Form_qz_cast cast = (Form_qz_cast) GETSTRUCT(tuple);
    bool result = cast->castmethod == COERCION_METHOD_BINARY &&
                  cast->castcontext == COERCION_CODE_IMPLICIT;
    if (result && castoid != nullptr)
        *castoid = cast->oid;
    ReleaseSysCache(tuple);
    return result;
}

/* ----------------------------------------------------------------
 * Pathways
 * ----------------------------------------------------------------
 */

static CoercionContext
cast_level(char castcontext)
{
    switch (castcontext) {
        case COERCION_CODE_IMPLICIT:
            return COERCION_IMPLICIT;
        case COERCION_CODE_ASSIGNMENT:
            return COERCION_ASSIGNMENT;
        case COERCION_CODE_EXPLICIT:
            return COERCION_EXPLICIT;
        default:
            elog(ERROR, "unrecognized castcontext: %d", (int) castcontext);
    }
}

/* What a cast row allows at the caller's level. */
static CoercionPathKind
pathway_of_cast(Form_qz_cast cast, CoercionContext ccontext, Oid *funcid)
{
    if (ccontext < cast_level(cast->castcontext))
        return COERCION_PATH_NONE;
    switch (cast->castmethod) {
        case COERCION_METHOD_FUNCTION:
            *funcid = cast->castfunc;
            return COERCION_PATH_FUNC;
        case COERCION_METHOD_INOUT:
            return COERCION_PATH_COERCEVIAIO;
        case COERCION_METHOD_BINARY:
            return COERCION_PATH_RELABELTYPE;
        default:
            elog(ERROR, "unrecognized castmethod: %d", (int) cast->castmethod);
    }
}

/* The pathways that need no cast row: per-element arrays and string I/O. */
static CoercionPathKind
pathway_without_cast(Oid targetTypeId, Oid sourceTypeId, CoercionContext ccontext)
{
    /* The vector types look like arrays but are stored differently. */
    if (targetTypeId != OIDVECTOROID && targetTypeId != INT2VECTOROID) {
        Oid target_element = get_element_type(targetTypeId);
        Oid source_element = get_element_type(sourceTypeId);
        if (OidIsValid(target_element) && OidIsValid(source_element)) {
            Oid element_function;
            if (find_coercion_pathway(target_element, source_element, ccontext,
                                      &element_function) != COERCION_PATH_NONE)
                return COERCION_PATH_ARRAYCOERCE;
        }
    }

    /* Every type has a text form: it may be stored into a string, or cast from one. */
    if (ccontext >= COERCION_ASSIGNMENT && TypeCategory(targetTypeId) == TYPCATEGORY_STRING)
        return COERCION_PATH_COERCEVIAIO;
    if (ccontext >= COERCION_EXPLICIT && TypeCategory(sourceTypeId) == TYPCATEGORY_STRING)
        return COERCION_PATH_COERCEVIAIO;
    return COERCION_PATH_NONE;
}

CoercionPathKind
find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CoercionContext ccontext,
                      Oid *funcid)
{
    *funcid = InvalidOid;

    /* A domain converts as its base type does; the domain check is added on top. */
    if (OidIsValid(sourceTypeId))
        sourceTypeId = getBaseType(sourceTypeId);
    if (OidIsValid(targetTypeId))
        targetTypeId = getBaseType(targetTypeId);
    if (sourceTypeId == targetTypeId)
        return COERCION_PATH_RELABELTYPE;

    CoercionPathKind result;
    HeapTuple tuple = SearchSysCache2(CACHE_CAST_BY_TYPES, ObjectIdGetDatum(sourceTypeId),
                                      ObjectIdGetDatum(targetTypeId));
    if (tuple != nullptr) {
        Form_qz_cast cast = (Form_qz_cast) GETSTRUCT(tuple);
        /* Copy before releasing: an unrecognised code raises while the row is held. */
        FormData_qz_cast row = *cast;
        ReleaseSysCache(tuple);
        result = pathway_of_cast(&row, ccontext, funcid);
    } else {
        result = pathway_without_cast(targetTypeId, sourceTypeId, ccontext);
    }

    /* The procedural language's assignment falls back on I/O for every pair. */
    if (result == COERCION_PATH_NONE && ccontext == COERCION_PLQZSQL)
        result = COERCION_PATH_COERCEVIAIO;
    return result;
}

CoercionPathKind
find_typmod_coercion_function(Oid typeId, Oid *funcid)
{
    CoercionPathKind result = COERCION_PATH_FUNC;

    *funcid = InvalidOid;
    Oid element = get_element_type(typeId);
    if (OidIsValid(element)) {
        typeId = element;
        result = COERCION_PATH_ARRAYCOERCE;
    }

    /* A type's length coercion is its cast to itself. */
    HeapTuple tuple = SearchSysCache2(CACHE_CAST_BY_TYPES, ObjectIdGetDatum(typeId),
                                      ObjectIdGetDatum(typeId));
    if (tuple != nullptr) {
        *funcid = ((Form_qz_cast) GETSTRUCT(tuple))->castfunc;
        ReleaseSysCache(tuple);
    }
    if (!OidIsValid(*funcid))
        result = COERCION_PATH_NONE;
    return result;
}

/* ----------------------------------------------------------------
 * Acceptability
 * ----------------------------------------------------------------
 */

/* Whether one input type converts to one target type, polymorphic targets aside. */
static bool
can_coerce_one(Oid input_type, Oid target_type, CoercionContext ccontext)
{
    /* An untyped literal converts to anything: its text goes to the input function. */
    if (input_type == UNKNOWNOID)
        return true;

    Oid funcid;
    if (find_coercion_pathway(target_type, input_type, ccontext, &funcid) != COERCION_PATH_NONE)
        return true;

    /* An anonymous record becomes a composite field by field, and any row is a record. */
    if (input_type == RECORDOID && is_complex(target_type))
        return true;
    if (target_type == RECORDOID && is_complex(input_type))
        return true;
    if (target_type == RECORDARRAYOID && is_complex_array(input_type))
        return true;

    /* A child table's row converts to its parent's row type. */
    return is_row_subtype(input_type, target_type);
}

bool
can_coerce_type(int nargs, const Oid *input_typeids, const Oid *target_typeids,
                CoercionContext ccontext)
{
    bool have_generics = false;

    for (int i = 0; i < nargs; i++) {
        Oid input_type = input_typeids[i];
        Oid target_type = target_typeids[i];

        if (input_type == target_type || target_type == ANYOID)
            continue;
        /* Polymorphic targets are decided together, after every other position passed. */
        if (IsPolymorphicType(target_type)) {
            have_generics = true;
            continue;
        }
        if (!can_coerce_one(input_type, target_type, ccontext))
            return false;
    }

    if (have_generics)
        return check_generic_type_consistency(input_typeids, target_typeids, nargs);
    return true;
}

/* ----------------------------------------------------------------
 * Conversion nodes
 * ----------------------------------------------------------------
 */

int
parser_coercion_errposition(ParseState *pstate, int coerce_location, Node *input_expr)
{
    if (coerce_location >= 0)
        return parser_errposition(pstate, coerce_location);
    return parser_errposition(pstate, exprLocation(input_expr));
}

/* Make the node display as an implicit cast: the caller shows only the outer conversion. */
static void
hide_coercion_node(Node *node)
{
    switch (nodeTag(node)) {
        case T_FuncExpr:
            ((FuncExpr *) node)->funcformat = COERCE_IMPLICIT_CAST;
            break;
        case T_RelabelType:
            ((RelabelType *) node)->relabelformat = COERCE_IMPLICIT_CAST;
            break;
        case T_CoerceViaIO:
            ((CoerceViaIO *) node)->coerceformat = COERCE_IMPLICIT_CAST;
            break;
        case T_ArrayCoerceExpr:
            ((ArrayCoerceExpr *) node)->coerceformat = COERCE_IMPLICIT_CAST;
            break;
        case T_ConvertRowtypeExpr:
            ((ConvertRowtypeExpr *) node)->convertformat = COERCE_IMPLICIT_CAST;
            break;
        case T_RowExpr:
            ((RowExpr *) node)->row_format = COERCE_IMPLICIT_CAST;
            break;
        case T_CoerceToDomain:
            ((CoerceToDomain *) node)->coercionformat = COERCE_IMPLICIT_CAST;
            break;
        default:
            elog(ERROR, "unsupported node type: %d", (int) nodeTag(node));
    }
}

static RelabelType *
make_relabel(Node *node, Oid type_id, CoercionFormat cformat, int location)
{
    RelabelType *relabel = makeRelabelType(node, type_id, -1, InvalidOid, cformat);
    relabel->location = location;
    return relabel;
}

/*
 * A call of the conversion function: its second argument, when it takes one, is the target
 * typmod, and its third whether the conversion is explicit (which lets it truncate).
 */
static Node *
build_function_call(Node *node, Oid funcid, int nargs, Oid targetTypeId, int32 targetTypMod,
                    CoercionContext ccontext, CoercionFormat cformat, int location)
{
    List *args = list_make1(node);
    if (nargs >= 2)
        args = lappend(args, makeConst(INT4OID, -1, InvalidOid, sizeof(int32),
                                       Int32GetDatum(targetTypMod), false, true));
    if (nargs == 3)
        args = lappend(args, makeConst(BOOLOID, -1, InvalidOid, sizeof(bool),
                                       BoolGetDatum(ccontext == COERCION_EXPLICIT), false, true));
    FuncExpr *call = makeFuncExpr(funcid, targetTypeId, args, InvalidOid, InvalidOid, cformat);
    call->location = location;
    return (Node *) call;
}

/*
 * A per-element conversion: a CaseTestExpr stands for one element of the source (looked
 * through domains) and is converted to the target's element type and typmod.
 */
static Node *
build_array_coercion(Node *node, Oid targetTypeId, int32 targetTypMod,
                     CoercionContext ccontext, CoercionFormat cformat, int location)
{
    int32 source_typmod = exprTypmod(node);
    Oid source_base = getBaseTypeAndTypmod(exprType(node), &source_typmod);

    CaseTestExpr *element = makeNode(CaseTestExpr);
    element->typeId = get_element_type(source_base);
    element->typeMod = source_typmod;
    element->collation = InvalidOid;
    Assert(OidIsValid(element->typeId));

    Node *element_expr = coerce_to_target_type(nullptr, (Node *) element, element->typeId,
                                               get_element_type(targetTypeId), targetTypMod,
                                               ccontext, cformat, location);
    if (element_expr == nullptr)
        elog(ERROR, "failed to coerce array element type as expected");

    ArrayCoerceExpr *coerce = makeNode(ArrayCoerceExpr);
    coerce->arg = node;
    coerce->elemexpr = element_expr;
    coerce->resulttype = targetTypeId;
    coerce->resulttypmod = exprTypmod(element_expr);
    coerce->coerceformat = cformat;
    coerce->location = location;
    return (Node *) coerce;
}

static Node *
build_coercion_expression(Node *node, CoercionPathKind pathtype, Oid funcid, Oid targetTypeId,
                          int32 targetTypMod, CoercionContext ccontext, CoercionFormat cformat,
                          int location)
{
    int nargs = 0;
    if (OidIsValid(funcid)) {
        HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for function %u", funcid);
        nargs = ((Form_qz_proc) GETSTRUCT(tuple))->pronargs;
        ReleaseSysCache(tuple);
    }

    switch (pathtype) {
        case COERCION_PATH_FUNC:
            return build_function_call(node, funcid, nargs, targetTypeId, targetTypMod, ccontext,
                                       cformat, location);
        case COERCION_PATH_ARRAYCOERCE:
            return build_array_coercion(node, targetTypeId, targetTypMod, ccontext, cformat,
                                        location);
        case COERCION_PATH_COERCEVIAIO: {
            CoerceViaIO *coerce = makeNode(CoerceViaIO);
            coerce->arg = node;
            coerce->resulttype = targetTypeId;
            coerce->coerceformat = cformat;
            coerce->location = location;
            return (Node *) coerce;
        }
        default:
            elog(ERROR, "unsupported pathtype %d in build_coercion_expression", (int) pathtype);
    }
}

/*
 * The typmod step: a length-coercion call when the type has one and the typmod is
 * meaningful, otherwise a relabelling to the typmod.
 */
static Node *
coerce_type_typmod(Node *node, Oid targetTypeId, int32 targetTypMod, CoercionContext ccontext,
                   CoercionFormat cformat, int location, bool hideInputCoercion)
{
    if (targetTypMod == exprTypmod(node))
        return node;

    if (hideInputCoercion)
        hide_coercion_node(node);

    Oid funcid = InvalidOid;
    CoercionPathKind pathtype = COERCION_PATH_NONE;
    if (targetTypMod >= 0)
        pathtype = find_typmod_coercion_function(targetTypeId, &funcid);

    if (pathtype != COERCION_PATH_NONE)
        return build_coercion_expression(node, pathtype, funcid, targetTypeId, targetTypMod,
                                         ccontext, cformat, location);
    return applyRelabelType(node, targetTypeId, targetTypMod, exprCollation(node), cformat,
                            location, false);
}

Node *
coerce_to_domain(Node *arg, Oid baseTypeId, int32 baseTypeMod, Oid typeId,
                 CoercionContext ccontext, CoercionFormat cformat, int location,
                 bool hideInputCoercion)
{
    if (baseTypeId == typeId)
        return arg;

    if (hideInputCoercion)
        hide_coercion_node(arg);

    /* The base typmod is applied before the check, so the constraints see the final value. */
    arg = coerce_type_typmod(arg, baseTypeId, baseTypeMod, ccontext, COERCE_IMPLICIT_CAST,
                             location, false);

    CoerceToDomain *result = makeNode(CoerceToDomain);
    result->arg = arg;
    result->resulttype = typeId;
    result->resulttypmod = -1;
    /* resultcollid is left to collation assignment. */
    result->coercionformat = cformat;
    result->location = location;
    return (Node *) result;
}

Node *
coerce_null_to_domain(Oid typid, int32 typmod, Oid collation, int typlen, bool typbyval)
{
    int32 base_typmod = typmod;
    Oid base_type = getBaseTypeAndTypmod(typid, &base_typmod);

    Node *result = (Node *) makeConst(base_type, base_typmod, collation, typlen, (Datum) 0, true,
                                      typbyval);
    if (typid != base_type)
        result = coerce_to_domain(result, base_type, base_typmod, typid, COERCION_IMPLICIT,
                                  COERCE_IMPLICIT_CAST, -1, false);
    return result;
}

/*
 * An untyped literal becomes a constant of the target's base type, converted now by the
 * type's input function. Only interval receives the target typmod (its field restriction
 * is applied on input); every other type gets -1 and its length rule later.
 */
static Node *
coerce_unknown_literal(ParseState *pstate, Const *literal, Oid targetTypeId,
                       int32 targetTypeMod, CoercionContext ccontext, CoercionFormat cformat,
                       int location)
{
    int32 base_typmod = targetTypeMod;
    Oid base_type = getBaseTypeAndTypmod(targetTypeId, &base_typmod);
    int32 input_typmod = base_type == INTERVALOID ? base_typmod : -1;

    Const *result = makeNode(Const);
    result->consttype = base_type;
    result->consttypmod = input_typmod;
    result->constcollid = get_typcollation(base_type);
    int16 length;
    bool by_value;
    get_typlenbyval(base_type, &length, &by_value);
    result->constlen = length;
    result->constbyval = by_value;
    result->constisnull = literal->constisnull;
    /* Errors point at the literal itself, not at the construct converting it. */
    result->location = literal->location;

    ParseCallbackState position;
    setup_parser_errposition_callback(&position, pstate, literal->location);
    Oid input_function;
    Oid io_param;
    getTypeInputInfo(base_type, &input_function, &io_param);
    /* A null literal is passed as no text; only an input function that is not strict sees it. */
    char *text = literal->constisnull ? nullptr : DatumGetCString(literal->constvalue);
    result->constvalue = OidInputFunctionCall(input_function, text, io_param, input_typmod);
    /* A constant holds no compressed or external value. */
    if (!literal->constisnull && result->constlen == -1)
        result->constvalue = PointerGetDatum(QZ_DETOAST_DATUM(result->constvalue));
    cancel_parser_errposition_callback(&position);

    if (base_type == targetTypeId)
        return (Node *) result;
    return coerce_to_domain((Node *) result, base_type, base_typmod, targetTypeId, ccontext,
                            cformat, location, false);
}

/* A COLLATE clause stays on the converted argument only when the target can carry it. */
static Node *
coerce_under_collate(ParseState *pstate, CollateExpr *collate, Oid inputTypeId,
                     Oid targetTypeId, int32 targetTypeMod, CoercionContext ccontext,
                     CoercionFormat cformat, int location)
{
    Node *result = coerce_type(pstate, (Node *) collate->arg, inputTypeId, targetTypeId,
                               targetTypeMod, ccontext, cformat, location);
    if (!type_is_collatable(targetTypeId))
        return result;
    CollateExpr *wrapped = makeNode(CollateExpr);
    wrapped->arg = result;
    wrapped->collOid = collate->collOid;
    wrapped->location = collate->location;
    return (Node *) wrapped;
}

/* The field expressions of a record value: a row constructor's, or a whole-row Var's. */
static List *
record_fields(ParseState *pstate, Node *node, Oid targetTypeId, int location)
{
    if (node != nullptr && IsA(node, RowExpr))
        return ((RowExpr *) node)->args;
    if (node != nullptr && IsA(node, Var) && ((Var *) node)->varattno == InvalidAttrNumber) {
        Var *var = (Var *) node;
        NSItem *item = GetNSItemByRangeTablePosn(pstate, var->varno, var->varlevelsup);
        return expandNSItemVars(pstate, item, var->varlevelsup, var->location, nullptr);
    }
    ereport(ERROR, errcode(ERRCODE_CANNOT_COERCE),
            errmsg("cannot cast type %s to %s", format_type_be(RECORDOID),
                   format_type_be(targetTypeId)),
            parser_coercion_errposition(pstate, location, node));
    qz_unreachable();
}

/* What the conversion needs of one column of the target row type. */
struct CoerceColumn
{
    bool dropped;
    Oid type;
    int32 typmod;
};

/*
 * The target's columns, copied so that no descriptor reference is held while the fields are
 * converted (a conversion may fail).
 */
static CoerceColumn *
target_columns(Oid base_type, int32 base_typmod, int *count)
{
    TupleDesc desc = lookup_rowtype_tupdesc(base_type, base_typmod);
    *count = desc->attribute_count;
    CoerceColumn *columns = (CoerceColumn *) palloc(Max(*count, 1) * sizeof(CoerceColumn));
    for (int i = 0; i < *count; i++) {
        Form_qz_attribute attribute = TupleDescAttr(desc, i);
        columns[i] = {attribute->attisdropped, attribute->atttypid, attribute->atttypmod};
    }
    ReleaseTupleDesc(desc);
    return columns;
}

/* detail is already translated. */
[[noreturn]] static void
report_record_cast(ParseState *pstate, Oid targetTypeId, int location, Node *at,
                   const char *detail)
{
    ereport(ERROR, errcode(ERRCODE_CANNOT_COERCE),
            errmsg("cannot cast type %s to %s", format_type_be(RECORDOID),
                   format_type_be(targetTypeId)),
            errdetail_internal("%s", detail), parser_coercion_errposition(pstate, location, at));
    qz_unreachable();
}

/*
 * A record becomes a row of the composite target field by field; dropped columns take a
 * null and consume no field.
 */
static Node *
coerce_record_to_complex(ParseState *pstate, Node *node, Oid targetTypeId,
                         CoercionContext ccontext, CoercionFormat cformat, int location)
{
    List *fields = record_fields(pstate, node, targetTypeId, location);

    int32 base_typmod = -1;
    Oid base_type = getBaseTypeAndTypmod(targetTypeId, &base_typmod);
    int column_count;
    CoerceColumn *columns = target_columns(base_type, base_typmod, &column_count);

    List *converted = NIL;
    int next_field = 0;
    int user_column = 1;
    for (int i = 0; i < column_count; i++) {
        if (columns[i].dropped) {
            converted = lappend(converted, makeNullConst(INT4OID, -1, InvalidOid));
            continue;
        }
        if (next_field >= list_length(fields))
            report_record_cast(pstate, targetTypeId, location, node,
                               _("Input has too few columns."));
        Node *expr = (Node *) list_nth(fields, next_field++);
        Oid expr_type = exprType(expr);
        Node *cast = coerce_to_target_type(pstate, expr, expr_type, columns[i].type,
                                           columns[i].typmod, ccontext, COERCE_IMPLICIT_CAST, -1);
        if (cast == nullptr)
            report_record_cast(pstate, targetTypeId, location, expr,
                               psprintf(_("Cannot cast type %s to %s in column %d."),
                                        format_type_be(expr_type),
                                        format_type_be(columns[i].type), user_column));
        converted = lappend(converted, cast);
        user_column++;
    }
    if (next_field < list_length(fields))
        report_record_cast(pstate, targetTypeId, location, node,
                           _("Input has too many columns."));
    pfree(columns);

    RowExpr *row = makeNode(RowExpr);
    row->args = converted;
    row->row_typeid = base_type;
    row->row_format = cformat;
    row->colnames = NIL;
    row->location = location;
    if (base_type == targetTypeId)
        return (Node *) row;
    /* The domain check is what shows; the row under it is an implementation detail. */
    row->row_format = COERCE_IMPLICIT_CAST;
    return coerce_to_domain((Node *) row, base_type, base_typmod, targetTypeId, ccontext,
                            cformat, location, false);
}

/* A conversion the pathway search found, to the target's base type and then the domain. */
static Node *
coerce_by_pathway(Node *node, CoercionPathKind pathtype, Oid funcid, Oid targetTypeId,
                  int32 targetTypeMod, CoercionContext ccontext, CoercionFormat cformat,
                  int location)
{
    int32 base_typmod = targetTypeMod;
    Oid base_type = getBaseTypeAndTypmod(targetTypeId, &base_typmod);

    if (pathtype != COERCION_PATH_RELABELTYPE) {
        Node *result = build_coercion_expression(node, pathtype, funcid, base_type, base_typmod,
                                                 ccontext, cformat, location);
        if (targetTypeId == base_type)
            return result;
        return coerce_to_domain(result, base_type, base_typmod, targetTypeId, ccontext, cformat,
                                location, true);
    }

    /* Binary compatible: a domain target gets its check, any other a relabelling. */
    Node *result = coerce_to_domain(node, base_type, base_typmod, targetTypeId, ccontext,
                                    cformat, location, false);
    if (result == node)
        result = (Node *) make_relabel(result, targetTypeId, cformat, location);
    return result;
}

/* A child's (or typed table's) row converted to the parent's row type. */
static Node *
coerce_row_to_parent(Node *node, Oid inputTypeId, Oid targetTypeId, CoercionFormat cformat,
                     int location)
{
    Oid base_type = getBaseType(inputTypeId);
    if (base_type != inputTypeId)
        node = (Node *) make_relabel(node, base_type, COERCE_IMPLICIT_CAST, location);

    ConvertRowtypeExpr *convert = makeNode(ConvertRowtypeExpr);
    convert->arg = node;
    convert->resulttype = targetTypeId;
    convert->convertformat = cformat;
    convert->location = location;
    return (Node *) convert;
}

/* Targets that take any value as it is, so that the argument shows its actual type. */
static bool
is_transparent_target(Oid type_id)
{
    return type_id == ANYOID || type_id == ANYELEMENTOID || type_id == ANYNONARRAYOID ||
           type_id == ANYCOMPATIBLEOID || type_id == ANYCOMPATIBLENONARRAYOID;
}

/* Pseudo-type targets that only see a domain input as its base type. */
static bool
is_base_type_target(Oid type_id)
{
    return type_id == ANYARRAYOID || type_id == ANYENUMOID || type_id == ANYRANGEOID ||
           type_id == ANYMULTIRANGEOID || type_id == ANYCOMPATIBLEARRAYOID ||
           type_id == ANYCOMPATIBLERANGEOID || type_id == ANYCOMPATIBLEMULTIRANGEOID;
}

Node *
coerce_type(ParseState *pstate, Node *node, Oid inputTypeId, Oid targetTypeId,
            int32 targetTypeMod, CoercionContext ccontext, CoercionFormat cformat, int location)
{
    if (targetTypeId == inputTypeId || node == nullptr)
        return node;
    if (is_transparent_target(targetTypeId))
        return node;
    if (is_base_type_target(targetTypeId) && inputTypeId != UNKNOWNOID) {
        Oid base_type = getBaseType(inputTypeId);
        if (base_type == inputTypeId)
            return node;
        return (Node *) make_relabel(node, base_type, cformat, location);
    }

    if (inputTypeId == UNKNOWNOID && IsA(node, Const))
        return coerce_unknown_literal(pstate, (Const *) node, targetTypeId, targetTypeMod,
                                      ccontext, cformat, location);

    /* A parameter regime may settle the parameter's type instead. */
    if (IsA(node, Param) && pstate != nullptr && pstate->coerceParamHook != nullptr) {
        Node *result = pstate->coerceParamHook(pstate, (Param *) node, targetTypeId,
                                               targetTypeMod, location);
        if (result != nullptr)
            return result;
    }

    if (IsA(node, CollateExpr))
        return coerce_under_collate(pstate, (CollateExpr *) node, inputTypeId, targetTypeId,
                                    targetTypeMod, ccontext, cformat, location);

    Oid funcid;
    CoercionPathKind pathtype = find_coercion_pathway(targetTypeId, inputTypeId, ccontext,
                                                      &funcid);
    if (pathtype != COERCION_PATH_NONE)
        return coerce_by_pathway(node, pathtype, funcid, targetTypeId, targetTypeMod, ccontext,
                                 cformat, location);

    if (inputTypeId == RECORDOID && is_complex(targetTypeId))
        return coerce_record_to_complex(pstate, node, targetTypeId, ccontext, cformat,
                                        location);
    /* Any row is a record, and needs no relabelling to be one. */
    if (targetTypeId == RECORDOID && is_complex(inputTypeId))
        return node;
    if (targetTypeId == RECORDARRAYOID && is_complex_array(inputTypeId))
        return node;
    if (is_row_subtype(inputTypeId, targetTypeId))
        return coerce_row_to_parent(node, inputTypeId, targetTypeId, cformat, location);

    elog(ERROR, "failed to find conversion function from %s to %s",
         format_type_be(inputTypeId), format_type_be(targetTypeId));
}

Node *
coerce_to_target_type(ParseState *pstate, Node *expr, Oid exprtype, Oid targettype,
                      int32 targettypmod, CoercionContext ccontext, CoercionFormat cformat,
                      int location)
{
    if (!can_coerce_type(1, &exprtype, &targettype, ccontext))
        return nullptr;

    /* COLLATE clauses are set aside; only the topmost goes back on. */
    Node *original = expr;
    while (expr != nullptr && IsA(expr, CollateExpr))
        expr = (Node *) ((CollateExpr *) expr)->arg;

    Node *result = coerce_type(pstate, expr, exprtype, targettype, targettypmod, ccontext,
                               cformat, location);
    /* A new conversion node under the length coercion shows only through it. */
    result = coerce_type_typmod(result, targettype, targettypmod, ccontext, cformat, location,
                                result != expr && !IsA(result, Const));

    if (expr != original && type_is_collatable(targettype)) {
        CollateExpr *topmost = (CollateExpr *) original;
        CollateExpr *collate = makeNode(CollateExpr);
        collate->arg = result;
        collate->collOid = topmost->collOid;
        collate->location = topmost->location;
        result = (Node *) collate;
    }
    return result;
}

/* ----------------------------------------------------------------
 * Boolean and specific types
 * ----------------------------------------------------------------
 */

static Node *
coerce_for_construct(ParseState *pstate, Node *node, Oid targetTypeId, int32 targetTypmod,
                     const char *targetName, const char *constructName)
{
    Oid input_type = exprType(node);
    if (input_type != targetTypeId) {
        Node *converted = coerce_to_target_type(pstate, node, input_type, targetTypeId,
                                                targetTypmod, COERCION_ASSIGNMENT,
                                                COERCE_IMPLICIT_CAST, -1);
        if (converted == nullptr)
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    /* translator: first %s is name of a SQL construct, eg WHERE */
                    errmsg("argument of %s must be type %s, not type %s", constructName,
                           targetName, format_type_be(input_type)),
                    parser_errposition(pstate, exprLocation(node)));
        node = converted;
    }

    if (expression_returns_set(node))
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                /* translator: %s is name of a SQL construct, eg WHERE */
                errmsg("argument of %s must not return a set", constructName),
                parser_errposition(pstate, exprLocation(node)));
    return node;
}

Node *
coerce_to_boolean(ParseState *pstate, Node *node, const char *constructName)
{
    return coerce_for_construct(pstate, node, BOOLOID, -1, "boolean", constructName);
}

Node *
coerce_to_specific_type_typmod(ParseState *pstate, Node *node, Oid targetTypeId,
                               int32 targetTypmod, const char *constructName)
{
    return coerce_for_construct(pstate, node, targetTypeId, targetTypmod,
                                format_type_be(targetTypeId), constructName);
}

Node *
coerce_to_specific_type(ParseState *pstate, Node *node, Oid targetTypeId,
                        const char *constructName)
{
    return coerce_to_specific_type_typmod(pstate, node, targetTypeId, -1, constructName);
}

/* ----------------------------------------------------------------
 * Common types
 * ----------------------------------------------------------------
 */

/* The type chosen so far, looked through domains, with its category and preferred flag. */
struct CommonTypeCandidate
{
    Oid type;
    TYPCATEGORY category;
    bool preferred;
};

static CommonTypeCandidate
common_type_candidate(Oid type)
{
    CommonTypeCandidate candidate;
    candidate.type = getBaseType(type);
    get_type_category_preferred(candidate.type, &candidate.category, &candidate.preferred);
    return candidate;
}

/*
 * One more type (already looked through domains) seen by the common-type choice. Returns
 * false when its category differs from the candidate's, which ends the choice; *taken says
 * whether it replaced the candidate. A preferred candidate is never replaced, and on a tie
 * the earlier type stays.
 */
static bool
consider_common_type(CommonTypeCandidate *candidate, Oid next_type, bool *taken)
{
    *taken = false;
    if (next_type == UNKNOWNOID || next_type == candidate->type)
        return true;

    CommonTypeCandidate next;
    next.type = next_type;
    get_type_category_preferred(next_type, &next.category, &next.preferred);

    if (candidate->type == UNKNOWNOID) {
        /* Only untyped literals so far: anything is better. */
        *candidate = next;
        *taken = true;
        return true;
    }
    if (next.category != candidate->category)
        return false;
    if (!candidate->preferred &&
        can_coerce_type(1, &candidate->type, &next.type, COERCION_IMPLICIT) &&
        !can_coerce_type(1, &next.type, &candidate->type, COERCION_IMPLICIT)) {
        *candidate = next;
        *taken = true;
    }
    return true;
}

Oid
select_common_type(ParseState *pstate, List *exprs, const char *context, Node **which_expr)
{
    Assert(exprs != NIL);
    Node *chosen = (Node *) linitial(exprs);
    Oid first_type = exprType(chosen);

    /* All of one known type: that type, domains included (the only way to get a domain). */
    int next = 1;
    if (first_type != UNKNOWNOID) {
        while (next < list_length(exprs) && exprType((Node *) list_nth(exprs, next)) == first_type)
            next++;
        if (next == list_length(exprs)) {
            if (which_expr != nullptr)
                *which_expr = chosen;
            return first_type;
        }
    }

    CommonTypeCandidate candidate = common_type_candidate(first_type);
    for (; next < list_length(exprs); next++) {
        Node *expr = (Node *) list_nth(exprs, next);
        Oid type = getBaseType(exprType(expr));
        bool taken;
        if (!consider_common_type(&candidate, type, &taken)) {
            if (context == nullptr)
                return InvalidOid;
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    /* translator: first %s is name of a SQL construct, eg CASE */
                    errmsg("%s types %s and %s cannot be matched", context,
                           format_type_be(candidate.type), format_type_be(type)),
                    parser_errposition(pstate, exprLocation(expr)));
        }
        if (taken)
            chosen = expr;
    }

    if (which_expr != nullptr)
        *which_expr = chosen;
    /* Only untyped literals: they are text. */
    return candidate.type == UNKNOWNOID ? TEXTOID : candidate.type;
}

Oid
select_common_type_from_oids(int nargs, const Oid *typeids, bool noerror)
{
    Assert(nargs > 0);
    Oid first_type = typeids[0];

    int next = 1;
    if (first_type != UNKNOWNOID) {
        while (next < nargs && typeids[next] == first_type)
            next++;
        if (next == nargs)
            return first_type;
    }

    CommonTypeCandidate candidate = common_type_candidate(first_type);
    for (; next < nargs; next++) {
        Oid type = getBaseType(typeids[next]);
        bool taken;
        if (consider_common_type(&candidate, type, &taken))
            continue;
        if (noerror)
            return InvalidOid;
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("argument types %s and %s cannot be matched",
                       format_type_be(candidate.type), format_type_be(type)));
    }
    return candidate.type == UNKNOWNOID ? TEXTOID : candidate.type;
}

int32
select_common_typmod(ParseState *, List *exprs, Oid common_type)
{
    int32 result = -1;
    bool first = true;

    ListCell *cell;
    foreach (cell, exprs) {
        Node *expr = (Node *) lfirst(cell);
        if (exprType(expr) != common_type)
            return -1;
        int32 typmod = exprTypmod(expr);
        if (first) {
            result = typmod;
            first = false;
        } else if (typmod != result) {
            return -1;
        }
    }
    return result;
}

Node *
coerce_to_common_type(ParseState *pstate, Node *node, Oid targetTypeId, const char *context)
{
    Oid input_type = exprType(node);
    if (input_type == targetTypeId)
        return node;
    if (!can_coerce_type(1, &input_type, &targetTypeId, COERCION_IMPLICIT))
        ereport(ERROR, errcode(ERRCODE_CANNOT_COERCE),
                /* translator: first %s is name of a SQL construct, eg CASE */
                errmsg("%s could not convert type %s to %s", context,
                       format_type_be(input_type), format_type_be(targetTypeId)),
                parser_errposition(pstate, exprLocation(node)));
    return coerce_type(pstate, node, input_type, targetTypeId, -1, COERCION_IMPLICIT,
                       COERCE_IMPLICIT_CAST, -1);
}

bool
verify_common_type(Oid common_type, List *exprs)
{
    ListCell *cell;
    foreach (cell, exprs) {
        Oid type = exprType((Node *) lfirst(cell));
        if (!can_coerce_type(1, &type, &common_type, COERCION_IMPLICIT))
            return false;
    }
    return true;
}

/* The same on bare types. */
static bool
verify_common_type_from_oids(Oid common_type, int nargs, const Oid *typeids)
{
    for (int i = 0; i < nargs; i++)
        if (!can_coerce_type(1, &typeids[i], &common_type, COERCION_IMPLICIT))
            return false;
    return true;
}

/* ----------------------------------------------------------------
 * Polymorphic types
 *
 * Two families: the element family (anyelement, anyarray, anynonarray, anyenum, anyrange,
 * anymultirange) all denote one element type T exactly; the compatible family
 * (anycompatible, anycompatiblearray, anycompatiblenonarray, anycompatiblerange,
 * anycompatiblemultirange) denote one common type C chosen from all their inputs by the
 * common-type rules. Untyped inputs say nothing about either family.
 * ----------------------------------------------------------------
 */

static bool
is_element_member(Oid type_id)
{
    return type_id == ANYELEMENTOID || type_id == ANYNONARRAYOID || type_id == ANYENUMOID;
}

static bool
is_compatible_member(Oid type_id)
{
    return type_id == ANYCOMPATIBLEOID || type_id == ANYCOMPATIBLENONARRAYOID;
}

/* What the consistency test has gathered over one call's arguments. */
struct GenericCheck
{
    Oid element = InvalidOid;
    Oid array = InvalidOid;
    Oid range = InvalidOid;
    Oid multirange = InvalidOid;
    bool have_anynonarray = false;
    bool have_anyenum = false;
    bool have_compatible_nonarray = false;
    Oid compatible_range = InvalidOid;
    Oid compatible_range_subtype = InvalidOid;
    Oid compatible_multirange = InvalidOid;
    Oid compatible_multirange_range = InvalidOid;
    int compatible_count = 0;
    Oid compatible_types[FUNC_MAX_ARGS];
};

/* Sets *slot to type, or checks that it already holds it. */
static bool
agree(Oid *slot, Oid type)
{
    if (OidIsValid(*slot) && *slot != type)
        return false;
    *slot = type;
    return true;
}

/* One argument of the consistency test; false when it cannot match. */
static bool
check_generic_argument(GenericCheck *check, Oid declared, Oid actual)
{
    if (!IsPolymorphicType(declared))
        return true;
    if (declared == ANYNONARRAYOID)
        check->have_anynonarray = true;
    else if (declared == ANYENUMOID)
        check->have_anyenum = true;
    else if (declared == ANYCOMPATIBLENONARRAYOID)
        check->have_compatible_nonarray = true;
    if (actual == UNKNOWNOID)
        return true;

    if (is_element_member(declared))
        return agree(&check->element, actual);
    if (is_compatible_member(declared)) {
        check->compatible_types[check->compatible_count++] = actual;
        return true;
    }

    /* The container members see a domain as its base type. */
    actual = getBaseType(actual);
    switch (declared) {
        case ANYARRAYOID:
            return agree(&check->array, actual);
        case ANYRANGEOID:
            return agree(&check->range, actual);
        case ANYMULTIRANGEOID:
            return agree(&check->multirange, actual);
        case ANYCOMPATIBLEARRAYOID: {
            Oid element = get_element_type(actual);
            if (!OidIsValid(element))
                return false;
            check->compatible_types[check->compatible_count++] = element;
            return true;
        }
        case ANYCOMPATIBLERANGEOID:
            if (OidIsValid(check->compatible_range))
                return check->compatible_range == actual;
            check->compatible_range = actual;
            check->compatible_range_subtype = get_range_subtype(actual);
            if (!OidIsValid(check->compatible_range_subtype))
                return false;
            check->compatible_types[check->compatible_count++] = check->compatible_range_subtype;
            return true;
        case ANYCOMPATIBLEMULTIRANGEOID:
            if (OidIsValid(check->compatible_multirange))
                return check->compatible_multirange == actual;
            check->compatible_multirange = actual;
            check->compatible_multirange_range = get_multirange_range(actual);
            /* Its subtype is collected below, once the range is settled. */
            return OidIsValid(check->compatible_multirange_range);
        default:
            Assert(false);
            return true;
    }
}

/* T, the array, range and multirange types of the element family agree. */
static bool
check_element_family(GenericCheck *check)
{
    /* An actual anyarray (inside another polymorphic routine) is left to the resolver. */
    if (OidIsValid(check->array) && check->array != ANYARRAYOID) {
        Oid element = get_element_type(check->array);
        if (!OidIsValid(element) || !agree(&check->element, element))
            return false;
    }
    if (OidIsValid(check->multirange)) {
        Oid range = get_multirange_range(check->multirange);
        if (!OidIsValid(range))
            return false;
        if (!OidIsValid(check->range)) {
            if (!OidIsValid(get_range_subtype(range)))
                return false;
            check->range = range;
        } else if (range != check->range) {
            return false;
        }
    }
    if (OidIsValid(check->range)) {
        Oid subtype = get_range_subtype(check->range);
        if (!OidIsValid(subtype) || !agree(&check->element, subtype))
            return false;
    }
    if (check->have_anynonarray && type_is_array_domain(check->element))
        return false;
    /* Untyped inputs alone never make an enum. */
    if (check->have_anyenum && !type_is_enum(check->element))
        return false;
    return true;
}

/* The compatible family's inputs have a common type that each converts to implicitly. */
static bool
check_compatible_family(GenericCheck *check)
{
    if (OidIsValid(check->compatible_multirange)) {
        if (OidIsValid(check->compatible_range)) {
            if (check->compatible_multirange_range != check->compatible_range)
                return false;
        } else {
            check->compatible_range = check->compatible_multirange_range;
            check->compatible_range_subtype = get_range_subtype(check->compatible_range);
            if (!OidIsValid(check->compatible_range_subtype))
                return false;
            check->compatible_types[check->compatible_count++] = check->compatible_range_subtype;
        }
    }
    if (check->compatible_count == 0)
        return true;

    Oid common = select_common_type_from_oids(check->compatible_count, check->compatible_types,
                                              true);
    if (!OidIsValid(common) ||
        !verify_common_type_from_oids(common, check->compatible_count, check->compatible_types))
        return false;
    if (check->have_compatible_nonarray && type_is_array_domain(common))
        return false;
    /* A range's subtype is C itself: no conversion happens inside a range. */
    if (OidIsValid(check->compatible_range_subtype) && check->compatible_range_subtype != common)
        return false;
    return true;
}

bool
check_generic_type_consistency(const Oid *actual_arg_types, const Oid *declared_arg_types,
                               int nargs)
{
    Assert(nargs <= FUNC_MAX_ARGS);
    GenericCheck check;

    for (int i = 0; i < nargs; i++)
        if (!check_generic_argument(&check, declared_arg_types[i], actual_arg_types[i]))
            return false;
    return check_element_family(&check) && check_compatible_family(&check);
}

/* What the resolving step has learned of one call's polymorphic arguments. */
struct GenericResolution
{
    /* Element family. */
    Oid element = InvalidOid;
    Oid array = InvalidOid;
    Oid range = InvalidOid;
    Oid multirange = InvalidOid;
    int element_args = 0; /* untyped inputs included */
    bool element_unknowns = false;
    bool have_anynonarray = false;
    bool have_anyenum = false;
    bool have_anymultirange = false;

    /* Compatible family. */
    bool have_compatible = false;
    bool have_compatible_nonarray = false;
    bool have_compatible_array = false;
    bool have_compatible_range = false;
    bool have_compatible_multirange = false;
    Oid common = InvalidOid;
    Oid common_array = InvalidOid;
    Oid compatible_range = InvalidOid;
    Oid compatible_range_subtype = InvalidOid;
    Oid compatible_multirange = InvalidOid;
    Oid compatible_multirange_range = InvalidOid;
    int compatible_count = 0;
    Oid compatible_types[FUNC_MAX_ARGS];
};

[[noreturn]] static void
report_not_alike(const char *declared, Oid earlier, Oid actual)
{
    ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
            errmsg("arguments declared \"%s\" are not all alike", declared),
            errdetail("%s versus %s", format_type_be(earlier), format_type_be(actual)));
    qz_unreachable();
}

[[noreturn]] static void
report_not_kind(const char *message, const char *declared, Oid actual)
{
    ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
            errmsg_internal(message, declared, format_type_be(actual)));
    qz_unreachable();
}

[[noreturn]] static void
report_inconsistent(const char *declared, const char *other, Oid actual, Oid known)
{
    ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
            errmsg("argument declared %s is not consistent with argument declared %s", declared,
                   other),
            errdetail("%s versus %s", format_type_be(actual), format_type_be(known)));
    qz_unreachable();
}

[[noreturn]] static void
report_undetermined(const char *declared)
{
    ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
            errmsg("could not determine polymorphic type %s because input has type %s",
                   declared, "unknown"));
    qz_unreachable();
}

static Oid
array_type_or_error(Oid element)
{
    Oid array = get_array_type(element);
    if (!OidIsValid(array))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("could not find array type for data type %s", format_type_be(element)));
    return array;
}

/* The same as agree, or the "not all alike" error naming the declared pseudo-type. */
static void
agree_or_error(Oid *slot, Oid actual, const char *declared)
{
    if (OidIsValid(*slot) && *slot != actual)
        report_not_alike(declared, *slot, actual);
    *slot = actual;
}

/* One element-family argument of the resolving step (its input is typed). */
static void
resolve_element_argument(GenericResolution *state, Oid declared, Oid actual)
{
    if (is_element_member(declared)) {
        agree_or_error(&state->element, actual, "anyelement");
        return;
    }
    actual = getBaseType(actual);
    if (declared == ANYARRAYOID)
        agree_or_error(&state->array, actual, "anyarray");
    else if (declared == ANYRANGEOID)
        agree_or_error(&state->range, actual, "anyrange");
    else
        agree_or_error(&state->multirange, actual, "anymultirange");
}

/* One compatible-family argument of the resolving step (its input is typed). */
static void
resolve_compatible_argument(GenericResolution *state, Oid declared, Oid actual)
{
    if (is_compatible_member(declared)) {
        state->compatible_types[state->compatible_count++] = actual;
        return;
    }
    actual = getBaseType(actual);
    switch (declared) {
        case ANYCOMPATIBLEARRAYOID: {
            Oid element = get_element_type(actual);
            if (!OidIsValid(element))
                report_not_kind(_("argument declared %s is not an array but type %s"),
                                "anycompatiblearray", actual);
            state->compatible_types[state->compatible_count++] = element;
            break;
        }
        case ANYCOMPATIBLERANGEOID:
            if (OidIsValid(state->compatible_range)) {
                if (state->compatible_range != actual)
                    report_not_alike("anycompatiblerange", state->compatible_range, actual);
                break;
            }
            state->compatible_range = actual;
            state->compatible_range_subtype = get_range_subtype(actual);
            if (!OidIsValid(state->compatible_range_subtype))
                report_not_kind(_("argument declared %s is not a range type but type %s"),
                                "anycompatiblerange", actual);
            state->compatible_types[state->compatible_count++] = state->compatible_range_subtype;
            break;
        case ANYCOMPATIBLEMULTIRANGEOID:
            if (OidIsValid(state->compatible_multirange)) {
                if (state->compatible_multirange != actual)
                    report_not_alike("anycompatiblemultirange", state->compatible_multirange,
                                     actual);
                break;
            }
            state->compatible_multirange = actual;
            state->compatible_multirange_range = get_multirange_range(actual);
            if (!OidIsValid(state->compatible_multirange_range))
                report_not_kind(_("argument declared %s is not a multirange type but type %s"),
                                "anycompatiblemultirange", actual);
            break;
    }
}

/* The first pass: what each argument says, and which members are present. */
static void
resolve_arguments(GenericResolution *state, const Oid *actual_arg_types,
                  const Oid *declared_arg_types, int nargs, bool allow_poly)
{
    for (int i = 0; i < nargs; i++) {
        Oid declared = declared_arg_types[i];
        Oid actual = actual_arg_types[i];
        bool element_member = is_element_member(declared) || declared == ANYARRAYOID ||
                              declared == ANYRANGEOID || declared == ANYMULTIRANGEOID;
        bool compatible_member = is_compatible_member(declared) ||
                                 declared == ANYCOMPATIBLEARRAYOID ||
                                 declared == ANYCOMPATIBLERANGEOID ||
                                 declared == ANYCOMPATIBLEMULTIRANGEOID;
        if (!element_member && !compatible_member)
            continue;

        switch (declared) {
            case ANYNONARRAYOID: state->have_anynonarray = true; break;
            case ANYENUMOID: state->have_anyenum = true; break;
            case ANYMULTIRANGEOID: state->have_anymultirange = true; break;
            case ANYCOMPATIBLENONARRAYOID: state->have_compatible_nonarray = true; break;
            case ANYCOMPATIBLEARRAYOID: state->have_compatible_array = true; break;
            case ANYCOMPATIBLERANGEOID: state->have_compatible_range = true; break;
            case ANYCOMPATIBLEMULTIRANGEOID: state->have_compatible_multirange = true; break;
            default: break;
        }
        if (element_member)
            state->element_args++;
        else
            state->have_compatible = true;

        if (actual == UNKNOWNOID) {
            if (element_member)
                state->element_unknowns = true;
            continue;
        }
        /* An actual pseudo-type of the same name tells nothing new. */
        if (allow_poly && declared == actual)
            continue;
        if (element_member)
            resolve_element_argument(state, declared, actual);
        else
            resolve_compatible_argument(state, declared, actual);
    }
}

/* T from the array, range and multirange inputs, and the element family's own checks. */
static void
resolve_element_family(GenericResolution *state, Oid rettype, bool allow_poly)
{
    if (OidIsValid(state->array)) {
        Oid element;
        if (state->array == ANYARRAYOID) {
            /*
             * An actual anyarray gives no element type: allowed only when nothing else in
             * the family or the result needs one.
             */
            bool result_needs_element = rettype != ANYARRAYOID &&
                                        (is_element_member(rettype) || rettype == ANYRANGEOID ||
                                         rettype == ANYMULTIRANGEOID);
            if (state->element_args != 1 || result_needs_element)
                ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot determine element type of \"anyarray\" argument"));
            element = ANYELEMENTOID;
        } else {
            element = get_element_type(state->array);
            if (!OidIsValid(element))
                report_not_kind(_("argument declared %s is not an array but type %s"),
                                "anyarray", state->array);
        }
        if (!OidIsValid(state->element))
            state->element = element;
        else if (element != state->element)
            report_inconsistent("anyarray", "anyelement", state->array, state->element);
    }

    if (OidIsValid(state->multirange)) {
        Oid range = get_multirange_range(state->multirange);
        if (!OidIsValid(range))
            report_not_kind(_("argument declared %s is not a multirange type but type %s"),
                            "anymultirange", state->multirange);
        if (!OidIsValid(state->range))
            state->range = range;
        else if (range != state->range)
            report_inconsistent("anymultirange", "anyrange", state->multirange, state->range);
    } else if (state->have_anymultirange && OidIsValid(state->range)) {
        /* Possibly none: reported where the multirange is needed. */
        state->multirange = get_range_multirange(state->range);
    }

    if (OidIsValid(state->range)) {
        Oid subtype = get_range_subtype(state->range);
        if (!OidIsValid(subtype))
            report_not_kind(_("argument declared %s is not a range type but type %s"),
                            "anyrange", state->range);
        if (!OidIsValid(state->element))
            state->element = subtype;
        else if (subtype != state->element)
            report_inconsistent("anyrange", "anyelement", state->range, state->element);
    }

    if (!OidIsValid(state->element)) {
        /* Every element-family input was an untyped literal. */
        if (!allow_poly)
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("could not determine polymorphic type because input has type %s",
                           "unknown"));
        state->element = ANYELEMENTOID;
        state->array = ANYARRAYOID;
        state->range = ANYRANGEOID;
        state->multirange = ANYMULTIRANGEOID;
    }

    if (state->have_anynonarray && state->element != ANYELEMENTOID &&
        type_is_array_domain(state->element))
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("type matched to anynonarray is an array type: %s",
                       format_type_be(state->element)));
    if (state->have_anyenum && state->element != ANYELEMENTOID && !type_is_enum(state->element))
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("type matched to anyenum is not an enum type: %s",
                       format_type_be(state->element)));
}

/* The compatible multirange and range settle each other. */
static void
resolve_compatible_ranges(GenericResolution *state)
{
    if (OidIsValid(state->compatible_multirange)) {
        if (OidIsValid(state->compatible_range)) {
            if (state->compatible_multirange_range != state->compatible_range)
                report_inconsistent("anycompatiblemultirange", "anycompatiblerange",
                                    state->compatible_multirange, state->compatible_range);
            return;
        }
        state->compatible_range = state->compatible_multirange_range;
        state->compatible_range_subtype = get_range_subtype(state->compatible_range);
        if (!OidIsValid(state->compatible_range_subtype))
            report_not_kind(_("argument declared %s is not a multirange type but type %s"),
                            "anycompatiblemultirange", state->compatible_multirange);
        /* The subtype must then equal C, as for a range input. */
        state->have_compatible_range = true;
        state->compatible_types[state->compatible_count++] = state->compatible_range_subtype;
    } else if (state->have_compatible_multirange && OidIsValid(state->compatible_range)) {
        /* Possibly none: reported below. */
        state->compatible_multirange = get_range_multirange(state->compatible_range);
    }
}

/* C from the collected inputs, and the compatible family's own checks. */
static void
resolve_common_type(GenericResolution *state)
{
    state->common = select_common_type_from_oids(state->compatible_count,
                                                 state->compatible_types, false);
    if (!verify_common_type_from_oids(state->common, state->compatible_count,
                                      state->compatible_types))
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("arguments of anycompatible family cannot be cast to a common type"));

    if (state->have_compatible_array)
        state->common_array = array_type_or_error(state->common);
    if (state->have_compatible_range) {
        if (!OidIsValid(state->compatible_range))
            report_undetermined("anycompatiblerange");
        if (state->compatible_range_subtype != state->common)
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("anycompatiblerange type %s does not match anycompatible type %s",
                           format_type_be(state->compatible_range),
                           format_type_be(state->common)));
    }
    if (state->have_compatible_multirange) {
        if (!OidIsValid(state->compatible_multirange))
            report_undetermined("anycompatiblemultirange");
        if (state->compatible_range_subtype != state->common)
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("anycompatiblemultirange type %s does not match anycompatible type %s",
                           format_type_be(state->compatible_multirange),
                           format_type_be(state->common)));
    }
    if (state->have_compatible_nonarray && type_is_array_domain(state->common))
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("type matched to anycompatiblenonarray is an array type: %s",
                       format_type_be(state->common)));
}

static void
resolve_compatible_family(GenericResolution *state, Oid *declared_arg_types, int nargs,
                          bool allow_poly)
{
    resolve_compatible_ranges(state);

    if (state->compatible_count > 0) {
        resolve_common_type(state);
    } else if (allow_poly) {
        state->common = ANYCOMPATIBLEOID;
        state->common_array = ANYCOMPATIBLEARRAYOID;
        state->compatible_range = ANYCOMPATIBLERANGEOID;
        state->compatible_multirange = ANYCOMPATIBLEMULTIRANGEOID;
    } else {
        /* Only untyped literals: text, as for any common type, but no text range is made up. */
        state->common = TEXTOID;
        state->common_array = TEXTARRAYOID;
        if (state->have_compatible_range)
            report_undetermined("anycompatiblerange");
        if (state->have_compatible_multirange)
            report_undetermined("anycompatiblemultirange");
    }

    for (int i = 0; i < nargs; i++) {
        switch (declared_arg_types[i]) {
            case ANYCOMPATIBLEOID:
            case ANYCOMPATIBLENONARRAYOID:
                declared_arg_types[i] = state->common;
                break;
            case ANYCOMPATIBLEARRAYOID:
                declared_arg_types[i] = state->common_array;
                break;
            case ANYCOMPATIBLERANGEOID:
                declared_arg_types[i] = state->compatible_range;
                break;
            case ANYCOMPATIBLEMULTIRANGEOID:
                declared_arg_types[i] = state->compatible_multirange;
                break;
            default:
                break;
        }
    }
}

/* The array type of the element family, computed from T when no input gave it. */
static Oid
resolved_array(GenericResolution *state)
{
    if (!OidIsValid(state->array))
        state->array = array_type_or_error(state->element);
    return state->array;
}

/* Untyped inputs of element-family arguments take the resolved types. */
static void
resolve_untyped_elements(GenericResolution *state, const Oid *actual_arg_types,
                         Oid *declared_arg_types, int nargs)
{
    for (int i = 0; i < nargs; i++) {
        if (actual_arg_types[i] != UNKNOWNOID)
            continue;
        Oid declared = declared_arg_types[i];
        if (is_element_member(declared)) {
            declared_arg_types[i] = state->element;
        } else if (declared == ANYARRAYOID) {
            declared_arg_types[i] = resolved_array(state);
        } else if (declared == ANYRANGEOID) {
            if (!OidIsValid(state->range))
                report_undetermined("anyrange");
            declared_arg_types[i] = state->range;
        } else if (declared == ANYMULTIRANGEOID) {
            if (!OidIsValid(state->multirange))
                report_undetermined("anymultirange");
            declared_arg_types[i] = state->multirange;
        }
    }
}

/* A resolved type a valid signature always has; unresolved is an internal error. */
static Oid
known_result(Oid type, const char *what)
{
    if (!OidIsValid(type))
        elog(ERROR, "could not identify %s type", what);
    return type;
}

static Oid
resolved_result(GenericResolution *state, Oid rettype)
{
    switch (rettype) {
        case ANYELEMENTOID:
        case ANYNONARRAYOID:
        case ANYENUMOID:
            return state->element;
        case ANYARRAYOID:
            return resolved_array(state);
        case ANYRANGEOID:
            if (!OidIsValid(state->range))
                elog(ERROR, "could not determine polymorphic type %s because input has type %s",
                     "anyrange", "unknown");
            return state->range;
        case ANYMULTIRANGEOID:
            if (!OidIsValid(state->multirange))
                elog(ERROR, "could not determine polymorphic type %s because input has type %s",
                     "anymultirange", "unknown");
            return state->multirange;
        case ANYCOMPATIBLEOID:
        case ANYCOMPATIBLENONARRAYOID:
            return known_result(state->common, "anycompatible");
        case ANYCOMPATIBLEARRAYOID:
            return known_result(state->common_array, "anycompatiblearray");
        case ANYCOMPATIBLERANGEOID:
            return known_result(state->compatible_range, "anycompatiblerange");
        case ANYCOMPATIBLEMULTIRANGEOID:
            return known_result(state->compatible_multirange, "anycompatiblemultirange");
        default:
            return rettype;
    }
}

Oid
enforce_generic_type_consistency(const Oid *actual_arg_types, Oid *declared_arg_types,
                                 int nargs, Oid rettype, bool allow_poly)
{
    Assert(nargs <= FUNC_MAX_ARGS);
    GenericResolution state;
    /* A polymorphic result counts as a use of its member. */
    state.have_anynonarray = rettype == ANYNONARRAYOID;
    state.have_anyenum = rettype == ANYENUMOID;
    state.have_anymultirange = rettype == ANYMULTIRANGEOID;
    state.have_compatible_nonarray = rettype == ANYCOMPATIBLENONARRAYOID;
    state.have_compatible_array = rettype == ANYCOMPATIBLEARRAYOID;
    state.have_compatible_range = rettype == ANYCOMPATIBLERANGEOID;
    state.have_compatible_multirange = rettype == ANYCOMPATIBLEMULTIRANGEOID;

    resolve_arguments(&state, actual_arg_types, declared_arg_types, nargs, allow_poly);
    /* No polymorphic argument: a polymorphic result is not ours to resolve. */
    if (state.element_args == 0 && !state.have_compatible)
        return rettype;

    if (state.element_args > 0)
        resolve_element_family(&state, rettype, allow_poly);
    if (state.have_compatible)
        resolve_compatible_family(&state, declared_arg_types, nargs, allow_poly);
    if (state.element_unknowns)
        resolve_untyped_elements(&state, actual_arg_types, declared_arg_types, nargs);
    return resolved_result(&state, rettype);
}

/* ----------------------------------------------------------------
 * Routine signatures
 * ----------------------------------------------------------------
 */

static bool
has_input_of(const Oid *types, int nargs, std::initializer_list<Oid> wanted)
{
    for (int i = 0; i < nargs; i++)
        for (Oid type : wanted)
            if (types[i] == type)
                return true;
    return false;
}

char *
check_valid_polymorphic_signature(Oid ret_type, const Oid *declared_arg_types, int nargs)
{
    if (ret_type == ANYRANGEOID || ret_type == ANYMULTIRANGEOID) {
        /* Only a range or multirange input tells which range type is meant. */
        if (has_input_of(declared_arg_types, nargs, {ANYRANGEOID, ANYMULTIRANGEOID}))
            return nullptr;
        return psprintf(_("A result of type %s requires at least one input of type anyrange or "
                          "anymultirange."),
                        format_type_be(ret_type));
    }
    if (ret_type == ANYCOMPATIBLERANGEOID || ret_type == ANYCOMPATIBLEMULTIRANGEOID) {
        if (has_input_of(declared_arg_types, nargs,
                         {ANYCOMPATIBLERANGEOID, ANYCOMPATIBLEMULTIRANGEOID}))
            return nullptr;
        return psprintf(_("A result of type %s requires at least one input of type "
                          "anycompatiblerange or anycompatiblemultirange."),
                        format_type_be(ret_type));
    }
    if (ret_type == ANYELEMENTOID || ret_type == ANYARRAYOID || ret_type == ANYNONARRAYOID ||
        ret_type == ANYENUMOID) {
        if (has_input_of(declared_arg_types, nargs,
                         {ANYELEMENTOID, ANYARRAYOID, ANYNONARRAYOID, ANYENUMOID, ANYRANGEOID,
                          ANYMULTIRANGEOID}))
            return nullptr;
        return psprintf(_("A result of type %s requires at least one input of type anyelement, "
                          "anyarray, anynonarray, anyenum, anyrange, or anymultirange."),
                        format_type_be(ret_type));
    }
    if (ret_type == ANYCOMPATIBLEOID || ret_type == ANYCOMPATIBLEARRAYOID ||
        ret_type == ANYCOMPATIBLENONARRAYOID) {
        if (has_input_of(declared_arg_types, nargs,
                         {ANYCOMPATIBLEOID, ANYCOMPATIBLEARRAYOID, ANYCOMPATIBLENONARRAYOID,
                          ANYCOMPATIBLERANGEOID, ANYCOMPATIBLEMULTIRANGEOID}))
            return nullptr;
        return psprintf(_("A result of type %s requires at least one input of type "
                          "anycompatible, anycompatiblearray, anycompatiblenonarray, "
                          "anycompatiblerange, or anycompatiblemultirange."),
                        format_type_be(ret_type));
    }
    return nullptr;
}

char *
check_valid_internal_signature(Oid ret_type, const Oid *declared_arg_types, int nargs)
{
    if (ret_type != INTERNALOID || has_input_of(declared_arg_types, nargs, {INTERNALOID}))
        return nullptr;
    return pstrdup(_("A result of type internal requires at least one input of type internal."));
}
