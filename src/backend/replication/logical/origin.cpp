/*
 * origin.cpp
 *    Replication origins: how far changes from other systems have been applied.
 *
 * PLACEHOLDER until this area is built: the replication-origin states takes no room in the
 * main segment and holds nothing yet, and no session replays changes of an origin, so
 * there is no progress to load or save.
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

void
CheckPointReplicationOrigin(void)
{
}
