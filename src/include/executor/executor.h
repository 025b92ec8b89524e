/*
 * executor/executor.h
 *    Executor services that other subsystems call.
 *
 * PLACEHOLDER until the executor exists: the shutdown callbacks of expression contexts,
 * the registration of anonymous record descriptors, composite values of formed rows and
 * the flag of parallel plan initialisation, the compiling of expressions, the entry
 * points with their hooks (without a module's hook no plan can be run yet), and the
 * exclusion check of an index, which refuses.
 */
#ifndef EXECUTOR_EXECUTOR_H
#define EXECUTOR_EXECUTOR_H

#include "access/tupdesc.h"
#include "nodes/execnodes.h"
#include "executor/execdesc.h"
#include "access/sdir.h"

/* Executor flags of ExecutorStart. */
#define EXEC_FLAG_EXPLAIN_ONLY 0x0001 /* EXPLAIN without ANALYZE */
#define EXEC_FLAG_EXPLAIN_GENERIC 0x0002
#define EXEC_FLAG_REWIND 0x0004       /* the plan may be rewound */
#define EXEC_FLAG_BACKWARD 0x0008     /* the plan may be run backward */
#define EXEC_FLAG_MARK 0x0010
#define EXEC_FLAG_SKIP_TRIGGERS 0x0020
#define EXEC_FLAG_WITH_NO_DATA 0x0040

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

/* The row type of a target list, without junk columns. */
struct List;
TupleDesc ExecCleanTypeFromTL(struct List *targetList);

/* Registers a function called with arg when the expression context shuts down. */
void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                 Datum arg);
/* Removes every registration of that function with that argument. */
void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                   Datum arg);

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
struct ExprState;
struct PlanState;
/* The compiled, ready-to-evaluate state of an expression, in the current memory context. */
struct ExprState *ExecInitExpr(struct Expr *node, struct PlanState *parent);

/* The row type of a target list without its junk columns (names from the entries). */
TupleDesc ExecCleanTypeFromTL(struct List *targetList);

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

#endif /* EXECUTOR_EXECUTOR_H */
