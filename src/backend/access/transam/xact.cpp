/*
 * xact.cpp
 *    The transaction manager of a process: the block-state machine, the start, commit,
 *    abort and clean-up sequences of a top-level transaction, transaction and command ids,
 *    transaction callbacks, and the commit and abort records with their replay.
 *
 * Two layered states describe a transaction level. The low-level state says what has
 * physically happened (started, running, committed, aborted); the block state says where
 * the user-visible block stands. The connection layer calls StartTransactionCommand and
 * CommitTransactionCommand around every statement; BEGIN, COMMIT and ROLLBACK only change
 * block states, and the real work happens in the next CommitTransactionCommand or
 * AbortCurrentTransaction. What each of those does in each block state is the table
 * block_steps below, so that a reader checks one row instead of a tangle of branches.
 *
 * Invariants:
 *  - The process is idle exactly when the current level is the top-level record with block
 *    state DEFAULT and low-level state DEFAULT.
 *  - Every subsystem's per-transaction state is reset at a fixed point of the sequences
 *    below: work that may still fail comes before the commit record, the commit log is set
 *    before the process array forgets the id, and resources are released last with
 *    interrupts held.
 *  - A transaction id is assigned only when something asks for one; a transaction that
 *    never writes consumes none and writes no record.
 *
 * A subtransaction is one more record on the stack, pushed by a savepoint or by an internal
 * caller; it has its own memory context and resource owner, a transaction id only once it
 * writes, and at commit hands its id and its committed children's ids to its parent, so that
 * the top-level commit records the whole tree. An aborted level leaves nothing in its parent.
 *
 * PLACEHOLDER for parallel workers, which come later: the state machine has their rows and
 * the leader can write its state for them, but no worker transaction is ever started.
 * PREPARE TRANSACTION reaches the prepared-transaction reservation, which refuses while
 * prepared transactions are disabled.
 */
#include "norvex.h"

#include <signal.h>

#include "access/commit_ts.h"
#include "access/xlogreader.h"
#include "access/multixact.h"
#include "access/parallel.h"
#include "access/subtrans.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/storage.h"
#include "commands/async.h"
#include "commands/tablecmds.h"
#include "commands/trigger.h"
#include "common/qz_prng.h"
#include "executor/spi.h"
#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "qzstat.h"
#include "replication/logicallauncher.h"
#include "replication/logicalworker.h"
#include "replication/origin.h"
#include "replication/snapbuild.h"
#include "replication/syncrep.h"
#include "access/xlogrecovery.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/condition_variable.h"
#include "storage/fd.h"
#include "storage/large_object.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/backend_progress.h"
#include "utils/backend_status.h"
#include "utils/builtins.h"
#include "utils/combocid.h"
#include "utils/enum.h"
#include "lib/stringinfo.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/timeout.h"
#include "utils/typcache.h"
#include "utils/wait_event.h"

/* ----------------------------------------------------------------
 * States
 * ----------------------------------------------------------------
 */
typedef enum TransState
{
    TRANS_DEFAULT = 0,
    TRANS_START = 1,
    TRANS_INPROGRESS = 2,
    TRANS_COMMIT = 3,
    TRANS_ABORT = 4,
    TRANS_PREPARE = 5,
} TransState;

typedef enum TBlockState
{
    TBLOCK_DEFAULT = 0,
    TBLOCK_STARTED = 1,
    TBLOCK_BEGIN = 2,
    TBLOCK_INPROGRESS = 3,
    TBLOCK_IMPLICIT_INPROGRESS = 4,
    TBLOCK_PARALLEL_INPROGRESS = 5,
    TBLOCK_END = 6,
    TBLOCK_ABORT = 7,
    TBLOCK_ABORT_END = 8,
    TBLOCK_ABORT_PENDING = 9,
    TBLOCK_PREPARE = 10,
    TBLOCK_SUBBEGIN = 11,
    TBLOCK_SUBINPROGRESS = 12,
    TBLOCK_SUBRELEASE = 13,
    TBLOCK_SUBCOMMIT = 14,
    TBLOCK_SUBABORT = 15,
    TBLOCK_SUBABORT_END = 16,
    TBLOCK_SUBABORT_PENDING = 17,
    TBLOCK_SUBRESTART = 18,
    TBLOCK_SUBABORT_RESTART = 19,
} TBlockState;

#define TBLOCK_STATE_COUNT 20

typedef struct TransactionStateData
{
    FullTransactionId fullTransactionId;
    SubTransactionId subTransactionId;
    char *name;
    int savepointLevel;
    TransState state;
    TBlockState blockState;
    int nestingLevel;
    int gucNestLevel;
    MemoryContext curTransactionContext;
    ResourceOwner curTransactionOwner;
    MemoryContext priorContext;
    TransactionId *childXids;
    int nChildXids;
    int maxChildXids;
    Oid prevUser;
    int prevSecContext;
    bool prevXactReadOnly;
    bool startedInRecovery;
    bool didLogXid;
    int parallelModeLevel;
    bool parallelChildXact;
    bool chain;
    bool topXidLogged;
    struct TransactionStateData *parent;
} TransactionStateData;

typedef TransactionStateData *TransactionState;

static TransactionStateData TopTransactionStateData = {};
static TransactionState CurrentTransactionState = &TopTransactionStateData;

/* ----------------------------------------------------------------
 * Process-wide transaction variables
 * ----------------------------------------------------------------
 */
static FullTransactionId XactTopFullTransactionId = {InvalidTransactionId};
static SubTransactionId currentSubTransactionId;
static CommandId currentCommandId;
static bool currentCommandIdUsed;
static bool forceSyncCommit = false;
static TimestampTz xactStartTimestamp;
static TimestampTz stmtStartTimestamp;
static TimestampTz xactStopTimestamp;
static int nUnreportedXids;
static TransactionId unreportedXids[PGPROC_MAX_CACHED_SUBXIDS_FOR_ASSIGNMENT];
static char *prepareGID;
/* The leader's sorted current ids, in a parallel worker. */
static int nParallelCurrentXids = 0;
static TransactionId *ParallelCurrentXids;
/* Created on first use, reset at every abort, kept for the life of the process. */
static MemoryContext TransactionAbortContext = nullptr;

int MyXactFlags = 0;
TransactionId CheckXidAlive = InvalidTransactionId;
bool bsysscan = false;
bool xact_is_sampled = false;
XLogRecPtr XactLastCommitEnd = InvalidXLogRecPtr;

/* Transaction callbacks; the newest registration runs first. */
typedef struct XactCallbackItem
{
    struct XactCallbackItem *next;
    XactCallback callback;
    void *arg;
} XactCallbackItem;

typedef struct SubXactCallbackItem
{
    struct SubXactCallbackItem *next;
    SubXactCallback callback;
    void *arg;
} SubXactCallbackItem;

static XactCallbackItem *Xact_callbacks = nullptr;
static SubXactCallbackItem *SubXact_callbacks = nullptr;

static void StartTransaction(void);
static void CommitTransaction(void);
static void AbortTransaction(void);
static void CleanupTransaction(void);
static void PrepareTransaction(void);
static void AssignTransactionId(TransactionState s);
static void ShowTransactionState(const char *label);
static void CallXactCallbacks(XactEvent event);

static const char *
BlockStateAsString(TBlockState state)
{
    static const char *const names[TBLOCK_STATE_COUNT] = {
        "DEFAULT",      "STARTED",       "BEGIN",         "INPROGRESS",
        "IMPLICIT_INPROGRESS", "PARALLEL_INPROGRESS", "END", "ABORT",
        "ABORT_END",    "ABORT_PENDING", "PREPARE",       "SUBBEGIN",
        "SUBINPROGRESS", "SUBRELEASE",   "SUBCOMMIT",     "SUBABORT",
        "SUBABORT_END", "SUBABORT_PENDING", "SUBRESTART", "SUBABORT_RESTART",
    };
    if ((int) state < 0 || (int) state >= TBLOCK_STATE_COUNT)
        return "UNRECOGNIZED";
    return names[state];
}

static const char *
TransStateAsString(TransState state)
{
    static const char *const names[] = {"DEFAULT", "START",  "INPROGRESS",
                                        "COMMIT",  "ABORT",  "PREPARE"};
    if ((int) state < 0 || (int) state > TRANS_PREPARE)
        return "UNRECOGNIZED";
    return names[state];
}

void
ResetLogicalStreamingState(void)
{
    CheckXidAlive = InvalidTransactionId;
    bsysscan = false;
}

static bool
IsParallelWorkerTransaction(void)
{
    return ParallelWorkerNumber >= 0;
}

/* ----------------------------------------------------------------
 * State queries
 * ----------------------------------------------------------------
 */
bool
IsTransactionState(void)
{
    return CurrentTransactionState->state == TRANS_INPROGRESS;
}

bool
IsTransactionBlock(void)
{
    TBlockState state = CurrentTransactionState->blockState;
    return state != TBLOCK_DEFAULT && state != TBLOCK_STARTED;
}

bool
IsTransactionOrTransactionBlock(void)
{
    return CurrentTransactionState->blockState != TBLOCK_DEFAULT;
}

bool
IsAbortedTransactionBlockState(void)
{
    TBlockState state = CurrentTransactionState->blockState;
    return state == TBLOCK_ABORT || state == TBLOCK_SUBABORT;
}

bool
IsSubTransaction(void)
{
    return CurrentTransactionState->nestingLevel >= 2;
}

bool
TransactionStartedDuringRecovery(void)
{
    return CurrentTransactionState->startedInRecovery;
}

bool
IsInParallelMode(void)
{
    TransactionState s = CurrentTransactionState;
    return s->parallelModeLevel != 0 || s->parallelChildXact;
}

bool
SubTransactionIsActive(SubTransactionId subxid)
{
    for (TransactionState s = CurrentTransactionState; s != nullptr; s = s->parent) {
        if (s->state == TRANS_ABORT)
            continue;
        if (s->subTransactionId == subxid)
            return true;
    }
    return false;
}

int
GetCurrentTransactionNestLevel(void)
{
    return CurrentTransactionState->nestingLevel;
}

SubTransactionId
GetCurrentSubTransactionId(void)
{
    return CurrentTransactionState->subTransactionId;
}

void
SetLastSubTransactionIdForTesting(SubTransactionId last)
{
    currentSubTransactionId = last;
}

char
TransactionBlockStatusCode(void)
{
    TBlockState state = CurrentTransactionState->blockState;

    switch (state) {
        case TBLOCK_DEFAULT:
        case TBLOCK_STARTED:
            return 'I';
        case TBLOCK_ABORT:
        case TBLOCK_ABORT_END:
        case TBLOCK_ABORT_PENDING:
        case TBLOCK_SUBABORT:
        case TBLOCK_SUBABORT_END:
        case TBLOCK_SUBABORT_PENDING:
        case TBLOCK_SUBRESTART:
        case TBLOCK_SUBABORT_RESTART:
            return 'E';
        default:
            break;
    }
    if ((int) state < 0 || (int) state >= TBLOCK_STATE_COUNT)
        elog(FATAL, "invalid transaction block state: %s", BlockStateAsString(state));
    return 'T';
}

/* ----------------------------------------------------------------
 * Transaction ids
 * ----------------------------------------------------------------
 */
TransactionId
GetTopTransactionId(void)
{
    if (!FullTransactionIdIsValid(XactTopFullTransactionId))
        AssignTransactionId(&TopTransactionStateData);
    return XidFromFullTransactionId(XactTopFullTransactionId);
}

TransactionId
GetTopTransactionIdIfAny(void)
{
    return XidFromFullTransactionId(XactTopFullTransactionId);
}

FullTransactionId
GetTopFullTransactionId(void)
{
    if (!FullTransactionIdIsValid(XactTopFullTransactionId))
        AssignTransactionId(&TopTransactionStateData);
    return XactTopFullTransactionId;
}

FullTransactionId
GetTopFullTransactionIdIfAny(void)
{
    return XactTopFullTransactionId;
}

TransactionId
GetCurrentTransactionId(void)
{
    TransactionState s = CurrentTransactionState;
    if (!FullTransactionIdIsValid(s->fullTransactionId))
        AssignTransactionId(s);
    return XidFromFullTransactionId(s->fullTransactionId);
}

TransactionId
GetCurrentTransactionIdIfAny(void)
{
    return XidFromFullTransactionId(CurrentTransactionState->fullTransactionId);
}

FullTransactionId
GetCurrentFullTransactionId(void)
{
    TransactionState s = CurrentTransactionState;
    if (!FullTransactionIdIsValid(s->fullTransactionId))
        AssignTransactionId(s);
    return s->fullTransactionId;
}

FullTransactionId
GetCurrentFullTransactionIdIfAny(void)
{
    return CurrentTransactionState->fullTransactionId;
}

