/*
 * xlogutils.cpp
 *    Helpers of log replay.
 *
 * PLACEHOLDER until log replay exists: no process replays the log, so there are no invalid
 * pages to remember or forget, and reading a block for replay only extends its fork as far as
 * needed and reads it; reading a block a record refers to PANICs.
 * PLACEHOLDER for what the transaction manager calls: replay never runs with standby support.
 */
#include "norvex.h"

#include "access/xlogutils.h"
#include "access/xlogreader.h"
#include "catalog/qz_class.h"
#include "storage/smgr.h"

bool InRecovery = false;

void
XLogDropRelation(RelFileLocator rlocator, ForkNumber forknum)
{
}

XLogRedoAction
XLogReadBufferForRedo(XLogReaderState *record, uint8 block_id, Buffer *buf)
{
    elog(PANIC, "reading blocks for redo is not available in this build yet");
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
