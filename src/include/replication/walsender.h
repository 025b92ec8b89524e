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

/* Runs the text when it is a replication command; false when it is not one. */
bool exec_replication_command(const char *cmd_string);
/* Installs the signal handlers of a log sender. */
void WalSndSignals(void);
/* Sets up a log sender's state once its connection is authenticated. */
void InitWalSender(void);
/* A log sender's clean-up after an ERROR reached the command loop. */
void WalSndErrorCleanup(void);
/* At shutdown: every sender moves to its stopping state, and the wait until all have. */
void WalSndInitStopping(void);
void WalSndWaitStopping(void);

#endif /* REPLICATION_WALSENDER_H */