void
MarkCurrentTransactionIdLoggedIfAny(void)
{
    if (FullTransactionIdIsValid(CurrentTransactionState->fullTransactionId))
        CurrentTransactionState->didLogXid = true;
}

bool
IsSubxactTopXidLogPending(void)
{
    TransactionState s = CurrentTransactionState;
    return !s->topXidLogged && wal_level >= WAL_LEVEL_LOGICAL && s->state == TRANS_INPROGRESS &&
           s->nestingLevel >= 2 && FullTransactionIdIsValid(s->fullTransactionId);
}

void
MarkSubxactTopXidLogged(void)
{
    CurrentTransactionState->topXidLogged = true;
}

TransactionId
GetStableLatestTransactionId(void)
{
    static uint32 lxid = 0;
    static TransactionId stablexid = InvalidTransactionId;

    if (MyProc == nullptr)
        return XidFromFullTransactionId(ReadNextFullTransactionId());
    if (lxid != MyProc->vxid.localXid) {
        lxid = MyProc->vxid.localXid;
        stablexid = GetTopTransactionIdIfAny();
        if (!TransactionIdIsValid(stablexid))
            stablexid = XidFromFullTransactionId(ReadNextFullTransactionId());
    }
    return stablexid;
}

int
xactGetCommittedChildren(TransactionId **children)
{
    TransactionState s = CurrentTransactionState;
    *children = s->nChildXids == 0 ? nullptr : s->childXids;
    return s->nChildXids;
}

/* Binary search in ids sorted in wraparound-aware order. */
static bool
xid_in_sorted_children(TransactionId xid, const TransactionId *ids, int count)
{
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        TransactionId probe = ids[middle];
        if (probe == xid)
            return true;
        if (TransactionIdPrecedes(probe, xid))
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}

bool
TransactionIdIsCurrentTransactionId(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid))
        return false;
    if (xid == GetTopTransactionIdIfAny())
        return true;

    if (nParallelCurrentXids > 0) {
        /* The leader sorted its ids in plain unsigned order. */
        int low = 0;
        int high = nParallelCurrentXids - 1;
        while (low <= high) {
            int middle = low + (high - low) / 2;
            TransactionId probe = ParallelCurrentXids[middle];
            if (probe == xid)
                return true;
            if (probe < xid)
                low = middle + 1;
            else
                high = middle - 1;
        }
        return false;
    }

    for (TransactionState s = CurrentTransactionState; s != nullptr; s = s->parent) {
        if (s->state == TRANS_ABORT)
            continue;
        if (!FullTransactionIdIsValid(s->fullTransactionId))
            continue;
        if (xid == XidFromFullTransactionId(s->fullTransactionId))
            return true;
        if (xid_in_sorted_children(xid, s->childXids, s->nChildXids))
            return true;
    }
    return false;
}

/* Writes the assignment record of the gathered subtransaction ids. */
static void
log_xid_assignment(void)
{
    TransactionId top = GetTopTransactionId();
    int32 count = nUnreportedXids;

    XLogBeginInsert();
    XLogRegisterData(&top, sizeof(top));
    XLogRegisterData(&count, sizeof(count));
    XLogRegisterData(unreportedXids, count * sizeof(TransactionId));
    (void) XLogInsert(RM_XACT_ID, XLOG_XACT_ASSIGNMENT);
    nUnreportedXids = 0;
    TopTransactionStateData.didLogXid = true;
}

static void
AssignTransactionId(TransactionState s)
{
    bool isSubXact = s->parent != nullptr;
    bool log_unknown_top = false;

    Assert(!FullTransactionIdIsValid(s->fullTransactionId));
    Assert(s->state == TRANS_INPROGRESS);

    if (IsInParallelMode() || IsParallelWorkerTransaction())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot assign transaction IDs during a parallel operation"));

    /* Ancestors first, outermost first, so that a child's id follows its parent's. */
    if (isSubXact && !FullTransactionIdIsValid(s->parent->fullTransactionId)) {
        TransactionState *parents =
            (TransactionState *) palloc(sizeof(TransactionState) * s->nestingLevel);
        int count = 0;
        for (TransactionState p = s->parent;
             p != nullptr && !FullTransactionIdIsValid(p->fullTransactionId); p = p->parent)
            parents[count++] = p;
        while (count > 0)
            AssignTransactionId(parents[--count]);
        pfree(parents);
    }

    if (isSubXact && wal_level >= WAL_LEVEL_LOGICAL && !TopTransactionStateData.didLogXid)
        log_unknown_top = true;

    s->fullTransactionId = GetNewTransactionId(isSubXact);
    TransactionId xid = XidFromFullTransactionId(s->fullTransactionId);
    if (!isSubXact) {
        XactTopFullTransactionId = s->fullTransactionId;
        RegisterPredicateLockingXid(xid);
    } else {
        SubTransSetParent(xid, XidFromFullTransactionId(s->parent->fullTransactionId));
    }

    /* Others wait for this transaction through a lock on its id, owned by its level. */
    ResourceOwner saved_owner = CurrentResourceOwner;
    QZ_TRY();
    {
        CurrentResourceOwner = s->curTransactionOwner;
        XactLockTableInsert(xid);
    }
    QZ_FINALLY();
    {
        CurrentResourceOwner = saved_owner;
    }
    QZ_END_TRY();

    if (isSubXact && wal_level >= WAL_LEVEL_REPLICA) {
        unreportedXids[nUnreportedXids++] = xid;
        if (nUnreportedXids >= PGPROC_MAX_CACHED_SUBXIDS_FOR_ASSIGNMENT || log_unknown_top)
            log_xid_assignment();
    }
}

/* ----------------------------------------------------------------
 * Command ids
 * ----------------------------------------------------------------
 */
CommandId
GetCurrentCommandId(bool used)
{
    if (used) {
        if (IsParallelWorkerTransaction())
            ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                    errmsg("cannot modify data in a parallel worker"));
        currentCommandIdUsed = true;
    }
    return currentCommandId;
}

void
CommandCounterIncrement(void)
{
    if (!currentCommandIdUsed)
        return;

    if (IsInParallelMode() || IsParallelWorkerTransaction())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot start commands during a parallel operation"));

    /* The last valid id is kept: the next one would be InvalidCommandId. */
    if (currentCommandId == InvalidCommandId - 1)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("cannot have more than 2^32-2 commands in a transaction"));
    currentCommandId++;
    currentCommandIdUsed = false;

    SnapshotSetCommandId(currentCommandId);
    AtCCI_RelationMap();
    CommandEndInvalidationMessages();
}

/* ----------------------------------------------------------------
 * Time stamps, characteristics, parallel mode
 * ----------------------------------------------------------------
 */
TimestampTz
GetCurrentTransactionStartTimestamp(void)
{
    return xactStartTimestamp;
}

TimestampTz
GetCurrentStatementStartTimestamp(void)
{
    return stmtStartTimestamp;
}

void
SetCurrentStatementStartTimestamp(void)
{
    if (!IsParallelWorkerTransaction())
        stmtStartTimestamp = GetCurrentTimestamp();
}

TimestampTz
GetCurrentTransactionStopTimestamp(void)
{
    if (xactStopTimestamp == 0)
        xactStopTimestamp = GetCurrentTimestamp();
    return xactStopTimestamp;
}

void
SetParallelStartTimestamps(TimestampTz xact_ts, TimestampTz stmt_ts)
{
    xactStartTimestamp = xact_ts;
    stmtStartTimestamp = stmt_ts;
}

void
SaveTransactionCharacteristics(SavedTransactionCharacteristics *s)
{
    s->save_XactIsoLevel = XactIsoLevel;
    s->save_XactReadOnly = XactReadOnly;
    s->save_XactDeferrable = XactDeferrable;
}

void
RestoreTransactionCharacteristics(const SavedTransactionCharacteristics *s)
{
    XactIsoLevel = s->save_XactIsoLevel;
    XactReadOnly = s->save_XactReadOnly;
    XactDeferrable = s->save_XactDeferrable;
}

void
ForceSyncCommit(void)
{
    forceSyncCommit = true;
}

void
EnterParallelMode(void)
{
    CurrentTransactionState->parallelModeLevel++;
}

void
ExitParallelMode(void)
{
    TransactionState s = CurrentTransactionState;
    Assert(s->parallelModeLevel > 0);
    s->parallelModeLevel--;
}

/* ----------------------------------------------------------------
 * Callbacks
 * ----------------------------------------------------------------
 */
void
RegisterXactCallback(XactCallback callback, void *arg)
{
    XactCallbackItem *item =
        (XactCallbackItem *) MemoryContextAlloc(TopMemoryContext, sizeof(XactCallbackItem));
    item->callback = callback;
    item->arg = arg;
    item->next = Xact_callbacks;
    Xact_callbacks = item;
}

void
UnregisterXactCallback(XactCallback callback, void *arg)
{
    XactCallbackItem *previous = nullptr;
    for (XactCallbackItem *item = Xact_callbacks; item != nullptr; item = item->next) {
        if (item->callback == callback && item->arg == arg) {
            if (previous != nullptr)
                previous->next = item->next;
            else
                Xact_callbacks = item->next;
            pfree(item);
            return;
        }
        previous = item;
    }
}

void
RegisterSubXactCallback(SubXactCallback callback, void *arg)
{
    SubXactCallbackItem *item = (SubXactCallbackItem *) MemoryContextAlloc(
        TopMemoryContext, sizeof(SubXactCallbackItem));
    item->callback = callback;
    item->arg = arg;
    item->next = SubXact_callbacks;
    SubXact_callbacks = item;
}

void
UnregisterSubXactCallback(SubXactCallback callback, void *arg)
{
    SubXactCallbackItem *previous = nullptr;
    for (SubXactCallbackItem *item = SubXact_callbacks; item != nullptr; item = item->next) {
        if (item->callback == callback && item->arg == arg) {
            if (previous != nullptr)
                previous->next = item->next;
            else
                SubXact_callbacks = item->next;
            pfree(item);
            return;
        }
        previous = item;
    }
}

static void
CallXactCallbacks(XactEvent event)
{
    /* A callback may unregister itself: the next item is read first. */
    XactCallbackItem *next;
    for (XactCallbackItem *item = Xact_callbacks; item != nullptr; item = next) {
        next = item->next;
        item->callback(event, item->arg);
    }
}

/* ----------------------------------------------------------------
 * Commit and abort records
 * ----------------------------------------------------------------
 */
XLogRecPtr
XactLogCommitRecord(TimestampTz commit_time, int nsubxacts, TransactionId *subxacts, int nrels,
                    RelFileLocator *rels, int ndroppedstats, xl_xact_stats_item *droppedstats,
                    int nmsgs, InvalidationMessage *msgs, bool relcacheInval, int xactflags,
                    TransactionId twophase_xid, const char *twophase_gid)
{
    uint32 xinfo = 0;
    uint8 info;
    Oid dbinfo[2] = {MyDatabaseId, MyDatabaseTableSpace};
    int32 subxact_count = nsubxacts;
    int32 rel_count = nrels;
    int32 stats_count = ndroppedstats;
    int32 msg_count = nmsgs;
    XLogRecPtr origin[2];

    if (relcacheInval)
        xinfo |= XACT_COMPLETION_UPDATE_RELCACHE_FILE;
    if (forceSyncCommit)
        xinfo |= XACT_COMPLETION_FORCE_SYNC_COMMIT;
    if ((xactflags & XACT_FLAGS_ACQUIREDACCESSEXCLUSIVELOCK) != 0)
        xinfo |= XACT_XINFO_HAS_AE_LOCKS;
    if (synchronous_commit >= SYNCHRONOUS_COMMIT_REMOTE_APPLY)
        xinfo |= XACT_COMPLETION_APPLY_FEEDBACK;
    if (nmsgs > 0 || wal_level >= WAL_LEVEL_LOGICAL)
        xinfo |= XACT_XINFO_HAS_DBINFO;
    if (nsubxacts > 0)
        xinfo |= XACT_XINFO_HAS_SUBXACTS;
    if (nrels > 0)
        xinfo |= XACT_XINFO_HAS_RELFILELOCATORS;
    if (ndroppedstats > 0)
        xinfo |= XACT_XINFO_HAS_DROPPED_STATS;
    if (nmsgs > 0)
        xinfo |= XACT_XINFO_HAS_INVALS;
    if (TransactionIdIsValid(twophase_xid)) {
        xinfo |= XACT_XINFO_HAS_TWOPHASE;
        if (wal_level >= WAL_LEVEL_LOGICAL)
            xinfo |= XACT_XINFO_HAS_GID;
    }
    if (replorigin_session_origin != InvalidRepOriginId)
        xinfo |= XACT_XINFO_HAS_ORIGIN;

    info = TransactionIdIsValid(twophase_xid) ? XLOG_XACT_COMMIT_PREPARED : XLOG_XACT_COMMIT;
    if (xinfo != 0)
        info |= XLOG_XACT_HAS_INFO;
    if (nrels > 0)
        info |= XLINFO_SPECIAL_REL_UPDATE;

    XLogBeginInsert();
    XLogRegisterData(&commit_time, sizeof(commit_time));
    if (xinfo != 0)
        XLogRegisterData(&xinfo, sizeof(xinfo));
    if ((xinfo & XACT_XINFO_HAS_DBINFO) != 0)
        XLogRegisterData(dbinfo, sizeof(dbinfo));
    if ((xinfo & XACT_XINFO_HAS_SUBXACTS) != 0) {
        XLogRegisterData(&subxact_count, sizeof(subxact_count));
        XLogRegisterData(subxacts, nsubxacts * sizeof(TransactionId));
    }
    if ((xinfo & XACT_XINFO_HAS_RELFILELOCATORS) != 0) {
        XLogRegisterData(&rel_count, sizeof(rel_count));
        XLogRegisterData(rels, nrels * sizeof(RelFileLocator));
    }
    if ((xinfo & XACT_XINFO_HAS_DROPPED_STATS) != 0) {
        XLogRegisterData(&stats_count, sizeof(stats_count));
        XLogRegisterData(droppedstats, ndroppedstats * sizeof(xl_xact_stats_item));
    }
    if ((xinfo & XACT_XINFO_HAS_INVALS) != 0) {
        XLogRegisterData(&msg_count, sizeof(msg_count));
        XLogRegisterData(msgs, nmsgs * sizeof(InvalidationMessage));
    }
    if ((xinfo & XACT_XINFO_HAS_TWOPHASE) != 0) {
        XLogRegisterData(&twophase_xid, sizeof(twophase_xid));
        if ((xinfo & XACT_XINFO_HAS_GID) != 0)
            XLogRegisterData(twophase_gid, strlen(twophase_gid) + 1);
    }
    if ((xinfo & XACT_XINFO_HAS_ORIGIN) != 0) {
        origin[0] = replorigin_session_origin_lsn;
        origin[1] = (XLogRecPtr) replorigin_session_origin_timestamp;
        XLogRegisterData(origin, sizeof(origin));
    }
    XLogSetRecordFlags(XLREC_INCLUDE_ORIGIN);
    return XLogInsert(RM_XACT_ID, info);
}

