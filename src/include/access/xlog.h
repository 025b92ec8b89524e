/*
 * access/xlog.h
 *    The write-ahead log as other subsystems see it.
 *
 * PLACEHOLDER until the write-ahead log exists: the recovery state that settings read.
 */
#ifndef ACCESS_XLOG_H
#define ACCESS_XLOG_H

/* True while the server is in recovery (a standby, or crash recovery). */
bool RecoveryInProgress(void);

#endif /* ACCESS_XLOG_H */
