/*
 * transam.cpp
 *    Transaction identifiers and the commit log's answers about them.
 *
 * PLACEHOLDER until the transaction subsystem exists: the wraparound-aware order of
 * identifiers, which needs no commit log; no transaction has run yet, so only the bootstrap
 * and frozen identifiers count as committed, and none is known aborted.
 */
#include "norvex.h"

#include "access/transam.h"

bool
TransactionIdPrecedes(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 < id2;

    /* The signed difference decides within half the space in either direction. */
    int32 diff = (int32) (id1 - id2);
    return diff < 0;
}

bool
TransactionIdPrecedesOrEquals(TransactionId id1, TransactionId id2)
{
    return id1 == id2 || TransactionIdPrecedes(id1, id2);
}

bool
TransactionIdFollows(TransactionId id1, TransactionId id2)
{
    return TransactionIdPrecedes(id2, id1);
}

bool
TransactionIdFollowsOrEquals(TransactionId id1, TransactionId id2)
{
    return id1 == id2 || TransactionIdPrecedes(id2, id1);
}

bool
TransactionIdDidAbort(TransactionId transactionId)
{
    return false;
}

bool
TransactionIdDidCommit(TransactionId xid)
{
    return xid == BootstrapTransactionId || xid == FrozenTransactionId;
}
