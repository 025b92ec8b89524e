/*
 * nodes/supportnodes.h
 *    The requests the planner passes to a function's planner support function, and the
 *    answers it reads back from them.
 *
 * A request lives on the planner's stack for one call; the planner sets its tag by hand and
 * never copies, writes or frees it. A support function answers by filling the request's
 * output fields and returning the request, or returns null when it has no answer.
 */
#ifndef NODES_SUPPORTNODES_H
#define NODES_SUPPORTNODES_H

#include "nodes/nodes.h"

struct FuncExpr;
struct PlannerInfo;
struct WindowClause;
struct WindowFunc;

/* How many rows will a call of a set-returning function produce? */
typedef struct RowsSupportRequest
{
    NodeTag type;              /* T_RowsSupportRequest */
    struct PlannerInfo *root;  /* the planner's state */
    struct Node *node;         /* the call: a FuncExpr or OpExpr */
    double rows;               /* output: the estimated number of rows */
} RowsSupportRequest;

/* How a window function's value changes within a partition (flags). */
typedef enum MonotonicFunction : int32
{
    MONOTONICFUNC_NONE = 0,       /* no known direction */
    MONOTONICFUNC_INCREASING = 1, /* never decreases as rows are added */
    MONOTONICFUNC_DECREASING = 2, /* never increases as rows are added */
    MONOTONICFUNC_BOTH = 3,       /* constant within the partition */
} MonotonicFunction;

/* Is a window function monotonic within its partition under this window clause? */
typedef struct MonotonicSupportRequest
{
    NodeTag type;                        /* T_MonotonicSupportRequest */
    struct WindowFunc *window_func;      /* the window function's call */
    struct WindowClause *window_clause;  /* the clause it runs under */
    MonotonicFunction monotonic;         /* output: the direction */
} MonotonicSupportRequest;

/*
 * May this call be replaced by something simpler? The support function returns the
 * replacement expression, or null to keep the call.
 */
typedef struct SimplifySupportRequest
{
    NodeTag type;             /* T_SimplifySupportRequest */
    struct PlannerInfo *root; /* the planner's state */
    struct FuncExpr *fcall;   /* the call being simplified */
} SimplifySupportRequest;

#endif /* NODES_SUPPORTNODES_H */
