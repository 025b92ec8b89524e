/*
 * checkpointer.cpp
 *    The checkpointer process.
 *
 * PLACEHOLDER until the checkpointer exists: its request queue takes no room in the main
 * segment and holds nothing yet; no request can be forwarded (writers sync their files
 * themselves), there is no queue to absorb, a checkpoint request has nobody to reach, and a
 * checkpoint's writes are not paced (nothing yet sets a pace to keep). The process itself
 * only waits: asked for the shutdown checkpoint it writes it, then reports the log as shut
 * down, and it ends when the overhold sends SIGUSR2.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "miscadmin.h"
#include "libzk/zksignal.h"
#include "overhold/auxprocess.h"
#include "overhold/checkpointer.h"
#include "overhold/interrupt.h"
#include "port/process.h"
#include "storage/latch.h"
#include "storage/pmsignal.h"

Size
CheckpointerShmemSize(void)
{
    return 0;
}

void
CheckpointerShmemInit(void)
{
}

bool
ForwardSyncRequest(const FileTag *ftag, SyncRequestType type)
{
    if (MyBackendType == B_CHECKPOINTER)
        elog(ERROR, "ForwardSyncRequest must not be called in checkpointer");
    return false;
}

void
AbsorbSyncRequests(void)
{
}

void
RequestCheckpoint(int flags)
{
}

void
CheckpointWriteDelay(int flags, double progress)
{
}

/*
 * The shutdown checkpoint, asked for by SIGINT: written once, after which the overhold is
 * told that the log is shut down, which is what its shutdown waits for.
 */
static volatile sig_atomic_t shutdown_checkpoint_requested = false;
static bool log_shut_down = false;

static void
request_shutdown_checkpoint(int signo)
{
    shutdown_checkpoint_requested = true;
    SetLatch(MyLatch);
}

static void
write_shutdown_checkpoint_if_asked(void)
{
    if (!shutdown_checkpoint_requested || log_shut_down)
        return;
    log_shut_down = true;
    ShutdownXLOG(0, 0);
    SendOverholdSignal(OH_LOG_IS_SHUT_DOWN);
}

void
CheckpointerMain(const void *startup_data, size_t startup_data_len)
{
    AuxiliaryProcessMainCommon();

    /* It outlives the other processes of a shutdown: the overhold ends it with SIGUSR2. */
    zksignal_be(SIGHUP, SignalHandlerForConfigReload);
    zksignal_be(SIGINT, request_shutdown_checkpoint);
    zksignal_be(SIGTERM, SIG_IGN);
    zksignal_be(SIGUSR2, SignalHandlerForShutdownRequest);
    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    AuxiliaryProcessIdleLoop(write_shutdown_checkpoint_if_asked);
}
