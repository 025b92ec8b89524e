/*
 * access/xlogreader.h
 *    A decoded log record: its header, main data and block references (tags, images and
 *    data), as replay routines read them.
 *
 * PLACEHOLDER until the log reader exists (see xlogreader.cpp): records are decoded from
 * bytes already in memory (or filled in by hand); reading them from segment files comes
 * with the reader.
 */
#ifndef ACCESS_XLOGREADER_H
#define ACCESS_XLOGREADER_H

#include "access/transam.h"
#include "access/xlogdefs.h"
#include "access/xlogrecord.h"
#include "common/relpath.h"
#include "storage/block.h"
#include "storage/relfilelocator.h"

/* One block reference of a decoded record. */
typedef struct DecodedBlockReference
{
    bool in_use;
    RelFileLocator locator;
    ForkNumber fork;
    BlockNumber block;
    uint8 flags;            /* BLOCKREF_* bits */
    bool has_image;
    bool apply_image;       /* replay restores the page from the image */
    const char *image;
    uint16 image_length;
    uint16 hole_offset;
    uint16 hole_length;
    uint8 image_info;       /* PAGEIMG_* bits */
    const char *data;       /* block data, or null */
    uint16 data_length;
} DecodedBlockReference;

typedef struct XLogReaderState
{
    XLogRecPtr ReadRecPtr;   /* start of the record */
    XLogRecPtr EndRecPtr;    /* just past it: the position replay stamps on pages */
    const XLogRecord *header;
    const char *main_data;
    uint32 main_data_length;
    RepOriginId origin;      /* the replication origin, 0 when the record names none */
    TransactionId toplevel_xid; /* the top-level id a subtransaction's record carries */
    int max_block_id;        /* highest block id in use, -1 when none */
    DecodedBlockReference blocks[XLR_MAX_BLOCK_ID + 1];
} XLogReaderState;

/*
 * Splits the record (whole, in memory; it must stay there while the state is used) into
 * the state; false with *error set when it is malformed.
 */
bool DecodeXLogRecord(XLogReaderState *state, const XLogRecord *record, XLogRecPtr start,
                      XLogRecPtr end, const char **error);

#define XLogRecGetTotalLen(state) ((state)->header->total_length)
#define XLogRecGetPrev(state) ((state)->header->prev)
#define XLogRecGetInfo(state) ((state)->header->info)
#define XLogRecGetRmid(state) ((state)->header->rmid)
#define XLogRecGetXid(state) ((state)->header->xid)
#define XLogRecGetOrigin(state) ((state)->origin)
#define XLogRecGetTopXid(state) ((state)->toplevel_xid)
#define XLogRecGetData(state) ((state)->main_data)
#define XLogRecGetDataLen(state) ((state)->main_data_length)
#define XLogRecHasAnyBlockRefs(state) ((state)->max_block_id >= 0)
#define XLogRecMaxBlockId(state) ((state)->max_block_id)
#define XLogRecHasBlockRef(state, block_id) \
    ((state)->max_block_id >= (block_id) && (state)->blocks[block_id].in_use)
#define XLogRecHasBlockImage(state, block_id) ((state)->blocks[block_id].has_image)

/* The block's data and its length, or null when it has none. */
char *XLogRecGetBlockData(XLogReaderState *state, uint8 block_id, Size *length);
/* The block's tag; false when the record has no such block. */
bool XLogRecGetBlockTagExtended(XLogReaderState *state, uint8 block_id,
                                RelFileLocator *locator, ForkNumber *fork, BlockNumber *block);
void XLogRecGetBlockTag(XLogReaderState *state, uint8 block_id, RelFileLocator *locator,
                        ForkNumber *fork, BlockNumber *block);
/* Writes the block's full page image into page; false when it cannot be restored. */
bool RestoreBlockImage(XLogReaderState *state, uint8 block_id, char *page);

#endif /* ACCESS_XLOGREADER_H */
