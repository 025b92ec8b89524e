/*
 * origin.cpp
 *    Replication origins: how far changes from other systems have been applied.
 *
 * PLACEHOLDER until this area is built: the replication-origin states takes no room in the
 * main segment and holds nothing yet.
 */
#include "norvex.h"

#include "replication/origin.h"

Size
ReplicationOriginShmemSize(void)
{
    return 0;
}

void
ReplicationOriginShmemInit(void)
{
}
