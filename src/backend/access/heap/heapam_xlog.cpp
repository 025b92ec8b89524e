/*
 * heapam_xlog.cpp
 *    Replay of the heap's log records (resource managers heap and heap2), and the page mask
 *    that removes what replay need not reproduce exactly.
 *
 * Each routine reads its blocks through XLogReadBufferForRedo: a page already newer than
 * the record is left alone, one restored from a full-page image needs nothing more.
 * Visibility-map bits and free-space-map entries are handled whether or not the heap page
 * needed redo, since the map pages have their own positions.
 *
 * Invariants: replay of a record leaves the page equal (after heap_mask) to the page the
 * writer produced; an inconsistent page is a PANIC that stops recovery; an update's old page
 * stays locked until its new version exists, for standby readers.
 *
 * PLACEHOLDER for the replay of the prune records and of REWRITE, which come with page
 * pruning and table rewrites: until then they replay nothing.
 */
#include "norvex.h"

#include "access/bufmask.h"
#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/visibilitymap.h"
#include "access/xlog.h"
#include "access/xlogutils.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "utils/inval.h"

/* ----------------------------------------------------------------
 * Shared pieces
 * ----------------------------------------------------------------
 */

static void
fix_infomask_from_infobits(uint8 infobits, uint16 *infomask, uint16 *infomask2)
{
    *infomask &= (uint16) ~(HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK |
                            HEAP_XMAX_EXCL_LOCK);
    *infomask2 &= (uint16) ~HEAP_KEYS_UPDATED;
    if (infobits & XLHL_XMAX_IS_MULTI)
        *infomask |= HEAP_XMAX_IS_MULTI;
    if (infobits & XLHL_XMAX_LOCK_ONLY)
        *infomask |= HEAP_XMAX_LOCK_ONLY;
    if (infobits & XLHL_XMAX_EXCL_LOCK)
        *infomask |= HEAP_XMAX_EXCL_LOCK;
    if (infobits & XLHL_XMAX_KEYSHR_LOCK)
        *infomask |= HEAP_XMAX_KEYSHR_LOCK;
    if (infobits & XLHL_KEYS_UPDATED)
        *infomask2 |= HEAP_KEYS_UPDATED;
}

/* Clears the block's map bits before its heap page is looked at. */
static void
clear_map_bits(XLogReaderState *record, uint8 block_id, uint8 flags)
{
    RelFileLocator locator;
    BlockNumber block;
    XLogRecGetBlockTag(record, block_id, &locator, nullptr, &block);
    Relation relation = CreateFakeRelcacheEntry(locator);
    Buffer map = InvalidBuffer;
    visibilitymap_pin(relation, block, &map);
    visibilitymap_clear(relation, block, map, flags);
    ReleaseBuffer(map);
    FreeFakeRelcacheEntry(relation);
}

static HeapTupleHeader
stored_tuple(Page page, OffsetNumber offset)
{
    if (offset < FirstOffsetNumber || offset > PageGetMaxOffsetNumber(page))
        elog(PANIC, "invalid lp");
    ItemId item = PageGetItemId(page, offset);
    if (!ItemIdIsNormal(item))
        elog(PANIC, "invalid lp");
    return (HeapTupleHeader) PageGetItem(page, item);
}

/* Rebuilds a tuple from a fragment header and the bytes after the fixed header. */
static Size
rebuild_tuple(HeapTupleHeader tuple, const xl_heap_header &fragment, const char *data,
              Size data_length, TransactionId xmin, BlockNumber block, OffsetNumber offset)
{
    memset(tuple, 0, SizeofHeapTupleHeader);
    memcpy((char *) tuple + SizeofHeapTupleHeader, data, data_length);
    tuple->infomask2 = fragment.infomask2;
    tuple->infomask = fragment.infomask;
    tuple->hoff = fragment.hoff;
    tuple->xmin = xmin;
    tuple->cid = FirstCommandId;
    ItemPointerSet(&tuple->ctid, block, offset);
    return SizeofHeapTupleHeader + data_length;
}

