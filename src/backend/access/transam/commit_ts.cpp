/*
 * commit_ts.cpp
 *    Commit timestamps: for each committed transaction while track_commit_timestamp is on,
 *    its commit time and replication origin, 10 bytes an id in the status-log cache
 *    "commit_timestamp" (directory "qz_commit_ts"), with the SQL functions that read them.
 *
 * Relies on the status-log cache (slru.cpp) and on the range of ids whose timestamps may be
 * looked up, kept in TransamVariables under "CommitTs".
 *
 * Invariants:
 *  - while the module is inactive nothing is recorded, extended or truncated, and lookups
 *    fail with the disabled error;
 *  - ids outside [oldestCommitTsXid, newestCommitTsXid] answer "not found" without
 *    touching any page, so truncated pages are never read;
 *  - the truncation record reaches disk before any segment is removed, so after a crash
 *    the range never names an id whose page is gone.
 */
#include "norvex.h"

#include "access/commit_ts.h"
#include "access/xlogreader.h"
#include "access/htup_details.h"
#include "access/slru.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "executor/executor.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "storage/shmem.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"

/* One entry: the timestamp, then the origin, packed without padding. */
#define SizeOfCommitTimestampEntry (sizeof(TimestampTz) + sizeof(RepOriginId))
#define COMMIT_TS_XACTS_PER_PAGE (BLCKSZ / SizeOfCommitTimestampEntry)

static inline int64
TransactionIdToCTsPage(TransactionId xid)
{
    return xid / (int64) COMMIT_TS_XACTS_PER_PAGE;
}

#define TransactionIdToCTsEntry(xid) ((xid) % (TransactionId) COMMIT_TS_XACTS_PER_PAGE)

typedef struct CommitTimestampEntry
{
    TimestampTz time;
    RepOriginId nodeid;
} CommitTimestampEntry;

/* The shared state "CommitTs shared", under the lock "CommitTs". */
typedef struct CommitTimestampShared
{
    TransactionId xidLastCommit;
    CommitTimestampEntry dataLastCommit;
    bool commitTsActive;
} CommitTimestampShared;

static CommitTimestampShared *commitTsShared;
static SlruCtlData CommitTsCtlData;
#define CommitTsCtl (&CommitTsCtlData)

static bool CommitTsPagePrecedes(int64 page1, int64 page2);

/* ----------------------------------------------------------------
 * Recording and lookups
 * ----------------------------------------------------------------
 */

static void
TransactionIdSetCommitTs(TransactionId xid, TimestampTz ts, RepOriginId nodeid, int slotno)
{
    int entryno = TransactionIdToCTsEntry(xid);
    char *entry = CommitTsCtl->shared->page_buffer[slotno] + SizeOfCommitTimestampEntry * entryno;
    memcpy(entry, &ts, sizeof(ts));
    memcpy(entry + sizeof(ts), &nodeid, sizeof(nodeid));
}

