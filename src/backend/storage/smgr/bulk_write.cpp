/*
 * bulk_write.cpp
 *    Building a new relation fork page by page without the buffer pool: an index build, a
 *    table rewrite, a copy of a relation's storage. Up to 32 pages are queued, logged in one
 *    insertion when the relation needs logging, checksummed and written in block order
 *    straight through the storage manager without per-write sync requests; at the end the
 *    fork is made durable once.
 *
 * Durability: the pages were written without registering sync requests, so at the end the
 * fork is either registered for the next checkpoint's sync or, when a checkpoint began
 * since the writer started (its redo position moved), synced at once: that checkpoint may
 * have passed the point where our sync request would have counted, while our log records
 * lie before its redo position and will not be replayed. The delay-checkpoint-start flag
 * keeps a checkpoint from starting between the comparison and the registration.
 */
#include "norvex.h"

#include "access/xlog.h"
#include "access/xloginsert.h"
#include "catalog/qz_class.h"
#include "catalog/storage.h"
#include "storage/bufpage.h"
#include "storage/bulk_write.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/rel.h"

/* Pages queued before they are written. */
#define MAX_PENDING_WRITES 32

typedef struct PendingWrite
{
    BulkWriteBuffer buf;
    BlockNumber blkno;
    bool page_std;
} PendingWrite;

struct BulkWriter
{
    SMgrRelation smgr;
    ForkNumber forknum;
    bool use_wal;
    int npending;
    PendingWrite pending_writes[MAX_PENDING_WRITES];
    BlockNumber relsize;          /* blocks the fork has so far */
    XLogRecPtr start_RedoRecPtr;  /* redo position of the latest checkpoint at the start */
    MemoryContext memcxt;         /* where the page buffers live */
};

BulkWriter *
smgr_bulk_start_rel(Relation rel, ForkNumber forknum)
{
    bool use_wal = forknum == INIT_FORKNUM || RelationNeedsWAL(rel);
    return smgr_bulk_start_smgr(RelationGetSmgr(rel), forknum, use_wal);
}

BulkWriter *
smgr_bulk_start_smgr(SMgrRelation smgr, ForkNumber forknum, bool use_wal)
{
    BulkWriter *writer = (BulkWriter *) palloc(sizeof(BulkWriter));
    writer->smgr = smgr;
    writer->forknum = forknum;
    writer->use_wal = use_wal;
    writer->npending = 0;
    writer->relsize = smgrnblocks(smgr, forknum);
    writer->start_RedoRecPtr = GetRedoRecPtr();
    writer->memcxt = CurrentMemoryContext;
    return writer;
}

BulkWriteBuffer
smgr_bulk_get_buf(BulkWriter *writer)
{
    return (BulkWriteBuffer) MemoryContextAllocAligned(writer->memcxt, BLCKSZ, 4096, 0);
}

static int
compare_pending_writes(const void *a, const void *b)
{
    BlockNumber x = ((const PendingWrite *) a)->blkno;
    BlockNumber y = ((const PendingWrite *) b)->blkno;
    return x < y ? -1 : (x > y ? 1 : 0);
}

static void
smgr_bulk_flush(BulkWriter *writer)
{
    int npending = writer->npending;
    PendingWrite *pending = writer->pending_writes;

    if (npending == 0)
        return;
    if (npending > 1)
        qsort(pending, (size_t) npending, sizeof(PendingWrite), compare_pending_writes);

    if (writer->use_wal) {
        BlockNumber blknos[MAX_PENDING_WRITES];
        char *pages[MAX_PENDING_WRITES];
        bool page_std = true;
        for (int i = 0; i < npending; i++) {
            blknos[i] = pending[i].blkno;
            pages[i] = pending[i].buf;
            page_std &= pending[i].page_std;
        }
        log_newpages(&writer->smgr->locator.locator, writer->forknum, npending, blknos, pages,
                     page_std);
    }

    for (int i = 0; i < npending; i++) {
        BlockNumber blkno = pending[i].blkno;
        char *page = pending[i].buf;

        PageSetChecksumInplace(page, blkno);
        if (blkno >= writer->relsize) {
            /* Blocks skipped over are filled with zeros, neither logged nor checksummed. */
            if (blkno > writer->relsize)
                smgrzeroextend(writer->smgr, writer->forknum, writer->relsize,
                               (int) (blkno - writer->relsize), true);
            smgrextend(writer->smgr, writer->forknum, blkno, page, true);
            writer->relsize = blkno + 1;
        } else {
            smgrwrite(writer->smgr, writer->forknum, blkno, page, true);
        }
        pfree(page);
    }
    writer->npending = 0;
}

void
smgr_bulk_write(BulkWriter *writer, BlockNumber blocknum, BulkWriteBuffer buf, bool page_std)
{
    PendingWrite *write = &writer->pending_writes[writer->npending++];
    write->buf = buf;
    write->blkno = blocknum;
    write->page_std = page_std;
    if (writer->npending == MAX_PENDING_WRITES)
        smgr_bulk_flush(writer);
}

void
smgr_bulk_finish(BulkWriter *writer)
{
    smgr_bulk_flush(writer);

    if (SmgrIsTemp(writer->smgr)) {
        /* Nothing of a temporary relation survives a crash. */
    } else if (!writer->use_wal) {
        smgrregistersync(writer->smgr, writer->forknum);
    } else {
        MyProc->checkpointDelayFlags |= DELAY_CHKPT_START;
        QZ_TRY();
        {
            if (writer->start_RedoRecPtr != GetRedoRecPtr()) {
                MyProc->checkpointDelayFlags &= ~DELAY_CHKPT_START;
                smgrimmedsync(writer->smgr, writer->forknum);
                elog(DEBUG1, "flushed relation because a checkpoint occurred concurrently");
            } else {
                smgrregistersync(writer->smgr, writer->forknum);
                MyProc->checkpointDelayFlags &= ~DELAY_CHKPT_START;
            }
        }
        QZ_FINALLY();
        {
            /* A failed sync or registration must not hold back every later checkpoint. */
            MyProc->checkpointDelayFlags &= ~DELAY_CHKPT_START;
        }
        QZ_END_TRY();
    }
    pfree(writer);
}
