/*
 * xloginsert.cpp
 *    Assembly of log records from registered pages and data.
 *
 * A process opens one record at a time, registers the pages it touches (by block id) with
 * their data and the record's main data, then XLogInsert turns the pieces into the record
 * layout: it decides per page whether an image is needed, leaves out the free middle of
 * standard pages, compresses images, writes every header into one header area, links the
 * payload pieces into a chain (pieces are referenced, never copied), computes the CRC of
 * everything after the fixed header, and hands the chain to insertion. When insertion finds
 * the image decisions stale (the redo position moved, or page images were switched on), the
 * record is assembled again from the same pieces.
 *
 * Invariants: the header area is zeroed once and only ever written with bytes that belong
 * to the record (padding included), so the same record always gives the same bytes; the
 * tables only grow; an ERROR leaves the registration state as it was (abort resets it).
 */
#include "norvex.h"

#include <lz4.h>
#include <zstd.h>

#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "common/qz_lzcompress.h"
#include "miscadmin.h"
#include "replication/origin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"
#include "utils/guc_tables.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

/* Room for a compressed image: the largest output of any compressor for one page. */
#define COMPRESS_BUFSIZE 8284
StaticAssertDecl(LZ4_COMPRESSBOUND(BLCKSZ) <= COMPRESS_BUFSIZE, "lz4 output fits");
StaticAssertDecl(ZSTD_COMPRESSBOUND(BLCKSZ) <= COMPRESS_BUFSIZE, "zstd output fits");
StaticAssertDecl(QZLZ_MAX_OUTPUT(BLCKSZ) <= COMPRESS_BUFSIZE, "qzlz output fits");

/* Fixed header, 33 block headers, main data header, origin and top-level id. */
#define HEADER_SCRATCH_SIZE                                                             \
    (SizeOfXLogRecord + MaxSizeOfXLogBlockHeader * (XLR_MAX_BLOCK_ID + 1) +             \
     SizeOfXLogDataHeaderLong + SizeOfXLogOrigin + SizeOfXLogTopLevelXid)
StaticAssertDecl(HEADER_SCRATCH_SIZE == 928, "header area is 928 bytes");

typedef struct RegisteredBlock
{
    bool in_use;
    uint8 flags;
    RelFileLocator locator;
    ForkNumber fork;
    BlockNumber block;
    const char *page;
    uint32 data_length;
    XLogDataChunk data_chain;  /* head link: its next is the first data piece */
    XLogDataChunk *data_tail;  /* &data_chain when the block has no data */
    XLogDataChunk image_pieces[2];
    char compressed_page[COMPRESS_BUFSIZE];
} RegisteredBlock;

static MemoryContext xloginsert_cxt = nullptr;

static RegisteredBlock *registered_blocks = nullptr;
static int max_registered_blocks = 0;
static int max_registered_block_id = 0; /* highest used block id + 1 */

static XLogDataChunk *data_pieces = nullptr;
static int max_data_pieces = 0;
static int num_data_pieces = 0;

static XLogDataChunk main_data_chain; /* head link of the main data */
static XLogDataChunk *main_data_tail = &main_data_chain;
static uint64 main_data_length = 0;

static uint8 record_flags = 0;
static bool begin_called = false;

static char *header_scratch = nullptr;
static XLogDataChunk header_link;

/* The image decisions per resource manager of wal_consistency_checking. */
static bool consistency_checking[256];

void
InitXLogInsert(void)
{
    if (xloginsert_cxt == nullptr)
        xloginsert_cxt = AllocSetContextCreate(TopMemoryContext, "WAL record construction",
                                               MEMCTX_SIZES_DEFAULT);
    if (registered_blocks == nullptr) {
        registered_blocks = (RegisteredBlock *) MemoryContextAllocZero(
            xloginsert_cxt, sizeof(RegisteredBlock) * (XLR_NORMAL_MAX_BLOCK_ID + 1));
        max_registered_blocks = XLR_NORMAL_MAX_BLOCK_ID + 1;
    }
    if (data_pieces == nullptr) {
        data_pieces = (XLogDataChunk *) MemoryContextAlloc(
            xloginsert_cxt, sizeof(XLogDataChunk) * XLR_NORMAL_RDATAS);
        max_data_pieces = XLR_NORMAL_RDATAS;
    }
    if (header_scratch == nullptr)
        header_scratch = (char *) MemoryContextAllocZero(xloginsert_cxt, HEADER_SCRATCH_SIZE);
}

