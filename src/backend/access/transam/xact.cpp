/*
 * xact.cpp
 *    The transaction state machine.
 *
 * PLACEHOLDER until the transaction subsystem exists: no transaction is ever in progress,
 * so the process is always at the top level (subtransaction 1), never in parallel mode, no
 * transaction id is ever assigned, the command is always the first, starting a transaction
 * command only reads the invalidation queue, committing changes nothing and aborting has
 * nothing to abort. Statement start times are kept; since each statement would run in a
 * transaction of its own, a transaction starts with its statement. The ids of the current
 * transaction are those its process entry advertises; asking for the current id assigns a
 * top-level id there when it has none (no subtransaction can be open). Tests may make the
 * process look as if inside a transaction (placeholder_set_transaction_state).
 */
#include "norvex.h"

#include "access/xact.h"
#include "storage/proc.h"
#include "utils/inval.h"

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
    return MyProc != nullptr ? MyProc->xid : InvalidTransactionId;
}

bool
IsInParallelMode(void)
{
    return false;
}

static bool placeholder_in_transaction = false;

bool
IsTransactionState(void)
{
    return placeholder_in_transaction;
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
    AcceptInvalidationMessages();
}

bool
TransactionIdIsCurrentTransactionId(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid) || MyProc == nullptr)
        return false;
    if (xid == MyProc->xid)
        return true;
    for (int i = 0; i < MyProc->subxidState.count; i++) {
        if (MyProc->subxids[i] == xid)
            return true;
    }
    return false;
}

bool
IsTransactionOrTransactionBlock(void)
{
    return placeholder_in_transaction;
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

CommandId
GetCurrentCommandId(bool used)
{
    return FirstCommandId;
}

int MyXactFlags = 0;
TransactionId CheckXidAlive = InvalidTransactionId;
bool bsysscan = false;

bool
TransactionStartedDuringRecovery(void)
{
    return false;
}

void
placeholder_set_transaction_state(bool in_transaction)
{
    placeholder_in_transaction = in_transaction;
}

TransactionId
GetCurrentTransactionIdIfAny(void)
{
    return MyProc != nullptr ? MyProc->xid : InvalidTransactionId;
}

bool
IsSubxactTopXidLogPending(void)
{
    return false;
}

void
MarkSubxactTopXidLogged(void)
{
}

void
MarkCurrentTransactionIdLoggedIfAny(void)
{
}

char
TransactionBlockStatusCode(void)
{
    return 'I';
}

TransactionId
GetCurrentTransactionId(void)
{
    if (MyProc != nullptr && TransactionIdIsValid(MyProc->xid))
        return MyProc->xid;
    return XidFromFullTransactionId(GetNewTransactionId(false));
}

TransactionId
GetTopTransactionId(void)
{
    return GetCurrentTransactionId();
}
