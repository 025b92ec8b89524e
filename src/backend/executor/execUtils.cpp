/*
 * execUtils.cpp
 *    The executor state of a query and the expression contexts that its nodes evaluate in,
 *    with the small helpers that plan nodes and the rest of the executor use while setting
 *    up: result types and projections, slot kinds, range-table relations, result-relation
 *    column sets, maps and slots, attributes of composite values, and junk filters.
 *
 * Everything of one query lives in the executor state's "ExecutorState" memory context; an
 * expression context lives inside it, and only its per-tuple memory is reset per row.
 * Invariants:
 *   - every ExprContext made from an executor state is on its expr_contexts list until it
 *     is freed, so freeing the state frees (and shuts down) each one exactly once;
 *   - a shutdown callback is unlinked before it is called, so it runs at most once, even
 *     when it raises an ERROR; the callbacks after it stay registered for the next attempt;
 *   - values cached in a result-relation record (maps, slots, column sets) are computed once,
 *     in the query's memory, and their valid flags are set even when no map is needed.
 */
#include "norvex.h"

#include "access/heaptoast.h"
#include "access/htup_details.h"
#include "access/parallel.h"
#include "access/relation.h"
#include "access/table.h"
#include "access/tableam.h"
#include "access/tupconvert.h"
#include "catalog/qz_class.h"
#include "catalog/qz_type.h"
#include "executor/executor.h"
#include "executor/nodeModifyTable.h"
#include "jit/jit.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/plan_nodes.h"
#include "parser/parse_relation.h"
#include "partitioning/partdesc.h"
#include "port/qz_bitutils.h"
#include "storage/lockdefs.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "utils/typcache.h"

/* ----------------------------------------------------------------
 * Executor state
 * ----------------------------------------------------------------
 */

ExecutorState *
CreateExecutorState(void)
{
    MemoryContext query_context =
        AllocSetContextCreate(CurrentMemoryContext, "ExecutorState", MEMCTX_SIZES_DEFAULT);
    MemoryContext old_context = MemoryContextSwitchTo(query_context);

    ExecutorState *estate = makeNode(ExecutorState);
    estate->direction = ForwardScanDirection;
    estate->query_context = query_context;

    MemoryContextSwitchTo(old_context);
    return estate;
}

void
FreeExecutorState(ExecutorState *estate)
{
    /*
     * Free the contexts one by one so that their callbacks run; each unlinks itself, and an
     * ERROR in a callback leaves the rest listed for abort processing to find.
     */
    while (estate->expr_contexts != nullptr)
        FreeExprContext((ExprContext *) linitial(estate->expr_contexts), true);

    if (estate->jit_context != nullptr) {
        jit_release_context(estate->jit_context);
        estate->jit_context = nullptr;
    }
    if (estate->partition_directory != nullptr) {
        DestroyPartitionDirectory((PartitionDirectory) estate->partition_directory);
        estate->partition_directory = nullptr;
    }

    /* The state itself lives in this context. */
    MemoryContextDelete(estate->query_context);
}

/* ----------------------------------------------------------------
 * Expression contexts
 * ----------------------------------------------------------------
 */

static ExprContext *
create_expr_context(ExecutorState *estate, Size min_context_size, Size init_block_size,
                    Size max_block_size)
{
    MemoryContext old_context = MemoryContextSwitchTo(estate->query_context);

    ExprContext *econtext = makeNode(ExprContext);
    econtext->per_query_memory = estate->query_context;
    econtext->per_tuple_memory = AllocSetContextCreate(
        estate->query_context, "ExprContext", min_context_size, init_block_size, max_block_size);
    econtext->param_exec_values = estate->param_exec_values;
    econtext->param_list = estate->param_list;
    econtext->case_is_null = true;
    econtext->domain_is_null = true;
    econtext->executor_state = estate;
    estate->expr_contexts = lcons(econtext, estate->expr_contexts);

    MemoryContextSwitchTo(old_context);
    return econtext;
}

ExprContext *
CreateExprContext(ExecutorState *estate)
{
    return create_expr_context(estate, MEMCTX_SIZES_DEFAULT);
}

