/*
 * auxprocess.cpp
 *    The common start of the overhold's auxiliary processes.
 *
 * PLACEHOLDER until the auxiliary processes exist: the start names the process and gives it
 * what the log's start-up and shutdown need (a resource owner, an auxiliary process entry,
 * which attaches the shared structures, and the base initialisation), and the stand-ins of
 * the processes that do not exist yet wait on their latch until they are told to stop, so
 * that the overhold's start, crash restart and shutdown can run their course.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "overhold/auxprocess.h"
#include "overhold/interrupt.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "utils/resowner.h"
#include "utils/guc.h"
#include "utils/ps_status.h"
#include "utils/wait_event.h"

void
AuxiliaryProcessMainCommon(void)
{
    init_ps_display(nullptr);

    CreateAuxProcessResourceOwner();
    InitAuxiliaryProcess();
    BaseInit();
}

void
AuxiliaryProcessIdleLoop(void (*on_wake)(void))
{
    for (;;) {
        ResetLatch(MyLatch);
        if (ShutdownRequestPending)
            proc_exit(0);
        if (ConfigReloadPending) {
            ConfigReloadPending = false;
            ProcessConfigFile(QZC_SIGHUP);
        }
        if (on_wake != nullptr)
            on_wake();
        (void) WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_EXIT_ON_OVERHOLD_DEATH, -1,
                         0);
    }
}
