/*
 * xlogreader.cpp
 *    The log reader: pages in through its owner's callback, records out, decoded.
 *
 * Relies on the owner's page-read callback for bytes (it may read segment files, an
 * archive or a stream, and may say "would block" while the reader decodes ahead), and on
 * the record and page formats of access/xlogrecord.h and access/xlog_internal.h.
 *
 * Invariants:
 *  - Errors on bad input are never raised: the message goes into errorText, errorPending is
 *    set, and the failure is handed out only after every record queued before it.
 *  - Decoded records live in one circular buffer (or, when they do not fit, on their own):
 *    decodeHead is the oldest live byte, decodeTail the first free one, and the two never
 *    meet while a record is live; a reader that never reads ahead reuses the buffer's start.
 *  - pageBuffer holds pageBytes valid bytes of the page (segmentNumber, pageOffset); any
 *    failure to load or validate a page clears that, so the next attempt reads it again.
 */
#include "norvex.h"

#include "access/xlogreader.h"

#include <errno.h>
#include <unistd.h>

#include <lz4.h>
#include <zstd.h>

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xlog_internal.h"
#include "common/qz_lzcompress.h"
#include "qzstat.h"
#include "utils/memutils.h"
#include "utils/guc_vars.h"
#include "utils/wait_event.h"

#define DEFAULT_DECODE_BUFFER_SIZE (64 * 1024)
#define INITIAL_ASSEMBLY_BUFFER_SIZE (5 * BLCKSZ)

static int XLogReaderLoadPage(XLogReaderState *reader, XLogRecPtr page_pos, int wanted);
static void XLogReaderInvalidatePage(XLogReaderState *reader);

/* Records a failure for the owner; the text is cut at 999 characters. */
static void qz_attribute_printf(2, 3)
report_invalid_record(XLogReaderState *reader, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    qz_vsnprintf(reader->errorText, XLOG_READER_ERROR_SIZE - 1, fmt, args);
    va_end(args);
    reader->errorPending = true;
}

XLogReaderState *
XLogReaderAllocate(int segment_size, const char *wal_directory,
                   const XLogReaderRoutine *routine, void *private_data)
{
    XLogReaderState *reader = (XLogReaderState *) palloc_extended(
        sizeof(XLogReaderState), MEMCTX_ALLOC_NO_OOM | MEMCTX_ALLOC_ZERO);
    if (reader == nullptr)
        return nullptr;
    reader->pageBuffer = (char *) palloc_extended(XLOG_BLCKSZ, MEMCTX_ALLOC_NO_OOM);
    if (reader->pageBuffer == nullptr) {
        pfree(reader);
        return nullptr;
    }
    reader->errorText = (char *) palloc_extended(XLOG_READER_ERROR_SIZE,
                                                 MEMCTX_ALLOC_NO_OOM | MEMCTX_ALLOC_ZERO);
    if (reader->errorText == nullptr) {
        pfree(reader->pageBuffer);
        pfree(reader);
        return nullptr;
    }
    reader->routine = *routine;
    reader->readerPrivate = private_data;
    reader->segmentSize = segment_size;
    reader->segmentFile = -1;
    reader->walDirectory = (char *) palloc0(MAXQZPATH);
    if (wal_directory != nullptr)
        strlcpy(reader->walDirectory, wal_directory, MAXQZPATH);
    reader->assemblyBufferSize = INITIAL_ASSEMBLY_BUFFER_SIZE;
    reader->assemblyBuffer = (char *) palloc(reader->assemblyBufferSize);
    return reader;
}

/* Drops every queued record, freeing those allocated on their own. */
static void
ResetDecoder(XLogReaderState *reader)
{
    DecodedXLogRecord *record = reader->queueHead;
    while (record != nullptr) {
        DecodedXLogRecord *next = record->next;
        if (record->oversized)
            pfree(record);
        record = next;
    }
    reader->record = nullptr;
    reader->queueHead = reader->queueTail = nullptr;
    reader->decodeHead = reader->decodeTail = reader->decodeBuffer;
    reader->errorPending = false;
    reader->errorText[0] = '\0';
}

void
XLogReaderFree(XLogReaderState *reader)
{
    if (reader->segmentFile != -1 && reader->routine.segment_close != nullptr)
        reader->routine.segment_close(reader);
    ResetDecoder(reader);
    if (reader->ownsDecodeBuffer && reader->decodeBuffer != nullptr)
        pfree(reader->decodeBuffer);
    pfree(reader->errorText);
    pfree(reader->assemblyBuffer);
    pfree(reader->walDirectory);
    pfree(reader->pageBuffer);
    pfree(reader);
}

void
XLogReaderSetDecodeBuffer(XLogReaderState *reader, void *buffer, size_t size)
{
    Assert(reader->decodeBuffer == nullptr);
    reader->decodeBuffer = (char *) buffer;
    reader->decodeBufferSize = size;
    reader->ownsDecodeBuffer = false;
    reader->decodeHead = reader->decodeTail = reader->decodeBuffer;
}

void
XLogBeginRead(XLogReaderState *reader, XLogRecPtr position)
{
    Assert(position != InvalidXLogRecPtr);
    ResetDecoder(reader);
    reader->readRecordEnd = position;
    reader->nextDecodePos = position;
    reader->readRecordStart = InvalidXLogRecPtr;
    reader->decodeStart = InvalidXLogRecPtr;
}

