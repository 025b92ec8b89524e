/*
 * launcher.cpp
 *    The logical-replication launcher and its workers' slots.
 *
 * PLACEHOLDER until this area is built: the logical-replication worker slots takes no room
 * in the main segment and holds nothing yet.
 * PLACEHOLDER for what the transaction manager calls: no transaction changes subscriptions
 * yet.
 * PLACEHOLDER for the launcher's entry: it cannot run yet and ends with an error.
 */
#include "norvex.h"

#include "replication/logicallauncher.h"

Size
ApplyLauncherShmemSize(void)
{
    return 0;
}

void
ApplyLauncherShmemInit(void)
{
}

void
AtEOXact_ApplyLauncher(bool isCommit)
{
}

void
ApplyLauncherMain(Datum main_arg)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("logical replication is not supported yet"));
}
