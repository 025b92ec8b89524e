/*
 * nodes/miscnodes.h
 *    Small node kinds that belong to no larger family.
 */
#ifndef NODES_MISCNODES_H
#define NODES_MISCNODES_H

#include "nodes/nodes.h"

/*
 * The soft-error target: a caller that passes one of these to an input function receives
 * the function's error in it instead of an unwinding ERROR. The callee sets failed; when the
 * caller set want_details, report receives the whole error report (level ERROR).
 */
typedef struct ErrorSaveArea
{
    NodeTag type;
    bool failed;
    bool want_details;
    struct ErrorData *report;
} ErrorSaveArea;

/* Whether escontext is an ErrorSaveArea that a soft error was recorded in. */
#define SOFT_ERROR_OCCURRED(escontext)                                           \
    ((escontext) != nullptr && IsA(escontext, ErrorSaveArea) &&                  \
     ((ErrorSaveArea *) (escontext))->failed)

#endif /* NODES_MISCNODES_H */
