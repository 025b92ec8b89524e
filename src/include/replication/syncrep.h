/*
 * replication/syncrep.h
 *    Synchronous replication: committing processes that wait for standbys.
 */
#ifndef REPLICATION_SYNCREP_H
#define REPLICATION_SYNCREP_H

/* Takes the exiting process out of the wait queue. */
void SyncRepCleanupAtProcExit(void);

#endif /* REPLICATION_SYNCREP_H */