/* Writes the entries of one page (head first) under that page's bank lock. */
static void
SetXidCommitTsInPage(TransactionId xid, int nsubxids, TransactionId *subxids, TimestampTz ts,
                     RepOriginId nodeid, int64 pageno)
{
    LWLock *lock = SimpleLruGetBankLock(CommitTsCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    int slotno = SimpleLruReadPage(CommitTsCtl, pageno, true, xid);
    TransactionIdSetCommitTs(xid, ts, nodeid, slotno);
    for (int i = 0; i < nsubxids; i++)
        TransactionIdSetCommitTs(subxids[i], ts, nodeid, slotno);
    CommitTsCtl->shared->page_dirty[slotno] = true;
    LWLockRelease(lock);
}

void
TransactionTreeSetCommitTsData(TransactionId xid, int nsubxids, TransactionId *subxids,
                               TimestampTz timestamp, RepOriginId nodeid)
{
    if (!commitTsShared->commitTsActive)
        return;

    TransactionId newestXact = nsubxids > 0 ? subxids[nsubxids - 1] : xid;

    /* Groups of ids sharing a page: the head, then the subxids after it on its page. */
    TransactionId headxid = xid;
    int i = 0;
    for (;;) {
        int64 pageno = TransactionIdToCTsPage(headxid);
        int j;
        for (j = i; j < nsubxids; j++)
            if (TransactionIdToCTsPage(subxids[j]) != pageno)
                break;

        SetXidCommitTsInPage(headxid, j - i, subxids + i, timestamp, nodeid, pageno);

        if (j >= nsubxids)
            break;
        headxid = subxids[j];
        i = j + 1;
    }

    LWLockAcquire(CommitTsLock, LWMODE_EXCLUSIVE);
    commitTsShared->xidLastCommit = xid;
    commitTsShared->dataLastCommit.time = timestamp;
    commitTsShared->dataLastCommit.nodeid = nodeid;
    if (TransactionIdPrecedes(TransamVariables->newestCommitTsXid, newestXact))
        TransamVariables->newestCommitTsXid = newestXact;
    LWLockRelease(CommitTsLock);
}

static void
error_commit_ts_disabled(void)
{
    ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
            errmsg("could not get commit timestamp data"),
            RecoveryInProgress()
                ? errhint("Make sure the configuration parameter \"%s\" is set on the primary server.",
                          "track_commit_timestamp")
                : errhint("Make sure the configuration parameter \"%s\" is set.",
                          "track_commit_timestamp"));
}

bool
TransactionIdGetCommitTsData(TransactionId xid, TimestampTz *ts, RepOriginId *nodeid)
{
    if (!TransactionIdIsValid(xid))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("cannot retrieve commit timestamp for transaction %u", xid));
    if (!TransactionIdIsNormal(xid)) {
        *ts = 0;
        if (nodeid != nullptr)
            *nodeid = 0;
        return false;
    }

    LWLockAcquire(CommitTsLock, LWMODE_SHARED);
    if (!commitTsShared->commitTsActive) {
        LWLockRelease(CommitTsLock);
        error_commit_ts_disabled();
    }

    /* The most recent commit needs no page. */
    if (commitTsShared->xidLastCommit == xid) {
        *ts = commitTsShared->dataLastCommit.time;
        if (nodeid != nullptr)
            *nodeid = commitTsShared->dataLastCommit.nodeid;
        LWLockRelease(CommitTsLock);
        return *ts != 0;
    }

    TransactionId oldestCommitTsXid = TransamVariables->oldestCommitTsXid;
    TransactionId newestCommitTsXid = TransamVariables->newestCommitTsXid;
    LWLockRelease(CommitTsLock);

    if (!TransactionIdIsValid(oldestCommitTsXid) ||
        TransactionIdPrecedes(xid, oldestCommitTsXid) ||
        TransactionIdPrecedes(newestCommitTsXid, xid)) {
        *ts = 0;
        if (nodeid != nullptr)
            *nodeid = 0;
        return false;
    }

    int64 pageno = TransactionIdToCTsPage(xid);
    int entryno = TransactionIdToCTsEntry(xid);
    int slotno = SimpleLruReadPage_ReadOnly(CommitTsCtl, pageno, xid);
    const char *entry =
        CommitTsCtl->shared->page_buffer[slotno] + SizeOfCommitTimestampEntry * entryno;
    CommitTimestampEntry result;
    memcpy(&result.time, entry, sizeof(result.time));
    memcpy(&result.nodeid, entry + sizeof(result.time), sizeof(result.nodeid));
    LWLockRelease(SimpleLruGetBankLock(CommitTsCtl, pageno));

    *ts = result.time;
    if (nodeid != nullptr)
        *nodeid = result.nodeid;
    return *ts != 0;
}

TransactionId
GetLatestCommitTsData(TimestampTz *ts, RepOriginId *nodeid)
{
    LWLockAcquire(CommitTsLock, LWMODE_SHARED);
    if (!commitTsShared->commitTsActive) {
        LWLockRelease(CommitTsLock);
        error_commit_ts_disabled();
    }
    TransactionId xid = commitTsShared->xidLastCommit;
    if (ts != nullptr)
        *ts = commitTsShared->dataLastCommit.time;
    if (nodeid != nullptr)
        *nodeid = commitTsShared->dataLastCommit.nodeid;
    LWLockRelease(CommitTsLock);
    return xid;
}

