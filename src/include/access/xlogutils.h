/*
 * access/xlogutils.h
 *    Redo buffer access (block references of the record being replayed as locked buffers,
 *    full-page images restored, relations extended), the invalid-page bookkeeping of
 *    replay, fake relation entries, and reading the local log.
 */
#ifndef ACCESS_XLOGUTILS_H
#define ACCESS_XLOGUTILS_H

#include "access/xlogreader.h"
#include "storage/buf.h"
#include "storage/bufmgr.h"
#include "storage/relfilelocator.h"

/* True in the process that replays the log. */
extern QZ_EXPORT bool InRecovery;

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

/* Invalid pages: remembered before consistency, forgotten by drops and truncations. */
void XLogDropRelation(RelFileLocator rlocator, ForkNumber forknum);
void XLogTruncateRelation(RelFileLocator rlocator, ForkNumber forkNum, BlockNumber nblocks);
void XLogDropDatabase(Oid dbid);
bool XLogHaveInvalidPages(void);
/* At consistency: PANIC (WARNING with ignore_invalid_pages) when any is left. */
void XLogCheckInvalidPages(void);

XLogRedoAction XLogReadBufferForRedo(XLogReaderState *record, uint8 block_id, Buffer *buffer);
XLogRedoAction XLogReadBufferForRedoExtended(XLogReaderState *record, uint8 block_id,
                                             BufferReadMode mode, bool get_cleanup_lock,
                                             Buffer *buffer);
/* The block of a will-init reference, zeroed and exclusively locked. */
Buffer XLogInitBufferForRedo(XLogReaderState *record, uint8 block_id);
/* A block during replay: 0 when it does not exist (normal modes), else extended up to it. */
Buffer XLogReadBufferExtended(RelFileLocator rlocator, ForkNumber forknum, BlockNumber blkno,
                              BufferReadMode mode, Buffer recent_buffer);

/* A minimal relation entry for storage and visibility-map routines during replay. */
Relation CreateFakeRelcacheEntry(RelFileLocator locator);
void FreeFakeRelcacheEntry(Relation relation);

/* Segment callbacks of a reader over the local "qz_wal". */
void wal_segment_open(XLogReaderState *reader, XLogSegNo segment, TimeLineID *timeline);
void wal_segment_close(XLogReaderState *reader);
void WALReadRaiseError(WALReadFailure *failure);

/* Private record of read_local_xlog_page_no_wait. */
typedef struct ReadLocalXLogPageNoWaitPrivate
{
    bool end_of_wal;
} ReadLocalXLogPageNoWaitPrivate;

int read_local_xlog_page(XLogReaderState *reader, XLogRecPtr page_pos, int wanted,
                         XLogRecPtr record_pos, char *destination);
int read_local_xlog_page_no_wait(XLogReaderState *reader, XLogRecPtr page_pos, int wanted,
                                 XLogRecPtr record_pos, char *destination);
void XLogReadDetermineTimeline(XLogReaderState *reader, XLogRecPtr page_pos, uint32 length,
                               TimeLineID current);

#endif /* ACCESS_XLOGUTILS_H */