void
XLogReaderResetError(XLogReaderState *reader)
{
    reader->errorText[0] = '\0';
    reader->errorPending = false;
}

size_t
DecodeXLogRecordRequiredSpace(size_t total_length)
{
    /* Room for every slot, the raw bytes, and alignment of up to 34 pieces plus the end. */
    return sizeof(DecodedXLogRecord) + total_length + 7 * (XLR_MAX_BLOCK_ID + 2) + 7;
}

/*
 * Space for a decoded record of total_length raw bytes: in the circular buffer when it
 * fits, else (when allowed) allocated on its own; null when there is none.
 */
static DecodedXLogRecord *
XLogReaderAllocDecodeSpace(XLogReaderState *reader, size_t total_length, bool allow_oversized)
{
    size_t needed = DecodeXLogRecordRequiredSpace(total_length);

    if (reader->decodeBuffer == nullptr) {
        if (reader->decodeBufferSize == 0)
            reader->decodeBufferSize = DEFAULT_DECODE_BUFFER_SIZE;
        reader->decodeBuffer = (char *) palloc(reader->decodeBufferSize);
        reader->ownsDecodeBuffer = true;
        reader->decodeHead = reader->decodeTail = reader->decodeBuffer;
    }

    char *buffer_end = reader->decodeBuffer + reader->decodeBufferSize;
    char *space = nullptr;
    if (reader->decodeTail >= reader->decodeHead) {
        /* Empty or not wrapped: after the tail, else from the start up to the head. */
        if (needed <= (size_t) (buffer_end - reader->decodeTail))
            space = reader->decodeTail;
        else if (reader->decodeBuffer + needed < reader->decodeHead)
            space = reader->decodeBuffer;
    } else if (reader->decodeTail + needed < reader->decodeHead) {
        space = reader->decodeTail;
    }
    if (space != nullptr) {
        DecodedXLogRecord *record = (DecodedXLogRecord *) space;
        record->oversized = false;
        return record;
    }

    if (!allow_oversized)
        return nullptr;
    DecodedXLogRecord *record = (DecodedXLogRecord *) palloc_extended(needed, MEMCTX_ALLOC_NO_OOM);
    if (record != nullptr)
        record->oversized = true;
    return record;
}

/* Checks the fixed header of the record at position (previous: the record decoded before). */
static bool
XLogReaderCheckRecordHeader(XLogReaderState *reader, XLogRecPtr position, XLogRecPtr previous,
                            const XLogRecord *record, bool random_access)
{
    if (record->total_length < SizeOfXLogRecord) {
        report_invalid_record(reader, "invalid record length at %X/%X: expected at least %u, got %u",
                              LSN_FORMAT_ARGS(position), (uint32) SizeOfXLogRecord,
                              record->total_length);
        return false;
    }
    if (!IsBuiltinRmgrId(record->rmid) && !IsCustomRmgrId(record->rmid)) {
        report_invalid_record(reader, "invalid resource manager ID %u at %X/%X",
                              record->rmid, LSN_FORMAT_ARGS(position));
        return false;
    }
    /* Reading from a given position the predecessor is unknown, but it must come before. */
    bool link_ok = random_access ? record->prev < position : record->prev == previous;
    if (!link_ok) {
        report_invalid_record(reader, "record with incorrect prev-link %X/%X at %X/%X",
                              LSN_FORMAT_ARGS(record->prev), LSN_FORMAT_ARGS(position));
        return false;
    }
    return true;
}

static bool
XLogReaderCheckRecordCrc(XLogReaderState *reader, const XLogRecord *record, XLogRecPtr position)
{
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, ((const char *) record) + SizeOfXLogRecord,
                record->total_length - SizeOfXLogRecord);
    COMP_CRC32C(crc, (const char *) record, offsetof(XLogRecord, crc));
    FIN_CRC32C(crc);
    if (!EQ_CRC32C(record->crc, crc)) {
        report_invalid_record(reader,
                              "incorrect resource manager data checksum in record at %X/%X",
                              LSN_FORMAT_ARGS(position));
        return false;
    }
    return true;
}

/* Grows the assembly buffer to hold total_length bytes, keeping the first kept bytes. */
static void
GrowAssemblyBuffer(XLogReaderState *reader, uint32 total_length, uint32 kept)
{
    uint32 size = total_length - total_length % XLOG_BLCKSZ + XLOG_BLCKSZ;
    size = Max(size, (uint32) INITIAL_ASSEMBLY_BUFFER_SIZE);
    char *bigger = (char *) palloc(size);
    memcpy(bigger, reader->assemblyBuffer, kept);
    pfree(reader->assemblyBuffer);
    reader->assemblyBuffer = bigger;
    reader->assemblyBufferSize = size;
}

/* Appends a decoded record to the queue and, unless oversized, moves the buffer's tail. */
static void
EnqueueDecodedRecord(XLogReaderState *reader, DecodedXLogRecord *decoded)
{
    decoded->next = nullptr;
    if (!decoded->oversized) {
        /* A record placed at the buffer's start wrapped the tail around. */
        reader->decodeTail = (char *) decoded + decoded->size;
    }
    if (reader->queueTail != nullptr)
        reader->queueTail->next = decoded;
    else
        reader->queueHead = decoded;
    reader->queueTail = decoded;
}

/*
 * Decodes the record at nextDecodePos into the queue: XLREAD_SUCCESS, XLREAD_FAIL (with
 * errorPending set when there is something to say) or XLREAD_WOULDBLOCK.
 */
