/*
 * transam.cpp
 *    Transaction identifiers and the commit log's answers about them.
 *
 * PLACEHOLDER until the transaction subsystem exists: no transaction has run yet, so only
 * the bootstrap (1) and frozen (2) identifiers count as committed.
 */
#include "norvex.h"

#include "access/transam.h"

bool
TransactionIdDidCommit(TransactionId xid)
{
    return xid == 1 || xid == 2;
}