ExprContext *
CreateWorkExprContext(ExecutorState *estate)
{
    const Size min_block = 8 * 1024;
    const Size max_block = 8 * 1024 * 1024;

    /* Aggregation work takes a few large blocks: about a sixteenth of work_mem each. */
    Size wanted = (Size) work_mem * 1024 / 16;
    Size block = wanted == 0 ? min_block : (Size) qz_prevpower2_64(wanted);
    block = Max(block, min_block);
    block = Min(block, max_block);

    return create_expr_context(estate, 0, min_block, block);
}

ExprContext *
CreateStandaloneExprContext(void)
{
    ExprContext *econtext = makeNode(ExprContext);
    econtext->per_query_memory = CurrentMemoryContext;
    econtext->per_tuple_memory =
        AllocSetContextCreate(CurrentMemoryContext, "ExprContext", MEMCTX_SIZES_DEFAULT);
    econtext->case_is_null = true;
    econtext->domain_is_null = true;
    return econtext;
}

/*
 * Empties the callback list newest first, calling each function when committing. Each is
 * unlinked before the call, so an ERROR in one never makes it run a second time.
 */
static void
run_expr_context_callbacks(ExprContext *econtext, bool commit)
{
    if (econtext->callbacks == nullptr)
        return;

    MemoryContext old_context = MemoryContextSwitchTo(econtext->per_tuple_memory);
    ExprContextCallback *callback;
    while ((callback = econtext->callbacks) != nullptr) {
        econtext->callbacks = callback->next;
        if (commit)
            callback->function(callback->arg);
        pfree(callback);
    }
    MemoryContextSwitchTo(old_context);
}

void
FreeExprContext(ExprContext *econtext, bool commit)
{
    run_expr_context_callbacks(econtext, commit);
    MemoryContextDelete(econtext->per_tuple_memory);

    ExecutorState *estate = econtext->executor_state;
    if (estate != nullptr)
        estate->expr_contexts = list_delete_ptr(estate->expr_contexts, econtext);
    pfree(econtext);
}

void
ReScanExprContext(ExprContext *econtext)
{
    run_expr_context_callbacks(econtext, true);
    MemoryContextReset(econtext->per_tuple_memory);
}

ExprContext *
MakePerTupleExprContext(ExecutorState *estate)
{
    if (estate->per_tuple_context == nullptr)
        estate->per_tuple_context = CreateExprContext(estate);
    return estate->per_tuple_context;
}

void
RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                            Datum arg)
{
    ExprContextCallback *callback = (ExprContextCallback *) MemoryContextAlloc(
        econtext->per_query_memory, sizeof(ExprContextCallback));

    callback->function = function;
    callback->arg = arg;
    callback->next = econtext->callbacks;
    econtext->callbacks = callback;
}

void
UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                              Datum arg)
{
    ExprContextCallback **link = &econtext->callbacks;

    while (*link != nullptr) {
        ExprContextCallback *callback = *link;
        if (callback->function == function && callback->arg == arg) {
            *link = callback->next;
            pfree(callback);
        } else {
            link = &callback->next;
        }
    }
}

/* ----------------------------------------------------------------
 * Plan-node set-up
 * ----------------------------------------------------------------
 */

void
ExecAssignExprContext(ExecutorState *estate, PlanState *planstate)
{
    planstate->expr_context = CreateExprContext(estate);
}

TupleDesc
ExecGetResultType(PlanState *planstate)
{
    return planstate->result_desc;
}

const TTSOps *
ExecGetResultSlotOps(PlanState *planstate, bool *is_fixed)
{
    if (planstate->result_ops_set && planstate->result_ops != nullptr) {
        if (is_fixed != nullptr)
            *is_fixed = planstate->result_ops_fixed;
        return planstate->result_ops;
    }

    if (is_fixed != nullptr) {
        if (planstate->result_ops_set)
            *is_fixed = planstate->result_ops_fixed;
        else if (planstate->result_slot != nullptr)
            *is_fixed = (planstate->result_slot->flags & SLOT_FIXED) != 0;
        else
            *is_fixed = false;
    }
    if (planstate->result_slot == nullptr)
        return &TTSOpsVirtual;
    return planstate->result_slot->ops;
}

