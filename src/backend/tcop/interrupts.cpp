/*
 * interrupts.cpp
 *    The interrupt check's service routine.
 *
 * PLACEHOLDER until the command loop's interrupt handling exists: a cancel is handled (from
 * a lock timeout, a statement timeout or otherwise), and process-signal barriers are
 * absorbed here, so that a process waiting for a barrier sees every process, itself
 * included, take it at its next interrupt check; the other pending flags are cleared unless
 * interrupts are held off, so that the check stays cheap, and a recovery-conflict signal is
 * ignored (no process runs queries in recovery yet).
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/lock.h"
#include "storage/procsignal.h"
#include "tcop/tcopprot.h"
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

    if (ProcSignalBarrierPending)
        ProcessProcSignalBarrier();
    if (QueryCancelPending)
        process_query_cancel();
}

void
HandleRecoveryConflictInterrupt(int reason)
{
}
