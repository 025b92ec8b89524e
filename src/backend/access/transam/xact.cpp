/*
 * xact.cpp
 *    The transaction state machine.
 *
 * PLACEHOLDER until the transaction subsystem exists: no transaction is ever in progress,
 * so the process is always at the top level, never in parallel mode, and no transaction id
 * is ever assigned.
 */
#include "norvex.h"

#include "access/xact.h"

int
GetCurrentTransactionNestLevel(void)
{
    return 1;
}

TransactionId
GetTopTransactionIdIfAny(void)
{
    return InvalidTransactionId;
}

bool
IsInParallelMode(void)
{
    return false;
}

bool
IsTransactionState(void)
{
    return false;
}

bool
IsAbortedTransactionBlockState(void)
{
    return false;
}
