/*
 * nbtxlog.cpp
 *    The B-tree's log records: the encoding of their bodies, their replay, the rebuilding of
 *    a page from a logged tuple area, and the masking of pages for replay consistency checks.
 *
 * Bodies are encoded field by field at the offsets of the record layout, little-endian and
 * unaligned, so that a reader never depends on this compiler's struct padding.
 *
 * Replay reads ordinary blocks through XLogReadBufferForRedo, which leaves a page alone when
 * it is already newer than the record or was restored from the record's image; pages the
 * record rebuilds from scratch are always rebuilt. Each record is replayed inside a private
 * memory context that is reset afterwards.
 *
 * Invariants: a tuple area holds a page's tuples in descending item order, each at its
 * aligned size, because tuples are placed downward from the special area in item order;
 * restoring adds them back in reverse. Replay releases a page before it locks a page of
 * another level (a new root excepted, which clears its left child's incomplete split while
 * still locked), and restores the meta page last.
 *
 * PLACEHOLDER for the replay of the deduplication, page deletion (half-dead and unlink) and
 * posting list update records, which come with deduplication and B-tree vacuum: no code
 * writes them yet, so meeting one PANICs.
 */
#include "norvex.h"

#include "access/bufmask.h"
#include "access/nbtree.h"
#include "access/nbtxlog.h"
#include "access/xlogutils.h"
#include "storage/bufmgr.h"
#include "storage/standby.h"
#include "utils/memutils.h"

static void
put16(char *out, int offset, uint16 value)
{
    memcpy(out + offset, &value, sizeof(value));
}

static void
put32(char *out, int offset, uint32 value)
{
    memcpy(out + offset, &value, sizeof(value));
}

static void
put64(char *out, int offset, uint64 value)
{
    memcpy(out + offset, &value, sizeof(value));
}

static uint16
get16(const char *in, int offset)
{
    uint16 value;
    memcpy(&value, in + offset, sizeof(value));
    return value;
}

static uint32
get32(const char *in, int offset)
{
    uint32 value;
    memcpy(&value, in + offset, sizeof(value));
    return value;
}

int
btree_encode_metadata(char *out, const xl_btree_metadata *metadata)
{
    memset(out, 0, SizeOfBtreeMetadata);
    put32(out, 0, metadata->version);
    put32(out, 4, metadata->root);
    put32(out, 8, metadata->level);
    put32(out, 12, metadata->fastroot);
    put32(out, 16, metadata->fastlevel);
    put32(out, 20, metadata->last_cleanup_num_delpages);
    out[24] = metadata->allequalimage ? 1 : 0;
    return SizeOfBtreeMetadata;
}

void
btree_decode_metadata(const char *in, xl_btree_metadata *metadata)
{
    metadata->version = get32(in, 0);
    metadata->root = get32(in, 4);
    metadata->level = get32(in, 8);
    metadata->fastroot = get32(in, 12);
    metadata->fastlevel = get32(in, 16);
    metadata->last_cleanup_num_delpages = get32(in, 20);
    metadata->allequalimage = in[24] != 0;
}

int
btree_encode_insert(char *out, const xl_btree_insert *record)
{
    put16(out, 0, record->offnum);
    return SizeOfBtreeInsert;
}

int
btree_encode_split(char *out, const xl_btree_split *record)
{
    put32(out, 0, record->level);
    put16(out, 4, record->firstrightoff);
    put16(out, 6, record->newitemoff);
    put16(out, 8, record->postingoff);
    return SizeOfBtreeSplit;
}

void
btree_decode_split(const char *in, xl_btree_split *record)
{
    record->level = get32(in, 0);
    record->firstrightoff = get16(in, 4);
    record->newitemoff = get16(in, 6);
    record->postingoff = get16(in, 8);
}

int
btree_encode_newroot(char *out, const xl_btree_newroot *record)
{
    put32(out, 0, record->rootblk);
    put32(out, 4, record->level);
    return SizeOfBtreeNewroot;
}

void
btree_decode_newroot(const char *in, xl_btree_newroot *record)
{
    record->rootblk = get32(in, 0);
    record->level = get32(in, 4);
}

