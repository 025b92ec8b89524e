/*
 * access/xlogutils.h
 *    What log replay tells other code: whether this process replays the log, and the
 *    forgetting of a dropped relation's remembered invalid pages.
 *
 * PLACEHOLDER until log replay exists: no process ever replays the log, but replay routines
 * can be run on decoded records (see xlogutils.cpp); no invalid page is remembered.
 */
#ifndef ACCESS_XLOGUTILS_H
#define ACCESS_XLOGUTILS_H

#include "access/xlogreader.h"
#include "storage/buf.h"
#include "storage/bufmgr.h"
#include "storage/relfilelocator.h"

struct XLogReaderState;

/* True in the process that replays the log. */
extern QZ_EXPORT bool InRecovery;

/* During replay, forgets the invalid pages remembered for a fork that is being dropped. */
void XLogDropRelation(RelFileLocator rlocator, ForkNumber forknum);

/* During replay, forgets the invalid pages remembered beyond the new end of a fork. */
void XLogTruncateRelation(RelFileLocator rlocator, ForkNumber forkNum, BlockNumber nblocks);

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

/* What replay must do with a block of a record. */
typedef enum XLogRedoAction
{
    BLK_NEEDS_REDO = 0, /* the page is older than the record: apply it (locked) */
    BLK_DONE = 1,       /* already applied (locked) */
    BLK_RESTORED = 2,   /* restored from the record's page image (locked) */
    BLK_NOTFOUND = 3,   /* the block is gone; no buffer */
} XLogRedoAction;

XLogRedoAction XLogReadBufferForRedo(XLogReaderState *record, uint8 block_id, Buffer *buffer);
XLogRedoAction XLogReadBufferForRedoExtended(XLogReaderState *record, uint8 block_id,
                                             BufferReadMode mode, bool get_cleanup_lock,
                                             Buffer *buffer);
/* The block of a will-init reference, zeroed and exclusively locked. */
Buffer XLogInitBufferForRedo(XLogReaderState *record, uint8 block_id);

/* A minimal relation entry for storage and visibility-map routines during replay. */
Relation CreateFakeRelcacheEntry(RelFileLocator locator);
void FreeFakeRelcacheEntry(Relation relation);

#endif /* ACCESS_XLOGUTILS_H */
