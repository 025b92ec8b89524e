/*
 * nbtsort.cpp
 *    Building a B-tree from a table: the table's rows are sorted as index tuples and the
 *    tree is written bottom up, page by page, leaves filled to the fill factor, each upper
 *    level made from the low keys of the level below, the meta page last.
 *
 * Relies on the table access method's index build scan, on the index-tuple sort
 * (utils/tuplesort.h) and on the bulk writer, which logs and syncs the pages; the build
 * writes no B-tree log records and reads no page back.
 *
 * Invariants:
 * - Blocks are numbered in the order pages are started; block 0 (the meta page) is written
 *   last, so a build that fails leaves no meta page pointing at a partial tree.
 * - A finished page keeps at least one data item besides its high key and is written as
 *   soon as its right sibling exists; the current page of every level is its rightmost.
 * - Leaves leave room for a heap TID in their future high key even at fill factor 100.
 *
 * A parallel build needs parallel contexts, which do not exist yet: a build that asks for
 * workers is run serially, as one whose workers could not be started. The build forms no
 * posting lists while deduplication (nbtdedup.cpp) is not built.
 */
#include "norvex.h"

#include "access/amapi.h"
#include "access/nbtree.h"
#include "access/tableam.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "storage/bufmgr.h"
#include "storage/bulk_write.h"
#include "storage/smgr.h"
#include "utils/tuplesort.h"

typedef struct BTSortSpool
{
    TupleSorter *sort;
    Relation heap;
    Relation index;
    bool unique;
    bool nulls_not_distinct;
} BTSortSpool;

typedef struct BTBuildContext
{
    bool unique;
    bool nulls_not_distinct;
    bool has_dead;
    Relation heap;
    BTSortSpool *spool;
    BTSortSpool *dead_spool; /* unique indexes only */
    double index_tuples;
} BTBuildContext;

typedef struct BTBuildWriter
{
    Relation heap;
    Relation index;
    BTInsertionKey key;
    BulkWriter *bulk;
    BlockNumber next_block; /* block 0 is the meta page, written last */
} BTBuildWriter;

typedef struct BTLevelState
{
    BulkWriteBuffer page;
    BlockNumber block;
    IndexTuple low_key; /* becomes this page's downlink in the parent */
    OffsetNumber last_offset;
    Size truncation_extra; /* posting-list bytes of the last tuple added */
    uint32 level;
    Size full_threshold; /* free bytes to leave */
    struct BTLevelState *parent;
} BTLevelState;

static void
build_callback(Relation index, ItemPointer tid, Datum *values, bool *isnull, bool tuple_is_alive,
               void *state)
{
    BTBuildContext *context = (BTBuildContext *) state;
    if (tuple_is_alive || context->dead_spool == nullptr) {
        tuplesort_putindextuplevalues(context->spool->sort, index, tid, values, isnull);
    } else {
        tuplesort_putindextuplevalues(context->dead_spool->sort, index, tid, values, isnull);
        context->has_dead = true;
    }
    context->index_tuples += 1;
}

static BTSortSpool *
spool_begin(Relation heap, Relation index, bool unique, bool nulls_not_distinct, int memory)
{
    BTSortSpool *spool = (BTSortSpool *) palloc0(sizeof(BTSortSpool));
    spool->heap = heap;
    spool->index = index;
    spool->unique = unique;
    spool->nulls_not_distinct = nulls_not_distinct;
    spool->sort = tuplesort_begin_index_btree(heap, index, unique, nulls_not_distinct, memory,
                                              nullptr, TUPLESORT_NONE);
    return spool;
}

static void
spool_end(BTSortSpool *spool)
{
    tuplesort_end(spool->sort);
    pfree(spool);
}

/* ----------------------------------------------------------------
 * Writing pages
 * ----------------------------------------------------------------
 */