static void
add_tuple_at(Page page, HeapTupleHeader tuple, Size length, OffsetNumber offset)
{
    if (PageGetMaxOffsetNumber(page) + 1 < offset)
        elog(PANIC, "invalid max offset number");
    if (PageAddItemExtended(page, tuple, length, offset, PAI_OVERWRITE | PAI_IS_HEAP) ==
        InvalidOffsetNumber)
        elog(PANIC, "failed to add tuple");
}

static xl_heap_header
read_fragment_header(const char *data)
{
    xl_heap_header header;
    memcpy(&header.infomask2, data, 2);
    memcpy(&header.infomask, data + 2, 2);
    header.hoff = (uint8) data[4];
    return header;
}

/* After replay of an insert: a page left with less than a fifth free goes to the map. */
static void
record_free_space(XLogReaderState *record, uint8 block_id, Size free_space)
{
    if (free_space >= BLCKSZ / 5)
        return;
    RelFileLocator locator;
    BlockNumber block;
    XLogRecGetBlockTag(record, block_id, &locator, nullptr, &block);
    XLogRecordPageWithFreeSpace(locator, block, free_space);
}

/* Marks a version deleted or updated by xmax. */
static void
mark_xmax(HeapTupleHeader header, Page page, TransactionId xmax, uint8 infobits,
          TransactionId record_xid)
{
    /* Keep the xmin bits and the updated flag; the command id is plain again. */
    header->infomask &= (uint16) (0x232F & ~HEAP_COMBOCID);
    header->infomask2 &= (uint16) ~(HEAP_KEYS_UPDATED | HEAP_HOT_UPDATED);
    fix_infomask_from_infobits(infobits, &header->infomask, &header->infomask2);
    header->xmax = xmax;
    header->cid = FirstCommandId;
    PageHeaderData *page_header_data = page_header(page);
    if (page_header_data->prune_xid == InvalidTransactionId ||
        TransactionIdPrecedes(record_xid, page_header_data->prune_xid))
        page_header_data->prune_xid = record_xid;
}

/* ----------------------------------------------------------------
 * Heap
 * ----------------------------------------------------------------
 */

static void
heap_xlog_insert(XLogReaderState *record)
{
    const char *main_data = XLogRecGetData(record);
    OffsetNumber offset;
    memcpy(&offset, main_data, sizeof(OffsetNumber));
    uint8 flags = (uint8) main_data[2];
    BlockNumber block;
    XLogRecGetBlockTag(record, 0, nullptr, nullptr, &block);

    if (flags & XLH_INSERT_ALL_VISIBLE_CLEARED)
        clear_map_bits(record, 0, VISIBILITYMAP_VALID_BITS);

    Buffer buffer;
    XLogRedoAction action;
    if (XLogRecGetInfo(record) & XLOG_HEAP_INIT_PAGE) {
        buffer = XLogInitBufferForRedo(record, 0);
        PageInit(BufferGetPage(buffer), BLCKSZ, 0);
        action = BLK_NEEDS_REDO;
    } else {
        action = XLogReadBufferForRedo(record, 0, &buffer);
    }

    Size free_space = 0;
    if (action == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(buffer);
        Size length;
        const char *data = XLogRecGetBlockData(record, 0, &length);
        alignas(8) char tuple_bytes[BLCKSZ];
        HeapTupleHeader tuple = (HeapTupleHeader) tuple_bytes;
        Size tuple_length = rebuild_tuple(tuple, read_fragment_header(data),
                                          data + SizeOfHeapHeader, length - SizeOfHeapHeader,
                                          XLogRecGetXid(record), block, offset);
        add_tuple_at(page, tuple, tuple_length, offset);
        if (flags & XLH_INSERT_ALL_VISIBLE_CLEARED)
            PageClearAllVisible(page);
        PageSetLSN(page, record->EndRecPtr);
        MarkBufferDirty(buffer);
        free_space = PageGetHeapFreeSpace(page);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);
    if (action == BLK_NEEDS_REDO)
        record_free_space(record, 0, free_space);
}

