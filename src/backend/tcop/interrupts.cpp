/*
 * interrupts.cpp
 *    The interrupt check's service routine.
 *
 * PLACEHOLDER until the command loop's interrupt handling exists: of the interrupt kinds
 * only process-signal barriers are serviced (absorbed here, so that a process waiting for a
 * barrier sees every process, itself included, take it at its next interrupt check); the
 * other pending flags are cleared unless interrupts are held off, so that the check stays
 * cheap, and a recovery-conflict signal is ignored (no process runs queries in recovery
 * yet).
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/procsignal.h"
#include "tcop/tcopprot.h"

void
ProcessInterrupts(void)
{
    if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
        return;
    InterruptPending = false;

    if (ProcSignalBarrierPending)
        ProcessProcSignalBarrier();
}

void
HandleRecoveryConflictInterrupt(int reason)
{
}
