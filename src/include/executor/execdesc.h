/*
 * executor/execdesc.h
 *    The query descriptor: everything the executor needs to run one planned statement.
 *
 * CreateQueryDesc registers both snapshots with the snapshot manager and FreeQueryDesc
 * unregisters them, so a descriptor keeps its snapshots alive for as long as it exists. The
 * executor fills the result descriptor, the executor state and the plan-state tree at start.
 */
#ifndef EXECUTOR_EXECDESC_H
#define EXECUTOR_EXECDESC_H

#include "nodes/plan_nodes.h"
#include "tcop/dest.h"
#include "utils/snapshot.h"

struct ParamList;
struct QueryEnv;
struct TupleDescData;
struct ExecutorState;
struct PlanState;
struct Instrumentation;

typedef struct QueryDesc
{
    CmdType operation;                     /* the planned statement's command type */
    PlannedStmt *plannedstmt;
    const char *sourceText;
    Snapshot snapshot;                     /* registered; the snapshot the query runs with */
    Snapshot crosscheck_snapshot;          /* registered; referential checks, or none */
    DestReceiver *dest;                    /* where result rows go */
    struct ParamList *params;              /* bound parameter values, or null */
    struct QueryEnv *queryEnv;     /* ephemeral named relations, or null */
    int instrument_options;                /* instrumentation bits */

    /* Set by the executor at start. */
    struct TupleDescData *tupDesc;
    struct ExecutorState *estate;
    struct PlanState *planstate;

    bool already_executed;                 /* the executor has run it */
    struct Instrumentation *totaltime;     /* modules may set it */
} QueryDesc;

QueryDesc *CreateQueryDesc(PlannedStmt *plannedstmt, const char *sourceText, Snapshot snapshot,
                           Snapshot crosscheck_snapshot, DestReceiver *dest,
                           struct ParamList *params, struct QueryEnv *queryEnv,
                           int instrument_options);
void FreeQueryDesc(QueryDesc *qdesc);

#endif /* EXECUTOR_EXECDESC_H */
