/*
 * twophase.cpp
 *    Prepared transactions (two-phase commit).
 *
 * PLACEHOLDER until this area is built: the prepared-transaction state takes no room in the
 * main segment and holds nothing yet; no transaction can be prepared, so no dummy entry
 * carries a transaction and no state file takes records.
 */
#include "norvex.h"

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

void
RegisterTwoPhaseRecord(uint8 rmid, uint16 info, const void *data, uint32 len)
{
    elog(ERROR, "prepared transactions are not supported yet");
}
