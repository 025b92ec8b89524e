/*
 * access/xlogreader.h
 *    A record of the log as the redo and description routines see it: its header, its
 *    positions, its main data and its block references, reached only through the accessors
 *    below.
 *
 * PLACEHOLDER until the log reader and decoder exist: there is no reader of the segment
 * files yet. The state holds one decoded record that its caller filled in by hand (tests
 * and the start-up sequence build them), with the accessors the redo and description
 * routines use.
 */
#ifndef ACCESS_XLOGREADER_H
#define ACCESS_XLOGREADER_H

#include "access/transam.h"
#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "access/xlogrecord.h"

/* One block reference of a decoded record. */
typedef struct DecodedBkpBlock
{
    bool in_use;
    bool has_image;
    bool apply_image;
    bool has_data;
    uint8 fork_flags;
    RelFileLocator rlocator;
    ForkNumber forknum;
    BlockNumber blkno;
    char *bkp_image;
    char *data;
    uint16 data_len;
} DecodedBkpBlock;

typedef struct DecodedXLogRecord
{
    XLogRecPtr lsn;         /* start of the record */
    XLogRecPtr next_lsn;    /* just past its end */
    XLogRecord header;      /* copy of the fixed header */
    RepOriginId origin;
    TransactionId toplevel_xid;
    char *main_data;
    uint32 main_data_len;
    int max_block_id;       /* highest block id in use, -1 when none */
    DecodedBkpBlock blocks[XLR_MAX_BLOCK_ID + 1];
} DecodedXLogRecord;

typedef struct XLogReaderState
{
    XLogRecPtr ReadRecPtr;  /* start of the record being read */
    XLogRecPtr EndRecPtr;   /* just past its end */
    DecodedXLogRecord *record;
} XLogReaderState;

#define XLogRecGetTotalLen(decoder) ((decoder)->record->header.total_length)
#define XLogRecGetPrev(decoder) ((decoder)->record->header.prev)
#define XLogRecGetInfo(decoder) ((decoder)->record->header.info)
#define XLogRecGetRmid(decoder) ((decoder)->record->header.rmid)
#define XLogRecGetXid(decoder) ((decoder)->record->header.xid)
#define XLogRecGetOrigin(decoder) ((decoder)->record->origin)
#define XLogRecGetTopXid(decoder) ((decoder)->record->toplevel_xid)
#define XLogRecGetData(decoder) ((decoder)->record->main_data)
#define XLogRecGetDataLen(decoder) ((decoder)->record->main_data_len)
#define XLogRecHasAnyBlockRefs(decoder) ((decoder)->record->max_block_id >= 0)
#define XLogRecMaxBlockId(decoder) ((decoder)->record->max_block_id)
#define XLogRecHasBlockRef(decoder, block_id) \
    ((decoder)->record->max_block_id >= (block_id) && \
     (decoder)->record->blocks[block_id].in_use)
#define XLogRecHasBlockImage(decoder, block_id) ((decoder)->record->blocks[block_id].has_image)

#endif /* ACCESS_XLOGREADER_H */
