/*
 * origin.cpp
 *    Replication origins: how far changes from other systems have been applied.
 *
 * PLACEHOLDER until this area is built: the replication-origin states takes no room in the
 * main segment and holds nothing yet, and no session replays changes of an origin, so
 * there is no progress to load or save.
 * PLACEHOLDER for what the transaction manager calls: progress of an origin is not kept.
 */
#include "norvex.h"

#include "replication/origin.h"

RepOriginId replorigin_session_origin = InvalidRepOriginId;

Size
ReplicationOriginShmemSize(void)
{
    return 0;
}

void
ReplicationOriginShmemInit(void)
{
}

void
StartupReplicationOrigin(void)
{
}

XLogRecPtr replorigin_session_origin_lsn = InvalidXLogRecPtr;
TimestampTz replorigin_session_origin_timestamp = 0;

void
replorigin_session_advance(XLogRecPtr remote_commit, XLogRecPtr local_commit)
{
}

void
CheckPointReplicationOrigin(void)
{
}

void
replorigin_advance(RepOriginId node, XLogRecPtr remote_commit, XLogRecPtr local_commit,
                   bool go_backward, bool wal_log)
{
}
