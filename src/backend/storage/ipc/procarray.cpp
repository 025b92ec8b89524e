/*
 * procarray.cpp
 *    The shared array of the running processes' entries.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process array: entering and
 * leaving it change nothing, so there is no connection to count; its area of the main
 * segment takes no room and holds nothing yet. Without the array only the process's own
 * transaction is known to be running: an id is in progress when it is the entry's
 * transaction id or one of its cached subtransaction ids, and the commit log does not yet
 * give it a final status.
 */
#include "norvex.h"

#include "storage/proc.h"
#include "storage/procarray.h"

#include "access/transam.h"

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

bool
TransactionIdIsInProgress(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid) || MyProc == nullptr)
        return false;
    bool own = MyProc->xid == xid;
    for (int i = 0; !own && i < MyProc->subxidState.count; i++)
        own = MyProc->subxids[i] == xid;
    return own && !TransactionIdDidCommit(xid) && !TransactionIdDidAbort(xid);
}
