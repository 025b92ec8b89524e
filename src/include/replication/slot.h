/*
 * replication/slot.h
 *    Replication slots.
 *
 * PLACEHOLDER until replication slots exist: only the per-process set-up.
 */
#ifndef REPLICATION_SLOT_H
#define REPLICATION_SLOT_H

#include "access/transam.h"
#include "access/xlogdefs.h"

/* Registers the process's replication-slot clean-up at exit. */
void ReplicationSlotInitialize(void);
/* Whether name is a valid slot name; if not, the error's SQLSTATE, message and hint. */
bool ReplicationSlotValidateNameInternal(const char *name, int *err_code, char **err_msg,
                                         char **err_hint);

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

/* Why slots are invalidated. */
typedef enum ReplicationSlotInvalidationCause
{
    RS_INVAL_NONE = 0,
    RS_INVAL_WAL_REMOVED = 1 << 0,
    RS_INVAL_HORIZON = 1 << 1,
    RS_INVAL_WAL_LEVEL = 1 << 2,
    RS_INVAL_IDLE_TIMEOUT = 1 << 3,
} ReplicationSlotInvalidationCause;

/* Loads the slots at start-up; writes the dirty ones at a checkpoint. */
void StartupReplicationSlots(void);
void CheckPointReplicationSlots(bool is_shutdown);
/* Invalidates slots for the causes; true when any was invalidated. */
bool InvalidateObsoleteReplicationSlots(uint32 possible_causes, XLogSegNo oldest_segno,
                                        Oid dboid, TransactionId snapshot_conflict_horizon);

#endif /* REPLICATION_SLOT_H */
