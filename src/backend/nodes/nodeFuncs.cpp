/*
 * nodeFuncs.cpp
 *    Expression node properties (type, modifier, collations, location), small expression
 *    utilities, and the generic traversals: the expression walker and mutator, the query and
 *    range-table walkers and mutators, the raw parse-tree walker and the plan-state walker.
 *
 * Relies on the catalog lookups of utils/lsyscache.h (array types, operator functions, type
 * I/O functions), format_type_be for messages, and the deep copy.
 *
 * Invariants: the property functions allocate nothing, and where the answer is a child's
 * answer they continue with the child in a loop, so long chains of relabellings cost no
 * stack. The walkers never change the tree; the mutators never change their input (except the
 * Query itself under WALK_IN_PLACE) and share with it exactly the fields their table says.
 * Every traversal checks the stack depth at each node it enters.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plan_nodes.h"
#include "nodes/planner_nodes.h"
#include "nodes/qz_list.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"

/* Fixed catalog identifiers the answers use, besides the types of catalog/qz_type.h. */
#define XML_TYPE_OID 142
#define DEFAULT_COLLATION_OID 100
#define C_COLLATION_OID 950

static bool expression_returns_set_walker(Node *node, void *context);
static bool fix_opfuncids_walker(Node *node, void *context);

/* ----------------------------------------------------------------
 * Result type
 * ----------------------------------------------------------------
 */

/* The first column of an analysed sub-select; the sub-link must have been transformed. */
static const TargetEntry *
sublink_first_column(const SubLink *sublink, const char *what)
{
    const Node *subselect = sublink->subselect;
    if (subselect == nullptr || !IsA(subselect, Query))
        elog(ERROR, "cannot get %s for untransformed sublink", what);
    const Query *query = (const Query *) subselect;
    Assert(query->targetList != NIL);
    return (const TargetEntry *) linitial(query->targetList);
}

/* The array type over an element type of a sub-select yielding an array. */
static Oid
array_type_over(Oid element_type)
{
    Oid array_type = get_promoted_array_type(element_type);
    if (array_type == InvalidOid)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("could not find array type for data type %s",
                       format_type_be(element_type)));
    return array_type;
}

Oid
exprType(const Node *expr)
{
    for (;;) {
        if (expr == nullptr)
            return InvalidOid;

        switch (nodeTag(expr)) {
            case T_Var:
                return ((const Var *) expr)->vartype;
            case T_Const:
                return ((const Const *) expr)->consttype;
            case T_Param:
                return ((const Param *) expr)->paramtype;
            case T_Aggref:
                return ((const Aggref *) expr)->aggtype;
            case T_GroupingFunc:
                return INT4OID;
            case T_WindowFunc:
                return ((const WindowFunc *) expr)->wintype;
            case T_MergeSupportFunc:
                return ((const MergeSupportFunc *) expr)->msftype;
            case T_SubscriptingRef:
                return ((const SubscriptingRef *) expr)->refrestype;
            case T_FuncExpr:
                return ((const FuncExpr *) expr)->funcresulttype;
            case T_OpExpr:
                return ((const OpExpr *) expr)->opresulttype;
            case T_DistinctExpr:
                return ((const DistinctExpr *) expr)->opresulttype;
            case T_NullIfExpr:
                return ((const NullIfExpr *) expr)->opresulttype;
            case T_ScalarArrayOpExpr:
            case T_BoolExpr:
            case T_RowCompareExpr:
            case T_JsonIsPredicate:
            case T_NullTest:
            case T_BooleanTest:
            case T_CurrentOfExpr:
                return BOOLOID;
            case T_SubLink: {
                const SubLink *sublink = (const SubLink *) expr;
                if (sublink->subLinkType == EXPR_SUBLINK || sublink->subLinkType == ARRAY_SUBLINK) {
                    Oid element_type = exprType(sublink_first_column(sublink, "type")->expr);
                    if (sublink->subLinkType == EXPR_SUBLINK)
                        return element_type;
                    return array_type_over(element_type);
                }
                if (sublink->subLinkType == MULTIEXPR_SUBLINK)
                    return RECORDOID;
                return BOOLOID;
            }
            case T_SubPlan: {
                const SubPlan *subplan = (const SubPlan *) expr;
                if (subplan->subLinkType == EXPR_SUBLINK)
                    return subplan->firstColType;
                if (subplan->subLinkType == ARRAY_SUBLINK)
                    return array_type_over(subplan->firstColType);
                if (subplan->subLinkType == MULTIEXPR_SUBLINK)
                    return RECORDOID;
                return BOOLOID;
            }
            case T_AlternativeSubPlan:
                expr = (const Node *) linitial(((const AlternativeSubPlan *) expr)->subplans);
                continue;
            case T_FieldSelect:
                return ((const FieldSelect *) expr)->resulttype;
            case T_FieldStore:
                return ((const FieldStore *) expr)->resulttype;
            case T_RelabelType:
                return ((const RelabelType *) expr)->resulttype;
            case T_CoerceViaIO:
                return ((const CoerceViaIO *) expr)->resulttype;
            case T_ArrayCoerceExpr:
                return ((const ArrayCoerceExpr *) expr)->resulttype;
            case T_ConvertRowtypeExpr:
                return ((const ConvertRowtypeExpr *) expr)->resulttype;
            case T_CoerceToDomain:
                return ((const CoerceToDomain *) expr)->resulttype;
            case T_CaseExpr:
                return ((const CaseExpr *) expr)->casetype;
            case T_CaseTestExpr:
                return ((const CaseTestExpr *) expr)->typeId;
            case T_CoerceToDomainValue:
                return ((const CoerceToDomainValue *) expr)->typeId;
            case T_SetToDefault:
                return ((const SetToDefault *) expr)->typeId;
            case T_NextValueExpr:
                return ((const NextValueExpr *) expr)->typeId;
            case T_ArrayExpr:
                return ((const ArrayExpr *) expr)->array_typeid;
            case T_RowExpr:
                return ((const RowExpr *) expr)->row_typeid;
            case T_CoalesceExpr:
                return ((const CoalesceExpr *) expr)->coalescetype;
            case T_MinMaxExpr:
                return ((const MinMaxExpr *) expr)->minmaxtype;
            case T_SQLValueFunction:
                return ((const SQLValueFunction *) expr)->resulttype;
            case T_XmlExpr: {
                XmlOpKind op = ((const XmlExpr *) expr)->op;
                if (op == IS_DOCUMENT)
                    return BOOLOID;
                if (op == IS_XMLSERIALIZE)
                    return TEXTOID;
                return XML_TYPE_OID;
            }
            case T_NamedArgExpr:
                expr = (const Node *) ((const NamedArgExpr *) expr)->arg;
                continue;
            case T_CollateExpr:
                expr = ((const CollateExpr *) expr)->arg;
                continue;
            case T_JsonValueExpr:
                expr = ((const JsonValueExpr *) expr)->formatted_expr;
                continue;
            case T_JsonConstructorExpr:
                return ((const JsonConstructorExpr *) expr)->returning->typid;
            case T_JsonExpr:
                return ((const JsonExpr *) expr)->returning->typid;
            case T_JsonBehavior:
                expr = ((const JsonBehavior *) expr)->expr;
                continue;
            case T_InferenceElem:
                expr = ((const InferenceElem *) expr)->expr;
                continue;
            case T_ReturningExpr:
                expr = ((const ReturningExpr *) expr)->retexpr;
                continue;
            case T_PlaceHolderVar:
                expr = ((const PlaceHolderVar *) expr)->phexpr;
                continue;
            default:
                elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
        }
    }
}

/* ----------------------------------------------------------------
 * Type modifier
 * ----------------------------------------------------------------
 */

/* The modifier every argument agrees on, with the given type; -1 when they disagree. */
static int32
agreed_typmod(Oid type, const List *args)
{
    if (args == NIL)
        return -1;
    const Node *first = (const Node *) linitial(args);
    if (exprType(first) != type)
        return -1;
    int32 typmod = exprTypmod(first);
    if (typmod < 0)
        return -1;
    for (int i = 1; i < args->length; i++) {
        const Node *argument = (const Node *) list_nth(args, i);
        if (exprType(argument) != type || exprTypmod(argument) != typmod)
            return -1;
    }
    return typmod;
}

static int32
case_typmod(const CaseExpr *caseexpr)
{
    if (caseexpr->defresult == nullptr)
        return -1;
    if (exprType(caseexpr->defresult) != caseexpr->casetype)
        return -1;
    int32 typmod = exprTypmod(caseexpr->defresult);
    if (typmod < 0)
        return -1;
    for (int i = 0; i < list_length(caseexpr->args); i++) {
        const CaseWhen *when = (const CaseWhen *) list_nth(caseexpr->args, i);
        if (exprType(when->result) != caseexpr->casetype || exprTypmod(when->result) != typmod)
            return -1;
    }
    return typmod;
}

static int32
array_typmod(const ArrayExpr *array)
{
    if (array->elements == NIL)
        return -1;
    Oid common_type = array->multidims ? array->array_typeid : array->element_typeid;
    return agreed_typmod(common_type, array->elements);
}

