/*
 * nodes/execnodes.h
 *    The executor's run-time records: the per-query executor state, the per-row expression
 *    context with its shutdown callbacks, the junk filter, the result-relation record, the
 *    node through which a set-returning function and its caller agree on how rows come
 *    back, the index description that catalog code builds, and the plan-state tree.
 *
 * Everything of one query lives in the executor state's memory context and dies with it;
 * per-row work uses the per-tuple memory of an expression context, reset for every row.
 *
 * PLACEHOLDER for the node-kind states: the states of the plan-node kinds carry only the
 * fields that the plan-state walker reads; each kind adds its own when it is built.
 */
#ifndef NODES_EXECNODES_H
#define NODES_EXECNODES_H

#include "nodes/nodes.h"

struct TupleTableSlot;
struct TTSOps;
struct ParamList;
struct ExecutorState;
struct TupleDescData;
struct Tuplestorestate;
struct List;
struct Plan;
struct SubPlan;
struct Bitmapset;
struct RelationData;
struct SnapshotData;
struct PlannedStmt;
struct CompiledExpr;
struct ProjectionInfo;
struct Instrumentation;
struct ExecRowMark;
struct EvalPlanQualState;
struct TriggerDesc;
struct FdwRoutine;
struct FunctionLookup;
struct ConversionMap;
struct JitContext;
struct TableScanDescData;
struct SubPlanState;
struct QueryEnv;

/* A function called with its argument when an expression context shuts down. */
typedef void (*ExprContextCallbackFunction)(Datum arg);

typedef struct ExprContextCallback
{
    struct ExprContextCallback *next;
    ExprContextCallbackFunction function;
    Datum arg;
} ExprContextCallback;

/*
 * One executor-internal parameter. Copies between executor states copy value and is_null
 * only: exec_plan belongs to the state whose subplan computes the value.
 */
typedef struct ParamExecValue
{
    struct SubPlanState *exec_plan; /* subplan to run before the value is valid, or null */
    Datum value;
    bool is_null;
} ParamExecValue;

/* The per-row evaluation context. */
typedef struct ExprContext
{
    NodeTag type;
    struct TupleTableSlot *scan_tuple;
    struct TupleTableSlot *inner_tuple;
    struct TupleTableSlot *outer_tuple;
    MemoryContext per_query_memory;      /* lives as long as the query */
    MemoryContext per_tuple_memory;      /* reset for every row */
    ParamExecValue *param_exec_values;
    struct ParamList *param_list;
    Datum *agg_values;                   /* aggregate results of the current group */
    bool *agg_nulls;
    Datum case_value;                    /* value of a CASE test placeholder */
    bool case_is_null;
    Datum domain_value;                  /* value of a domain check placeholder */
    bool domain_is_null;
    struct TupleTableSlot *old_tuple;    /* OLD row for RETURNING */
    struct TupleTableSlot *new_tuple;    /* NEW row for RETURNING */
    struct ExecutorState *executor_state; /* owner; null for a standalone context */
    ExprContextCallback *callbacks;      /* shutdown callbacks, newest first */
} ExprContext;

/*
 * Strips junk columns from rows: clean column i takes source column clean_map[i] (1-based),
 * or null where the map holds 0 (a dropped column of the clean descriptor).
 */
typedef struct JunkFilter
{
    NodeTag type;
    struct List *target_list;            /* the target list the filter was built from */
    struct TupleDescData *clean_desc;    /* descriptor of the clean rows */
    int16 *clean_map;                    /* one source column per clean column */
    struct TupleTableSlot *result_slot;  /* receives the clean rows */
} JunkFilter;

/*
 * One table that a statement modifies or fires triggers on. Created zero-filled; the maps,
 * slots and column sets are computed on first use and cached here.
 */