const TTSOps *
ExecGetCommonSlotOps(PlanState **planstates, int32 count)
{
    const TTSOps *common = nullptr;

    for (int32 i = 0; i < count; i++) {
        bool is_fixed;
        const TTSOps *ops = ExecGetResultSlotOps(planstates[i], &is_fixed);
        if (!is_fixed)
            return nullptr;
        if (common == nullptr)
            common = ops;
        else if (ops != common)
            return nullptr;
    }
    return common;
}

const TTSOps *
ExecGetCommonChildSlotOps(PlanState *planstate)
{
    PlanState *children[2] = {planstate->lefttree, planstate->righttree};
    return ExecGetCommonSlotOps(children, 2);
}

void
ExecAssignProjectionInfo(PlanState *planstate, TupleDesc input_desc)
{
    planstate->projection =
        ExecBuildProjectionInfo(planstate->plan->targetlist, planstate->expr_context,
                                planstate->result_slot, planstate, input_desc);
}

/*
 * Whether the target list reproduces the rows of tupdesc column for column, so that the
 * input rows can be returned as they are. The references must be to range-table index
 * varno: a reference to another relation's column of the same number is another value.
 */
static bool
target_list_matches_descriptor(List *target_list, int32 varno, TupleDesc tupdesc)
{
    int32 column_count = tupdesc->attribute_count;
    if (list_length(target_list) != column_count)
        return false;

    for (int32 column = 0; column < column_count; column++) {
        Var *var = (Var *) ((TargetEntry *) list_nth(target_list, column))->expr;
        if (var == nullptr || !IsA(var, Var))
            return false;
        if (var->varno != varno || var->varattno != column + 1)
            return false;

        FormData_qz_attribute *attribute = TupleDescAttr(tupdesc, column);
        /* A dropped or later-added column still needs a projection to read as null. */
        if (attribute->attisdropped || attribute->atthasmissing)
            return false;
        if (var->vartype != attribute->atttypid)
            return false;
        if (var->vartypmod != attribute->atttypmod && var->vartypmod != -1)
            return false;
    }
    return true;
}

void
ExecConditionalAssignProjectionInfo(PlanState *planstate, TupleDesc input_desc, int32 varno)
{
    if (target_list_matches_descriptor(planstate->plan->targetlist, varno, input_desc)) {
        planstate->projection = nullptr;
        planstate->result_ops_set = planstate->scan_ops_set;
        planstate->result_ops_fixed = planstate->scan_ops_fixed;
        planstate->result_ops = planstate->scan_ops;
        return;
    }

    if (planstate->result_slot == nullptr) {
        ExecInitResultSlot(planstate, &TTSOpsVirtual);
        planstate->result_ops = &TTSOpsVirtual;
        planstate->result_ops_fixed = true;
        planstate->result_ops_set = true;
    }
    ExecAssignProjectionInfo(planstate, input_desc);
}

void
ExecAssignScanType(ScanNodeState *scanstate, TupleDesc tupdesc)
{
    ExecSetSlotDescriptor(scanstate->scan_slot, tupdesc);
}

void
ExecCreateScanSlotFromOuterPlan(ExecutorState *estate, ScanNodeState *scanstate,
                                const TTSOps *ops)
{
    TupleDesc tupdesc = ExecGetResultType(scanstate->ps.lefttree);
    ExecInitScanTupleSlot(estate, scanstate, tupdesc, ops);
}

int32
ExecTargetListLength(List *targetlist)
{
    return list_length(targetlist);
}

int32
ExecCleanTargetListLength(List *targetlist)
{
    int32 count = 0;
    ListCell *cell;

    foreach(cell, targetlist) {
        if (!((TargetEntry *) lfirst(cell))->resjunk)
            count++;
    }
    return count;
}

void
UpdateChangedParamSet(PlanState *node, Bitmapset *new_changes)
{
    Bitmapset *relevant = bms_intersect(node->plan->allParam, new_changes);
    if (relevant != nullptr)
        node->changed_params = bms_join(node->changed_params, relevant);
}

int32
executor_errposition(ExecutorState *estate, int32 location)
{
    if (location < 0 || estate == nullptr || estate->source_text == nullptr)
        return 0;
    /* The client counts characters from 1; the location counts bytes from 0. */
    int32 position = qz_mbstrlen_with_len(estate->source_text, location) + 1;
    return errposition(position);
}

/* ----------------------------------------------------------------
 * Range table and relations
 * ----------------------------------------------------------------
 */