int32
exprTypmod(const Node *expr)
{
    for (;;) {
        if (expr == nullptr)
            return -1;

        switch (nodeTag(expr)) {
            case T_Var:
                return ((const Var *) expr)->vartypmod;
            case T_Const:
                return ((const Const *) expr)->consttypmod;
            case T_Param:
                return ((const Param *) expr)->paramtypmod;
            case T_SubscriptingRef:
                return ((const SubscriptingRef *) expr)->reftypmod;
            case T_FuncExpr: {
                int32 coerced;
                if (exprIsLengthCoercion(expr, &coerced))
                    return coerced;
                return -1;
            }
            case T_NullIfExpr: {
                const List *args = ((const NullIfExpr *) expr)->args;
                if (args == NIL)
                    return -1;
                expr = (const Node *) linitial(args);
                continue;
            }
            case T_SubLink: {
                const SubLink *sublink = (const SubLink *) expr;
                if (sublink->subLinkType != EXPR_SUBLINK && sublink->subLinkType != ARRAY_SUBLINK)
                    return -1;
                expr = (const Node *) sublink_first_column(sublink, "type")->expr;
                continue;
            }
            case T_SubPlan: {
                const SubPlan *subplan = (const SubPlan *) expr;
                if (subplan->subLinkType == EXPR_SUBLINK || subplan->subLinkType == ARRAY_SUBLINK)
                    return subplan->firstColTypmod;
                return -1;
            }
            case T_AlternativeSubPlan:
                expr = (const Node *) linitial(((const AlternativeSubPlan *) expr)->subplans);
                continue;
            case T_FieldSelect:
                return ((const FieldSelect *) expr)->resulttypmod;
            case T_RelabelType:
                return ((const RelabelType *) expr)->resulttypmod;
            case T_ArrayCoerceExpr:
                return ((const ArrayCoerceExpr *) expr)->resulttypmod;
            case T_CoerceToDomain:
                return ((const CoerceToDomain *) expr)->resulttypmod;
            case T_CaseTestExpr:
                return ((const CaseTestExpr *) expr)->typeMod;
            case T_CoerceToDomainValue:
                return ((const CoerceToDomainValue *) expr)->typeMod;
            case T_SetToDefault:
                return ((const SetToDefault *) expr)->typeMod;
            case T_SQLValueFunction:
                return ((const SQLValueFunction *) expr)->typmod;
            case T_CaseExpr:
                return case_typmod((const CaseExpr *) expr);
            case T_ArrayExpr:
                return array_typmod((const ArrayExpr *) expr);
            case T_CoalesceExpr:
                return agreed_typmod(((const CoalesceExpr *) expr)->coalescetype,
                                     ((const CoalesceExpr *) expr)->args);
            case T_MinMaxExpr:
                return agreed_typmod(((const MinMaxExpr *) expr)->minmaxtype,
                                     ((const MinMaxExpr *) expr)->args);
            case T_NamedArgExpr:
                expr = (const Node *) ((const NamedArgExpr *) expr)->arg;
                continue;
            case T_CollateExpr:
                expr = ((const CollateExpr *) expr)->arg;
                continue;
            case T_JsonValueExpr:
                expr = ((const JsonValueExpr *) expr)->formatted_expr;
                continue;
            case T_JsonConstructorExpr:
                return ((const JsonConstructorExpr *) expr)->returning->typmod;
            case T_JsonExpr:
                return ((const JsonExpr *) expr)->returning->typmod;
            case T_JsonBehavior:
                expr = ((const JsonBehavior *) expr)->expr;
                continue;
            case T_ReturningExpr:
                expr = ((const ReturningExpr *) expr)->retexpr;
                continue;
            case T_PlaceHolderVar:
                expr = ((const PlaceHolderVar *) expr)->phexpr;
                continue;
            default:
                return -1;
        }
    }
}

bool
exprIsLengthCoercion(const Node *expr, int32 *coercedTypmod)
{
    if (coercedTypmod != nullptr)
        *coercedTypmod = -1;
    if (expr == nullptr)
        return false;

    if (IsA(expr, FuncExpr)) {
        const FuncExpr *func = (const FuncExpr *) expr;
        if (func->funcformat != COERCE_EXPLICIT_CAST && func->funcformat != COERCE_IMPLICIT_CAST)
            return false;
        int nargs = list_length(func->args);
        if (nargs < 2 || nargs > 3)
            return false;
        const Node *second = (const Node *) list_nth(func->args, 1);
        if (second == nullptr || !IsA(second, Const))
            return false;
        const Const *length = (const Const *) second;
        if (length->consttype != INT4OID || length->constisnull)
            return false;
        if (coercedTypmod != nullptr)
            *coercedTypmod = DatumGetInt32(length->constvalue);
        return true;
    }
    if (IsA(expr, ArrayCoerceExpr)) {
        const ArrayCoerceExpr *coerce = (const ArrayCoerceExpr *) expr;
        if (coerce->resulttypmod < 0)
            return false;
        if (coercedTypmod != nullptr)
            *coercedTypmod = coerce->resulttypmod;
        return true;
    }
    return false;
}

/* ----------------------------------------------------------------
 * Collations
 * ----------------------------------------------------------------
 */
Oid
exprCollation(const Node *expr)
{
    for (;;) {
        if (expr == nullptr)
            return InvalidOid;

        switch (nodeTag(expr)) {
            case T_Var:
                return ((const Var *) expr)->varcollid;
            case T_Const:
                return ((const Const *) expr)->constcollid;
            case T_Param:
                return ((const Param *) expr)->paramcollid;
            case T_Aggref:
                return ((const Aggref *) expr)->aggcollid;
            case T_WindowFunc:
                return ((const WindowFunc *) expr)->wincollid;
            case T_MergeSupportFunc:
                return ((const MergeSupportFunc *) expr)->msfcollid;
            case T_SubscriptingRef:
                return ((const SubscriptingRef *) expr)->refcollid;
            case T_FuncExpr:
                return ((const FuncExpr *) expr)->funccollid;
            case T_OpExpr:
                return ((const OpExpr *) expr)->opcollid;
            case T_DistinctExpr:
                return ((const DistinctExpr *) expr)->opcollid;
            case T_NullIfExpr:
                return ((const NullIfExpr *) expr)->opcollid;
            case T_FieldSelect:
                return ((const FieldSelect *) expr)->resultcollid;
            case T_RelabelType:
                return ((const RelabelType *) expr)->resultcollid;
            case T_CoerceViaIO:
                return ((const CoerceViaIO *) expr)->resultcollid;
            case T_ArrayCoerceExpr:
                return ((const ArrayCoerceExpr *) expr)->resultcollid;
            case T_CoerceToDomain:
                return ((const CoerceToDomain *) expr)->resultcollid;
            case T_CollateExpr:
                return ((const CollateExpr *) expr)->collOid;
            case T_CaseExpr:
                return ((const CaseExpr *) expr)->casecollid;
            case T_CaseTestExpr:
                return ((const CaseTestExpr *) expr)->collation;
            case T_CoerceToDomainValue:
                return ((const CoerceToDomainValue *) expr)->collation;
            case T_SetToDefault:
                return ((const SetToDefault *) expr)->collation;
            case T_JsonExpr:
                return ((const JsonExpr *) expr)->collation;
            case T_ArrayExpr:
                return ((const ArrayExpr *) expr)->array_collid;
            case T_CoalesceExpr:
                return ((const CoalesceExpr *) expr)->coalescecollid;
            case T_MinMaxExpr:
                return ((const MinMaxExpr *) expr)->minmaxcollid;
            case T_GroupingFunc:
            case T_ScalarArrayOpExpr:
            case T_BoolExpr:
            case T_FieldStore:
            case T_ConvertRowtypeExpr:
            case T_RowExpr:
            case T_RowCompareExpr:
            case T_JsonIsPredicate:
            case T_NullTest:
            case T_BooleanTest:
            case T_CurrentOfExpr:
            case T_NextValueExpr:
                return InvalidOid;
            case T_SubLink: {
                const SubLink *sublink = (const SubLink *) expr;
                if (sublink->subLinkType != EXPR_SUBLINK && sublink->subLinkType != ARRAY_SUBLINK)
                    return InvalidOid;
                expr = (const Node *) sublink_first_column(sublink, "collation")->expr;
                continue;
            }
            case T_SubPlan: {
                const SubPlan *subplan = (const SubPlan *) expr;
                if (subplan->subLinkType == EXPR_SUBLINK || subplan->subLinkType == ARRAY_SUBLINK)
                    return subplan->firstColCollation;
                return InvalidOid;
            }
            case T_AlternativeSubPlan:
                expr = (const Node *) linitial(((const AlternativeSubPlan *) expr)->subplans);
                continue;
            case T_SQLValueFunction:
                /* The functions returning name yield it in the "C" collation. */
                return ((const SQLValueFunction *) expr)->resulttype == NAMEOID
                           ? C_COLLATION_OID
                           : InvalidOid;
            case T_XmlExpr:
                /* XMLSERIALIZE yields text, in the default collation. */
                return ((const XmlExpr *) expr)->op == IS_XMLSERIALIZE ? DEFAULT_COLLATION_OID
                                                                       : InvalidOid;
            case T_NamedArgExpr:
                expr = (const Node *) ((const NamedArgExpr *) expr)->arg;
                continue;
            case T_InferenceElem:
                expr = ((const InferenceElem *) expr)->expr;
                continue;
            case T_JsonValueExpr:
                expr = ((const JsonValueExpr *) expr)->formatted_expr;
                continue;
            case T_JsonConstructorExpr:
                expr = ((const JsonConstructorExpr *) expr)->coercion;
                continue;
            case T_JsonBehavior:
                expr = ((const JsonBehavior *) expr)->expr;
                continue;
            case T_ReturningExpr:
                expr = ((const ReturningExpr *) expr)->retexpr;
                continue;
            case T_PlaceHolderVar:
                expr = ((const PlaceHolderVar *) expr)->phexpr;
                continue;
            default:
                elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
        }
    }
}

Oid
exprInputCollation(const Node *expr)
{
    if (expr == nullptr)
        return InvalidOid;
    switch (nodeTag(expr)) {
        case T_Aggref:
            return ((const Aggref *) expr)->inputcollid;
        case T_WindowFunc:
            return ((const WindowFunc *) expr)->inputcollid;
        case T_FuncExpr:
            return ((const FuncExpr *) expr)->inputcollid;
        case T_OpExpr:
            return ((const OpExpr *) expr)->inputcollid;
        case T_DistinctExpr:
            return ((const DistinctExpr *) expr)->inputcollid;
        case T_NullIfExpr:
            return ((const NullIfExpr *) expr)->inputcollid;
        case T_ScalarArrayOpExpr:
            return ((const ScalarArrayOpExpr *) expr)->inputcollid;
        case T_MinMaxExpr:
            return ((const MinMaxExpr *) expr)->inputcollid;
        default:
            return InvalidOid;
    }
}

