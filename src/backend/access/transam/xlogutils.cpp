/*
 * xlogutils.cpp
 *    Helpers of log replay.
 *
 * PLACEHOLDER until log replay exists: no process replays the log, so there are no invalid
 * pages to remember or forget.
 * PLACEHOLDER for what the transaction manager calls: replay never runs with standby support.
 */
#include "norvex.h"

#include "access/xlogutils.h"

bool InRecovery = false;

void
XLogDropRelation(RelFileLocator rlocator, ForkNumber forknum)
{
}

int standbyState = STANDBY_DISABLED;
