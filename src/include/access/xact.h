/*
 * access/xact.h
 *    The transaction manager of a process: the block-state machine the connection layer
 *    drives around each statement, the start and end sequences, transaction and command ids
 *    handed out on demand, transaction callbacks, and the commit and abort records with
 *    their replay.
 *
 * Subtransactions are levels on the same state stack: savepoints and internal
 * subtransactions push them. Parallel workers and two-phase commit reach this file's state
 * machine but are built elsewhere; until then their steps are refused (see xact.cpp).
 */
#ifndef ACCESS_XACT_H
#define ACCESS_XACT_H

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xlogdefs.h"
#include "storage/relfilelocator.h"
#include "storage/sinval.h"

union InvalidationMessage;
#include "utils/snapshot.h"
#include "utils/timestamp.h"

/* Identifier of a subtransaction within its top-level transaction; the top level is 1. */
typedef uint32 SubTransactionId;
#define InvalidSubTransactionId ((SubTransactionId) 0)
#define TopSubTransactionId ((SubTransactionId) 1)

/* Isolation levels (XactIsoLevel). */
#define XACT_READ_UNCOMMITTED 0
#define XACT_READ_COMMITTED 1
#define XACT_REPEATABLE_READ 2
#define XACT_SERIALIZABLE 3
/* The isolation level of the current transaction is the setting's variable XactIsoLevel. */
#define IsolationUsesXactSnapshot() (XactIsoLevel >= XACT_REPEATABLE_READ)
#define IsolationIsSerializable() (XactIsoLevel == XACT_SERIALIZABLE)

/* Values of synchronous_commit. */
typedef enum SyncCommitLevel
{
    SYNCHRONOUS_COMMIT_OFF = 0,
    SYNCHRONOUS_COMMIT_LOCAL_FLUSH = 1,
    SYNCHRONOUS_COMMIT_REMOTE_WRITE = 2,
    SYNCHRONOUS_COMMIT_REMOTE_FLUSH = 3, /* "on" */
    SYNCHRONOUS_COMMIT_REMOTE_APPLY = 4,
} SyncCommitLevel;

/* Bits of MyXactFlags: what the current transaction has done that matters at its end. */
#define XACT_FLAGS_ACCESSEDTEMPNAMESPACE 0x0001 /* touched a temporary object */
#define XACT_FLAGS_ACQUIREDACCESSEXCLUSIVELOCK 0x0002
#define XACT_FLAGS_NEEDIMMEDIATECOMMIT 0x0004
#define XACT_FLAGS_PIPELINING 0x0008 /* an Execute completed without a commit since */

extern QZ_EXPORT int MyXactFlags;

/*
 * Logical decoding of an in-progress transaction: CheckXidAlive names it (0 otherwise), and
 * bsysscan is set while a catalog scan runs, the only kind of table access allowed then.
 */
extern QZ_EXPORT TransactionId CheckXidAlive;
extern QZ_EXPORT bool bsysscan;
/* Clears both at the end of a transaction that was being streamed. */
void ResetLogicalStreamingState(void);

/* This transaction's statements are logged (log_transaction_sample_rate). */
extern QZ_EXPORT bool xact_is_sampled;

/* End of the last commit record this process wrote. */
extern QZ_EXPORT XLogRecPtr XactLastCommitEnd;

/* Saved isolation level, read-only and deferrable flags of a transaction. */
typedef struct SavedTransactionCharacteristics
{
    int save_XactIsoLevel;
    bool save_XactReadOnly;
    bool save_XactDeferrable;
} SavedTransactionCharacteristics;

/* Events passed to transaction callbacks. */
typedef enum XactEvent
{
    XACT_EVENT_COMMIT = 0,
    XACT_EVENT_PARALLEL_COMMIT = 1,
    XACT_EVENT_ABORT = 2,
    XACT_EVENT_PARALLEL_ABORT = 3,
    XACT_EVENT_PREPARE = 4,
    XACT_EVENT_PRE_COMMIT = 5,
    XACT_EVENT_PARALLEL_PRE_COMMIT = 6,
    XACT_EVENT_PRE_PREPARE = 7,
} XactEvent;

typedef void (*XactCallback)(XactEvent event, void *arg);

typedef enum SubXactEvent
{
    SUBXACT_EVENT_START_SUB = 0,
    SUBXACT_EVENT_COMMIT_SUB = 1,
    SUBXACT_EVENT_ABORT_SUB = 2,
    SUBXACT_EVENT_PRE_COMMIT_SUB = 3,
} SubXactEvent;

typedef void (*SubXactCallback)(SubXactEvent event, SubTransactionId mySubid,
                                SubTransactionId parentSubid, void *arg);

/* ----------------------------------------------------------------
 * Statement framing and transaction blocks
 * ----------------------------------------------------------------
 */
void StartTransactionCommand(void);
void CommitTransactionCommand(void);
void AbortCurrentTransaction(void);
/* Aborts the current transaction and all its subtransactions, whatever their state. */
void AbortOutOfAnyTransaction(void);
void BeginImplicitTransactionBlock(void);
void EndImplicitTransactionBlock(void);

