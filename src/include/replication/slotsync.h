/*
 * replication/slotsync.h
 *    Synchronisation of replication slots to a standby.
 */
#ifndef REPLICATION_SLOTSYNC_H
#define REPLICATION_SLOTSYNC_H

/* Size and create-or-attach of the slot-synchronisation worker's state in the main segment. */
Size SlotSyncShmemSize(void);
void SlotSyncShmemInit(void);

#endif /* REPLICATION_SLOTSYNC_H */