XLogRecPtr
XactLogAbortRecord(TimestampTz abort_time, int nsubxacts, TransactionId *subxacts, int nrels,
                   RelFileLocator *rels, int ndroppedstats, xl_xact_stats_item *droppedstats,
                   int xactflags, TransactionId twophase_xid, const char *twophase_gid)
{
    uint32 xinfo = 0;
    uint8 info;
    Oid dbinfo[2] = {MyDatabaseId, MyDatabaseTableSpace};
    int32 subxact_count = nsubxacts;
    int32 rel_count = nrels;
    int32 stats_count = ndroppedstats;
    XLogRecPtr origin[2];

    if ((xactflags & XACT_FLAGS_ACQUIREDACCESSEXCLUSIVELOCK) != 0)
        xinfo |= XACT_XINFO_HAS_AE_LOCKS;
    if (nsubxacts > 0)
        xinfo |= XACT_XINFO_HAS_SUBXACTS;
    if (nrels > 0)
        xinfo |= XACT_XINFO_HAS_RELFILELOCATORS;
    if (ndroppedstats > 0)
        xinfo |= XACT_XINFO_HAS_DROPPED_STATS;
    if (TransactionIdIsValid(twophase_xid)) {
        xinfo |= XACT_XINFO_HAS_TWOPHASE;
        if (wal_level >= WAL_LEVEL_LOGICAL)
            xinfo |= XACT_XINFO_HAS_GID | XACT_XINFO_HAS_DBINFO;
    }
    if (replorigin_session_origin != InvalidRepOriginId)
        xinfo |= XACT_XINFO_HAS_ORIGIN;

    info = TransactionIdIsValid(twophase_xid) ? XLOG_XACT_ABORT_PREPARED : XLOG_XACT_ABORT;
    if (xinfo != 0)
        info |= XLOG_XACT_HAS_INFO;
    if (nrels > 0)
        info |= XLINFO_SPECIAL_REL_UPDATE;

    XLogBeginInsert();
    XLogRegisterData(&abort_time, sizeof(abort_time));
    if (xinfo != 0)
        XLogRegisterData(&xinfo, sizeof(xinfo));
    if ((xinfo & XACT_XINFO_HAS_DBINFO) != 0)
        XLogRegisterData(dbinfo, sizeof(dbinfo));
    if ((xinfo & XACT_XINFO_HAS_SUBXACTS) != 0) {
        XLogRegisterData(&subxact_count, sizeof(subxact_count));
        XLogRegisterData(subxacts, nsubxacts * sizeof(TransactionId));
    }
    if ((xinfo & XACT_XINFO_HAS_RELFILELOCATORS) != 0) {
        XLogRegisterData(&rel_count, sizeof(rel_count));
        XLogRegisterData(rels, nrels * sizeof(RelFileLocator));
    }
    if ((xinfo & XACT_XINFO_HAS_DROPPED_STATS) != 0) {
        XLogRegisterData(&stats_count, sizeof(stats_count));
        XLogRegisterData(droppedstats, ndroppedstats * sizeof(xl_xact_stats_item));
    }
    if ((xinfo & XACT_XINFO_HAS_TWOPHASE) != 0) {
        XLogRegisterData(&twophase_xid, sizeof(twophase_xid));
        if ((xinfo & XACT_XINFO_HAS_GID) != 0)
            XLogRegisterData(twophase_gid, strlen(twophase_gid) + 1);
    }
    if ((xinfo & XACT_XINFO_HAS_ORIGIN) != 0) {
        origin[0] = replorigin_session_origin_lsn;
        origin[1] = (XLogRecPtr) replorigin_session_origin_timestamp;
        XLogRegisterData(origin, sizeof(origin));
    }
    XLogSetRecordFlags(XLREC_INCLUDE_ORIGIN);
    return XLogInsert(RM_XACT_ID, info);
}

/* Whether the session replays changes of a real origin (not the do-not-replicate one). */
static bool
session_origin_advances(void)
{
    return replorigin_session_origin != InvalidRepOriginId &&
           replorigin_session_origin != DoNotReplicateId;
}

static TransactionId
RecordTransactionCommit(void)
{
    TransactionId xid = GetTopTransactionIdIfAny();
    bool markXidCommitted = TransactionIdIsValid(xid);
    TransactionId latestXid = InvalidTransactionId;
    RelFileLocator *rels;
    TransactionId *children;
    xl_xact_stats_item *droppedstats = nullptr;
    InvalidationMessage *invalMessages = nullptr;
    bool relcacheInval = false;
    int nmsgs = 0;

    if (wal_level >= WAL_LEVEL_LOGICAL)
        LogLogicalInvalidations();

    int nrels = smgrGetPendingDeletes(true, &rels);
    int nchildren = xactGetCommittedChildren(&children);
    int ndroppedstats = qzstat_get_transactional_drops(true, &droppedstats);
    if (wal_level >= WAL_LEVEL_REPLICA)
        nmsgs = xactGetCommittedInvalidationMessages(&invalMessages, &relcacheInval);
    bool wrote_xlog = XactLastRecEnd != 0;

    if (!markXidCommitted) {
        if (nrels != 0 || ndroppedstats != 0)
            elog(ERROR, "cannot commit a transaction that deleted files but has no xid");
        if (nmsgs != 0) {
            LogStandbyInvalidations(nmsgs, invalMessages, relcacheInval);
            wrote_xlog = true;
        }
        /* Nothing was written and nothing needs to be flushed or waited for. */
        if (!wrote_xlog)
            goto cleanup;
    } else {
        START_CRIT_SECTION();
        /* A checkpoint must not start between the commit record and the status update. */
        MyProc->checkpointDelayFlags |= DELAY_CHKPT_START;

        TimestampTz commit_time = GetCurrentTransactionStopTimestamp();
        XactLogCommitRecord(commit_time, nchildren, children, nrels, rels, ndroppedstats,
                            droppedstats, nmsgs, invalMessages, relcacheInval, MyXactFlags,
                            InvalidTransactionId, nullptr);
        if (session_origin_advances())
            replorigin_session_advance(replorigin_session_origin_lsn, XactLastRecEnd);

        TimestampTz commit_ts = commit_time;
        if (session_origin_advances() && replorigin_session_origin_timestamp != 0)
            commit_ts = replorigin_session_origin_timestamp;
        else
            replorigin_session_origin_timestamp = commit_time;
        TransactionTreeSetCommitTsData(xid, nchildren, children, commit_ts,
                                       replorigin_session_origin);
    }

    /*
     * Synchronous when earlier records of this transaction must be durable with it: a
     * transaction that wrote nothing else (say, it only locked rows of an unlogged table)
     * loses nothing if its commit record is lost, so it does not wait for the disk.
     */
    if ((wrote_xlog && markXidCommitted && synchronous_commit > SYNCHRONOUS_COMMIT_OFF) ||
        forceSyncCommit || nrels > 0) {
        XLogFlush(XactLastRecEnd);
        if (markXidCommitted)
            TransactionIdCommitTree(xid, nchildren, children);
    } else {
        XLogSetAsyncXactLSN(XactLastRecEnd);
        if (markXidCommitted)
            TransactionIdAsyncCommitTree(xid, nchildren, children, XactLastRecEnd);
    }

    if (markXidCommitted) {
        MyProc->checkpointDelayFlags &= ~DELAY_CHKPT_START;
        END_CRIT_SECTION();
    }

    latestXid = TransactionIdLatest(xid, nchildren, children);

    if (wrote_xlog && markXidCommitted)
        SyncRepWaitForLSN(XactLastRecEnd, true);

    XactLastCommitEnd = XactLastRecEnd;
    XactLastRecEnd = 0;

cleanup:
    if (rels != nullptr)
        pfree(rels);
    if (ndroppedstats > 0)
        pfree(droppedstats);
    return latestXid;
}

static TransactionId
RecordTransactionAbort(bool isSubXact)
{
    TransactionId xid = GetCurrentTransactionIdIfAny();

    if (!TransactionIdIsValid(xid)) {
        if (!isSubXact)
            XactLastRecEnd = 0;
        return InvalidTransactionId;
    }

    /*
     * Bootstrap's transaction counts as committed from its first row on; when bootstrap
     * fails, the new cluster is thrown away and there is nothing to record. The process
     * array forgets it as at commit.
     */
    if (xid == BootstrapTransactionId) {
        XactLastRecEnd = 0;
        return xid;
    }

    if (TransactionIdDidCommit(xid))
        elog(PANIC, "cannot abort transaction %u, it was already committed", xid);

    RelFileLocator *rels;
    TransactionId *children;
    xl_xact_stats_item *droppedstats = nullptr;
    int nrels = smgrGetPendingDeletes(false, &rels);
    int nchildren = xactGetCommittedChildren(&children);
    int ndroppedstats = qzstat_get_transactional_drops(false, &droppedstats);

    START_CRIT_SECTION();
    TimestampTz abort_time = isSubXact ? GetCurrentTimestamp()
                                       : GetCurrentTransactionStopTimestamp();
    XactLogAbortRecord(abort_time, nchildren, children, nrels, rels, ndroppedstats,
                       droppedstats, MyXactFlags, InvalidTransactionId, nullptr);
    if (session_origin_advances())
        replorigin_session_advance(replorigin_session_origin_lsn, XactLastRecEnd);

    /* An abort is never waited for: losing it changes nothing after a crash. */
    if (!isSubXact)
        XLogSetAsyncXactLSN(XactLastRecEnd);
    TransactionIdAbortTree(xid, nchildren, children);
    END_CRIT_SECTION();

    TransactionId latestXid = TransactionIdLatest(xid, nchildren, children);
    if (isSubXact)
        XidCacheRemoveRunningXids(xid, nchildren, children, latestXid);
    else
        XactLastRecEnd = 0;

    if (rels != nullptr)
        pfree(rels);
    if (ndroppedstats > 0)
        pfree(droppedstats);
    return latestXid;
}

/* ----------------------------------------------------------------
 * Replay
 * ----------------------------------------------------------------
 */