static void
heap_xlog_delete(XLogReaderState *record)
{
    const char *main_data = XLogRecGetData(record);
    xl_heap_delete xlrec;
    memcpy(&xlrec.xmax, main_data, 4);
    memcpy(&xlrec.offnum, main_data + 4, 2);
    xlrec.infobits_set = (uint8) main_data[6];
    xlrec.flags = (uint8) main_data[7];
    BlockNumber block;
    XLogRecGetBlockTag(record, 0, nullptr, nullptr, &block);

    if (xlrec.flags & XLH_DELETE_ALL_VISIBLE_CLEARED)
        clear_map_bits(record, 0, VISIBILITYMAP_VALID_BITS);

    Buffer buffer;
    if (XLogReadBufferForRedo(record, 0, &buffer) == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(buffer);
        HeapTupleHeader header = stored_tuple(page, xlrec.offnum);
        if (xlrec.flags & XLH_DELETE_IS_SUPER) {
            /* A killed speculative insertion: no one may see it, xmax stays. */
            TransactionId xmax = header->xmax;
            mark_xmax(header, page, xmax, xlrec.infobits_set, XLogRecGetXid(record));
            header->xmin = InvalidTransactionId;
            header->xmax = xmax;
        } else {
            mark_xmax(header, page, xlrec.xmax, xlrec.infobits_set, XLogRecGetXid(record));
        }
        if (xlrec.flags & XLH_DELETE_ALL_VISIBLE_CLEARED)
            PageClearAllVisible(page);
        if (xlrec.flags & XLH_DELETE_IS_PARTITION_MOVE)
            ItemPointerSet(&header->ctid, MovedPartitionsBlockNumber, MovedPartitionsOffsetNumber);
        else
            ItemPointerSet(&header->ctid, block, xlrec.offnum);
        PageSetLSN(page, record->EndRecPtr);
        MarkBufferDirty(buffer);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);
}

