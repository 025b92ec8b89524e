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
/* Wakes the log senders waiting for newly flushed log (physical, and logical ones too). */
void WalSndWakeup(bool physical, bool logical);

Size WalSndShmemSize(void);
void WalSndShmemInit(void);

/* The reaction to the request to prepare for shutdown; safe in a signal handler. */
void HandleWalSndInitStopping(void);

/* At shutdown: every sender moves to its stopping state, and the wait until all have. */
void WalSndInitStopping(void);
void WalSndWaitStopping(void);

#endif /* REPLICATION_WALSENDER_H */
