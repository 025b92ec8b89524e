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
/* Set by that reaction; ProcessParallelApplyMessages reads them at an interrupt check. */
extern QZ_EXPORT volatile sig_atomic_t ParallelApplyMessagePending;
void ProcessParallelApplyMessages(void);

/* Whether this process is a logical-replication worker, or the launcher of those workers. */
bool IsLogicalWorker(void);
bool IsLogicalLauncher(void);

/* Signals the workers of subscriptions the transaction changed. */
void AtEOXact_LogicalRepWorkers(bool isCommit);

/* Entries of the workers (background workers of library "norvex"). */
void ApplyWorkerMain(Datum main_arg);
void ParallelApplyWorkerMain(Datum main_arg);
void TablesyncWorkerMain(Datum main_arg);

#endif /* REPLICATION_LOGICALWORKER_H */
