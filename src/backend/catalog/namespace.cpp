/*
 * namespace.cpp
 *    Name lookup along the search path.
 *
 * PLACEHOLDER until the system catalog exists: the hooks of search_path, which accept every
 * value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_search_path(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_search_path(const char *newval, void *extra)
{
}
