/*
 * access/transam.h
 *    Transaction identifiers: 32-bit ids, the 64-bit form with its epoch, and the ids of
 *    sets of locking transactions.
 */
#ifndef ACCESS_TRANSAM_H
#define ACCESS_TRANSAM_H

/* A 32-bit transaction identifier; identifiers below 3 are special, 0 is invalid. */
typedef uint32 TransactionId;

#define InvalidTransactionId ((TransactionId) 0)
#define TransactionIdIsValid(xid) ((xid) != InvalidTransactionId)

/* A set of transactions locking one row, and a position in its member list. */
typedef uint32 MultiXactId;
typedef uint32 MultiXactOffset;

/* A transaction id with its epoch in the high 32 bits. */
typedef struct FullTransactionId
{
    uint64 value;
} FullTransactionId;

/* Size and create-or-attach of the shared transaction counters in the main segment. */
Size VarsupShmemSize(void);
void VarsupShmemInit(void);

#endif /* ACCESS_TRANSAM_H */
