/*
 * replication/walreceiver.h
 *    The log receiver's shared state.
 */
#ifndef REPLICATION_WALRECEIVER_H
#define REPLICATION_WALRECEIVER_H

#include "access/xlogdefs.h"

/* Size and create-or-attach of the log receiver's state in the main segment. */
Size WalRcvShmemSize(void);
void WalRcvShmemInit(void);

/* Stops the log receiver and waits until it has stopped. */
void ShutdownWalRcv(void);
/* How far the receiver has flushed, with the start of the latest chunk and its timeline. */
XLogRecPtr GetWalRcvFlushRecPtr(XLogRecPtr *latest_chunk_start, TimeLineID *receive_tli);
/* Whether the receiver runs, and whether it streams. */
bool WalRcvRunning(void);
bool WalRcvStreaming(void);
/* Asks the receiver to start streaming from recptr on timeline tli. */
void RequestXLogStreaming(TimeLineID tli, XLogRecPtr recptr, const char *conninfo,
                          const char *slotname, bool create_temp_slot);
/* Makes the receiver send its reply now. */
void WalRcvForceReply(void);

#endif /* REPLICATION_WALRECEIVER_H */