/* ----------------------------------------------------------------
 * SQL-callable functions
 * ----------------------------------------------------------------
 */

Datum
qz_xact_commit_timestamp(QZ_FUNCTION_ARGS)
{
    TransactionId xid = DatumGetUInt32(QZ_GETARG_DATUM(0));
    TimestampTz ts;

    if (!TransactionIdGetCommitTsData(xid, &ts, nullptr))
        QZ_RETURN_NULL();
    QZ_RETURN_TIMESTAMPTZ(ts);
}

/* The caller's row descriptor; ERROR when the result type is not a row type. */
static TupleDesc
commit_ts_result_desc(FunctionCallRecord *fcinfo)
{
    TupleDesc tupdesc;
    if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
        elog(ERROR, "return type must be a row type");
    return BlessTupleDesc(tupdesc);
}

Datum
qz_last_committed_xact(QZ_FUNCTION_ARGS)
{
    TimestampTz ts;
    RepOriginId nodeid;
    TransactionId xid = GetLatestCommitTsData(&ts, &nodeid);

    TupleDesc tupdesc = commit_ts_result_desc(fcinfo);
    Datum values[3];
    bool nulls[3];
    if (!TransactionIdIsNormal(xid)) {
        memset(nulls, true, sizeof(nulls));
        memset(values, 0, sizeof(values));
    } else {
        values[0] = UInt32GetDatum(xid);
        values[1] = TimestampTzGetDatum(ts);
        values[2] = ObjectIdGetDatum((Oid) nodeid);
        memset(nulls, false, sizeof(nulls));
    }
    QZ_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(tupdesc, values, nulls)));
}

Datum
qz_xact_commit_timestamp_origin(QZ_FUNCTION_ARGS)
{
    TransactionId xid = DatumGetUInt32(QZ_GETARG_DATUM(0));
    TimestampTz ts;
    RepOriginId nodeid;
    bool found = TransactionIdGetCommitTsData(xid, &ts, &nodeid);

    TupleDesc tupdesc = commit_ts_result_desc(fcinfo);
    Datum values[2];
    bool nulls[2];
    if (!found) {
        memset(nulls, true, sizeof(nulls));
        memset(values, 0, sizeof(values));
    } else {
        values[0] = TimestampTzGetDatum(ts);
        values[1] = ObjectIdGetDatum((Oid) nodeid);
        memset(nulls, false, sizeof(nulls));
    }
    QZ_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(tupdesc, values, nulls)));
}

/* ----------------------------------------------------------------
 * Shared memory and its setting
 * ----------------------------------------------------------------
 */

static int
CommitTsShmemBuffers(void)
{
    if (commit_timestamp_buffers == 0)
        return SimpleLruAutotuneBuffers(512, 1024);
    return Min(Max(SLRU_BANK_SIZE, commit_timestamp_buffers), SLRU_MAX_ALLOWED_BUFFERS);
}

Size
CommitTsShmemSize(void)
{
    return SimpleLruShmemSize(CommitTsShmemBuffers(), 0) + sizeof(CommitTimestampShared);
}

void
CommitTsShmemInit(void)
{
    int count = CommitTsShmemBuffers();
    SlruPublishBufferCount("commit_timestamp_buffers", &commit_timestamp_buffers, count);

    CommitTsCtl->PagePrecedes = CommitTsPagePrecedes;
    SimpleLruInit(CommitTsCtl, "commit_timestamp", count, 0, "qz_commit_ts",
                  LWTRANCHE_COMMIT_TS_BUFFER, LWTRANCHE_COMMIT_TS_SLRU, SYNC_HANDLER_COMMIT_TS,
                  false);

    bool found;
    commitTsShared = (CommitTimestampShared *) ShmemInitStruct(
        "CommitTs shared", sizeof(CommitTimestampShared), &found);
    if (!found) {
        commitTsShared->xidLastCommit = InvalidTransactionId;
        TIMESTAMP_NOBEGIN(commitTsShared->dataLastCommit.time);
        commitTsShared->dataLastCommit.nodeid = 0;
        commitTsShared->commitTsActive = false;
    }
}

