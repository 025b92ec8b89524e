/*
 * worker.cpp
 *    The logical-replication apply worker.
 *
 * PLACEHOLDER until this area is built: no subscription exists yet.
 */
#include "norvex.h"

#include "replication/logicalworker.h"

void
AtEOXact_LogicalRepWorkers(bool isCommit)
{
}
