/*
 * clog.cpp
 *    The commit log: for every transaction id, whether it is in progress, committed, aborted
 *    or sub-committed, two bits each in the status-log cache "transaction" (directory
 *    "qz_xact").
 *
 * Relies on the status-log cache (slru.cpp) and, for the group update, on the process
 * entries: a committing process that finds the page's bank lock busy queues itself on the
 * shared list of ProcGlobal->statusGroupHead, and one leader applies every queued update
 * under one acquisition of the lock while the others sleep on their semaphores.
 *
 * Invariants:
 *  - an entry only changes from in progress to a final status, or from sub-committed to a
 *    final status (replay may store a value the entry already has);
 *  - when the subtransactions of a committing transaction lie on other pages than the
 *    transaction itself, they are sub-committed before its own entry is set and committed
 *    after it, so a reader never sees a committed child of an uncommitted parent;
 *  - a page whose entries record asynchronous commits carries, per group of 32 entries,
 *    the highest commit-record position, and is not written before the log is flushed to it.
 */
#include "norvex.h"

#include "access/clog.h"
#include "access/xlogreader.h"
#include "access/slru.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/wait_event.h"

#define CLOG_BITS_PER_XACT 2
#define CLOG_XACTS_PER_BYTE 4
#define CLOG_XACTS_PER_PAGE (BLCKSZ * CLOG_XACTS_PER_BYTE)
#define CLOG_XACT_BITMASK ((1 << CLOG_BITS_PER_XACT) - 1)

/* 32 ids share one log position, 1,024 groups a page. */
#define CLOG_XACTS_PER_LSN_GROUP 32
#define CLOG_LSNS_PER_PAGE (CLOG_XACTS_PER_PAGE / CLOG_XACTS_PER_LSN_GROUP)

/* The group update carries at most this many subtransactions, read from the process entry. */
#define THRESHOLD_SUBTRANS_CLOG_OPT 5

/* Enough pages for half of the id space. */
#define CLOG_MAX_ALLOWED_BUFFERS 65536

static inline int64
TransactionIdToPage(TransactionId xid)
{
    return xid / (int64) CLOG_XACTS_PER_PAGE;
}

#define TransactionIdToPgIndex(xid) ((xid) % (TransactionId) CLOG_XACTS_PER_PAGE)
#define TransactionIdToByte(xid) (TransactionIdToPgIndex(xid) / CLOG_XACTS_PER_BYTE)
#define TransactionIdToBIndex(xid) ((xid) % (TransactionId) CLOG_XACTS_PER_BYTE)
#define GetLSNIndex(slotno, xid) \
    ((slotno) * CLOG_LSNS_PER_PAGE + ((xid) % (TransactionId) CLOG_XACTS_PER_PAGE) / CLOG_XACTS_PER_LSN_GROUP)

static SlruCtlData XactCtlData;
#define XactCtl (&XactCtlData)

static bool CLOGPagePrecedes(int64 page1, int64 page2);
static void TransactionIdSetPageStatus(TransactionId xid, int nsubxids, TransactionId *subxids,
                                       XidStatus status, XLogRecPtr lsn, int64 pageno,
                                       bool all_xact_same_page);
static void TransactionIdSetPageStatusInternal(TransactionId xid, int nsubxids,
                                               TransactionId *subxids, XidStatus status,
                                               XLogRecPtr lsn, int64 pageno);
static bool TransactionGroupUpdateXidStatus(TransactionId xid, XidStatus status, XLogRecPtr lsn,
                                            int64 pageno);
static void set_status_by_pages(int nsubxids, TransactionId *subxids, XidStatus status,
                                XLogRecPtr lsn);

/* ----------------------------------------------------------------
 * Setting statuses
 * ----------------------------------------------------------------
 */

