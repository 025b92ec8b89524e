/*
 * backend_startup.cpp
 *    Start-up of a connection's server process.
 *
 * PLACEHOLDER until connection handling exists: the hooks of log_connections, which accept
 * every value.
 */
#include "norvex.h"

#include "utils/guc_hooks.h"

bool
check_log_connections(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_log_connections(const char *newval, void *extra)
{
}
