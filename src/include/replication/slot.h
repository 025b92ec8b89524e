/*
 * replication/slot.h
 *    Replication slots.
 *
 * PLACEHOLDER until replication slots exist: only the per-process set-up.
 */
#ifndef REPLICATION_SLOT_H
#define REPLICATION_SLOT_H

/* Registers the process's replication-slot clean-up at exit. */
void ReplicationSlotInitialize(void);

/* The slot this process holds, or null. */
struct ReplicationSlot;
extern QZ_EXPORT struct ReplicationSlot *MyReplicationSlot;
/* Releases the slot this process holds. */
void ReplicationSlotRelease(void);
/* Drops this process's temporary slots (only the synchronised ones when asked). */
void ReplicationSlotCleanup(bool synced_only);

/* Size and create-or-attach of the replication slots in the main segment. */
Size ReplicationSlotsShmemSize(void);
void ReplicationSlotsShmemInit(void);

#endif /* REPLICATION_SLOT_H */
