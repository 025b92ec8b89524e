/*
 * access/transam.h
 *    Transaction identifiers: 32-bit ids compared modulo 2^32, the 64-bit form with its
 *    epoch, the ids of sets of locking transactions, the shared counters from which
 *    transaction and object ids are assigned, and the committed/aborted lookups.
 */
#ifndef ACCESS_TRANSAM_H
#define ACCESS_TRANSAM_H

#include "access/xlogdefs.h"

/* A 32-bit transaction identifier; identifiers below 3 are special, 0 is invalid. */
typedef uint32 TransactionId;

#define InvalidTransactionId ((TransactionId) 0)
#define BootstrapTransactionId ((TransactionId) 1)
#define FrozenTransactionId ((TransactionId) 2)
#define FirstNormalTransactionId ((TransactionId) 3)
#define MaxTransactionId ((TransactionId) 0xFFFFFFFF)
#define TransactionIdIsValid(xid) ((xid) != InvalidTransactionId)
#define TransactionIdIsNormal(xid) ((xid) >= FirstNormalTransactionId)
#define TransactionIdEquals(id1, id2) ((id1) == (id2))

/*
 * Order of identifiers: normal ones compare modulo 2^32 (each sees half the identifier
 * space before it and half after); when either is special, plain unsigned order.
 */
bool TransactionIdPrecedes(TransactionId id1, TransactionId id2);
bool TransactionIdPrecedesOrEquals(TransactionId id1, TransactionId id2);
bool TransactionIdFollows(TransactionId id1, TransactionId id2);
bool TransactionIdFollowsOrEquals(TransactionId id1, TransactionId id2);

/* Steps forward or back over the special ids. */
static inline TransactionId
TransactionIdAdvance(TransactionId xid)
{
    xid++;
    if (xid < FirstNormalTransactionId)
        xid = FirstNormalTransactionId;
    return xid;
}

static inline TransactionId
TransactionIdRetreat(TransactionId xid)
{
    do {
        xid--;
    } while (xid < FirstNormalTransactionId);
    return xid;
}

/* A set of transactions locking one row, and a position in its member list. */
typedef uint32 MultiXactId;
typedef uint32 MultiXactOffset;

#define InvalidMultiXactId ((MultiXactId) 0)
#define FirstMultiXactId ((MultiXactId) 1)
#define MaxMultiXactId ((MultiXactId) 0xFFFFFFFF)
#define MultiXactIdIsValid(multi) ((multi) != InvalidMultiXactId)

/* A transaction id with its epoch in the high 32 bits. */
typedef struct FullTransactionId
{
    uint64 value;
} FullTransactionId;

/* The number of a command within its transaction, counted from 0. */
typedef uint32 CommandId;

#define FirstCommandId ((CommandId) 0)
#define InvalidCommandId (~(CommandId) 0)

static inline FullTransactionId
FullTransactionIdFromEpochAndXid(uint32 epoch, TransactionId xid)
{
    FullTransactionId result = {((uint64) epoch << 32) | xid};
    return result;
}

#define EpochFromFullTransactionId(x) ((uint32) ((x).value >> 32))
#define XidFromFullTransactionId(x) ((TransactionId) (x).value)
#define FullTransactionIdPrecedes(a, b) ((a).value < (b).value)

/* Advances by one, skipping the low values 0-2 of every epoch but the first. */
static inline void
FullTransactionIdAdvance(FullTransactionId *dest)
{
    dest->value++;
    if (dest->value < FirstNormalTransactionId)
        return;
    while (XidFromFullTransactionId(*dest) < FirstNormalTransactionId)
        dest->value++;
}

/* Object identifiers: reserved for the initial catalogs below 16,384. */
#define FirstGenbkiObjectId ((Oid) 10000)
#define FirstUnpinnedObjectId ((Oid) 12000)
#define FirstNormalObjectId ((Oid) 16384)

/* Commit-log statuses of a transaction id. */
typedef int XidStatus;
#define TRANSACTION_STATUS_IN_PROGRESS 0x00
#define TRANSACTION_STATUS_COMMITTED 0x01
#define TRANSACTION_STATUS_ABORTED 0x02
#define TRANSACTION_STATUS_SUB_COMMITTED 0x03

/* The shared counters, structure "TransamVariables"; the lock of each field in brackets. */
typedef struct TransamVariablesData
{
    Oid nextObjectId;                /* [OidGen] next object identifier */
    uint32 oidsLogged;            /* [OidGen] ids still covered by the last logged record */

    FullTransactionId nextFullXid;/* [XidGen] next full transaction id */
    TransactionId oldestXid;      /* [XidGen] oldest unfrozen id of any database */
    TransactionId xidVacuumLimit;  /* [XidGen] autovacuum is forced from here */
    TransactionId xidWarnLimit;   /* [XidGen] warnings from here */
    TransactionId xidStopLimit;   /* [XidGen] assignment refused from here */
    TransactionId xidWrapLimit;   /* [XidGen] half the id space after the oldest */
    Oid oldestXidDatabase;         /* [XidGen] database holding the oldest id */

    TransactionId oldestCommitTsXid; /* [CommitTs] range whose timestamps may be asked */
    TransactionId newestCommitTsXid;

    FullTransactionId latestCompletedFullXid; /* [ProcArray] latest transaction that ended */
    uint64 completionCount;        /* [ProcArray] transactions that ended */

    TransactionId oldestClogXid;  /* [XactTruncation] oldest id whose status may be asked */
} TransamVariablesData;

extern QZ_EXPORT TransamVariablesData *TransamVariables;

/* Size and create-or-attach of the shared transaction counters in the main segment. */
Size VarsupShmemSize(void);
void VarsupShmemInit(void);

/* Assignment and limits. */
FullTransactionId GetNewTransactionId(bool isSubXact);
FullTransactionId ReadNextFullTransactionId(void);
void AdvanceNextFullTransactionIdPastXid(TransactionId xid);
void SetTransactionIdLimit(TransactionId oldest_datfrozenxid, Oid oldest_datoid);
bool ForceTransactionIdLimitUpdate(void);
void AdvanceOldestClogXid(TransactionId oldest_datfrozenxid);
Oid GetNewObjectId(void);
void StopGeneratingPinnedObjectIds(void);

static inline TransactionId
ReadNextTransactionId(void)
{
    return XidFromFullTransactionId(ReadNextFullTransactionId());
}

/* Lookups of the final status, through a one-entry cache. */
bool TransactionIdDidCommit(TransactionId transactionId);
bool TransactionIdDidAbort(TransactionId transactionId);
XLogRecPtr TransactionIdGetCommitLSN(TransactionId xid);

/* Recording the final status of a transaction and its subtransactions. */
void TransactionIdCommitTree(TransactionId xid, int nxids, TransactionId *xids);
void TransactionIdAsyncCommitTree(TransactionId xid, int nxids, TransactionId *xids,
                                  XLogRecPtr lsn);
void TransactionIdAbortTree(TransactionId xid, int nxids, TransactionId *xids);
TransactionId TransactionIdLatest(TransactionId mainxid, int nxids, const TransactionId *xids);

#endif /* ACCESS_TRANSAM_H */
