/*
 * bgwriter.cpp
 *    The background writer: writes dirty shared buffers ahead of the clock sweep, so that
 *    server processes seldom write one themselves, and logs a standby snapshot at most every
 *    15 seconds while important log is being written.
 *
 * It hibernates (sleeps bgwriter_delay * 50, woken by the next buffer allocation) only after
 * two idle cleaning cycles in a row whose normal sleep ran to its timeout; an error, a latch
 * wake-up or a busy cycle starts the count again.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "overhold/auxprocess.h"
#include "overhold/bgwriter.h"
#include "overhold/checkpointer.h"
#include "overhold/interrupt.h"
#include "port/process.h"
#include "storage/aio.h"
#include "storage/buf_internals.h"
#include "storage/bufmgr.h"
#include "storage/condition_variable.h"
#include "storage/fd.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"
#include "utils/wait_event.h"

/* Sleep multiplier once nothing happened for two cycles. */
#define HIBERNATE_FACTOR 50

/* The least time between two standby snapshots. */
#define SNAPSHOT_INTERVAL_MS 15000

static TimestampTz last_snapshot_time = 0;
static XLogRecPtr last_snapshot_position = InvalidXLogRecPtr;

/* Logs a standby snapshot when important log was written since the last one and it is due. */
static void
maybe_log_standby_snapshot(void)
{
    if (!XLogStandbyInfoActive() || RecoveryInProgress())
        return;

    TimestampTz now = GetCurrentTimestamp();
    if (now < TimestampTzPlusMilliseconds(last_snapshot_time, SNAPSHOT_INTERVAL_MS))
        return;
    /* Less-or-equal: the saved position ends a record, the important one starts one. */
    if (last_snapshot_position > GetLastImportantRecPtr())
        return;
    last_snapshot_position = LogStandbySnapshot();
    last_snapshot_time = now;
}

/* The cleaning loop; returns only by an ERROR, which the caller reports. */
static void
background_writer_loop(WritebackContext *writeback)
{
    bool previous_could_hibernate = false;

    for (;;) {
        ResetLatch(MyLatch);
        ProcessMainLoopInterrupts();

        bool could_hibernate = BgBufferSync(writeback);

        if (FirstCallSinceLastCheckpoint())
            smgrdestroyall();

        maybe_log_standby_snapshot();

        int wake = WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_EXIT_ON_OVERHOLD_DEATH,
                             BgWriterDelay, WAIT_EVENT_BGWRITER_MAIN);

        /* Idle twice in a row and not woken: let the next buffer allocation wake us. */
        if ((wake & WAKE_TIMEOUT) && (wake & WAKE_LATCH_SET) == 0 && could_hibernate &&
            previous_could_hibernate) {
            StrategyNotifyBgWriter(MyProcNumber);
            (void) WaitLatch(MyLatch,
                             WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_EXIT_ON_OVERHOLD_DEATH,
                             (long) BgWriterDelay * HIBERNATE_FACTOR,
                             WAIT_EVENT_BGWRITER_HIBERNATE);
            StrategyNotifyBgWriter(-1);
        }
        previous_could_hibernate = could_hibernate;
    }
}

void
BackgroundWriterMain(const void *startup_data, size_t startup_data_len)
{
    MyBackendType = B_BG_WRITER;
    AuxiliaryProcessMainCommon();

    zksignal_be(SIGHUP, SignalHandlerForConfigReload);
    zksignal_be(SIGINT, SIG_IGN);
    zksignal_be(SIGTERM, SignalHandlerForShutdownRequest);
    zksignal_be(SIGALRM, SIG_IGN);
    zksignal_be(SIGPIPE, SIG_IGN);
    zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
    zksignal_be(SIGUSR2, SIG_IGN);
    zksignal_be(SIGCHLD, SIG_DFL);

    MemoryContext writer_context =
        AllocSetContextCreate(TopMemoryContext, "Background Writer", MEMCTX_SIZES_DEFAULT);
    MemoryContextSwitchTo(writer_context);

    WritebackContext writeback;
    WritebackContextInit(&writeback, &bgwriter_flush_after);

    last_snapshot_time = GetCurrentTimestamp();

    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    for (;;) {
        QZ_TRY();
        {
            background_writer_loop(&writeback);
        }
        QZ_CATCH();
        {
            error_context_stack = nullptr;
            HOLD_INTERRUPTS();
            EmitErrorReport();
            AuxiliaryProcessErrorCleanup();
            MemoryContextSwitchTo(writer_context);
            FlushErrorState();
            MemoryContextReset(writer_context);
            WritebackContextInit(&writeback, &bgwriter_flush_after);
            RESUME_INTERRUPTS();
            /* Do not spin on an error that repeats at once. */
            qz_usleep(1000000L);
        }
        QZ_END_TRY();
    }
}
