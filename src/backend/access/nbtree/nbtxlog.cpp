/*
 * nbtxlog.cpp
 *    The B-tree's log records: the encoding of their bodies, the rebuilding of a page from a
 *    logged tuple area, and the masking of pages for replay consistency checks.
 *
 * Bodies are encoded field by field at the offsets of the record layout, little-endian and
 * unaligned, so that a reader never depends on this compiler's struct padding.
 *
 * Invariant: a tuple area holds a page's tuples in descending item order, each at its
 * aligned size, because tuples are placed downward from the special area in item order;
 * restoring adds them back in reverse.
 */
#include "norvex.h"

#include "access/bufmask.h"
#include "access/nbtree.h"
#include "access/nbtxlog.h"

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
        sizes[count] = (uint16) IndexTupleSize(&header);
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