int
btree_encode_reuse_page(char *out, const xl_btree_reuse_page *record)
{
    memset(out, 0, SizeOfBtreeReusePage);
    put32(out, 0, record->tablespace);
    put32(out, 4, record->database);
    put32(out, 8, record->relation_number);
    put32(out, 12, record->block);
    put64(out, 16, record->snapshot_conflict_horizon);
    out[24] = record->is_catalog_rel ? 1 : 0;
    return SizeOfBtreeReusePage;
}

void
_bt_restore_page(Page page, const char *data, int length)
{
    const char *items[BT_MAX_ITEMS_PER_PAGE];
    uint16 sizes[BT_MAX_ITEMS_PER_PAGE];
    int count = 0;
    const char *end = data + length;

    while (data < end && count < BT_MAX_ITEMS_PER_PAGE) {
        /* A header may be unaligned in the record: copy it out before reading it. */
        IndexTupleData header;
        memcpy(&header, data, sizeof(header));
        sizes[count] = (uint16) MAXALIGN(IndexTupleSize(&header));
        items[count] = data;
        count++;
        data += MAXALIGN(IndexTupleSize(&header));
    }

    for (int i = count - 1; i >= 0; i--) {
        if (PageAddItem(page, items[i], sizes[i], (OffsetNumber) (count - i), false, false) ==
            InvalidOffsetNumber)
            elog(PANIC, "_bt_restore_page: cannot add item to page");
    }
}

/* ----------------------------------------------------------------
 * Replay
 * ----------------------------------------------------------------
 */

/* Where each record is replayed; reset after every record. */
static MemoryContext btree_replay_context = nullptr;

/* A palloc'd copy of a tuple that may lie unaligned in the record; *size gets its aligned size. */
static IndexTuple
copy_logged_tuple(const char *data, Size *size)
{
    IndexTupleData header;
    memcpy(&header, data, sizeof(header));
    Size length = IndexTupleSize(&header);
    IndexTuple tuple = (IndexTuple) palloc0(MAXALIGN(length));
    memcpy(tuple, data, length);
    *size = MAXALIGN(length);
    return tuple;
}

static void
finish_page(XLogReaderState *record, Buffer buffer)
{
    PageSetLSN(BufferGetPage(buffer), record->EndRecPtr);
    MarkBufferDirty(buffer);
}

/* Rebuilds the meta page from the metadata logged with the block. */
static void
restore_metapage(XLogReaderState *record, uint8 block_id)
{
    Size length;
    const char *data = XLogRecGetBlockData(record, block_id, &length);
    if (data == nullptr || length != SizeOfBtreeMetadata)
        elog(PANIC, "btree_redo: meta page data of %zu bytes, expected %d", (size_t) length,
             SizeOfBtreeMetadata);
    xl_btree_metadata metadata;
    btree_decode_metadata(data, &metadata);

    Buffer buffer = XLogInitBufferForRedo(record, block_id);
    Page page = BufferGetPage(buffer);
    _bt_pageinit(page, BLCKSZ);
    BTMetaData *meta = BTPageGetMeta(page);
    meta->magic = BTREE_MAGIC;
    meta->version = metadata.version;
    meta->root = metadata.root;
    meta->level = metadata.level;
    meta->fastroot = metadata.fastroot;
    meta->fastlevel = metadata.fastlevel;
    meta->last_cleanup_num_delpages = metadata.last_cleanup_num_delpages;
    meta->last_cleanup_num_heap_tuples = -1.0;
    meta->allequalimage = metadata.allequalimage;
    BTPageGetSpecial(page)->flags = BTPAGE_META;
    page_header(page)->lower = (LocationIndex) BTREE_META_LOWER;
    finish_page(record, buffer);
    UnlockReleaseBuffer(buffer);
}

/* The child whose split a downlink completes. */
static void
clear_incomplete_split(XLogReaderState *record, uint8 block_id)
{
    Buffer buffer;
    if (XLogReadBufferForRedo(record, block_id, &buffer) == BLK_NEEDS_REDO) {
        BTPageGetSpecial(BufferGetPage(buffer))->flags &= (uint16) ~BTPAGE_INCOMPLETE_SPLIT;
        finish_page(record, buffer);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);
}