static void
heap_xlog_update(XLogReaderState *record, bool hot_update)
{
    const char *main_data = XLogRecGetData(record);
    xl_heap_update xlrec;
    memcpy(&xlrec.old_xmax, main_data, 4);
    memcpy(&xlrec.old_offnum, main_data + 4, 2);
    xlrec.old_infobits_set = (uint8) main_data[6];
    xlrec.flags = (uint8) main_data[7];
    memcpy(&xlrec.new_xmax, main_data + 8, 4);
    memcpy(&xlrec.new_offnum, main_data + 12, 2);
    TransactionId xid = XLogRecGetXid(record);

    BlockNumber new_block;
    XLogRecGetBlockTag(record, 0, nullptr, nullptr, &new_block);
    BlockNumber old_block = new_block;
    bool same_page = !XLogRecGetBlockTagExtended(record, 1, nullptr, nullptr, &old_block);
    uint8 old_id = same_page ? 0 : 1;

    if (xlrec.flags & XLH_UPDATE_OLD_ALL_VISIBLE_CLEARED)
        clear_map_bits(record, old_id, VISIBILITYMAP_VALID_BITS);

    /* The old page stays locked until the new version exists. */
    Buffer old_buffer;
    XLogRedoAction old_action = XLogReadBufferForRedo(record, old_id, &old_buffer);
    alignas(8) char old_copy[BLCKSZ];
    Size old_length = 0;
    uint8 old_hoff = 0;
    if (old_action == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(old_buffer);
        HeapTupleHeader header = stored_tuple(page, xlrec.old_offnum);
        old_length = PageGetItemId(page, xlrec.old_offnum)->length;
        memcpy(old_copy, header, old_length);
        old_hoff = header->hoff;
        mark_xmax(header, page, xlrec.old_xmax, xlrec.old_infobits_set, xid);
        if (hot_update)
            header->infomask2 |= HEAP_HOT_UPDATED;
        ItemPointerSet(&header->ctid, new_block, xlrec.new_offnum);
        if (xlrec.flags & XLH_UPDATE_OLD_ALL_VISIBLE_CLEARED)
            PageClearAllVisible(page);
        PageSetLSN(page, record->EndRecPtr);
        MarkBufferDirty(old_buffer);
    }

    Buffer new_buffer;
    XLogRedoAction new_action;
    if (same_page) {
        new_buffer = old_buffer;
        new_action = old_action;
    } else if (XLogRecGetInfo(record) & XLOG_HEAP_INIT_PAGE) {
        new_buffer = XLogInitBufferForRedo(record, 0);
        PageInit(BufferGetPage(new_buffer), BLCKSZ, 0);
        new_action = BLK_NEEDS_REDO;
    } else {
        new_action = XLogReadBufferForRedo(record, 0, &new_buffer);
    }
    if (!same_page && (xlrec.flags & XLH_UPDATE_NEW_ALL_VISIBLE_CLEARED))
        clear_map_bits(record, 0, VISIBILITYMAP_VALID_BITS);

    Size free_space = 0;
    if (new_action == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(new_buffer);
        Size length;
        const char *data = XLogRecGetBlockData(record, 0, &length);
        const char *end = data + length;
        uint16 prefix = 0;
        uint16 suffix = 0;
        if (xlrec.flags & XLH_UPDATE_PREFIX_FROM_OLD) {
            memcpy(&prefix, data, 2);
            data += 2;
        }
        if (xlrec.flags & XLH_UPDATE_SUFFIX_FROM_OLD) {
            memcpy(&suffix, data, 2);
            data += 2;
        }
        xl_heap_header fragment = read_fragment_header(data);
        data += SizeOfHeapHeader;
        if ((prefix > 0 || suffix > 0) && old_length == 0)
            elog(PANIC, "invalid lp");

        /* Bitmap part, prefix from the old tuple, the rest, suffix from the old tuple. */
        alignas(8) char bytes[BLCKSZ];
        Size position = 0;
        Size bitmap_length = fragment.hoff - SizeofHeapTupleHeader;
        if (prefix > 0) {
            memcpy(bytes, data, bitmap_length);
            data += bitmap_length;
            position = bitmap_length;
            memcpy(bytes + position, old_copy + old_hoff, prefix);
            position += prefix;
        }
        Size rest = (Size) (end - data);
        memcpy(bytes + position, data, rest);
        position += rest;
        if (suffix > 0) {
            memcpy(bytes + position, old_copy + old_length - suffix, suffix);
            position += suffix;
        }
        alignas(8) char tuple_bytes[BLCKSZ];
        HeapTupleHeader tuple = (HeapTupleHeader) tuple_bytes;
        Size tuple_length = rebuild_tuple(tuple, fragment, bytes, position, xid, new_block,
                                          xlrec.new_offnum);
        tuple->xmax = xlrec.new_xmax;
        add_tuple_at(page, tuple, tuple_length, xlrec.new_offnum);
        if (xlrec.flags & XLH_UPDATE_NEW_ALL_VISIBLE_CLEARED)
            PageClearAllVisible(page);
        PageSetLSN(page, record->EndRecPtr);
        MarkBufferDirty(new_buffer);
        free_space = PageGetHeapFreeSpace(page);
    }
    if (BufferIsValid(new_buffer) && new_buffer != old_buffer)
        UnlockReleaseBuffer(new_buffer);
    if (BufferIsValid(old_buffer))
        UnlockReleaseBuffer(old_buffer);
    /* A heap-only update stays on its page: its free space is not worth recording. */
    if (new_action == BLK_NEEDS_REDO && !hot_update)
        record_free_space(record, 0, free_space);
}