static XLogPageReadResult
XLogDecodeNextRecord(XLogReaderState *reader, bool non_blocking)
{
    reader->errorText[0] = '\0';
    reader->abortedRecordStart = InvalidXLogRecPtr;
    reader->missingContrecordAt = InvalidXLogRecPtr;

    XLogRecPtr position = reader->nextDecodePos;
    bool random_access = reader->decodeStart == InvalidXLogRecPtr;
    reader->nonBlocking = non_blocking;
    reader->requestedRecordPos = position;

    DecodedXLogRecord *decoded = nullptr;
    XLogRecPtr page_pos = 0;
    bool assembled = false;
    XLogRecord *record;
    uint32 total_length;

restart:
    assembled = false;
    page_pos = position - position % XLOG_BLCKSZ;
    {
        uint32 in_page = (uint32) (position % XLOG_BLCKSZ);
        int valid = XLogReaderLoadPage(reader, page_pos,
                                       Min(in_page + SizeOfXLogRecord, XLOG_BLCKSZ));
        if (valid == XLREAD_WOULDBLOCK)
            goto would_block;
        if (valid < 0)
            goto fail;

        XLogPageHeader page_header = (XLogPageHeader) reader->pageBuffer;
        uint32 header_size = XLogPageHeaderSize(page_header);
        if (in_page == 0) {
            position += header_size;
            in_page = header_size;
        } else if (in_page < header_size) {
            report_invalid_record(reader,
                                  "invalid record offset at %X/%X: expected at least %u, got %u",
                                  LSN_FORMAT_ARGS(position), header_size, in_page);
            goto fail;
        }
        if ((page_header->info & PAGEHDR_FIRST_IS_CONTRECORD) && in_page == header_size) {
            report_invalid_record(reader, "contrecord is requested by %X/%X",
                                  LSN_FORMAT_ARGS(position));
            goto fail;
        }

        record = (XLogRecord *) (reader->pageBuffer + in_page);
        total_length = record->total_length;

        /* A header split across pages is checked once its rest has been gathered. */
        bool header_checked = false;
        if (in_page <= XLOG_BLCKSZ - SizeOfXLogRecord) {
            if (!XLogReaderCheckRecordHeader(reader, position, reader->decodeStart, record,
                                             random_access))
                goto fail;
            header_checked = true;
        } else if (total_length < SizeOfXLogRecord) {
            report_invalid_record(reader,
                                  "invalid record length at %X/%X: expected at least %u, got %u",
                                  LSN_FORMAT_ARGS(position), (uint32) SizeOfXLogRecord,
                                  total_length);
            goto fail;
        }

        decoded = XLogReaderAllocDecodeSpace(reader, total_length, false);
        if (decoded == nullptr && non_blocking)
            return XLREAD_WOULDBLOCK; /* the caller must consume queued records first */

        uint32 on_page = XLOG_BLCKSZ - in_page;
        if (total_length > on_page) {
            /* The record continues on later pages: gather it in the assembly buffer. */
            assembled = true;
            memcpy(reader->assemblyBuffer, reader->pageBuffer + in_page, on_page);
            uint32 gathered = on_page;
            XLogPageHeader continued;
            do {
                page_pos += XLOG_BLCKSZ;
                valid = XLogReaderLoadPage(
                    reader, page_pos,
                    Min(total_length - gathered + SizeOfXLogShortPHD, (uint32) XLOG_BLCKSZ));
                if (valid == XLREAD_WOULDBLOCK)
                    goto would_block;
                if (valid < 0)
                    goto fail;
                continued = (XLogPageHeader) reader->pageBuffer;

                if (continued->info & PAGEHDR_FIRST_IS_OVERWRITE_CONTRECORD) {
                    /* The writer gave up on this record after a crash: skip it. */
                    reader->overwrittenRecordStart = position;
                    position = page_pos;
                    if (decoded != nullptr && decoded->oversized)
                        pfree(decoded);
                    decoded = nullptr;
                    goto restart;
                }
                if (!(continued->info & PAGEHDR_FIRST_IS_CONTRECORD)) {
                    report_invalid_record(reader, "there is no contrecord flag at %X/%X",
                                          LSN_FORMAT_ARGS(position));
                    goto fail;
                }
                if (continued->rem_len == 0 || total_length != continued->rem_len + gathered) {
                    report_invalid_record(reader,
                                          "invalid contrecord length %u (expected %lld) at %X/%X",
                                          continued->rem_len,
                                          (long long) total_length - gathered,
                                          LSN_FORMAT_ARGS(position));
                    goto fail;
                }
                uint32 continued_header = XLogPageHeaderSize(continued);
                uint32 piece = Min(continued->rem_len, XLOG_BLCKSZ - continued_header);
                if ((uint32) valid < continued_header + piece) {
                    valid = XLogReaderLoadPage(reader, page_pos, continued_header + piece);
                    if (valid == XLREAD_WOULDBLOCK)
                        goto would_block;
                    if (valid < 0)
                        goto fail;
                    continued = (XLogPageHeader) reader->pageBuffer;
                }
                memcpy(reader->assemblyBuffer + gathered, reader->pageBuffer + continued_header,
                       piece);
                gathered += piece;

                if (!header_checked) {
                    if (!XLogReaderCheckRecordHeader(reader, position, reader->decodeStart,
                                                     (XLogRecord *) reader->assemblyBuffer,
                                                     random_access))
                        goto fail;
                    header_checked = true;
                }
                /* Grown only once the header is known good, never for garbage lengths. */
                if (total_length > reader->assemblyBufferSize)
                    GrowAssemblyBuffer(reader, total_length, gathered);
            } while (gathered < total_length);

            record = (XLogRecord *) reader->assemblyBuffer;
            if (!XLogReaderCheckRecordCrc(reader, record, position))
                goto fail;
            reader->decodeStart = position;
            reader->nextDecodePos =
                page_pos + XLogPageHeaderSize(continued) + XLOG_ALIGN(continued->rem_len);
        } else {
            valid = XLogReaderLoadPage(reader, page_pos,
                                       Min(in_page + total_length, (uint32) XLOG_BLCKSZ));
            if (valid == XLREAD_WOULDBLOCK)
                goto would_block;
            if (valid < 0)
                goto fail;
            record = (XLogRecord *) (reader->pageBuffer + in_page);
            if (!XLogReaderCheckRecordCrc(reader, record, position))
                goto fail;
            reader->decodeStart = position;
            reader->nextDecodePos = position + XLOG_ALIGN(total_length);
        }
    }

    /* After a log switch the rest of the segment is unused. */
    if (record->rmid == RM_XLOG_ID && (record->info & XLINFO_RMGR_MASK) == XLOG_SWITCH) {
        reader->nextDecodePos += reader->segmentSize - 1;
        reader->nextDecodePos -= XLogSegmentOffset(reader->nextDecodePos, reader->segmentSize);
    }

    if (decoded == nullptr) {
        decoded = XLogReaderAllocDecodeSpace(reader, total_length, true);
        if (decoded == nullptr) {
            report_invalid_record(reader, "out of memory while trying to decode a record of length %u",
                                  total_length);
            goto fail;
        }
    }
    {
        char *errormsg;
        if (!DecodeXLogRecord(reader, decoded, record, reader->decodeStart, &errormsg))
            goto fail;
    }
    decoded->next_lsn = reader->nextDecodePos;
    EnqueueDecodedRecord(reader, decoded);
    return XLREAD_SUCCESS;

fail:
    if (assembled) {
        reader->abortedRecordStart = position;
        reader->missingContrecordAt = page_pos;
        reader->errorPending = true;
    }
    if (decoded != nullptr && decoded->oversized)
        pfree(decoded);
    XLogReaderInvalidatePage(reader);
    return XLREAD_FAIL;

would_block:
    if (decoded != nullptr && decoded->oversized)
        pfree(decoded);
    return XLREAD_WOULDBLOCK;
}