void
exprSetCollation(Node *expr, Oid collation)
{
    switch (nodeTag(expr)) {
        case T_Var:
            ((Var *) expr)->varcollid = collation;
            return;
        case T_Const:
            ((Const *) expr)->constcollid = collation;
            return;
        case T_Param:
            ((Param *) expr)->paramcollid = collation;
            return;
        case T_Aggref:
            ((Aggref *) expr)->aggcollid = collation;
            return;
        case T_WindowFunc:
            ((WindowFunc *) expr)->wincollid = collation;
            return;
        case T_MergeSupportFunc:
            ((MergeSupportFunc *) expr)->msfcollid = collation;
            return;
        case T_SubscriptingRef:
            ((SubscriptingRef *) expr)->refcollid = collation;
            return;
        case T_FuncExpr:
            ((FuncExpr *) expr)->funccollid = collation;
            return;
        case T_OpExpr:
            ((OpExpr *) expr)->opcollid = collation;
            return;
        case T_DistinctExpr:
            ((DistinctExpr *) expr)->opcollid = collation;
            return;
        case T_NullIfExpr:
            ((NullIfExpr *) expr)->opcollid = collation;
            return;
        case T_FieldSelect:
            ((FieldSelect *) expr)->resultcollid = collation;
            return;
        case T_RelabelType:
            ((RelabelType *) expr)->resultcollid = collation;
            return;
        case T_CoerceViaIO:
            ((CoerceViaIO *) expr)->resultcollid = collation;
            return;
        case T_ArrayCoerceExpr:
            ((ArrayCoerceExpr *) expr)->resultcollid = collation;
            return;
        case T_CoerceToDomain:
            ((CoerceToDomain *) expr)->resultcollid = collation;
            return;
        case T_CaseExpr:
            ((CaseExpr *) expr)->casecollid = collation;
            return;
        case T_CoerceToDomainValue:
            ((CoerceToDomainValue *) expr)->collation = collation;
            return;
        case T_SetToDefault:
            ((SetToDefault *) expr)->collation = collation;
            return;
        case T_JsonExpr:
            ((JsonExpr *) expr)->collation = collation;
            return;
        case T_ArrayExpr:
            ((ArrayExpr *) expr)->array_collid = collation;
            return;
        case T_CoalesceExpr:
            ((CoalesceExpr *) expr)->coalescecollid = collation;
            return;
        case T_MinMaxExpr:
            ((MinMaxExpr *) expr)->minmaxcollid = collation;
            return;
        case T_JsonValueExpr:
            exprSetCollation(((JsonValueExpr *) expr)->formatted_expr, collation);
            return;
        case T_JsonConstructorExpr: {
            Node *coercion = ((JsonConstructorExpr *) expr)->coercion;
            if (coercion != nullptr)
                exprSetCollation(coercion, collation);
            return;
        }
        case T_GroupingFunc:
        case T_NamedArgExpr:
        case T_ScalarArrayOpExpr:
        case T_BoolExpr:
        case T_SubLink:
        case T_FieldStore:
        case T_ConvertRowtypeExpr:
        case T_RowExpr:
        case T_RowCompareExpr:
        case T_SQLValueFunction:
        case T_XmlExpr:
        case T_JsonIsPredicate:
        case T_JsonBehavior:
        case T_NullTest:
        case T_BooleanTest:
        case T_CurrentOfExpr:
        case T_NextValueExpr:
            /* Their collation is fixed or derived; nothing to store. */
            return;
        default:
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
    }
}

void
exprSetInputCollation(Node *expr, Oid inputcollation)
{
    switch (nodeTag(expr)) {
        case T_Aggref:
            ((Aggref *) expr)->inputcollid = inputcollation;
            break;
        case T_WindowFunc:
            ((WindowFunc *) expr)->inputcollid = inputcollation;
            break;
        case T_FuncExpr:
            ((FuncExpr *) expr)->inputcollid = inputcollation;
            break;
        case T_OpExpr:
            ((OpExpr *) expr)->inputcollid = inputcollation;
            break;
        case T_DistinctExpr:
            ((DistinctExpr *) expr)->inputcollid = inputcollation;
            break;
        case T_NullIfExpr:
            ((NullIfExpr *) expr)->inputcollid = inputcollation;
            break;
        case T_ScalarArrayOpExpr:
            ((ScalarArrayOpExpr *) expr)->inputcollid = inputcollation;
            break;
        case T_MinMaxExpr:
            ((MinMaxExpr *) expr)->inputcollid = inputcollation;
            break;
        default:
            break;
    }
}

/* ----------------------------------------------------------------
 * Location
 * ----------------------------------------------------------------
 */

/* The leftmost of two locations, -1 standing for "none". */
static inline int32
leftmost_loc(int32 a, int32 b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return Min(a, b);
}

int32
exprLocation(const Node *expr)
{
#define OWN_LOCATION(type)                                                                    \
    case T_##type:                                                                            \
        return ((const type *) expr)->location
#define CHILD_LOCATION(type, child)                                                           \
    case T_##type:                                                                            \
        expr = (const Node *) ((const type *) expr)->child;                                   \
        continue
#define COMBINED_LOCATION(type, child)                                                        \
    case T_##type:                                                                            \
        return leftmost_loc(exprLocation((const Node *) ((const type *) expr)->child),        \
                            ((const type *) expr)->location)

    for (;;) {
        if (expr == nullptr)
            return -1;

        switch (nodeTag(expr)) {
            OWN_LOCATION(RangeVar);
            OWN_LOCATION(Rowsets);
            OWN_LOCATION(Var);
            OWN_LOCATION(Const);
            OWN_LOCATION(Param);
            OWN_LOCATION(Aggref);
            OWN_LOCATION(GroupingFunc);
            OWN_LOCATION(WindowFunc);
            OWN_LOCATION(MergeSupportFunc);
            OWN_LOCATION(CaseExpr);
            OWN_LOCATION(CaseWhen);
            OWN_LOCATION(ArrayExpr);
            OWN_LOCATION(RowExpr);
            OWN_LOCATION(CoalesceExpr);
            OWN_LOCATION(MinMaxExpr);
            OWN_LOCATION(SQLValueFunction);
            OWN_LOCATION(JsonFormat);
            OWN_LOCATION(JsonConstructorExpr);
            OWN_LOCATION(JsonIsPredicate);
            OWN_LOCATION(CoerceToDomainValue);
            OWN_LOCATION(SetToDefault);
            OWN_LOCATION(TypeName);
            OWN_LOCATION(ColumnRef);
            OWN_LOCATION(ParamRef);
            OWN_LOCATION(A_Const);
            OWN_LOCATION(A_ArrayExpr);
            OWN_LOCATION(ResTarget);
            OWN_LOCATION(WindowDef);
            OWN_LOCATION(RangeTableSample);
            OWN_LOCATION(ColumnDef);
            OWN_LOCATION(XmlSerialize);
            OWN_LOCATION(PartitionElem);
            OWN_LOCATION(PartitionSpec);
            OWN_LOCATION(PartitionBoundSpec);
            OWN_LOCATION(PartitionRangeDatum);
            OWN_LOCATION(GroupingSet);
            OWN_LOCATION(WithClause);
            OWN_LOCATION(InferClause);
            OWN_LOCATION(OnConflictClause);
            OWN_LOCATION(CTESearchClause);
            OWN_LOCATION(CTECycleClause);
            OWN_LOCATION(CommonTableExpr);
            OWN_LOCATION(JsonObjectConstructor);
            OWN_LOCATION(JsonArrayConstructor);
            OWN_LOCATION(JsonArrayQueryConstructor);
            OWN_LOCATION(JsonAggConstructor);
            OWN_LOCATION(Constraint);
            OWN_LOCATION(FunctionParameter);

            CHILD_LOCATION(IntoClause, rel);
            CHILD_LOCATION(FieldSelect, arg);
            CHILD_LOCATION(FieldStore, arg);
            CHILD_LOCATION(CollateExpr, arg);
            CHILD_LOCATION(CollateClause, arg);
            CHILD_LOCATION(JsonValueExpr, raw_expr);
            CHILD_LOCATION(JsonBehavior, expr);
            CHILD_LOCATION(InferenceElem, expr);
            CHILD_LOCATION(TargetEntry, expr);
            CHILD_LOCATION(MultiAssignRef, source);
            CHILD_LOCATION(SortBy, node);
            CHILD_LOCATION(JsonKeyValue, key);
            CHILD_LOCATION(JsonObjectAgg, constructor);
            CHILD_LOCATION(JsonArrayAgg, constructor);
            CHILD_LOCATION(SubscriptingRef, refexpr);
            CHILD_LOCATION(RowCompareExpr, largs);
            CHILD_LOCATION(ReturningExpr, retexpr);
            CHILD_LOCATION(PlaceHolderVar, phexpr);

            COMBINED_LOCATION(FuncExpr, args);
            COMBINED_LOCATION(OpExpr, args);
            COMBINED_LOCATION(DistinctExpr, args);
            COMBINED_LOCATION(NullIfExpr, args);
            COMBINED_LOCATION(ScalarArrayOpExpr, args);
            COMBINED_LOCATION(BoolExpr, args);
            COMBINED_LOCATION(XmlExpr, args);
            COMBINED_LOCATION(FuncCall, args);
            COMBINED_LOCATION(NamedArgExpr, arg);
            COMBINED_LOCATION(CoerceViaIO, arg);
            COMBINED_LOCATION(RelabelType, arg);
            COMBINED_LOCATION(CoerceToDomain, arg);
            COMBINED_LOCATION(ArrayCoerceExpr, arg);
            COMBINED_LOCATION(ConvertRowtypeExpr, arg);
            COMBINED_LOCATION(NullTest, arg);
            COMBINED_LOCATION(BooleanTest, arg);
            COMBINED_LOCATION(SubLink, testexpr);
            COMBINED_LOCATION(JsonExpr, formatted_expr);
            /* The right operand of an operator lies right of it; it is not looked at. */
            COMBINED_LOCATION(A_Expr, lexpr);

            case T_TypeCast: {
                const TypeCast *cast = (const TypeCast *) expr;
                int32 location = exprLocation(cast->arg);
                if (cast->typeName != nullptr)
                    location = leftmost_loc(location, cast->typeName->location);
                return leftmost_loc(location, cast->location);
            }
            case T_List: {
                /* The first member that knows where it stands. */
                const List *list = (const List *) expr;
                for (int i = 0; i < list->length; i++) {
                    int32 location = exprLocation((const Node *) list->cells[i].ptr_value);
                    if (location >= 0)
                        return location;
                }
                return -1;
            }
            default:
                return -1;
        }
    }
#undef OWN_LOCATION
#undef CHILD_LOCATION
#undef COMBINED_LOCATION
}

