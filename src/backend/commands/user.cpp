/*
 * user.cpp
 *    Roles.
 *
 * PLACEHOLDER until the role commands exist: the hooks of createrole_self_grant, which
 * accept every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_createrole_self_grant(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_createrole_self_grant(const char *newval, void *extra)
{
}
