/*
 * replication/walreceiver.h
 *    The log receiver's shared state.
 */
#ifndef REPLICATION_WALRECEIVER_H
#define REPLICATION_WALRECEIVER_H

/* Size and create-or-attach of the log receiver's state in the main segment. */
Size WalRcvShmemSize(void);
void WalRcvShmemInit(void);

/* Asks the log receiver to reply to its sender at once. */
void XLogRequestWalReceiverReply(void);

#endif /* REPLICATION_WALRECEIVER_H */
