/*
 * nodes/subscripting.h
 *    The routine set a type's subscripting handler returns: how parse analysis turns a
 *    subscripted reference to a value of the type into a SubscriptingRef, how execution
 *    prepares its steps, and what the planner may assume of a fetch or a store.
 *
 * The set is static data of the type's module; callers never free it.
 */
#ifndef NODES_SUBSCRIPTING_H
#define NODES_SUBSCRIPTING_H

#include "nodes/expr_nodes.h"
#include "nodes/qz_list.h"

struct ParseState;
struct SubscriptingRefState;
struct SubscriptExecSteps;

/*
 * Analyses the subscripts (an A_Indices list) of sbsref, whose container fields are set:
 * fills refupperindexpr, reflowerindexpr and refrestype (and may change reftypmod).
 */
typedef void (*SubscriptTransform)(SubscriptingRef *sbsref, List *indirection,
                                   struct ParseState *pstate, bool isSlice, bool isAssignment);

/* Fills the step routines the expression interpreter runs for one reference. */
typedef void (*SubscriptExecSetup)(const SubscriptingRef *sbsref,
                                   struct SubscriptingRefState *sbsrefstate,
                                   struct SubscriptExecSteps *methods);

typedef struct SubscriptRoutines
{
    SubscriptTransform transform;
    SubscriptExecSetup exec_setup;
    bool fetch_strict;    /* a fetch with a null input yields null */
    bool fetch_leakproof; /* a fetch reveals nothing of its input through errors */
    bool store_leakproof; /* the same of an assignment */
} SubscriptRoutines;

#endif /* NODES_SUBSCRIPTING_H */
