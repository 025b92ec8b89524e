/*
 * slotsync.cpp
 *    Synchronisation of replication slots to a standby.
 *
 * PLACEHOLDER until this area is built: the slot-synchronisation worker's state takes no
 * room in the main segment and holds nothing yet.
 */
#include "norvex.h"

#include "replication/slotsync.h"

Size
SlotSyncShmemSize(void)
{
    return 0;
}

void
SlotSyncShmemInit(void)
{
}