static void
xact_redo_commit(xl_xact_parsed_commit *parsed, TransactionId xid, XLogRecPtr lsn,
                 RepOriginId origin_id)
{
    TransactionId max_xid = TransactionIdLatest(xid, parsed->nsubxacts, parsed->subxacts);
    AdvanceNextFullTransactionIdPastXid(max_xid);

    TimestampTz commit_time = (parsed->xinfo & XACT_XINFO_HAS_ORIGIN) != 0
                                  ? parsed->origin_timestamp
                                  : parsed->xact_time;
    TransactionTreeSetCommitTsData(xid, parsed->nsubxacts, parsed->subxacts, commit_time,
                                   origin_id);

    if (standbyState == STANDBY_DISABLED) {
        TransactionIdCommitTree(xid, parsed->nsubxacts, parsed->subxacts);
    } else {
        RecordKnownAssignedTransactionIds(max_xid);
        TransactionIdAsyncCommitTree(xid, parsed->nsubxacts, parsed->subxacts, lsn);
        ExpireTreeKnownAssignedTransactionIds(xid, parsed->nsubxacts, parsed->subxacts,
                                              max_xid);
        ProcessCommittedInvalidationMessages(
            parsed->msgs, parsed->nmsgs,
            (parsed->xinfo & XACT_COMPLETION_UPDATE_RELCACHE_FILE) != 0, parsed->dbId,
            parsed->tsId);
        if ((parsed->xinfo & XACT_XINFO_HAS_AE_LOCKS) != 0)
            StandbyReleaseLockTree(xid, parsed->nsubxacts, parsed->subxacts);
    }

    if ((parsed->xinfo & XACT_XINFO_HAS_ORIGIN) != 0)
        replorigin_advance(origin_id, parsed->origin_lsn, lsn, false, false);

    /* The commit must be durable before the files it dropped disappear. */
    if (parsed->nrels > 0) {
        XLogFlush(lsn);
        DropRelationFiles(parsed->xlocators, parsed->nrels, true);
    }
    if (parsed->nstats > 0) {
        XLogFlush(lsn);
        qzstat_execute_transactional_drops(parsed->nstats, parsed->stats, true);
    }
    if ((parsed->xinfo & XACT_COMPLETION_FORCE_SYNC_COMMIT) != 0)
        XLogFlush(lsn);
    if ((parsed->xinfo & XACT_COMPLETION_APPLY_FEEDBACK) != 0)
        XLogRequestWalReceiverReply();
}

static void
xact_redo_abort(xl_xact_parsed_abort *parsed, TransactionId xid, XLogRecPtr lsn,
                RepOriginId origin_id)
{
    TransactionId max_xid = TransactionIdLatest(xid, parsed->nsubxacts, parsed->subxacts);
    AdvanceNextFullTransactionIdPastXid(max_xid);

    if (standbyState == STANDBY_DISABLED) {
        TransactionIdAbortTree(xid, parsed->nsubxacts, parsed->subxacts);
    } else {
        RecordKnownAssignedTransactionIds(max_xid);
        TransactionIdAbortTree(xid, parsed->nsubxacts, parsed->subxacts);
        ExpireTreeKnownAssignedTransactionIds(xid, parsed->nsubxacts, parsed->subxacts,
                                              max_xid);
        if ((parsed->xinfo & XACT_XINFO_HAS_AE_LOCKS) != 0)
            StandbyReleaseLockTree(xid, parsed->nsubxacts, parsed->subxacts);
    }

    if ((parsed->xinfo & XACT_XINFO_HAS_ORIGIN) != 0)
        replorigin_advance(origin_id, parsed->origin_lsn, lsn, false, false);
    if (parsed->nrels > 0) {
        XLogFlush(lsn);
        DropRelationFiles(parsed->xlocators, parsed->nrels, true);
    }
    if (parsed->nstats > 0) {
        XLogFlush(lsn);
        qzstat_execute_transactional_drops(parsed->nstats, parsed->stats, true);
    }
}

void
xact_redo_record(uint8 info, const char *data, uint32 length, TransactionId record_xid,
                 XLogRecPtr start_lsn, XLogRecPtr end_lsn, RepOriginId origin_id)
{
    uint8 op = info & XLOG_XACT_OPMASK;

    switch (op) {
        case XLOG_XACT_COMMIT:
        case XLOG_XACT_COMMIT_PREPARED: {
            xl_xact_parsed_commit parsed;
            ParseCommitRecord(info, data, length, &parsed);
            if (op == XLOG_XACT_COMMIT) {
                xact_redo_commit(&parsed, record_xid, end_lsn, origin_id);
            } else {
                xact_redo_commit(&parsed, parsed.twophase_xid, end_lsn, origin_id);
                LWLockAcquire(TwoPhaseStateLock, LWMODE_EXCLUSIVE);
                PrepareRedoRemove(parsed.twophase_xid, false);
                LWLockRelease(TwoPhaseStateLock);
            }
            break;
        }
        case XLOG_XACT_ABORT:
        case XLOG_XACT_ABORT_PREPARED: {
            xl_xact_parsed_abort parsed;
            ParseAbortRecord(info, data, length, &parsed);
            if (op == XLOG_XACT_ABORT) {
                xact_redo_abort(&parsed, record_xid, end_lsn, origin_id);
            } else {
                xact_redo_abort(&parsed, parsed.twophase_xid, end_lsn, origin_id);
                LWLockAcquire(TwoPhaseStateLock, LWMODE_EXCLUSIVE);
                PrepareRedoRemove(parsed.twophase_xid, false);
                LWLockRelease(TwoPhaseStateLock);
            }
            break;
        }
        case XLOG_XACT_PREPARE:
            LWLockAcquire(TwoPhaseStateLock, LWMODE_EXCLUSIVE);
            PrepareRedoAdd(data, start_lsn, end_lsn, origin_id);
            LWLockRelease(TwoPhaseStateLock);
            break;
        case XLOG_XACT_ASSIGNMENT: {
            if (standbyState >= STANDBY_INITIALIZED) {
                TransactionId top;
                int32 count;
                memcpy(&top, data, sizeof(top));
                memcpy(&count, data + sizeof(top), sizeof(count));
                TransactionId *ids = (TransactionId *) palloc(
                    (count > 0 ? count : 1) * sizeof(TransactionId));
                memcpy(ids, data + sizeof(top) + sizeof(count), count * sizeof(TransactionId));
                ProcArrayApplyXidAssignment(top, count, ids);
                pfree(ids);
            }
            break;
        }
        case XLOG_XACT_INVALIDATIONS:
            /* For logical decoding only. */
            break;
        default:
            elog(PANIC, "xact_redo: unknown op code %u", info);
    }
}

/* ----------------------------------------------------------------
 * Start and end sequences of a top-level transaction
 * ----------------------------------------------------------------
 */
static void
AtStart_Memory(TransactionState s)
{
    s->priorContext = CurrentMemoryContext;
    if (TransactionAbortContext == nullptr)
        TransactionAbortContext = AllocSetContextCreate(TopMemoryContext, "TransactionAbortContext",
                                                        32 * 1024, 32 * 1024, 32 * 1024);
    if (TopTransactionContext == nullptr)
        TopTransactionContext =
            AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", MEMCTX_SIZES_DEFAULT);
    CurTransactionContext = TopTransactionContext;
    s->curTransactionContext = CurTransactionContext;
    MemoryContextSwitchTo(CurTransactionContext);
}

static void
ResetTopLevelRecord(TransactionState s)
{
    s->fullTransactionId = InvalidFullTransactionId;
    s->subTransactionId = InvalidSubTransactionId;
    s->nestingLevel = 0;
    s->gucNestLevel = 0;
    s->childXids = nullptr;
    s->nChildXids = 0;
    s->maxChildXids = 0;
    s->parallelModeLevel = 0;
    s->parallelChildXact = false;
    XactTopFullTransactionId = InvalidFullTransactionId;
    nParallelCurrentXids = 0;
    ParallelCurrentXids = nullptr;
    s->state = TRANS_DEFAULT;
}

/* Owners and memory of the finished transaction go; TopTransactionContext is only reset. */
static void
ReleaseTopLevelOwnerAndMemory(TransactionState s)
{
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(TopTransactionResourceOwner);
    s->curTransactionOwner = nullptr;
    CurTransactionResourceOwner = nullptr;
    TopTransactionResourceOwner = nullptr;

    MemoryContextSwitchTo(s->priorContext != nullptr ? s->priorContext : TopMemoryContext);
    MemoryContextReset(TopTransactionContext);
    CurTransactionContext = nullptr;
    s->curTransactionContext = nullptr;
}

static void
StartTransaction(void)
{
    TransactionState s = &TopTransactionStateData;
    CurrentTransactionState = s;

    s->state = TRANS_START;
    s->fullTransactionId = InvalidFullTransactionId;

    xact_is_sampled = log_transaction_sample_rate != 0 &&
                      (log_transaction_sample_rate == 1 ||
                       qz_prng_double(&qz_global_prng_state) <= log_transaction_sample_rate);

    s->nestingLevel = 1;
    s->gucNestLevel = 1;
    s->childXids = nullptr;
    s->nChildXids = 0;
    s->maxChildXids = 0;
    GetUserIdAndSecContext(&s->prevUser, &s->prevSecContext);

    if (RecoveryInProgress()) {
        s->startedInRecovery = true;
        XactReadOnly = true;
    } else {
        s->startedInRecovery = false;
        XactReadOnly = DefaultXactReadOnly;
    }
    XactDeferrable = DefaultXactDeferrable;
    XactIsoLevel = DefaultXactIsoLevel;
    forceSyncCommit = false;
    MyXactFlags = 0;

    s->subTransactionId = TopSubTransactionId;
    currentSubTransactionId = TopSubTransactionId;
    currentCommandId = FirstCommandId;
    currentCommandIdUsed = false;
    nUnreportedXids = 0;
    s->didLogXid = false;

    AtStart_Memory(s);

    s->curTransactionOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
    TopTransactionResourceOwner = s->curTransactionOwner;
    CurTransactionResourceOwner = s->curTransactionOwner;
    CurrentResourceOwner = s->curTransactionOwner;

    VirtualXactId vxid;
    vxid.procNumber = MyProcNumber;
    vxid.localXid = GetNextLocalTransactionId();
    VirtualXactLockTableInsert(vxid);
    MyProc->vxid.localXid = vxid.localXid;

    if (!IsParallelWorkerTransaction()) {
        if (!SPI_inside_nonatomic_context())
            xactStartTimestamp = stmtStartTimestamp;
        else
            xactStartTimestamp = GetCurrentTimestamp();
    }
    qzstat_report_xact_timestamp(xactStartTimestamp);
    xactStopTimestamp = 0;

    AtStart_GUC();
    AcceptInvalidationMessages();
    AfterTriggerBeginXact();

    s->state = TRANS_INPROGRESS;
    if (TransactionTimeout > 0)
        enable_timeout_after(TIMEOUT_TRANSACTION, TransactionTimeout);

    ShowTransactionState("StartTransaction");
}

static void
CommitTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    bool is_parallel_worker = s->blockState == TBLOCK_PARALLEL_INPROGRESS;

    if (is_parallel_worker)
        s->parallelModeLevel++;
    ShowTransactionState("CommitTransaction");
    if (s->state != TRANS_INPROGRESS)
        elog(WARNING, "CommitTransaction while in %s state", TransStateAsString(s->state));

    /* Work that may still fail, repeated until the portals have nothing left to do. */
    for (;;) {
        AfterTriggerFireDeferred();
        if (!PreCommit_Portals(false))
            break;
    }

    CallXactCallbacks(is_parallel_worker ? XACT_EVENT_PARALLEL_PRE_COMMIT
                                         : XACT_EVENT_PRE_COMMIT);

    AtEOXact_Parallel(true);
    if (is_parallel_worker) {
        if (s->parallelModeLevel != 1)
            elog(WARNING, "parallelModeLevel is %d not 1 at end of parallel worker transaction",
                 s->parallelModeLevel);
    } else if (s->parallelModeLevel != 0) {
        elog(WARNING, "parallelModeLevel is %d not 0 at end of transaction",
             s->parallelModeLevel);
    }

    AfterTriggerEndXact(true);
    PreCommit_on_commit_actions();
    smgrDoPendingSyncs(true, is_parallel_worker);
    AtEOXact_LargeObject(true);
    PreCommit_Notify();
    if (!is_parallel_worker)
        PreCommit_CheckForSerializationFailure();

    /* From here on nothing may fail and no interrupt may cut the sequence. */
    HOLD_INTERRUPTS();
    AtEOXact_RelationMap(true, is_parallel_worker);
    s->state = TRANS_COMMIT;
    s->parallelModeLevel = 0;
    s->parallelChildXact = false;
    if (TransactionTimeout > 0)
        disable_timeout(TIMEOUT_TRANSACTION, false);

    TransactionId latestXid = InvalidTransactionId;
    if (is_parallel_worker)
        ParallelWorkerReportLastRecEnd(XactLastRecEnd);
    else
        latestXid = RecordTransactionCommit();

    /* Others see the commit from here on. */
    ProcArrayEndTransaction(MyProc, latestXid);

    CallXactCallbacks(is_parallel_worker ? XACT_EVENT_PARALLEL_COMMIT : XACT_EVENT_COMMIT);

    CurrentResourceOwner = nullptr;
    ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_BEFORE_LOCKS, true, true);
    AtEOXact_Aio(true);
    AtEOXact_Buffers(true);
    AtEOXact_RelationCache(true);
    AtEOXact_TypeCache();
    AtEOXact_Inval(true);
    AtEOXact_MultiXact();
    ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_LOCKS, true, true);
    ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_AFTER_LOCKS, true, true);

    smgrDoPendingDeletes(true);
    AtCommit_Notify();
    AtEOXact_GUC(true, 1);
    AtEOXact_SPI(true);
    AtEOXact_Enum();
    AtEOXact_on_commit_actions(true);
    AtEOXact_Namespace(true, is_parallel_worker);
    AtEOXact_SMgr();
    AtEOXact_Files(true);
    AtEOXact_ComboCid();
    AtEOXact_HashTables(true);
    AtEOXact_QzStat(true, is_parallel_worker);
    AtEOXact_Snapshot(true, false);
    AtEOXact_ApplyLauncher(true);
    AtEOXact_LogicalRepWorkers(true);
    qzstat_report_xact_timestamp(0);

    ReleaseTopLevelOwnerAndMemory(s);
    ResetTopLevelRecord(s);
    RESUME_INTERRUPTS();
}

