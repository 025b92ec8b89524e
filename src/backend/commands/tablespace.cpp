/*
 * tablespace.cpp
 *    Tablespaces.
 *
 * PLACEHOLDER until the tablespace commands exist: the hooks of default_tablespace and
 * temp_tablespaces, which accept every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_default_tablespace(char **newval, void **extra, GucSource source)
{
    return true;
}

bool
check_temp_tablespaces(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_temp_tablespaces(const char *newval, void *extra)
{
}