static void
btree_xlog_insert(XLogReaderState *record, uint8 info)
{
    OffsetNumber offset = get16(XLogRecGetData(record), 0);
    bool is_leaf = info == XLOG_BTREE_INSERT_LEAF || info == XLOG_BTREE_INSERT_POST;

    /* The child's flag goes first: the downlink now exists. */
    if (!is_leaf)
        clear_incomplete_split(record, 1);

    Buffer buffer;
    if (XLogReadBufferForRedo(record, 0, &buffer) == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(buffer);
        Size length;
        const char *data = XLogRecGetBlockData(record, 0, &length);
        if (info != XLOG_BTREE_INSERT_POST) {
            if (PageAddItem(page, data, length, offset, false, false) == InvalidOffsetNumber)
                elog(PANIC, "failed to add new item");
        } else {
            /* Repeat the swap from the tuple as it came in. */
            uint16 postingoff = get16(data, 0);
            Size new_size;
            IndexTuple new_item = copy_logged_tuple(data + sizeof(uint16), &new_size);
            IndexTuple posting =
                (IndexTuple) PageGetItem(page, PageGetItemId(page, (OffsetNumber) (offset - 1)));
            IndexTuple new_posting = _bt_swap_posting(new_item, posting, postingoff);
            memcpy(posting, new_posting, MAXALIGN(IndexTupleSize(new_posting)));
            if (PageAddItem(page, new_item, new_size, offset, false, false) ==
                InvalidOffsetNumber)
                elog(PANIC, "failed to add posting split new item");
        }
        finish_page(record, buffer);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);

    if (info == XLOG_BTREE_INSERT_META)
        restore_metapage(record, 2);
}

static void
add_left_item(Page page, IndexTuple tuple, Size size, OffsetNumber offset, const char *what)
{
    if (PageAddItem(page, tuple, size, offset, false, false) == InvalidOffsetNumber)
        elog(ERROR, "failed to add %s to left page after split", what);
}

static void
btree_xlog_split(XLogReaderState *record, bool new_on_left)
{
    xl_btree_split split;
    btree_decode_split(XLogRecGetData(record), &split);
    bool is_leaf = split.level == 0;
    BlockNumber left_block;
    BlockNumber right_block;
    BlockNumber sibling_block;
    XLogRecGetBlockTag(record, 0, nullptr, nullptr, &left_block);
    XLogRecGetBlockTag(record, 1, nullptr, nullptr, &right_block);
    if (!XLogRecGetBlockTagExtended(record, 2, nullptr, nullptr, &sibling_block))
        sibling_block = P_NONE;

    if (!is_leaf)
        clear_incomplete_split(record, 3);

    /* The right page is always rebuilt from its logged tuple area. */
    Buffer right = XLogInitBufferForRedo(record, 1);
    Page right_page = BufferGetPage(right);
    _bt_pageinit(right_page, BLCKSZ);
    BTPageSpecial *right_special = BTPageGetSpecial(right_page);
    right_special->left_link = left_block;
    right_special->right_link = sibling_block;
    right_special->level = split.level;
    right_special->flags = is_leaf ? BTPAGE_LEAF : 0;
    right_special->cycle_id = 0;
    Size area_length;
    const char *area = XLogRecGetBlockData(record, 1, &area_length);
    _bt_restore_page(right_page, area, (int) area_length);
    finish_page(record, right);

    Buffer left;
    if (XLogReadBufferForRedo(record, 0, &left) == BLK_NEEDS_REDO) {
        Page old_page = BufferGetPage(left);
        Size length;
        const char *data = XLogRecGetBlockData(record, 0, &length);
        IndexTuple new_item = nullptr;
        Size new_size = 0;
        IndexTuple new_posting = nullptr;
        OffsetNumber posting_offset = InvalidOffsetNumber;

        if (new_on_left || split.postingoff != 0) {
            new_item = copy_logged_tuple(data, &new_size);
            data += new_size;
            if (split.postingoff != 0) {
                /* The logged tuple is the one from before the swap: repeat it. */
                posting_offset = (OffsetNumber) (split.newitemoff - 1);
                IndexTuple posting =
                    (IndexTuple) PageGetItem(old_page, PageGetItemId(old_page, posting_offset));
                new_posting = _bt_swap_posting(new_item, posting, split.postingoff);
            }
        }
        Size high_key_size;
        IndexTuple high_key = copy_logged_tuple(data, &high_key_size);

        Page left_page = PageGetTempPageCopySpecial(old_page);
        add_left_item(left_page, high_key, high_key_size, P_HIKEY, "high key");
        OffsetNumber next = P_FIRSTKEY;
        for (OffsetNumber offset = P_FIRSTDATAKEY(BTPageGetSpecial(old_page));
             offset < split.firstrightoff; offset++) {
            if (offset == posting_offset) {
                add_left_item(left_page, new_posting, MAXALIGN(IndexTupleSize(new_posting)),
                              next++, "new posting list item");
                continue;
            }
            if (new_on_left && offset == split.newitemoff)
                add_left_item(left_page, new_item, new_size, next++, "new item");
            ItemId item = PageGetItemId(old_page, offset);
            add_left_item(left_page, (IndexTuple) PageGetItem(old_page, item),
                          item->length, next++, "old item");
        }
        if (new_on_left && split.newitemoff >= split.firstrightoff)
            add_left_item(left_page, new_item, new_size, next, "new item");

        PageRestoreTempPage(left_page, old_page);
        BTPageSpecial *left_special = BTPageGetSpecial(old_page);
        left_special->flags = BTPAGE_INCOMPLETE_SPLIT | (is_leaf ? BTPAGE_LEAF : 0);
        left_special->right_link = right_block;
        left_special->cycle_id = 0;
        finish_page(record, left);
    }

    if (sibling_block != P_NONE) {
        Buffer sibling;
        if (XLogReadBufferForRedo(record, 2, &sibling) == BLK_NEEDS_REDO) {
            BTPageGetSpecial(BufferGetPage(sibling))->left_link = right_block;
            finish_page(record, sibling);
        }
        if (BufferIsValid(sibling))
            UnlockReleaseBuffer(sibling);
    }
    UnlockReleaseBuffer(right);
    if (BufferIsValid(left))
        UnlockReleaseBuffer(left);
}