/* The first step of every abort: locks, waits and half-built records of the failed work. */
static void
AbortLowLevelState(void)
{
    LWLockReleaseAll();
    qzstat_report_wait_end();
    qzstat_progress_end_command();
    qzaio_error_cleanup();
    UnlockBuffers();
    XLogResetInsertion();
    ConditionVariableCancelSleep();
    LockErrorCleanup();
    reschedule_timeouts();
    zksigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
}

static void
AbortTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    bool is_parallel_worker = s->blockState == TBLOCK_PARALLEL_INPROGRESS;

    HOLD_INTERRUPTS();
    if (TransactionTimeout > 0)
        disable_timeout(TIMEOUT_TRANSACTION, false);
    MemoryContextSwitchTo(TransactionAbortContext != nullptr ? TransactionAbortContext
                                                             : TopMemoryContext);
    CurrentResourceOwner = TopTransactionResourceOwner;

    AbortLowLevelState();

    if (s->state != TRANS_INPROGRESS && s->state != TRANS_PREPARE)
        elog(WARNING, "AbortTransaction while in %s state", TransStateAsString(s->state));
    s->state = TRANS_ABORT;

    SetUserIdAndSecContext(s->prevUser, s->prevSecContext);
    ResetReindexState(s->nestingLevel);
    ResetLogicalStreamingState();
    SnapBuildResetExportedSnapshotState();
    AtEOXact_Parallel(false);
    s->parallelModeLevel = 0;
    s->parallelChildXact = false;

    AfterTriggerEndXact(false);
    AtAbort_Portals();
    smgrDoPendingSyncs(false, is_parallel_worker);
    AtEOXact_LargeObject(false);
    AtAbort_Notify();
    AtEOXact_RelationMap(false, is_parallel_worker);
    AtAbort_Twophase();

    TransactionId latestXid = InvalidTransactionId;
    if (is_parallel_worker)
        XLogSetAsyncXactLSN(XactLastRecEnd);
    else
        latestXid = RecordTransactionAbort(false);
    ProcArrayEndTransaction(MyProc, latestXid);

    /* A failure before the owner existed left nothing else to release. */
    if (TopTransactionResourceOwner != nullptr) {
        CallXactCallbacks(is_parallel_worker ? XACT_EVENT_PARALLEL_ABORT : XACT_EVENT_ABORT);
        ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_BEFORE_LOCKS, false,
                             true);
        AtEOXact_Aio(false);
        AtEOXact_Buffers(false);
        AtEOXact_RelationCache(false);
        AtEOXact_TypeCache();
        AtEOXact_Inval(false);
        AtEOXact_MultiXact();
        ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_LOCKS, false, true);
        ResourceOwnerRelease(TopTransactionResourceOwner, RESOURCE_RELEASE_AFTER_LOCKS, false,
                             true);
        smgrDoPendingDeletes(false);
        AtEOXact_GUC(false, 1);
        AtEOXact_SPI(false);
        AtEOXact_Enum();
        AtEOXact_on_commit_actions(false);
        AtEOXact_Namespace(false, is_parallel_worker);
        AtEOXact_SMgr();
        AtEOXact_Files(false);
        AtEOXact_ComboCid();
        AtEOXact_HashTables(false);
        AtEOXact_QzStat(false, is_parallel_worker);
        AtEOXact_ApplyLauncher(false);
        AtEOXact_LogicalRepWorkers(false);
        qzstat_report_xact_timestamp(0);
    }

    RESUME_INTERRUPTS();
}

static void
CleanupTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    if (s->state != TRANS_ABORT)
        elog(FATAL, "CleanupTransaction: unexpected state %s", TransStateAsString(s->state));

    AtCleanup_Portals();
    AtEOXact_Snapshot(false, true);

    CurrentResourceOwner = nullptr;
    if (TopTransactionResourceOwner != nullptr)
        ResourceOwnerDelete(TopTransactionResourceOwner);
    s->curTransactionOwner = nullptr;
    CurTransactionResourceOwner = nullptr;
    TopTransactionResourceOwner = nullptr;

    MemoryContextSwitchTo(s->priorContext != nullptr ? s->priorContext : TopMemoryContext);
    if (TransactionAbortContext != nullptr)
        MemoryContextReset(TransactionAbortContext);
    if (TopTransactionContext != nullptr)
        MemoryContextReset(TopTransactionContext);
    CurTransactionContext = nullptr;
    s->curTransactionContext = nullptr;

    ResetTopLevelRecord(s);
}

static void
PrepareTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    (void) GetCurrentTransactionId();

    ShowTransactionState("PrepareTransaction");
    if (s->state != TRANS_INPROGRESS)
        elog(WARNING, "PrepareTransaction while in %s state", TransStateAsString(s->state));

    for (;;) {
        AfterTriggerFireDeferred();
        if (!PreCommit_Portals(true))
            break;
    }
    CallXactCallbacks(XACT_EVENT_PRE_PREPARE);
    AfterTriggerEndXact(true);
    PreCommit_on_commit_actions();
    smgrDoPendingSyncs(true, false);
    AtEOXact_LargeObject(true);
    PreCommit_CheckForSerializationFailure();

    if ((MyXactFlags & XACT_FLAGS_ACCESSEDTEMPNAMESPACE) != 0)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot PREPARE a transaction that has operated on temporary objects"));
    if (XactHasExportedSnapshots())
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot PREPARE a transaction that has exported snapshots"));

    /*
     * Reserving the global id refuses while prepared transactions are disabled, the only
     * configuration this build runs; the state-file half of PREPARE comes with two-phase
     * commit, so the refusal aborts the transaction before anything is written.
     */
    (void) MarkAsPreparing(GetCurrentFullTransactionId(), prepareGID, GetCurrentTimestamp(), GetUserId(), MyDatabaseId);
    elog(ERROR, "prepared transactions cannot be completed in this build");
}

/* ----------------------------------------------------------------
 * Subtransaction levels
 * ----------------------------------------------------------------
 */

/* The largest committed-children array: the largest allocation holds this many ids. */
#define MAX_COMMITTED_CHILDREN 268435455

static void
CallSubXactCallbacks(SubXactEvent event, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    /* A callback may unregister itself: the next item is read first. */
    SubXactCallbackItem *next;
    for (SubXactCallbackItem *item = SubXact_callbacks; item != nullptr; item = next) {
        next = item->next;
        item->callback(event, mySubid, parentSubid, item->arg);
    }
}

/* A new level above the current one; nothing runs in it until StartSubTransaction. */
static void
PushTransaction(void)
{
    TransactionState p = CurrentTransactionState;
    TransactionState s = (TransactionState) MemoryContextAllocZero(
        TopTransactionContext, sizeof(TransactionStateData));

    /* Subtransaction ids are never reused within a transaction, so they may run out. */
    currentSubTransactionId += 1;
    if (currentSubTransactionId == InvalidSubTransactionId) {
        currentSubTransactionId -= 1;
        pfree(s);
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("cannot have more than 2^32-1 subtransactions in a transaction"));
    }

    s->fullTransactionId = InvalidFullTransactionId;
    s->subTransactionId = currentSubTransactionId;
    s->parent = p;
    s->nestingLevel = p->nestingLevel + 1;
    s->gucNestLevel = NewGUCNestLevel();
    s->savepointLevel = p->savepointLevel;
    s->state = TRANS_DEFAULT;
    s->blockState = TBLOCK_SUBBEGIN;
    GetUserIdAndSecContext(&s->prevUser, &s->prevSecContext);
    s->prevXactReadOnly = XactReadOnly;
    s->startedInRecovery = p->startedInRecovery;
    s->parallelModeLevel = 0;
    s->parallelChildXact = p->parallelModeLevel != 0 || p->parallelChildXact;
    s->topXidLogged = false;

    CurrentTransactionState = s;
}

/* The parent becomes current again, with its memory context and resource owner. */
static void
PopTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    if (s->state != TRANS_DEFAULT)
        elog(WARNING, "PopTransaction while in %s state", TransStateAsString(s->state));
    if (s->parent == nullptr)
        elog(FATAL, "PopTransaction with no parent");

    CurrentTransactionState = s->parent;
    CurTransactionContext = s->parent->curTransactionContext;
    MemoryContextSwitchTo(CurTransactionContext);
    CurTransactionResourceOwner = s->parent->curTransactionOwner;
    CurrentResourceOwner = s->parent->curTransactionOwner;

    if (s->name != nullptr)
        pfree(s->name);
    pfree(s);
}

static void
StartSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    if (s->state != TRANS_DEFAULT)
        elog(WARNING, "StartSubTransaction while in %s state", TransStateAsString(s->state));
    s->state = TRANS_START;

    s->priorContext = CurrentMemoryContext;
    CurTransactionContext =
        AllocSetContextCreate(CurTransactionContext, "CurTransactionContext", MEMCTX_SIZES_DEFAULT);
    s->curTransactionContext = CurTransactionContext;
    MemoryContextSwitchTo(CurTransactionContext);

    /* Until this succeeds the level has no owner, and its abort skips what owners hold. */
    s->curTransactionOwner = ResourceOwnerCreate(s->parent->curTransactionOwner, "SubTransaction");
    CurTransactionResourceOwner = s->curTransactionOwner;
    CurrentResourceOwner = s->curTransactionOwner;

    AfterTriggerBeginSubXact();

    s->state = TRANS_INPROGRESS;
    CallSubXactCallbacks(SUBXACT_EVENT_START_SUB, s->subTransactionId,
                         s->parent->subTransactionId);
    ShowTransactionState("StartSubTransaction");
}

/*
 * The committing level's id and its committed children join the parent's children, after
 * the parent's own: ids grow with nesting and siblings run one after another, so the array
 * stays in increasing order.
 */
static void
AtSubCommit_childXids(void)
{
    TransactionState s = CurrentTransactionState;
    TransactionState p = s->parent;
    int64 new_count = (int64) s->nChildXids + p->nChildXids + 1;

    if (p->maxChildXids < new_count) {
        int64 capacity = Min(new_count * 2, (int64) MAX_COMMITTED_CHILDREN);
        if (capacity < new_count)
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("maximum number of committed subtransactions (%d) exceeded",
                           MAX_COMMITTED_CHILDREN));
        Size bytes = (Size) capacity * sizeof(TransactionId);
        p->childXids = p->childXids == nullptr
                           ? (TransactionId *) MemoryContextAlloc(TopTransactionContext, bytes)
                           : (TransactionId *) repalloc(p->childXids, bytes);
        p->maxChildXids = (int) capacity;
    }

    p->childXids[p->nChildXids] = XidFromFullTransactionId(s->fullTransactionId);
    if (s->nChildXids > 0)
        memcpy(&p->childXids[p->nChildXids + 1], s->childXids,
               s->nChildXids * sizeof(TransactionId));
    p->nChildXids = (int) new_count;

    if (s->childXids != nullptr)
        pfree(s->childXids);
    s->childXids = nullptr;
    s->nChildXids = 0;
    s->maxChildXids = 0;
}

