/*
 * nodes/execnodes.h
 *    The executor's run-time records that other subsystems see: the per-row expression
 *    context with its shutdown callbacks, and the node through which a set-returning
 *    function and its caller agree on how rows come back.
 *
 * PLACEHOLDER until the executor exists: only the records the function manager and the
 * set-returning protocols use, with their fields in order.
 */
#ifndef NODES_EXECNODES_H
#define NODES_EXECNODES_H

#include "nodes/nodes.h"

struct TupleTableSlot;
struct ParamExecValue;
struct ParamListInfoData;
struct ExecutorState;
struct TupleDescData;
struct Tuplestorestate;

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
    struct ParamListInfoData *param_list;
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

#endif /* NODES_EXECNODES_H */