/* ----------------------------------------------------------------
 * Expression utilities
 * ----------------------------------------------------------------
 */
Node *
applyRelabelType(Node *arg, Oid rtype, int32 rtypmod, Oid rcollid, CoercionFormat rformat,
                 int32 rlocation, bool overwrite_ok)
{
    while (arg != nullptr && IsA(arg, RelabelType))
        arg = ((RelabelType *) arg)->arg;

    if (arg != nullptr && IsA(arg, Const)) {
        /* A constant takes the new type itself and keeps its own location. */
        Const *constant = (Const *) arg;
        if (!overwrite_ok)
            constant = copyObject(constant);
        constant->consttype = rtype;
        constant->consttypmod = rtypmod;
        constant->constcollid = rcollid;
        return (Node *) constant;
    }

    if (exprType(arg) == rtype && exprTypmod(arg) == rtypmod && exprCollation(arg) == rcollid)
        return arg;

    RelabelType *relabel = makeNode(RelabelType);
    relabel->arg = arg;
    relabel->resulttype = rtype;
    relabel->resulttypmod = rtypmod;
    relabel->resultcollid = rcollid;
    relabel->relabelformat = rformat;
    relabel->location = rlocation;
    return (Node *) relabel;
}

Node *
relabel_to_typmod(Node *expr, int32 typmod)
{
    return applyRelabelType(expr, exprType(expr), typmod, exprCollation(expr),
                            COERCE_EXPLICIT_CAST, -1, false);
}

Node *
strip_implicit_coercions(Node *node)
{
    for (;;) {
        if (node == nullptr)
            return nullptr;
        switch (nodeTag(node)) {
            case T_FuncExpr: {
                FuncExpr *func = (FuncExpr *) node;
                if (func->funcformat != COERCE_IMPLICIT_CAST)
                    return node;
                node = (Node *) linitial(func->args);
                continue;
            }
            case T_RelabelType:
                if (((RelabelType *) node)->relabelformat != COERCE_IMPLICIT_CAST)
                    return node;
                node = ((RelabelType *) node)->arg;
                continue;
            case T_CoerceViaIO:
                if (((CoerceViaIO *) node)->coerceformat != COERCE_IMPLICIT_CAST)
                    return node;
                node = ((CoerceViaIO *) node)->arg;
                continue;
            case T_ArrayCoerceExpr:
                if (((ArrayCoerceExpr *) node)->coerceformat != COERCE_IMPLICIT_CAST)
                    return node;
                node = ((ArrayCoerceExpr *) node)->arg;
                continue;
            case T_ConvertRowtypeExpr:
                if (((ConvertRowtypeExpr *) node)->convertformat != COERCE_IMPLICIT_CAST)
                    return node;
                node = ((ConvertRowtypeExpr *) node)->arg;
                continue;
            case T_CoerceToDomain:
                if (((CoerceToDomain *) node)->coercionformat != COERCE_IMPLICIT_CAST)
                    return node;
                node = ((CoerceToDomain *) node)->arg;
                continue;
            default:
                return node;
        }
    }
}

bool
expression_returns_set(Node *clause)
{
    return expression_returns_set_walker(clause, nullptr);
}

static bool
expression_returns_set_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
        case T_FuncExpr:
            if (((FuncExpr *) node)->funcretset)
                return true;
            break;
        case T_OpExpr:
            if (((OpExpr *) node)->opretset)
                return true;
            break;
        case T_Aggref:
        case T_GroupingFunc:
        case T_WindowFunc:
            /* A set-returning argument of these is evaluated by them, not by the caller. */
            return false;
        default:
            break;
    }
    return expression_tree_walker_impl(node, expression_returns_set_walker, context);
}

void
set_opfuncid(OpExpr *opexpr)
{
    if (opexpr->opfuncid == InvalidOid)
        opexpr->opfuncid = get_opcode(opexpr->opno);
}

void
set_sa_opfuncid(ScalarArrayOpExpr *opexpr)
{
    if (opexpr->opfuncid == InvalidOid)
        opexpr->opfuncid = get_opcode(opexpr->opno);
}

/* Fills in the operator function of one node, if it is an operator node. */
static void
fix_opfuncid_of(Node *node)
{
    switch (nodeTag(node)) {
        case T_OpExpr:
            set_opfuncid((OpExpr *) node);
            break;
        case T_DistinctExpr:
            /* The three operator nodes share one layout. */
            set_opfuncid((OpExpr *) node);
            break;
        case T_NullIfExpr:
            set_opfuncid((OpExpr *) node);
            break;
        case T_ScalarArrayOpExpr:
            set_sa_opfuncid((ScalarArrayOpExpr *) node);
            break;
        default:
            break;
    }
}

StaticAssertDecl(sizeof(OpExpr) == sizeof(DistinctExpr) && sizeof(OpExpr) == sizeof(NullIfExpr) &&
                     offsetof(OpExpr, opfuncid) == offsetof(DistinctExpr, opfuncid) &&
                     offsetof(OpExpr, opfuncid) == offsetof(NullIfExpr, opfuncid) &&
                     offsetof(OpExpr, opno) == offsetof(NullIfExpr, opno) &&
                     offsetof(OpExpr, opno) == offsetof(DistinctExpr, opno),
                 "the operator nodes share one layout");

void
fix_opfuncids(Node *node)
{
    fix_opfuncids_walker(node, nullptr);
}

static bool
fix_opfuncids_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    fix_opfuncid_of(node);
    return expression_tree_walker_impl(node, fix_opfuncids_walker, context);
}

bool
check_functions_in_node(Node *node, check_function_callback checker, void *context)
{
    switch (nodeTag(node)) {
        case T_Aggref:
            return checker(((Aggref *) node)->aggfnoid, context);
        case T_WindowFunc:
            return checker(((WindowFunc *) node)->winfnoid, context);
        case T_FuncExpr:
            return checker(((FuncExpr *) node)->funcid, context);
        case T_OpExpr:
        case T_DistinctExpr:
        case T_NullIfExpr:
            set_opfuncid((OpExpr *) node);
            return checker(((OpExpr *) node)->opfuncid, context);
        case T_ScalarArrayOpExpr:
            set_sa_opfuncid((ScalarArrayOpExpr *) node);
            return checker(((ScalarArrayOpExpr *) node)->opfuncid, context);
        case T_CoerceViaIO: {
            CoerceViaIO *coerce = (CoerceViaIO *) node;
            Oid input_function;
            Oid io_param;
            getTypeInputInfo(coerce->resulttype, &input_function, &io_param);
            if (checker(input_function, context))
                return true;
            Oid output_function;
            bool is_varlena;
            getTypeOutputInfo(exprType(coerce->arg), &output_function, &is_varlena);
            return checker(output_function, context);
        }
        case T_RowCompareExpr: {
            const List *opnos = ((RowCompareExpr *) node)->opnos;
            for (int i = 0; i < list_length(opnos); i++)
                if (checker(get_opcode(list_nth_oid(opnos, i)), context))
                    return true;
            return false;
        }
        default:
            return false;
    }
}

/* ----------------------------------------------------------------
 * Expression walker
 * ----------------------------------------------------------------
 */

/* A plain visit: the callback sees the field's value, a list as one node. */
#define WALK(field)                                                                           \
    do {                                                                                      \
        if (walker((Node *) (field), context))                                                \
            return true;                                                                      \
    } while (0)

/* A member visit: the callback sees each member of the list, never the list. */
#define WALK_EACH(list)                                                                       \
    do {                                                                                      \
        const List *walk_list_ = (list);                                                      \
        for (int i_ = 0; i_ < list_length(walk_list_); i_++)                                  \
            if (walker((Node *) walk_list_->cells[i_].ptr_value, context))                    \
                return true;                                                                  \
    } while (0)

