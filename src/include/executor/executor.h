/*
 * executor/executor.h
 *    Executor services that the executor's own parts, the plan nodes and other subsystems
 *    call: the entry points with their hooks, the executor state and expression contexts,
 *    the set-up helpers of plan nodes, range-table and result-relation access, junk filters
 *    and attribute access in composite values.
 *
 * PLACEHOLDER for the entry points (without a module's hook no plan can be run yet), the
 * compiling of expressions and projections, the result-relation set-up, and the exclusion
 * check of an index, which refuses.
 */
#ifndef EXECUTOR_EXECUTOR_H
#define EXECUTOR_EXECUTOR_H

#include "access/sdir.h"
#include "access/tupdesc.h"
#include "executor/execdesc.h"
#include "executor/tuptable.h"
#include "nodes/execnodes.h"
#include "nodes/query_nodes.h"
#include "nodes/qz_list.h"
#include "utils/memutils.h"

/* Executor flags of ExecutorStart, handed down to every node's initialiser. */
#define EXECF_EXPLAIN_ONLY 0x0001    /* EXPLAIN without ANALYZE: never run */
#define EXECF_EXPLAIN_GENERIC 0x0002 /* EXPLAIN of a generic plan */
#define EXECF_REWIND 0x0004          /* the plan may be rewound */
#define EXECF_BACKWARD 0x0008        /* the plan may be run backward */
#define EXECF_MARK 0x0010            /* mark and restore */
#define EXECF_SKIP_TRIGGERS 0x0020
#define EXECF_WITH_NO_DATA 0x0040    /* CREATE/REFRESH ... WITH NO DATA */

/* The executor's entry points; a module may take over each through its hook. */
typedef void (*ExecutorStart_hook_type)(QueryDesc *queryDesc, int eflags);
typedef void (*ExecutorRun_hook_type)(QueryDesc *queryDesc, ScanDirection direction,
                                      uint64 count);
typedef void (*ExecutorFinish_hook_type)(QueryDesc *queryDesc);
typedef void (*ExecutorEnd_hook_type)(QueryDesc *queryDesc);
extern QZ_EXPORT ExecutorStart_hook_type ExecutorStart_hook;
extern QZ_EXPORT ExecutorRun_hook_type ExecutorRun_hook;
extern QZ_EXPORT ExecutorFinish_hook_type ExecutorFinish_hook;
extern QZ_EXPORT ExecutorEnd_hook_type ExecutorEnd_hook;

/* Whether a plan node of that kind keeps its output, so that a rescan is cheap. */
bool ExecMaterializesOutput(NodeTag plantype);

void ExecutorStart(QueryDesc *queryDesc, int eflags);
void standard_ExecutorStart(QueryDesc *queryDesc, int eflags);
/* count 0: all rows. */
void ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, uint64 count);
void standard_ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, uint64 count);
void ExecutorFinish(QueryDesc *queryDesc);
void standard_ExecutorFinish(QueryDesc *queryDesc);
void ExecutorEnd(QueryDesc *queryDesc);
void standard_ExecutorEnd(QueryDesc *queryDesc);
void ExecutorRewind(QueryDesc *queryDesc);

struct List;
/* The row type of a target list: all entries, and without the junk entries. */
TupleDesc ExecTypeFromTL(struct List *targetList);
TupleDesc ExecCleanTypeFromTL(struct List *targetList);

/* Registers an anonymous record descriptor so that its rows can be read later; returns it. */
TupleDesc BlessTupleDesc(TupleDesc desc);

struct HeapTupleHeaderData;

/* A formed row as a composite value. */
Datum HeapTupleHeaderGetDatum(struct HeapTupleHeaderData *tuple);
#define HeapTupleGetDatum(tuple) HeapTupleHeaderGetDatum((tuple)->data)

/*
 * Set while the executor initialises the plan of a statement that runs in parallel mode
 * with enable_parallel_temptables on: opening a temporary relation then writes out its local
 * buffers for the workers.
 */
extern QZ_EXPORT bool InsideGatherInitPhase;

