/*
 * procarray.cpp
 *    The shared array of the running processes' entries.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the process array: entering and
 * leaving it change nothing, so there is no connection to count; its area of the main
 * segment takes no room and holds nothing yet. Processes are found by a scan of the entry
 * array. Without the array only the process's own
 * transaction is known to be running: an id is in progress when it is the entry's
 * transaction id or one of its cached subtransaction ids, and the commit log does not yet
 * give it a final status.
 */
#include "norvex.h"

#include "miscadmin.h"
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

QZPROC *
ProcNumberGetProc(int n)
{
    if (n < 0 || (uint32) n >= ProcGlobal->allProcCount)
        return nullptr;
    QZPROC *proc = &ProcGlobal->allProcs[n];
    return proc->pid == 0 ? nullptr : proc;
}

QZPROC *
BackendPidGetProcWithLock(int pid)
{
    if (pid == 0)
        return nullptr;
    for (int n = 0; n < MaxBackends; n++) {
        if (ProcGlobal->allProcs[n].pid == pid)
            return &ProcGlobal->allProcs[n];
    }
    return nullptr;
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
