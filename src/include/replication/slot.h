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

/* Size and create-or-attach of the replication slots in the main segment. */
Size ReplicationSlotsShmemSize(void);
void ReplicationSlotsShmemInit(void);

#endif /* REPLICATION_SLOT_H */
