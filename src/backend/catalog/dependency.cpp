/*
 * dependency.cpp
 *    Sets of object addresses, and the dependencies an object takes on everything that an
 *    analysed expression or query tree stored with it mentions (types, functions, operators,
 *    collations, relations and their columns, constraints).
 *
 * Relies on qz_depend.cpp to write the rows, on the node walkers to visit trees and on the
 * system caches for the objects that identifier-alias constants name.
 *
 * PLACEHOLDER until object deletion exists: performDeletion and performMultipleDeletions
 * delete nothing. Asked to spare the named objects (DELETION_SKIP_NAMED) when no qz_depend
 * row references any of them, there is nothing to delete and they succeed; every other
 * request (the named objects themselves, or dependents to remove) is refused with "object
 * deletion is not available yet", so no caller is told that something was dropped.
 * AcquireDeletionLock and ReleaseDeletionLock take and release no lock.
 *
 * Invariants: an expression's references are recorded once each, after duplicates have been
 * merged (a whole relation and one of its columns become the column); the default collation
 * is pinned and never added; the walk never records anything itself, so an ERROR during the
 * walk leaves no row behind.
 */
#include "norvex.h"

#include <stdlib.h>

#include "access/genam.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/qz_depend.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "catalog/qz_constraint.h"
#include "funcapi.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "storage/lockdefs.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#define QZ_TS_CONFIG_CATALOG ((Oid) 3602)
#define QZ_TS_DICT_CATALOG ((Oid) 3600)
#define DEFAULT_COLLATION ((Oid) 100)

/* Identifier-alias types whose constants name an object. */
#define REGPROC_TYPE ((Oid) 24)
#define REGPROCEDURE_TYPE ((Oid) 2202)
#define REGOPER_TYPE ((Oid) 2203)
#define REGOPERATOR_TYPE ((Oid) 2204)
#define REGCLASS_TYPE ((Oid) 2205)
#define REGTYPE_TYPE ((Oid) 2206)
#define REGCONFIG_TYPE ((Oid) 3734)
#define REGDICTIONARY_TYPE ((Oid) 3769)
#define REGNAMESPACE_TYPE ((Oid) 4089)
#define REGROLE_TYPE ((Oid) 4096)
#define REGCOLLATION_TYPE ((Oid) 4191)

#define INITIAL_ADDRESS_CAPACITY 32

/* ----------------------------------------------------------------
 * Sets of object addresses
 * ----------------------------------------------------------------
 */

ObjectAddressList *
new_object_addresses(void)
{
    ObjectAddressList *addrs = (ObjectAddressList *) palloc(sizeof(ObjectAddressList));
    addrs->numrefs = 0;
    addrs->maxrefs = INITIAL_ADDRESS_CAPACITY;
    addrs->refs = (ObjectAddress *) palloc(addrs->maxrefs * sizeof(ObjectAddress));
    addrs->extras = nullptr;
    return addrs;
}

/* Room for one more entry: capacity doubles, the extra array (if any) with it. */
static void
grow_object_addresses(ObjectAddressList *addrs)
{
    if (addrs->numrefs < addrs->maxrefs)
        return;
    addrs->maxrefs *= 2;
    addrs->refs = (ObjectAddress *) repalloc(addrs->refs,
                                             addrs->maxrefs * sizeof(ObjectAddress));
    if (addrs->extras != nullptr)
        addrs->extras = (ObjectAddressExtra *) repalloc(
            addrs->extras, addrs->maxrefs * sizeof(ObjectAddressExtra));
}

static void
add_object_address(Oid classId, Oid objectId, int32 subId, ObjectAddressList *addrs)
{
    grow_object_addresses(addrs);
    ObjectAddress *item = &addrs->refs[addrs->numrefs++];
    item->class_id = classId;
    item->object_id = objectId;
    item->object_sub_id = subId;
}

void
add_exact_object_address(const ObjectAddress *object, ObjectAddressList *addrs)
{
    add_object_address(object->class_id, object->object_id, object->object_sub_id, addrs);
}

bool
object_address_present(const ObjectAddress *object, const ObjectAddressList *addrs)
{
    /* The latest entries are the likeliest matches. */
    for (int i = addrs->numrefs - 1; i >= 0; i--) {
        const ObjectAddress *item = &addrs->refs[i];
        if (item->class_id == object->class_id && item->object_id == object->object_id &&
            (item->object_sub_id == object->object_sub_id || item->object_sub_id == 0))
            return true;
    }
    return false;
}