static BulkWriteBuffer
_bt_blnewpage(BTBuildWriter *writer, uint32 level)
{
    BulkWriteBuffer buffer = smgr_bulk_get_buf(writer->bulk);
    Page page = (Page) buffer;
    _bt_pageinit(page, BLCKSZ);
    BTPageSpecial *special = BTPageGetSpecial(page);
    special->left_link = P_NONE;
    special->right_link = P_NONE;
    special->level = level;
    special->flags = level == 0 ? BTPAGE_LEAF : 0;
    special->cycle_id = 0;
    /* Line pointer 1 is kept for the high key. */
    page_header(page)->lower += sizeof(ItemIdData);
    return buffer;
}

static BTLevelState *
_bt_pagestate(BTBuildWriter *writer, uint32 level)
{
    BTLevelState *state = (BTLevelState *) palloc0(sizeof(BTLevelState));
    state->page = _bt_blnewpage(writer, level);
    state->block = writer->next_block++;
    state->low_key = nullptr;
    state->last_offset = P_HIKEY;
    state->truncation_extra = 0;
    state->level = level;
    state->full_threshold = level == 0 ? (Size) (BLCKSZ * (100 - BTGetFillFactor(writer->index)) / 100)
                                       : (Size) (BLCKSZ * (100 - BTREE_NONLEAF_FILLFACTOR) / 100);
    state->parent = nullptr;
    return state;
}

/* Adds a tuple at the offset; the first data item of an internal page as minus infinity. */
static void
_bt_sortaddtup(Page page, Size size, IndexTuple tuple, OffsetNumber offset,
               bool new_first_data_item)
{
    IndexTupleData minus_infinity;
    if (new_first_data_item) {
        minus_infinity = *tuple;
        minus_infinity.info = sizeof(IndexTupleData);
        BTreeTupleSetNAtts(&minus_infinity, 0, false);
        tuple = &minus_infinity;
        size = sizeof(IndexTupleData);
    }
    if (PageAddItem(page, tuple, size, offset, false, false) == InvalidOffsetNumber)
        elog(ERROR, "failed to add item to the index page");
}

static void _bt_buildadd(BTBuildWriter *writer, BTLevelState *state, IndexTuple tuple,
                         Size truncation_extra);

/* The page of the level is full: start its right sibling and hand the old page's low key up. */
static void
_bt_finish_page(BTBuildWriter *writer, BTLevelState *state)
{
    Page old_page = (Page) state->page;
    BlockNumber old_block = state->block;
    bool is_leaf = state->level == 0;

    BulkWriteBuffer new_buffer = _bt_blnewpage(writer, state->level);
    Page new_page = (Page) new_buffer;
    BlockNumber new_block = writer->next_block++;

    /* The old page's last item moves to the new page as its first data item. */
    ItemId last_id = PageGetItemId(old_page, state->last_offset);
    IndexTuple last = (IndexTuple) PageGetItem(old_page, last_id);
    Size last_size = last_id->length;
    _bt_sortaddtup(new_page, last_size, last, P_FIRSTKEY, !is_leaf);

    /* And becomes the old page's high key: its line pointer moves to slot 1. */
    ItemId high_key_id = PageGetItemId(old_page, P_HIKEY);
    *high_key_id = *last_id;
    ItemIdSetUnused(last_id);
    page_header(old_page)->lower -= sizeof(ItemIdData);

    if (is_leaf) {
        IndexTuple before =
            (IndexTuple) PageGetItem(old_page, PageGetItemId(old_page, (OffsetNumber) (state->last_offset - 1)));
        IndexTuple high_key = _bt_truncate(writer->index, before, last, writer->key);
        if (!PageIndexTupleOverwrite(old_page, P_HIKEY, high_key,
                                     MAXALIGN(IndexTupleSize(high_key))))
            elog(ERROR, "failed to add high key to the index page");
        pfree(high_key);
    }
    /* (last now points into the old page's slot 1 or at a freed copy: re-read it below) */

    if (state->parent == nullptr)
        state->parent = _bt_pagestate(writer, state->level + 1);
    BTreeTupleSetDownLink(state->low_key, old_block);
    _bt_buildadd(writer, state->parent, state->low_key, 0);
    pfree(state->low_key);

    IndexTuple old_high_key = (IndexTuple) PageGetItem(old_page, PageGetItemId(old_page, P_HIKEY));
    state->low_key = CopyIndexTuple(old_high_key);

    BTPageSpecial *old_special = BTPageGetSpecial(old_page);
    BTPageSpecial *new_special = BTPageGetSpecial(new_page);
    old_special->right_link = new_block;
    new_special->left_link = old_block;
    new_special->right_link = P_NONE;

    smgr_bulk_write(writer->bulk, old_block, state->page, true);
    state->page = new_buffer;
    state->block = new_block;
    state->last_offset = P_FIRSTKEY;
}

