/*
 * varsup.cpp
 *    The shared counters from which transaction ids and object ids are assigned, and the
 *    wrap-around limits derived from the oldest unfrozen transaction id.
 *
 * Relies on the status logs, which are extended before an id is handed out, and on the
 * process entries, where a new id is published before "XidGen" is released.
 *
 * Invariants:
 *  - the next id only moves after the commit log, commit timestamps and subtransaction map
 *    have pages for it: an extension that fails leaves the counter where it was;
 *  - a new top-level id is in the process entry before anybody can be handed a later one;
 *    a new subtransaction id is in the entry's cache before the cache's count says so;
 *  - object ids are logged 8,192 ahead of use, so none is reused after a crash.
 */
#include "norvex.h"

#include "access/clog.h"
#include "access/commit_ts.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlogutils.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "storage/pmsignal.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "utils/guc_vars.h"

/* Object ids logged ahead of use. */
#define VAR_OID_PREFETCH 8192

TransamVariablesData *TransamVariables = nullptr;

Size
VarsupShmemSize(void)
{
    return sizeof(TransamVariablesData);
}

void
VarsupShmemInit(void)
{
    bool found;
    TransamVariables =
        (TransamVariablesData *) ShmemInitStruct("TransamVariables", sizeof(TransamVariablesData),
                                                 &found);
    if (!found)
        memset(TransamVariables, 0, sizeof(TransamVariablesData));
}

/* Raised when a limit is met: the name of the database, or null when it cannot be found. */
static char *
oldest_database_name(Oid oldest_datoid)
{
    return IsTransactionState() ? get_database_name(oldest_datoid) : nullptr;
}

static const char *const wraparound_hint =
    "Execute a database-wide VACUUM in that database.\n"
    "You might also need to commit or roll back old prepared transactions, or drop stale "
    "replication slots.";
static const char *const xid_warn_hint =
    "To avoid XID assignment failures, execute a database-wide VACUUM in that database.\n"
    "You might also need to commit or roll back old prepared transactions, or drop stale "
    "replication slots.";

/* Enforces the stop limit and gives the warning, with "XidGen" released. */
static void
check_xid_limits(TransactionId xid)
{
    TransactionId xidWarnLimit = TransamVariables->xidWarnLimit;
    TransactionId xidStopLimit = TransamVariables->xidStopLimit;
    TransactionId xidWrapLimit = TransamVariables->xidWrapLimit;
    Oid oldest_datoid = TransamVariables->oldestXidDatabase;
    LWLockRelease(XidGenLock);

    /* At most one signal per 65,536 ids, to keep the launcher from being flooded. */
    if (IsUnderOverhold && (xid % 65536) == 0)
        SendOverholdSignal(OH_START_AUTOVAC_LAUNCHER);

    if (IsUnderOverhold && TransactionIdFollowsOrEquals(xid, xidStopLimit)) {
        char *oldest_datname = get_database_name(oldest_datoid);
        if (oldest_datname != nullptr)
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("database is not accepting commands that assign new transaction IDs "
                           "to avoid wraparound data loss in database \"%s\"",
                           oldest_datname),
                    errhint("%s", wraparound_hint));
        else
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("database is not accepting commands that assign new transaction IDs "
                           "to avoid wraparound data loss in database with OID %u",
                           oldest_datoid),
                    errhint("%s", wraparound_hint));
    } else if (TransactionIdFollowsOrEquals(xid, xidWarnLimit)) {
        char *oldest_datname = get_database_name(oldest_datoid);
        if (oldest_datname != nullptr)
            ereport(WARNING,
                    errmsg("database \"%s\" must be vacuumed within %u transactions",
                           oldest_datname, xidWrapLimit - xid),
                    errhint("To avoid transaction ID assignment failures, execute a "
                            "database-wide VACUUM in that database.\n"
                            "You might also need to commit or roll back old prepared "
                            "transactions, or drop stale replication slots."));
        else
            ereport(WARNING,
                    errmsg("database with OID %u must be vacuumed within %u transactions",
                           oldest_datoid, xidWrapLimit - xid),
                    errhint("%s", xid_warn_hint));
    }

    LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
}

