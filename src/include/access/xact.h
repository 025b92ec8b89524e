/*
 * access/xact.h
 *    The transaction state of the process as other subsystems see it.
 */
#ifndef ACCESS_XACT_H
#define ACCESS_XACT_H

/* The current transaction nesting level: 1 at top level, higher inside subtransactions. */
int GetCurrentTransactionNestLevel(void);

#endif /* ACCESS_XACT_H */