/*
 * The deletion order: newest objects (highest identifier) first, then by catalog, then the
 * whole object before its columns (sub-object numbers compared unsigned, so 0 comes first and
 * system columns last).
 */
static int
object_address_comparator(const void *a, const void *b)
{
    const ObjectAddress *left = (const ObjectAddress *) a;
    const ObjectAddress *right = (const ObjectAddress *) b;

    if (left->object_id != right->object_id)
        return left->object_id > right->object_id ? -1 : 1;
    if (left->class_id != right->class_id)
        return left->class_id < right->class_id ? -1 : 1;
    uint32 left_sub = (uint32) left->object_sub_id;
    uint32 right_sub = (uint32) right->object_sub_id;
    if (left_sub != right_sub)
        return left_sub < right_sub ? -1 : 1;
    return 0;
}

void
sort_object_addresses(ObjectAddressList *addrs)
{
    /* Entries carrying extra data are never sorted: their order is the deletion walk's. */
    Assert(addrs->extras == nullptr);
    if (addrs->numrefs > 1)
        qsort(addrs->refs, addrs->numrefs, sizeof(ObjectAddress), object_address_comparator);
}

void
free_object_addresses(ObjectAddressList *addrs)
{
    pfree(addrs->refs);
    if (addrs->extras != nullptr)
        pfree(addrs->extras);
    pfree(addrs);
}

void
eliminate_duplicate_dependencies(ObjectAddressList *addrs)
{
    if (addrs->numrefs <= 1)
        return;
    sort_object_addresses(addrs);

    /* Sorting puts a whole object right before its columns. */
    ObjectAddress *prior = &addrs->refs[0];
    int kept = 1;
    for (int i = 1; i < addrs->numrefs; i++) {
        ObjectAddress *item = &addrs->refs[i];
        if (item->class_id == prior->class_id && item->object_id == prior->object_id) {
            if (item->object_sub_id == prior->object_sub_id)
                continue;
            if (prior->object_sub_id == 0) {
                /* A column reference covers its whole object. */
                prior->object_sub_id = item->object_sub_id;
                continue;
            }
        }
        prior = &addrs->refs[kept++];
        *prior = *item;
    }
    addrs->numrefs = kept;
}

void
record_object_address_dependencies(const ObjectAddress *depender,
                                   ObjectAddressList *referenced, DependencyKind behavior)
{
    eliminate_duplicate_dependencies(referenced);
    recordMultipleDependencies(depender, referenced->refs, referenced->numrefs, behavior);
}

/* ----------------------------------------------------------------
 * References found in expression and query trees
 * ----------------------------------------------------------------
 */

typedef struct ExprReferencesContext
{
    ObjectAddressList *addrs;
    List *rtables; /* range tables, innermost query first */
} ExprReferencesContext;

static bool find_expr_references_walker(Node *node, void *context);

static void
add_type(Oid type_id, ExprReferencesContext *context)
{
    add_object_address(TypeRelationId, type_id, 0, context->addrs);
}

/* The default collation is pinned: it never becomes a row. */
static void
add_collation(Oid collation, ExprReferencesContext *context)
{
    if (OidIsValid(collation) && collation != DEFAULT_COLLATION)
        add_object_address(CollationRelationId, collation, 0, context->addrs);
}