bool
expression_tree_walker_impl(Node *node, WalkerCallback walker, void *context)
{
    if (node == nullptr)
        return false;

    check_stack_depth();

    switch (nodeTag(node)) {
        case T_List:
            WALK_EACH((List *) node);
            break;
        case T_Rowsets: {
            Rowsets *rowsets = (Rowsets *) node;
            WALK(rowsets->ns_uris);
            WALK(rowsets->docexpr);
            WALK(rowsets->rowexpr);
            WALK(rowsets->colexprs);
            WALK(rowsets->coldefexprs);
            WALK(rowsets->colvalexprs);
            WALK(rowsets->passingvalexprs);
            break;
        }
        case T_Var:
        case T_Const:
        case T_Param:
        case T_MergeSupportFunc:
        case T_CaseTestExpr:
        case T_SQLValueFunction:
        case T_CoerceToDomainValue:
        case T_SetToDefault:
        case T_CurrentOfExpr:
        case T_NextValueExpr:
        case T_RangeTblRef:
        case T_SortGroupClause:
        case T_CTESearchClause:
        case T_PartitionPruneStepCombine:
            break;
        case T_Aggref: {
            Aggref *aggref = (Aggref *) node;
            WALK_EACH(aggref->aggdirectargs);
            WALK_EACH(aggref->args);
            WALK_EACH(aggref->aggorder);
            WALK_EACH(aggref->aggdistinct);
            WALK(aggref->aggfilter);
            break;
        }
        case T_GroupingFunc:
            WALK_EACH(((GroupingFunc *) node)->args);
            break;
        case T_WindowFunc: {
            WindowFunc *func = (WindowFunc *) node;
            WALK_EACH(func->args);
            WALK(func->aggfilter);
            WALK(func->runCondition);
            break;
        }
        case T_WindowFuncRunCondition:
            WALK(((WindowFuncRunCondition *) node)->arg);
            break;
        case T_SubscriptingRef: {
            SubscriptingRef *ref = (SubscriptingRef *) node;
            WALK_EACH(ref->refupperindexpr);
            WALK_EACH(ref->reflowerindexpr);
            WALK(ref->refexpr);
            WALK(ref->refassgnexpr);
            break;
        }
        case T_FuncExpr:
            WALK_EACH(((FuncExpr *) node)->args);
            break;
        case T_OpExpr:
            WALK_EACH(((OpExpr *) node)->args);
            break;
        case T_DistinctExpr:
            WALK_EACH(((DistinctExpr *) node)->args);
            break;
        case T_NullIfExpr:
            WALK_EACH(((NullIfExpr *) node)->args);
            break;
        case T_ScalarArrayOpExpr:
            WALK_EACH(((ScalarArrayOpExpr *) node)->args);
            break;
        case T_BoolExpr:
            WALK_EACH(((BoolExpr *) node)->args);
            break;
        case T_NamedArgExpr:
            WALK(((NamedArgExpr *) node)->arg);
            break;
        case T_FieldSelect:
            WALK(((FieldSelect *) node)->arg);
            break;
        case T_RelabelType:
            WALK(((RelabelType *) node)->arg);
            break;
        case T_CoerceViaIO:
            WALK(((CoerceViaIO *) node)->arg);
            break;
        case T_ConvertRowtypeExpr:
            WALK(((ConvertRowtypeExpr *) node)->arg);
            break;
        case T_CollateExpr:
            WALK(((CollateExpr *) node)->arg);
            break;
        case T_NullTest:
            WALK(((NullTest *) node)->arg);
            break;
        case T_BooleanTest:
            WALK(((BooleanTest *) node)->arg);
            break;
        case T_CoerceToDomain:
            WALK(((CoerceToDomain *) node)->arg);
            break;
        case T_SubLink:
            WALK(((SubLink *) node)->testexpr);
            WALK(((SubLink *) node)->subselect);
            break;
        case T_SubPlan:
            /* The sub-plan itself belongs to the plan, not to the expression. */
            WALK(((SubPlan *) node)->testexpr);
            WALK_EACH(((SubPlan *) node)->args);
            break;
        case T_AlternativeSubPlan:
            WALK_EACH(((AlternativeSubPlan *) node)->subplans);
            break;
        case T_FieldStore:
            WALK(((FieldStore *) node)->arg);
            WALK(((FieldStore *) node)->newvals);
            break;
        case T_ArrayCoerceExpr:
            WALK(((ArrayCoerceExpr *) node)->arg);
            WALK(((ArrayCoerceExpr *) node)->elemexpr);
            break;
        case T_CaseExpr: {
            CaseExpr *caseexpr = (CaseExpr *) node;
            WALK(caseexpr->arg);
            /* The callback sees the arms' parts, never the CaseWhen nodes. */
            for (int i = 0; i < list_length(caseexpr->args); i++) {
                CaseWhen *when = (CaseWhen *) list_nth(caseexpr->args, i);
                WALK(when->expr);
                WALK(when->result);
            }
            WALK(caseexpr->defresult);
            break;
        }
        case T_ArrayExpr:
            WALK(((ArrayExpr *) node)->elements);
            break;
        case T_RowExpr:
            WALK(((RowExpr *) node)->args);
            break;
        case T_RowCompareExpr:
            WALK(((RowCompareExpr *) node)->largs);
            WALK(((RowCompareExpr *) node)->rargs);
            break;
        case T_CoalesceExpr:
            WALK(((CoalesceExpr *) node)->args);
            break;
        case T_MinMaxExpr:
            WALK(((MinMaxExpr *) node)->args);
            break;
        case T_XmlExpr:
            WALK(((XmlExpr *) node)->named_args);
            WALK(((XmlExpr *) node)->args);
            break;
        case T_JsonValueExpr:
            WALK(((JsonValueExpr *) node)->raw_expr);
            WALK(((JsonValueExpr *) node)->formatted_expr);
            break;
        case T_JsonConstructorExpr: {
            JsonConstructorExpr *ctor = (JsonConstructorExpr *) node;
            WALK(ctor->args);
            WALK(ctor->func);
            WALK(ctor->coercion);
            break;
        }
        case T_JsonIsPredicate:
            WALK(((JsonIsPredicate *) node)->expr);
            break;
        case T_JsonBehavior:
            WALK(((JsonBehavior *) node)->expr);
            break;
        case T_JsonExpr: {
            JsonExpr *jexpr = (JsonExpr *) node;
            WALK(jexpr->formatted_expr);
            WALK(jexpr->path_spec);
            WALK(jexpr->passing_values);
            WALK(jexpr->on_empty);
            WALK(jexpr->on_error);
            break;
        }
        case T_MergeAction:
            WALK(((MergeAction *) node)->qual);
            WALK(((MergeAction *) node)->targetList);
            break;
        case T_InferenceElem:
            WALK(((InferenceElem *) node)->expr);
            break;
        case T_ReturningExpr:
            WALK(((ReturningExpr *) node)->retexpr);
            break;
        case T_TargetEntry:
            WALK(((TargetEntry *) node)->expr);
            break;
        case T_JoinExpr: {
            JoinExpr *join = (JoinExpr *) node;
            WALK(join->larg);
            WALK(join->rarg);
            WALK(join->quals);
            break;
        }
        case T_FromExpr:
            WALK_EACH(((FromExpr *) node)->fromlist);
            WALK(((FromExpr *) node)->quals);
            break;
        case T_OnConflictExpr: {
            OnConflictExpr *onconflict = (OnConflictExpr *) node;
            WALK(onconflict->arbiterElems);
            WALK(onconflict->arbiterWhere);
            WALK(onconflict->onConflictSet);
            WALK(onconflict->onConflictWhere);
            WALK(onconflict->exclRelTlist);
            break;
        }
        case T_Query:
            /* Sub-queries are entered only by callbacks that ask for it. */
            break;
        case T_PartitionBoundSpec: {
            PartitionBoundSpec *bound = (PartitionBoundSpec *) node;
            WALK(bound->listdatums);
            WALK(bound->lowerdatums);
            WALK(bound->upperdatums);
            break;
        }
        case T_PartitionRangeDatum:
            WALK(((PartitionRangeDatum *) node)->value);
            break;
        case T_RangeTblFunction:
            WALK(((RangeTblFunction *) node)->funcexpr);
            break;
        case T_TableSampleClause:
            WALK_EACH(((TableSampleClause *) node)->args);
            WALK(((TableSampleClause *) node)->repeatable);
            break;
        case T_WithCheckOption:
            WALK(((WithCheckOption *) node)->qual);
            break;
        case T_WindowClause: {
            WindowClause *window = (WindowClause *) node;
            WALK(window->partitionClause);
            WALK(window->orderClause);
            WALK(window->startOffset);
            WALK(window->endOffset);
            break;
        }
        case T_CTECycleClause:
            WALK(((CTECycleClause *) node)->cycle_mark_value);
            WALK(((CTECycleClause *) node)->cycle_mark_default);
            break;
        case T_CommonTableExpr: {
            CommonTableExpr *cte = (CommonTableExpr *) node;
            WALK(cte->ctequery);
            WALK(cte->search_clause);
            WALK(cte->cycle_clause);
            break;
        }
        case T_JsonKeyValue:
            WALK(((JsonKeyValue *) node)->key);
            WALK(((JsonKeyValue *) node)->value);
            break;
        case T_JsonObjectConstructor:
            WALK_EACH(((JsonObjectConstructor *) node)->exprs);
            break;
        case T_JsonArrayConstructor:
            WALK_EACH(((JsonArrayConstructor *) node)->exprs);
            break;
        case T_JsonArrayQueryConstructor:
            WALK(((JsonArrayQueryConstructor *) node)->query);
            break;
        case T_JsonAggConstructor: {
            JsonAggConstructor *ctor = (JsonAggConstructor *) node;
            WALK(ctor->agg_filter);
            WALK(ctor->agg_order);
            WALK(ctor->over);
            break;
        }
        case T_JsonObjectAgg:
            WALK(((JsonObjectAgg *) node)->constructor);
            WALK(((JsonObjectAgg *) node)->arg);
            break;
        case T_JsonArrayAgg:
            WALK(((JsonArrayAgg *) node)->constructor);
            WALK(((JsonArrayAgg *) node)->arg);
            break;
        case T_SetOperationStmt:
            WALK(((SetOperationStmt *) node)->larg);
            WALK(((SetOperationStmt *) node)->rarg);
            break;
        case T_IndexClause:
            WALK(((IndexClause *) node)->rinfo);
            WALK_EACH(((IndexClause *) node)->indexquals);
            break;
        case T_PlaceHolderVar:
            WALK(((PlaceHolderVar *) node)->phexpr);
            break;
        case T_AppendRelInfo:
            WALK_EACH(((AppendRelInfo *) node)->translated_vars);
            break;
        case T_PlaceHolderInfo:
            WALK(((PlaceHolderInfo *) node)->ph_var);
            break;
        case T_PartitionPruneStepOp:
            WALK(((PartitionPruneStepOp *) node)->exprs);
            break;
        default:
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
    return false;
}

/* ----------------------------------------------------------------
 * Expression mutator
 * ----------------------------------------------------------------
 */

/* A new node of the same type holding every field of the old one, pointers shared. */
#define FLATCOPY(newnode, node, type)                                                         \
    do {                                                                                      \
        (newnode) = makeNode(type);                                                           \
        memcpy((newnode), (node), sizeof(type));                                              \
    } while (0)

/* The field of the new node becomes the callback's result for the old node's value. */
#define MUTATE(newfield, oldfield)                                                            \
    ((newfield) = (decltype(newfield)) mutator((Node *) (oldfield), context))

Node *
expression_tree_mutator_impl(Node *node, MutatorCallback mutator, void *context)
{
    if (node == nullptr)
        return nullptr;

    check_stack_depth();

#define COPY_AND_MUTATE_1(type, f1)                                                           \
    case T_##type: {                                                                          \
        type *old_ = (type *) node;                                                           \
        type *new_;                                                                           \
        FLATCOPY(new_, old_, type);                                                           \
        MUTATE(new_->f1, old_->f1);                                                           \
        return (Node *) new_;                                                                 \
    }
#define COPY_AND_MUTATE_2(type, f1, f2)                                                       \
    case T_##type: {                                                                          \
        type *old_ = (type *) node;                                                           \
        type *new_;                                                                           \
        FLATCOPY(new_, old_, type);                                                           \
        MUTATE(new_->f1, old_->f1);                                                           \
        MUTATE(new_->f2, old_->f2);                                                           \
        return (Node *) new_;                                                                 \
    }