typedef struct ResultRelInfo
{
    NodeTag type;
    uint32 range_table_index;            /* 0: not in the range table */
    struct RelationData *relation;
    int32 index_count;
    struct RelationData **index_relations;
    struct IndexInfo **index_infos;
    int16 row_id_attno;                  /* row-identity junk column of the source rows */
    struct Bitmapset *extra_updated_cols; /* generated columns an UPDATE recomputes */
    bool extra_updated_cols_valid;
    struct ProjectionInfo *new_projection;
    struct TupleTableSlot *new_slot;
    struct TupleTableSlot *old_slot;
    bool new_projection_valid;
    bool need_tuple_lock_tag;
    struct TriggerDesc *trigger_desc;
    struct FunctionLookup *trigger_functions;
    struct CompiledExpr **trigger_when_exprs;
    struct Instrumentation *trigger_instrument;
    struct TupleTableSlot *returning_slot;
    struct TupleTableSlot *trigger_old_slot;
    struct TupleTableSlot *trigger_new_slot;
    struct TupleTableSlot *all_null_slot;
    struct FdwRoutine *fdw_routine;
    void *fdw_state;
    bool fdw_direct_modify;
    int32 batch_slot_count;
    int32 batch_slots_initialized;
    int32 batch_size;
    struct TupleTableSlot **batch_slots;
    struct TupleTableSlot **batch_plan_slots;
    struct List *with_check_options;
    struct List *with_check_exprs;
    struct CompiledExpr **check_exprs;
    struct CompiledExpr **virtual_not_null_exprs;
    struct CompiledExpr **generated_exprs_insert;
    struct CompiledExpr **generated_exprs_update;
    int32 generated_needed_insert;
    int32 generated_needed_update;
    struct List *returning_list;
    struct ProjectionInfo *returning_projection;
    struct List *arbiter_indexes;
    void *on_conflict;
    struct List *merge_actions[3];       /* by match kind */
    struct CompiledExpr *merge_join_condition;
    struct CompiledExpr *partition_check_expr;
    struct ConversionMap *child_to_root_map; /* null when the formats agree */
    bool child_to_root_map_valid;
    struct ConversionMap *root_to_child_map;
    bool root_to_child_map_valid;
    struct ResultRelInfo *root_result_rel; /* the partitioned table the statement names */
    struct TupleTableSlot *partition_tuple_slot;
    void *copy_multi_insert_buffer;
    struct List *ancestor_result_rels;
} ResultRelInfo;

/* Modes a caller accepts from a set-returning function (allowed_modes bits). */
#define SET_VALUE_PER_CALL 1
#define SET_MATERIALIZE 2
#define SET_MATERIALIZE_RANDOM 4
#define SET_MATERIALIZE_PREFERRED 8

/* Done conditions of a value-per-call function (is_done). */
typedef enum SetFunctionDone
{
    SET_SINGLE_RESULT = 0,   /* the value is the only one */
    SET_MULTIPLE_RESULT = 1, /* a value; call again */
    SET_END_RESULT = 2,      /* no value; the set is finished */
} SetFunctionDone;

/* The return-set information node, passed as a call record's result_info. */
typedef struct SetResultInfo
{
    NodeTag type;                        /* T_FunctionResultInfo */
    ExprContext *econtext;               /* context of the call */
    struct TupleDescData *expected_desc; /* the row shape the caller expects, or null */
    int32 allowed_modes;                 /* SET_* mode bits the caller accepts */
    int32 return_mode;                   /* the mode the function chose */
    int32 is_done;                       /* a SetFunctionDone */
    struct Tuplestorestate *set_result;  /* result rows in materialise mode */
    struct TupleDescData *set_desc;      /* descriptor of set_result */
} SetResultInfo;

/* What building or using one index needs to know (tag T_IndexInfo). */
typedef struct IndexInfo
{
    NodeTag type;
    int32 num_index_attrs;    /* index columns, key and included */
    int32 num_key_attrs;      /* key columns */
    Oid am_oid;               /* the index access method */
    struct List *expressions; /* expressions of expression columns */
    struct List *predicate;   /* the partial-index predicate, implicitly ANDed */
    bool unique;
    bool nulls_not_distinct;
    bool ready_for_inserts;
    bool concurrent;          /* built concurrently */
    bool summarizing;         /* a summarizing index */
    bool without_overlaps;    /* the last key column is compared for overlap */
    MemoryContext context;    /* where data cached for the index lives */
    int16 index_attr_numbers[INDEX_MAX_KEYS]; /* table column of each column; 0: an expression */
    struct List *expression_states;      /* prepared expressions, NIL until first use */
    struct CompiledExpr *predicate_state;   /* prepared predicate, null until first use */
    Oid *exclusion_ops;       /* exclusion operator per key column, or null */
    Oid *exclusion_procs;     /* their functions */
    uint16 *exclusion_strats; /* their strategy numbers */
    Oid *unique_ops;          /* equality operator per key column for speculative insertion */
    Oid *unique_procs;        /* their functions */
    uint16 *unique_strats;    /* their strategy numbers */
    bool broken_hot_chain;    /* the build met a broken HOT chain */
    int32 parallel_workers;   /* workers requested for the build */
} IndexInfo;

/* A plan node's next-row function; a null or empty slot means no more rows. */
typedef struct TupleTableSlot *(*ExecProcNodeMtd)(struct PlanState *planstate);