static void
heap_xlog_confirm(XLogReaderState *record)
{
    OffsetNumber offset;
    memcpy(&offset, XLogRecGetData(record), sizeof(OffsetNumber));
    Buffer buffer;
    if (XLogReadBufferForRedo(record, 0, &buffer) == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(buffer);
        HeapTupleHeader header = stored_tuple(page, offset);
        ItemPointerSet(&header->ctid, BufferGetBlockNumber(buffer), offset);
        PageSetLSN(page, record->EndRecPtr);
        MarkBufferDirty(buffer);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);
}

static void
heap_xlog_lock(XLogReaderState *record, bool updated_version)
{
    const char *main_data = XLogRecGetData(record);
    TransactionId locker;
    OffsetNumber offset;
    memcpy(&locker, main_data, 4);
    memcpy(&offset, main_data + 4, 2);
    uint8 infobits = (uint8) main_data[6];
    uint8 flags = (uint8) main_data[7];

    if (flags & XLH_LOCK_ALL_FROZEN_CLEARED)
        clear_map_bits(record, 0, VISIBILITYMAP_ALL_FROZEN);

    Buffer buffer;
    if (XLogReadBufferForRedo(record, 0, &buffer) == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(buffer);
        HeapTupleHeader header = stored_tuple(page, offset);
        header->infomask &= (uint16) ~(HEAP_XMAX_KEYSHR_LOCK | HEAP_XMAX_EXCL_LOCK |
                                       HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_COMMITTED |
                                       HEAP_XMAX_INVALID | HEAP_XMAX_IS_MULTI | HEAP_MOVED);
        header->infomask2 &= (uint16) ~HEAP_KEYS_UPDATED;
        fix_infomask_from_infobits(infobits, &header->infomask, &header->infomask2);
        if (!updated_version) {
            if (HEAP_XMAX_IS_LOCKED_ONLY(header->infomask)) {
                header->infomask2 &= (uint16) ~HEAP_HOT_UPDATED;
                ItemPointerSet(&header->ctid, BufferGetBlockNumber(buffer), offset);
            }
            header->cid = FirstCommandId;
        }
        header->xmax = locker;
        PageSetLSN(page, record->EndRecPtr);
        MarkBufferDirty(buffer);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);
}

static void
heap_xlog_inplace(XLogReaderState *record)
{
    const char *main_data = XLogRecGetData(record);
    OffsetNumber offset;
    memcpy(&offset, main_data, sizeof(OffsetNumber));

    Buffer buffer;
    if (XLogReadBufferForRedo(record, 0, &buffer) == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(buffer);
        HeapTupleHeader header = stored_tuple(page, offset);
        Size length;
        const char *data = XLogRecGetBlockData(record, 0, &length);
        Size old_length = PageGetItemId(page, offset)->length - header->hoff;
        if (length != old_length)
            elog(PANIC, "wrong tuple length");
        memcpy((char *) header + header->hoff, data, length);
        PageSetLSN(page, record->EndRecPtr);
        MarkBufferDirty(buffer);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);

    int32 count;
    memcpy(&count, main_data + 16, sizeof(int32));
    Oid database;
    Oid tablespace;
    memcpy(&database, main_data + 4, sizeof(Oid));
    memcpy(&tablespace, main_data + 8, sizeof(Oid));
    ProcessCommittedInvalidationMessages((InvalidationMessage *) (main_data + MinSizeOfHeapInplace), count,
                                         main_data[12] != 0, database, tablespace);
}