/* DELETE and VACUUM: items removed from a leaf. */
static void
btree_xlog_remove_items(XLogReaderState *record, bool vacuum)
{
    const char *body = XLogRecGetData(record);
    uint16 deleted_count = get16(body, vacuum ? 0 : 4);
    uint16 updated_count = get16(body, vacuum ? 2 : 6);

    Buffer buffer;
    XLogRedoAction action;
    if (vacuum) {
        action = XLogReadBufferForRedoExtended(record, 0, BRM_NORMAL, true, &buffer);
    } else {
        /* Standby queries that could still see the removed rows go first. */
        if (standbyState >= STANDBY_SNAPSHOT_PENDING) {
            RelFileLocator locator;
            XLogRecGetBlockTag(record, 0, &locator, nullptr, nullptr);
            ResolveRecoveryConflictWithSnapshot(get32(body, 0), body[8] != 0, locator);
        }
        action = XLogReadBufferForRedo(record, 0, &buffer);
    }

    if (action == BLK_NEEDS_REDO) {
        Page page = BufferGetPage(buffer);
        if (updated_count > 0)
            elog(PANIC, "replay of posting list updates is not available in this build yet");
        Size length;
        const char *data = XLogRecGetBlockData(record, 0, &length);
        if (length < deleted_count * sizeof(OffsetNumber))
            elog(PANIC, "btree_redo: %u deleted offsets in %zu bytes", deleted_count,
                 (size_t) length);
        OffsetNumber *offsets = (OffsetNumber *) palloc(deleted_count * sizeof(OffsetNumber) + 1);
        memcpy(offsets, data, deleted_count * sizeof(OffsetNumber));
        if (deleted_count > 0)
            PageIndexMultiDelete(page, offsets, deleted_count);
        BTPageSpecial *special = BTPageGetSpecial(page);
        if (vacuum)
            special->cycle_id = 0;
        special->flags &= (uint16) ~BTPAGE_HAS_GARBAGE;
        finish_page(record, buffer);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);
}