static void
_bt_buildadd(BTBuildWriter *writer, BTLevelState *state, IndexTuple tuple, Size truncation_extra)
{
    CHECK_FOR_INTERRUPTS();
    Page page = (Page) state->page;
    Size size = MAXALIGN(IndexTupleSize(tuple));
    bool is_leaf = state->level == 0;

    if (size > BT_MAX_ITEM_SIZE)
        _bt_check_third_page(writer->index, writer->heap, is_leaf, page, tuple);

    Size free_space = PageGetFreeSpace(page);
    bool has_two_items = state->last_offset >= P_FIRSTKEY + 1;
    bool full = free_space < size + (is_leaf ? MAXALIGN(sizeof(ItemPointerData)) : 0) ||
                (free_space + state->truncation_extra < state->full_threshold && has_two_items);
    if (full)
        _bt_finish_page(writer, state);

    if (state->last_offset == P_HIKEY) {
        /* The first page of the level: its low key is minus infinity. */
        IndexTuple minus_infinity = (IndexTuple) palloc0(sizeof(IndexTupleData));
        minus_infinity->info = sizeof(IndexTupleData);
        BTreeTupleSetNAtts(minus_infinity, 0, false);
        state->low_key = minus_infinity;
    }

    OffsetNumber offset = (OffsetNumber) (state->last_offset + 1);
    _bt_sortaddtup((Page) state->page, size, tuple, offset,
                   !is_leaf && offset == P_FIRSTKEY);
    state->last_offset = offset;
    state->truncation_extra = truncation_extra;
}

/* Writes the rightmost page of every level and the meta page. */
static void
_bt_uppershutdown(BTBuildWriter *writer, BTLevelState *leaf)
{
    BlockNumber root = P_NONE;
    uint32 root_level = 0;

    for (BTLevelState *state = leaf; state != nullptr; state = state->parent) {
        Page page = (Page) state->page;
        BTPageSpecial *special = BTPageGetSpecial(page);
        if (state->parent == nullptr) {
            special->flags |= BTPAGE_ROOT;
            root = state->block;
            root_level = state->level;
        } else {
            BTreeTupleSetDownLink(state->low_key, state->block);
            _bt_buildadd(writer, state->parent, state->low_key, 0);
            pfree(state->low_key);
            state->low_key = nullptr;
        }
        /* The rightmost page has no high key: slide the line pointers down one slot. */
        ItemId items = PageGetItemId(page, P_HIKEY);
        OffsetNumber max_offset = PageGetMaxOffsetNumber(page);
        memmove(items, items + 1, (max_offset - 1) * sizeof(ItemIdData));
        page_header(page)->lower -= sizeof(ItemIdData);
        smgr_bulk_write(writer->bulk, state->block, state->page, true);
    }

    BulkWriteBuffer meta = smgr_bulk_get_buf(writer->bulk);
    _bt_initmetapage((Page) meta, root, root_level, writer->key->allequalimage);
    smgr_bulk_write(writer->bulk, BTREE_METAPAGE, meta, true);
}