bool
check_commit_ts_buffers(int *newval, void **extra, GucSource source)
{
    return check_slru_buffers("commit_timestamp_buffers", newval);
}

/* ----------------------------------------------------------------
 * Activation and deactivation
 * ----------------------------------------------------------------
 */

static void
ActivateCommitTs(void)
{
    if (IsBootstrapProcessingMode())
        return;

    LWLockAcquire(CommitTsLock, LWMODE_SHARED);
    bool active = commitTsShared->commitTsActive;
    LWLockRelease(CommitTsLock);
    if (active)
        return;

    TransactionId xid = XidFromFullTransactionId(TransamVariables->nextFullXid);
    int64 pageno = TransactionIdToCTsPage(xid);
    SimpleLruSetLatestPage(CommitTsCtl, pageno);

    LWLockAcquire(CommitTsLock, LWMODE_EXCLUSIVE);
    if (TransamVariables->oldestCommitTsXid == InvalidTransactionId) {
        TransamVariables->oldestCommitTsXid = xid;
        TransamVariables->newestCommitTsXid = xid;
    }
    LWLockRelease(CommitTsLock);

    /* The page of the next id is created on disk now; later pages are zeroed as ids come. */
    if (!SimpleLruDoesPhysicalPageExist(CommitTsCtl, pageno)) {
        LWLock *lock = SimpleLruGetBankLock(CommitTsCtl, pageno);
        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        int slotno = SimpleLruZeroPage(CommitTsCtl, pageno);
        SimpleLruWritePage(CommitTsCtl, slotno);
        Assert(!CommitTsCtl->shared->page_dirty[slotno]);
        LWLockRelease(lock);
    }

    LWLockAcquire(CommitTsLock, LWMODE_EXCLUSIVE);
    commitTsShared->commitTsActive = true;
    LWLockRelease(CommitTsLock);
}

static void
DeactivateCommitTs(void)
{
    LWLockAcquire(CommitTsLock, LWMODE_EXCLUSIVE);
    commitTsShared->commitTsActive = false;
    commitTsShared->xidLastCommit = InvalidTransactionId;
    TIMESTAMP_NOBEGIN(commitTsShared->dataLastCommit.time);
    commitTsShared->dataLastCommit.nodeid = 0;
    TransamVariables->oldestCommitTsXid = InvalidTransactionId;
    TransamVariables->newestCommitTsXid = InvalidTransactionId;

    /* Removing the files under the lock keeps an activation from racing with it. */
    (void) SlruScanDirectory(CommitTsCtl, SlruScanDirCbDeleteAll, nullptr);
    LWLockRelease(CommitTsLock);
}

void
BootStrapCommitTs(void)
{
    /* Nothing: the first activation creates what it needs. */
}

void
StartupCommitTs(void)
{
    ActivateCommitTs();
}

void
CompleteCommitTsInitialization(void)
{
    if (track_commit_timestamp)
        ActivateCommitTs();
    else
        DeactivateCommitTs();
}

void
CommitTsParameterChange(bool newvalue, bool oldvalue)
{
    if (newvalue) {
        if (!commitTsShared->commitTsActive)
            ActivateCommitTs();
    } else if (commitTsShared->commitTsActive)
        DeactivateCommitTs();
}

void
CheckPointCommitTs(void)
{
    SimpleLruWriteAll(CommitTsCtl, true);
}

/* ----------------------------------------------------------------
 * Extension, truncation and the range of ids
 * ----------------------------------------------------------------
 */

