/*
 * node_test_support.h
 *    Helpers of the node tests: int4 constants, the text form of a tree, a substring test,
 *    run code and report the ERROR it raised (message and SQLSTATE), capture what a call
 *    writes to standard error (warnings), and tell whether the stack-depth guard is active
 *    in this build.
 */
#ifndef NODE_TEST_SUPPORT_H
#define NODE_TEST_SUPPORT_H

#include <functional>
#include <string>

#include "norvex.h"

#include "catalog/qz_type.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodes.h"
#include "utils/memutils.h"
#include "utils/elog.h"

struct RaisedError
{
    bool raised = false;
    std::string message;
    int sqlstate = 0;
};

/* Whether text contains part. */
static inline bool
contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* An int4 constant. */
static inline Const *
int4_const(int32 value, int32 location = -1)
{
    Const *constant = makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(value), false, true);
    constant->location = location;
    return constant;
}

/* The text form of a node tree. */
static inline std::string
text_of(const void *node)
{
    return nodeToString(node);
}

/* Runs body; when it raises ERROR, returns the report's message and SQLSTATE. */
static inline RaisedError
catch_error(const std::function<void()> &body)
{
    RaisedError result;
    MemoryContext caller_context = CurrentMemoryContext;

    QZ_TRY();
    {
        body();
    }
    QZ_CATCH();
    {
        /* Raising switched to the error context; the report is copied out of it. */
        MemoryContextSwitchTo(caller_context);
        ErrorData *report = CopyErrorData();
        result.raised = true;
        result.message = report->message ? report->message : "";
        result.sqlstate = report->sqlstate;
        FlushErrorState();
    }
    QZ_END_TRY();
    return result;
}

/* The text of an ERROR the body raises, or "(no error)". */
static inline std::string
error_message_of(const std::function<void()> &body)
{
    RaisedError error = catch_error(body);
    return error.raised ? error.message : std::string("(no error)");
}

/* Recurses through frames of about 1 kB, checking the stack at each. */
static inline int
consume_stack(int depth)
{
    volatile char frame[1024];

    frame[0] = (char) depth;
    check_stack_depth();
    if (depth == 0)
        return frame[0];
    return consume_stack(depth - 1) + frame[0];
}

/*
 * Whether check_stack_depth ends runaway recursion in this build: with the guard, 2 MB of
 * frames is far beyond the limit; without it (a stand-in), nothing is raised.
 */
static inline bool
stack_guard_is_active(void)
{
    return catch_error([] { consume_stack(2000); }).raised;
}

#endif /* NODE_TEST_SUPPORT_H */
