/*
 * subtrans.cpp
 *    The subtransaction parent map: one 32-bit parent id per transaction id, so that any
 *    process can climb from a subtransaction to its top-level transaction when the id is not
 *    in the per-process caches.
 *
 * Relies on the status-log cache (slru.cpp). The map needs no durability: start-up zeroes
 * the pages of every id that may still be running, and parents are recorded again as
 * subtransactions are assigned; so its pages are neither logged nor synced.
 *
 * Invariant: a recorded parent always precedes its child; a climb that meets anything else
 * raises instead of looping.
 */
#include "norvex.h"

#include "access/slru.h"
#include "access/subtrans.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/snapmgr.h"

#define SUBTRANS_XACTS_PER_PAGE (BLCKSZ / sizeof(TransactionId))
/* The page of id 4,294,967,295. */
#define MaxSubtransPage ((int64) (MaxTransactionId / SUBTRANS_XACTS_PER_PAGE))

static inline int64
TransactionIdToPage(TransactionId xid)
{
    return xid / (int64) SUBTRANS_XACTS_PER_PAGE;
}

#define TransactionIdToEntry(xid) ((xid) % (TransactionId) SUBTRANS_XACTS_PER_PAGE)

static SlruCtlData SubTransCtlData;
#define SubTransCtl (&SubTransCtlData)

static bool SubTransPagePrecedes(int64 page1, int64 page2);

void
SubTransSetParent(TransactionId xid, TransactionId parent)
{
    int64 pageno = TransactionIdToPage(xid);
    int entryno = TransactionIdToEntry(xid);
    Assert(TransactionIdIsValid(parent) && TransactionIdFollows(xid, parent));

    LWLock *lock = SimpleLruGetBankLock(SubTransCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    int slotno = SimpleLruReadPage(SubTransCtl, pageno, true, xid);
    TransactionId *ptr = (TransactionId *) SubTransCtl->shared->page_buffer[slotno] + entryno;
    if (*ptr != parent) {
        *ptr = parent;
        SubTransCtl->shared->page_dirty[slotno] = true;
    }
    LWLockRelease(lock);
}

TransactionId
SubTransGetParent(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid))
        return InvalidTransactionId;

    int64 pageno = TransactionIdToPage(xid);
    int slotno = SimpleLruReadPage_ReadOnly(SubTransCtl, pageno, xid);
    TransactionId parent =
        *((TransactionId *) SubTransCtl->shared->page_buffer[slotno] + TransactionIdToEntry(xid));
    LWLockRelease(SimpleLruGetBankLock(SubTransCtl, pageno));
    return parent;
}

TransactionId
SubTransGetTopmostTransaction(TransactionId xid)
{
    TransactionId parentXid = xid;
    TransactionId previousXid = xid;

    while (TransactionIdIsValid(parentXid)) {
        previousXid = parentXid;
        /* Entries older than the oldest snapshot boundary may be gone. */
        if (TransactionIdPrecedes(parentXid, TransactionXmin))
            break;
        parentXid = SubTransGetParent(parentXid);

        if (!TransactionIdPrecedes(parentXid, previousXid))
            elog(ERROR, "qz_subtrans contains invalid entry: xid %u points to parent xid %u",
                 previousXid, parentXid);
    }
    return previousXid;
}

static int
SUBTRANSShmemBuffers(void)
{
    if (subtransaction_buffers == 0)
        return SimpleLruAutotuneBuffers(512, 1024);
    return Min(Max(SLRU_BANK_SIZE, subtransaction_buffers), SLRU_MAX_ALLOWED_BUFFERS);
}

Size
SUBTRANSShmemSize(void)
{
    return SimpleLruShmemSize(SUBTRANSShmemBuffers(), 0);
}

void
SUBTRANSShmemInit(void)
{
    int count = SUBTRANSShmemBuffers();
    SlruPublishBufferCount("subtransaction_buffers", &subtransaction_buffers, count);

    SubTransCtl->PagePrecedes = SubTransPagePrecedes;
    SimpleLruInit(SubTransCtl, "subtransaction", count, 0, "qz_subtrans",
                  LWTRANCHE_SUBTRANS_BUFFER, LWTRANCHE_SUBTRANS_SLRU, SYNC_HANDLER_NONE, false);
}

bool
check_subtrans_buffers(int *newval, void **extra, GucSource source)
{
    return check_slru_buffers("subtransaction_buffers", newval);
}

void
BootStrapSUBTRANS(void)
{
    LWLock *lock = SimpleLruGetBankLock(SubTransCtl, 0);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    int slotno = SimpleLruZeroPage(SubTransCtl, 0);
    SimpleLruWritePage(SubTransCtl, slotno);
    LWLockRelease(lock);
}

void
StartupSUBTRANS(TransactionId oldestActiveXID)
{
    TransactionId nextXid = XidFromFullTransactionId(TransamVariables->nextFullXid);
    int64 startPage = TransactionIdToPage(oldestActiveXID);
    int64 endPage = TransactionIdToPage(nextXid);

    LWLock *prevlock = SimpleLruGetBankLock(SubTransCtl, startPage);
    LWLockAcquire(prevlock, LWMODE_EXCLUSIVE);
    for (;;) {
        LWLock *lock = SimpleLruGetBankLock(SubTransCtl, startPage);
        if (lock != prevlock) {
            LWLockRelease(prevlock);
            LWLockAcquire(lock, LWMODE_EXCLUSIVE);
            prevlock = lock;
        }
        (void) SimpleLruZeroPage(SubTransCtl, startPage);
        if (startPage == endPage)
            break;
        startPage = startPage == MaxSubtransPage ? 0 : startPage + 1;
    }
    LWLockRelease(prevlock);
}

void
CheckPointSUBTRANS(void)
{
    SimpleLruWriteAll(SubTransCtl, true);
}

void
ExtendSUBTRANS(TransactionId newestXact)
{
    if (TransactionIdToEntry(newestXact) != 0 && newestXact != FirstNormalTransactionId)
        return;

    int64 pageno = TransactionIdToPage(newestXact);
    LWLock *lock = SimpleLruGetBankLock(SubTransCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    (void) SimpleLruZeroPage(SubTransCtl, pageno);
    LWLockRelease(lock);
}

void
TruncateSUBTRANS(TransactionId oldestXact)
{
    /* The page of the id before the oldest is still needed by a climb that stops there. */
    oldestXact = TransactionIdRetreat(oldestXact);
    SimpleLruTruncate(SubTransCtl, TransactionIdToPage(oldestXact));
}

static bool
SubTransPagePrecedes(int64 page1, int64 page2)
{
    TransactionId xid1 = (TransactionId) (page1 * SUBTRANS_XACTS_PER_PAGE) + 4;
    TransactionId xid2 = (TransactionId) (page2 * SUBTRANS_XACTS_PER_PAGE) + 4;
    return TransactionIdPrecedes(xid1, xid2) &&
           TransactionIdPrecedes(xid1, xid2 + SUBTRANS_XACTS_PER_PAGE - 1);
}