void
ExecInitRangeTable(ExecutorState *estate, List *range_table, List *perm_infos,
                   Bitmapset *unpruned_relids)
{
    estate->range_table = range_table;
    estate->perm_infos = perm_infos;
    estate->unpruned_relids = unpruned_relids;
    estate->range_table_size = (uint32) list_length(range_table);
    estate->relations = (Relation *) MemoryContextAllocZero(
        estate->query_context, Max(estate->range_table_size, 1) * sizeof(Relation));
    estate->result_relations = nullptr;
    estate->row_marks = nullptr;
}

Relation
ExecGetRangeTableRelation(ExecutorState *estate, Index rti, bool is_result_rel)
{
    Assert(rti > 0 && rti <= estate->range_table_size);

    if (!is_result_rel && !bms_is_member((int) rti, estate->unpruned_relids))
        elog(ERROR, "trying to open a pruned relation");

    Relation relation = estate->relations[rti - 1];
    if (relation != nullptr)
        return relation;

    RangeTblEntry *rte = exec_rt_fetch(rti, estate);
    Assert(rte->rtekind == RTE_RELATION);
    /*
     * The statement's locks are held already, except in a parallel worker: the leader may
     * exit before the worker is done, so the worker takes the lock itself.
     */
    if (IsParallelWorker())
        relation = table_open(rte->relid, rte->rellockmode);
    else
        relation = table_open(rte->relid, NoLock);
    estate->relations[rti - 1] = relation;
    return relation;
}

Relation
ExecOpenScanRelation(ExecutorState *estate, Index scanrelid, int32 eflags)
{
    Relation relation = ExecGetRangeTableRelation(estate, scanrelid, false);

    /* EXPLAIN and WITH NO DATA set the scan up without reading a row. */
    if ((eflags & (EXECF_EXPLAIN_ONLY | EXECF_WITH_NO_DATA)) == 0 &&
        relation->class_row->relkind == RELKIND_MATVIEW && !relation->class_row->relispopulated)
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("materialized view \"%s\" has not been populated",
                       RelationGetRelationName(relation)),
                errhint("Use the REFRESH MATERIALIZED VIEW command."));
    return relation;
}

bool
ExecRelationIsTargetRelation(ExecutorState *estate, Index scanrelid)
{
    return list_member_int(estate->planned_stmt->resultRelations, (int32) scanrelid);
}

void
ExecInitResultRelation(ExecutorState *estate, ResultRelInfo *result_rel_info, Index rti)
{
    Relation relation = ExecGetRangeTableRelation(estate, rti, true);
    InitResultRelInfo(result_rel_info, relation, rti, nullptr, estate->instrument_options);

    MemoryContext old_context = MemoryContextSwitchTo(estate->query_context);
    if (estate->result_relations == nullptr)
        estate->result_relations = (ResultRelInfo **) palloc0(
            Max(estate->range_table_size, 1) * sizeof(ResultRelInfo *));
    estate->result_relations[rti - 1] = result_rel_info;
    estate->opened_result_relations = lappend(estate->opened_result_relations, result_rel_info);
    MemoryContextSwitchTo(old_context);
}

/* ----------------------------------------------------------------
 * Result relations
 * ----------------------------------------------------------------
 */

/*
 * The permission record that applies to the result relation: the root's for a routed or
 * child target, its own otherwise; none for records outside the range table.
 */
static RTEPermissionInfo *
result_rel_permission_info(ResultRelInfo *rel_info, ExecutorState *estate)
{
    Index rti = rel_info->root_result_rel != nullptr
                    ? rel_info->root_result_rel->range_table_index
                    : rel_info->range_table_index;
    if (rti == 0)
        return nullptr;
    return getRTEPermissionInfo(estate->perm_infos, exec_rt_fetch(rti, estate));
}

Oid
ExecGetResultRelCheckAsUser(ResultRelInfo *rel_info, ExecutorState *estate)
{
    RTEPermissionInfo *perminfo = result_rel_permission_info(rel_info, estate);
    if (perminfo == nullptr)
        elog(ERROR, "no RTEPermissionInfo found for result relation with OID %u",
             RelationGetRelid(rel_info->relation));
    return OidIsValid(perminfo->checkAsUser) ? perminfo->checkAsUser : GetUserId();
}

