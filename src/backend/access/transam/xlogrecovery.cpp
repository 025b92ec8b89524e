/*
 * xlogrecovery.cpp
 *    Recovery and its targets.
 *
 * PLACEHOLDER until recovery exists: the hooks of the recovery-target settings and of
 * primary_slot_name, which accept every value; recovery never reaches consistency, as it
 * never runs. Its area of the main segment (the recovery state) takes no room and holds
 * nothing yet.
 */
#include "norvex.h"

#include "access/xlogrecovery.h"

#include "utils/guc_hooks.h"

bool reachedConsistency = false;

bool
check_recovery_target(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target(const char *newval, void *extra)
{
}

bool
check_recovery_target_xid(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_xid(const char *newval, void *extra)
{
}

bool
check_recovery_target_time(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_time(const char *newval, void *extra)
{
}

bool
check_recovery_target_name(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_name(const char *newval, void *extra)
{
}

bool
check_recovery_target_lsn(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_lsn(const char *newval, void *extra)
{
}

bool
check_recovery_target_timeline(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_recovery_target_timeline(const char *newval, void *extra)
{
}

bool
check_primary_slot_name(char **newval, void **extra, GucSource source)
{
    return true;
}

Size
XLogRecoveryShmemSize(void)
{
    return 0;
}

void
XLogRecoveryShmemInit(void)
{
}
