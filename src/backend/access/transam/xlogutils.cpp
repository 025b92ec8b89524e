/*
 * xlogutils.cpp
 *    Helpers of log replay.
 *
 * PLACEHOLDER until log replay exists: no process replays the log, so there are no invalid
 * pages to remember or forget (nor to drop when replay truncates a fork), and standby support never runs. Replay routines can still be
 * run on a decoded record: its blocks are read (the fork created and extended with zero pages
 * as needed), restored from their images, or judged by their page position against the
 * record's end.
 */
#include "norvex.h"

#include "access/xlogutils.h"
#include "access/xlogreader.h"
#include "catalog/qz_class.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/rel.h"

bool InRecovery = false;

void
XLogDropRelation(RelFileLocator rlocator, ForkNumber forknum)
{
}

void
XLogTruncateRelation(RelFileLocator rlocator, ForkNumber forkNum, BlockNumber nblocks)
{
}

bool
XLogHaveInvalidPages(void)
{
    return false;
}

Buffer
XLogReadBufferExtended(RelFileLocator rlocator, ForkNumber forknum, BlockNumber blkno,
                       BufferReadMode mode, Buffer recent_buffer)
{
    SMgrRelation storage = smgropen(rlocator, INVALID_PROC_NUMBER);

    /* Replay is the only process changing relation sizes: it needs no extension lock. */
    if (!smgrexists(storage, forknum))
        smgrcreate(storage, forknum, true);
    BlockNumber size = smgrnblocks(storage, forknum);
    if (blkno < size)
        return ReadBufferWithoutRelcache(rlocator, forknum, blkno, mode, nullptr, true);
    return ExtendBufferedRelTo(StorageRef(storage, RELPERSISTENCE_PERMANENT), forknum, nullptr,
                               EXT_PERFORMING_RECOVERY | EXT_SKIP_EXTENSION_LOCK, blkno + 1,
                               mode);
}
int standbyState = STANDBY_DISABLED;

/* The block, pinned; the fork is created and extended with zeroed pages when shorter. */
static Buffer
read_block_for_redo(const DecodedBlockReference *block, BufferReadMode mode)
{
    return XLogReadBufferExtended(block->locator, block->fork, block->block, mode,
                                  InvalidBuffer);
}

XLogRedoAction
XLogReadBufferForRedoExtended(XLogReaderState *record, uint8 block_id, BufferReadMode mode,
                              bool get_cleanup_lock, Buffer *buffer)
{
    if (!XLogRecHasBlockRef(record, block_id))
        elog(PANIC, "failed to locate backup block with ID %d in WAL record", block_id);
    const DecodedBlockReference *block = &record->blocks[block_id];
    bool zero_page = (block->flags & BLOCKREF_WILL_INIT) != 0 || block->apply_image;

    *buffer = read_block_for_redo(block, zero_page ? BRM_ZERO_AND_LOCK : mode);
    if (!zero_page) {
        if (get_cleanup_lock)
            LockBufferForCleanup(*buffer);
        else
            LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
    }
    Page page = BufferGetPage(*buffer);

    if (block->apply_image) {
        if (!RestoreBlockImage(record, block_id, page))
            elog(ERROR, "failed to restore block image");
        /* A new page's position stays 0: the image might have been of a never-used page. */
        if (!PageIsNew(page))
            PageSetLSN(page, record->EndRecPtr);
        MarkBufferDirty(*buffer);
        return BLK_RESTORED;
    }
    if ((block->flags & BLOCKREF_WILL_INIT) != 0)
        return BLK_NEEDS_REDO;
    if (record->EndRecPtr <= PageGetLSN(page))
        return BLK_DONE;
    return BLK_NEEDS_REDO;
}

XLogRedoAction
XLogReadBufferForRedo(XLogReaderState *record, uint8 block_id, Buffer *buffer)
{
    return XLogReadBufferForRedoExtended(record, block_id, BRM_NORMAL, false, buffer);
}

Buffer
XLogInitBufferForRedo(XLogReaderState *record, uint8 block_id)
{
    if (!XLogRecHasBlockRef(record, block_id))
        elog(PANIC, "failed to locate backup block with ID %d in WAL record", block_id);
    return read_block_for_redo(&record->blocks[block_id], BRM_ZERO_AND_LOCK);
}

Relation
CreateFakeRelcacheEntry(RelFileLocator locator)
{
    Relation relation = (Relation) palloc0(sizeof(RelationData) + sizeof(FormData_qz_class));
    relation->class_row = (FormData_qz_class *) (relation + 1);
    relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
    relation->class_row->relkind = RELKIND_RELATION;
    qz_snprintf(NameStr(relation->class_row->relname), NAMEDATALEN, "%u", locator.relNumber);
    relation->rd_id = locator.relNumber;
    relation->locator = locator;
    relation->owner_proc = INVALID_PROC_NUMBER;
    return relation;
}

void
FreeFakeRelcacheEntry(Relation relation)
{
    if (relation->storage_handle != nullptr)
        smgrunpin(relation->storage_handle);
    pfree(relation);
}
