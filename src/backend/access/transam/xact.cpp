/*
 * xact.cpp
 *    The transaction state machine.
 *
 * PLACEHOLDER until the transaction subsystem exists: no transaction is ever in progress,
 * so no transaction id is ever assigned.
 */
#include "norvex.h"

#include "access/xact.h"

TransactionId
GetTopTransactionIdIfAny(void)
{
    return InvalidTransactionId;
}
