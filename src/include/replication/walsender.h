/*
 * replication/walsender.h
 *    The log sender of a replication connection.
 *
 * PLACEHOLDER until replication exists: only the flags session start-up reads.
 */
#ifndef REPLICATION_WALSENDER_H
#define REPLICATION_WALSENDER_H

/* The process is a log sender; one bound to a database (logical replication). */
extern QZ_EXPORT bool am_walsender;
extern QZ_EXPORT bool am_db_walsender;

/* Size and create-or-attach of the log-sender slots in the main segment. */
Size WalSndShmemSize(void);
void WalSndShmemInit(void);

#endif /* REPLICATION_WALSENDER_H */