void BeginTransactionBlock(void);
/* True when the block will commit. */
bool EndTransactionBlock(bool chain);
void UserAbortTransactionBlock(bool chain);
/* True when the block will be prepared. */
bool PrepareTransactionBlock(const char *gid);

/*
 * SAVEPOINT, RELEASE SAVEPOINT and ROLLBACK TO SAVEPOINT: they only change block states;
 * the next CommitTransactionCommand does the work.
 */
void DefineSavepoint(const char *name);
void ReleaseSavepoint(const char *name);
void RollbackToSavepoint(const char *name);

/*
 * Internal subtransactions, for callers that must survive an error (exception blocks): they
 * act at once. Begin leaves the new level's memory context current; name may be null.
 */
void BeginInternalSubTransaction(const char *name);
void ReleaseCurrentSubTransaction(void);
void RollbackAndReleaseCurrentSubTransaction(void);

/* The transaction state handed to parallel workers: its size, and writing it. */
Size EstimateTransactionStateSpace(void);
void SerializeTransactionState(Size maxsize, char *start_address);

void PreventInTransactionBlock(bool isTopLevel, const char *stmtType);
void RequireTransactionBlock(bool isTopLevel, const char *stmtType);
void WarnNoTransactionBlock(bool isTopLevel, const char *stmtType);
bool IsInTransactionBlock(bool isTopLevel);

/* ----------------------------------------------------------------
 * State queries
 * ----------------------------------------------------------------
 */
/* True while a transaction is in progress and catalog access is allowed. */
bool IsTransactionState(void);
bool IsTransactionBlock(void);
/* True inside a transaction command or a transaction block. */
bool IsTransactionOrTransactionBlock(void);
/* True when the transaction block has failed and awaits rollback: no catalog access, no
 * output functions. */
bool IsAbortedTransactionBlockState(void);
bool IsSubTransaction(void);
/* True when the transaction started while the server was in recovery. */
bool TransactionStartedDuringRecovery(void);
/* True while the transaction is in parallel mode (leader or worker). */
bool IsInParallelMode(void);
bool SubTransactionIsActive(SubTransactionId subxid);
/* The transaction status of ReadyForQuery: 'I' idle, 'T' in a block, 'E' in a failed one. */
char TransactionBlockStatusCode(void);
/* The current transaction nesting level: 1 at top level, higher inside subtransactions. */
int GetCurrentTransactionNestLevel(void);
/* The current subtransaction (TopSubTransactionId at the top level). */
SubTransactionId GetCurrentSubTransactionId(void);
/*
 * Tests of the subtransaction limit only: sets the last subtransaction id handed out in the
 * running transaction, so that the next push is close to the limit.
 */
void SetLastSubTransactionIdForTesting(SubTransactionId last);

/* ----------------------------------------------------------------
 * Transaction ids (assigned on first demand) and command ids
 * ----------------------------------------------------------------
 */
TransactionId GetTopTransactionId(void);
/* The top-level transaction id if one has been assigned, else 0; never assigns one. */
TransactionId GetTopTransactionIdIfAny(void);
FullTransactionId GetTopFullTransactionId(void);
FullTransactionId GetTopFullTransactionIdIfAny(void);
TransactionId GetCurrentTransactionId(void);
/* The current (sub)transaction's id if one has been assigned, else 0; never assigns one. */
TransactionId GetCurrentTransactionIdIfAny(void);
FullTransactionId GetCurrentFullTransactionId(void);
FullTransactionId GetCurrentFullTransactionIdIfAny(void);
/*
 * The current transaction's identifier when it has one, else the next one to be assigned,
 * taken once per transaction so that repeated calls agree.
 */
TransactionId GetStableLatestTransactionId(void);
/* Whether xid is the current transaction or one of its live subtransactions. */
bool TransactionIdIsCurrentTransactionId(TransactionId xid);
/*
 * Whether a record must carry the top-level transaction id because the current
 * subtransaction's id was assigned but its top level not yet logged with it; and marking
 * the ids logged once a record carried them.
 */
void MarkCurrentTransactionIdLoggedIfAny(void);
bool IsSubxactTopXidLogPending(void);
void MarkSubxactTopXidLogged(void);
/* The committed children of the current level; *children is null when there are none. */
int xactGetCommittedChildren(TransactionId **children);

/* The current command's id; with used, the command is marked as having written with it. */
CommandId GetCurrentCommandId(bool used);
/* Makes the changes of the current command visible to the following ones. */
void CommandCounterIncrement(void);

/* ----------------------------------------------------------------
 * Time stamps, characteristics, parallel mode
 * ----------------------------------------------------------------
 */
/* The start time of the current transaction: the same for every call within it. */
TimestampTz GetCurrentTransactionStartTimestamp(void);
/* The start time of the current statement, and setting it to now. */
TimestampTz GetCurrentStatementStartTimestamp(void);
void SetCurrentStatementStartTimestamp(void);
/* The end time of the transaction, fixed at first use. */
TimestampTz GetCurrentTransactionStopTimestamp(void);
void SetParallelStartTimestamps(TimestampTz xact_ts, TimestampTz stmt_ts);