void
heap_redo(XLogReaderState *record)
{
    switch (XLogRecGetInfo(record) & XLOG_HEAP_OPMASK) {
    case XLOG_HEAP_INSERT:
        heap_xlog_insert(record);
        break;
    case XLOG_HEAP_DELETE:
        heap_xlog_delete(record);
        break;
    case XLOG_HEAP_UPDATE:
        heap_xlog_update(record, false);
        break;
    case XLOG_HEAP_TRUNCATE:
        break; /* for logical decoding only */
    case XLOG_HEAP_HOT_UPDATE:
        heap_xlog_update(record, true);
        break;
    case XLOG_HEAP_CONFIRM:
        heap_xlog_confirm(record);
        break;
    case XLOG_HEAP_LOCK:
        heap_xlog_lock(record, false);
        break;
    case XLOG_HEAP_INPLACE:
        heap_xlog_inplace(record);
        break;
    default:
        elog(PANIC, "heap_redo: unknown op code %u", XLogRecGetInfo(record));
    }
}

/* ----------------------------------------------------------------
 * Heap2
 * ----------------------------------------------------------------
 */

static void
heap_xlog_multi_insert(XLogReaderState *record)
{
    const char *main_data = XLogRecGetData(record);
    uint8 flags = (uint8) main_data[0];
    uint16 count;
    memcpy(&count, main_data + 2, sizeof(uint16));
    bool init_page = (XLogRecGetInfo(record) & XLOG_HEAP_INIT_PAGE) != 0;
    BlockNumber block;
    XLogRecGetBlockTag(record, 0, nullptr, nullptr, &block);

    if (flags & XLH_INSERT_ALL_VISIBLE_CLEARED)
        clear_map_bits(record, 0, VISIBILITYMAP_VALID_BITS);

    Buffer buffer;
    XLogRedoAction action;
    if (init_page) {
        buffer = XLogInitBufferForRedo(record, 0);
        PageInit(BufferGetPage(buffer), BLCKSZ, 0);
        action = BLK_NEEDS_REDO;
    } else {
        action = XLogReadBufferForRedo(record, 0, &buffer);
    }

    Size free_space = 0;
    if (action == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(buffer);
        Size length;
        const char *data = XLogRecGetBlockData(record, 0, &length);
        const char *start = data;
        alignas(8) char tuple_bytes[BLCKSZ];
        HeapTupleHeader tuple = (HeapTupleHeader) tuple_bytes;
        for (uint16 i = 0; i < count; i++) {
            OffsetNumber offset;
            if (init_page)
                offset = (OffsetNumber) (i + 1);
            else
                memcpy(&offset, main_data + SizeOfHeapMultiInsert + i * 2, sizeof(OffsetNumber));
            if ((data - start) % 2 != 0)
                data++;
            uint16 data_length;
            memcpy(&data_length, data, 2);
            xl_heap_header fragment;
            memcpy(&fragment.infomask2, data + 2, 2);
            memcpy(&fragment.infomask, data + 4, 2);
            fragment.hoff = (uint8) data[6];
            data += SizeOfMultiInsertTuple;
            Size tuple_length = rebuild_tuple(tuple, fragment, data, data_length,
                                              XLogRecGetXid(record), block, offset);
            data += data_length;
            add_tuple_at(page, tuple, tuple_length, offset);
        }
        if ((Size) (data - start) != length)
            elog(PANIC, "total tuple length mismatch");
        if (flags & XLH_INSERT_ALL_VISIBLE_CLEARED)
            PageClearAllVisible(page);
        if (flags & XLH_INSERT_ALL_FROZEN_SET)
            PageSetAllVisible(page);
        PageSetLSN(page, record->EndRecPtr);
        MarkBufferDirty(buffer);
        free_space = PageGetHeapFreeSpace(page);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);
    if (action == BLK_NEEDS_REDO)
        record_free_space(record, 0, free_space);
}

