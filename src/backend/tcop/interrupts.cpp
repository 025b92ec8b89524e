/*
 * interrupts.cpp
 *    Servicing of interrupts at safe points, the signal handlers of a session and the
 *    handling of recovery conflicts.
 *
 * Relies on: the timeout service (which timer fired, and when), the lock manager (leaving a
 * lock wait), the transport (whether the client is still there), the process signals that
 * carry recovery conflicts and barriers.
 *
 * Invariants:
 * - Signal handlers only set flags and the process latch (quickdie and the floating-point
 *   handler excepted); all work is done by ProcessInterrupts at a safe point.
 * - Nothing is serviced while InterruptHoldoffCount or CritSectionCount is non-zero; while
 *   QueryCancelHoldoffCount is non-zero a cancel and a recoverable recovery conflict stay
 *   pending (InterruptPending is set again) until the hold ends.
 * - When a cancel is serviced, both the lock-timer and statement-timer indicators are read
 *   and reset, so neither stays set for a later cancel.
 */
#include "norvex.h"

#include <unistd.h>

#include "access/parallel.h"
#include "access/xact.h"
#include "libzk/zkcomm.h"
#include "miscadmin.h"
#include "overhold/bgworker.h"
#include "qzstat.h"
#include "replication/logicalworker.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lock.h"
#include "storage/pmsignal.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "tcop/tcopprot.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/timeout.h"

/* Set by the command loop while it waits for the next client message. */
bool reading_command = false;

static volatile sig_atomic_t recovery_conflict_pending = false;
static volatile sig_atomic_t recovery_conflict_reasons[NUM_PROCSIGNALS];

/* ---- Termination --------------------------------------------------------------------- */

qz_noreturn static void
process_termination(void)
{
    ProcDiePending = false;
    QueryCancelPending = false;
    LockErrorCleanup();

    if (ClientAuthInProgress && whereToSendOutput == dest_remote)
        whereToSendOutput = dest_none;
    if (ClientAuthInProgress)
        ereport(FATAL, errcode(ERRCODE_QUERY_CANCELED),
                errmsg("canceling authentication due to timeout"));
    if (AmAutoVacuumWorkerProcess())
        ereport(FATAL, errcode(ERRCODE_ADMIN_SHUTDOWN),
                errmsg("terminating autovacuum process due to administrator command"));
    if (IsLogicalWorker())
        ereport(FATAL, errcode(ERRCODE_ADMIN_SHUTDOWN),
                errmsg("terminating logical replication worker due to administrator command"));
    if (IsLogicalLauncher()) {
        ereport(DEBUG1, errmsg_internal("logical replication launcher shutting down"));
        /* The launcher is restarted by the overhold when it ends with status 1. */
        proc_exit(1);
    }
    if (MyBackendType == B_WAL_RECEIVER)
        ereport(FATAL, errcode(ERRCODE_ADMIN_SHUTDOWN),
                errmsg("terminating walreceiver process due to administrator command"));
    if (AmBackgroundWorkerProcess())
        ereport(FATAL, errcode(ERRCODE_ADMIN_SHUTDOWN),
                errmsg("terminating background worker \"%s\" due to administrator command",
                       MyBgworkerEntry != nullptr ? MyBgworkerEntry->worker_type : ""));
    if (MyBackendType == B_IO_WORKER) {
        ereport(DEBUG1, errmsg_internal("io worker shutting down due to administrator command"));
        proc_exit(0);
    }
    ereport(FATAL, errcode(ERRCODE_ADMIN_SHUTDOWN),
            errmsg("terminating connection due to administrator command"));
    qz_unreachable();
}

/* ---- Cancel -------------------------------------------------------------------------- */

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

    /* Both fired: report the earlier one; a tie goes to the lock timer. */
    if (lock_timeout && statement_timeout &&
        get_timeout_finish_time(TIMEOUT_STATEMENT) < get_timeout_finish_time(TIMEOUT_LOCK))
        lock_timeout = false;

    if (lock_timeout) {
        LockErrorCleanup();
        ereport(ERROR, errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                errmsg("canceling statement due to lock timeout"));
    }
    if (statement_timeout) {
        LockErrorCleanup();
        ereport(ERROR, errcode(ERRCODE_QUERY_CANCELED),
                errmsg("canceling statement due to statement timeout"));
    }
    if (AmAutoVacuumWorkerProcess()) {
        LockErrorCleanup();
        ereport(ERROR, errcode(ERRCODE_QUERY_CANCELED), errmsg("canceling autovacuum task"));
    }
    if (!reading_command) {
        LockErrorCleanup();
        ereport(ERROR, errcode(ERRCODE_QUERY_CANCELED),
                errmsg("canceling statement due to user request"));
    }
    /* Idle: nothing runs that the cancel could stop, so it is forgotten. */
}