void
TransactionIdSetTreeStatus(TransactionId xid, int nsubxids, TransactionId *subxids,
                           XidStatus status, XLogRecPtr lsn)
{
    int64 pageno = TransactionIdToPage(xid);
    Assert(status == TRANSACTION_STATUS_COMMITTED || status == TRANSACTION_STATUS_ABORTED);

    int i;
    for (i = 0; i < nsubxids; i++)
        if (TransactionIdToPage(subxids[i]) != pageno)
            break;

    if (i == nsubxids) {
        TransactionIdSetPageStatus(xid, nsubxids, subxids, status, lsn, pageno, true);
        return;
    }

    int nsubxids_on_first_page = i;

    /* Children on other pages are sub-committed first, so no reader sees them committed early. */
    if (status == TRANSACTION_STATUS_COMMITTED)
        set_status_by_pages(nsubxids - nsubxids_on_first_page, subxids + nsubxids_on_first_page,
                            TRANSACTION_STATUS_SUB_COMMITTED, lsn);

    TransactionIdSetPageStatus(xid, nsubxids_on_first_page, subxids, status, lsn, pageno, false);

    set_status_by_pages(nsubxids - nsubxids_on_first_page, subxids + nsubxids_on_first_page,
                        status, lsn);
}

/* Sets each maximal run of entries that share a page under that page's bank lock. */
static void
set_status_by_pages(int nsubxids, TransactionId *subxids, XidStatus status, XLogRecPtr lsn)
{
    int i = 0;
    while (i < nsubxids) {
        int64 pageno = TransactionIdToPage(subxids[i]);
        int num_on_page = 0;
        while (i + num_on_page < nsubxids && TransactionIdToPage(subxids[i + num_on_page]) == pageno)
            num_on_page++;

        LWLock *lock = SimpleLruGetBankLock(XactCtl, pageno);
        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        TransactionIdSetPageStatusInternal(InvalidTransactionId, num_on_page, subxids + i, status,
                                           lsn, pageno);
        LWLockRelease(lock);
        i += num_on_page;
    }
}

static void
TransactionIdSetPageStatus(TransactionId xid, int nsubxids, TransactionId *subxids,
                           XidStatus status, XLogRecPtr lsn, int64 pageno,
                           bool all_xact_same_page)
{
    LWLock *lock = SimpleLruGetBankLock(XactCtl, pageno);

    /* The group path reads the subtransactions from the process entry: they must match. */
    if (all_xact_same_page && MyProc != nullptr && xid == MyProc->xid &&
        nsubxids <= THRESHOLD_SUBTRANS_CLOG_OPT && nsubxids == MyProc->subxidState.count &&
        (nsubxids == 0 ||
         memcmp(subxids, MyProc->subxids, nsubxids * sizeof(TransactionId)) == 0)) {
        if (LWLockConditionalAcquire(lock, LWMODE_EXCLUSIVE)) {
            TransactionIdSetPageStatusInternal(xid, nsubxids, subxids, status, lsn, pageno);
            LWLockRelease(lock);
            return;
        }
        if (TransactionGroupUpdateXidStatus(xid, status, lsn, pageno))
            return;
    }

    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    TransactionIdSetPageStatusInternal(xid, nsubxids, subxids, status, lsn, pageno);
    LWLockRelease(lock);
}

static void
TransactionIdSetStatusBit(TransactionId xid, XidStatus status, XLogRecPtr lsn, int slotno)
{
    int byteno = TransactionIdToByte(xid);
    int bshift = TransactionIdToBIndex(xid) * CLOG_BITS_PER_XACT;
    char *byteptr = XactCtl->shared->page_buffer[slotno] + byteno;
    XidStatus curval = (*byteptr >> bshift) & CLOG_XACT_BITMASK;

    /* Replay may meet a commit whose sub-commit it is about to replay again. */
    if (InRecovery && status == TRANSACTION_STATUS_SUB_COMMITTED &&
        curval == TRANSACTION_STATUS_COMMITTED)
        return;

    char byteval = *byteptr;
    byteval &= ~(((1 << CLOG_BITS_PER_XACT) - 1) << bshift);
    byteval |= (status << bshift);
    *byteptr = byteval;

    if (lsn != InvalidXLogRecPtr) {
        int lsnindex = GetLSNIndex(slotno, xid);
        if (XactCtl->shared->group_lsn[lsnindex] < lsn)
            XactCtl->shared->group_lsn[lsnindex] = lsn;
    }
}