void
XLogBeginInsert(void)
{
    if (!XLogInsertAllowed())
        elog(ERROR, "cannot make new WAL entries during recovery");
    if (begin_called)
        elog(ERROR, "XLogBeginInsert was already called");
    begin_called = true;
}

void
XLogEnsureRecordSpace(int max_block_id, int ndatas)
{
    if (max_block_id < XLR_NORMAL_MAX_BLOCK_ID)
        max_block_id = XLR_NORMAL_MAX_BLOCK_ID;
    if (ndatas < XLR_NORMAL_RDATAS)
        ndatas = XLR_NORMAL_RDATAS;
    if (max_block_id > XLR_MAX_BLOCK_ID)
        elog(ERROR, "maximum number of WAL record block references exceeded");

    int nblocks = max_block_id + 1;
    if (nblocks > max_registered_blocks) {
        registered_blocks = (RegisteredBlock *) repalloc(registered_blocks,
                                                         sizeof(RegisteredBlock) * nblocks);
        memset(&registered_blocks[max_registered_blocks], 0,
               sizeof(RegisteredBlock) * (nblocks - max_registered_blocks));
        max_registered_blocks = nblocks;
    }
    if (ndatas > max_data_pieces) {
        data_pieces = (XLogDataChunk *) repalloc(data_pieces, sizeof(XLogDataChunk) * ndatas);
        max_data_pieces = ndatas;
    }
}

void
XLogResetInsertion(void)
{
    for (int i = 0; i < max_registered_block_id; i++)
        registered_blocks[i].in_use = false;
    num_data_pieces = 0;
    max_registered_block_id = 0;
    main_data_length = 0;
    main_data_tail = &main_data_chain;
    record_flags = 0;
    begin_called = false;
}

void
XLogRegisterBuffer(uint8 block_id, Buffer buffer, uint8 flags)
{
    if (block_id >= max_registered_blocks)
        elog(ERROR, "too many registered buffers");

    RelFileLocator locator;
    ForkNumber fork;
    BlockNumber block;
    BufferGetTag(buffer, &locator, &fork, &block);
    XLogRegisterBlock(block_id, &locator, fork, block, BufferGetPage(buffer), flags);
}

void
XLogRegisterBlock(uint8 block_id, const RelFileLocator *locator, ForkNumber fork,
                  BlockNumber block, const char *page, uint8 flags)
{
    if (block_id >= max_registered_blocks)
        elog(ERROR, "too many registered buffers");

    RegisteredBlock *registered = &registered_blocks[block_id];
    registered->locator = *locator;
    registered->fork = fork;
    registered->block = block;
    registered->page = page;
    registered->flags = flags;
    registered->data_length = 0;
    registered->data_chain.next = nullptr;
    registered->data_tail = &registered->data_chain;
    registered->in_use = true;

    if (block_id >= max_registered_block_id)
        max_registered_block_id = block_id + 1;
}

/* The next free entry of the data-piece table, or the "too much WAL data" error. */
static XLogDataChunk *
NextDataPiece(void)
{
    if (num_data_pieces >= max_data_pieces)
        ereport(ERROR, errmsg_internal("too much WAL data"),
                errdetail_internal("%d out of %d data segments are already in use.",
                                   num_data_pieces, max_data_pieces));
    return &data_pieces[num_data_pieces++];
}

void
XLogRegisterData(const void *data, uint32 length)
{
    XLogDataChunk *piece = NextDataPiece();
    piece->data = (const char *) data;
    piece->length = length;
    piece->next = nullptr;
    main_data_tail->next = piece;
    main_data_tail = piece;
    main_data_length += length;
}

