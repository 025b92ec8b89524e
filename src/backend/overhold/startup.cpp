/*
 * startup.cpp
 *    The startup process.
 *
 * PLACEHOLDER until the startup process and its timers exist: no progress timeout is ever
 * armed, so a phase never reports its progress; no interrupt needs handling and no
 * promotion signal ever arrives; the process runs the log's start-up sequence and ends,
 * which tells the overhold that the cluster is ready.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "libzk/zksignal.h"
#include "overhold/auxprocess.h"
#include "overhold/startup.h"
#include "port/process.h"
#include "storage/ipc.h"

void
begin_startup_progress_phase(void)
{
}

bool
has_startup_progress_timeout_expired(long *secs, int *usecs)
{
    return false;
}

void
ProcessStartupProcInterrupts(void)
{
}

bool
IsPromoteSignaled(void)
{
    return false;
}

void
ResetPromoteSignaled(void)
{
}

void
StartupProcessMain(const void *startup_data, size_t startup_data_len)
{
    AuxiliaryProcessMainCommon();
    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    StartupXLOG();

    proc_exit(0);
}
