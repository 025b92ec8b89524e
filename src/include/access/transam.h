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
#define TransactionIdEquals(id1, id2) ((id1) == (id2))

/*
 * Whether id1 is logically before id2: normal identifiers compare modulo 2^32 (each sees
 * half the identifier space before it and half after); the special ones precede them all.
 */
bool TransactionIdPrecedes(TransactionId id1, TransactionId id2);
bool TransactionIdPrecedesOrEquals(TransactionId id1, TransactionId id2);
bool TransactionIdFollows(TransactionId id1, TransactionId id2);
bool TransactionIdFollowsOrEquals(TransactionId id1, TransactionId id2);

/* The next normal id after xid, skipping the special ones at wrap-around. */
#define TransactionIdAdvance(xid)                                                \
    do {                                                                         \
        (xid)++;                                                                 \
        if ((xid) < FirstNormalTransactionId)                                    \
            (xid) = FirstNormalTransactionId;                                    \
    } while (0)

/* The previous normal id, skipping 2, 1 and 0 at wrap-around. */
#define TransactionIdRetreat(xid)                                                \
    do {                                                                         \
        (xid)--;                                                                 \
    } while ((xid) < FirstNormalTransactionId)

/* Whether the commit log records the transaction as aborted (or crashed). */
bool TransactionIdDidAbort(TransactionId transactionId);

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

#define InvalidFullTransactionId (FullTransactionIdFromU64(0))
#define XidFromFullTransactionId(fxid) ((TransactionId) (fxid).value)
#define U64FromFullTransactionId(fxid) ((fxid).value)
#define FullTransactionIdIsValid(fxid) TransactionIdIsValid(XidFromFullTransactionId(fxid))
#define FullTransactionIdPrecedes(a, b) ((a).value < (b).value)
#define FullTransactionIdFollows(a, b) ((a).value > (b).value)
#define FullTransactionIdFollowsOrEquals(a, b) ((a).value >= (b).value)

static inline FullTransactionId
FullTransactionIdFromU64(uint64 value)
{
    FullTransactionId result = {value};
    return result;
}

/* The next full id whose low 32 bits are a normal id. */
static inline void
FullTransactionIdAdvance(FullTransactionId *dest)
{
    dest->value++;
    while (XidFromFullTransactionId(*dest) < FirstNormalTransactionId)
        dest->value++;
}

/*
 * The shared transaction counters, structure "TransamVariables": the next id to assign
 * (under XidGen), the oldest id still in the commit log, the latest completed id and the
 * number of transaction ends (both written under ProcArray held exclusively).
 */
typedef struct TransamVariablesData
{
    FullTransactionId nextXid;
    TransactionId oldestXid;
    FullTransactionId latestCompletedXid;
    uint64 xactCompletionCount;
} TransamVariablesData;

extern QZ_EXPORT TransamVariablesData *TransamVariables;

/* The next full transaction id, read under XidGen. */
FullTransactionId ReadNextFullTransactionId(void);

/* Whether the commit log records the transaction as committed. */
bool TransactionIdDidCommit(TransactionId xid);

/* The number of a command within its transaction, counted from 0. */
typedef uint32 CommandId;

#define FirstCommandId ((CommandId) 0)
#define InvalidCommandId (~(CommandId) 0)

/* Size and create-or-attach of the shared transaction counters in the main segment. */
Size VarsupShmemSize(void);
void VarsupShmemInit(void);

#endif /* ACCESS_TRANSAM_H */