DecodedXLogRecord *
XLogReadAhead(XLogReaderState *reader, bool non_blocking)
{
    if (reader->errorPending)
        return nullptr;
    if (XLogDecodeNextRecord(reader, non_blocking) == XLREAD_SUCCESS)
        return reader->queueTail;
    return nullptr;
}

XLogRecPtr
XLogReleasePreviousRecord(XLogReaderState *reader)
{
    DecodedXLogRecord *record = reader->record;
    if (record == nullptr)
        return InvalidXLogRecPtr;
    XLogRecPtr next = record->next_lsn;

    Assert(record == reader->queueHead);
    reader->record = nullptr;
    reader->queueHead = record->next;
    if (reader->queueHead == nullptr)
        reader->queueTail = nullptr;

    if (record->oversized) {
        pfree(record);
        return next;
    }
    /* The oldest live byte is the next queued record that lives in the buffer. */
    DecodedXLogRecord *live = reader->queueHead;
    while (live != nullptr && live->oversized)
        live = live->next;
    if (live != nullptr)
        reader->decodeHead = (char *) live;
    else
        reader->decodeHead = reader->decodeTail = reader->decodeBuffer;
    return next;
}

DecodedXLogRecord *
XLogNextRecord(XLogReaderState *reader, char **errormsg)
{
    XLogReleasePreviousRecord(reader);
    *errormsg = nullptr;

    if (reader->queueHead == nullptr) {
        if (reader->errorPending) {
            if (reader->errorText[0] != '\0')
                *errormsg = reader->errorText;
            reader->errorPending = false;
        }
        return nullptr;
    }
    reader->record = reader->queueHead;
    reader->readRecordStart = reader->record->lsn;
    reader->readRecordEnd = reader->record->next_lsn;
    return reader->record;
}

XLogRecord *
XLogReadRecord(XLogReaderState *reader, char **errormsg)
{
    XLogReleasePreviousRecord(reader);
    if (!XLogReaderHasQueuedRecordOrError(reader))
        XLogReadAhead(reader, false);
    DecodedXLogRecord *decoded = XLogNextRecord(reader, errormsg);
    return decoded != nullptr ? &decoded->header : nullptr;
}

/* ----------------------------------------------------------------
 * Pages
 * ----------------------------------------------------------------
 */

static void
XLogReaderInvalidatePage(XLogReaderState *reader)
{
    reader->segmentNumber = 0;
    reader->pageOffset = 0;
    reader->pageBytes = 0;
}