/* A column set of the root in the relation's own column numbers. */
static Bitmapset *
columns_in_relation_numbers(ResultRelInfo *rel_info, ExecutorState *estate, Bitmapset *columns)
{
    if (rel_info->root_result_rel == nullptr)
        return columns;
    ConversionMap *map = ExecGetRootToChildMap(rel_info, estate);
    if (map == nullptr)
        return columns;
    return execute_attr_map_cols(map->attrMap, columns);
}

Bitmapset *
ExecGetInsertedCols(ResultRelInfo *rel_info, ExecutorState *estate)
{
    RTEPermissionInfo *perminfo = result_rel_permission_info(rel_info, estate);
    if (perminfo == nullptr)
        return nullptr;
    return columns_in_relation_numbers(rel_info, estate, perminfo->insertedCols);
}

Bitmapset *
ExecGetUpdatedCols(ResultRelInfo *rel_info, ExecutorState *estate)
{
    RTEPermissionInfo *perminfo = result_rel_permission_info(rel_info, estate);
    if (perminfo == nullptr)
        return nullptr;
    return columns_in_relation_numbers(rel_info, estate, perminfo->updatedCols);
}

Bitmapset *
ExecGetExtraUpdatedCols(ResultRelInfo *rel_info, ExecutorState *estate)
{
    if (!rel_info->extra_updated_cols_valid)
        ExecInitGenerated(rel_info, estate, CMD_UPDATE);
    return rel_info->extra_updated_cols;
}

Bitmapset *
ExecGetAllUpdatedCols(ResultRelInfo *rel_info, ExecutorState *estate)
{
    MemoryContext old_context = MemoryContextSwitchTo(GetPerTupleMemoryContext(estate));
    Bitmapset *columns = bms_union(ExecGetUpdatedCols(rel_info, estate),
                                   ExecGetExtraUpdatedCols(rel_info, estate));
    MemoryContextSwitchTo(old_context);
    return columns;
}

ConversionMap *
ExecGetChildToRootMap(ResultRelInfo *result_rel_info)
{
    if (!result_rel_info->child_to_root_map_valid) {
        ResultRelInfo *root = result_rel_info->root_result_rel;
        if (root != nullptr)
            result_rel_info->child_to_root_map =
                convert_tuples_by_name(RelationGetDescr(result_rel_info->relation),
                                       RelationGetDescr(root->relation));
        result_rel_info->child_to_root_map_valid = true;
    }
    return result_rel_info->child_to_root_map;
}

ConversionMap *
ExecGetRootToChildMap(ResultRelInfo *result_rel_info, ExecutorState *estate)
{
    if (!result_rel_info->root_to_child_map_valid) {
        ResultRelInfo *root = result_rel_info->root_result_rel;
        if (root != nullptr) {
            MemoryContext old_context = MemoryContextSwitchTo(estate->query_context);
            Relation child = result_rel_info->relation;
            TupleDesc root_desc = RelationGetDescr(root->relation);
            TupleDesc child_desc = RelationGetDescr(child);
            /* An inheritance child may have columns its parent lacks; a partition may not. */
            AttrMap *attr_map = build_attrmap_by_name_if_req(
                root_desc, child_desc, !child->class_row->relispartition);
            if (attr_map != nullptr)
                result_rel_info->root_to_child_map =
                    convert_tuples_by_name_attrmap(root_desc, child_desc, attr_map);
            MemoryContextSwitchTo(old_context);
        }
        result_rel_info->root_to_child_map_valid = true;
    }
    return result_rel_info->root_to_child_map;
}

/* A slot of the relation's own kind and row type in the query's tuple table. */
static TupleTableSlot *
result_rel_slot(ExecutorState *estate, ResultRelInfo *rel_info)
{
    MemoryContext old_context = MemoryContextSwitchTo(estate->query_context);
    Relation relation = rel_info->relation;
    TupleTableSlot *slot = ExecInitExtraTupleSlot(estate, RelationGetDescr(relation),
                                                  table_slot_callbacks(relation));
    MemoryContextSwitchTo(old_context);
    return slot;
}

