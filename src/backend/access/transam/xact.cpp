/*
 * xact.cpp
 *    The transaction state machine.
 *
 * PLACEHOLDER until the transaction subsystem exists: no transaction is ever in progress,
 * so the process is always at the top level (subtransaction 1), never in parallel mode, no
 * transaction id is ever assigned, starting and committing a transaction command changes
 * nothing and aborting has nothing to abort. Statement start times are kept; since each
 * statement would run in a transaction of its own, a transaction starts with its statement.
 */
#include "norvex.h"

#include "access/xact.h"

static TimestampTz statement_start_timestamp = 0;

int
GetCurrentTransactionNestLevel(void)
{
    return 1;
}

/* No transaction has run yet, so there is no latest identifier. */
TransactionId
GetStableLatestTransactionId(void)
{
    return InvalidTransactionId;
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

SubTransactionId
GetCurrentSubTransactionId(void)
{
    return TopSubTransactionId;
}

void
SetCurrentStatementStartTimestamp(void)
{
    statement_start_timestamp = GetCurrentTimestamp();
}

TimestampTz
GetCurrentStatementStartTimestamp(void)
{
    return statement_start_timestamp;
}

TimestampTz
GetCurrentTransactionStartTimestamp(void)
{
    return statement_start_timestamp;
}

void
StartTransactionCommand(void)
{
}

void
CommitTransactionCommand(void)
{
}

void
AbortOutOfAnyTransaction(void)
{
}

bool
IsAbortedTransactionBlockState(void)
{
    return false;
}

char
TransactionBlockStatusCode(void)
{
    return 'I';
}
