/*
 * error_capture.h
 *    Runs code in a protected block and hands back a copy of the ERROR it raised, for
 *    server-side tests that check the message, detail, hint and SQLSTATE of an error.
 */
#ifndef TEST_ERROR_CAPTURE_H
#define TEST_ERROR_CAPTURE_H

#include "storage/lwlock.h"

/*
 * A copy of the ERROR that body raised, in the caller's memory context; null when none.
 * Lightweight locks the failed code still held are released, as transaction abort does.
 */
template <typename Body>
static inline ErrorData *
capture_error(Body body)
{
    MemoryContext caller_context = CurrentMemoryContext;
    ErrorData *copy = nullptr;

    QZ_TRY();
    {
        body();
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(caller_context);
        copy = CopyErrorData();
        FlushErrorState();
        LWLockReleaseAll();
    }
    QZ_END_TRY();
    return copy;
}

#endif /* TEST_ERROR_CAPTURE_H */