static void
CommitSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    TransactionState p = s->parent;

    ShowTransactionState("CommitSubTransaction");
    if (s->state != TRANS_INPROGRESS)
        elog(WARNING, "CommitSubTransaction while in %s state", TransStateAsString(s->state));

    CallSubXactCallbacks(SUBXACT_EVENT_PRE_COMMIT_SUB, s->subTransactionId, p->subTransactionId);

    AtEOSubXact_Parallel(true, s->subTransactionId);
    if (s->parallelModeLevel != 0) {
        elog(WARNING, "parallelModeLevel is %d not 0 at end of subtransaction",
             s->parallelModeLevel);
        s->parallelModeLevel = 0;
    }

    s->state = TRANS_COMMIT;
    /* The level's last command becomes visible, and its invalidations are applied here. */
    CommandCounterIncrement();

    if (FullTransactionIdIsValid(s->fullTransactionId))
        AtSubCommit_childXids();

    AfterTriggerEndSubXact(true);
    AtSubCommit_Portals(s->subTransactionId, p->subTransactionId, p->nestingLevel,
                        p->curTransactionOwner);
    AtEOSubXact_LargeObject(true, s->subTransactionId, p->subTransactionId);
    AtSubCommit_Notify();

    CallSubXactCallbacks(SUBXACT_EVENT_COMMIT_SUB, s->subTransactionId, p->subTransactionId);

    ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_BEFORE_LOCKS, true, false);
    AtEOSubXact_RelationCache(true, s->subTransactionId, p->subTransactionId);
    AtEOSubXact_TypeCache();
    AtEOSubXact_Inval(true);
    AtSubCommit_smgr();

    /* Waiters on this level's id wait for the parent from now on. */
    CurrentResourceOwner = s->curTransactionOwner;
    if (FullTransactionIdIsValid(s->fullTransactionId))
        XactLockTableDelete(XidFromFullTransactionId(s->fullTransactionId));

    ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_LOCKS, true, false);
    ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_AFTER_LOCKS, true, false);

    AtEOXact_GUC(true, s->gucNestLevel);
    AtEOSubXact_SPI(true, s->subTransactionId);
    AtEOSubXact_on_commit_actions(true, s->subTransactionId, p->subTransactionId);
    AtEOSubXact_Namespace(true, s->subTransactionId, p->subTransactionId);
    AtEOSubXact_Files(true, s->subTransactionId, p->subTransactionId);
    AtEOSubXact_HashTables(true, s->nestingLevel);
    AtEOSubXact_QzStat(true, s->nestingLevel);
    AtSubCommit_Snapshot(s->nestingLevel);

    XactReadOnly = s->prevXactReadOnly;

    CurrentResourceOwner = p->curTransactionOwner;
    CurTransactionResourceOwner = p->curTransactionOwner;
    ResourceOwnerDelete(s->curTransactionOwner);
    s->curTransactionOwner = nullptr;

    /* What the level allocated and still holds stays until the parent ends. */
    CurTransactionContext = p->curTransactionContext;
    MemoryContextSwitchTo(CurTransactionContext);
    if (MemoryContextIsEmpty(s->curTransactionContext))
        MemoryContextDelete(s->curTransactionContext);
    s->curTransactionContext = nullptr;

    s->state = TRANS_DEFAULT;
    PopTransaction();
}

static void
AbortSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    TransactionState p = s->parent;

    HOLD_INTERRUPTS();
    MemoryContextSwitchTo(TransactionAbortContext);
    CurrentResourceOwner = s->curTransactionOwner;

    AbortLowLevelState();

    ShowTransactionState("AbortSubTransaction");
    if (s->state != TRANS_INPROGRESS)
        elog(WARNING, "AbortSubTransaction while in %s state", TransStateAsString(s->state));
    s->state = TRANS_ABORT;

    SetUserIdAndSecContext(s->prevUser, s->prevSecContext);
    ResetReindexState(s->nestingLevel);
    ResetLogicalStreamingState();
    AtEOSubXact_Parallel(false, s->subTransactionId);
    s->parallelModeLevel = 0;

    /* A failure while the level was being started left nothing that an owner holds. */
    if (s->curTransactionOwner != nullptr) {
        AfterTriggerEndSubXact(false);
        AtSubAbort_Portals(s->subTransactionId, p->subTransactionId, s->curTransactionOwner,
                           p->curTransactionOwner);
        AtEOSubXact_LargeObject(false, s->subTransactionId, p->subTransactionId);
        AtSubAbort_Notify();

        /* The level and its committed children are aborted; the parent inherits nothing. */
        (void) RecordTransactionAbort(true);
        if (FullTransactionIdIsValid(s->fullTransactionId)) {
            if (s->childXids != nullptr)
                pfree(s->childXids);
            s->childXids = nullptr;
            s->nChildXids = 0;
            s->maxChildXids = 0;
        }

        CallSubXactCallbacks(SUBXACT_EVENT_ABORT_SUB, s->subTransactionId, p->subTransactionId);

        ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_BEFORE_LOCKS, false,
                             false);
        AtEOXact_Aio(false);
        AtEOSubXact_RelationCache(false, s->subTransactionId, p->subTransactionId);
        AtEOSubXact_TypeCache();
        AtEOSubXact_Inval(false);
        ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_LOCKS, false, false);
        ResourceOwnerRelease(s->curTransactionOwner, RESOURCE_RELEASE_AFTER_LOCKS, false,
                             false);
        AtSubAbort_smgr();

        AtEOXact_GUC(false, s->gucNestLevel);
        AtEOSubXact_SPI(false, s->subTransactionId);
        AtEOSubXact_on_commit_actions(false, s->subTransactionId, p->subTransactionId);
        AtEOSubXact_Namespace(false, s->subTransactionId, p->subTransactionId);
        AtEOSubXact_Files(false, s->subTransactionId, p->subTransactionId);
        AtEOSubXact_HashTables(false, s->nestingLevel);
        AtEOSubXact_QzStat(false, s->nestingLevel);
        AtSubAbort_Snapshot(s->nestingLevel);
    }

    XactReadOnly = s->prevXactReadOnly;
    RESUME_INTERRUPTS();
}

static void
CleanupSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    TransactionState p = s->parent;

    ShowTransactionState("CleanupSubTransaction");
    if (s->state != TRANS_ABORT)
        elog(WARNING, "CleanupSubTransaction while in %s state", TransStateAsString(s->state));

    AtSubCleanup_Portals(s->subTransactionId);

    CurrentResourceOwner = p->curTransactionOwner;
    CurTransactionResourceOwner = p->curTransactionOwner;
    if (s->curTransactionOwner != nullptr)
        ResourceOwnerDelete(s->curTransactionOwner);
    s->curTransactionOwner = nullptr;

    MemoryContextSwitchTo(s->priorContext != nullptr ? s->priorContext
                                                     : p->curTransactionContext);
    CurTransactionContext = p->curTransactionContext;
    MemoryContextReset(TransactionAbortContext);
    if (s->curTransactionContext != nullptr)
        MemoryContextDelete(s->curTransactionContext);
    s->curTransactionContext = nullptr;

    s->state = TRANS_DEFAULT;
    PopTransaction();
}

/* ROLLBACK TO: the target level starts again, empty, under a new id but with its name. */
static void
RestartSubTransaction(bool abort_first)
{
    TransactionState s = CurrentTransactionState;
    char *name = s->name;
    int savepoint_level = s->savepointLevel;

    s->name = nullptr;
    if (abort_first)
        AbortSubTransaction();
    CleanupSubTransaction();

    PushTransaction();
    s = CurrentTransactionState;
    s->name = name;
    s->savepointLevel = savepoint_level;
    StartSubTransaction();
    s->blockState = TBLOCK_SUBINPROGRESS;
}

/* ----------------------------------------------------------------
 * The block-state machine
 * ----------------------------------------------------------------
 */
typedef enum StartStep
{
    START_NEW,     /* start a transaction; becomes STARTED */
    START_NOTHING, /* inside a block already */
    START_ERROR,   /* unexpected state */
} StartStep;

typedef enum CommitStep
{
    COMMIT_FATAL,            /* unexpected state */
    COMMIT_TO_DEFAULT,       /* commit; DEFAULT */
    COMMIT_BEGIN,            /* BEGIN took effect: INPROGRESS */
    COMMIT_CCI,              /* inside a block: next command */
    COMMIT_NOTHING,          /* failed block waits for ROLLBACK */
    COMMIT_CHAIN,            /* COMMIT: commit, then chain */
    COMMIT_CLEANUP_CHAIN,    /* ROLLBACK of a failed block: clean up, chain */
    COMMIT_ABORT_CHAIN,      /* ROLLBACK of a live block: abort, clean up, chain */
    COMMIT_PREPARE,          /* PREPARE TRANSACTION: prepare; DEFAULT */
    COMMIT_SUB_START,        /* SUBBEGIN */
    COMMIT_SUB_RELEASE,      /* SUBRELEASE */
    COMMIT_SUB_COMMIT,       /* SUBCOMMIT */
    COMMIT_SUB_CLEANUP,      /* SUBABORT_END: clean up the level, step again */
    COMMIT_SUB_ABORT,        /* SUBABORT_PENDING: abort and clean up, step again */
    COMMIT_SUB_RESTART,      /* SUBRESTART */
    COMMIT_SUB_RESTART_ONLY, /* SUBABORT_RESTART */
} CommitStep;

typedef enum AbortStep
{
    ABORT_IDLE,          /* DEFAULT: abort a half-started transaction if any */
    ABORT_CLEANUP,       /* abort, clean up; DEFAULT */
    ABORT_KEEP_BLOCK,    /* abort; becomes ABORT (the block waits for ROLLBACK) */
    ABORT_NOTHING,       /* already aborted */
    ABORT_CLEANUP_ONLY,  /* clean up; DEFAULT */
    ABORT_SUB_CLEANUP,   /* abort and clean up the subtransaction; step again */
    ABORT_SUB_KEEP,      /* abort the subtransaction; becomes SUBABORT */
    ABORT_SUB_CLEANUP_ONLY, /* clean up the subtransaction; step again */
} AbortStep;

typedef struct BlockStep
{
    StartStep start;
    CommitStep commit;
    AbortStep abort;
} BlockStep;

/* What StartTransactionCommand, CommitTransactionCommand and AbortCurrentTransaction do. */
static const BlockStep block_steps[TBLOCK_STATE_COUNT] = {
    /* DEFAULT */ {START_NEW, COMMIT_FATAL, ABORT_IDLE},
    /* STARTED */ {START_ERROR, COMMIT_TO_DEFAULT, ABORT_CLEANUP},
    /* BEGIN */ {START_ERROR, COMMIT_BEGIN, ABORT_CLEANUP},
    /* INPROGRESS */ {START_NOTHING, COMMIT_CCI, ABORT_KEEP_BLOCK},
    /* IMPLICIT_INPROGRESS */ {START_NOTHING, COMMIT_CCI, ABORT_CLEANUP},
    /* PARALLEL_INPROGRESS */ {START_ERROR, COMMIT_FATAL, ABORT_KEEP_BLOCK},
    /* END */ {START_ERROR, COMMIT_CHAIN, ABORT_CLEANUP},
    /* ABORT */ {START_NOTHING, COMMIT_NOTHING, ABORT_NOTHING},
    /* ABORT_END */ {START_ERROR, COMMIT_CLEANUP_CHAIN, ABORT_CLEANUP_ONLY},
    /* ABORT_PENDING */ {START_ERROR, COMMIT_ABORT_CHAIN, ABORT_CLEANUP},
    /* PREPARE */ {START_ERROR, COMMIT_PREPARE, ABORT_CLEANUP},
    /* SUBBEGIN */ {START_ERROR, COMMIT_SUB_START, ABORT_SUB_CLEANUP},
    /* SUBINPROGRESS */ {START_NOTHING, COMMIT_CCI, ABORT_SUB_KEEP},
    /* SUBRELEASE */ {START_ERROR, COMMIT_SUB_RELEASE, ABORT_SUB_CLEANUP},
    /* SUBCOMMIT */ {START_ERROR, COMMIT_SUB_COMMIT, ABORT_SUB_CLEANUP},
    /* SUBABORT */ {START_NOTHING, COMMIT_NOTHING, ABORT_NOTHING},
    /* SUBABORT_END */ {START_ERROR, COMMIT_SUB_CLEANUP, ABORT_SUB_CLEANUP_ONLY},
    /* SUBABORT_PENDING */ {START_ERROR, COMMIT_SUB_ABORT, ABORT_SUB_CLEANUP},
    /* SUBRESTART */ {START_ERROR, COMMIT_SUB_RESTART, ABORT_SUB_CLEANUP},
    /* SUBABORT_RESTART */ {START_ERROR, COMMIT_SUB_RESTART_ONLY, ABORT_SUB_CLEANUP_ONLY},
};

void
StartTransactionCommand(void)
{
    TransactionState s = CurrentTransactionState;

    switch (block_steps[s->blockState].start) {
        case START_NEW:
            StartTransaction();
            s->blockState = TBLOCK_STARTED;
            break;
        case START_NOTHING:
            break;
        case START_ERROR:
            elog(ERROR, "StartTransactionCommand: unexpected state %s",
                 BlockStateAsString(s->blockState));
    }
    Assert(CurTransactionContext != nullptr);
    MemoryContextSwitchTo(CurTransactionContext);
}

