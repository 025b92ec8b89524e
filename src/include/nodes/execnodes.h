/*
 * nodes/execnodes.h
 *    The executor's run-time records that other subsystems see: the index description that
 *    catalog code builds, and the plan-state tree that the plan-state walker traverses.
 *
 * PLACEHOLDER until the executor exists: only the fields that the node constructors and the
 * plan-state walker use, in the records and with the tags the executor will give them. The
 * executor adds the rest.
 */
#ifndef NODES_EXECNODES_H
#define NODES_EXECNODES_H

#include "nodes/nodes.h"

struct List;
struct Plan;
struct SubPlan;
struct ExecutorState;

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
} IndexInfo;

/* The run-time state of one plan node; every plan-state record starts with it. */
typedef struct PlanState
{
    NodeTag type;
    struct Plan *plan;            /* the plan node this state executes */
    struct ExecutorState *state;  /* the executor state of the whole query */
    struct PlanState *lefttree;   /* outer input */
    struct PlanState *righttree;  /* inner input */
    struct List *initPlan;        /* SubPlanState list of init plans */
    struct List *subPlan;         /* SubPlanState list of sub-plans in expressions */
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

/* The base of every scan state. */
typedef struct ScanState
{
    PlanState ps;
} ScanState;

typedef struct SubqueryScanState
{
    ScanState ss;
    PlanState *subplan;
} SubqueryScanState;

typedef struct CustomScanState
{
    ScanState ss;
    struct List *custom_ps;       /* PlanState list of the provider's child plans */
} CustomScanState;

#endif /* NODES_EXECNODES_H */
