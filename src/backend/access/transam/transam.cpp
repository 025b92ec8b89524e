/*
 * transam.cpp
 *    The order of transaction ids and the committed/aborted lookups that every visibility
 *    check uses, with a one-entry cache of the last final status looked up.
 *
 * Relies on the commit log for statuses and on the subtransaction map to resolve a
 * sub-committed id through its parent.
 *
 * Invariant: only final statuses (committed, aborted) are cached; an in-progress or
 * sub-committed answer may change and is always read again.
 */
#include "norvex.h"

#include "access/clog.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "utils/snapmgr.h"

/* The last id whose final status was read, that status and its commit position. */
static TransactionId cachedFetchXid = InvalidTransactionId;
static XidStatus cachedFetchXidStatus;
static XLogRecPtr cachedCommitLSN;

bool
TransactionIdPrecedes(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 < id2;
    /* The signed difference decides within half the space in either direction. */
    return (int32) (id1 - id2) < 0;
}

bool
TransactionIdPrecedesOrEquals(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 <= id2;
    return (int32) (id1 - id2) <= 0;
}

bool
TransactionIdFollows(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 > id2;
    return (int32) (id1 - id2) > 0;
}

bool
TransactionIdFollowsOrEquals(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 >= id2;
    return (int32) (id1 - id2) >= 0;
}

static XidStatus
TransactionLogFetch(TransactionId transactionId)
{
    if (transactionId == cachedFetchXid)
        return cachedFetchXidStatus;

    if (!TransactionIdIsNormal(transactionId)) {
        if (TransactionIdEquals(transactionId, BootstrapTransactionId) ||
            TransactionIdEquals(transactionId, FrozenTransactionId))
            return TRANSACTION_STATUS_COMMITTED;
        return TRANSACTION_STATUS_ABORTED;
    }

    XLogRecPtr xidlsn;
    XidStatus xidstatus = TransactionIdGetStatus(transactionId, &xidlsn);

    if (xidstatus != TRANSACTION_STATUS_IN_PROGRESS &&
        xidstatus != TRANSACTION_STATUS_SUB_COMMITTED) {
        cachedFetchXid = transactionId;
        cachedFetchXidStatus = xidstatus;
        cachedCommitLSN = xidlsn;
    }
    return xidstatus;
}

/*
 * The parent of a sub-committed id, or 0 when the map has none (WARNING), which both
 * lookups treat as a transaction that did not commit.
 */
static TransactionId
sub_committed_parent(TransactionId transactionId)
{
    TransactionId parentXid = SubTransGetParent(transactionId);
    if (!TransactionIdIsValid(parentXid))
        elog(WARNING, "no qz_subtrans entry for subcommitted XID %u", transactionId);
    return parentXid;
}

bool
TransactionIdDidCommit(TransactionId transactionId)
{
    XidStatus xidstatus = TransactionLogFetch(transactionId);

    if (xidstatus == TRANSACTION_STATUS_COMMITTED)
        return true;

    if (xidstatus == TRANSACTION_STATUS_SUB_COMMITTED) {
        /* An id older than every snapshot whose parent never committed was left behind. */
        if (TransactionIdPrecedes(transactionId, TransactionXmin))
            return false;
        TransactionId parentXid = sub_committed_parent(transactionId);
        if (!TransactionIdIsValid(parentXid))
            return false;
        return TransactionIdDidCommit(parentXid);
    }
    return false;
}

bool
TransactionIdDidAbort(TransactionId transactionId)
{
    XidStatus xidstatus = TransactionLogFetch(transactionId);

    if (xidstatus == TRANSACTION_STATUS_ABORTED)
        return true;

    if (xidstatus == TRANSACTION_STATUS_SUB_COMMITTED) {
        if (TransactionIdPrecedes(transactionId, TransactionXmin))
            return true;
        TransactionId parentXid = sub_committed_parent(transactionId);
        if (!TransactionIdIsValid(parentXid))
            return true;
        return TransactionIdDidAbort(parentXid);
    }
    return false;
}

XLogRecPtr
TransactionIdGetCommitLSN(TransactionId xid)
{
    if (TransactionIdEquals(xid, cachedFetchXid))
        return cachedCommitLSN;
    if (!TransactionIdIsNormal(xid))
        return InvalidXLogRecPtr;

    XLogRecPtr result;
    (void) TransactionIdGetStatus(xid, &result);
    return result;
}

void
TransactionIdCommitTree(TransactionId xid, int nxids, TransactionId *xids)
{
    TransactionIdSetTreeStatus(xid, nxids, xids, TRANSACTION_STATUS_COMMITTED, InvalidXLogRecPtr);
}

void
TransactionIdAsyncCommitTree(TransactionId xid, int nxids, TransactionId *xids, XLogRecPtr lsn)
{
    TransactionIdSetTreeStatus(xid, nxids, xids, TRANSACTION_STATUS_COMMITTED, lsn);
}

void
TransactionIdAbortTree(TransactionId xid, int nxids, TransactionId *xids)
{
    TransactionIdSetTreeStatus(xid, nxids, xids, TRANSACTION_STATUS_ABORTED, InvalidXLogRecPtr);
}

TransactionId
TransactionIdLatest(TransactionId mainxid, int nxids, const TransactionId *xids)
{
    TransactionId result = mainxid;
    while (--nxids >= 0)
        if (TransactionIdPrecedes(result, xids[nxids]))
            result = xids[nxids];
    return result;
}