struct Expr;
struct CompiledExpr;
struct PlanState;
/* The compiled, ready-to-evaluate state of an expression, in the current memory context. */
struct CompiledExpr *ExecInitExpr(struct Expr *node, struct PlanState *parent);
/* A program that evaluates the target list into slot, in econtext. */
struct ProjectionInfo *ExecBuildProjectionInfo(struct List *targetList, ExprContext *econtext,
                                               struct TupleTableSlot *slot,
                                               struct PlanState *parent, TupleDesc inputDesc);

struct RelationData;
struct ItemPointerData;
/*
 * Raises the exclusion-violation error when a live row of the table other than tupleid
 * conflicts with the key values under the index's exclusion operators; newIndex: the
 * index is being built and the check runs over its finished contents.
 */
void check_exclusion_constraint(struct RelationData *heap, struct RelationData *index,
                                IndexInfo *indexInfo, struct ItemPointerData *tupleid,
                                const Datum *values, const bool *isnull, ExecutorState *estate,
                                bool newIndex);

/* ----------------------------------------------------------------
 * Executor state and expression contexts
 * ----------------------------------------------------------------
 */

ExecutorState *CreateExecutorState(void);
void FreeExecutorState(ExecutorState *estate);
ExprContext *CreateExprContext(ExecutorState *estate);
/* For aggregation work: the largest block follows work_mem. */
ExprContext *CreateWorkExprContext(ExecutorState *estate);
ExprContext *CreateStandaloneExprContext(void);
/* commit: run the shutdown callbacks; else discard them unrun. */
void FreeExprContext(ExprContext *econtext, bool commit);
void ReScanExprContext(ExprContext *econtext);
ExprContext *MakePerTupleExprContext(ExecutorState *estate);

/* Resets the per-tuple memory of the executor state's per-tuple context, when it exists. */
static inline void
ResetPerTupleExprContext(ExecutorState *estate)
{
    if (estate->per_tuple_context != nullptr)
        MemoryContextReset(estate->per_tuple_context->per_tuple_memory);
}

static inline void
ResetExprContext(ExprContext *econtext)
{
    MemoryContextReset(econtext->per_tuple_memory);
}

/* The per-tuple memory of the executor state, creating its per-tuple context if needed. */
static inline MemoryContext
GetPerTupleMemoryContext(ExecutorState *estate)
{
    return MakePerTupleExprContext(estate)->per_tuple_memory;
}

/* Registers a function called with arg when the expression context shuts down. */
void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                 Datum arg);
/* Removes every registration of that function with that argument, without calling it. */
void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                   Datum arg);

/* ----------------------------------------------------------------
 * Plan-node set-up
 * ----------------------------------------------------------------
 */

struct TTSOps;
struct ProjectionInfo;

void ExecAssignExprContext(ExecutorState *estate, PlanState *planstate);
TupleDesc ExecGetResultType(PlanState *planstate);
/* The result slot kind; *is_fixed (may be null) tells whether it never changes. */
const struct TTSOps *ExecGetResultSlotOps(PlanState *planstate, bool *is_fixed);
/* The slot kind all the nodes produce, fixed in each; null when they differ. */
const struct TTSOps *ExecGetCommonSlotOps(PlanState **planstates, int32 count);
const struct TTSOps *ExecGetCommonChildSlotOps(PlanState *planstate);
void ExecAssignProjectionInfo(PlanState *planstate, TupleDesc input_desc);
/* No projection when the target list reproduces the input rows of range-table index varno. */
void ExecConditionalAssignProjectionInfo(PlanState *planstate, TupleDesc input_desc,
                                         int32 varno);
void ExecAssignScanType(ScanNodeState *scanstate, TupleDesc tupdesc);
void ExecCreateScanSlotFromOuterPlan(ExecutorState *estate, ScanNodeState *scanstate,
                                     const struct TTSOps *ops);
int32 ExecTargetListLength(struct List *targetlist);
int32 ExecCleanTargetListLength(struct List *targetlist);
struct Bitmapset;
void UpdateChangedParamSet(PlanState *node, struct Bitmapset *new_changes);
/* An error-position argument of ereport for a byte location in the query text. */
int32 executor_errposition(ExecutorState *estate, int32 location);