FullTransactionId
GetNewTransactionId(bool isSubXact)
{
    if (IsInParallelMode())
        elog(ERROR, "cannot assign TransactionIds during a parallel operation");

    if (IsBootstrapProcessingMode()) {
        Assert(!isSubXact);
        if (MyProc != nullptr) {
            MyProc->xid = BootstrapTransactionId;
            if (MyProc->denseIndex >= 0)
                ProcGlobal->xids[MyProc->denseIndex] = BootstrapTransactionId;
        }
        return FullTransactionIdFromEpochAndXid(0, BootstrapTransactionId);
    }

    if (RecoveryInProgress())
        elog(ERROR, "cannot assign TransactionIds during recovery");

    LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
    FullTransactionId full_xid = TransamVariables->nextFullXid;
    TransactionId xid = XidFromFullTransactionId(full_xid);

    if (TransactionIdFollowsOrEquals(xid, TransamVariables->xidVacuumLimit)) {
        check_xid_limits(xid);
        full_xid = TransamVariables->nextFullXid;
        xid = XidFromFullTransactionId(full_xid);
    }

    /* Pages first: if one of these fails, the counter has not moved. */
    ExtendCLOG(xid);
    ExtendCommitTs(xid);
    ExtendSUBTRANS(xid);

    FullTransactionIdAdvance(&TransamVariables->nextFullXid);

    /*
     * Published before XidGen is released, so no later id is seen without this one: in the
     * entry and in its slot of the dense mirrors, which snapshots read.
     */
    if (MyProc != nullptr) {
        int dense = MyProc->denseIndex;
        if (!isSubXact) {
            MyProc->xid = xid;
            if (dense >= 0)
                ProcGlobal->xids[dense] = xid;
        } else {
            int nxids = MyProc->subxidState.count;
            if (nxids < QZPROC_MAX_CACHED_SUBXIDS) {
                MyProc->subxids[nxids] = xid;
                __atomic_thread_fence(__ATOMIC_RELEASE);
                MyProc->subxidState.count = (uint8) (nxids + 1);
            } else
                MyProc->subxidState.overflowed = true;
            if (dense >= 0)
                ProcGlobal->subxidStates[dense] = MyProc->subxidState;
        }
    }

    LWLockRelease(XidGenLock);
    return full_xid;
}

FullTransactionId
ReadNextFullTransactionId(void)
{
    LWLockAcquire(XidGenLock, LWMODE_SHARED);
    FullTransactionId full_xid = TransamVariables->nextFullXid;
    LWLockRelease(XidGenLock);
    return full_xid;
}

void
AdvanceNextFullTransactionIdPastXid(TransactionId xid)
{
    Assert(InRecovery || !IsUnderOverhold);

    /* Only the startup process moves the counter now, so reading it unlocked is safe. */
    FullTransactionId next = TransamVariables->nextFullXid;
    if (!TransactionIdFollowsOrEquals(xid, XidFromFullTransactionId(next)))
        return;

    TransactionId next_xid = xid + 1;
    if (next_xid < FirstNormalTransactionId)
        next_xid = FirstNormalTransactionId;
    uint32 epoch = EpochFromFullTransactionId(next);
    if (next_xid < XidFromFullTransactionId(next))
        epoch++;

    LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(epoch, next_xid);
    LWLockRelease(XidGenLock);
}

void
AdvanceOldestClogXid(TransactionId oldest_datfrozenxid)
{
    LWLockAcquire(XactTruncationLock, LWMODE_EXCLUSIVE);
    if (TransactionIdPrecedes(TransamVariables->oldestClogXid, oldest_datfrozenxid))
        TransamVariables->oldestClogXid = oldest_datfrozenxid;
    LWLockRelease(XactTruncationLock);
}

