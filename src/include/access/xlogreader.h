/*
 * access/xlogreader.h
 *    The log reader: turns the byte stream of the log, delivered page by page by its
 *    owner's callback, into decoded records (header, block references with their images
 *    and data, main data), queued in a circular decode buffer so that a caller may decode
 *    ahead of the record it applies.
 *
 * The reader never raises an error on bad input: it leaves a message in its own buffer and
 * returns failure, and its owner decides the severity. Records stay valid until the next
 * read call releases them; queued records are released in order.
 */
#ifndef ACCESS_XLOGREADER_H
#define ACCESS_XLOGREADER_H

#include "access/transam.h"
#include "access/xlogdefs.h"
#include "access/xlogrecord.h"
#include "common/relpath.h"
#include "storage/block.h"
#include "storage/buf.h"
#include "storage/relfilelocator.h"

struct XLogReaderState;

/* Page read: valid bytes of the page at page_pos (at least wanted), -1 failure, -2 would block. */
typedef int (*XLogPageReadCB)(struct XLogReaderState *reader, XLogRecPtr page_pos, int wanted,
                              XLogRecPtr record_pos, char *destination);
/* Opens the segment into reader->segmentFile; raises its own error when it cannot. */
typedef void (*WALSegmentOpenCB)(struct XLogReaderState *reader, XLogSegNo segment,
                                 TimeLineID *timeline);
typedef void (*WALSegmentCloseCB)(struct XLogReaderState *reader);

typedef struct XLogReaderRoutine
{
    XLogPageReadCB page_read;
    WALSegmentOpenCB segment_open;
    WALSegmentCloseCB segment_close;
} XLogReaderRoutine;


/* One block reference of a decoded record. */
typedef struct DecodedBlockReference
{
    bool in_use;
    RelFileLocator locator;
    ForkNumber fork;
    BlockNumber block;
    Buffer prefetch_buffer; /* a hint for replay's buffer lookup; 0 = none */
    uint8 flags;            /* the fork-flags byte: BLOCKREF_* bits */
    bool has_image;
    bool apply_image;       /* replay restores the page from the image */
    const char *image;
    uint16 hole_offset;
    uint16 hole_length;
    uint16 image_length;
    uint8 image_info;       /* PAGEIMG_* bits */
    bool has_data;
    const char *data;       /* block data, or null */
    uint16 data_length;
} DecodedBlockReference;

/*
 * A decoded record, in the decode buffer or allocated on its own when oversized. The
 * variable parts follow the slots: per used block its image (unaligned) and data (aligned
 * to 8), then the main data (aligned to 8).
 */
typedef struct DecodedXLogRecord
{
    size_t size; /* bytes used, a multiple of 8 */
    bool oversized;
    struct DecodedXLogRecord *next;
    XLogRecPtr lsn;      /* start of the record */
    XLogRecPtr next_lsn; /* where the next record starts */
    XLogRecord header;
    RepOriginId record_origin;
    TransactionId toplevel_xid;
    char *main_data;
    uint32 main_data_len;
    int max_block_id; /* -1 when none */
    DecodedBlockReference blocks[XLR_MAX_BLOCK_ID + 1];
} DecodedXLogRecord;

/* What WALRead could not read. */
typedef struct WALReadFailure
{
    int wre_errno;
    int wre_off;
    int wre_req;
    int wre_read;
    int seg_file;
    XLogSegNo seg_number;
    TimeLineID seg_timeline;
} WALReadFailure;

#define XLOG_READER_ERROR_SIZE 1001

typedef struct XLogReaderState
{
    XLogReaderRoutine routine;
    uint64 expectedSystemId; /* when not 0, every long page header must carry it */
    void *readerPrivate;

    /*
     * The record last returned and the position after it; also known by their older
     * names, which replay routines use to stamp pages.
     */
    union {
        XLogRecPtr readRecordStart;
        XLogRecPtr ReadRecPtr;
    };
    union {
        XLogRecPtr readRecordEnd;
        XLogRecPtr EndRecPtr;
    };
    XLogRecPtr abortedRecordStart;   /* a record whose continuation was missing */
    XLogRecPtr missingContrecordAt;  /* the page where that continuation was expected */
    XLogRecPtr overwrittenRecordStart; /* a record replaced by an overwrite-contrecord page */

    XLogRecPtr decodeStart;   /* start of the record last decoded; 0 = random access */
    XLogRecPtr nextDecodePos; /* where decoding continues */

    DecodedXLogRecord *record; /* the current record: set by XLogNextRecord */

    char *decodeBuffer;
    size_t decodeBufferSize;
    bool ownsDecodeBuffer;
    char *decodeHead; /* oldest live byte */
    char *decodeTail; /* first free byte */
    DecodedXLogRecord *queueHead;
    DecodedXLogRecord *queueTail;

    char *pageBuffer;
    uint32 pageBytes;

    char *walDirectory;
    int segmentSize;
    int segmentFile;
    XLogSegNo segmentNumber;
    TimeLineID segmentTimeline;
    uint32 pageOffset;

    XLogRecPtr latestPagePos;
    TimeLineID latestPageTimeline;
    XLogRecPtr requestedRecordPos;

    TimeLineID readTimeline;
    XLogRecPtr readTimelineValidUntil;
    TimeLineID readNextTimeline;

    char *assemblyBuffer;
    uint32 assemblyBufferSize;

    char *errorText;
    bool errorPending;
    bool nonBlocking;
} XLogReaderState;

