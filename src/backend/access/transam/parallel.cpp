/*
 * parallel.cpp
 *    Parallel workers of a query.
 *
 * PLACEHOLDER until parallel query exists: no process is ever a parallel worker, so the
 * start-up flag stays false and the worker number -1.
 */
#include "norvex.h"

#include "access/parallel.h"

bool InitializingParallelWorker = false;
int ParallelWorkerNumber = -1;