void
XLogRegisterBufData(uint8 block_id, const void *data, uint32 length)
{
    if (block_id >= max_registered_block_id || !registered_blocks[block_id].in_use)
        elog(ERROR, "no block with id %d registered with WAL insertion", block_id);
    RegisteredBlock *registered = &registered_blocks[block_id];

    if (num_data_pieces >= max_data_pieces)
        ereport(ERROR, errmsg_internal("too much WAL data"),
                errdetail_internal("%d out of %d data segments are already in use.",
                                   num_data_pieces, max_data_pieces));
    if (length > XLR_MAX_BLOCK_DATA || registered->data_length + length > XLR_MAX_BLOCK_DATA)
        ereport(ERROR, errmsg_internal("too much WAL data"),
                errdetail_internal("Registering more than maximum %u bytes allowed to block "
                                   "%u: current %u bytes, adding %u bytes.",
                                   (uint32) XLR_MAX_BLOCK_DATA, (uint32) block_id,
                                   registered->data_length, length));

    XLogDataChunk *piece = NextDataPiece();
    piece->data = (const char *) data;
    piece->length = length;
    piece->next = nullptr;
    registered->data_tail->next = piece;
    registered->data_tail = piece;
    registered->data_length += length;
}

void
XLogSetRecordFlags(uint8 flags)
{
    record_flags |= flags;
}

/*
 * Compresses a page without its hole into dest; false (use the plain image) when the
 * method fails or saves too little: the result plus the stored hole length must be
 * shorter than the source.
 */
static bool
XLogCompressPageImage(const char *page, uint16 hole_offset, uint16 hole_length, char *dest,
                      uint16 *dest_length)
{
    int32 source_length = BLCKSZ - hole_length;
    const char *source = page;
    alignas(8) char squeezed[BLCKSZ];
    int32 length = -1;

    if (hole_length != 0) {
        memcpy(squeezed, page, hole_offset);
        memcpy(squeezed + hole_offset, page + hole_offset + hole_length,
               BLCKSZ - (hole_offset + hole_length));
        source = squeezed;
    }

    switch (wal_compression) {
    case WAL_COMPRESSION_QZLZ:
        length = qzlz_compress(source, source_length, dest, QZLZ_strategy_default);
        break;
    case WAL_COMPRESSION_LZ4:
        length = LZ4_compress_default(source, dest, source_length, COMPRESS_BUFSIZE);
        if (length <= 0)
            length = -1;
        break;
    case WAL_COMPRESSION_ZSTD: {
        size_t result = ZSTD_compress(dest, COMPRESS_BUFSIZE, source, source_length, 3);
        length = ZSTD_isError(result) ? -1 : (int32) result;
        break;
    }
    default:
        elog(ERROR, "unrecognized \"wal_compression\": %d", wal_compression);
    }

    int32 extra = hole_length != 0 ? SizeOfXLogHoleLength : 0;
    if (length < 0 || length + extra >= source_length)
        return false;
    *dest_length = (uint16) length;
    return true;
}

static uint8
CompressionBit(void)
{
    switch (wal_compression) {
    case WAL_COMPRESSION_QZLZ:
        return PAGEIMG_COMPRESS_QZLZ;
    case WAL_COMPRESSION_LZ4:
        return PAGEIMG_COMPRESS_LZ4;
    default:
        return PAGEIMG_COMPRESS_ZSTD;
    }
}

/*
 * Builds the record's headers and its chain of pieces. Returns the header link; also the
 * lowest LSN of a page that got no image because of the redo position (fpw_lsn), the
 * number of images, and whether the top-level transaction id was included.
 */