static void
heap_xlog_visible(XLogReaderState *record)
{
    const char *main_data = XLogRecGetData(record);
    uint8 flags = (uint8) main_data[4];
    TransactionId horizon;
    memcpy(&horizon, main_data, sizeof(TransactionId));
    RelFileLocator locator;
    BlockNumber heap_block = InvalidBlockNumber;

    /* The heap page: its flag, then its free space for the map. */
    if (XLogRecHasBlockRef(record, 1)) {
        XLogRecGetBlockTag(record, 1, &locator, nullptr, &heap_block);
        Buffer buffer;
        XLogRedoAction action = XLogReadBufferForRedo(record, 1, &buffer);
        if (action == BLK_NEEDS_REDO) {
            Page page = BufferGetPage(buffer);
            PageSetAllVisible(page);
            if (XLogHintBitIsNeeded())
                PageSetLSN(page, record->EndRecPtr);
            MarkBufferDirty(buffer);
        }
        if (BufferIsValid(buffer)) {
            Size free_space = PageGetFreeSpace(BufferGetPage(buffer));
            UnlockReleaseBuffer(buffer);
            if (flags & VISIBILITYMAP_VALID_BITS)
                XLogRecordPageWithFreeSpace(locator, heap_block, free_space);
        }
    }

    Buffer map;
    if (XLogReadBufferForRedoExtended(record, 0, BRM_ZERO_ON_ERROR, false, &map) ==
        BLK_NEEDS_REDO) {
        Page page = BufferGetPage(map);
        if (PageIsNew(page))
            PageInit(page, BLCKSZ, 0);
        LockBuffer(map, BUF_LOCK_UNLOCK);
        if (heap_block != InvalidBlockNumber) {
            Relation relation = CreateFakeRelcacheEntry(locator);
            visibilitymap_pin(relation, heap_block, &map);
            visibilitymap_set(relation, heap_block, InvalidBuffer, record->EndRecPtr, map,
                              horizon, flags & VISIBILITYMAP_VALID_BITS);
            FreeFakeRelcacheEntry(relation);
        }
        ReleaseBuffer(map);
    } else if (BufferIsValid(map)) {
        UnlockReleaseBuffer(map);
    }
}

void
heap2_redo(XLogReaderState *record)
{
    switch (XLogRecGetInfo(record) & XLOG_HEAP_OPMASK) {
    case XLOG_HEAP2_PRUNE_ON_ACCESS:
    case XLOG_HEAP2_PRUNE_VACUUM_SCAN:
    case XLOG_HEAP2_PRUNE_VACUUM_CLEANUP:
    case XLOG_HEAP2_REWRITE:
        break; /* replayed once pruning and rewrites exist */
    case XLOG_HEAP2_VISIBLE:
        heap_xlog_visible(record);
        break;
    case XLOG_HEAP2_MULTI_INSERT:
        heap_xlog_multi_insert(record);
        break;
    case XLOG_HEAP2_LOCK_UPDATED:
        heap_xlog_lock(record, true);
        break;
    case XLOG_HEAP2_NEW_CID:
        break; /* for logical decoding only */
    default:
        elog(PANIC, "heap2_redo: unknown op code %u", XLogRecGetInfo(record));
    }
}

/* ----------------------------------------------------------------
 * Mask
 * ----------------------------------------------------------------
 */

void
heap_mask(char *page, BlockNumber block)
{
    mask_page_lsn_and_checksum(page);
    mask_page_hint_bits(page);
    mask_unused_space(page);

    for (OffsetNumber offset = FirstOffsetNumber; offset <= PageGetMaxOffsetNumber(page);
         offset++) {
        ItemId item = PageGetItemId(page, offset);
        if (ItemIdIsNormal(item)) {
            HeapTupleHeader header = (HeapTupleHeader) PageGetItem(page, item);
            /* Hint bits of an unfrozen xmin, and the xmax hints of a frozen one. */
            if (!HeapTupleHeaderXminFrozen(header))
                header->infomask &= 0x000F;
            else
                header->infomask &= (uint16) ~(HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID);
            header->cid = 0;
            if (HeapTupleHeaderIsSpeculative(header))
                ItemPointerSet(&header->ctid, block, offset);
        }
        if (ItemIdHasStorage(item)) {
            Size length = item->length;
            Size padding = MAXALIGN(length) - length;
            if (padding > 0)
                memset(page + item->offset + length, MASK_MARKER, padding);
        }
    }
}
