/*
 * replication/logicalworker.h
 *    Logical-replication apply workers as other subsystems see them.
 *
 * PLACEHOLDER until logical replication exists: only the reaction to a message signal of a
 * parallel apply worker.
 */
#ifndef REPLICATION_LOGICALWORKER_H
#define REPLICATION_LOGICALWORKER_H

/* The reaction to a message signal from a parallel apply worker; safe in a signal handler. */
void HandleParallelApplyMessageInterrupt(void);

/* Signals the workers of subscriptions the transaction changed. */
void AtEOXact_LogicalRepWorkers(bool isCommit);

#endif /* REPLICATION_LOGICALWORKER_H */
