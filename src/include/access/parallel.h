/*
 * access/parallel.h
 *    Parallel workers of a query.
 *
 * PLACEHOLDER until parallel query exists: only the flag the start-up of a worker sets while
 * it installs the state its leader handed over.
 */
#ifndef ACCESS_PARALLEL_H
#define ACCESS_PARALLEL_H

#include "access/xlogdefs.h"

/* True while a parallel worker installs its leader's state (user, settings, snapshots). */
extern QZ_EXPORT bool InitializingParallelWorker;

/* The reaction to a message signal from a cooperating process; safe in a signal handler. */
void HandleParallelMessageInterrupt(void);
/* Set by that reaction; ProcessParallelMessages reads the messages at an interrupt check. */
extern QZ_EXPORT volatile sig_atomic_t ParallelMessagePending;
void ProcessParallelMessages(void);

/* The number of this parallel worker from 0; -1 in the leader and outside parallel query. */
extern QZ_EXPORT int ParallelWorkerNumber;
#define IsParallelWorker() (ParallelWorkerNumber >= 0)

/* Destroys the parallel contexts the transaction left. */
void AtEOXact_Parallel(bool isCommit);
/* Destroys the parallel contexts the subtransaction left. */
void AtEOSubXact_Parallel(bool isCommit, uint32 mySubId);

/* A worker tells its leader where its last record ended. */
void ParallelWorkerReportLastRecEnd(XLogRecPtr last_xlog_end);

/* The entry of a parallel worker (a background worker of library "norvex"). */
void ParallelWorkerMain(Datum main_arg);

#endif /* ACCESS_PARALLEL_H */
