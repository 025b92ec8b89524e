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
#define BootstrapTransactionId ((TransactionId) 1)
#define FrozenTransactionId ((TransactionId) 2)
#define FirstNormalTransactionId ((TransactionId) 3)
#define TransactionIdIsValid(xid) ((xid) != InvalidTransactionId)
#define TransactionIdIsNormal(xid) ((xid) >= FirstNormalTransactionId)

/*
 * Whether id1 is logically before id2: normal identifiers compare modulo 2^32 (each sees
 * half the identifier space before it and half after); the special ones precede them all.
 */
bool TransactionIdPrecedes(TransactionId id1, TransactionId id2);

/* A set of transactions locking one row, and a position in its member list. */
typedef uint32 MultiXactId;
typedef uint32 MultiXactOffset;

#define InvalidMultiXactId ((MultiXactId) 0)
#define FirstMultiXactId ((MultiXactId) 1)

/* A transaction id with its epoch in the high 32 bits. */
typedef struct FullTransactionId
{
    uint64 value;
} FullTransactionId;

/* Size and create-or-attach of the shared transaction counters in the main segment. */
Size VarsupShmemSize(void);
void VarsupShmemInit(void);

#endif /* ACCESS_TRANSAM_H */