/* The run-time state of one plan node; every plan-state record starts with it. */
typedef struct PlanState
{
    NodeTag type;
    struct Plan *plan;                   /* the plan node this state executes */
    struct ExecutorState *executor_state; /* the executor state of the whole query */
    ExecProcNodeMtd ExecProcNode;        /* what callers invoke for the next row */
    ExecProcNodeMtd ExecProcNodeInner;   /* the node kind's own next-row function */
    struct Instrumentation *instrument;  /* per-node counters, or null */
    void *worker_instrument;             /* the workers' per-node counters, or null */
    void *worker_jit_instrument;         /* the workers' compilation counters, or null */
    struct CompiledExpr *qual;              /* the node's filter, or null */
    struct PlanState *lefttree;          /* outer input */
    struct PlanState *righttree;         /* inner input */
    struct List *initPlan;               /* SubPlanState list of init plans */
    struct List *subPlan;                /* SubPlanState list of sub-plans in expressions */
    struct Bitmapset *changed_params;    /* non-empty: rescan before the next row */
    struct TupleDescData *result_desc;
    struct TupleTableSlot *result_slot;
    ExprContext *expr_context;
    struct ProjectionInfo *projection;   /* result projection, or null */
    bool async_capable;
    struct TupleDescData *scan_desc;
    /* Slot kinds of the scan slot, outer input, inner input and result; *_fixed: the kind
     * stays the same for the life of the node; *_set: kind and fixed flag are decided. */
    const struct TTSOps *scan_ops;
    const struct TTSOps *outer_ops;
    const struct TTSOps *inner_ops;
    const struct TTSOps *result_ops;
    bool scan_ops_fixed;
    bool outer_ops_fixed;
    bool inner_ops_fixed;
    bool result_ops_fixed;
    bool scan_ops_set;
    bool outer_ops_set;
    bool inner_ops_set;
    bool result_ops_set;
} PlanState;

/* The state of one sub-plan (tag T_SubPlanState). */
typedef struct SubPlanState
{
    NodeTag type;
    struct SubPlan *subplan;
    PlanState *planstate;         /* the sub-plan's own plan state */
} SubPlanState;

/* The states of the plan nodes with children other than their left and right trees. */
typedef struct AppendState
{
    PlanState ps;
    PlanState **appendplans;
    int32 as_nplans;
} AppendState;

typedef struct MergeAppendState
{
    PlanState ps;
    PlanState **mergeplans;
    int32 ms_nplans;
} MergeAppendState;

typedef struct BitmapAndState
{
    PlanState ps;
    PlanState **bitmapplans;
    int32 nplans;
} BitmapAndState;

typedef struct BitmapOrState
{
    PlanState ps;
    PlanState **bitmapplans;
    int32 nplans;
} BitmapOrState;

/*
 * The executor state of one query, allocated inside its own "ExecutorState" memory context
 * (query_context), which holds everything of the query and is deleted with it. Arrays
 * indexed by range-table position are indexed by that position minus one.
 */
typedef struct ExecutorState
{
    NodeTag type;
    int32 direction;                     /* -1, 0 or 1 (forward) */
    struct SnapshotData *snapshot;
    struct SnapshotData *crosscheck_snapshot;
    struct List *range_table;
    uint32 range_table_size;
    struct RelationData **relations;     /* opened on first use */
    struct ExecRowMark **row_marks;      /* only when the statement has row marks */
    struct List *perm_infos;             /* RTEPermissionInfo list */
    struct PlannedStmt *planned_stmt;
    struct List *prune_infos;
    struct List *prune_states;
    struct List *prune_results;
    struct Bitmapset *unpruned_relids;   /* range-table indexes that may be opened */
    const char *source_text;
    JunkFilter *junk_filter;
    uint32 output_cid;                   /* command id stamped on written rows */
    ResultRelInfo **result_relations;    /* allocated on the first result relation */
    struct List *opened_result_relations; /* the entries of result_relations, in order */
    void *partition_directory;
    struct List *routing_result_relations;
    struct List *trigger_result_relations;
    struct ParamList *param_list;
    ParamExecValue *param_exec_values;
    struct QueryEnv *query_env;
    MemoryContext query_context;
    struct List *tuple_table;            /* slots created for the query */
    uint64 processed;                    /* rows processed in the current run */
    uint64 total_processed;
    int32 top_eflags;
    int32 instrument_options;
    bool finished;
    struct List *expr_contexts;          /* ExprContexts of this state, newest first */
    struct List *subplan_states;
    struct List *aux_modify_tables;
    ExprContext *per_tuple_context;      /* created on demand */
    struct EvalPlanQualState *epq_active;
    bool use_parallel_mode;
    int32 workers_to_launch;
    int32 workers_launched;
    void *query_dsa;
    int32 jit_flags;
    struct JitContext *jit_context;
    void *jit_worker_instr;
    struct List *insert_pending_result_relations;
    struct List *insert_pending_modify_tables;
} ExecutorState;

/* The prefix of every scan-node state. */
typedef struct ScanNodeState
{
    PlanState ps;
    struct RelationData *scan_relation;  /* the relation scanned, or null */
    struct TableScanDescData *scan_descriptor;
    struct TupleTableSlot *scan_slot;    /* the current raw row */
} ScanNodeState;

typedef struct SubqueryScanState
{
    ScanNodeState ss;
    PlanState *subplan;
} SubqueryScanState;

typedef struct CustomScanState
{
    ScanNodeState ss;
    struct List *custom_ps;       /* PlanState list of the provider's child plans */
} CustomScanState;

#endif /* NODES_EXECNODES_H */
