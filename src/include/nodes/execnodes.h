/*
 * nodes/execnodes.h
 *    The executor's run-time records that other subsystems see: the per-row expression
 *    context with its shutdown callbacks, the node through which a set-returning function
 *    and its caller agree on how rows come back, the index description that catalog code
 *    builds, and the plan-state tree that the plan-state walker traverses.
 *
 * PLACEHOLDER until the executor exists: only the records that the function manager, the
 * set-returning protocols, the node constructors and the plan-state walker use, with their
 * fields in order and the tags the executor will give them. The executor adds the rest.
 */
#ifndef NODES_EXECNODES_H
#define NODES_EXECNODES_H

#include "nodes/nodes.h"

struct TupleTableSlot;
struct TTSOps;
struct Bitmapset;
struct RelationData;
struct ExprState;
struct ProjectionInfo;
struct Instrumentation;
struct TableScanDescData;
struct ParamExecValue;
struct ParamList;
struct ExecutorState;
struct TupleDescData;
struct Tuplestorestate;
struct List;
struct Plan;
struct SubPlan;

/* A function called with its argument when an expression context shuts down. */
typedef void (*ExprContextCallbackFunction)(Datum arg);

typedef struct ExprContextCallback
{
    struct ExprContextCallback *next;
    ExprContextCallbackFunction function;
    Datum arg;
} ExprContextCallback;

/* The per-row evaluation context. */
typedef struct ExprContext
{
    NodeTag type;
    struct TupleTableSlot *scan_tuple;
    struct TupleTableSlot *inner_tuple;
    struct TupleTableSlot *outer_tuple;
    MemoryContext per_query_memory;      /* lives as long as the query */
    MemoryContext per_tuple_memory;      /* reset for every row */
    struct ParamExecValue *param_exec_values;
    struct ParamList *param_list;
    Datum *agg_values;
    bool *agg_nulls;
    Datum case_value;
    bool case_is_null;
    Datum domain_value;
    bool domain_is_null;
    struct TupleTableSlot *old_tuple;
    struct TupleTableSlot *new_tuple;
    struct ExecutorState *executor_state;
    ExprContextCallback *callbacks;      /* shutdown callbacks, newest first */
} ExprContext;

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
    struct ExprState *predicate_state;   /* prepared predicate, null until first use */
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
    struct ExprState *qual;              /* the node's filter, or null */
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
 * The executor state of one query. Only its tuple table and the count of rows the last run
 * processed exist yet: portals read the count after every run.
 */
typedef struct ExecutorState
{
    NodeTag type;
    struct List *tuple_table; /* slots created for the query */
    int es_top_eflags;   /* the flags the executor was started with */
    uint64 es_processed; /* rows processed by the last run */
} ExecutorState;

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
