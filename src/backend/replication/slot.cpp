/*
 * slot.cpp
 *    Replication slots.
 *
 * PLACEHOLDER until replication slots exist: the hooks of synchronized_standby_slots, which
 * accept every value; a process can hold no slot, so there is nothing to release, drop or
 * clean up at exit, nothing to load at start-up, write at a checkpoint or invalidate.
 * Its area of the main segment (the replication slots) takes no room and holds nothing yet.
 */
#include "norvex.h"

#include "replication/slot.h"
#include "utils/guc_hooks.h"

bool
check_synchronized_standby_slots(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_synchronized_standby_slots(const char *newval, void *extra)
{
}

void
ReplicationSlotInitialize(void)
{
}

Size
ReplicationSlotsShmemSize(void)
{
    return 0;
}

void
ReplicationSlotsShmemInit(void)
{
}

struct ReplicationSlot *MyReplicationSlot = nullptr;

void
ReplicationSlotRelease(void)
{
}

void
StartupReplicationSlots(void)
{
}

void
ReplicationSlotCleanup(bool synced_only)
{
}

void
CheckPointReplicationSlots(bool is_shutdown)
{
}

bool
InvalidateObsoleteReplicationSlots(uint32 possible_causes, XLogSegNo oldest_segno, Oid dboid,
                                   TransactionId snapshot_conflict_horizon)
{
    return false;
}

bool
ReplicationSlotValidateNameInternal(const char *name, int *err_code, char **err_msg,
                                    char **err_hint)
{
    *err_hint = nullptr;
    if (strlen(name) == 0) {
        *err_code = ERRCODE_INVALID_NAME;
        *err_msg = psprintf("replication slot name \"%s\" is too short", name);
        return false;
    }
    if (strlen(name) >= NAMEDATALEN) {
        *err_code = ERRCODE_NAME_TOO_LONG;
        *err_msg = psprintf("replication slot name \"%s\" is too long", name);
        return false;
    }
    for (const char *c = name; *c != '\0'; c++) {
        if ((*c < 'a' || *c > 'z') && (*c < '0' || *c > '9') && *c != '_') {
            *err_code = ERRCODE_INVALID_NAME;
            *err_msg = psprintf("replication slot name \"%s\" contains invalid character", name);
            *err_hint = psprintf("Replication slot names may only contain lower case letters, "
                                 "numbers, and the underscore character.");
            return false;
        }
    }
    return true;
}
