/*
 * applyparallelworker.cpp
 *    Parallel apply workers of logical replication.
 *
 * PLACEHOLDER until logical replication exists: no parallel apply worker runs, so a message
 * signal from one has nothing to read, and no process is a logical-replication worker or
 * their launcher.
 * PLACEHOLDER for the parallel apply worker's entry: it cannot run yet and ends with an error.
 */
#include "norvex.h"

#include "replication/logicalworker.h"

void
HandleParallelApplyMessageInterrupt(void)
{
}

volatile sig_atomic_t ParallelApplyMessagePending = false;

void
ProcessParallelApplyMessages(void)
{
    ParallelApplyMessagePending = false;
}

bool
IsLogicalWorker(void)
{
    return false;
}

bool
IsLogicalLauncher(void)
{
    return false;
}

void
ParallelApplyWorkerMain(Datum main_arg)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("logical replication is not supported yet"));
}