/* Whether live tuple a goes before dead tuple b. */
static bool
live_goes_first(Relation index, IndexTuple live, IndexTuple dead)
{
    TupleDesc desc = RelationGetDescr(index);
    int key_count = IndexRelationGetNumberOfKeyAttributes(index);
    for (int attno = 1; attno <= key_count; attno++) {
        bool live_null;
        bool dead_null;
        Datum live_value = index_getattr(live, attno, desc, &live_null);
        Datum dead_value = index_getattr(dead, attno, desc, &dead_null);
        int16 options = index->index_column_flags != nullptr
                            ? index->index_column_flags[attno - 1]
                            : 0;
        int result;
        if (live_null && dead_null)
            continue;
        if (live_null || dead_null) {
            bool nulls_first = (options & INDOPTION_NULLS_FIRST) != 0;
            result = live_null == nulls_first ? -1 : 1;
        } else {
            FunctionLookup *order = index_getprocinfo(index, (AttrNumber) attno, BTORDER_PROC);
            result = DatumGetInt32(FunctionCall2Coll(order, index->index_collations[attno - 1],
                                                     live_value, dead_value));
            if ((options & INDOPTION_DESC) != 0)
                result = result < 0 ? 1 : (result > 0 ? -1 : 0);
        }
        if (result != 0)
            return result < 0;
    }
    return ItemPointerCompare(&live->tid, &dead->tid) <= 0;
}

static void
_bt_load(BTBuildWriter *writer, BTSortSpool *spool, BTSortSpool *dead_spool)
{
    BTLevelState *leaf = nullptr;
    writer->bulk = smgr_bulk_start_rel(writer->index, MAIN_FORKNUM);

    IndexTuple live = tuplesort_getindextuple(spool->sort, true);
    IndexTuple dead = dead_spool != nullptr ? tuplesort_getindextuple(dead_spool->sort, true)
                                            : nullptr;
    while (live != nullptr || dead != nullptr) {
        IndexTuple next;
        if (dead == nullptr || (live != nullptr && live_goes_first(writer->index, live, dead))) {
            next = live;
            live = tuplesort_getindextuple(spool->sort, true);
        } else {
            next = dead;
            dead = tuplesort_getindextuple(dead_spool->sort, true);
        }
        if (leaf == nullptr)
            leaf = _bt_pagestate(writer, 0);
        _bt_buildadd(writer, leaf, next, 0);
    }

    if (leaf != nullptr) {
        _bt_uppershutdown(writer, leaf);
    } else {
        BulkWriteBuffer meta = smgr_bulk_get_buf(writer->bulk);
        _bt_initmetapage((Page) meta, P_NONE, 0, writer->key->allequalimage);
        smgr_bulk_write(writer->bulk, BTREE_METAPAGE, meta, true);
    }
    smgr_bulk_finish(writer->bulk);
    writer->bulk = nullptr;
}

IndexBuildResult *
btbuild(Relation heap, Relation index, IndexInfo *index_info)
{
    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

    BTBuildContext context = {};
    context.unique = index_info->unique;
    context.nulls_not_distinct = index_info->nulls_not_distinct;
    context.heap = heap;
    context.spool = spool_begin(heap, index, context.unique, context.nulls_not_distinct,
                                work_mem);
    if (context.unique)
        context.dead_spool = spool_begin(heap, index, false, false, work_mem);

    double heap_tuples = table_index_build_scan(heap, index, index_info, true, true,
                                                build_callback, &context, nullptr);

    if (context.dead_spool != nullptr && !context.has_dead) {
        spool_end(context.dead_spool);
        context.dead_spool = nullptr;
    }
    tuplesort_performsort(context.spool->sort);
    if (context.dead_spool != nullptr)
        tuplesort_performsort(context.dead_spool->sort);

    BTBuildWriter writer = {};
    writer.heap = heap;
    writer.index = index;
    writer.key = _bt_mkscankey(index, nullptr);
    writer.key->allequalimage = _bt_allequalimage(index, true);
    writer.next_block = BTREE_METAPAGE + 1;
    _bt_load(&writer, context.spool, context.dead_spool);
    pfree(writer.key);

    spool_end(context.spool);
    if (context.dead_spool != nullptr)
        spool_end(context.dead_spool);

    IndexBuildResult *result = (IndexBuildResult *) palloc(sizeof(IndexBuildResult));
    result->heap_tuples = heap_tuples;
    result->index_tuples = context.index_tuples;
    return result;
}
