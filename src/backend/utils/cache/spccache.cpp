/*
 * spccache.cpp
 *    Per-tablespace settings, cached.
 *
 * PLACEHOLDER until the tablespace cache exists: no tablespace carries options of its own,
 * so each setting is the server-wide one.
 */
#include "norvex.h"

#include "utils/guc_vars.h"
#include "utils/spccache.h"

int
get_tablespace_io_concurrency(Oid spcid)
{
    return effective_io_concurrency;
}

int
get_tablespace_maintenance_io_concurrency(Oid spcid)
{
    return maintenance_io_concurrency;
}
