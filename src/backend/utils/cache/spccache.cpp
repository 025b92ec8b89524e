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

void
get_tablespace_page_costs(Oid spcid, double *spc_random_page_cost, double *spc_seq_page_cost)
{
    if (spc_random_page_cost != nullptr)
        *spc_random_page_cost = random_page_cost;
    if (spc_seq_page_cost != nullptr)
        *spc_seq_page_cost = seq_page_cost;
}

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