/* The object an identifier-alias constant names, when it exists. */
static void
add_constant_object(const Const *con, ExprReferencesContext *context)
{
    if (con->constisnull)
        return;
    Oid object = DatumGetObjectId(con->constvalue);
    int cache_id;
    Oid class_id;
    switch (con->consttype) {
        case REGPROC_TYPE:
        case REGPROCEDURE_TYPE:
            cache_id = CACHE_PROC_BY_OID;
            class_id = ProcedureRelationId;
            break;
        case REGOPER_TYPE:
        case REGOPERATOR_TYPE:
            cache_id = CACHE_OPERATOR_BY_OID;
            class_id = OperatorRelationId;
            break;
        case REGCLASS_TYPE:
            cache_id = CACHE_CLASS_BY_OID;
            class_id = RelationRelationId;
            break;
        case REGTYPE_TYPE:
            cache_id = CACHE_TYPE_BY_OID;
            class_id = TypeRelationId;
            break;
        case REGCONFIG_TYPE:
            cache_id = CACHE_TS_CONFIG_BY_OID;
            class_id = QZ_TS_CONFIG_CATALOG;
            break;
        case REGDICTIONARY_TYPE:
            cache_id = CACHE_TS_DICT_BY_OID;
            class_id = QZ_TS_DICT_CATALOG;
            break;
        case REGNAMESPACE_TYPE:
            cache_id = CACHE_NAMESPACE_BY_OID;
            class_id = NamespaceRelationId;
            break;
        case REGCOLLATION_TYPE:
            cache_id = CACHE_COLLATION_BY_OID;
            class_id = CollationRelationId;
            break;
        case REGROLE_TYPE:
            /* Roles are shared objects: a stored expression cannot depend on one. */
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("constant of the type %s cannot be used here", "regrole")));
        default:
            return;
    }
    if (SearchSysCacheExists1(cache_id, ObjectIdGetDatum(object)))
        add_object_address(class_id, object, 0, context->addrs);
}

/* A column of a function in FROM: the column of the relation whose row type it returns. */
static void
process_function_rte_ref(RangeTblEntry *rte, AttrNumber attnum, ExprReferencesContext *context)
{
    int columns_before = 0;
    for (int i = 0; i < list_length(rte->functions); i++) {
        RangeTblFunction *rtfunc = (RangeTblFunction *) list_nth(rte->functions, i);
        if (attnum > columns_before && attnum <= columns_before + rtfunc->funccolcount) {
            /* A column definition list means a record result: no relation behind it. */
            if (rtfunc->funccolnames != NIL)
                return;
            TupleDesc desc = get_expr_result_tupdesc(rtfunc->funcexpr, true);
            if (desc != nullptr && desc->row_type != RECORDOID) {
                Oid relation = get_typ_typrelid(desc->row_type);
                if (OidIsValid(relation))
                    add_object_address(RelationRelationId, relation, attnum - columns_before,
                                       context->addrs);
            }
            return;
        }
        columns_before += rtfunc->funccolcount;
    }
    if (rte->funcordinality && attnum == columns_before + 1)
        return;
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("column %d of relation \"%s\" does not exist", attnum,
                           rte->eref->aliasname)));
}

static void
add_var_reference(const Var *var, ExprReferencesContext *context)
{
    if (var->varlevelsup >= (Index) list_length(context->rtables))
        elog(ERROR, "invalid varlevelsup %d", (int) var->varlevelsup);
    List *rtable = (List *) list_nth(context->rtables, (int) var->varlevelsup);
    if (var->varno <= 0 || var->varno > list_length(rtable))
        elog(ERROR, "invalid varno %d", var->varno);
    RangeTblEntry *rte = (RangeTblEntry *) list_nth(rtable, var->varno - 1);

    /* A whole-row reference depends on the relation through the range table only. */
    if (var->varattno == InvalidAttrNumber)
        return;
    if (rte->rtekind == RTE_RELATION)
        add_object_address(RelationRelationId, rte->relid, var->varattno, context->addrs);
    else if (rte->rtekind == RTE_FUNCTION)
        process_function_rte_ref(rte, var->varattno, context);
}