void SaveTransactionCharacteristics(SavedTransactionCharacteristics *s);
void RestoreTransactionCharacteristics(const SavedTransactionCharacteristics *s);
/* This transaction's commit waits for its record to be flushed, whatever the settings. */
void ForceSyncCommit(void);

void EnterParallelMode(void);
void ExitParallelMode(void);

void RegisterXactCallback(XactCallback callback, void *arg);
void UnregisterXactCallback(XactCallback callback, void *arg);
void RegisterSubXactCallback(SubXactCallback callback, void *arg);
void UnregisterSubXactCallback(SubXactCallback callback, void *arg);

/* ----------------------------------------------------------------
 * Commit and abort records
 * ----------------------------------------------------------------
 */
/* Operations (info & XLOG_XACT_OPMASK). */
#define XLOG_XACT_COMMIT 0x00
#define XLOG_XACT_PREPARE 0x10
#define XLOG_XACT_ABORT 0x20
#define XLOG_XACT_COMMIT_PREPARED 0x30
#define XLOG_XACT_ABORT_PREPARED 0x40
#define XLOG_XACT_ASSIGNMENT 0x50
#define XLOG_XACT_INVALIDATIONS 0x60
#define XLOG_XACT_OPMASK 0x70
/* The flags word follows the time. */
#define XLOG_XACT_HAS_INFO 0x80

/* The flags word. */
#define XACT_XINFO_HAS_DBINFO 0x00000001
#define XACT_XINFO_HAS_SUBXACTS 0x00000002
#define XACT_XINFO_HAS_RELFILELOCATORS 0x00000004
#define XACT_XINFO_HAS_INVALS 0x00000008
#define XACT_XINFO_HAS_TWOPHASE 0x00000010
#define XACT_XINFO_HAS_ORIGIN 0x00000020
#define XACT_XINFO_HAS_AE_LOCKS 0x00000040
#define XACT_XINFO_HAS_GID 0x00000080
#define XACT_XINFO_HAS_DROPPED_STATS 0x00000100
#define XACT_COMPLETION_APPLY_FEEDBACK 0x20000000
#define XACT_COMPLETION_UPDATE_RELCACHE_FILE 0x40000000
#define XACT_COMPLETION_FORCE_SYNC_COMMIT 0x80000000

/* Largest number of subtransaction ids gathered before an assignment record is written. */
#define PGPROC_MAX_CACHED_SUBXIDS_FOR_ASSIGNMENT 64

/* A statistics entry dropped with the transaction: 16 bytes in the record. */
typedef struct xl_xact_stats_item
{
    int32 kind;
    Oid dboid;
    uint32 objid_lo;
    uint32 objid_hi;
} xl_xact_stats_item;


/* A commit or abort record taken apart; the arrays point into the record's data. */
typedef struct xl_xact_parsed_commit
{
    TimestampTz xact_time;
    uint32 xinfo;
    Oid dbId;
    Oid tsId;
    int nsubxacts;
    TransactionId *subxacts;
    int nrels;
    RelFileLocator *xlocators;
    int nstats;
    xl_xact_stats_item *stats;
    int nmsgs;
    InvalidationMessage *msgs;
    TransactionId twophase_xid;
    char twophase_gid[200];
    XLogRecPtr origin_lsn;
    TimestampTz origin_timestamp;
} xl_xact_parsed_commit;

typedef xl_xact_parsed_commit xl_xact_parsed_abort;

/* Takes a record body apart (the arrays are copied into aligned memory of the caller). */
void ParseCommitRecord(uint8 info, const char *data, uint32 length,
                       xl_xact_parsed_commit *parsed);
void ParseAbortRecord(uint8 info, const char *data, uint32 length,
                      xl_xact_parsed_abort *parsed);

/* Writes the commit record; returns its end position. */
XLogRecPtr XactLogCommitRecord(TimestampTz commit_time, int nsubxacts, TransactionId *subxacts,
                               int nrels, RelFileLocator *rels, int ndroppedstats,
                               xl_xact_stats_item *droppedstats, int nmsgs,
                               InvalidationMessage *msgs, bool relcacheInval,
                               int xactflags, TransactionId twophase_xid,
                               const char *twophase_gid);
/* Writes the abort record; returns its end position. */
XLogRecPtr XactLogAbortRecord(TimestampTz abort_time, int nsubxacts, TransactionId *subxacts,
                              int nrels, RelFileLocator *rels, int ndroppedstats,
                              xl_xact_stats_item *droppedstats, int xactflags,
                              TransactionId twophase_xid, const char *twophase_gid);

/*
 * Replays a transaction record: its info byte, main data, the record header's transaction
 * id, its start and end positions and the replication origin of its header.
 */
void xact_redo_record(uint8 info, const char *data, uint32 length, TransactionId record_xid,
                      XLogRecPtr start_lsn, XLogRecPtr end_lsn, RepOriginId origin_id);
/* Replays a transaction record, as the resource-manager table calls it. */
void xact_redo(struct XLogReaderState *record);

#endif /* ACCESS_XACT_H */