/* After a commit or clean-up: a chained block starts at once with the old characteristics. */
static void
finish_with_chain(TransactionState s, const SavedTransactionCharacteristics *saved)
{
    if (s->chain) {
        StartTransaction();
        s->blockState = TBLOCK_INPROGRESS;
        s->chain = false;
        RestoreTransactionCharacteristics(saved);
    } else {
        s->blockState = TBLOCK_DEFAULT;
    }
}

/* One step; false when it must be repeated on the new current level. */
static bool
CommitTransactionCommandInternal(void)
{
    TransactionState s = CurrentTransactionState;
    SavedTransactionCharacteristics saved;

    SaveTransactionCharacteristics(&saved);

    switch (block_steps[s->blockState].commit) {
        case COMMIT_FATAL:
            elog(FATAL, "CommitTransactionCommand: unexpected state %s",
                 BlockStateAsString(s->blockState));
        case COMMIT_TO_DEFAULT:
            CommitTransaction();
            s->blockState = TBLOCK_DEFAULT;
            break;
        case COMMIT_BEGIN:
            s->blockState = TBLOCK_INPROGRESS;
            break;
        case COMMIT_CCI:
            CommandCounterIncrement();
            break;
        case COMMIT_NOTHING:
            break;
        case COMMIT_CHAIN:
            CommitTransaction();
            finish_with_chain(s, &saved);
            break;
        case COMMIT_CLEANUP_CHAIN:
            CleanupTransaction();
            finish_with_chain(s, &saved);
            break;
        case COMMIT_ABORT_CHAIN:
            AbortTransaction();
            CleanupTransaction();
            finish_with_chain(s, &saved);
            break;
        case COMMIT_PREPARE:
            PrepareTransaction();
            s->blockState = TBLOCK_DEFAULT;
            break;
        case COMMIT_SUB_START:
            StartSubTransaction();
            s->blockState = TBLOCK_SUBINPROGRESS;
            break;
        case COMMIT_SUB_RELEASE:
            /* RELEASE marked the levels up to its savepoint; innermost first. */
            do {
                CommitSubTransaction();
                s = CurrentTransactionState;
            } while (s->blockState == TBLOCK_SUBRELEASE);
            Assert(s->blockState == TBLOCK_INPROGRESS || s->blockState == TBLOCK_SUBINPROGRESS);
            break;
        case COMMIT_SUB_COMMIT:
            /* COMMIT inside savepoints: every level, then the block itself. */
            do {
                CommitSubTransaction();
                s = CurrentTransactionState;
            } while (s->blockState == TBLOCK_SUBCOMMIT);
            if (s->blockState == TBLOCK_END) {
                Assert(s->parent == nullptr);
                CommitTransaction();
                finish_with_chain(s, &saved);
            } else if (s->blockState == TBLOCK_PREPARE) {
                Assert(s->parent == nullptr);
                PrepareTransaction();
                s->blockState = TBLOCK_DEFAULT;
            } else {
                elog(ERROR, "CommitTransactionCommand: unexpected state %s",
                     BlockStateAsString(s->blockState));
            }
            break;
        case COMMIT_SUB_CLEANUP:
            CleanupSubTransaction();
            return false;
        case COMMIT_SUB_ABORT:
            AbortSubTransaction();
            CleanupSubTransaction();
            return false;
        case COMMIT_SUB_RESTART:
            RestartSubTransaction(true);
            break;
        case COMMIT_SUB_RESTART_ONLY:
            RestartSubTransaction(false);
            break;
    }
    return true;
}

void
CommitTransactionCommand(void)
{
    while (!CommitTransactionCommandInternal())
        ;
}

static bool
AbortCurrentTransactionInternal(void)
{
    TransactionState s = CurrentTransactionState;

    switch (block_steps[s->blockState].abort) {
        case ABORT_IDLE:
            if (s->state == TRANS_DEFAULT)
                break;
            /* A failure during start: finish the abort of what exists so far. */
            if (s->state == TRANS_START)
                s->state = TRANS_INPROGRESS;
            AbortTransaction();
            CleanupTransaction();
            break;
        case ABORT_CLEANUP:
            AbortTransaction();
            CleanupTransaction();
            s->blockState = TBLOCK_DEFAULT;
            break;
        case ABORT_KEEP_BLOCK:
            AbortTransaction();
            s->blockState = TBLOCK_ABORT;
            break;
        case ABORT_NOTHING:
            break;
        case ABORT_CLEANUP_ONLY:
            CleanupTransaction();
            s->blockState = TBLOCK_DEFAULT;
            break;
        case ABORT_SUB_CLEANUP:
            AbortSubTransaction();
            CleanupSubTransaction();
            return false;
        case ABORT_SUB_KEEP:
            AbortSubTransaction();
            s->blockState = TBLOCK_SUBABORT;
            break;
        case ABORT_SUB_CLEANUP_ONLY:
            CleanupSubTransaction();
            return false;
    }
    return true;
}

void
AbortCurrentTransaction(void)
{
    while (!AbortCurrentTransactionInternal())
        ;
}

void
AbortOutOfAnyTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    MemoryContextSwitchTo(TransactionAbortContext != nullptr ? TransactionAbortContext
                                                             : TopMemoryContext);
    do {
        switch (s->blockState) {
            case TBLOCK_DEFAULT:
                if (s->state == TRANS_DEFAULT)
                    break;
                if (s->state == TRANS_START)
                    s->state = TRANS_INPROGRESS;
                AbortTransaction();
                CleanupTransaction();
                break;
            case TBLOCK_STARTED:
            case TBLOCK_BEGIN:
            case TBLOCK_INPROGRESS:
            case TBLOCK_IMPLICIT_INPROGRESS:
            case TBLOCK_PARALLEL_INPROGRESS:
            case TBLOCK_END:
            case TBLOCK_ABORT_PENDING:
            case TBLOCK_PREPARE:
                AbortTransaction();
                CleanupTransaction();
                s->blockState = TBLOCK_DEFAULT;
                break;
            case TBLOCK_ABORT:
            case TBLOCK_ABORT_END:
                /* Aborted already; its portals may still hold state. */
                AtAbort_Portals();
                CleanupTransaction();
                s->blockState = TBLOCK_DEFAULT;
                break;
            case TBLOCK_SUBBEGIN:
            case TBLOCK_SUBINPROGRESS:
            case TBLOCK_SUBRELEASE:
            case TBLOCK_SUBCOMMIT:
            case TBLOCK_SUBABORT_PENDING:
            case TBLOCK_SUBRESTART:
                AbortSubTransaction();
                CleanupSubTransaction();
                break;
            case TBLOCK_SUBABORT:
            case TBLOCK_SUBABORT_END:
            case TBLOCK_SUBABORT_RESTART:
                /* Aborted already; its portals may still hold state. */
                if (s->curTransactionOwner != nullptr)
                    AtSubAbort_Portals(s->subTransactionId, s->parent->subTransactionId,
                                       s->curTransactionOwner,
                                       s->parent->curTransactionOwner);
                CleanupSubTransaction();
                break;
        }
        s = CurrentTransactionState;
    } while (s->blockState != TBLOCK_DEFAULT);

    MemoryContextSwitchTo(TopMemoryContext);
}

void
BeginImplicitTransactionBlock(void)
{
    TransactionState s = CurrentTransactionState;
    if (s->blockState == TBLOCK_STARTED)
        s->blockState = TBLOCK_IMPLICIT_INPROGRESS;
}

void
EndImplicitTransactionBlock(void)
{
    TransactionState s = CurrentTransactionState;
    if (s->blockState == TBLOCK_IMPLICIT_INPROGRESS)
        s->blockState = TBLOCK_STARTED;
}

/* ----------------------------------------------------------------
 * Transaction-block commands
 * ----------------------------------------------------------------
 */
void
BeginTransactionBlock(void)
{
    TransactionState s = CurrentTransactionState;

    switch (s->blockState) {
        case TBLOCK_STARTED:
        case TBLOCK_IMPLICIT_INPROGRESS:
            s->blockState = TBLOCK_BEGIN;
            break;
        case TBLOCK_INPROGRESS:
        case TBLOCK_PARALLEL_INPROGRESS:
        case TBLOCK_SUBINPROGRESS:
        case TBLOCK_ABORT:
        case TBLOCK_SUBABORT:
            ereport(WARNING, errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                    errmsg("there is already a transaction in progress"));
            break;
        default:
            elog(FATAL, "BeginTransactionBlock: unexpected state %s",
                 BlockStateAsString(s->blockState));
    }
}

/* Outside a block, COMMIT/ROLLBACK AND CHAIN is an error and the plain forms only warn. */
static void
no_block_for(bool chain, const char *command)
{
    if (chain)
        ereport(ERROR, errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
                errmsg("%s can only be used in transaction blocks", command));
    ereport(WARNING, errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
            errmsg("there is no transaction in progress"));
}

/* ROLLBACK of every level: live levels abort when the statement ends, failed ones clean up. */
static void
mark_all_levels_for_rollback(const char *caller)
{
    TransactionState s = CurrentTransactionState;

    for (; s->parent != nullptr; s = s->parent) {
        if (s->blockState == TBLOCK_SUBINPROGRESS)
            s->blockState = TBLOCK_SUBABORT_PENDING;
        else if (s->blockState == TBLOCK_SUBABORT)
            s->blockState = TBLOCK_SUBABORT_END;
        else
            elog(FATAL, "%s: unexpected state %s", caller, BlockStateAsString(s->blockState));
    }
    if (s->blockState == TBLOCK_INPROGRESS)
        s->blockState = TBLOCK_ABORT_PENDING;
    else if (s->blockState == TBLOCK_ABORT)
        s->blockState = TBLOCK_ABORT_END;
    else
        elog(FATAL, "%s: unexpected state %s", caller, BlockStateAsString(s->blockState));
}

bool
EndTransactionBlock(bool chain)
{
    TransactionState s = CurrentTransactionState;
    bool result = false;

    switch (s->blockState) {
        case TBLOCK_STARTED:
            no_block_for(chain, "COMMIT AND CHAIN");
            result = true;
            break;
        case TBLOCK_IMPLICIT_INPROGRESS:
            no_block_for(chain, "COMMIT AND CHAIN");
            s->blockState = TBLOCK_END;
            result = true;
            break;
        case TBLOCK_INPROGRESS:
            s->blockState = TBLOCK_END;
            result = true;
            break;
        case TBLOCK_PARALLEL_INPROGRESS:
            ereport(FATAL, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                    errmsg("cannot commit during a parallel operation"));
        case TBLOCK_ABORT:
            s->blockState = TBLOCK_ABORT_END;
            break;
        case TBLOCK_SUBINPROGRESS:
            while (s->parent != nullptr) {
                if (s->blockState != TBLOCK_SUBINPROGRESS)
                    elog(FATAL, "EndTransactionBlock: unexpected state %s",
                         BlockStateAsString(s->blockState));
                s->blockState = TBLOCK_SUBCOMMIT;
                s = s->parent;
            }
            if (s->blockState != TBLOCK_INPROGRESS)
                elog(FATAL, "EndTransactionBlock: unexpected state %s",
                     BlockStateAsString(s->blockState));
            s->blockState = TBLOCK_END;
            result = true;
            break;
        case TBLOCK_SUBABORT:
            mark_all_levels_for_rollback("EndTransactionBlock");
            break;
        default:
            elog(FATAL, "EndTransactionBlock: unexpected state %s",
                 BlockStateAsString(s->blockState));
    }
    TopTransactionStateData.chain = chain;
    return result;
}

void
UserAbortTransactionBlock(bool chain)
{
    TransactionState s = CurrentTransactionState;

    switch (s->blockState) {
        case TBLOCK_STARTED:
        case TBLOCK_IMPLICIT_INPROGRESS:
            no_block_for(chain, "ROLLBACK AND CHAIN");
            s->blockState = TBLOCK_ABORT_PENDING;
            break;
        case TBLOCK_INPROGRESS:
            s->blockState = TBLOCK_ABORT_PENDING;
            break;
        case TBLOCK_PARALLEL_INPROGRESS:
            ereport(FATAL, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                    errmsg("cannot abort during a parallel operation"));
        case TBLOCK_ABORT:
            s->blockState = TBLOCK_ABORT_END;
            break;
        case TBLOCK_SUBINPROGRESS:
        case TBLOCK_SUBABORT:
            mark_all_levels_for_rollback("UserAbortTransactionBlock");
            break;
        default:
            elog(FATAL, "UserAbortTransactionBlock: unexpected state %s",
                 BlockStateAsString(s->blockState));
    }
    TopTransactionStateData.chain = chain;
}

bool
PrepareTransactionBlock(const char *gid)
{
    if (!EndTransactionBlock(false))
        return false;

    TransactionState s = CurrentTransactionState;
    while (s->parent != nullptr)
        s = s->parent;
    if (s->blockState != TBLOCK_END)
        return false;
    prepareGID = MemoryContextStrdup(TopTransactionContext, gid);
    s->blockState = TBLOCK_PREPARE;
    return true;
}