/* The references of a Query, then of everything below it; the walk's result. */
static bool
find_query_references(Query *query, ExprReferencesContext *context)
{
    for (int i = 0; i < list_length(query->rtable); i++) {
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(query->rtable, i);
        switch (rte->rtekind) {
            case RTE_RELATION:
                add_object_address(RelationRelationId, rte->relid, 0, context->addrs);
                break;
            case RTE_JOIN: {
                /*
                 * Merged USING columns may hide a coercion that no selected column shows;
                 * plain Vars among them are found through the join's inputs.
                 */
                context->rtables = lcons(query->rtable, context->rtables);
                int merged = Min(rte->joinmergedcols, list_length(rte->joinaliasvars));
                for (int k = 0; k < merged; k++) {
                    /* A dropped column leaves a null alias. */
                    Node *alias = (Node *) list_nth(rte->joinaliasvars, k);
                    if (alias != nullptr && !IsA(alias, Var))
                        find_expr_references_walker(alias, context);
                }
                context->rtables = list_delete_first(context->rtables);
                break;
            }
            case RTE_NAMEDTUPLESTORE:
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("transition table \"%s\" cannot be referenced in a "
                                       "persistent object",
                                       rte->eref->aliasname)));
            default:
                break;
        }
    }

    if (query->commandType == CMD_INSERT || query->commandType == CMD_UPDATE) {
        int result_index = query->resultRelation;
        if (result_index <= 0 || result_index > list_length(query->rtable))
            elog(ERROR, "invalid resultRelation %d", result_index);
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(query->rtable, result_index - 1);
        if (rte->rtekind == RTE_RELATION) {
            for (int i = 0; i < list_length(query->targetList); i++) {
                TargetEntry *entry = (TargetEntry *) list_nth(query->targetList, i);
                if (!entry->resjunk)
                    add_object_address(RelationRelationId, rte->relid, entry->resno,
                                       context->addrs);
            }
        }
    }

    for (int i = 0; i < list_length(query->constraintDeps); i++)
        add_object_address(ConstraintRelationId, list_nth_oid(query->constraintDeps, i), 0,
                           context->addrs);

    context->rtables = lcons(query->rtable, context->rtables);
    bool result = query_tree_walker(query, find_expr_references_walker, context,
                                    WALK_SKIP_JOIN_ALIAS_VARS | WALK_SORT_GROUP_CLAUSES);
    context->rtables = list_delete_first(context->rtables);
    return result;
}

