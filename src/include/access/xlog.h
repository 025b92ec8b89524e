/*
 * access/xlog.h
 *    The write-ahead log as other subsystems see it.
 *
 * PLACEHOLDER until the write-ahead log exists: the recovery state that settings read, and the
 * start-up and shutdown of the log in a standalone server.
 */
#ifndef ACCESS_XLOG_H
#define ACCESS_XLOG_H

/* True while the server is in recovery (a standby, or crash recovery). */
bool RecoveryInProgress(void);

/* Runs crash or archive recovery and brings the log to the state of a running system. */
void StartupXLOG(void);

/* Exit callback: writes the shutdown checkpoint and closes the log. */
void ShutdownXLOG(int code, Datum arg);

/* Size and create-or-attach of the log's insertion state and buffers in the main segment. */
Size XLOGShmemSize(void);
void XLOGShmemInit(void);

#endif /* ACCESS_XLOG_H */