void
SetTransactionIdLimit(TransactionId oldest_datfrozenxid, Oid oldest_datoid)
{
    Assert(TransactionIdIsNormal(oldest_datfrozenxid));

    /* Half the id space after the oldest; each step skips the special ids. */
    TransactionId xidWrapLimit = oldest_datfrozenxid + (MaxTransactionId >> 1);
    if (xidWrapLimit < FirstNormalTransactionId)
        xidWrapLimit += FirstNormalTransactionId;

    TransactionId xidStopLimit = xidWrapLimit - 3000000;
    if (xidStopLimit < FirstNormalTransactionId)
        xidStopLimit -= FirstNormalTransactionId;

    TransactionId xidWarnLimit = xidWrapLimit - 40000000;
    if (xidWarnLimit < FirstNormalTransactionId)
        xidWarnLimit -= FirstNormalTransactionId;

    TransactionId xidVacLimit = oldest_datfrozenxid + autovacuum_freeze_max_age;
    if (xidVacLimit < FirstNormalTransactionId)
        xidVacLimit += FirstNormalTransactionId;

    LWLockAcquire(XidGenLock, LWMODE_EXCLUSIVE);
    TransamVariables->oldestXid = oldest_datfrozenxid;
    TransamVariables->xidVacuumLimit = xidVacLimit;
    TransamVariables->xidWarnLimit = xidWarnLimit;
    TransamVariables->xidStopLimit = xidStopLimit;
    TransamVariables->xidWrapLimit = xidWrapLimit;
    TransamVariables->oldestXidDatabase = oldest_datoid;
    TransactionId curXid = XidFromFullTransactionId(TransamVariables->nextFullXid);
    LWLockRelease(XidGenLock);

    ereport(DEBUG1, errmsg_internal("transaction ID wrap limit is %u, limited by database with OID %u",
                                    xidWrapLimit, oldest_datoid));

    if (TransactionIdFollowsOrEquals(curXid, xidVacLimit) && IsUnderOverhold && !InRecovery)
        SendOverholdSignal(OH_START_AUTOVAC_LAUNCHER);

    if (TransactionIdFollowsOrEquals(curXid, xidWarnLimit) && !InRecovery) {
        char *oldest_datname = oldest_database_name(oldest_datoid);
        if (oldest_datname != nullptr)
            ereport(WARNING,
                    errmsg("database \"%s\" must be vacuumed within %u transactions",
                           oldest_datname, xidWrapLimit - curXid),
                    errhint("%s", xid_warn_hint));
        else
            ereport(WARNING,
                    errmsg("database with OID %u must be vacuumed within %u transactions",
                           oldest_datoid, xidWrapLimit - curXid),
                    errhint("%s", xid_warn_hint));
    }
}

bool
ForceTransactionIdLimitUpdate(void)
{
    LWLockAcquire(XidGenLock, LWMODE_SHARED);
    TransactionId nextXid = XidFromFullTransactionId(TransamVariables->nextFullXid);
    TransactionId xidVacLimit = TransamVariables->xidVacuumLimit;
    TransactionId oldestXid = TransamVariables->oldestXid;
    Oid oldestXidDB = TransamVariables->oldestXidDatabase;
    LWLockRelease(XidGenLock);

    if (!TransactionIdIsNormal(oldestXid))
        return true;
    if (!TransactionIdIsValid(xidVacLimit))
        return true;
    if (TransactionIdFollowsOrEquals(nextXid, xidVacLimit))
        return true;
    char *name = get_database_name(oldestXidDB);
    if (name == nullptr)
        return true;
    pfree(name);
    return false;
}

Oid
GetNewObjectId(void)
{
    if (RecoveryInProgress())
        elog(ERROR, "cannot assign OIDs during recovery");

    LWLockAcquire(OidGenLock, LWMODE_EXCLUSIVE);

    /*
     * Below the first normal id: after wrap-around, or the first assignment after bootstrap.
     * Bootstrap and single-user mode may still hand out ids from 10,000 on.
     */
    if (TransamVariables->nextObjectId < (Oid) FirstNormalObjectId) {
        if (IsUnderOverhold) {
            TransamVariables->nextObjectId = FirstNormalObjectId;
            TransamVariables->oidsLogged = 0;
        } else if (TransamVariables->nextObjectId < (Oid) FirstGenbkiObjectId) {
            TransamVariables->nextObjectId = FirstGenbkiObjectId;
            TransamVariables->oidsLogged = 0;
        }
    }

    if (TransamVariables->oidsLogged == 0) {
        XLogPutNextOid(TransamVariables->nextObjectId + VAR_OID_PREFETCH);
        TransamVariables->oidsLogged = VAR_OID_PREFETCH;
    }

    Oid result = TransamVariables->nextObjectId;
    TransamVariables->nextObjectId++;
    TransamVariables->oidsLogged--;

    LWLockRelease(OidGenLock);
    return result;
}

void
StopGeneratingPinnedObjectIds(void)
{
    if (IsUnderOverhold)
        elog(ERROR, "cannot advance OID counter anymore");

    LWLockAcquire(OidGenLock, LWMODE_EXCLUSIVE);
    if (TransamVariables->nextObjectId > (Oid) FirstUnpinnedObjectId) {
        Oid current = TransamVariables->nextObjectId;
        LWLockRelease(OidGenLock);
        elog(ERROR, "too late to advance OID counter to %u, it is now %u",
             (Oid) FirstUnpinnedObjectId, current);
    }
    TransamVariables->nextObjectId = FirstUnpinnedObjectId;
    TransamVariables->oidsLogged = 0;
    LWLockRelease(OidGenLock);
}
