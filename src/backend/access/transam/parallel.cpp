/*
 * parallel.cpp
 *    Parallel workers of a query.
 *
 * PLACEHOLDER until parallel query exists: no process is ever a parallel worker, so the
 * start-up flag stays false, the worker number -1, and no cooperating process ever sends a
 * message, so there is never one to read.
 * PLACEHOLDER for what the transaction manager calls: no parallel context is ever created.
 * PLACEHOLDER for the worker entry: a parallel worker cannot run yet and ends with an error.
 */
#include "norvex.h"

#include "access/parallel.h"

bool InitializingParallelWorker = false;
int ParallelWorkerNumber = -1;

void
HandleParallelMessageInterrupt(void)
{
}

volatile sig_atomic_t ParallelMessagePending = false;

void
ProcessParallelMessages(void)
{
    ParallelMessagePending = false;
}

void
AtEOXact_Parallel(bool isCommit)
{
}

void
AtEOSubXact_Parallel(bool isCommit, uint32 mySubId)
{
}

void
ParallelWorkerReportLastRecEnd(XLogRecPtr last_xlog_end)
{
}

void
ParallelWorkerMain(Datum main_arg)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("parallel workers are not supported yet"));
}