static XLogDataChunk *
XLogRecordAssemble(RmgrId rmid, uint8 info, XLogRecPtr redo, bool do_page_writes,
                   XLogRecPtr *fpw_lsn, int *num_fpi, bool *topxid_included)
{
    uint64 total_length = 0;
    XLogDataChunk *tail = &header_link;
    char *scratch = header_scratch + SizeOfXLogRecord;
    RegisteredBlock *previous = nullptr;

    if (consistency_checking[rmid])
        info |= XLINFO_CHECK_CONSISTENCY;

    header_link.data = header_scratch;
    header_link.next = nullptr;
    *fpw_lsn = InvalidXLogRecPtr;
    *num_fpi = 0;
    *topxid_included = false;

    for (int block_id = 0; block_id < max_registered_block_id; block_id++) {
        RegisteredBlock *registered = &registered_blocks[block_id];
        if (!registered->in_use)
            continue;

        bool needs_image;
        if (registered->flags & REGBLK_FORCE_IMAGE)
            needs_image = true;
        else if (registered->flags & REGBLK_NO_IMAGE)
            needs_image = false;
        else if (!do_page_writes)
            needs_image = false;
        else {
            XLogRecPtr page_lsn = PageGetLSN((Page) registered->page);
            needs_image = page_lsn <= redo;
            if (!needs_image && (*fpw_lsn == InvalidXLogRecPtr || page_lsn < *fpw_lsn))
                *fpw_lsn = page_lsn;
        }

        bool needs_data;
        if (registered->data_length == 0)
            needs_data = false;
        else if (registered->flags & REGBLK_KEEP_DATA)
            needs_data = true;
        else
            needs_data = !needs_image;

        XLogBlockHeader block_header;
        block_header.id = (uint8) block_id;
        block_header.fork_flags = (uint8) registered->fork;
        block_header.data_length = 0;
        if ((registered->flags & REGBLK_WILL_INIT) == REGBLK_WILL_INIT)
            block_header.fork_flags |= BLOCKREF_WILL_INIT;

        bool include_image = needs_image || (info & XLINFO_CHECK_CONSISTENCY) != 0;
        XLogImageHeader image = {0, 0, 0};
        uint16 hole_length = 0;
        bool is_compressed = false;

        if (include_image) {
            const char *page = registered->page;
            uint16 hole_offset = 0;
            if (registered->flags & REGBLK_STANDARD) {
                uint16 lower = ((const PageHeaderData *) page)->lower;
                uint16 upper = ((const PageHeaderData *) page)->upper;
                if (lower >= SizeOfPageHeaderData && upper > lower && upper <= BLCKSZ) {
                    hole_offset = lower;
                    hole_length = upper - lower;
                }
            }

            uint16 compressed_length = 0;
            if (wal_compression != WAL_COMPRESSION_NONE)
                is_compressed = XLogCompressPageImage(page, hole_offset, hole_length,
                                                      registered->compressed_page,
                                                      &compressed_length);

            block_header.fork_flags |= BLOCKREF_HAS_IMAGE;
            (*num_fpi)++;

            image.hole_offset = hole_offset;
            image.info = hole_length != 0 ? PAGEIMG_HAS_HOLE : 0;
            if (needs_image)
                image.info |= PAGEIMG_APPLY;

            XLogDataChunk *first = &registered->image_pieces[0];
            tail->next = first;
            tail = first;
            if (is_compressed) {
                image.length = compressed_length;
                image.info |= CompressionBit();
                first->data = registered->compressed_page;
                first->length = compressed_length;
            } else {
                image.length = (uint16) (BLCKSZ - hole_length);
                if (hole_length == 0) {
                    first->data = page;
                    first->length = BLCKSZ;
                } else {
                    first->data = page;
                    first->length = hole_offset;
                    XLogDataChunk *second = &registered->image_pieces[1];
                    second->data = page + hole_offset + hole_length;
                    second->length = BLCKSZ - (hole_offset + hole_length);
                    tail->next = second;
                    tail = second;
                }
            }
            total_length += image.length;
        }

        if (needs_data) {
            block_header.fork_flags |= BLOCKREF_HAS_DATA;
            block_header.data_length = (uint16) registered->data_length;
            total_length += registered->data_length;
            tail->next = registered->data_chain.next;
            tail = registered->data_tail;
        }

        bool same_rel = previous != nullptr &&
                        RelFileLocatorEquals(registered->locator, previous->locator);
        if (same_rel)
            block_header.fork_flags |= BLOCKREF_SAME_REL;
        previous = registered;

        memcpy(scratch, &block_header, sizeof(XLogBlockHeader));
        scratch += sizeof(XLogBlockHeader);
        if (include_image) {
            memcpy(scratch, &image, SizeOfXLogImageHeader);
            scratch += SizeOfXLogImageHeader;
            if (is_compressed && hole_length != 0) {
                memcpy(scratch, &hole_length, SizeOfXLogHoleLength);
                scratch += SizeOfXLogHoleLength;
            }
        }
        if (!same_rel) {
            memcpy(scratch, &registered->locator, sizeof(RelFileLocator));
            scratch += sizeof(RelFileLocator);
        }
        memcpy(scratch, &registered->block, sizeof(BlockNumber));
        scratch += sizeof(BlockNumber);
    }

    if ((record_flags & XLREC_INCLUDE_ORIGIN) && replorigin_session_origin != InvalidRepOriginId) {
        *(scratch++) = (char) BLOCK_ID_ORIGIN;
        memcpy(scratch, &replorigin_session_origin, sizeof(RepOriginId));
        scratch += sizeof(RepOriginId);
    }

    if (IsSubxactTopXidLogPending()) {
        TransactionId top_xid = GetTopTransactionIdIfAny();
        *(scratch++) = (char) BLOCK_ID_TOPLEVEL_XID;
        memcpy(scratch, &top_xid, sizeof(TransactionId));
        scratch += sizeof(TransactionId);
        *topxid_included = true;
    }

    if (main_data_length > 0) {
        if (main_data_length > UINT32_MAX)
            ereport(ERROR, errmsg_internal("too much WAL data"),
                    errdetail_internal("Main data length is %llu bytes for a maximum of %u bytes.",
                                       (unsigned long long) main_data_length, UINT32_MAX));
        if (main_data_length > 255) {
            uint32 length = (uint32) main_data_length;
            *(scratch++) = (char) BLOCK_ID_DATA_LONG;
            memcpy(scratch, &length, sizeof(uint32));
            scratch += sizeof(uint32);
        } else {
            *(scratch++) = (char) BLOCK_ID_DATA_SHORT;
            *(scratch++) = (char) (uint8) main_data_length;
        }
        tail->next = main_data_chain.next;
        tail = main_data_tail;
        total_length += main_data_length;
    }
    tail->next = nullptr;

    header_link.length = (uint32) (scratch - header_scratch);
    total_length += header_link.length;

    /* Everything after the fixed header; insertion adds the header once prev is known. */
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, header_scratch + SizeOfXLogRecord, header_link.length - SizeOfXLogRecord);
    for (XLogDataChunk *piece = header_link.next; piece != nullptr; piece = piece->next)
        COMP_CRC32C(crc, piece->data, piece->length);

    if (total_length > XLogRecordMaxSize)
        ereport(ERROR, errmsg_internal("oversized WAL record"),
                errdetail_internal("WAL record would be %llu bytes (of maximum %u bytes); rmid "
                                   "%u flags %u.",
                                   (unsigned long long) total_length, XLogRecordMaxSize,
                                   (uint32) rmid, (uint32) info));

    XLogRecord *header = (XLogRecord *) header_scratch;
    header->xid = GetCurrentTransactionIdIfAny();
    header->total_length = (uint32) total_length;
    header->info = info;
    header->rmid = rmid;
    header->prev = InvalidXLogRecPtr;
    header->padding[0] = header->padding[1] = 0;
    header->crc = crc;
    return &header_link;
}