#define COPY_AND_MUTATE_3(type, f1, f2, f3)                                                   \
    case T_##type: {                                                                          \
        type *old_ = (type *) node;                                                           \
        type *new_;                                                                           \
        FLATCOPY(new_, old_, type);                                                           \
        MUTATE(new_->f1, old_->f1);                                                           \
        MUTATE(new_->f2, old_->f2);                                                           \
        MUTATE(new_->f3, old_->f3);                                                           \
        return (Node *) new_;                                                                 \
    }

    switch (nodeTag(node)) {
        case T_List: {
            /* Null results become members too: the list keeps its length. */
            const List *list = (const List *) node;
            List *result = NIL;
            for (int i = 0; i < list->length; i++)
                result = lappend(result, mutator((Node *) list->cells[i].ptr_value, context));
            return (Node *) result;
        }
        case T_Rowsets: {
            Rowsets *old_rowsets = (Rowsets *) node;
            Rowsets *rowsets;
            FLATCOPY(rowsets, old_rowsets, Rowsets);
            MUTATE(rowsets->ns_uris, old_rowsets->ns_uris);
            MUTATE(rowsets->docexpr, old_rowsets->docexpr);
            MUTATE(rowsets->rowexpr, old_rowsets->rowexpr);
            MUTATE(rowsets->colexprs, old_rowsets->colexprs);
            MUTATE(rowsets->coldefexprs, old_rowsets->coldefexprs);
            MUTATE(rowsets->colvalexprs, old_rowsets->colvalexprs);
            MUTATE(rowsets->passingvalexprs, old_rowsets->passingvalexprs);
            return (Node *) rowsets;
        }
        case T_Var: {
            /* The nulling set is shared with the old node. */
            Var *var;
            FLATCOPY(var, (Var *) node, Var);
            return (Node *) var;
        }
        case T_Const: {
            /* A by-reference value is shared with the old node. */
            Const *constant;
            FLATCOPY(constant, (Const *) node, Const);
            return (Node *) constant;
        }
        case T_Param:
        case T_MergeSupportFunc:
        case T_CaseTestExpr:
        case T_SQLValueFunction:
        case T_JsonFormat:
        case T_CoerceToDomainValue:
        case T_SetToDefault:
        case T_CurrentOfExpr:
        case T_NextValueExpr:
        case T_RangeTblRef:
        case T_SortGroupClause:
        case T_CTESearchClause:
        case T_PartitionPruneStepCombine:
            /* Leaves without expressions below them: a plain copy. */
            return (Node *) copyObjectImpl(node);
        case T_Aggref: {
            Aggref *old_aggref = (Aggref *) node;
            Aggref *aggref;
            FLATCOPY(aggref, old_aggref, Aggref);
            aggref->aggargtypes = list_copy(old_aggref->aggargtypes);
            MUTATE(aggref->aggdirectargs, old_aggref->aggdirectargs);
            MUTATE(aggref->args, old_aggref->args);
            MUTATE(aggref->aggorder, old_aggref->aggorder);
            MUTATE(aggref->aggdistinct, old_aggref->aggdistinct);
            MUTATE(aggref->aggfilter, old_aggref->aggfilter);
            return (Node *) aggref;
        }
        case T_GroupingFunc: {
            GroupingFunc *old_func = (GroupingFunc *) node;
            GroupingFunc *func;
            FLATCOPY(func, old_func, GroupingFunc);
            MUTATE(func->args, old_func->args);
            func->refs = list_copy(old_func->refs);
            func->cols = list_copy(old_func->cols);
            return (Node *) func;
        }
        COPY_AND_MUTATE_2(WindowFunc, args, aggfilter)
        COPY_AND_MUTATE_1(WindowFuncRunCondition, arg)
        case T_SubscriptingRef: {
            SubscriptingRef *old_ref = (SubscriptingRef *) node;
            SubscriptingRef *ref;
            FLATCOPY(ref, old_ref, SubscriptingRef);
            MUTATE(ref->refupperindexpr, old_ref->refupperindexpr);
            MUTATE(ref->reflowerindexpr, old_ref->reflowerindexpr);
            MUTATE(ref->refexpr, old_ref->refexpr);
            MUTATE(ref->refassgnexpr, old_ref->refassgnexpr);
            return (Node *) ref;
        }
        COPY_AND_MUTATE_1(FuncExpr, args)
        COPY_AND_MUTATE_1(OpExpr, args)
        COPY_AND_MUTATE_1(DistinctExpr, args)
        COPY_AND_MUTATE_1(NullIfExpr, args)
        COPY_AND_MUTATE_1(ScalarArrayOpExpr, args)
        COPY_AND_MUTATE_1(BoolExpr, args)
        COPY_AND_MUTATE_1(NamedArgExpr, arg)
        COPY_AND_MUTATE_1(FieldSelect, arg)
        COPY_AND_MUTATE_1(RelabelType, arg)
        COPY_AND_MUTATE_1(CoerceViaIO, arg)
        COPY_AND_MUTATE_1(ConvertRowtypeExpr, arg)
        COPY_AND_MUTATE_1(CollateExpr, arg)
        COPY_AND_MUTATE_1(NullTest, arg)
        COPY_AND_MUTATE_1(BooleanTest, arg)
        COPY_AND_MUTATE_1(CoerceToDomain, arg)
        COPY_AND_MUTATE_2(SubLink, testexpr, subselect)
        COPY_AND_MUTATE_2(SubPlan, testexpr, args)
        COPY_AND_MUTATE_1(AlternativeSubPlan, subplans)
        case T_FieldStore: {
            FieldStore *old_store = (FieldStore *) node;
            FieldStore *store;
            FLATCOPY(store, old_store, FieldStore);
            MUTATE(store->arg, old_store->arg);
            MUTATE(store->newvals, old_store->newvals);
            store->fieldnums = list_copy(old_store->fieldnums);
            return (Node *) store;
        }
        COPY_AND_MUTATE_2(ArrayCoerceExpr, arg, elemexpr)
        COPY_AND_MUTATE_3(CaseExpr, arg, args, defresult)
        COPY_AND_MUTATE_2(CaseWhen, expr, result)
        COPY_AND_MUTATE_1(ArrayExpr, elements)
        COPY_AND_MUTATE_1(RowExpr, args)
        COPY_AND_MUTATE_2(RowCompareExpr, largs, rargs)
        COPY_AND_MUTATE_1(CoalesceExpr, args)
        COPY_AND_MUTATE_1(MinMaxExpr, args)
        COPY_AND_MUTATE_2(XmlExpr, named_args, args)
        COPY_AND_MUTATE_1(JsonReturning, format)
        COPY_AND_MUTATE_3(JsonValueExpr, raw_expr, formatted_expr, format)
        case T_JsonConstructorExpr: {
            JsonConstructorExpr *old_ctor = (JsonConstructorExpr *) node;
            JsonConstructorExpr *ctor;
            FLATCOPY(ctor, old_ctor, JsonConstructorExpr);
            MUTATE(ctor->args, old_ctor->args);
            MUTATE(ctor->func, old_ctor->func);
            MUTATE(ctor->coercion, old_ctor->coercion);
            MUTATE(ctor->returning, old_ctor->returning);
            return (Node *) ctor;
        }
        COPY_AND_MUTATE_2(JsonIsPredicate, expr, format)
        COPY_AND_MUTATE_1(JsonBehavior, expr)
        case T_JsonExpr: {
            JsonExpr *old_jexpr = (JsonExpr *) node;
            JsonExpr *jexpr;
            FLATCOPY(jexpr, old_jexpr, JsonExpr);
            MUTATE(jexpr->formatted_expr, old_jexpr->formatted_expr);
            MUTATE(jexpr->path_spec, old_jexpr->path_spec);
            MUTATE(jexpr->passing_values, old_jexpr->passing_values);
            MUTATE(jexpr->on_empty, old_jexpr->on_empty);
            MUTATE(jexpr->on_error, old_jexpr->on_error);
            return (Node *) jexpr;
        }
        COPY_AND_MUTATE_2(MergeAction, qual, targetList)
        COPY_AND_MUTATE_1(InferenceElem, expr)
        COPY_AND_MUTATE_1(ReturningExpr, retexpr)
        COPY_AND_MUTATE_1(TargetEntry, expr)
        COPY_AND_MUTATE_3(JoinExpr, larg, rarg, quals)
        COPY_AND_MUTATE_2(FromExpr, fromlist, quals)
        case T_OnConflictExpr: {
            OnConflictExpr *old_onconflict = (OnConflictExpr *) node;
            OnConflictExpr *onconflict;
            FLATCOPY(onconflict, old_onconflict, OnConflictExpr);
            MUTATE(onconflict->arbiterElems, old_onconflict->arbiterElems);
            MUTATE(onconflict->arbiterWhere, old_onconflict->arbiterWhere);
            MUTATE(onconflict->onConflictSet, old_onconflict->onConflictSet);
            MUTATE(onconflict->onConflictWhere, old_onconflict->onConflictWhere);
            MUTATE(onconflict->exclRelTlist, old_onconflict->exclRelTlist);
            return (Node *) onconflict;
        }
        case T_Query:
            /* Sub-queries are entered only by callbacks that ask for it. */
            return node;
        COPY_AND_MUTATE_3(PartitionBoundSpec, listdatums, lowerdatums, upperdatums)
        COPY_AND_MUTATE_1(PartitionRangeDatum, value)
        COPY_AND_MUTATE_1(RangeTblFunction, funcexpr)
        COPY_AND_MUTATE_2(TableSampleClause, args, repeatable)
        COPY_AND_MUTATE_1(WithCheckOption, qual)
        case T_WindowClause: {
            WindowClause *old_window = (WindowClause *) node;
            WindowClause *window;
            FLATCOPY(window, old_window, WindowClause);
            MUTATE(window->partitionClause, old_window->partitionClause);
            MUTATE(window->orderClause, old_window->orderClause);
            MUTATE(window->startOffset, old_window->startOffset);
            MUTATE(window->endOffset, old_window->endOffset);
            return (Node *) window;
        }
        COPY_AND_MUTATE_2(CTECycleClause, cycle_mark_value, cycle_mark_default)
        COPY_AND_MUTATE_3(CommonTableExpr, ctequery, search_clause, cycle_clause)
        COPY_AND_MUTATE_2(SetOperationStmt, larg, rarg)
        COPY_AND_MUTATE_2(IndexClause, rinfo, indexquals)
        /* The relid sets are shared with the old node. */
        COPY_AND_MUTATE_1(PlaceHolderVar, phexpr)
        COPY_AND_MUTATE_1(AppendRelInfo, translated_vars)
        COPY_AND_MUTATE_1(PlaceHolderInfo, ph_var)
        COPY_AND_MUTATE_1(PartitionPruneStepOp, exprs)
        default:
            break;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));