/* ----------------------------------------------------------------
 * Range table and relations
 * ----------------------------------------------------------------
 */

struct RelationData;
void ExecInitRangeTable(ExecutorState *estate, struct List *range_table,
                        struct List *perm_infos, struct Bitmapset *unpruned_relids);
struct RelationData *ExecGetRangeTableRelation(ExecutorState *estate, Index rti,
                                               bool is_result_rel);
struct RelationData *ExecOpenScanRelation(ExecutorState *estate, Index scanrelid, int32 eflags);
bool ExecRelationIsTargetRelation(ExecutorState *estate, Index scanrelid);
void ExecInitResultRelation(ExecutorState *estate, ResultRelInfo *result_rel_info, Index rti);

/* The range-table entry of index rti (1-based). */
static inline RangeTblEntry *
exec_rt_fetch(Index rti, ExecutorState *estate)
{
    return (RangeTblEntry *) list_nth(estate->range_table, (int) rti - 1);
}

/* Fills a result-relation record (zeroed first) for the open relation. */
void InitResultRelInfo(ResultRelInfo *result_rel_info, struct RelationData *relation,
                       Index range_table_index, ResultRelInfo *partition_root_rel,
                       int32 instrument_options);

Oid ExecGetResultRelCheckAsUser(ResultRelInfo *rel_info, ExecutorState *estate);
struct Bitmapset *ExecGetInsertedCols(ResultRelInfo *rel_info, ExecutorState *estate);
struct Bitmapset *ExecGetUpdatedCols(ResultRelInfo *rel_info, ExecutorState *estate);
struct Bitmapset *ExecGetExtraUpdatedCols(ResultRelInfo *rel_info, ExecutorState *estate);
struct Bitmapset *ExecGetAllUpdatedCols(ResultRelInfo *rel_info, ExecutorState *estate);
struct ConversionMap *ExecGetChildToRootMap(ResultRelInfo *result_rel_info);
struct ConversionMap *ExecGetRootToChildMap(ResultRelInfo *result_rel_info,
                                            ExecutorState *estate);
struct TupleTableSlot *ExecGetReturningSlot(ExecutorState *estate, ResultRelInfo *rel_info);
struct TupleTableSlot *ExecGetTriggerOldSlot(ExecutorState *estate, ResultRelInfo *rel_info);
struct TupleTableSlot *ExecGetTriggerNewSlot(ExecutorState *estate, ResultRelInfo *rel_info);
struct TupleTableSlot *ExecGetAllNullSlot(ExecutorState *estate, ResultRelInfo *rel_info);

/* ----------------------------------------------------------------
 * Composite values and junk filters
 * ----------------------------------------------------------------
 */

/* One attribute of a composite value, for C functions; a null tuple reads as null. */
Datum GetAttributeByName(struct HeapTupleHeaderData *tuple, const char *attname, bool *isNull);
Datum GetAttributeByNum(struct HeapTupleHeaderData *tuple, AttrNumber attrno, bool *isNull);

struct TupleTableSlot;
JunkFilter *ExecInitJunkFilter(struct List *target_list, struct TupleTableSlot *slot);
JunkFilter *ExecInitJunkFilterConversion(struct List *target_list, TupleDesc clean_desc,
                                         struct TupleTableSlot *slot);
AttrNumber ExecFindJunkAttribute(JunkFilter *junkfilter, const char *attr_name);
AttrNumber ExecFindJunkAttributeInTlist(struct List *target_list, const char *attr_name);
struct TupleTableSlot *ExecFilterJunk(JunkFilter *junkfilter, struct TupleTableSlot *slot);

/* Column attno of the slot's row (a number found by the two functions above). */
static inline Datum
ExecGetJunkAttribute(TupleTableSlot *slot, AttrNumber attno, bool *isNull)
{
    Assert(attno > 0);
    slot_ensureattrs(slot, attno);
    *isNull = slot->isnull[attno - 1];
    return slot->values[attno - 1];
}

#endif /* EXECUTOR_EXECUTOR_H */