XLogRecPtr
XLogInsert(RmgrId rmid, uint8 info)
{
    if (!begin_called)
        elog(ERROR, "XLogBeginInsert was not called");
    if (info & ~(XLINFO_RMGR_MASK | XLINFO_SPECIAL_REL_UPDATE | XLINFO_CHECK_CONSISTENCY))
        elog(PANIC, "invalid xlog info mask %02X", info);

    /* Bootstrap writes only the log's own records; the rest is rebuilt anyway. */
    if (IsBootstrapProcessingMode() && rmid != RM_XLOG_ID) {
        XLogResetInsertion();
        return SizeOfXLogLongPHD;
    }

    XLogRecPtr end;
    do {
        XLogRecPtr redo;
        bool do_page_writes;
        XLogRecPtr fpw_lsn;
        int num_fpi;
        bool topxid_included;

        GetFullPageWriteInfo(&redo, &do_page_writes);
        XLogDataChunk *chain = XLogRecordAssemble(rmid, info, redo, do_page_writes, &fpw_lsn,
                                                  &num_fpi, &topxid_included);
        end = XLogInsertRecord(chain, fpw_lsn, record_flags, num_fpi, topxid_included);
    } while (end == InvalidXLogRecPtr);

    XLogResetInsertion();
    return end;
}