static void
btree_xlog_newroot(XLogReaderState *record)
{
    xl_btree_newroot newroot;
    btree_decode_newroot(XLogRecGetData(record), &newroot);

    Buffer buffer = XLogInitBufferForRedo(record, 0);
    Page page = BufferGetPage(buffer);
    _bt_pageinit(page, BLCKSZ);
    BTPageSpecial *special = BTPageGetSpecial(page);
    special->flags = BTPAGE_ROOT | (newroot.level == 0 ? BTPAGE_LEAF : 0);
    special->left_link = special->right_link = P_NONE;
    special->level = newroot.level;
    special->cycle_id = 0;
    if (newroot.level > 0) {
        Size length;
        const char *area = XLogRecGetBlockData(record, 0, &length);
        _bt_restore_page(page, area, (int) length);
        /* While the root is still locked, so no reader sees two ways down. */
        clear_incomplete_split(record, 1);
    }
    finish_page(record, buffer);
    UnlockReleaseBuffer(buffer);

    restore_metapage(record, 2);
}

static void
btree_xlog_reuse_page(XLogReaderState *record)
{
    const char *body = XLogRecGetData(record);
    if (standbyState < STANDBY_SNAPSHOT_PENDING)
        return;
    RelFileLocator locator;
    locator.spcOid = get32(body, 0);
    locator.dbOid = get32(body, 4);
    locator.relNumber = get32(body, 8);
    uint64 horizon;
    memcpy(&horizon, body + 16, sizeof(horizon));
    ResolveRecoveryConflictWithSnapshotFullXid(FullTransactionIdFromU64(horizon), body[24] != 0,
                                               locator);
}

static void
replay_record(XLogReaderState *record, uint8 info)
{
    switch (info) {
    case XLOG_BTREE_INSERT_LEAF:
    case XLOG_BTREE_INSERT_UPPER:
    case XLOG_BTREE_INSERT_META:
    case XLOG_BTREE_INSERT_POST:
        btree_xlog_insert(record, info);
        break;
    case XLOG_BTREE_SPLIT_L:
        btree_xlog_split(record, true);
        break;
    case XLOG_BTREE_SPLIT_R:
        btree_xlog_split(record, false);
        break;
    case XLOG_BTREE_DELETE:
        btree_xlog_remove_items(record, false);
        break;
    case XLOG_BTREE_VACUUM:
        btree_xlog_remove_items(record, true);
        break;
    case XLOG_BTREE_NEWROOT:
        btree_xlog_newroot(record);
        break;
    case XLOG_BTREE_REUSE_PAGE:
        btree_xlog_reuse_page(record);
        break;
    case XLOG_BTREE_META_CLEANUP:
        restore_metapage(record, 0);
        break;
    case XLOG_BTREE_DEDUP:
    case XLOG_BTREE_MARK_PAGE_HALFDEAD:
    case XLOG_BTREE_UNLINK_PAGE:
    case XLOG_BTREE_UNLINK_PAGE_META:
        elog(PANIC, "replay of B-tree record kind 0x%02X is not available in this build yet",
             info);
        break;
    default:
        elog(PANIC, "btree_redo: unknown op code %u", info);
    }
}

void
btree_redo(XLogReaderState *record)
{
    uint8 info = XLogRecGetInfo(record) & 0xF0;
    if (btree_replay_context == nullptr) {
        replay_record(record, info);
        return;
    }
    MemoryContext saved = MemoryContextSwitchTo(btree_replay_context);
    QZ_TRY();
    {
        replay_record(record, info);
    }
    QZ_FINALLY();
    {
        MemoryContextSwitchTo(saved);
        MemoryContextReset(btree_replay_context);
    }
    QZ_END_TRY();
}

void
btree_xlog_startup(void)
{
    btree_replay_context =
        AllocSetContextCreate(CurrentMemoryContext, "Btree recovery temporary context",
                              MEMCTX_SIZES_DEFAULT);
}

void
btree_xlog_cleanup(void)
{
    if (btree_replay_context != nullptr)
        MemoryContextDelete(btree_replay_context);
    btree_replay_context = nullptr;
}

void
btree_mask(char *page, BlockNumber block)
{
    mask_page_lsn_and_checksum(page);
    mask_page_hint_bits(page);
    mask_unused_space(page);

    BTPageSpecial *special = BTPageGetSpecial(page);
    /* Items are marked dead without logging. */
    if (P_ISLEAF(special))
        mask_lp_flags(page);
    special->flags &= (uint16) ~(BTPAGE_HAS_GARBAGE | BTPAGE_SPLIT_END);
    special->cycle_id = 0;
}