#undef COPY_AND_MUTATE_1
#undef COPY_AND_MUTATE_2
#undef COPY_AND_MUTATE_3
}

/* ----------------------------------------------------------------
 * Query and range-table walkers
 * ----------------------------------------------------------------
 */
bool
query_tree_walker_impl(Query *query, WalkerCallback walker, void *context, int flags)
{
    Assert(query != nullptr && IsA(query, Query));

    WALK(query->targetList);
    WALK(query->withCheckOptions);
    WALK(query->onConflict);
    WALK(query->mergeActionList);
    WALK(query->mergeJoinCondition);
    WALK(query->returningList);
    WALK(query->jointree);
    WALK(query->setOperations);
    WALK(query->havingQual);
    WALK(query->limitOffset);
    WALK(query->limitCount);

    if (flags & WALK_SORT_GROUP_CLAUSES) {
        WALK(query->groupClause);
        WALK(query->windowClause);
        WALK(query->sortClause);
        WALK(query->distinctClause);
    } else {
        /* The sort and group lists hold only SortGroupClause nodes: only frame offsets. */
        for (int i = 0; i < list_length(query->windowClause); i++) {
            WindowClause *window = (WindowClause *) list_nth(query->windowClause, i);
            WALK(window->startOffset);
            WALK(window->endOffset);
        }
    }

    if (!(flags & WALK_SKIP_CTE_QUERIES))
        WALK(query->cteList);

    if (!(flags & WALK_SKIP_RANGE_TABLE) &&
        range_table_walker_impl(query->rtable, walker, context, flags))
        return true;
    return false;
}

bool
range_table_walker_impl(List *rtable, WalkerCallback walker, void *context, int flags)
{
    for (int i = 0; i < list_length(rtable); i++) {
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(rtable, i);
        if (range_table_entry_walker_impl(rte, walker, context, flags))
            return true;
    }
    return false;
}

bool
range_table_entry_walker_impl(RangeTblEntry *rte, WalkerCallback walker, void *context, int flags)
{
    if (flags & WALK_VISIT_RTE_FIRST)
        WALK(rte);

    switch (rte->rtekind) {
        case RTE_RELATION:
            WALK(rte->tablesample);
            break;
        case RTE_SUBQUERY:
            if (!(flags & WALK_SKIP_RTE_SUBQUERIES))
                WALK(rte->subquery);
            break;
        case RTE_JOIN:
            if (!(flags & WALK_SKIP_JOIN_ALIAS_VARS))
                WALK(rte->joinaliasvars);
            break;
        case RTE_FUNCTION:
            WALK(rte->functions);
            break;
        case RTE_ROWSETS:
            WALK(rte->rowsets);
            break;
        case RTE_VALUES:
            WALK(rte->values_lists);
            break;
        case RTE_GROUP:
            if (!(flags & WALK_SKIP_GROUP_EXPRS))
                WALK(rte->groupexprs);
            break;
        case RTE_CTE:
        case RTE_NAMEDTUPLESTORE:
        case RTE_RESULT:
            break;
    }

    WALK(rte->securityQuals);

    if (flags & WALK_VISIT_RTE_LAST)
        WALK(rte);
    return false;
}

bool
query_or_expression_tree_walker_impl(Node *node, WalkerCallback walker, void *context, int flags)
{
    if (node != nullptr && IsA(node, Query))
        return query_tree_walker_impl((Query *) node, walker, context, flags);
    return walker(node, context);
}

/* ----------------------------------------------------------------
 * Query and range-table mutators
 * ----------------------------------------------------------------
 */
Query *
query_tree_mutator_impl(Query *query, MutatorCallback mutator, void *context, int flags)
{
    Assert(query != nullptr && IsA(query, Query));

    if (!(flags & WALK_IN_PLACE)) {
        Query *copy;
        FLATCOPY(copy, query, Query);
        query = copy;
    }

    MUTATE(query->targetList, query->targetList);
    MUTATE(query->withCheckOptions, query->withCheckOptions);
    MUTATE(query->onConflict, query->onConflict);
    MUTATE(query->mergeActionList, query->mergeActionList);
    MUTATE(query->mergeJoinCondition, query->mergeJoinCondition);
    MUTATE(query->returningList, query->returningList);
    MUTATE(query->jointree, query->jointree);
    MUTATE(query->setOperations, query->setOperations);
    MUTATE(query->havingQual, query->havingQual);
    MUTATE(query->limitOffset, query->limitOffset);
    MUTATE(query->limitCount, query->limitCount);

    if (flags & WALK_SORT_GROUP_CLAUSES) {
        MUTATE(query->groupClause, query->groupClause);
        MUTATE(query->windowClause, query->windowClause);
        MUTATE(query->sortClause, query->sortClause);
        MUTATE(query->distinctClause, query->distinctClause);
    } else {
        /* Only the frame offsets of the window clauses hold expressions. */
        List *windows = NIL;
        for (int i = 0; i < list_length(query->windowClause); i++) {
            WindowClause *old_window = (WindowClause *) list_nth(query->windowClause, i);
            WindowClause *window;
            FLATCOPY(window, old_window, WindowClause);
            MUTATE(window->startOffset, old_window->startOffset);
            MUTATE(window->endOffset, old_window->endOffset);
            windows = lappend(windows, window);
        }
        query->windowClause = windows;
    }

    if (flags & WALK_SKIP_CTE_QUERIES)
        query->cteList = copyObject(query->cteList);
    else
        MUTATE(query->cteList, query->cteList);

    query->rtable = range_table_mutator_impl(query->rtable, mutator, context, flags);
    return query;
}

List *
range_table_mutator_impl(List *rtable, MutatorCallback mutator, void *context, int flags)
{
    List *result = NIL;

    for (int i = 0; i < list_length(rtable); i++) {
        RangeTblEntry *old_rte = (RangeTblEntry *) list_nth(rtable, i);
        RangeTblEntry *rte;
        FLATCOPY(rte, old_rte, RangeTblEntry);

        switch (rte->rtekind) {
            case RTE_RELATION:
                MUTATE(rte->tablesample, old_rte->tablesample);
                break;
            case RTE_SUBQUERY:
                if (flags & WALK_SKIP_RTE_SUBQUERIES)
                    rte->subquery = copyObject(old_rte->subquery);
                else
                    MUTATE(rte->subquery, old_rte->subquery);
                break;
            case RTE_JOIN:
                if (flags & WALK_SKIP_JOIN_ALIAS_VARS)
                    rte->joinaliasvars = copyObject(old_rte->joinaliasvars);
                else
                    MUTATE(rte->joinaliasvars, old_rte->joinaliasvars);
                break;
            case RTE_FUNCTION:
                MUTATE(rte->functions, old_rte->functions);
                break;
            case RTE_ROWSETS:
                MUTATE(rte->rowsets, old_rte->rowsets);
                break;
            case RTE_VALUES:
                MUTATE(rte->values_lists, old_rte->values_lists);
                break;
            case RTE_GROUP:
                if (flags & WALK_SKIP_GROUP_EXPRS)
                    rte->groupexprs = copyObject(old_rte->groupexprs);
                else
                    MUTATE(rte->groupexprs, old_rte->groupexprs);
                break;
            case RTE_CTE:
            case RTE_NAMEDTUPLESTORE:
            case RTE_RESULT:
                break;
        }
        MUTATE(rte->securityQuals, old_rte->securityQuals);
        result = lappend(result, rte);
    }
    return result;
}

Node *
query_or_expression_tree_mutator_impl(Node *node, MutatorCallback mutator, void *context,
                                      int flags)
{
    if (node != nullptr && IsA(node, Query))
        return (Node *) query_tree_mutator_impl((Query *) node, mutator, context, flags);
    return mutator(node, context);
}

/* ----------------------------------------------------------------
 * Raw parse-tree walker: every visit is plain
 * ----------------------------------------------------------------
 */