/* ---- Recovery conflicts -------------------------------------------------------------- */

static const char *
recovery_conflict_detail(int reason)
{
    switch (reason) {
        case PSR_CONFLICT_DATABASE:
            return _("User was connected to a database that must be dropped.");
        case PSR_CONFLICT_TABLESPACE:
            return _("User was or might have been using tablespace that must be dropped.");
        case PSR_CONFLICT_LOCK:
            return _("User was holding a relation lock for too long.");
        case PSR_CONFLICT_SNAPSHOT:
            return _("User query might have needed to see row versions that must be removed.");
        case PSR_CONFLICT_LOGICAL_SLOT:
            return _("User was using a logical replication slot that must be invalidated.");
        case PSR_CONFLICT_BUFFERPIN:
            return _("User was holding shared buffer pin for too long.");
        case PSR_CONFLICT_STARTUP_DEADLOCK:
            return _("User transaction caused buffer deadlock with recovery.");
    }
    return nullptr;
}

qz_noreturn static void
terminate_for_conflict(int reason)
{
    qzstat_report_recovery_conflict(reason);
    ereport(FATAL,
            errcode(reason == PSR_CONFLICT_DATABASE ? ERRCODE_DATABASE_DROPPED
                                                    : ERRCODE_SERIALIZATION_FAILURE),
            errmsg("terminating connection due to conflict with recovery"),
            errdetail("%s", recovery_conflict_detail(reason)),
            errhint("In a moment you should be able to reconnect to the database and repeat "
                    "your command."));
    qz_unreachable();
}

/* Cancels the statement (ERROR) or terminates the session (FATAL), or does nothing. */
void
ProcessRecoveryConflictInterrupt(int reason)
{
    switch (reason) {
        case PSR_CONFLICT_STARTUP_DEADLOCK:
        case PSR_CONFLICT_BUFFERPIN:
            if (reason == PSR_CONFLICT_STARTUP_DEADLOCK && GetAwaitedLock() == nullptr)
                return;
            if (!HoldingBufferPinThatDelaysRecovery()) {
                if (reason == PSR_CONFLICT_STARTUP_DEADLOCK &&
                    GetStartupBufferPinWaitBufId() < 0)
                    CheckDeadLockAlert();
                return;
            }
            if (MyProc != nullptr)
                MyProc->conflictPending = true;
            [[fallthrough]];

        case PSR_CONFLICT_LOCK:
        case PSR_CONFLICT_TABLESPACE:
        case PSR_CONFLICT_SNAPSHOT:
            if (!IsTransactionOrTransactionBlock())
                return;
            [[fallthrough]];

        case PSR_CONFLICT_LOGICAL_SLOT:
            /* A subtransaction could be rolled back alone, but its holder may not know it. */
            if (reason == PSR_CONFLICT_LOGICAL_SLOT || GetCurrentTransactionNestLevel() <= 1) {
                if (IsAbortedTransactionBlockState())
                    return;
                if (!reading_command) {
                    if (QueryCancelHoldoffCount != 0) {
                        /* Re-armed: handled at the first safe point after the hold. */
                        recovery_conflict_reasons[reason] = true;
                        recovery_conflict_pending = true;
                        InterruptPending = true;
                        return;
                    }
                    LockErrorCleanup();
                    qzstat_report_recovery_conflict(reason);
                    ereport(ERROR, errcode(ERRCODE_SERIALIZATION_FAILURE),
                            errmsg("canceling statement due to conflict with recovery"),
                            errdetail("%s", recovery_conflict_detail(reason)));
                }
            }
            [[fallthrough]];

        case PSR_CONFLICT_DATABASE:
            terminate_for_conflict(reason);

        default:
            elog(FATAL, "unrecognized conflict mode: %d", reason);
    }
}

static void
process_pending_recovery_conflicts(void)
{
    recovery_conflict_pending = false;
    for (int reason = PSR_CONFLICT_DATABASE; reason <= PSR_CONFLICT_STARTUP_DEADLOCK; reason++) {
        if (recovery_conflict_reasons[reason]) {
            recovery_conflict_reasons[reason] = false;
            ProcessRecoveryConflictInterrupt(reason);
        }
    }
}

void
HandleRecoveryConflictInterrupt(int reason)
{
    recovery_conflict_reasons[reason] = true;
    recovery_conflict_pending = true;
    InterruptPending = true;
}

/* ---- The service routine ------------------------------------------------------------- */

