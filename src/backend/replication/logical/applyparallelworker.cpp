/*
 * applyparallelworker.cpp
 *    Parallel apply workers of logical replication.
 *
 * PLACEHOLDER until logical replication exists: no parallel apply worker runs, so a message
 * signal from one has nothing to read.
 */
#include "norvex.h"

#include "replication/logicalworker.h"

void
HandleParallelApplyMessageInterrupt(void)
{
}