XLogRecPtr
log_newpage(const RelFileLocator *locator, ForkNumber fork, BlockNumber block, char *page,
            bool page_std)
{
    uint8 flags = REGBLK_FORCE_IMAGE | (page_std ? REGBLK_STANDARD : 0);

    XLogBeginInsert();
    XLogRegisterBlock(0, locator, fork, block, page, flags);
    XLogRecPtr end = XLogInsert(RM_XLOG_ID, XLOG_FPI);
    /* A new page keeps LSN 0: it has no contents a later change could depend on. */
    if (!PageIsNew(page))
        PageSetLSN(page, end);
    return end;
}

XLogRecPtr
log_newpages(const RelFileLocator *locator, ForkNumber fork, int num_pages,
             const BlockNumber *blocks, char **pages, bool page_std)
{
    uint8 flags = REGBLK_FORCE_IMAGE | (page_std ? REGBLK_STANDARD : 0);
    XLogRecPtr end = InvalidXLogRecPtr;

    XLogEnsureRecordSpace(XLR_MAX_BLOCK_ID - 1, 0);
    for (int done = 0; done < num_pages;) {
        int batch = Min(num_pages - done, XLR_MAX_BLOCK_ID);

        XLogBeginInsert();
        for (int i = 0; i < batch; i++)
            XLogRegisterBlock((uint8) i, locator, fork, blocks[done + i], pages[done + i], flags);
        end = XLogInsert(RM_XLOG_ID, XLOG_FPI);
        for (int i = 0; i < batch; i++)
            if (!PageIsNew(pages[done + i]))
                PageSetLSN(pages[done + i], end);
        done += batch;
    }
    return end;
}

/* Set when a name was skipped because custom managers were not registered yet. */
static bool check_wal_consistency_checking_deferred = false;

bool
check_wal_consistency_checking(char **newval, void **extra, GucSource source)
{
    char *rawstring = pstrdup(*newval);
    List *names;
    if (!SplitIdentifierString(rawstring, ',', &names)) {
        GUC_check_errdetail("List syntax is invalid.");
        pfree(rawstring);
        list_free(names);
        return false;
    }

    bool chosen[RM_N_IDS] = {};
    ListCell *cell;
    foreach(cell, names) {
        const char *word = (const char *) lfirst(cell);
        bool found = false;
        for (int rmid = 0; rmid < RM_N_IDS; rmid++) {
            const RmgrData *rmgr = &RmgrTable[rmid];
            if (rmgr->rm_name == nullptr || rmgr->rm_mask == nullptr)
                continue;
            if (qz_strcasecmp(word, "all") == 0) {
                chosen[rmid] = true;
                found = true;
            } else if (qz_strcasecmp(word, rmgr->rm_name) == 0) {
                chosen[rmid] = true;
                found = true;
            }
        }
        if (found || qz_strcasecmp(word, "all") == 0)
            continue;
        /* A custom manager may still register while the preload libraries load. */
        if (!process_shared_preload_libraries_done) {
            check_wal_consistency_checking_deferred = true;
            continue;
        }
        GUC_check_errdetail("Unrecognized key word: \"%s\".", word);
        pfree(rawstring);
        list_free(names);
        return false;
    }
    pfree(rawstring);
    list_free(names);

    bool *result = (bool *) guc_malloc(LOG, RM_N_IDS * sizeof(bool));
    if (result == nullptr)
        return false;
    memcpy(result, chosen, sizeof(chosen));
    *extra = result;
    return true;
}

void
assign_wal_consistency_checking(const char *newval, void *extra)
{
    /* No array before the first check (the boot value) means none chosen. */
    if (extra == nullptr)
        memset(consistency_checking, 0, sizeof(consistency_checking));
    else
        memcpy(consistency_checking, extra, sizeof(consistency_checking));
}

bool
XLogCheckBufferNeedsBackup(Buffer buffer)
{
    XLogRecPtr redo;
    bool do_page_writes;

    GetFullPageWriteInfo(&redo, &do_page_writes);
    return do_page_writes && PageGetLSN(BufferGetPage(buffer)) <= redo;
}

