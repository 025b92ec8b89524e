/*
 * slot.cpp
 *    Replication slots.
 *
 * PLACEHOLDER until replication slots exist: the hooks of synchronized_standby_slots, which
 * accept every value.
 */
#include "norvex.h"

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
