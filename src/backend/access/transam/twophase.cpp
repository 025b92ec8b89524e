/*
 * twophase.cpp
 *    Prepared transactions (two-phase commit).
 *
 * PLACEHOLDER until this area is built: the prepared-transaction state takes no room in the
 * main segment and holds nothing yet. No transaction can be prepared, so there is no state
 * file to add a record to and no prepared transaction has a dummy process: both raise, and
 * no virtual transaction id is carried by a prepared transaction. There are no state files
 * to restore at start-up or to write at a checkpoint.
 * PLACEHOLDER for what standby replay calls: no state file can exist, so no transaction id
 * belongs to a prepared transaction.
 * PLACEHOLDER for what the transaction manager calls: reserving a global id always refuses
 * (prepared transactions disabled), so there is never an entry to release or remove, and a
 * prepare record cannot be replayed.
 */
#include "norvex.h"

#include "access/transam.h"

#include "access/twophase.h"
#include "storage/proc.h"

Size
TwoPhaseShmemSize(void)
{
    return 0;
}

void
TwoPhaseShmemInit(void)
{
}

void
RegisterTwoPhaseRecord(uint8 rmid, uint16 info, const void *data, uint32 len)
{
    elog(ERROR, "prepared transactions are not available in this build yet");
}

ProcNumber
TwoPhaseGetDummyProcNumber(TransactionId xid, bool lock_held)
{
    elog(ERROR, "failed to find dummy process for prepared transaction %u", xid);
}

QZPROC *
TwoPhaseGetDummyProc(TransactionId xid, bool lock_held)
{
    elog(ERROR, "failed to find dummy QZPROC for xid %u", xid);
}

TransactionId
TwoPhaseGetXidByVirtualXID(VirtualXactId vxid, bool *have_more)
{
    *have_more = false;
    return InvalidTransactionId;
}

bool
StandbyTransactionIdIsPrepared(TransactionId xid)
{
    return false;
}

void
restoreTwoPhaseData(void)
{
}

/* No prepared transaction: the oldest is the next transaction id. */
TransactionId
PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p)
{
    if (xids_p != nullptr)
        *xids_p = nullptr;
    if (nxids_p != nullptr)
        *nxids_p = 0;
    return XidFromFullTransactionId(TransamVariables->nextFullXid);
}

void
RecoverPreparedTransactions(void)
{
}

void
CheckPointTwoPhase(XLogRecPtr redo_horizon)
{
}

void
AtAbort_Twophase(void)
{
}

GlobalTransaction
MarkAsPreparing(FullTransactionId fxid, const char *gid, TimestampTz prepared_at, Oid owner,
                Oid databaseid)
{
    if (strlen(gid) >= 200)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("transaction identifier \"%s\" is too long", gid));
    ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
            errmsg("prepared transactions are disabled"),
            errhint("Set \"max_prepared_transactions\" to a nonzero value."));
}

void
PrepareRedoAdd(const char *buf, XLogRecPtr start_lsn, XLogRecPtr end_lsn, RepOriginId origin_id)
{
    elog(ERROR, "prepared transactions are not available in this build yet");
}

void
PrepareRedoRemove(TransactionId xid, bool giveWarning)
{
}