/* With the page's bank lock held exclusively. */
static void
TransactionIdSetPageStatusInternal(TransactionId xid, int nsubxids, TransactionId *subxids,
                                   XidStatus status, XLogRecPtr lsn, int64 pageno)
{
    Assert(LWLockHeldByMeInMode(SimpleLruGetBankLock(XactCtl, pageno), LWMODE_EXCLUSIVE));

    /* An asynchronous commit must not mark a page that is being written as clean meanwhile. */
    int slotno = SimpleLruReadPage(XactCtl, pageno, lsn == InvalidXLogRecPtr, xid);

    if (TransactionIdIsValid(xid)) {
        if (status == TRANSACTION_STATUS_COMMITTED)
            for (int i = 0; i < nsubxids; i++) {
                Assert(XactCtl->shared->page_number[slotno] == TransactionIdToPage(subxids[i]));
                TransactionIdSetStatusBit(subxids[i], TRANSACTION_STATUS_SUB_COMMITTED, lsn,
                                          slotno);
            }
        TransactionIdSetStatusBit(xid, status, lsn, slotno);
    }

    for (int i = 0; i < nsubxids; i++) {
        Assert(XactCtl->shared->page_number[slotno] == TransactionIdToPage(subxids[i]));
        TransactionIdSetStatusBit(subxids[i], status, lsn, slotno);
    }

    XactCtl->shared->page_dirty[slotno] = true;
}

/*
 * Queues this process's update on the shared list; the first process to queue becomes the
 * leader and applies every queued update of the same page under one bank-lock acquisition.
 * False when the list holds updates of another page (the caller takes the lock itself).
 *
 * Commit statuses are recorded inside the committing transaction's critical section, so an
 * error while the leader applies the list is a PANIC and never leaves followers asleep.
 */