TupleTableSlot *
ExecGetReturningSlot(ExecutorState *estate, ResultRelInfo *rel_info)
{
    if (rel_info->returning_slot == nullptr)
        rel_info->returning_slot = result_rel_slot(estate, rel_info);
    return rel_info->returning_slot;
}

TupleTableSlot *
ExecGetTriggerOldSlot(ExecutorState *estate, ResultRelInfo *rel_info)
{
    if (rel_info->trigger_old_slot == nullptr)
        rel_info->trigger_old_slot = result_rel_slot(estate, rel_info);
    return rel_info->trigger_old_slot;
}

TupleTableSlot *
ExecGetTriggerNewSlot(ExecutorState *estate, ResultRelInfo *rel_info)
{
    if (rel_info->trigger_new_slot == nullptr)
        rel_info->trigger_new_slot = result_rel_slot(estate, rel_info);
    return rel_info->trigger_new_slot;
}

TupleTableSlot *
ExecGetAllNullSlot(ExecutorState *estate, ResultRelInfo *rel_info)
{
    if (rel_info->all_null_slot == nullptr) {
        TupleTableSlot *slot = result_rel_slot(estate, rel_info);
        ExecStoreAllNullTuple(slot);
        rel_info->all_null_slot = slot;
    }
    return rel_info->all_null_slot;
}

/* ----------------------------------------------------------------
 * Attributes of composite values
 * ----------------------------------------------------------------
 */

/* Column attno of the composite value, read through a stored-row record over its header. */
static Datum
composite_attribute(HeapTupleHeader tuple, TupleDesc desc, AttrNumber attno, bool *isNull)
{
    HeapTupleData row;
    row.len = HeapTupleHeaderGetDatumLength(tuple);
    ItemPointerSet(&row.self, InvalidBlockNumber, InvalidOffsetNumber);
    row.table_oid = InvalidOid;
    row.data = tuple;
    return heap_getattr(&row, attno, desc, isNull);
}

Datum
GetAttributeByName(HeapTupleHeader tuple, const char *attname, bool *isNull)
{
    if (attname == nullptr)
        elog(ERROR, "invalid attribute name");
    if (isNull == nullptr)
        elog(ERROR, "a NULL isNull pointer was passed");
    if (tuple == nullptr) {
        /* A null composite value has null attributes. */
        *isNull = true;
        return (Datum) 0;
    }

    TupleDesc desc =
        lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(tuple), HeapTupleHeaderGetTypMod(tuple));
    AttrNumber attno = InvalidAttrNumber;
    for (int i = 0; i < desc->attribute_count; i++) {
        FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
        if (namestrcmp(&attribute->attname, attname) == 0) {
            attno = attribute->attnum;
            break;
        }
    }
    if (attno == InvalidAttrNumber) {
        ReleaseTupleDesc(desc);
        elog(ERROR, "attribute \"%s\" does not exist", attname);
    }

    Datum result = composite_attribute(tuple, desc, attno, isNull);
    ReleaseTupleDesc(desc);
    return result;
}

Datum
GetAttributeByNum(HeapTupleHeader tuple, AttrNumber attrno, bool *isNull)
{
    if (attrno == InvalidAttrNumber)
        elog(ERROR, "invalid attribute number %d", attrno);
    if (isNull == nullptr)
        elog(ERROR, "a NULL isNull pointer was passed");
    if (tuple == nullptr) {
        *isNull = true;
        return (Datum) 0;
    }

    TupleDesc desc =
        lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(tuple), HeapTupleHeaderGetTypMod(tuple));
    Datum result = composite_attribute(tuple, desc, attrno, isNull);
    ReleaseTupleDesc(desc);
    return result;
}

/* ----------------------------------------------------------------
 * Junk filters
 * ----------------------------------------------------------------
 */

/* The given slot re-described for the clean rows, or a new standalone virtual slot. */
static TupleTableSlot *
junk_filter_slot(TupleTableSlot *slot, TupleDesc clean_desc)
{
    if (slot == nullptr)
        return MakeSingleTupleTableSlot(clean_desc, &TTSOpsVirtual);
    ExecSetSlotDescriptor(slot, clean_desc);
    return slot;
}