static bool
find_expr_references_walker(Node *node, void *ctx)
{
    ExprReferencesContext *context = (ExprReferencesContext *) ctx;
    if (node == nullptr)
        return false;

    switch (nodeTag(node)) {
        case T_Var:
            add_var_reference((Var *) node, context);
            return false;
        case T_Const: {
            Const *con = (Const *) node;
            add_type(con->consttype, context);
            add_collation(con->constcollid, context);
            add_constant_object(con, context);
            return false;
        }
        case T_Param: {
            Param *param = (Param *) node;
            add_type(param->paramtype, context);
            add_collation(param->paramcollid, context);
            break;
        }
        case T_FuncExpr:
            add_object_address(ProcedureRelationId, ((FuncExpr *) node)->funcid, 0,
                               context->addrs);
            break;
        case T_Aggref:
            add_object_address(ProcedureRelationId, ((Aggref *) node)->aggfnoid, 0,
                               context->addrs);
            break;
        case T_WindowFunc:
            add_object_address(ProcedureRelationId, ((WindowFunc *) node)->winfnoid, 0,
                               context->addrs);
            break;
        case T_OpExpr:
            add_object_address(OperatorRelationId, ((OpExpr *) node)->opno, 0, context->addrs);
            break;
        case T_DistinctExpr:
            add_object_address(OperatorRelationId, ((DistinctExpr *) node)->opno, 0,
                               context->addrs);
            break;
        case T_NullIfExpr:
            add_object_address(OperatorRelationId, ((NullIfExpr *) node)->opno, 0,
                               context->addrs);
            break;
        case T_ScalarArrayOpExpr:
            add_object_address(OperatorRelationId, ((ScalarArrayOpExpr *) node)->opno, 0,
                               context->addrs);
            break;
        case T_SubscriptingRef: {
            /* A result type other than the container's and the element's comes from the
             * subscripting handler, and must not go away under the expression. */
            SubscriptingRef *ref = (SubscriptingRef *) node;
            if (ref->refrestype != ref->refcontainertype && ref->refrestype != ref->refelemtype)
                add_type(ref->refrestype, context);
            break;
        }
        case T_SubPlan:
            elog(ERROR, "already-planned subqueries not supported");
        case T_FieldSelect: {
            FieldSelect *select = (FieldSelect *) node;
            Oid argtype = getBaseType(exprType(select->arg));
            Oid relation = get_typ_typrelid(argtype);
            if (OidIsValid(relation))
                add_object_address(RelationRelationId, relation, select->fieldnum,
                                   context->addrs);
            else
                add_type(select->resulttype, context);
            add_collation(select->resultcollid, context);
            break;
        }
        case T_FieldStore: {
            FieldStore *store = (FieldStore *) node;
            Oid relation = get_typ_typrelid(store->resulttype);
            if (OidIsValid(relation)) {
                for (int i = 0; i < list_length(store->fieldnums); i++)
                    add_object_address(RelationRelationId, relation,
                                       list_nth_int(store->fieldnums, i), context->addrs);
            } else {
                add_type(store->resulttype, context);
            }
            break;
        }
        case T_RelabelType:
            add_type(((RelabelType *) node)->resulttype, context);
            add_collation(((RelabelType *) node)->resultcollid, context);
            break;
        case T_CoerceViaIO:
            add_type(((CoerceViaIO *) node)->resulttype, context);
            add_collation(((CoerceViaIO *) node)->resultcollid, context);
            break;
        case T_ArrayCoerceExpr:
            add_type(((ArrayCoerceExpr *) node)->resulttype, context);
            add_collation(((ArrayCoerceExpr *) node)->resultcollid, context);
            break;
        case T_ConvertRowtypeExpr:
            add_type(((ConvertRowtypeExpr *) node)->resulttype, context);
            break;
        case T_RowExpr:
            add_type(((RowExpr *) node)->row_typeid, context);
            break;
        case T_CoerceToDomain:
            add_type(((CoerceToDomain *) node)->resulttype, context);
            break;
        case T_CollateExpr:
            /* Written by the user: recorded even when it is the default collation. */
            add_object_address(CollationRelationId, ((CollateExpr *) node)->collOid, 0,
                               context->addrs);
            break;
        case T_RowCompareExpr: {
            RowCompareExpr *compare = (RowCompareExpr *) node;
            for (int i = 0; i < list_length(compare->opnos); i++)
                add_object_address(OperatorRelationId, list_nth_oid(compare->opnos, i), 0,
                                   context->addrs);
            for (int i = 0; i < list_length(compare->opfamilies); i++)
                add_object_address(OperatorFamilyRelationId,
                                   list_nth_oid(compare->opfamilies, i), 0, context->addrs);
            break;
        }
        case T_NextValueExpr:
            add_object_address(RelationRelationId, ((NextValueExpr *) node)->seqid, 0,
                               context->addrs);
            break;
        case T_OnConflictExpr: {
            OnConflictExpr *on_conflict = (OnConflictExpr *) node;
            if (OidIsValid(on_conflict->constraint))
                add_object_address(ConstraintRelationId, on_conflict->constraint, 0,
                                   context->addrs);
            break;
        }
        case T_SortGroupClause: {
            SortGroupClause *clause = (SortGroupClause *) node;
            add_object_address(OperatorRelationId, clause->eqop, 0, context->addrs);
            if (OidIsValid(clause->sortop))
                add_object_address(OperatorRelationId, clause->sortop, 0, context->addrs);
            return false;
        }
        case T_WindowClause: {
            WindowClause *window = (WindowClause *) node;
            if (OidIsValid(window->startInRangeFunc))
                add_object_address(ProcedureRelationId, window->startInRangeFunc, 0,
                                   context->addrs);
            if (OidIsValid(window->endInRangeFunc))
                add_object_address(ProcedureRelationId, window->endInRangeFunc, 0,
                                   context->addrs);
            add_collation(window->inRangeColl, context);
            break;
        }
        case T_CTECycleClause: {
            CTECycleClause *cycle = (CTECycleClause *) node;
            if (OidIsValid(cycle->cycle_mark_type))
                add_type(cycle->cycle_mark_type, context);
            if (OidIsValid(cycle->cycle_mark_collation))
                add_object_address(CollationRelationId, cycle->cycle_mark_collation, 0,
                                   context->addrs);
            if (OidIsValid(cycle->cycle_mark_neop))
                add_object_address(OperatorRelationId, cycle->cycle_mark_neop, 0,
                                   context->addrs);
            break;
        }
        case T_RangeTblFunction: {
            RangeTblFunction *rtfunc = (RangeTblFunction *) node;
            for (int i = 0; i < list_length(rtfunc->funccoltypes); i++)
                add_type(list_nth_oid(rtfunc->funccoltypes, i), context);
            for (int i = 0; i < list_length(rtfunc->funccolcollations); i++)
                add_collation(list_nth_oid(rtfunc->funccolcollations, i), context);
            break;
        }
        case T_TableSampleClause:
            add_object_address(ProcedureRelationId, ((TableSampleClause *) node)->tsmhandler, 0,
                               context->addrs);
            break;
        case T_SetOperationStmt:
            if (find_expr_references_walker((Node *) ((SetOperationStmt *) node)->groupClauses,
                                            context))
                return true;
            break;
        case T_Query:
            return find_query_references((Query *) node, context);
        default:
            break;
    }
    return expression_tree_walker(node, find_expr_references_walker, context);
}