/* ----------------------------------------------------------------
 * Savepoints and internal subtransactions
 * ----------------------------------------------------------------
 */

/* The innermost level of that name, within the current savepoint level. */
static TransactionState
find_savepoint(const char *name)
{
    TransactionState s = CurrentTransactionState;
    TransactionState target;

    for (target = s; target->parent != nullptr; target = target->parent)
        if (target->name != nullptr && strcmp(target->name, name) == 0)
            break;
    if (target->parent == nullptr)
        ereport(ERROR, errcode(ERRCODE_INVALID_SAVEPOINT_SPECIFICATION),
                errmsg("savepoint \"%s\" does not exist", name));
    if (target->savepointLevel != s->savepointLevel)
        ereport(ERROR, errcode(ERRCODE_INVALID_SAVEPOINT_SPECIFICATION),
                errmsg("savepoint \"%s\" does not exist within current savepoint level", name));
    return target;
}

qz_noreturn static void
savepoint_outside_block(const char *command)
{
    ereport(ERROR, errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
            errmsg("%s can only be used in transaction blocks", command));
}

static bool
in_parallel_operation(void)
{
    return IsInParallelMode() || IsParallelWorkerTransaction();
}

void
DefineSavepoint(const char *name)
{
    TransactionState s = CurrentTransactionState;

    if (in_parallel_operation())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot define savepoints during a parallel operation"));

    switch (s->blockState) {
        case TBLOCK_INPROGRESS:
        case TBLOCK_SUBINPROGRESS:
            PushTransaction();
            if (name != nullptr)
                CurrentTransactionState->name = MemoryContextStrdup(TopTransactionContext, name);
            break;
        case TBLOCK_IMPLICIT_INPROGRESS:
            savepoint_outside_block("SAVEPOINT");
        default:
            elog(FATAL, "DefineSavepoint: unexpected state %s", BlockStateAsString(s->blockState));
    }
}

void
ReleaseSavepoint(const char *name)
{
    TransactionState s = CurrentTransactionState;

    if (in_parallel_operation())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot release savepoints during a parallel operation"));

    switch (s->blockState) {
        case TBLOCK_INPROGRESS:
            ereport(ERROR, errcode(ERRCODE_INVALID_SAVEPOINT_SPECIFICATION),
                    errmsg("savepoint \"%s\" does not exist", name));
        case TBLOCK_IMPLICIT_INPROGRESS:
            savepoint_outside_block("RELEASE SAVEPOINT");
        case TBLOCK_SUBINPROGRESS:
            break;
        default:
            elog(FATAL, "ReleaseSavepoint: unexpected state %s", BlockStateAsString(s->blockState));
    }

    TransactionState target = find_savepoint(name);
    /* A live level has only live levels above it, so each of them is SUBINPROGRESS. */
    for (TransactionState level = s;; level = level->parent) {
        Assert(level->blockState == TBLOCK_SUBINPROGRESS);
        level->blockState = TBLOCK_SUBRELEASE;
        if (level == target)
            break;
    }
}

void
RollbackToSavepoint(const char *name)
{
    TransactionState s = CurrentTransactionState;

    if (in_parallel_operation())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot rollback to savepoints during a parallel operation"));

    switch (s->blockState) {
        case TBLOCK_INPROGRESS:
        case TBLOCK_ABORT:
            ereport(ERROR, errcode(ERRCODE_INVALID_SAVEPOINT_SPECIFICATION),
                    errmsg("savepoint \"%s\" does not exist", name));
        case TBLOCK_IMPLICIT_INPROGRESS:
            savepoint_outside_block("ROLLBACK TO SAVEPOINT");
        case TBLOCK_SUBINPROGRESS:
        case TBLOCK_SUBABORT:
            break;
        default:
            elog(FATAL, "RollbackToSavepoint: unexpected state %s",
                 BlockStateAsString(s->blockState));
    }

    TransactionState target = find_savepoint(name);
    TransactionState level;
    for (level = s; level != target; level = level->parent) {
        if (level->blockState == TBLOCK_SUBINPROGRESS)
            level->blockState = TBLOCK_SUBABORT_PENDING;
        else if (level->blockState == TBLOCK_SUBABORT)
            level->blockState = TBLOCK_SUBABORT_END;
        else
            elog(FATAL, "RollbackToSavepoint: unexpected state %s",
                 BlockStateAsString(level->blockState));
    }
    /* The savepoint itself survives: it restarts empty once the inner levels are gone. */
    if (target->blockState == TBLOCK_SUBINPROGRESS)
        target->blockState = TBLOCK_SUBRESTART;
    else if (target->blockState == TBLOCK_SUBABORT)
        target->blockState = TBLOCK_SUBABORT_RESTART;
    else
        elog(FATAL, "RollbackToSavepoint: unexpected state %s",
             BlockStateAsString(target->blockState));
}

void
BeginInternalSubTransaction(const char *name)
{
    TransactionState s = CurrentTransactionState;
    bool save_exit_on_any_error = ExitOnAnyError;

    /* A failure half-way would leave the stack in no state a caller could recover from. */
    ExitOnAnyError = true;

    switch (s->blockState) {
        case TBLOCK_STARTED:
        case TBLOCK_INPROGRESS:
        case TBLOCK_IMPLICIT_INPROGRESS:
        case TBLOCK_PARALLEL_INPROGRESS:
        case TBLOCK_END:
        case TBLOCK_PREPARE:
        case TBLOCK_SUBINPROGRESS:
            PushTransaction();
            if (name != nullptr)
                CurrentTransactionState->name = MemoryContextStrdup(TopTransactionContext, name);
            break;
        default:
            elog(FATAL, "BeginInternalSubTransaction: unexpected state %s",
                 BlockStateAsString(s->blockState));
    }

    CommitTransactionCommand();
    StartTransactionCommand();

    ExitOnAnyError = save_exit_on_any_error;
}

void
ReleaseCurrentSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    if (s->blockState != TBLOCK_SUBINPROGRESS)
        elog(ERROR, "ReleaseCurrentSubTransaction: unexpected state %s",
             BlockStateAsString(s->blockState));
    MemoryContextSwitchTo(s->curTransactionContext);
    CommitSubTransaction();
}

void
RollbackAndReleaseCurrentSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    switch (s->blockState) {
        case TBLOCK_SUBINPROGRESS:
            AbortSubTransaction();
            break;
        case TBLOCK_SUBABORT:
            break;
        default:
            elog(FATAL, "RollbackAndReleaseCurrentSubTransaction: unexpected state %s",
                 BlockStateAsString(s->blockState));
    }
    CleanupSubTransaction();
}

/* ----------------------------------------------------------------
 * The transaction state handed to parallel workers
 * ----------------------------------------------------------------
 */

/* Fixed part of the serialised state; the current ids follow it. */
typedef struct SerializedTransactionState
{
    int32 xactIsoLevel;
    bool xactDeferrable;
    FullTransactionId topFullTransactionId;
    FullTransactionId currentFullTransactionId;
    CommandId currentCommandId;
    int32 nParallelCurrentXids;
    TransactionId parallelCurrentXids[]; /* nParallelCurrentXids of them */
} SerializedTransactionState;

#define SerializedTransactionStateHeaderSize \
    offsetof(SerializedTransactionState, parallelCurrentXids)

static_assert(SerializedTransactionStateHeaderSize == 32, "the workers read a 32-byte header");

/* Every id that is current for this process: each level's own and its committed children. */
static Size
count_current_xids(void)
{
    Size count = 0;
    for (TransactionState s = CurrentTransactionState; s != nullptr; s = s->parent) {
        if (FullTransactionIdIsValid(s->fullTransactionId))
            count = add_size(count, 1);
        count = add_size(count, s->nChildXids);
    }
    return count;
}

Size
EstimateTransactionStateSpace(void)
{
    return add_size(SerializedTransactionStateHeaderSize,
                    mul_size(sizeof(TransactionId), count_current_xids()));
}

void
SerializeTransactionState(Size maxsize, char *start_address)
{
    SerializedTransactionState *result = (SerializedTransactionState *) start_address;

    Assert(maxsize >= SerializedTransactionStateHeaderSize);
    result->xactIsoLevel = XactIsoLevel;
    result->xactDeferrable = XactDeferrable;
    result->topFullTransactionId = XactTopFullTransactionId;
    result->currentFullTransactionId = CurrentTransactionState->fullTransactionId;
    result->currentCommandId = currentCommandId;

    /* A worker that starts workers of its own passes its leader's list on unchanged. */
    if (nParallelCurrentXids > 0) {
        result->nParallelCurrentXids = nParallelCurrentXids;
        memcpy(result->parallelCurrentXids, ParallelCurrentXids,
               nParallelCurrentXids * sizeof(TransactionId));
        return;
    }

    Size count = count_current_xids();
    Assert(maxsize >= SerializedTransactionStateHeaderSize + count * sizeof(TransactionId));
    TransactionId *ids = result->parallelCurrentXids;
    Size used = 0;
    for (TransactionState s = CurrentTransactionState; s != nullptr; s = s->parent) {
        if (FullTransactionIdIsValid(s->fullTransactionId))
            ids[used++] = XidFromFullTransactionId(s->fullTransactionId);
        if (s->nChildXids > 0) {
            memcpy(&ids[used], s->childXids, s->nChildXids * sizeof(TransactionId));
            used += s->nChildXids;
        }
    }
    Assert(used == count);
    /* Workers search the list by plain unsigned order. */
    qsort(ids, used, sizeof(TransactionId), xidComparator);
    result->nParallelCurrentXids = (int32) used;
}

/* ----------------------------------------------------------------
 * Guards of utility statements
 * ----------------------------------------------------------------
 */
static bool
outside_any_block(bool isTopLevel)
{
    TBlockState state = CurrentTransactionState->blockState;
    return (state == TBLOCK_DEFAULT || state == TBLOCK_STARTED) && !IsSubTransaction() &&
           isTopLevel;
}

void
PreventInTransactionBlock(bool isTopLevel, const char *stmtType)
{
    if (IsTransactionBlock())
        ereport(ERROR, errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                errmsg("%s cannot run inside a transaction block", stmtType));
    if (IsSubTransaction())
        ereport(ERROR, errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                errmsg("%s cannot run inside a subtransaction", stmtType));
    if (!isTopLevel)
        ereport(ERROR, errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                errmsg("%s cannot be executed from a function", stmtType));
    MyXactFlags |= XACT_FLAGS_NEEDIMMEDIATECOMMIT;
}

void
RequireTransactionBlock(bool isTopLevel, const char *stmtType)
{
    if (outside_any_block(isTopLevel))
        ereport(ERROR, errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
                errmsg("%s can only be used in transaction blocks", stmtType));
}

void
WarnNoTransactionBlock(bool isTopLevel, const char *stmtType)
{
    if (outside_any_block(isTopLevel))
        ereport(WARNING, errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
                errmsg("%s can only be used in transaction blocks", stmtType));
}

bool
IsInTransactionBlock(bool isTopLevel)
{
    return !outside_any_block(isTopLevel);
}

/* ----------------------------------------------------------------
 * Debug output
 * ----------------------------------------------------------------
 */
static void
ShowTransactionStateRec(const char *label, TransactionState s)
{
    if (s->parent != nullptr) {
        if (stack_is_too_deep())
            ereport(DEBUG5, errmsg_internal("%s(%d): parent omitted to avoid stack overflow",
                                            label, s->nestingLevel));
        else
            ShowTransactionStateRec(label, s->parent);
    }

    StringInfoData children;
    initStringInfo(&children);
    for (int i = 0; i < s->nChildXids; i++)
        appendStringInfo(&children, i == 0 ? ", children: %u" : " %u", s->childXids[i]);

    ereport(DEBUG5,
            errmsg_internal("%s(%d) name: %s; blockState: %s; state: %s, xid/subid/cid: "
                            "%u/%u/%u%s%s",
                            label, s->nestingLevel, s->name != nullptr ? s->name : "unnamed",
                            BlockStateAsString(s->blockState), TransStateAsString(s->state),
                            XidFromFullTransactionId(s->fullTransactionId),
                            s->subTransactionId, currentCommandId,
                            currentCommandIdUsed ? " (used)" : "", children.data));
    pfree(children.data);
}

static void
ShowTransactionState(const char *label)
{
    if (message_level_is_interesting(DEBUG5))
        ShowTransactionStateRec(label, CurrentTransactionState);
}

void
xact_redo(XLogReaderState *record)
{
    xact_redo_record(XLogRecGetInfo(record), XLogRecGetData(record), XLogRecGetDataLen(record),
                     XLogRecGetXid(record), record->ReadRecPtr, record->EndRecPtr,
                     XLogRecGetOrigin(record));
}
