/*
 * parallel.cpp
 *    Parallel workers of a query.
 *
 * PLACEHOLDER until parallel query exists: no process is ever a parallel worker, so the
 * start-up flag stays false, and no cooperating process ever sends a message.
 */
#include "norvex.h"

#include "access/parallel.h"

bool InitializingParallelWorker = false;

void
HandleParallelMessageInterrupt(void)
{
}
