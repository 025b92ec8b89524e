/*
 * syncrep.cpp
 *    Synchronous replication.
 *
 * PLACEHOLDER until replication exists: the hooks of synchronous_standby_names and
 * synchronous_commit, which accept every value; no process ever waits for a standby, so
 * there is no queue to leave at exit.
 */
#include "norvex.h"

#include "replication/syncrep.h"
#include "utils/guc_hooks.h"

bool
check_synchronous_standby_names(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_synchronous_standby_names(const char *newval, void *extra)
{
}

void
assign_synchronous_commit(int newval, void *extra)
{
}

void
SyncRepCleanupAtProcExit(void)
{
}

void
SyncRepWaitForLSN(XLogRecPtr lsn, bool commit)
{
}
