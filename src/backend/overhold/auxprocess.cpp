/*
 * auxprocess.cpp
 *    The common start of the overhold's auxiliary processes (checkpointer, background
 *    writer, log writer, archiver, startup process, log summariser, log receiver, I/O
 *    workers).
 *
 * Each process's main function sets MyBackendType and then calls AuxiliaryProcessMainCommon,
 * which gives it an auxiliary process entry (and so the shared structures), the base
 * initialisation, process signals without a cancel key, a resource owner and its activity
 * entry. An auxiliary process never runs a transaction: lightweight locks and
 * condition-variable sleeps are its only shared holds, and they are given back before the
 * shared-memory exit whatever the way out.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "overhold/auxprocess.h"
#include "overhold/interrupt.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/condition_variable.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/smgr.h"
#include "utils/backend_status.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/resowner.h"
#include "utils/wait_event.h"

static void
release_auxiliary_holds(int code, Datum arg)
{
    LWLockReleaseAll();
    ConditionVariableCancelSleep();
    qzstat_report_wait_end();
}

void
AuxiliaryProcessMainCommon(void)
{
    /* The overhold's private state is of no use here. */
    if (OverholdContext != nullptr) {
        MemoryContextDelete(OverholdContext);
        OverholdContext = nullptr;
    }

    init_ps_display(nullptr);

    CreateAuxProcessResourceOwner();
    InitAuxiliaryProcess();
    BaseInit();

    ProcSignalInit(nullptr, 0);

    qzstat_beinit();
    qzstat_bestart_initial();
    qzstat_bestart_final();

    before_shmem_exit(release_auxiliary_holds, 0);

    SetProcessingMode(NormalProcessing);
}

void
AuxiliaryProcessErrorCleanup(void)
{
    LWLockReleaseAll();
    ConditionVariableCancelSleep();
    qzstat_report_wait_end();
    qzaio_error_cleanup();
    UnlockBuffers();
    ReleaseAuxProcessResources(false);
    AtEOXact_Buffers(false);
    AtEOXact_SMgr();
    AtEOXact_Files(false);
    AtEOXact_HashTables(false);
}

void
AuxiliaryProcessIdleLoop(void (*on_wake)(void))
{
    for (;;) {
        ResetLatch(MyLatch);
        ProcessMainLoopInterrupts();
        if (on_wake != nullptr)
            on_wake();
        (void) WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_EXIT_ON_OVERHOLD_DEATH, -1, 0);
    }
}