/* Loads at least wanted bytes of the page at page_pos: valid bytes, -1 or -2. */
static int
XLogReaderLoadPage(XLogReaderState *reader, XLogRecPtr page_pos, int wanted)
{
    Assert(page_pos % XLOG_BLCKSZ == 0);
    XLogSegNo segment = XLByteToSeg(page_pos, reader->segmentSize);
    uint32 offset = XLogSegmentOffset(page_pos, reader->segmentSize);

    if (segment == reader->segmentNumber && offset == reader->pageOffset &&
        wanted <= (int) reader->pageBytes)
        return (int) reader->pageBytes;
    reader->pageBytes = 0;

    /* A segment's long header is checked before any later page of it is used. */
    if (segment != reader->segmentNumber && offset != 0) {
        XLogRecPtr segment_start = page_pos - offset;
        int valid = reader->routine.page_read(reader, segment_start, XLOG_BLCKSZ,
                                              reader->requestedRecordPos, reader->pageBuffer);
        if (valid == XLREAD_WOULDBLOCK)
            return XLREAD_WOULDBLOCK;
        if (valid < 0 || !XLogReaderValidatePageHeader(reader, segment_start, reader->pageBuffer))
            goto fail;
    }

    {
        int valid = reader->routine.page_read(reader, page_pos, Max(wanted, SizeOfXLogShortPHD),
                                              reader->requestedRecordPos, reader->pageBuffer);
        if (valid == XLREAD_WOULDBLOCK)
            return XLREAD_WOULDBLOCK;
        if (valid < 0 || valid <= SizeOfXLogShortPHD)
            goto fail;
        XLogPageHeader header = (XLogPageHeader) reader->pageBuffer;
        if (valid < (int) XLogPageHeaderSize(header)) {
            valid = reader->routine.page_read(reader, page_pos, XLogPageHeaderSize(header),
                                              reader->requestedRecordPos, reader->pageBuffer);
            if (valid == XLREAD_WOULDBLOCK)
                return XLREAD_WOULDBLOCK;
            if (valid < 0)
                goto fail;
        }
        if (!XLogReaderValidatePageHeader(reader, page_pos, reader->pageBuffer))
            goto fail;
        reader->segmentNumber = segment;
        reader->pageOffset = offset;
        reader->pageBytes = (uint32) valid;
        return valid;
    }

fail:
    XLogReaderInvalidatePage(reader);
    return XLREAD_FAIL;
}

bool
XLogReaderValidatePageHeader(XLogReaderState *reader, XLogRecPtr page_pos, char *page)
{
    XLogPageHeader header = (XLogPageHeader) page;
    XLogSegNo segment = XLByteToSeg(page_pos, reader->segmentSize);
    uint32 offset = XLogSegmentOffset(page_pos, reader->segmentSize);
    char name[MAXFNAMELEN];
    XLogFileName(name, reader->segmentTimeline, segment, reader->segmentSize);

    if (header->magic != XLOG_PAGE_MAGIC) {
        report_invalid_record(reader, "invalid magic number %04X in WAL segment %s, LSN %X/%X, offset %u",
                              header->magic, name, LSN_FORMAT_ARGS(page_pos), offset);
        return false;
    }
    if ((header->info & ~PAGEHDR_ALL_FLAGS) != 0) {
        report_invalid_record(reader, "invalid info bits %04X in WAL segment %s, LSN %X/%X, offset %u",
                              header->info, name, LSN_FORMAT_ARGS(page_pos), offset);
        return false;
    }
    if (header->info & PAGEHDR_LONG_HEADER) {
        XLogLongPageHeader long_header = (XLogLongPageHeader) page;
        if (reader->expectedSystemId != 0 &&
            long_header->system_identifier != reader->expectedSystemId) {
            report_invalid_record(reader,
                                  "WAL file is from different database system: WAL file database "
                                  "system identifier is %llu, qz_control database system "
                                  "identifier is %llu",
                                  (unsigned long long) long_header->system_identifier,
                                  (unsigned long long) reader->expectedSystemId);
            return false;
        }
        if (long_header->seg_size != (uint32) reader->segmentSize) {
            report_invalid_record(reader, "WAL file is from different database system: incorrect "
                                          "segment size in page header");
            return false;
        }
        if (long_header->blcksz != XLOG_BLCKSZ) {
            report_invalid_record(reader, "WAL file is from different database system: incorrect "
                                          "XLOG_BLCKSZ in page header");
            return false;
        }
    } else if (offset == 0) {
        /* A segment's first page always has the long header. */
        report_invalid_record(reader, "invalid info bits %04X in WAL segment %s, LSN %X/%X, offset %u",
                              header->info, name, LSN_FORMAT_ARGS(page_pos), offset);
        return false;
    }
    if (header->pageaddr != page_pos) {
        report_invalid_record(reader,
                              "unexpected pageaddr %X/%X in WAL segment %s, LSN %X/%X, offset %u",
                              LSN_FORMAT_ARGS(header->pageaddr), name, LSN_FORMAT_ARGS(page_pos),
                              offset);
        return false;
    }
    /* Timelines only go forward; a re-read of an earlier page is not checked. */
    if (page_pos > reader->latestPagePos && header->timeline < reader->latestPageTimeline) {
        report_invalid_record(reader,
                              "out-of-sequence timeline ID %u (after %u) in WAL segment %s, LSN "
                              "%X/%X, offset %u",
                              header->timeline, reader->latestPageTimeline, name,
                              LSN_FORMAT_ARGS(page_pos), offset);
        return false;
    }
    reader->latestPagePos = page_pos;
    reader->latestPageTimeline = header->timeline;
    return true;
}

