/*
 * xlogutils.cpp
 *    Helpers of log replay.
 *
 * PLACEHOLDER until log replay exists: no process replays the log, so there are no invalid
 * pages to remember or forget, and reading a block for redo PANICs.
 */
#include "norvex.h"

#include "access/xlogutils.h"
#include "access/xlogreader.h"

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