XLogRecPtr
XLogSaveBufferForHint(Buffer buffer, bool buffer_std)
{
    XLogRecPtr redo = GetRedoRecPtr();
    /* Under the header lock: a concurrent hint setter may be changing the LSN. */
    if (BufferGetLSNAtomic(buffer) > redo)
        return InvalidXLogRecPtr;

    /*
     * Only a share lock is held, so other hint setters may change the page while it is
     * logged: the record gets a copy. Its free middle is not copied (the assembly leaves it
     * out); pointers that describe no hole mean the whole page is copied, as the assembly
     * then takes the whole page.
     */
    alignas(8) char copy[BLCKSZ];
    const char *page = BufferGetPage(buffer);
    uint8 flags = 0;
    if (buffer_std) {
        flags = REGBLK_STANDARD;
        uint16 lower = ((const PageHeaderData *) page)->lower;
        uint16 upper = ((const PageHeaderData *) page)->upper;
        if (lower >= SizeOfPageHeaderData && upper > lower && upper <= BLCKSZ) {
            memcpy(copy, page, lower);
            memset(copy + lower, 0, upper - lower);
            memcpy(copy + upper, page + upper, BLCKSZ - upper);
        } else
            memcpy(copy, page, BLCKSZ);
    } else
        memcpy(copy, page, BLCKSZ);

    RelFileLocator locator;
    ForkNumber fork;
    BlockNumber block;
    BufferGetTag(buffer, &locator, &fork, &block);

    XLogBeginInsert();
    XLogRegisterBlock(0, &locator, fork, block, copy, flags);
    return XLogInsert(RM_XLOG_ID, XLOG_FPI_FOR_HINT);
}

XLogRecPtr
log_newpage_buffer(Buffer buffer, bool page_std)
{
    RelFileLocator locator;
    ForkNumber fork;
    BlockNumber block;

    BufferGetTag(buffer, &locator, &fork, &block);
    return log_newpage(&locator, fork, block, BufferGetPage(buffer), page_std);
}

void
log_newpage_range(Relation relation, ForkNumber fork, BlockNumber first, BlockNumber end,
                  bool page_std)
{
    uint8 flags = REGBLK_FORCE_IMAGE | (page_std ? REGBLK_STANDARD : 0);
    BlockNumber block = first;

    XLogEnsureRecordSpace(XLR_MAX_BLOCK_ID - 1, 0);
    while (block < end) {
        Buffer batch[XLR_MAX_BLOCK_ID];
        int count = 0;

        CHECK_FOR_INTERRUPTS();
        /* A new page has nothing to log; it stays new with LSN 0. */
        while (count < XLR_MAX_BLOCK_ID && block < end) {
            Buffer buffer = ReadBufferExtended(relation, fork, block, BRM_NORMAL, nullptr);
            LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
            if (PageIsNew(BufferGetPage(buffer)))
                UnlockReleaseBuffer(buffer);
            else
                batch[count++] = buffer;
            block++;
        }
        if (count == 0)
            break;

        XLogBeginInsert();
        START_CRIT_SECTION();
        for (int i = 0; i < count; i++) {
            MarkBufferDirty(batch[i]);
            XLogRegisterBuffer((uint8) i, batch[i], flags);
        }
        XLogRecPtr record_end = XLogInsert(RM_XLOG_ID, XLOG_FPI);
        for (int i = 0; i < count; i++) {
            PageSetLSN(BufferGetPage(batch[i]), record_end);
            UnlockReleaseBuffer(batch[i]);
        }
        END_CRIT_SECTION();
    }
}

void
InitializeWalConsistencyChecking(void)
{
    if (!check_wal_consistency_checking_deferred)
        return;
    ConfigSettingRecord *record = find_option("wal_consistency_checking", false, false, ERROR);
    if (record == nullptr)
        elog(ERROR, "could not find setting \"wal_consistency_checking\"");
    check_wal_consistency_checking_deferred = false;
    /* Set again to the same text, so that the check now sees the custom managers. */
    set_config_option_ext("wal_consistency_checking", wal_consistency_checking_string,
                          record->scontext, record->source, record->srole, ACTION_SET, true,
                          ERROR, false);
}