void
ProcessInterrupts(void)
{
    if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
        return;
    InterruptPending = false;

    if (ProcDiePending)
        process_termination();

    if (CheckClientConnectionPending) {
        CheckClientConnectionPending = false;
        /* While idle a closed connection is seen as end of input anyway. */
        if (!reading_command && client_connection_check_interval > 0) {
            if (zk_check_connection())
                enable_timeout_after(TIMEOUT_CLIENT_CONNECTION_CHECK,
                                     client_connection_check_interval);
            else
                ClientConnectionLost = true;
        }
    }

    if (ClientConnectionLost) {
        QueryCancelPending = false;
        LockErrorCleanup();
        whereToSendOutput = dest_none;
        ereport(FATAL, errcode(ERRCODE_CONNECTION_FAILURE), errmsg("connection to client lost"));
    }

    if (QueryCancelPending)
        process_query_cancel();

    if (recovery_conflict_pending)
        process_pending_recovery_conflicts();

    if (IdleInTransactionSessionTimeoutPending) {
        IdleInTransactionSessionTimeoutPending = false;
        if (IdleInTransactionSessionTimeout > 0)
            ereport(FATAL, errcode(ERRCODE_IDLE_IN_TRANSACTION_SESSION_TIMEOUT),
                    errmsg("terminating connection due to idle-in-transaction timeout"));
    }

    if (TransactionTimeoutPending) {
        TransactionTimeoutPending = false;
        if (TransactionTimeout > 0)
            ereport(FATAL, errcode(ERRCODE_TRANSACTION_TIMEOUT),
                    errmsg("terminating connection due to transaction timeout"));
    }

    if (IdleSessionTimeoutPending) {
        IdleSessionTimeoutPending = false;
        if (IdleSessionTimeout > 0)
            ereport(FATAL, errcode(ERRCODE_IDLE_SESSION_TIMEOUT),
                    errmsg("terminating connection due to idle-session timeout"));
    }

    /* Statistics are flushed only between transactions, while waiting for the client. */
    if (IdleStatsUpdateTimeoutPending && reading_command && !IsTransactionOrTransactionBlock()) {
        IdleStatsUpdateTimeoutPending = false;
        (void) qzstat_report_stat(true);
    }

    if (ProcSignalBarrierPending)
        ProcessProcSignalBarrier();
    if (ParallelMessagePending)
        ProcessParallelMessages();
    if (LogMemoryContextPending)
        ProcessLogMemoryContextInterrupt();
    if (ParallelApplyMessagePending)
        ProcessParallelApplyMessages();
}

/* ---- Signal handlers ----------------------------------------------------------------- */

void
StatementCancelHandler(int signo)
{
    if (!proc_exit_inprogress) {
        InterruptPending = true;
        QueryCancelPending = true;
    }
    SetLatch(MyLatch);
}

void
die(int signo)
{
    if (!proc_exit_inprogress) {
        InterruptPending = true;
        ProcDiePending = true;
    }
    qzStatSessionEndCause = DISCONNECT_KILLED;
    SetLatch(MyLatch);

    /* A console session waiting for input has no wait to cut short: end it now. */
    if (DoingCommandRead() && whereToSendOutput != dest_remote)
        ProcessInterrupts();
}

void
quickdie(int signo)
{
    uint32 quit_only = zksigmask(SIGQUIT);
    (void) zksigprocmask(SIG_BLOCK, &quit_only, nullptr);

    HOLD_INTERRUPTS();

    if (ClientAuthInProgress && whereToSendOutput == dest_remote)
        whereToSendOutput = dest_none;
    error_context_stack = nullptr;

    switch (GetQuitSignalReason()) {
        case QUIT_REASON_NONE:
            ereport(WARNING, errcode(ERRCODE_ADMIN_SHUTDOWN),
                    errmsg("terminating connection because of unexpected SIGQUIT signal"));
            break;
        case QUIT_REASON_CRASH:
            ereport(WARNING_CLIENT_ONLY, errcode(ERRCODE_CRASH_SHUTDOWN),
                    errmsg("terminating connection because of crash of another server process"),
                    errdetail("The overhold has commanded this server process to roll back the "
                              "current transaction and exit, because another server process "
                              "exited abnormally and possibly corrupted shared memory."),
                    errhint("In a moment you should be able to reconnect to the database and "
                            "repeat your command."));
            break;
        case QUIT_REASON_IMMEDIATE_STOP:
            ereport(WARNING_CLIENT_ONLY, errcode(ERRCODE_ADMIN_SHUTDOWN),
                    errmsg("terminating connection due to immediate shutdown command"));
            break;
    }

    /* Shared memory may be in any state: no exit callback may touch it. */
    _exit(2);
}

void
FloatExceptionHandler(int signo)
{
    ereport(ERROR, errcode(ERRCODE_FLOATING_POINT_EXCEPTION), errmsg("floating-point exception"),
            errdetail("An invalid floating-point operation was signaled. This probably means an "
                      "out-of-range result or an invalid operation, such as division by zero."));
}

bool
DoingCommandRead(void)
{
    return reading_command;
}