XLogRecPtr
XLogFindNextRecord(XLogReaderState *reader, XLogRecPtr position)
{
    Assert(position != InvalidXLogRecPtr);
    reader->nonBlocking = false;
    XLogRecPtr start = position;
    XLogRecPtr page_pos = position - position % XLOG_BLCKSZ;

    for (;;) {
        int valid = XLogReaderLoadPage(reader, page_pos, SizeOfXLogShortPHD);
        if (valid < 0)
            goto fail;
        XLogPageHeader header = (XLogPageHeader) reader->pageBuffer;
        uint32 header_size = XLogPageHeaderSize(header);
        valid = XLogReaderLoadPage(reader, page_pos, header_size);
        if (valid < 0)
            goto fail;
        header = (XLogPageHeader) reader->pageBuffer;

        if (header->info & PAGEHDR_FIRST_IS_CONTRECORD) {
            /* A continuation filling the page: the first record starts on a later one. */
            if (XLOG_ALIGN(header->rem_len) >= XLOG_BLCKSZ - header_size) {
                page_pos += XLOG_BLCKSZ;
                continue;
            }
            start = page_pos + header_size + XLOG_ALIGN(header->rem_len);
        } else {
            start = page_pos + header_size;
        }
        break;
    }

    XLogBeginRead(reader, start);
    char *errormsg;
    while (XLogReadRecord(reader, &errormsg) != nullptr) {
        if (reader->readRecordStart >= position) {
            XLogRecPtr found = reader->readRecordStart;
            XLogBeginRead(reader, found);
            return found;
        }
    }

fail:
    XLogReaderInvalidatePage(reader);
    return InvalidXLogRecPtr;
}

/* ----------------------------------------------------------------
 * Decoding
 * ----------------------------------------------------------------
 */

/* Copies n bytes at *cursor, when the header area [*, end) still holds them. */
static inline bool
take_bytes(const char **cursor, const char *end, void *out, size_t n)
{
    if ((size_t) (end - *cursor) < n)
        return false;
    memcpy(out, *cursor, n);
    *cursor += n;
    return true;
}

