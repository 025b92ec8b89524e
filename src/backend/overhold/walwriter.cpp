/*
 * walwriter.cpp
 *    The log writer: flushes the write-ahead log in the background, so that asynchronous
 *    commits reach disk within a bounded delay.
 *
 * After 50 cycles in a row without work it sleeps wal_writer_delay * 25; it first tells the
 * log code that it sleeps, so that a commit wakes it. The announcement comes before the
 * latch is reset, so a commit that saw the writer awake still finds its latch set.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "overhold/auxprocess.h"
#include "overhold/interrupt.h"
#include "overhold/walwriter.h"
#include "port/process.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/condition_variable.h"
#include "storage/fd.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/smgr.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/wait_event.h"

/* Idle cycles before hibernation, and the sleep multiplier then. */
#define LOOPS_UNTIL_HIBERNATE 50
#define HIBERNATE_FACTOR 25

/* The flushing loop; returns only by an ERROR, which the caller reports. */
static void
log_writer_loop(void)
{
    int cycles_until_hibernate = LOOPS_UNTIL_HIBERNATE;
    bool announced_sleeping = false;

    SetWalWriterSleeping(false);

    for (;;) {
        bool should_sleep = cycles_until_hibernate <= 1;
        if (should_sleep != announced_sleeping) {
            announced_sleeping = should_sleep;
            SetWalWriterSleeping(should_sleep);
        }

        ResetLatch(MyLatch);
        ProcessMainLoopInterrupts();

        if (XLogBackgroundFlush())
            cycles_until_hibernate = LOOPS_UNTIL_HIBERNATE;
        else if (cycles_until_hibernate > 0)
            cycles_until_hibernate--;

        long timeout = cycles_until_hibernate > 0 ? WalWriterDelay
                                                  : (long) WalWriterDelay * HIBERNATE_FACTOR;
        (void) WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_EXIT_ON_OVERHOLD_DEATH,
                         timeout, WAIT_EVENT_WAL_WRITER_MAIN);
    }
}

void
WalWriterMain(const void *startup_data, size_t startup_data_len)
{
    MyBackendType = B_WAL_WRITER;
    AuxiliaryProcessMainCommon();

    zksignal_be(SIGHUP, SignalHandlerForConfigReload);
    zksignal_be(SIGINT, SignalHandlerForShutdownRequest);
    zksignal_be(SIGTERM, SignalHandlerForShutdownRequest);
    zksignal_be(SIGALRM, SIG_IGN);
    zksignal_be(SIGPIPE, SIG_IGN);
    zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
    zksignal_be(SIGUSR2, SIG_IGN);
    zksignal_be(SIGCHLD, SIG_DFL);

    MemoryContext writer_context =
        AllocSetContextCreate(TopMemoryContext, "Wal Writer", MEMCTX_SIZES_DEFAULT);
    MemoryContextSwitchTo(writer_context);

    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    ProcGlobal->walWriterProcNumber = MyProcNumber;

    for (;;) {
        QZ_TRY();
        {
            log_writer_loop();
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
            RESUME_INTERRUPTS();
            /* Do not spin on an error that repeats at once. */
            qz_usleep(1000000L);
        }
        QZ_END_TRY();
    }
}