/* Result of one decoding step. */
typedef enum XLogPageReadResult
{
    XLREAD_SUCCESS = 0,
    XLREAD_FAIL = -1,
    XLREAD_WOULDBLOCK = -2,
} XLogPageReadResult;

XLogReaderState *XLogReaderAllocate(int segment_size, const char *wal_directory,
                                    const XLogReaderRoutine *routine, void *private_data);
void XLogReaderFree(XLogReaderState *reader);
void XLogReaderSetDecodeBuffer(XLogReaderState *reader, void *buffer, size_t size);

void XLogBeginRead(XLogReaderState *reader, XLogRecPtr position);
XLogRecPtr XLogFindNextRecord(XLogReaderState *reader, XLogRecPtr position);

/* The next record's fixed header (the record itself in reader->record), or null. */
XLogRecord *XLogReadRecord(XLogReaderState *reader, char **errormsg);
DecodedXLogRecord *XLogNextRecord(XLogReaderState *reader, char **errormsg);
DecodedXLogRecord *XLogReadAhead(XLogReaderState *reader, bool non_blocking);
XLogRecPtr XLogReleasePreviousRecord(XLogReaderState *reader);

/* Whether a record is queued beyond the current one. */
static inline bool
XLogReaderHasQueuedRecordOrError(XLogReaderState *reader)
{
    return reader->queueHead != nullptr || reader->errorPending;
}

bool XLogReaderValidatePageHeader(XLogReaderState *reader, XLogRecPtr page_pos, char *page);
void XLogReaderResetError(XLogReaderState *reader);

size_t DecodeXLogRecordRequiredSpace(size_t total_length);
bool DecodeXLogRecord(XLogReaderState *reader, DecodedXLogRecord *decoded, XLogRecord *record,
                      XLogRecPtr position, char **errormsg);

bool WALRead(XLogReaderState *reader, char *destination, XLogRecPtr start, Size count,
             TimeLineID timeline, WALReadFailure *failure);

/* Accessors on the current record. */
#define XLogRecGetTotalLen(reader) ((reader)->record->header.total_length)
#define XLogRecGetPrev(reader) ((reader)->record->header.prev)
#define XLogRecGetInfo(reader) ((reader)->record->header.info)
#define XLogRecGetRmid(reader) ((reader)->record->header.rmid)
#define XLogRecGetXid(reader) ((reader)->record->header.xid)
#define XLogRecGetOrigin(reader) ((reader)->record->record_origin)
#define XLogRecGetTopXid(reader) ((reader)->record->toplevel_xid)
#define XLogRecGetData(reader) ((reader)->record->main_data)
#define XLogRecGetDataLen(reader) ((reader)->record->main_data_len)
#define XLogRecHasAnyBlockRefs(reader) ((reader)->record->max_block_id >= 0)
#define XLogRecMaxBlockId(reader) ((reader)->record->max_block_id)
#define XLogRecGetBlock(reader, i) (&(reader)->record->blocks[(i)])
#define XLogRecHasBlockRef(reader, block_id) \
    ((reader)->record->max_block_id >= (block_id) && (reader)->record->blocks[block_id].in_use)
#define XLogRecHasBlockImage(reader, block_id) ((reader)->record->blocks[block_id].has_image)
#define XLogRecBlockImageApply(reader, block_id) ((reader)->record->blocks[block_id].apply_image)
#define XLogRecHasBlockData(reader, block_id) ((reader)->record->blocks[block_id].has_data)

FullTransactionId XLogRecGetFullXid(XLogReaderState *reader);

/* The block's data and its length, or null when it has none. */
char *XLogRecGetBlockData(XLogReaderState *reader, uint8 block_id, Size *length);
/* The block's tag; false when the record has no such block. */
bool XLogRecGetBlockTagExtended(XLogReaderState *reader, uint8 block_id, RelFileLocator *locator,
                                ForkNumber *fork, BlockNumber *block,
                                Buffer *prefetch_buffer = nullptr);
/* The block's tag; ERROR when the record has no such block. */
void XLogRecGetBlockTag(XLogReaderState *reader, uint8 block_id, RelFileLocator *locator,
                        ForkNumber *fork, BlockNumber *block);
/* Writes the block's full page image into page; false (reason in errorText) otherwise. */
bool RestoreBlockImage(XLogReaderState *reader, uint8 block_id, char *page);

#endif /* ACCESS_XLOGREADER_H */
