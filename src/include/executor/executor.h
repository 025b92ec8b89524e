/*
 * executor/executor.h
 *    Executor services that other subsystems call.
 *
 * PLACEHOLDER until the executor exists: the shutdown callbacks of expression contexts,
 * the registration of anonymous record descriptors, composite values of formed rows and
 * the flag of parallel plan initialisation, and the compiling of expressions.
 */
#ifndef EXECUTOR_EXECUTOR_H
#define EXECUTOR_EXECUTOR_H

#include "access/tupdesc.h"
#include "nodes/execnodes.h"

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

#endif /* EXECUTOR_EXECUTOR_H */
