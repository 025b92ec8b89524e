/*
 * replication/syncrep.h
 *    Synchronous replication: committing processes that wait for standbys.
 */
#ifndef REPLICATION_SYNCREP_H
#define REPLICATION_SYNCREP_H

#include "access/xlogdefs.h"

/* Takes the exiting process out of the wait queue. */
void SyncRepCleanupAtProcExit(void);

/* Waits until the synchronous standbys confirmed the position. */
void SyncRepWaitForLSN(XLogRecPtr lsn, bool commit);

#endif /* REPLICATION_SYNCREP_H */
