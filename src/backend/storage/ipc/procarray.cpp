/*
 * procarray.cpp
 *    The shared array of the running processes' entries.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process array: entering and
 * leaving it change nothing, so there is no connection to count; its area of the main
 * segment takes no room and holds nothing yet.
 */
#include "norvex.h"

#include "storage/proc.h"
#include "storage/procarray.h"

void
ProcArrayAdd(QZPROC *proc)
{
    Assert(proc != nullptr);
}

void
ProcArrayRemove(QZPROC *proc, TransactionId latest_xid)
{
    Assert(proc != nullptr);
}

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

Size
ProcArrayShmemSize(void)
{
    return 0;
}

void
ProcArrayShmemInit(void)
{
}