void
recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable,
                       DependencyKind behavior)
{
    ExprReferencesContext context;
    context.addrs = new_object_addresses();
    context.rtables = list_make1(rtable);

    find_expr_references_walker(expr, &context);
    eliminate_duplicate_dependencies(context.addrs);
    recordMultipleDependencies(depender, context.addrs->refs, context.addrs->numrefs,
                               behavior);
    free_object_addresses(context.addrs);
}

void
recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
                                DependencyKind behavior, DependencyKind self_behavior,
                                bool reverse_self)
{
    /* Plain column references (varno 1) resolve to the relation through this entry. */
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->relid = relId;
    rte->relkind = RELKIND_RELATION;
    rte->rellockmode = AccessShareLock;

    ExprReferencesContext context;
    context.addrs = new_object_addresses();
    context.rtables = list_make1(list_make1(rte));

    find_expr_references_walker(expr, &context);
    eliminate_duplicate_dependencies(context.addrs);

    if (behavior != self_behavior || reverse_self) {
        ObjectAddressList *self_addrs = new_object_addresses();
        int kept = 0;
        for (int i = 0; i < context.addrs->numrefs; i++) {
            ObjectAddress *item = &context.addrs->refs[i];
            if (item->class_id == RelationRelationId && item->object_id == relId)
                add_exact_object_address(item, self_addrs);
            else
                context.addrs->refs[kept++] = *item;
        }
        context.addrs->numrefs = kept;

        if (reverse_self) {
            /* The relation's columns depend on the object: one row each. */
            for (int i = 0; i < self_addrs->numrefs; i++)
                recordDependencyOn(&self_addrs->refs[i], depender, self_behavior);
        } else {
            recordMultipleDependencies(depender, self_addrs->refs, self_addrs->numrefs,
                                       self_behavior);
        }
        free_object_addresses(self_addrs);
    }

    recordMultipleDependencies(depender, context.addrs->refs, context.addrs->numrefs,
                               behavior);
    free_object_addresses(context.addrs);
}

/* ----------------------------------------------------------------
 * Object deletion (stand-ins, see the file header)
 * ----------------------------------------------------------------
 */

/* Whether any qz_depend row references the object (any of its columns for a whole object). */
static bool
object_has_dependents(const ObjectAddress *object)
{
    ScanKeyData keys[3];
    int nkeys = 2;

    ScanKeyInit(&keys[0], Anum_qz_depend_refclassid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(object->class_id));
    ScanKeyInit(&keys[1], Anum_qz_depend_refobjid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(object->object_id));
    if (object->object_sub_id != 0) {
        ScanKeyInit(&keys[2], Anum_qz_depend_refobjsubid, BTEqualStrategyNumber, F_INT4EQ,
                    Int32GetDatum(object->object_sub_id));
        nkeys = 3;
    }
    Relation depRel = table_open(DependRelationId, AccessShareLock);
    SystableScanDesc scan =
        systable_beginscan(depRel, DependReferenceIndexId, true, nullptr, nkeys, keys);
    bool found = systable_getnext(scan) != nullptr;
    systable_endscan(scan);
    table_close(depRel, AccessShareLock);
    return found;
}

static void
refuse_deletion(void)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("object deletion is not available yet")));
}

void
performDeletion(const ObjectAddress *object, DropBehaviorKind behavior, int flags)
{
    if ((flags & DELETION_SKIP_NAMED) == 0 || object_has_dependents(object))
        refuse_deletion();
}

void
performMultipleDeletions(const ObjectAddressList *objects, DropBehaviorKind behavior, int flags)
{
    if (objects->numrefs == 0)
        return;
    if ((flags & DELETION_SKIP_NAMED) == 0)
        refuse_deletion();
    for (int i = 0; i < objects->numrefs; i++) {
        if (object_has_dependents(&objects->refs[i]))
            refuse_deletion();
    }
}

void
AcquireDeletionLock(const ObjectAddress *object, int flags)
{
}

void
ReleaseDeletionLock(const ObjectAddress *object)
{
}