static JunkFilter *
make_junk_filter(List *target_list, TupleDesc clean_desc, int16 *clean_map,
                 TupleTableSlot *slot)
{
    JunkFilter *junkfilter = makeNode(JunkFilter);
    junkfilter->target_list = target_list;
    junkfilter->clean_desc = clean_desc;
    junkfilter->clean_map = clean_map;
    junkfilter->result_slot = slot;
    return junkfilter;
}

JunkFilter *
ExecInitJunkFilter(List *target_list, TupleTableSlot *slot)
{
    TupleDesc clean_desc = ExecCleanTypeFromTL(target_list);
    slot = junk_filter_slot(slot, clean_desc);

    int clean_count = clean_desc->attribute_count;
    int16 *clean_map = nullptr;
    if (clean_count > 0) {
        clean_map = (int16 *) palloc(clean_count * sizeof(int16));
        int column = 0;
        ListCell *cell;
        foreach(cell, target_list) {
            TargetEntry *entry = (TargetEntry *) lfirst(cell);
            if (!entry->resjunk)
                clean_map[column++] = entry->resno;
        }
    }
    return make_junk_filter(target_list, clean_desc, clean_map, slot);
}

JunkFilter *
ExecInitJunkFilterConversion(List *target_list, TupleDesc clean_desc, TupleTableSlot *slot)
{
    slot = junk_filter_slot(slot, clean_desc);

    int clean_count = clean_desc->attribute_count;
    int16 *clean_map = nullptr;
    if (clean_count > 0) {
        clean_map = (int16 *) palloc0(clean_count * sizeof(int16));
        int next_entry = 0;
        for (int column = 0; column < clean_count; column++) {
            /* A dropped column has no entry; it reads as null. */
            if (TupleDescAttr(clean_desc, column)->attisdropped)
                continue;
            for (;;) {
                TargetEntry *entry = (TargetEntry *) list_nth(target_list, next_entry++);
                if (!entry->resjunk) {
                    clean_map[column] = entry->resno;
                    break;
                }
            }
        }
    }
    return make_junk_filter(target_list, clean_desc, clean_map, slot);
}

AttrNumber
ExecFindJunkAttribute(JunkFilter *junkfilter, const char *attr_name)
{
    return ExecFindJunkAttributeInTlist(junkfilter->target_list, attr_name);
}

AttrNumber
ExecFindJunkAttributeInTlist(List *target_list, const char *attr_name)
{
    ListCell *cell;

    foreach(cell, target_list) {
        TargetEntry *entry = (TargetEntry *) lfirst(cell);
        if (entry->resjunk && entry->resname != nullptr && strcmp(entry->resname, attr_name) == 0)
            return entry->resno;
    }
    return InvalidAttrNumber;
}

TupleTableSlot *
ExecFilterJunk(JunkFilter *junkfilter, TupleTableSlot *slot)
{
    slot_ensureallattrs(slot);
    TupleTableSlot *result = slot_clear(junkfilter->result_slot);
    int clean_count = junkfilter->clean_desc->attribute_count;
    const int16 *clean_map = junkfilter->clean_map;

    for (int column = 0; column < clean_count; column++) {
        int source = clean_map[column];
        if (source == 0) {
            result->values[column] = (Datum) 0;
            result->isnull[column] = true;
        } else {
            result->values[column] = slot->values[source - 1];
            result->isnull[column] = slot->isnull[source - 1];
        }
    }
    return ExecStoreVirtualTuple(result);
}

/* ----------------------------------------------------------------
 * Composite values of formed rows
 * ----------------------------------------------------------------
 */

TupleDesc
BlessTupleDesc(TupleDesc desc)
{
    if (desc->row_type == RECORDOID && desc->row_typmod < 0)
        assign_record_type_typmod(desc);
    return desc;
}

/* A row is its own value unless it holds external values, which are fetched inline. */
Datum
HeapTupleHeaderGetDatum(HeapTupleHeaderData *tuple)
{
    if (!HeapTupleHeaderHasExternal(tuple))
        return PointerGetDatum(tuple);

    TupleDesc desc = lookup_rowtype_tupdesc_copy(HeapTupleHeaderGetTypeId(tuple),
                                                 HeapTupleHeaderGetTypMod(tuple));
    Datum result = toast_flatten_tuple_to_datum(tuple, HeapTupleHeaderGetDatumLength(tuple), desc);
    FreeTupleDesc(desc);
    return result;
}
