/*
 * startup.cpp
 *    The startup process: the shell around the log's start-up sequence (crash recovery,
 *    archive recovery, standby replay), with its signals, the interrupt processing the
 *    recovery loops call, the hooks around a restore command, and the progress reports of
 *    the long phases of start-up.
 *
 * Signal and timer handlers only set the flags below and wake recovery; the recovery code
 * acts on them when it calls ProcessStartupProcInterrupts. The one exception is a shutdown
 * request while a restore command runs: the command may wait for a long time, so the
 * process ends at once (status 1, recovery abandoned).
 *
 * Exit status: 0 when recovery finished and the cluster may open, 1 when the process was
 * asked to stop or lost the overhold first.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "access/xlogrecovery.h"
#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "overhold/auxprocess.h"
#include "overhold/startup.h"
#include "port/process.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/pmsignal.h"
#include "storage/procsignal.h"
#include "storage/standby.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"

/* The overhold's liveness is checked on one call of the interrupt processing in this many. */
#define LIVENESS_POLL_INTERVAL 1024

static volatile sig_atomic_t startup_reload_pending = false;
static volatile sig_atomic_t startup_shutdown_pending = false;
static volatile sig_atomic_t startup_promote_pending = false;
static volatile sig_atomic_t restore_command_running = false;
static volatile sig_atomic_t progress_timer_expired = false;
static TimestampTz progress_phase_start = 0;
/* Only a process that registered the progress timeout arms it (see below). */
static bool progress_timeout_registered = false;
static uint32 liveness_poll_count = 0;

static void
startup_reload_handler(int signo)
{
    startup_reload_pending = true;
    WakeupRecovery();
}

static void
startup_promote_handler(int signo)
{
    startup_promote_pending = true;
    WakeupRecovery();
}

static void
startup_shutdown_handler(int signo)
{
    /* A restore command may run for long: leave it, and recovery, at once. */
    if (restore_command_running)
        proc_exit(1);
    startup_shutdown_pending = true;
    WakeupRecovery();
}

void
PreRestoreCommand(void)
{
    restore_command_running = true;
    /* A request that came just before would otherwise wait for the whole command. */
    if (startup_shutdown_pending)
        proc_exit(1);
}

void
PostRestoreCommand(void)
{
    restore_command_running = false;
}

bool
IsPromoteSignaled(void)
{
    return startup_promote_pending;
}

void
ResetPromoteSignaled(void)
{
    startup_promote_pending = false;
}

void
ProcessStartupProcInterrupts(void)
{
    if (startup_reload_pending) {
        startup_reload_pending = false;
        ProcessConfigFile(QZC_SIGHUP);
    }

    if (startup_shutdown_pending)
        proc_exit(1);

    /* Checking costs a system call: once in a while is enough, beginning with the first. */
    if (IsUnderOverhold && liveness_poll_count++ % LIVENESS_POLL_INTERVAL == 0 &&
        !OverholdIsAlive())
        _exit(1);

    if (ProcSignalBarrierPending)
        ProcessProcSignalBarrier();
    if (LogMemoryContextPending)
        ProcessLogMemoryContextInterrupt();
}

/* ----------------------------------------------------------------
 * Progress of the long phases of start-up
 * ----------------------------------------------------------------
 */

void
startup_progress_timeout_handler(void)
{
    progress_timer_expired = true;
}

/*
 * Registers the progress timeout in a process whose timeouts are initialised. The same
 * start-up phases also run where no timer exists (bootstrap, tests of the log's start-up):
 * there they simply report no progress.
 */
void
RegisterStartupProgressTimeout(void)
{
    RegisterTimeout(TIMEOUT_STARTUP_PROGRESS, startup_progress_timeout_handler);
    progress_timeout_registered = true;
}

void
enable_startup_progress_timeout(void)
{
    if (log_startup_progress_interval == 0 || !progress_timeout_registered)
        return;
    progress_phase_start = GetCurrentTimestamp();
    TimestampTz fires_at = TimestampTzPlusMilliseconds(progress_phase_start,
                                                       log_startup_progress_interval);
    enable_timeout_every(TIMEOUT_STARTUP_PROGRESS, fires_at, log_startup_progress_interval);
}

void
disable_startup_progress_timeout(void)
{
    if (log_startup_progress_interval == 0 || !progress_timeout_registered)
        return;
    disable_timeout(TIMEOUT_STARTUP_PROGRESS, false);
    progress_timer_expired = false;
}

void
begin_startup_progress_phase(void)
{
    if (log_startup_progress_interval == 0)
        return;
    disable_startup_progress_timeout();
    enable_startup_progress_timeout();
}

bool
has_startup_progress_timeout_expired(long *secs, int *usecs)
{
    if (!progress_timer_expired)
        return false;

    TimestampDifference(progress_phase_start, GetCurrentTimestamp(), secs, usecs);
    progress_timer_expired = false;
    return true;
}

/*
 * Releases the locks replay holds for the primary's transactions, whichever way we go; does
 * nothing when the environment was never set up or is already shut down.
 */
static void
standby_environment_exit(int code, Datum arg)
{
    ShutdownRecoveryTransactionEnvironment();
}

void
StartupProcessMain(const void *startup_data, size_t startup_data_len)
{
    MyBackendType = B_STARTUP;
    AuxiliaryProcessMainCommon();
    on_shmem_exit(standby_environment_exit, 0);

    zksignal_be(SIGHUP, startup_reload_handler);
    zksignal_be(SIGINT, SIG_IGN);
    zksignal_be(SIGTERM, startup_shutdown_handler);
    InitializeTimeouts();
    zksignal_be(SIGPIPE, SIG_IGN);
    zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
    zksignal_be(SIGUSR2, startup_promote_handler);
    zksignal_be(SIGCHLD, SIG_DFL);

    RegisterTimeout(TIMEOUT_STANDBY_DEADLOCK, StandbyDeadLockHandler);
    RegisterTimeout(TIMEOUT_STANDBY, StandbyTimeoutHandler);
    RegisterTimeout(TIMEOUT_STANDBY_LOCK, StandbyLockTimeoutHandler);
    RegisterStartupProgressTimeout();

    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    StartupXLOG();

    proc_exit(0);
}
