/*
 * walsender.cpp
 *    The log sender of a replication connection.
 *
 * PLACEHOLDER until replication exists: no process is a log sender, so there is nobody to
 * wake, a request to prepare for shutdown has nothing to stop, no text is a replication
 * command and there is no log-sender state (signal handlers included) to set up or clean
 * up.
 * Its area of the main segment (the log-sender slots) takes no room and holds nothing yet.
 */
#include "norvex.h"

#include "replication/walsender.h"

bool am_walsender = false;
bool am_db_walsender = false;

Size
WalSndShmemSize(void)
{
    return 0;
}

void
WalSndShmemInit(void)
{
}

void
WalSndWakeup(bool physical, bool logical)
{
}

void
HandleWalSndInitStopping(void)
{
}

bool
exec_replication_command(const char *cmd_string)
{
    return false;
}

void
InitWalSender(void)
{
}

void
WalSndInitStopping(void)
{
}

void
WalSndErrorCleanup(void)
{
}

void
WalSndSignals(void)
{
}

void
WalSndWaitStopping(void)
{
}