static bool
TransactionGroupUpdateXidStatus(TransactionId xid, XidStatus status, XLogRecPtr lsn, int64 pageno)
{
    PROC_HDR *procglobal = ProcGlobal;
    QZPROC *proc = MyProc;
    uint32 myprocno = (uint32) MyProcNumber;

    proc->statusGroupMember = true;
    proc->statusGroupXid = xid;
    proc->statusGroupXidStatus = status;
    proc->statusGroupPage = pageno;
    proc->statusGroupLsn = lsn;

    uint32 nextidx = __atomic_load_n(&procglobal->statusGroupHead, __ATOMIC_SEQ_CST);
    for (;;) {
        if (nextidx != (uint32) INVALID_PROC_NUMBER &&
            GetQZProcByNumber(nextidx)->statusGroupPage != proc->statusGroupPage) {
            proc->statusGroupMember = false;
            __atomic_store_n(&proc->statusGroupNext, (uint32) INVALID_PROC_NUMBER,
                             __ATOMIC_SEQ_CST);
            return false;
        }
        __atomic_store_n(&proc->statusGroupNext, nextidx, __ATOMIC_SEQ_CST);
        if (__atomic_compare_exchange_n(&procglobal->statusGroupHead, &nextidx, myprocno, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            break;
    }

    if (nextidx != (uint32) INVALID_PROC_NUMBER) {
        /* A follower: the leader does the work and clears our member flag. */
        int extra_waits = 0;
        qzstat_report_wait_start(WAIT_EVENT_XACT_GROUP_UPDATE);
        for (;;) {
            QZSemaphoreLock(proc->sem);
            if (!__atomic_load_n(&proc->statusGroupMember, __ATOMIC_SEQ_CST))
                break;
            extra_waits++;
        }
        qzstat_report_wait_end();
        Assert(__atomic_load_n(&proc->statusGroupNext, __ATOMIC_SEQ_CST) ==
               (uint32) INVALID_PROC_NUMBER);
        /* Wake-ups meant for lock waits that we absorbed go back to the semaphore. */
        while (extra_waits-- > 0)
            QZSemaphoreUnlock(proc->sem);
        return true;
    }

    /* The leader. */
    int64 prevpageno = proc->statusGroupPage;
    LWLock *prevlock = SimpleLruGetBankLock(XactCtl, prevpageno);
    LWLockAcquire(prevlock, LWMODE_EXCLUSIVE);

    nextidx = __atomic_exchange_n(&procglobal->statusGroupHead, (uint32) INVALID_PROC_NUMBER,
                                  __ATOMIC_SEQ_CST);
    uint32 wakeidx = nextidx;

    while (nextidx != (uint32) INVALID_PROC_NUMBER) {
        QZPROC *member = GetQZProcByNumber(nextidx);
        int64 thispageno = member->statusGroupPage;

        if (thispageno != prevpageno) {
            LWLock *lock = SimpleLruGetBankLock(XactCtl, thispageno);
            if (lock != prevlock) {
                LWLockRelease(prevlock);
                LWLockAcquire(lock, LWMODE_EXCLUSIVE);
            }
            prevlock = lock;
            prevpageno = thispageno;
        }

        /* The member's cached subtransactions are exactly its subxids (checked when queuing). */
        TransactionIdSetPageStatusInternal(member->statusGroupXid, member->subxidState.count,
                                           member->subxids, member->statusGroupXidStatus,
                                           member->statusGroupLsn, member->statusGroupPage);

        nextidx = __atomic_load_n(&member->statusGroupNext, __ATOMIC_SEQ_CST);
    }
    LWLockRelease(prevlock);

    while (wakeidx != (uint32) INVALID_PROC_NUMBER) {
        QZPROC *member = GetQZProcByNumber(wakeidx);
        wakeidx = __atomic_load_n(&member->statusGroupNext, __ATOMIC_SEQ_CST);
        __atomic_store_n(&member->statusGroupNext, (uint32) INVALID_PROC_NUMBER, __ATOMIC_SEQ_CST);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        __atomic_store_n(&member->statusGroupMember, false, __ATOMIC_SEQ_CST);
        if (member != proc)
            QZSemaphoreUnlock(member->sem);
    }
    return true;
}

/* ----------------------------------------------------------------
 * Reading statuses
 * ----------------------------------------------------------------
 */

XidStatus
TransactionIdGetStatus(TransactionId xid, XLogRecPtr *lsn)
{
    int64 pageno = TransactionIdToPage(xid);
    int byteno = TransactionIdToByte(xid);
    int bshift = TransactionIdToBIndex(xid) * CLOG_BITS_PER_XACT;

    int slotno = SimpleLruReadPage_ReadOnly(XactCtl, pageno, xid);
    char *byteptr = XactCtl->shared->page_buffer[slotno] + byteno;
    XidStatus status = (*byteptr >> bshift) & CLOG_XACT_BITMASK;
    *lsn = XactCtl->shared->group_lsn[GetLSNIndex(slotno, xid)];

    LWLockRelease(SimpleLruGetBankLock(XactCtl, pageno));
    return status;
}

/* ----------------------------------------------------------------
 * Shared memory and its setting
 * ----------------------------------------------------------------
 */

/* The buffer count in use: 0 is automatic; others between 16 and half the id space. */
static int
CLOGShmemBuffers(void)
{
    if (transaction_buffers == 0)
        return SimpleLruAutotuneBuffers(512, 1024);
    return Min(Max(SLRU_BANK_SIZE, transaction_buffers), CLOG_MAX_ALLOWED_BUFFERS);
}

Size
CLOGShmemSize(void)
{
    return SimpleLruShmemSize(CLOGShmemBuffers(), CLOG_LSNS_PER_PAGE);
}

void
CLOGShmemInit(void)
{
    int count = CLOGShmemBuffers();
    SlruPublishBufferCount("transaction_buffers", &transaction_buffers, count);

    XactCtl->PagePrecedes = CLOGPagePrecedes;
    SimpleLruInit(XactCtl, "transaction", count, CLOG_LSNS_PER_PAGE, "qz_xact",
                  LWTRANCHE_XACT_BUFFER, LWTRANCHE_XACT_SLRU, SYNC_HANDLER_CLOG, false);
}

bool
check_transaction_buffers(int *newval, void **extra, GucSource source)
{
    return check_slru_buffers("transaction_buffers", newval);
}

/* ----------------------------------------------------------------
 * Start-up, checkpoints, extension and truncation
 * ----------------------------------------------------------------
 */

static void
WriteZeroPageXlogRec(int64 pageno)
{
    XLogBeginInsert();
    XLogRegisterData(&pageno, sizeof(pageno));
    (void) XLogInsert(RM_CLOG_ID, CLOG_ZEROPAGE);
}

void
BootStrapCLOG(void)
{
    LWLock *lock = SimpleLruGetBankLock(XactCtl, 0);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    int slotno = SimpleLruZeroPage(XactCtl, 0);
    SimpleLruWritePage(XactCtl, slotno);
    Assert(!XactCtl->shared->page_dirty[slotno]);
    LWLockRelease(lock);
}

void
StartupCLOG(void)
{
    TransactionId xid = XidFromFullTransactionId(TransamVariables->nextFullXid);
    SimpleLruSetLatestPage(XactCtl, TransactionIdToPage(xid));
}

void
TrimCLOG(void)
{
    TransactionId xid = XidFromFullTransactionId(TransamVariables->nextFullXid);
    int64 pageno = TransactionIdToPage(xid);
    LWLock *lock = SimpleLruGetBankLock(XactCtl, pageno);

    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    if (TransactionIdToPgIndex(xid) != 0) {
        int slotno = SimpleLruReadPage(XactCtl, pageno, false, xid);
        int byteno = TransactionIdToByte(xid);
        int bshift = TransactionIdToBIndex(xid) * CLOG_BITS_PER_XACT;
        char *byteptr = XactCtl->shared->page_buffer[slotno] + byteno;

        /* Keep the bits of the ids below the next one; clear the rest of the page. */
        *byteptr &= (1 << bshift) - 1;
        memset(byteptr + 1, 0, BLCKSZ - byteno - 1);
        XactCtl->shared->page_dirty[slotno] = true;
    }
    LWLockRelease(lock);
}

void
CheckPointCLOG(void)
{
    SimpleLruWriteAll(XactCtl, true);
}

void
ExtendCLOG(TransactionId newestXact)
{
    /* Only the first id of a page, or the first normal id after wrap-around, starts one. */
    if (TransactionIdToPgIndex(newestXact) != 0 && newestXact != FirstNormalTransactionId)
        return;

    int64 pageno = TransactionIdToPage(newestXact);
    LWLock *lock = SimpleLruGetBankLock(XactCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    SimpleLruZeroPage(XactCtl, pageno);
    WriteZeroPageXlogRec(pageno);
    LWLockRelease(lock);
}

void
TruncateCLOG(TransactionId oldestXact, Oid oldestxid_datoid)
{
    int64 cutoffPage = TransactionIdToPage(oldestXact);

    if (!SlruScanDirectory(XactCtl, SlruScanDirCbReportPresence, &cutoffPage))
        return;

    /* Readers must stop asking about ids before the cutoff before the files go. */
    AdvanceOldestClogXid(oldestXact);

    xl_clog_truncate xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.pageno = cutoffPage;
    xlrec.oldestXact = oldestXact;
    xlrec.oldestXactDb = oldestxid_datoid;
    XLogBeginInsert();
    XLogRegisterData(&xlrec, sizeof(xlrec));
    XLogRecPtr recptr = XLogInsert(RM_CLOG_ID, CLOG_TRUNCATE);
    XLogFlush(recptr);

    SimpleLruTruncate(XactCtl, cutoffPage);
}

/* True when every id of page1 precedes every id of page2 (modulo 2^32). */
static bool
CLOGPagePrecedes(int64 page1, int64 page2)
{
    TransactionId xid1 = (TransactionId) (page1 * CLOG_XACTS_PER_PAGE) + 4;
    TransactionId xid2 = (TransactionId) (page2 * CLOG_XACTS_PER_PAGE) + 4;
    return TransactionIdPrecedes(xid1, xid2) &&
           TransactionIdPrecedes(xid1, xid2 + CLOG_XACTS_PER_PAGE - 1);
}

void
clog_redo_record(uint8 info, const char *data)
{
    info &= 0xF0;
    if (info == CLOG_ZEROPAGE) {
        int64 pageno;
        memcpy(&pageno, data, sizeof(pageno));
        LWLock *lock = SimpleLruGetBankLock(XactCtl, pageno);
        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        int slotno = SimpleLruZeroPage(XactCtl, pageno);
        SimpleLruWritePage(XactCtl, slotno);
        LWLockRelease(lock);
    } else if (info == CLOG_TRUNCATE) {
        xl_clog_truncate xlrec;
        memcpy(&xlrec, data, sizeof(xlrec));
        AdvanceOldestClogXid(xlrec.oldestXact);
        SimpleLruTruncate(XactCtl, xlrec.pageno);
    } else
        elog(PANIC, "clog_redo: unknown op code %u", info);
}

int
clogsyncfiletag(const FileTag *ftag, char *path)
{
    return SlruSyncFileTag(XactCtl, ftag, path);
}

void
clog_redo(XLogReaderState *record)
{
    clog_redo_record(XLogRecGetInfo(record), XLogRecGetData(record));
}
