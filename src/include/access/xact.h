/*
 * access/xact.h
 *    The transaction state of the process as other subsystems see it.
 *
 * PLACEHOLDER until the transaction subsystem exists: only the services the runtime core
 * and the type functions call are declared (see xact.cpp).
 */
#ifndef ACCESS_XACT_H
#define ACCESS_XACT_H

#include "access/transam.h"
#include "utils/snapshot.h"
#include "utils/timestamp.h"

/* Identifier of a subtransaction within its top-level transaction; the top level is 1. */
typedef uint32 SubTransactionId;
#define InvalidSubTransactionId ((SubTransactionId) 0)
#define TopSubTransactionId ((SubTransactionId) 1)

/* Isolation levels (XactIsoLevel). */
#define XACT_READ_UNCOMMITTED 0
#define XACT_READ_COMMITTED 1
#define XACT_REPEATABLE_READ 2
#define XACT_SERIALIZABLE 3
/* The isolation level of the current transaction is the setting's variable XactIsoLevel. */

/*
 * The current transaction's identifier when it has one, else the latest completed
 * identifier, taken once per transaction so that repeated calls agree.
 */
TransactionId GetStableLatestTransactionId(void);

/* The current transaction nesting level: 1 at top level, higher inside subtransactions. */
int GetCurrentTransactionNestLevel(void);

/*
 * The current (sub)transaction's id, and the top-level one, assigning them when the
 * transaction has none yet (it is about to write).
 */
TransactionId GetCurrentTransactionId(void);
TransactionId GetTopTransactionId(void);

/* The top-level transaction id if one has been assigned, else 0; never assigns one. */
TransactionId GetTopTransactionIdIfAny(void);

/* Whether xid is the current transaction or one of its live subtransactions. */
bool TransactionIdIsCurrentTransactionId(TransactionId xid);
/* The current (sub)transaction's id if one has been assigned, else 0; never assigns one. */
TransactionId GetCurrentTransactionIdIfAny(void);

/*
 * Whether a record must carry the top-level transaction id because the current
 * subtransaction's id was assigned but its top level not yet logged with it; and marking
 * the ids logged once a record carried them.
 */
bool IsSubxactTopXidLogPending(void);
void MarkSubxactTopXidLogged(void);
void MarkCurrentTransactionIdLoggedIfAny(void);

/* True inside a transaction command or a transaction block. */
bool IsTransactionOrTransactionBlock(void);

/* True while the transaction is in parallel mode (leader or worker). */
bool IsInParallelMode(void);

/* True while a transaction is in progress and catalog access is allowed. */
bool IsTransactionState(void);

/* The current subtransaction (TopSubTransactionId at the top level). */
SubTransactionId GetCurrentSubTransactionId(void);

/* The start time of the current statement, and setting it to now. */
void SetCurrentStatementStartTimestamp(void);
TimestampTz GetCurrentStatementStartTimestamp(void);
/* The start time of the current transaction: the same for every call within it. */
TimestampTz GetCurrentTransactionStartTimestamp(void);

/* Start and commit of a transaction command (the start-up transaction of a session). */
void StartTransactionCommand(void);
void CommitTransactionCommand(void);

/* Aborts the current transaction and all its subtransactions, whatever their state. */
void AbortOutOfAnyTransaction(void);

/* True when the transaction block has failed and awaits rollback: no catalog access, no
 * output functions. */
bool IsAbortedTransactionBlockState(void);

/* The current command's id; with used, the command is marked as having written with it. */
CommandId GetCurrentCommandId(bool used);

/* Bits of MyXactFlags: what the current transaction has done that matters at its end. */
#define XACT_FLAGS_ACCESSEDTEMPNAMESPACE 0x0001 /* touched a temporary object */

extern QZ_EXPORT int MyXactFlags;

/*
 * Logical decoding of an in-progress transaction: CheckXidAlive names it (0 otherwise), and
 * bsysscan is set while a catalog scan runs, the only kind of table access allowed then.
 */
extern QZ_EXPORT TransactionId CheckXidAlive;
extern QZ_EXPORT bool bsysscan;

/* True when the transaction started while the server was in recovery. */
bool TransactionStartedDuringRecovery(void);

/*
 * PLACEHOLDER ONLY, removed with it: makes IsTransactionState answer in_transaction until the
 * transaction state machine exists (tests set it).
 */
void placeholder_set_transaction_state(bool in_transaction);
/* The transaction status of ReadyForQuery: 'I' idle, 'T' in a block, 'E' in a failed one. */
char TransactionBlockStatusCode(void);

#endif /* ACCESS_XACT_H */
