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