void
ExtendCommitTs(TransactionId newestXact)
{
    if (!commitTsShared->commitTsActive)
        return;
    if (TransactionIdToCTsEntry(newestXact) != 0 && newestXact != FirstNormalTransactionId)
        return;

    int64 pageno = TransactionIdToCTsPage(newestXact);
    LWLock *lock = SimpleLruGetBankLock(CommitTsCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    SimpleLruZeroPage(CommitTsCtl, pageno);
    if (!InRecovery) {
        XLogBeginInsert();
        XLogRegisterData(&pageno, sizeof(pageno));
        (void) XLogInsert(RM_COMMIT_TS_ID, COMMIT_TS_ZEROPAGE);
    }
    LWLockRelease(lock);
}

void
TruncateCommitTs(TransactionId oldestXact)
{
    int64 cutoffPage = TransactionIdToCTsPage(oldestXact);

    if (!SlruScanDirectory(CommitTsCtl, SlruScanDirCbReportPresence, &cutoffPage))
        return;

    xl_commit_ts_truncate xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.pageno = cutoffPage;
    xlrec.oldestXid = oldestXact;
    XLogBeginInsert();
    XLogRegisterData(&xlrec, SizeOfCommitTsTruncate);
    XLogRecPtr recptr = XLogInsert(RM_COMMIT_TS_ID, COMMIT_TS_TRUNCATE);

    /*
     * The record must be durable before any segment goes: otherwise a crash could leave
     * the range starting before the removed pages, and lookups of those ids would fail to
     * read them instead of answering "not found".
     */
    XLogFlush(recptr);

    SimpleLruTruncate(CommitTsCtl, cutoffPage);
}

void
SetCommitTsLimit(TransactionId oldestXact, TransactionId newestXact)
{
    LWLockAcquire(CommitTsLock, LWMODE_EXCLUSIVE);
    if (TransamVariables->oldestCommitTsXid != InvalidTransactionId) {
        if (TransactionIdPrecedes(TransamVariables->oldestCommitTsXid, oldestXact))
            TransamVariables->oldestCommitTsXid = oldestXact;
        if (TransactionIdPrecedes(newestXact, TransamVariables->newestCommitTsXid))
            TransamVariables->newestCommitTsXid = newestXact;
    } else {
        TransamVariables->oldestCommitTsXid = oldestXact;
        TransamVariables->newestCommitTsXid = newestXact;
    }
    LWLockRelease(CommitTsLock);
}

void
AdvanceOldestCommitTsXid(TransactionId oldestXact)
{
    LWLockAcquire(CommitTsLock, LWMODE_EXCLUSIVE);
    if (TransamVariables->oldestCommitTsXid != InvalidTransactionId &&
        TransactionIdPrecedes(TransamVariables->oldestCommitTsXid, oldestXact))
        TransamVariables->oldestCommitTsXid = oldestXact;
    LWLockRelease(CommitTsLock);
}

static bool
CommitTsPagePrecedes(int64 page1, int64 page2)
{
    TransactionId xid1 = (TransactionId) (page1 * COMMIT_TS_XACTS_PER_PAGE) + 4;
    TransactionId xid2 = (TransactionId) (page2 * COMMIT_TS_XACTS_PER_PAGE) + 4;
    return TransactionIdPrecedes(xid1, xid2) &&
           TransactionIdPrecedes(xid1, xid2 + COMMIT_TS_XACTS_PER_PAGE - 1);
}

void
commit_ts_redo_record(uint8 info, const char *data)
{
    info &= 0xF0;
    if (info == COMMIT_TS_ZEROPAGE) {
        int64 pageno;
        memcpy(&pageno, data, sizeof(pageno));
        LWLock *lock = SimpleLruGetBankLock(CommitTsCtl, pageno);
        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        int slotno = SimpleLruZeroPage(CommitTsCtl, pageno);
        SimpleLruWritePage(CommitTsCtl, slotno);
        LWLockRelease(lock);
    } else if (info == COMMIT_TS_TRUNCATE) {
        xl_commit_ts_truncate trunc;
        memcpy(&trunc, data, SizeOfCommitTsTruncate);
        AdvanceOldestCommitTsXid(trunc.oldestXid);
        SimpleLruSetLatestPage(CommitTsCtl, trunc.pageno);
        SimpleLruTruncate(CommitTsCtl, trunc.pageno);
    } else
        elog(PANIC, "commit_ts_redo: unknown op code %u", info);
}

int
committssyncfiletag(const FileTag *ftag, char *path)
{
    return SlruSyncFileTag(CommitTsCtl, ftag, path);
}

void
commit_ts_redo(XLogReaderState *record)
{
    commit_ts_redo_record(XLogRecGetInfo(record), XLogRecGetData(record));
}
