/*
 * access/transam.h
 *    Transaction identifiers.
 */
#ifndef ACCESS_TRANSAM_H
#define ACCESS_TRANSAM_H

/* A 32-bit transaction identifier; identifiers below 3 are special, 0 is invalid. */
typedef uint32 TransactionId;

#define InvalidTransactionId ((TransactionId) 0)
#define TransactionIdIsValid(xid) ((xid) != InvalidTransactionId)

#endif /* ACCESS_TRANSAM_H */
