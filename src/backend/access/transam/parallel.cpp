/*
 * parallel.cpp
 *    Parallel workers of a query.
 *
 * PLACEHOLDER until parallel query exists: no process is ever a parallel worker, so the
 * start-up flag stays false, the worker number -1, and no cooperating process ever sends a
 * message.
 * PLACEHOLDER for what the transaction manager calls: no parallel context is ever created.
 */
#include "norvex.h"

#include "access/parallel.h"

bool InitializingParallelWorker = false;
int ParallelWorkerNumber = -1;

void
HandleParallelMessageInterrupt(void)
{
}

void
AtEOXact_Parallel(bool isCommit)
{
}

void
ParallelWorkerReportLastRecEnd(XLogRecPtr last_xlog_end)
{
}