bool
DecodeXLogRecord(XLogReaderState *reader, DecodedXLogRecord *decoded, XLogRecord *record,
                 XLogRecPtr position, char **errormsg)
{
    const char *cursor = (const char *) record + SizeOfXLogRecord;
    const char *end = (const char *) record + record->total_length;
    RelFileLocator *previous_locator = nullptr;
    uint64 payload_total = 0;

    decoded->header = *record;
    decoded->lsn = position;
    decoded->next = nullptr;
    decoded->record_origin = InvalidRepOriginId;
    decoded->toplevel_xid = InvalidTransactionId;
    decoded->main_data = nullptr;
    decoded->main_data_len = 0;
    decoded->max_block_id = -1;

    /* Headers go on until what is left is exactly the payloads they announced. */
    while ((uint64) (end - cursor) > payload_total) {
        uint8 block_id;
        if (!take_bytes(&cursor, end, &block_id, 1))
            goto shortdata;

        if (block_id == BLOCK_ID_DATA_SHORT) {
            uint8 length;
            if (!take_bytes(&cursor, end, &length, 1))
                goto shortdata;
            decoded->main_data_len = length;
            payload_total += length;
            break; /* the main data header always ends the header area */
        }
        if (block_id == BLOCK_ID_DATA_LONG) {
            uint32 length;
            if (!take_bytes(&cursor, end, &length, 4))
                goto shortdata;
            decoded->main_data_len = length;
            payload_total += length;
            break;
        }
        if (block_id == BLOCK_ID_ORIGIN) {
            if (!take_bytes(&cursor, end, &decoded->record_origin, sizeof(RepOriginId)))
                goto shortdata;
            continue;
        }
        if (block_id == BLOCK_ID_TOPLEVEL_XID) {
            if (!take_bytes(&cursor, end, &decoded->toplevel_xid, sizeof(TransactionId)))
                goto shortdata;
            continue;
        }
        if (block_id > XLR_MAX_BLOCK_ID) {
            report_invalid_record(reader, "invalid block_id %u at %X/%X", block_id,
                                  LSN_FORMAT_ARGS(position));
            goto fail;
        }
        if ((int) block_id <= decoded->max_block_id) {
            report_invalid_record(reader, "out-of-order block_id %u at %X/%X", block_id,
                                  LSN_FORMAT_ARGS(position));
            goto fail;
        }
        for (int skipped = decoded->max_block_id + 1; skipped < block_id; skipped++)
            decoded->blocks[skipped].in_use = false;
        decoded->max_block_id = block_id;

        DecodedBlockReference *block = &decoded->blocks[block_id];
        uint8 fork_flags;
        block->in_use = true;
        block->prefetch_buffer = InvalidBuffer;
        if (!take_bytes(&cursor, end, &fork_flags, 1) ||
            !take_bytes(&cursor, end, &block->data_length, 2))
            goto shortdata;
        block->fork = (ForkNumber) (fork_flags & BLOCKREF_FORK_MASK);
        block->flags = fork_flags;
        block->has_image = (fork_flags & BLOCKREF_HAS_IMAGE) != 0;
        block->has_data = (fork_flags & BLOCKREF_HAS_DATA) != 0;
        block->image = nullptr;
        block->data = nullptr;
        block->apply_image = false;
        block->hole_offset = block->hole_length = block->image_length = 0;
        block->image_info = 0;

        if (block->has_data && block->data_length == 0) {
            report_invalid_record(reader, "BKPBLOCK_HAS_DATA set, but no data included at %X/%X",
                                  LSN_FORMAT_ARGS(position));
            goto fail;
        }
        if (!block->has_data && block->data_length != 0) {
            report_invalid_record(reader,
                                  "BKPBLOCK_HAS_DATA not set, but data length is %u at %X/%X",
                                  block->data_length, LSN_FORMAT_ARGS(position));
            goto fail;
        }
        payload_total += block->data_length;

        if (block->has_image) {
            if (!take_bytes(&cursor, end, &block->image_length, 2) ||
                !take_bytes(&cursor, end, &block->hole_offset, 2) ||
                !take_bytes(&cursor, end, &block->image_info, 1))
                goto shortdata;
            block->apply_image = (block->image_info & PAGEIMG_APPLY) != 0;
            bool compressed = (block->image_info & PAGEIMG_COMPRESS_MASK) != 0;
            bool has_hole = (block->image_info & PAGEIMG_HAS_HOLE) != 0;
            if (compressed) {
                if (has_hole && !take_bytes(&cursor, end, &block->hole_length, 2))
                    goto shortdata;
            } else {
                block->hole_length = (uint16) (BLCKSZ - block->image_length);
            }
            payload_total += block->image_length;

            if (has_hole && (block->hole_offset == 0 || block->hole_length == 0 ||
                             block->image_length == BLCKSZ)) {
                report_invalid_record(reader,
                                      "BKPIMAGE_HAS_HOLE set, but hole offset %u length %u block "
                                      "image length %u at %X/%X",
                                      block->hole_offset, block->hole_length, block->image_length,
                                      LSN_FORMAT_ARGS(position));
                goto fail;
            }
            if (!has_hole && (block->hole_offset != 0 || block->hole_length != 0)) {
                report_invalid_record(reader,
                                      "BKPIMAGE_HAS_HOLE not set, but hole offset %u length %u at "
                                      "%X/%X",
                                      block->hole_offset, block->hole_length,
                                      LSN_FORMAT_ARGS(position));
                goto fail;
            }
            if (compressed && block->image_length == BLCKSZ) {
                report_invalid_record(reader,
                                      "BKPIMAGE_COMPRESSED set, but block image length %u at %X/%X",
                                      block->image_length, LSN_FORMAT_ARGS(position));
                goto fail;
            }
        }
        if (fork_flags & BLOCKREF_SAME_REL) {
            if (previous_locator == nullptr) {
                report_invalid_record(reader, "BKPBLOCK_SAME_REL set but no previous rel at %X/%X",
                                      LSN_FORMAT_ARGS(position));
                goto fail;
            }
            block->locator = *previous_locator;
        } else if (!take_bytes(&cursor, end, &block->locator, sizeof(RelFileLocator))) {
            goto shortdata;
        }
        previous_locator = &block->locator;
        if (!take_bytes(&cursor, end, &block->block, sizeof(BlockNumber)))
            goto shortdata;
    }

    if ((uint64) (end - cursor) != payload_total)
        goto shortdata;

    {
        /* The payloads, in the order the writer put them, after the used slots. */
        char *out = (char *) decoded + offsetof(DecodedXLogRecord, blocks) +
                    sizeof(DecodedBlockReference) * (decoded->max_block_id + 1);
        for (int id = 0; id <= decoded->max_block_id; id++) {
            DecodedBlockReference *block = &decoded->blocks[id];
            if (!block->in_use)
                continue;
            if (block->has_image) {
                memcpy(out, cursor, block->image_length);
                block->image = out;
                out += block->image_length;
                cursor += block->image_length;
            }
            if (block->has_data) {
                out = (char *) TYPEALIGN(8, (uintptr_t) out);
                memcpy(out, cursor, block->data_length);
                block->data = out;
                out += block->data_length;
                cursor += block->data_length;
            }
        }
        if (decoded->main_data_len > 0) {
            out = (char *) TYPEALIGN(8, (uintptr_t) out);
            memcpy(out, cursor, decoded->main_data_len);
            decoded->main_data = out;
            out += decoded->main_data_len;
        }
        decoded->size = TYPEALIGN(8, (size_t) (out - (char *) decoded));
        Assert(decoded->size <= DecodeXLogRecordRequiredSpace(record->total_length));
    }
    return true;

shortdata:
    report_invalid_record(reader, "record with invalid length at %X/%X", LSN_FORMAT_ARGS(position));
fail:
    *errormsg = reader->errorText;
    return false;
}

/* ----------------------------------------------------------------
 * Accessors of the current record
 * ----------------------------------------------------------------
 */

FullTransactionId
XLogRecGetFullXid(XLogReaderState *reader)
{
    TransactionId xid = XLogRecGetXid(reader);
    if (!TransactionIdIsNormal(xid))
        return FullTransactionIdFromEpochAndXid(0, xid);
    FullTransactionId next = ReadNextFullTransactionId();
    /* An id above next's low half belongs to the epoch before. */
    uint32 epoch = (uint32) ((U64FromFullTransactionId(next) - xid) >> 32);
    return FullTransactionIdFromEpochAndXid(epoch, xid);
}

