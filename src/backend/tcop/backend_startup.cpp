/*
 * backend_startup.cpp
 *    Start-up of a connection's server process.
 *
 * PLACEHOLDER until connection handling exists: the hooks of log_connections, which accept
 * every value and so ask for nothing to be logged; the connection timing record.
 */
#include "norvex.h"

#include "tcop/backend_startup.h"

uint32 log_connections = 0;
ConnectionTiming conn_timing;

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