bool
raw_expression_tree_walker_impl(Node *node, WalkerCallback walker, void *context)
{
    if (node == nullptr)
        return false;

    check_stack_depth();

#define RAW_1(type, f1)                                                                       \
    case T_##type:                                                                            \
        WALK(((type *) node)->f1);                                                            \
        break
#define RAW_2(type, f1, f2)                                                                   \
    case T_##type:                                                                            \
        WALK(((type *) node)->f1);                                                            \
        WALK(((type *) node)->f2);                                                            \
        break
#define RAW_3(type, f1, f2, f3)                                                               \
    case T_##type:                                                                            \
        WALK(((type *) node)->f1);                                                            \
        WALK(((type *) node)->f2);                                                            \
        WALK(((type *) node)->f3);                                                            \
        break
#define RAW_4(type, f1, f2, f3, f4)                                                           \
    case T_##type:                                                                            \
        WALK(((type *) node)->f1);                                                            \
        WALK(((type *) node)->f2);                                                            \
        WALK(((type *) node)->f3);                                                            \
        WALK(((type *) node)->f4);                                                            \
        break
#define RAW_5(type, f1, f2, f3, f4, f5)                                                       \
    case T_##type:                                                                            \
        WALK(((type *) node)->f1);                                                            \
        WALK(((type *) node)->f2);                                                            \
        WALK(((type *) node)->f3);                                                            \
        WALK(((type *) node)->f4);                                                            \
        WALK(((type *) node)->f5);                                                            \
        break
#define RAW_6(type, f1, f2, f3, f4, f5, f6)                                                   \
    case T_##type:                                                                            \
        WALK(((type *) node)->f1);                                                            \
        WALK(((type *) node)->f2);                                                            \
        WALK(((type *) node)->f3);                                                            \
        WALK(((type *) node)->f4);                                                            \
        WALK(((type *) node)->f5);                                                            \
        WALK(((type *) node)->f6);                                                            \
        break

    switch (nodeTag(node)) {
        case T_List:
            WALK_EACH((List *) node);
            break;
        case T_Alias:
        case T_MergeSupportFunc:
        case T_SQLValueFunction:
        case T_JsonFormat:
        case T_SetToDefault:
        case T_CurrentOfExpr:
        case T_ColumnRef:
        case T_ParamRef:
        case T_A_Const:
        case T_A_Star:
        case T_ReturningOption:
        case T_Integer:
        case T_Float:
        case T_Boolean:
        case T_String:
        case T_BitString:
            break;
        RAW_1(RangeVar, alias);
        RAW_2(IntoClause, rel, viewQuery);
        RAW_1(GroupingFunc, args);
        RAW_1(BoolExpr, args);
        RAW_1(RowExpr, args);
        RAW_1(NamedArgExpr, arg);
        RAW_1(NullTest, arg);
        RAW_1(BooleanTest, arg);
        RAW_1(CollateClause, arg);
        RAW_1(JsonReturning, format);
        RAW_1(JsonIsPredicate, expr);
        RAW_1(JsonBehavior, expr);
        RAW_1(A_ArrayExpr, elements);
        RAW_1(MultiAssignRef, source);
        RAW_1(SortBy, node);
        RAW_1(LockingClause, lockedRels);
        RAW_1(GroupingSet, content);
        RAW_1(WithClause, ctes);
        RAW_1(JsonArgument, val);
        RAW_1(JsonTablePathSpec, string);
        RAW_2(SubLink, testexpr, subselect);
        RAW_2(XmlExpr, named_args, args);
        RAW_2(PLAssignStmt, indirection, val);
        case T_CaseExpr: {
            CaseExpr *caseexpr = (CaseExpr *) node;
            WALK(caseexpr->arg);
            for (int i = 0; i < list_length(caseexpr->args); i++) {
                CaseWhen *when = (CaseWhen *) list_nth(caseexpr->args, i);
                WALK(when->expr);
                WALK(when->result);
            }
            WALK(caseexpr->defresult);
            break;
        }
        RAW_1(CoalesceExpr, args);
        RAW_1(MinMaxExpr, args);
        RAW_3(JsonValueExpr, raw_expr, formatted_expr, format);
        RAW_4(JsonConstructorExpr, args, func, coercion, returning);
        RAW_4(JoinExpr, larg, rarg, quals, alias);
        RAW_2(TypeName, typmods, arrayBounds);
        RAW_2(A_Expr, lexpr, rexpr);
        RAW_2(ResTarget, indirection, val);
        RAW_2(TypeCast, arg, typeName);
        RAW_2(A_Indices, lidx, uidx);
        RAW_2(A_Indirection, arg, indirection);
        RAW_2(RangeSubSelect, subquery, alias);
        RAW_2(XmlSerialize, expr, typeName);
        RAW_2(InferClause, indexElems, whereClause);
        RAW_2(ReturningClause, options, exprs);
        RAW_2(JsonOutput, typeName, returning);
        RAW_2(JsonKeyValue, key, value);
        RAW_4(FuncCall, args, agg_order, agg_filter, over);
        RAW_4(WindowDef, partitionClause, orderClause, startOffset, endOffset);
        RAW_3(RangeFunction, functions, alias, coldeflist);
        RAW_3(OnConflictClause, infer, targetList, whereClause);
        RAW_5(RangeRowsets, docexpr, rowexpr, namespaces, columns, alias);
        RAW_2(RangeRowsetsCol, colexpr, coldefexpr);
        RAW_5(JsonTable, context_item, pathspec, passing, columns, on_error);
        RAW_3(RangeTableSample, relation, args, repeatable);
        RAW_3(ColumnDef, typeName, raw_default, collClause);
        RAW_1(IndexElem, expr);
        RAW_1(CommonTableExpr, ctequery);
        RAW_3(MergeWhenClause, condition, targetList, values);
        RAW_6(JsonFuncExpr, context_item, pathspec, passing, output, on_empty, on_error);
        RAW_4(JsonTableColumn, typeName, on_empty, on_error, columns);
        RAW_2(JsonParseExpr, expr, output);
        RAW_2(JsonScalarExpr, expr, output);
        RAW_2(JsonSerializeExpr, expr, output);
        RAW_2(JsonObjectAgg, constructor, arg);
        RAW_2(JsonArrayAgg, constructor, arg);
        RAW_2(JsonObjectConstructor, output, exprs);
        RAW_2(JsonArrayConstructor, output, exprs);
        RAW_2(JsonArrayQueryConstructor, output, query);
        RAW_4(JsonAggConstructor, output, agg_order, agg_filter, over);
        RAW_6(InsertStmt, relation, cols, selectStmt, onConflictClause, returningClause,
              withClause);
        RAW_5(DeleteStmt, relation, usingClause, whereClause, returningClause, withClause);
        RAW_6(UpdateStmt, relation, targetList, whereClause, fromClause, returningClause,
              withClause);
        RAW_6(MergeStmt, relation, sourceRelation, joinCondition, mergeWhenClauses,
              returningClause, withClause);
        case T_SelectStmt: {
            SelectStmt *select = (SelectStmt *) node;
            WALK(select->distinctClause);
            WALK(select->intoClause);
            WALK(select->targetList);
            WALK(select->fromClause);
            WALK(select->whereClause);
            WALK(select->groupClause);
            WALK(select->havingClause);
            WALK(select->windowClause);
            WALK(select->valuesLists);
            WALK(select->sortClause);
            WALK(select->limitOffset);
            WALK(select->limitCount);
            WALK(select->lockingClause);
            WALK(select->withClause);
            WALK(select->larg);
            WALK(select->rarg);
            break;
        }
        default:
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
    return false;

#undef RAW_1
#undef RAW_2
#undef RAW_3
#undef RAW_4
#undef RAW_5
#undef RAW_6
}

/* ----------------------------------------------------------------
 * Plan-state walker
 * ----------------------------------------------------------------
 */

#define WALK_STATE(state)                                                                     \
    do {                                                                                      \
        if (walker((PlanState *) (state), context))                                           \
            return true;                                                                      \
    } while (0)

static bool
walk_subplan_states(const List *states, PlanStateWalkerCallback walker, void *context)
{
    for (int i = 0; i < list_length(states); i++)
        WALK_STATE(((SubPlanState *) list_nth(states, i))->planstate);
    return false;
}

static bool
walk_state_array(PlanState **states, int count, PlanStateWalkerCallback walker, void *context)
{
    for (int i = 0; i < count; i++)
        WALK_STATE(states[i]);
    return false;
}

bool
planstate_tree_walker_impl(PlanState *planstate, PlanStateWalkerCallback walker, void *context)
{
    check_stack_depth();

    if (walk_subplan_states(planstate->initPlan, walker, context))
        return true;
    if (planstate->lefttree != nullptr)
        WALK_STATE(planstate->lefttree);
    if (planstate->righttree != nullptr)
        WALK_STATE(planstate->righttree);

    switch (nodeTag(planstate->plan)) {
        case T_Append: {
            AppendState *state = (AppendState *) planstate;
            if (walk_state_array(state->appendplans, state->as_nplans, walker, context))
                return true;
            break;
        }
        case T_MergeAppend: {
            MergeAppendState *state = (MergeAppendState *) planstate;
            if (walk_state_array(state->mergeplans, state->ms_nplans, walker, context))
                return true;
            break;
        }
        case T_BitmapAnd: {
            BitmapAndState *state = (BitmapAndState *) planstate;
            if (walk_state_array(state->bitmapplans, state->nplans, walker, context))
                return true;
            break;
        }
        case T_BitmapOr: {
            BitmapOrState *state = (BitmapOrState *) planstate;
            if (walk_state_array(state->bitmapplans, state->nplans, walker, context))
                return true;
            break;
        }
        case T_SubqueryScan:
            WALK_STATE(((SubqueryScanState *) planstate)->subplan);
            break;
        case T_CustomScan: {
            const List *children = ((CustomScanState *) planstate)->custom_ps;
            for (int i = 0; i < list_length(children); i++)
                WALK_STATE(list_nth(children, i));
            break;
        }
        default:
            break;
    }

    return walk_subplan_states(planstate->subPlan, walker, context);
}