char *
XLogRecGetBlockData(XLogReaderState *reader, uint8 block_id, Size *length)
{
    if (!XLogRecHasBlockRef(reader, block_id))
        return nullptr;
    const DecodedBlockReference *block = &reader->record->blocks[block_id];
    if (!block->has_data || block->data_length == 0) {
        if (length != nullptr)
            *length = 0;
        return nullptr;
    }
    if (length != nullptr)
        *length = block->data_length;
    return (char *) block->data;
}

bool
XLogRecGetBlockTagExtended(XLogReaderState *reader, uint8 block_id, RelFileLocator *locator,
                           ForkNumber *fork, BlockNumber *block, Buffer *prefetch_buffer)
{
    if (!XLogRecHasBlockRef(reader, block_id))
        return false;
    const DecodedBlockReference *reference = &reader->record->blocks[block_id];
    if (locator != nullptr)
        *locator = reference->locator;
    if (fork != nullptr)
        *fork = reference->fork;
    if (block != nullptr)
        *block = reference->block;
    if (prefetch_buffer != nullptr)
        *prefetch_buffer = reference->prefetch_buffer;
    return true;
}

void
XLogRecGetBlockTag(XLogReaderState *reader, uint8 block_id, RelFileLocator *locator,
                   ForkNumber *fork, BlockNumber *block)
{
    if (!XLogRecGetBlockTagExtended(reader, block_id, locator, fork, block, nullptr))
        elog(ERROR, "could not locate backup block with ID %d in WAL record", block_id);
}

/* Expands a compressed image into page-sized output; false when it does not expand right. */
static bool
decompress_image(const DecodedBlockReference *block, char *output, int32 expected)
{
    if (block->image_info & PAGEIMG_COMPRESS_QZLZ)
        return qzlz_decompress(block->image, block->image_length, output, expected, true) >= 0;
    if (block->image_info & PAGEIMG_COMPRESS_LZ4)
        return LZ4_decompress_safe(block->image, output, block->image_length, expected) > 0;
    size_t result = ZSTD_decompress(output, expected, block->image, block->image_length);
    return !ZSTD_isError(result);
}

bool
RestoreBlockImage(XLogReaderState *reader, uint8 block_id, char *page)
{
    XLogRecPtr position = reader->readRecordStart;
    if (!XLogRecHasBlockRef(reader, block_id)) {
        report_invalid_record(reader, "could not restore image at %X/%X with invalid block %d specified",
                              LSN_FORMAT_ARGS(position), block_id);
        return false;
    }
    const DecodedBlockReference *block = &reader->record->blocks[block_id];
    if (!block->has_image) {
        report_invalid_record(reader, "could not restore image at %X/%X with invalid state, block %d",
                              LSN_FORMAT_ARGS(position), block_id);
        return false;
    }

    const char *image = block->image;
    alignas(8) char expanded[BLCKSZ];
    if (block->image_info & PAGEIMG_COMPRESS_MASK) {
        if (!decompress_image(block, expanded, BLCKSZ - block->hole_length)) {
            report_invalid_record(reader, "could not decompress image at %X/%X, block %d",
                                  LSN_FORMAT_ARGS(position), block_id);
            return false;
        }
        image = expanded;
    }

    if (block->hole_length == 0) {
        memcpy(page, image, BLCKSZ);
    } else {
        memcpy(page, image, block->hole_offset);
        memset(page + block->hole_offset, 0, block->hole_length);
        memcpy(page + block->hole_offset + block->hole_length, image + block->hole_offset,
               BLCKSZ - (block->hole_offset + block->hole_length));
    }
    return true;
}

/* ----------------------------------------------------------------
 * Reading segment files for page-read callbacks
 * ----------------------------------------------------------------
 */

bool
WALRead(XLogReaderState *reader, char *destination, XLogRecPtr start, Size count,
        TimeLineID timeline, WALReadFailure *failure)
{
    char *out = destination;
    XLogRecPtr position = start;
    Size remaining = count;

    while (remaining > 0) {
        XLogSegNo segment = XLByteToSeg(position, reader->segmentSize);
        uint32 offset = XLogSegmentOffset(position, reader->segmentSize);

        if (reader->segmentFile < 0 || segment != reader->segmentNumber ||
            timeline != reader->segmentTimeline) {
            if (reader->segmentFile >= 0)
                reader->routine.segment_close(reader);
            reader->segmentNumber = segment;
            TimeLineID opened = timeline;
            reader->routine.segment_open(reader, segment, &opened);
            reader->segmentTimeline = opened;
        }

        Size chunk = Min(remaining, (Size) (reader->segmentSize - offset));
        int64 io_start = qzstat_prepare_io_time(track_wal_io_timing);
        qzstat_report_wait_start(WAIT_EVENT_WAL_READ);
        ssize_t done = pread(reader->segmentFile, out, chunk, offset);
        qzstat_report_wait_end();
        qzstat_count_io_op_time(IOOBJECT_WAL, IOCONTEXT_NORMAL, IOOP_READ, io_start, 1,
                                done > 0 ? (uint64) done : 0);
        if (done <= 0) {
            failure->wre_errno = errno;
            failure->wre_off = (int) offset;
            failure->wre_req = (int) chunk;
            failure->wre_read = (int) done;
            failure->seg_file = reader->segmentFile;
            failure->seg_number = reader->segmentNumber;
            failure->seg_timeline = reader->segmentTimeline;
            return false;
        }
        position += done;
        out += done;
        remaining -= done;
    }
    return true;
}
