/*
 * access/xact.h
 *    The transaction state of the process as other subsystems see it.
 *
 * PLACEHOLDER until the transaction subsystem exists: only the services the runtime core
 * calls are declared.
 */
#ifndef ACCESS_XACT_H
#define ACCESS_XACT_H

#include "access/transam.h"

/* The current transaction nesting level: 1 at top level, higher inside subtransactions. */
int GetCurrentTransactionNestLevel(void);

/* The top-level transaction id if one has been assigned, else 0; never assigns one. */
TransactionId GetTopTransactionIdIfAny(void);

/* True while the transaction is in parallel mode (leader or worker). */
bool IsInParallelMode(void);

/* True while a transaction is in progress and catalog access is allowed. */
bool IsTransactionState(void);

/* True when the transaction block has failed and awaits rollback: no catalog access, no
 * output functions. */
bool IsAbortedTransactionBlockState(void);

#endif /* ACCESS_XACT_H */
