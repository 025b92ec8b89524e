/*
 * access/xlogutils.h
 *    What log replay tells other code: whether this process replays the log, and the
 *    forgetting of a dropped relation's remembered invalid pages.
 *
 * PLACEHOLDER until log replay exists: no process ever replays the log; reading a block
 * for replay extends its fork up to the block and reads it, without remembering invalid
 * pages.
 */
#ifndef ACCESS_XLOGUTILS_H
#define ACCESS_XLOGUTILS_H

#include "storage/bufmgr.h"
#include "storage/relfilelocator.h"

struct XLogReaderState;

/* What reading a block for redo found. */
typedef enum XLogRedoAction
{
    BLK_NEEDS_REDO,
    BLK_DONE,
    BLK_RESTORED,
    BLK_NOTFOUND,
} XLogRedoAction;

/* True in the process that replays the log. */
extern QZ_EXPORT bool InRecovery;

/* During replay, forgets the invalid pages remembered for a fork that is being dropped. */
void XLogDropRelation(RelFileLocator rlocator, ForkNumber forknum);

/* Reads a referenced block for redo, restoring its image when the record has one. */
XLogRedoAction XLogReadBufferForRedo(struct XLogReaderState *record, uint8 block_id,
                                     Buffer *buf);
/* Whether replay met references to pages that do not exist yet. */
bool XLogHaveInvalidPages(void);
/* Reads a block during replay, extending the fork with zero pages up to it when needed. */
Buffer XLogReadBufferExtended(RelFileLocator rlocator, ForkNumber forknum, BlockNumber blkno,
                              BufferReadMode mode, Buffer recent_buffer);
/* How far standby support of replay has come. */
typedef enum HotStandbyState
{
    STANDBY_DISABLED = 0,
    STANDBY_INITIALIZED = 1,
    STANDBY_SNAPSHOT_PENDING = 2,
    STANDBY_SNAPSHOT_READY = 3,
} HotStandbyState;

extern QZ_EXPORT int standbyState;

#endif /* ACCESS_XLOGUTILS_H */
