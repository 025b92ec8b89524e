/*
 * procarray.cpp
 *    The shared array of the running processes' entries.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process array: no process has an
 * entry yet, so there is no connection to count and no transaction running.
 */
#include "norvex.h"

#include "storage/procarray.h"

int
CountUserBackends(Oid role_id)
{
    return 0;
}

int
CountDBConnections(Oid database_id)
{
    return 0;
}

bool
TransactionIdIsInProgress(TransactionId xid)
{
    return false;
}
