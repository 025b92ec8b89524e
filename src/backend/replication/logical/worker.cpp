/*
 * worker.cpp
 *    The logical-replication apply worker.
 *
 * PLACEHOLDER until this area is built: no subscription exists yet.
 * PLACEHOLDER for the apply and table-synchronisation workers' entries: they cannot run yet
 * and end with an error.
 */
#include "norvex.h"

#include "replication/logicalworker.h"

void
AtEOXact_LogicalRepWorkers(bool isCommit)
{
}

void
ApplyWorkerMain(Datum main_arg)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("logical replication is not supported yet"));
}

void
TablesyncWorkerMain(Datum main_arg)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("logical replication is not supported yet"));
}
