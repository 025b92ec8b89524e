/*
 * interrupts.cpp
 *    The interrupt check's service routine.
 *
 * PLACEHOLDER until the connection layer builds interrupt servicing: only a cancel is
 * handled (from a lock timeout, a statement timeout or otherwise); every other pending flag
 * is left for its own handler. The pending flag is cleared, unless interrupts are held off,
 * so that the check stays cheap.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/lock.h"
#include "utils/timeout.h"

/* Raises the error of a pending cancel, after leaving any lock wait. */
static void
process_query_cancel(void)
{
    if (QueryCancelHoldoffCount != 0) {
        /* The cancel waits until the current message has been read. */
        InterruptPending = true;
        return;
    }
    QueryCancelPending = false;

    /* Both indicators are read and reset, so that neither stays set. */
    bool lock_timeout = get_timeout_indicator(TIMEOUT_LOCK, true);
    bool statement_timeout = get_timeout_indicator(TIMEOUT_STATEMENT, true);
    if (lock_timeout && statement_timeout &&
        get_timeout_finish_time(TIMEOUT_STATEMENT) < get_timeout_finish_time(TIMEOUT_LOCK))
        lock_timeout = false;

    LockErrorCleanup();
    if (lock_timeout)
        ereport(ERROR, errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                errmsg("canceling statement due to lock timeout"));
    if (statement_timeout)
        ereport(ERROR, errcode(ERRCODE_QUERY_CANCELED),
                errmsg("canceling statement due to statement timeout"));
    if (AmAutoVacuumWorkerProcess())
        ereport(ERROR, errcode(ERRCODE_QUERY_CANCELED), errmsg("canceling autovacuum task"));
    ereport(ERROR, errcode(ERRCODE_QUERY_CANCELED),
            errmsg("canceling statement due to user request"));
}

void
ProcessInterrupts(void)
{
    if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
        return;
    InterruptPending = false;

    if (QueryCancelPending)
        process_query_cancel();
}
