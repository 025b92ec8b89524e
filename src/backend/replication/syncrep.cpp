/*
 * syncrep.cpp
 *    Synchronous replication.
 *
 * PLACEHOLDER until replication exists: the hooks of synchronous_standby_names and
 * synchronous_commit, which accept every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_synchronous_standby_names(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_synchronous_standby_names(const char *newval, void *extra)
{
}

void
assign_synchronous_commit(int newval, void *extra)
{
}
