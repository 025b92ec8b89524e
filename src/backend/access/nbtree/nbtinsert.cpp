/*
 * nbtinsert.cpp
 *    B-tree insertion: finding the leaf (with the rightmost-leaf fast path), enforcing
 *    uniqueness, making room on a full leaf, adding the tuple, and splitting pages with
 *    their downlink insertion, new roots and the completion of interrupted splits.
 *
 * Relies on nbtsearch.cpp for descents and comparisons, nbtsplitloc.cpp for the cut,
 * nbtpage.cpp for page access and allocation, and the table access method to judge the
 * rows behind equal keys of a unique index.
 *
 * Invariants:
 * - Page locks are taken left to right within a level and child before parent; the meta
 *   page comes last.
 * - Every page change happens inside a critical section that starts after all that can
 *   fail, and ends after the log record is inserted and the page LSNs set.
 * - A split leaves BTPAGE_INCOMPLETE_SPLIT on the left page until its parent holds the
 *   right page's downlink; whoever next writes there finishes the split first.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/nbtree.h"
#include "access/nbtxlog.h"
#include "access/tableam.h"
#include "access/xloginsert.h"
#include "common/qz_prng.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"

static void _bt_insertonpg(Relation index, Relation heap, BTInsertionKey key, Buffer buffer,
                           Buffer child, BTDescentStack stack, IndexTuple tuple, Size size,
                           OffsetNumber offset, int postingoff, bool only_page);
static void _bt_insert_parent(Relation index, Relation heap, Buffer left, Buffer right,
                              BTDescentStack stack, bool was_root, bool was_only);

/* ----------------------------------------------------------------
 * Finding the leaf
 * ----------------------------------------------------------------
 */

static BTDescentStack
_bt_descend_for_insert(Relation index, BTInsertPosition position, Relation heap)
{
    struct SMgrRelationData *storage = RelationGetSmgr(index);

    if (storage->target_block != InvalidBlockNumber) {
        Buffer buffer = ReadBuffer(index, storage->target_block);
        /* Never wait here: a busy rightmost leaf is reached by the normal descent. */
        if (_bt_conditionallockbuf(index, buffer)) {
            _bt_checkpage(index, buffer);
            Page page = BufferGetPage(buffer);
            BTPageSpecial *special = BTPageGetSpecial(page);
            if (P_RIGHTMOST(special) && P_ISLEAF(special) && !P_IGNORE(special) &&
                PageGetFreeSpace(page) > position->tuple_size &&
                PageGetMaxOffsetNumber(page) >= P_HIKEY &&
                _bt_compare(index, position->key, page, P_HIKEY) > 0) {
                position->buffer = buffer;
                return nullptr;
            }
            _bt_relbuf(index, buffer);
        } else
            ReleaseBuffer(buffer);
        storage = RelationGetSmgr(index);
        storage->target_block = InvalidBlockNumber;
    }

    return _bt_search(index, heap, position->key, &position->buffer, BT_WRITE);
}

/* ----------------------------------------------------------------
 * Uniqueness
 * ----------------------------------------------------------------
 */

static void
raise_unique_violation(Relation index, Relation heap, IndexTuple tuple)
{
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    index_deform_tuple(tuple, RelationGetDescr(index), values, isnull);
    char *description = BuildIndexValueDescription(index, values, isnull);

    ereport(ERROR, (errcode(ERRCODE_UNIQUE_VIOLATION),
                    errmsg("duplicate key value violates unique constraint \"%s\"",
                           RelationGetRelationName(index)),
                    description != nullptr ? errdetail("Key %s already exists.", description) : 0,
                    errtableconstraint(heap, RelationGetRelationName(index))));
}

/*
 * Walks the equal keys from the insertion point. Returns a transaction to wait for (with
 * *token its speculative-insertion token), or 0; *is_unique is the verdict.
 */
static TransactionId
_bt_check_unique(Relation index, BTInsertPosition position, Relation heap, int mode,
                 bool *is_unique, uint32 *token)
{
    IndexTuple tuple = position->tuple;
    BTInsertionKey key = position->key;
    SnapshotData dirty;
    memset(&dirty, 0, sizeof(dirty));
    InitDirtySnapshot(dirty);

    *is_unique = true;
    *token = 0;

    OffsetNumber offset = _bt_binsrch_insert(index, position);
    Buffer second = InvalidBuffer; /* a page to the right, share-locked */
    Buffer current = position->buffer;
    Page page = BufferGetPage(current);
    BTPageSpecial *special = BTPageGetSpecial(page);
    OffsetNumber max_offset = PageGetMaxOffsetNumber(page);
    bool found = false;
    bool in_posting = false;
    bool posting_all_dead = true;
    int posting_index = 0;
    IndexTuple item_tuple = nullptr;

    for (;;) {
        if (offset <= max_offset) {
            /* On the first page the cached bounds say where equal keys end. */
            if (second == InvalidBuffer && position->bounds_cached &&
                offset >= position->strict_high_offset)
                break;

            ItemId item = PageGetItemId(page, offset);
            if (!ItemIdIsDead(item)) {
                ItemPointerData heap_tid;
                if (!in_posting) {
                    if (_bt_compare(index, key, page, offset) != 0)
                        break;
                    item_tuple = (IndexTuple) PageGetItem(page, item);
                    if (BTreeTupleIsPosting(item_tuple)) {
                        in_posting = true;
                        posting_all_dead = true;
                        posting_index = 0;
                        heap_tid = *BTreeTupleGetPostingN(item_tuple, 0);
                    } else
                        heap_tid = item_tuple->tid;
                } else
                    heap_tid = *BTreeTupleGetPostingN(item_tuple, posting_index);

                if (mode == UNIQUE_CHECK_EXISTING && ItemPointerCompare(&heap_tid, &tuple->tid) == 0)
                    found = true;
                else {
                    bool all_dead = false;
                    dirty.xmin = dirty.xmax = InvalidTransactionId;
                    dirty.speculativeToken = 0;
                    if (table_index_fetch_tuple_check(heap, &heap_tid, &dirty, &all_dead)) {
                        if (mode == UNIQUE_CHECK_PARTIAL) {
                            if (second != InvalidBuffer)
                                _bt_relbuf(index, second);
                            *is_unique = false;
                            return InvalidTransactionId;
                        }
                        TransactionId wait = TransactionIdIsValid(dirty.xmin) ? dirty.xmin
                                                                              : dirty.xmax;
                        if (TransactionIdIsValid(wait)) {
                            if (second != InvalidBuffer)
                                _bt_relbuf(index, second);
                            *token = dirty.speculativeToken;
                            position->bounds_cached = false;
                            return wait;
                        }
                        /* A row that was deleted meanwhile cannot conflict. */
                        bool self_dead;
                        if (!table_index_fetch_tuple_check(heap, &tuple->tid, SnapshotSelf,
                                                           &self_dead))
                            break;
                        CheckForSerializableConflictIn(index, nullptr,
                                                       BufferGetBlockNumber(position->buffer));
                        if (second != InvalidBuffer)
                            _bt_relbuf(index, second);
                        _bt_relbuf(index, position->buffer);
                        position->buffer = InvalidBuffer;
                        position->bounds_cached = false;
                        raise_unique_violation(index, heap, tuple);
                    }
                    if (all_dead &&
                        (!in_posting ||
                         (posting_all_dead &&
                          posting_index == BTreeTupleGetNPosting(item_tuple) - 1))) {
                        /* A hint: the entry points at rows dead to everybody. */
                        ItemIdMarkDead(item);
                        special->flags |= BTPAGE_HAS_GARBAGE;
                        MarkBufferDirtyHint(current, true);
                    }
                    if (!all_dead && in_posting)
                        posting_all_dead = false;
                }
            }
        }

        /* Next TID of the posting list, next item, or the page to the right. */
        if (in_posting && posting_index < BTreeTupleGetNPosting(item_tuple) - 1) {
            posting_index++;
            continue;
        }
        in_posting = false;
        if (offset < max_offset) {
            offset++;
            continue;
        }
        if (P_RIGHTMOST(special) || _bt_compare(index, key, page, P_HIKEY) != 0)
            break;
        BlockNumber next = special->right_link;
        for (;;) {
            second = _bt_relandgetbuf(index, second, next, BT_READ);
            page = BufferGetPage(second);
            special = BTPageGetSpecial(page);
            if (!P_IGNORE(special))
                break;
            if (P_RIGHTMOST(special))
                elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(index));
            next = special->right_link;
        }
        current = second;
        max_offset = PageGetMaxOffsetNumber(page);
        offset = P_FIRSTDATAKEY(special);
    }

    if (mode == UNIQUE_CHECK_EXISTING && !found)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("failed to re-find tuple within index \"%s\"",
                               RelationGetRelationName(index)),
                        errhint("This may be because of a non-immutable index expression."),
                        errtableconstraint(heap, RelationGetRelationName(index))));
    if (second != InvalidBuffer)
        _bt_relbuf(index, second);
    return InvalidTransactionId;
}

/* ----------------------------------------------------------------
 * Placing the tuple
 * ----------------------------------------------------------------
 */

/* Moves the insertion to the right sibling, finishing its split and passing dead pages. */
static void
_bt_stepright(Relation index, Relation heap, BTInsertPosition position, BTDescentStack stack)
{
    BlockNumber next = BTPageGetSpecial(BufferGetPage(position->buffer))->right_link;
    Buffer right = InvalidBuffer;

    for (;;) {
        right = _bt_relandgetbuf(index, right, next, BT_WRITE);
        BTPageSpecial *special = BTPageGetSpecial(BufferGetPage(right));
        if (P_INCOMPLETE_SPLIT(special)) {
            _bt_finish_split(index, heap, right, stack);
            right = InvalidBuffer;
            continue;
        }
        if (!P_IGNORE(special))
            break;
        if (P_RIGHTMOST(special))
            elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(index));
        next = special->right_link;
    }
    /* The old leaf is released only now: left to right. */
    _bt_relbuf(index, position->buffer);
    position->buffer = right;
    position->bounds_cached = false;
}

static int
compare_blocks(const void *a, const void *b)
{
    BlockNumber left = *(const BlockNumber *) a;
    BlockNumber right = *(const BlockNumber *) b;
    return (left > right) - (left < right);
}

static void
add_block(BlockNumber **blocks, int *count, int *capacity, BlockNumber block, int needed)
{
    if (*count + needed > *capacity) {
        *capacity = Max(*capacity * 2, *count + needed);
        *blocks = (BlockNumber *) repalloc(*blocks, sizeof(BlockNumber) * *capacity);
    }
    (*blocks)[(*count)++] = block;
}

/*
 * Asks the table about the dead-marked items and about every other item whose heap block
 * the table visits anyway, and deletes what it confirms.
 */
static void
_bt_simple_delete_pass(Relation index, Buffer buffer, Relation heap, const OffsetNumber *dead,
                       int dead_count, IndexTuple new_tuple)
{
    Page page = BufferGetPage(buffer);
    BTPageSpecial *special = BTPageGetSpecial(page);

    int capacity = dead_count + 1;
    int block_count = 0;
    BlockNumber *blocks = (BlockNumber *) palloc(sizeof(BlockNumber) * capacity);
    add_block(&blocks, &block_count, &capacity,
              ItemPointerGetBlockNumberNoCheck(&new_tuple->tid), 1);
    for (int i = 0; i < dead_count; i++) {
        IndexTuple tuple = (IndexTuple) PageGetItem(page, PageGetItemId(page, dead[i]));
        if (!BTreeTupleIsPosting(tuple)) {
            add_block(&blocks, &block_count, &capacity,
                      ItemPointerGetBlockNumberNoCheck(&tuple->tid), 1);
            continue;
        }
        int n = BTreeTupleGetNPosting(tuple);
        for (int j = 0; j < n; j++)
            add_block(&blocks, &block_count, &capacity,
                      ItemPointerGetBlockNumberNoCheck(BTreeTupleGetPostingN(tuple, j)), n - j);
    }
    qsort(blocks, block_count, sizeof(BlockNumber), compare_blocks);
    int unique_count = 0;
    for (int i = 0; i < block_count; i++) {
        if (unique_count == 0 || blocks[unique_count - 1] != blocks[i])
            blocks[unique_count++] = blocks[i];
    }

    IndexDeleteRequest request;
    request.index_relation = index;
    request.index_block = BufferGetBlockNumber(buffer);
    request.bottom_up = false;
    request.bottom_up_free_space = 0;
    request.count = 0;
    request.tids = (IndexDeleteTid *) palloc(sizeof(IndexDeleteTid) * BT_MAX_TIDS_PER_PAGE);
    request.status =
        (IndexDeleteStatus *) palloc(sizeof(IndexDeleteStatus) * BT_MAX_TIDS_PER_PAGE);

    for (OffsetNumber offset = P_FIRSTDATAKEY(special); offset <= PageGetMaxOffsetNumber(page);
         offset++) {
        ItemId item = PageGetItemId(page, offset);
        IndexTuple tuple = (IndexTuple) PageGetItem(page, item);
        int n = BTreeTupleIsPosting(tuple) ? BTreeTupleGetNPosting(tuple) : 1;
        for (int j = 0; j < n; j++) {
            ItemPointer tid = BTreeTupleIsPosting(tuple) ? BTreeTupleGetPostingN(tuple, j)
                                                         : &tuple->tid;
            BlockNumber block = ItemPointerGetBlockNumberNoCheck(tid);
            if (bsearch(&block, blocks, unique_count, sizeof(BlockNumber), compare_blocks) ==
                nullptr)
                continue;
            int id = request.count++;
            request.tids[id].tid = *tid;
            request.tids[id].id = (int16) id;
            request.status[id].index_offset = offset;
            request.status[id].known_deletable = ItemIdIsDead(item);
            request.status[id].promising = false;
            request.status[id].free_space = 0;
        }
    }
    pfree(blocks);

    _bt_delitems_delete_check(index, buffer, heap, &request);
    pfree(request.tids);
    pfree(request.status);
}

/*
 * Tries to make room on a full leaf: removal of dead-marked items, then bottom-up deletion,
 * then deduplication. The caller inserts or splits whatever came of it.
 */
static void
_bt_make_room_on_leaf(Relation index, Relation heap, BTInsertPosition position,
                      bool simple_only, bool checking, bool unique_duplicate,
                      bool index_unchanged)
{
    Page page = BufferGetPage(position->buffer);
    BTPageSpecial *special = BTPageGetSpecial(page);
    OffsetNumber dead[BT_MAX_ITEMS_PER_PAGE];
    int dead_count = 0;

    for (OffsetNumber offset = P_FIRSTDATAKEY(special); offset <= PageGetMaxOffsetNumber(page);
         offset++) {
        if (ItemIdIsDead(PageGetItemId(page, offset)))
            dead[dead_count++] = offset;
    }
    if (dead_count > 0) {
        _bt_simple_delete_pass(index, position->buffer, heap, dead, dead_count, position->tuple);
        position->bounds_cached = false;
        if (PageGetFreeSpace(page) >= position->tuple_size)
            return;
        unique_duplicate = true;
    }

    if (simple_only || (checking && !unique_duplicate))
        return;

    position->bounds_cached = false;
    if (index_unchanged || unique_duplicate) {
        if (_bt_bottomupdel_pass(index, position->buffer, heap, position->tuple_size))
            return;
    }
    if (BTGetDeduplicateItems(index) && position->key->allequalimage)
        _bt_dedup_pass(index, position->buffer, position->tuple, position->tuple_size,
                       index_unchanged || unique_duplicate);
}

static OffsetNumber
_bt_locate_insert_offset(Relation index, BTInsertPosition position, bool checking,
                         bool index_unchanged, BTDescentStack stack, Relation heap)
{
    BTInsertionKey key = position->key;

    if (position->tuple_size > BT_MAX_ITEM_SIZE)
        _bt_check_third_page(index, heap, key->heapkeyspace, BufferGetPage(position->buffer),
                             position->tuple);

    if (key->heapkeyspace) {
        bool unique_duplicate = index_unchanged;
        if (checking) {
            if (position->low_offset < position->strict_high_offset)
                unique_duplicate = true;
            /* The descent ignored the heap TID: the tuple may belong further right. */
            for (;;) {
                Page page = BufferGetPage(position->buffer);
                BTPageSpecial *special = BTPageGetSpecial(page);
                if (position->bounds_cached &&
                    position->low_offset <= position->strict_high_offset &&
                    position->strict_high_offset <= PageGetMaxOffsetNumber(page))
                    break;
                if (P_RIGHTMOST(special) || _bt_compare(index, key, page, P_HIKEY) <= 0)
                    break;
                _bt_stepright(index, heap, position, stack);
                unique_duplicate = true;
            }
        }
        if (PageGetFreeSpace(BufferGetPage(position->buffer)) < position->tuple_size)
            _bt_make_room_on_leaf(index, heap, position, false, checking, unique_duplicate,
                                  index_unchanged);
    } else {
        /* Without the heap TID as a key, any page of a run of equal keys will do. */
        for (;;) {
            Page page = BufferGetPage(position->buffer);
            BTPageSpecial *special = BTPageGetSpecial(page);
            if (PageGetFreeSpace(page) >= position->tuple_size)
                break;
            if (P_HAS_GARBAGE(special)) {
                _bt_make_room_on_leaf(index, heap, position, true, checking, false,
                                      index_unchanged);
                if (PageGetFreeSpace(page) >= position->tuple_size)
                    break;
            }
            if (position->bounds_cached &&
                position->low_offset <= position->strict_high_offset &&
                position->strict_high_offset <= PageGetMaxOffsetNumber(page))
                break;
            if (P_RIGHTMOST(special) || _bt_compare(index, key, page, P_HIKEY) != 0 ||
                qz_prng_uint32(&qz_global_prng_state) <= UINT32_MAX / 100)
                break;
            _bt_stepright(index, heap, position, stack);
        }
    }

    OffsetNumber offset = _bt_binsrch_insert(index, position);
    if (position->postingoff == -1) {
        /* The new TID falls inside a dead posting list: remove it and search again. */
        _bt_make_room_on_leaf(index, heap, position, true, checking, false, index_unchanged);
        position->postingoff = 0;
        offset = _bt_binsrch_insert(index, position);
        if (position->postingoff == -1)
            ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                            errmsg("dead posting list tuple could not be removed from block "
                                   "%u of index \"%s\"",
                                   BufferGetBlockNumber(position->buffer),
                                   RelationGetRelationName(index))));
    }
    return offset;
}

bool
_bt_doinsert(Relation index, IndexTuple tuple, int check_mode, bool index_unchanged,
             Relation heap)
{
    bool is_unique = false;
    BTInsertionKey key = _bt_mkscankey(index, tuple);
    bool checking = check_mode != UNIQUE_CHECK_NO;

    if (checking) {
        if (key->anynullkeys) {
            /* A null in a key column never conflicts. */
            checking = false;
            is_unique = true;
        } else
            key->scan_tid = nullptr; /* stop at the first page an equal key could be on */
    }

    BTInsertPositionData position;
    position.tuple = tuple;
    position.tuple_size = MAXALIGN(IndexTupleSize(tuple));
    position.key = key;
    position.bounds_cached = false;
    position.buffer = InvalidBuffer;
    position.postingoff = 0;

    BTDescentStack stack;
    for (;;) {
        stack = _bt_descend_for_insert(index, &position, heap);
        if (!checking)
            break;

        uint32 token;
        TransactionId wait =
            _bt_check_unique(index, &position, heap, check_mode, &is_unique, &token);
        if (!TransactionIdIsValid(wait)) {
            if (key->heapkeyspace)
                key->scan_tid = &tuple->tid;
            break;
        }
        /* Wait with no lock held, then look again from the top. */
        _bt_relbuf(index, position.buffer);
        position.buffer = InvalidBuffer;
        if (token != 0)
            SpeculativeInsertionWait(wait, token);
        else
            XactLockTableWait(wait, index, &tuple->tid, XLTW_InsertIndex);
        _bt_freestack(stack);
    }

    if (check_mode != UNIQUE_CHECK_EXISTING) {
        CheckForSerializableConflictIn(index, nullptr, BufferGetBlockNumber(position.buffer));
        OffsetNumber offset =
            _bt_locate_insert_offset(index, &position, checking, index_unchanged, stack, heap);
        _bt_insertonpg(index, heap, key, position.buffer, InvalidBuffer, stack, tuple,
                       position.tuple_size, offset, position.postingoff, false);
    } else
        _bt_relbuf(index, position.buffer);

    _bt_freestack(stack);
    pfree(key);
    return is_unique;
}

/* ----------------------------------------------------------------
 * Adding to a page
 * ----------------------------------------------------------------
 */

/* Adds the tuple, or its 8-byte minus-infinity form when it becomes the first data item. */
static bool
_bt_add_item_to_page(Page page, Size size, IndexTuple tuple, OffsetNumber offset,
                     bool new_first_data_item)
{
    IndexTupleData minus_infinity;
    if (new_first_data_item) {
        minus_infinity = *tuple;
        minus_infinity.info = (uint16) sizeof(IndexTupleData);
        BTreeTupleSetNAtts(&minus_infinity, 0, false);
        tuple = &minus_infinity;
        size = sizeof(IndexTupleData);
    }
    return PageAddItem(page, tuple, size, offset, false, false) != InvalidOffsetNumber;
}

static void
fill_metadata(char *out, const BTMetaData *meta)
{
    xl_btree_metadata md;
    md.version = meta->version;
    md.root = meta->root;
    md.level = meta->level;
    md.fastroot = meta->fastroot;
    md.fastlevel = meta->fastlevel;
    md.last_cleanup_num_delpages = meta->last_cleanup_num_delpages;
    md.allequalimage = meta->allequalimage;
    btree_encode_metadata(out, &md);
}

/* Splits the page; returns the new right page, locked like the left one. */
static Buffer
_bt_split(Relation index, Relation heap, BTInsertionKey key, Buffer buffer, Buffer child,
          OffsetNumber new_offset, Size new_size, IndexTuple new_tuple,
          IndexTuple original_new_tuple, IndexTuple new_posting, uint16 postingoff)
{
    Page old_page = BufferGetPage(buffer);
    BTPageSpecial *old_special = BTPageGetSpecial(old_page);
    BlockNumber old_block = BufferGetBlockNumber(buffer);
    bool is_leaf = P_ISLEAF(old_special);
    OffsetNumber max_offset = PageGetMaxOffsetNumber(old_page);
    /* With a posting list split, the posting tuple before the new one is replaced. */
    OffsetNumber posting_offset = postingoff != 0 ? (OffsetNumber) (new_offset - 1)
                                                  : InvalidOffsetNumber;

    bool new_on_left;
    OffsetNumber first_right_offset =
        _bt_findsplitloc(index, old_page, new_offset, new_size, new_tuple, &new_on_left);

    auto item_at = [&](OffsetNumber offset) -> IndexTuple {
        if (offset == posting_offset)
            return new_posting;
        return (IndexTuple) PageGetItem(old_page, PageGetItemId(old_page, offset));
    };

    Page left_page = PageGetTempPage(old_page);
    _bt_pageinit(left_page, BLCKSZ);
    PageSetLSN(left_page, PageGetLSN(old_page));
    BTPageSpecial *left_special = BTPageGetSpecial(left_page);
    uint16 kept_flags = old_special->flags &
                        (uint16) ~(BTPAGE_ROOT | BTPAGE_SPLIT_END | BTPAGE_HAS_GARBAGE);
    left_special->flags = kept_flags | BTPAGE_INCOMPLETE_SPLIT;
    left_special->left_link = old_special->left_link;
    left_special->level = old_special->level;

    IndexTuple first_right = !new_on_left && new_offset == first_right_offset
                                 ? new_tuple
                                 : item_at(first_right_offset);
    IndexTuple left_high_key;
    if (is_leaf) {
        IndexTuple last_left = new_on_left && new_offset == first_right_offset
                                   ? new_tuple
                                   : item_at((OffsetNumber) (first_right_offset - 1));
        left_high_key = _bt_truncate(index, last_left, first_right, key);
    } else
        left_high_key = first_right;
    if (PageAddItem(left_page, left_high_key, MAXALIGN(IndexTupleSize(left_high_key)), P_HIKEY,
                    false, false) == InvalidOffsetNumber)
        elog(ERROR, "failed to add high key to the left sibling while splitting block %u of "
                    "index \"%s\"",
             old_block, RelationGetRelationName(index));

    Buffer right = _bt_allocbuf(index, heap);
    Page right_page = BufferGetPage(right);
    BlockNumber right_block = BufferGetBlockNumber(right);
    BTPageSpecial *right_special = BTPageGetSpecial(right_page);

    /* From here on no half-built right page may stay behind an error. */
    auto fail = [&](const char *what) {
        memset(right_page, 0, BLCKSZ);
        elog(ERROR, "failed to add %s while splitting block %u of index \"%s\"", what, old_block,
             RelationGetRelationName(index));
    };

    left_special->right_link = right_block;
    left_special->cycle_id = _bt_vacuum_cycleid(index);
    right_special->flags = kept_flags;
    right_special->left_link = old_block;
    right_special->right_link = old_special->right_link;
    right_special->level = old_special->level;
    right_special->cycle_id = left_special->cycle_id;

    OffsetNumber next_left = P_FIRSTKEY;
    OffsetNumber next_right = P_HIKEY;
    if (!P_RIGHTMOST(old_special)) {
        ItemId high_key = PageGetItemId(old_page, P_HIKEY);
        if (PageAddItem(right_page, PageGetItem(old_page, high_key), (high_key)->length,
                        P_HIKEY, false, false) == InvalidOffsetNumber)
            fail("high key to the right sibling");
        next_right = P_FIRSTKEY;
    }
    /* An internal right page starts with a minus-infinity downlink. */
    OffsetNumber minus_infinity_offset = is_leaf ? InvalidOffsetNumber : next_right;

    for (OffsetNumber offset = P_FIRSTDATAKEY(old_special); offset <= max_offset; offset++) {
        IndexTuple item = item_at(offset);
        Size item_size = MAXALIGN(IndexTupleSize(item));

        if (offset == new_offset) {
            if (new_on_left) {
                if (!_bt_add_item_to_page(left_page, new_size, new_tuple, next_left, false))
                    fail("new item to the left sibling");
                next_left++;
            } else {
                if (!_bt_add_item_to_page(right_page, new_size, new_tuple, next_right,
                                          next_right == minus_infinity_offset))
                    fail("new item to the right sibling");
                next_right++;
            }
        }
        if (offset < first_right_offset) {
            if (!_bt_add_item_to_page(left_page, item_size, item, next_left, false))
                fail("old item to the left sibling");
            next_left++;
        } else {
            if (!_bt_add_item_to_page(right_page, item_size, item, next_right,
                                      next_right == minus_infinity_offset))
                fail("old item to the right sibling");
            next_right++;
        }
    }
    if (new_offset > max_offset) {
        if (!_bt_add_item_to_page(right_page, new_size, new_tuple, next_right,
                                  next_right == minus_infinity_offset))
            fail("new item to the right sibling");
    }

    Buffer sibling = InvalidBuffer;
    BTPageSpecial *sibling_special = nullptr;
    if (!P_RIGHTMOST(old_special)) {
        sibling = _bt_getbuf(index, old_special->right_link, BT_WRITE);
        sibling_special = BTPageGetSpecial(BufferGetPage(sibling));
        if (sibling_special->left_link != old_block) {
            memset(right_page, 0, BLCKSZ);
            ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                            errmsg("right sibling's left-link doesn't match: block %u links to "
                                   "%u instead of expected %u in index \"%s\"",
                                   old_special->right_link, sibling_special->left_link,
                                   old_block, RelationGetRelationName(index))));
        }
        if (sibling_special->cycle_id != right_special->cycle_id)
            right_special->flags |= BTPAGE_SPLIT_END;
    }

    START_CRIT_SECTION();
    PageRestoreTempPage(left_page, old_page);
    MarkBufferDirty(buffer);
    MarkBufferDirty(right);
    if (sibling != InvalidBuffer) {
        sibling_special->left_link = right_block;
        MarkBufferDirty(sibling);
    }
    if (!is_leaf) {
        BTPageGetSpecial(BufferGetPage(child))->flags &= (uint16) ~BTPAGE_INCOMPLETE_SPLIT;
        MarkBufferDirty(child);
    }

    if (BTRelationNeedsWAL(index)) {
        xl_btree_split record;
        record.level = old_special->level;
        record.firstrightoff = first_right_offset;
        record.newitemoff = new_offset;
        /* Replay needs the posting position only when the posting list stayed left. */
        record.postingoff = posting_offset != InvalidOffsetNumber &&
                                    posting_offset < first_right_offset
                                ? postingoff
                                : 0;
        char body[SizeOfBtreeSplit];
        btree_encode_split(body, &record);

        XLogBeginInsert();
        XLogRegisterData(body, SizeOfBtreeSplit);
        XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
        XLogRegisterBuffer(1, right, REGBLK_WILL_INIT);
        if (sibling != InvalidBuffer)
            XLogRegisterBuffer(2, sibling, REGBLK_STANDARD);
        if (!is_leaf)
            XLogRegisterBuffer(3, child, REGBLK_STANDARD);

        if (new_on_left && record.postingoff == 0)
            XLogRegisterBufData(0, new_tuple, (uint32) new_size);
        else if (record.postingoff != 0)
            XLogRegisterBufData(0, original_new_tuple, (uint32) new_size);
        IndexTuple logged_high_key =
            is_leaf ? left_high_key
                    : (IndexTuple) PageGetItem(old_page, PageGetItemId(old_page, P_HIKEY));
        XLogRegisterBufData(0, logged_high_key, MAXALIGN(IndexTupleSize(logged_high_key)));
        PageHeader right_header = page_header(right_page);
        XLogRegisterBufData(1, right_page + right_header->upper,
                            right_header->special - right_header->upper);

        XLogRecPtr recptr =
            XLogInsert(RM_BTREE_ID, new_on_left ? XLOG_BTREE_SPLIT_L : XLOG_BTREE_SPLIT_R);
        PageSetLSN(old_page, recptr);
        PageSetLSN(right_page, recptr);
        if (sibling != InvalidBuffer)
            PageSetLSN(BufferGetPage(sibling), recptr);
        if (!is_leaf)
            PageSetLSN(BufferGetPage(child), recptr);
    }
    END_CRIT_SECTION();

    if (sibling != InvalidBuffer)
        _bt_relbuf(index, sibling);
    if (!is_leaf)
        _bt_relbuf(index, child);
    if (is_leaf)
        pfree(left_high_key);
    return right;
}

/* A new root above the two halves of a split root; returned locked. */
static Buffer
_bt_newlevel(Relation index, Relation heap, Buffer left, Buffer right)
{
    BlockNumber left_block = BufferGetBlockNumber(left);
    BlockNumber right_block = BufferGetBlockNumber(right);
    Page left_page = BufferGetPage(left);
    BTPageSpecial *left_special = BTPageGetSpecial(left_page);

    Buffer root = _bt_allocbuf(index, heap);
    Page root_page = BufferGetPage(root);
    BlockNumber root_block = BufferGetBlockNumber(root);
    Buffer metabuf = _bt_getbuf(index, BTREE_METAPAGE, BT_WRITE);
    Page metapage = BufferGetPage(metabuf);
    BTMetaData *meta = BTPageGetMeta(metapage);

    IndexTupleData left_item;
    left_item.info = (uint16) sizeof(IndexTupleData);
    ItemPointerSet(&left_item.tid, left_block, 0);
    BTreeTupleSetNAtts(&left_item, 0, false);

    ItemId high_key = PageGetItemId(left_page, P_HIKEY);
    Size right_item_size = (high_key)->length;
    IndexTuple right_item = CopyIndexTuple((IndexTuple) PageGetItem(left_page, high_key));
    BTreeTupleSetDownLink(right_item, right_block);

    START_CRIT_SECTION();
    if (meta->version < BTREE_NOVAC_VERSION)
        _bt_upgrademetapage(metapage);
    BTPageSpecial *root_special = BTPageGetSpecial(root_page);
    root_special->left_link = root_special->right_link = P_NONE;
    root_special->flags = BTPAGE_ROOT;
    root_special->level = left_special->level + 1;
    root_special->cycle_id = 0;
    meta->root = meta->fastroot = root_block;
    meta->level = meta->fastlevel = root_special->level;

    if (PageAddItem(root_page, &left_item, sizeof(left_item), P_HIKEY, false, false) ==
        InvalidOffsetNumber)
        elog(PANIC, "failed to add leftkey to new root page while splitting block %u of index "
                    "\"%s\"",
             left_block, RelationGetRelationName(index));
    if (PageAddItem(root_page, right_item, right_item_size, P_FIRSTKEY, false, false) ==
        InvalidOffsetNumber)
        elog(PANIC, "failed to add rightkey to new root page while splitting block %u of index "
                    "\"%s\"",
             left_block, RelationGetRelationName(index));
    left_special->flags &= (uint16) ~BTPAGE_INCOMPLETE_SPLIT;
    MarkBufferDirty(left);
    MarkBufferDirty(root);
    MarkBufferDirty(metabuf);

    if (BTRelationNeedsWAL(index)) {
        xl_btree_newroot record = {root_block, root_special->level};
        char body[SizeOfBtreeNewroot];
        btree_encode_newroot(body, &record);
        char metadata[SizeOfBtreeMetadata];
        fill_metadata(metadata, meta);

        XLogBeginInsert();
        XLogRegisterData(body, SizeOfBtreeNewroot);
        XLogRegisterBuffer(0, root, REGBLK_WILL_INIT);
        XLogRegisterBuffer(1, left, REGBLK_STANDARD);
        XLogRegisterBuffer(2, metabuf, REGBLK_WILL_INIT | REGBLK_STANDARD);
        PageHeader root_header = page_header(root_page);
        XLogRegisterBufData(0, root_page + root_header->upper,
                            root_header->special - root_header->upper);
        XLogRegisterBufData(2, metadata, SizeOfBtreeMetadata);
        XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, XLOG_BTREE_NEWROOT);
        PageSetLSN(left_page, recptr);
        PageSetLSN(root_page, recptr);
        PageSetLSN(metapage, recptr);
    }
    END_CRIT_SECTION();

    _bt_relbuf(index, metabuf);
    pfree(right_item);
    return root;
}

static void
_bt_insertonpg(Relation index, Relation heap, BTInsertionKey key, Buffer buffer, Buffer child,
               BTDescentStack stack, IndexTuple tuple, Size size, OffsetNumber offset,
               int postingoff, bool only_page)
{
    Page page = BufferGetPage(buffer);
    BTPageSpecial *special = BTPageGetSpecial(page);
    bool is_leaf = P_ISLEAF(special);
    bool is_root = P_ISROOT(special);
    bool is_rightmost = P_RIGHTMOST(special);
    bool is_only = P_LEFTMOST(special) && P_RIGHTMOST(special);
    IndexTuple old_posting = nullptr;
    IndexTuple original_tuple = nullptr;
    IndexTuple new_posting = nullptr;

    if (postingoff != 0) {
        ItemId item = PageGetItemId(page, offset);
        IndexTuple posting = (IndexTuple) PageGetItem(page, item);
        if (!BTreeTupleIsPosting(posting) || ItemIdIsDead(item))
            ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                            errmsg("table tid from new index tuple (%u,%u) overlaps with "
                                   "invalid duplicate tuple at offset %u of block %u in index "
                                   "\"%s\"",
                                   ItemPointerGetBlockNumberNoCheck(&tuple->tid),
                                   ItemPointerGetOffsetNumberNoCheck(&tuple->tid), offset,
                                   BufferGetBlockNumber(buffer),
                                   RelationGetRelationName(index))));
        old_posting = posting;
        original_tuple = tuple;
        tuple = CopyIndexTuple(original_tuple);
        new_posting = _bt_swap_posting(tuple, old_posting, postingoff);
        offset++;
    }

    if (PageGetFreeSpace(page) < size) {
        Buffer right = _bt_split(index, heap, key, buffer, child, offset, size, tuple,
                                 original_tuple, new_posting, (uint16) postingoff);
        PredicateLockPageSplit(index, BufferGetBlockNumber(buffer), BufferGetBlockNumber(right));
        _bt_insert_parent(index, heap, buffer, right, stack, is_root, is_only);
    } else {
        Buffer metabuf = InvalidBuffer;
        BTMetaData *meta = nullptr;
        if (only_page) {
            metabuf = _bt_getbuf(index, BTREE_METAPAGE, BT_WRITE);
            meta = BTPageGetMeta(BufferGetPage(metabuf));
            if (meta->fastlevel >= special->level) {
                _bt_relbuf(index, metabuf);
                metabuf = InvalidBuffer;
            }
        }

        START_CRIT_SECTION();
        if (postingoff != 0)
            memcpy(old_posting, new_posting, MAXALIGN(IndexTupleSize(new_posting)));
        if (PageAddItem(page, tuple, size, offset, false, false) == InvalidOffsetNumber)
            elog(PANIC, "failed to add new item to block %u in index \"%s\"",
                 BufferGetBlockNumber(buffer), RelationGetRelationName(index));
        MarkBufferDirty(buffer);
        if (metabuf != InvalidBuffer) {
            if (meta->version < BTREE_NOVAC_VERSION)
                _bt_upgrademetapage(BufferGetPage(metabuf));
            meta->fastroot = BufferGetBlockNumber(buffer);
            meta->fastlevel = special->level;
            MarkBufferDirty(metabuf);
        }
        if (!is_leaf) {
            BTPageGetSpecial(BufferGetPage(child))->flags &= (uint16) ~BTPAGE_INCOMPLETE_SPLIT;
            MarkBufferDirty(child);
        }

        if (BTRelationNeedsWAL(index)) {
            xl_btree_insert record = {offset};
            char body[SizeOfBtreeInsert];
            btree_encode_insert(body, &record);
            char metadata[SizeOfBtreeMetadata];
            uint16 logged_postingoff = (uint16) postingoff;
            uint8 info;

            XLogBeginInsert();
            XLogRegisterData(body, SizeOfBtreeInsert);
            if (is_leaf)
                info = postingoff == 0 ? XLOG_BTREE_INSERT_LEAF : XLOG_BTREE_INSERT_POST;
            else {
                info = XLOG_BTREE_INSERT_UPPER;
                XLogRegisterBuffer(1, child, REGBLK_STANDARD);
                if (metabuf != InvalidBuffer) {
                    info = XLOG_BTREE_INSERT_META;
                    fill_metadata(metadata, meta);
                    XLogRegisterBuffer(2, metabuf, REGBLK_WILL_INIT | REGBLK_STANDARD);
                    XLogRegisterBufData(2, metadata, SizeOfBtreeMetadata);
                }
            }
            XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
            if (postingoff == 0)
                XLogRegisterBufData(0, tuple, IndexTupleSize(tuple));
            else {
                /* Replay repeats the swap from the tuple as it came in. */
                XLogRegisterBufData(0, &logged_postingoff, sizeof(logged_postingoff));
                XLogRegisterBufData(0, original_tuple, IndexTupleSize(original_tuple));
            }
            XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, info);
            if (metabuf != InvalidBuffer)
                PageSetLSN(BufferGetPage(metabuf), recptr);
            if (!is_leaf)
                PageSetLSN(BufferGetPage(child), recptr);
            PageSetLSN(page, recptr);
        }
        END_CRIT_SECTION();

        if (metabuf != InvalidBuffer)
            _bt_relbuf(index, metabuf);
        if (!is_leaf)
            _bt_relbuf(index, child);

        BlockNumber cache_block = InvalidBlockNumber;
        if (is_leaf && is_rightmost && !is_root)
            cache_block = BufferGetBlockNumber(buffer);
        _bt_relbuf(index, buffer);
        /* Only worth it when skipping the descent saves reading internal pages. */
        if (cache_block != InvalidBlockNumber && _bt_getrootheight(index) >= 2)
            RelationGetSmgr(index)->target_block = cache_block;
    }

    if (postingoff != 0) {
        pfree(new_posting);
        pfree(tuple);
    }
}

/* ----------------------------------------------------------------
 * Downlinks
 * ----------------------------------------------------------------
 */

static void
_bt_insert_parent(Relation index, Relation heap, Buffer left, Buffer right,
                  BTDescentStack stack, bool was_root, bool was_only)
{
    if (was_root) {
        Buffer root = _bt_newlevel(index, heap, left, right);
        _bt_relbuf(index, root);
        _bt_relbuf(index, right);
        _bt_relbuf(index, left);
        return;
    }

    BlockNumber left_block = BufferGetBlockNumber(left);
    BlockNumber right_block = BufferGetBlockNumber(right);
    Page left_page = BufferGetPage(left);
    BTDescentStackData fake_stack;

    if (stack == nullptr) {
        /* The descent started at this level; a new level was added above since. */
        elog(DEBUG2, "concurrent ROOT page split");
        uint32 level = BTPageGetSpecial(left_page)->level;
        Buffer parent = _bt_get_endpoint(index, level + 1, false);
        fake_stack.block = BufferGetBlockNumber(parent);
        fake_stack.offset = InvalidOffsetNumber;
        fake_stack.parent = nullptr;
        stack = &fake_stack;
        _bt_relbuf(index, parent);
    }

    IndexTuple downlink =
        CopyIndexTuple((IndexTuple) PageGetItem(left_page, PageGetItemId(left_page, P_HIKEY)));
    BTreeTupleSetDownLink(downlink, right_block);

    Buffer parent = _bt_getstackbuf(index, heap, stack, left_block);
    _bt_relbuf(index, right);
    if (parent == InvalidBuffer)
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("failed to re-find parent key in index \"%s\" for split pages "
                               "%u/%u",
                               RelationGetRelationName(index), left_block, right_block)));

    _bt_insertonpg(index, heap, nullptr, parent, left, stack->parent, downlink,
                   MAXALIGN(IndexTupleSize(downlink)), (OffsetNumber) (stack->offset + 1), 0,
                   was_only);
    pfree(downlink);
}

Buffer
_bt_getstackbuf(Relation index, Relation heap, BTDescentStack stack, BlockNumber child)
{
    BlockNumber block = stack->block;
    OffsetNumber start = stack->offset;

    for (;;) {
        Buffer buffer = _bt_getbuf(index, block, BT_WRITE);
        Page page = BufferGetPage(buffer);
        BTPageSpecial *special = BTPageGetSpecial(page);

        if (P_INCOMPLETE_SPLIT(special)) {
            _bt_finish_split(index, heap, buffer, stack->parent);
            continue;
        }

        if (!P_IGNORE(special)) {
            OffsetNumber first = P_FIRSTDATAKEY(special);
            OffsetNumber max_offset = PageGetMaxOffsetNumber(page);
            if (start < first)
                start = first;
            if (start > max_offset)
                start = (OffsetNumber) (max_offset + 1);
            /* The downlink usually moved right, if anywhere: look there first. */
            for (OffsetNumber offset = start; offset <= max_offset; offset++) {
                IndexTuple item = (IndexTuple) PageGetItem(page, PageGetItemId(page, offset));
                if (BTreeTupleGetDownLink(item) == child) {
                    stack->block = block;
                    stack->offset = offset;
                    return buffer;
                }
            }
            for (int offset = start - 1; offset >= first; offset--) {
                IndexTuple item = (IndexTuple) PageGetItem(
                    page, PageGetItemId(page, (OffsetNumber) offset));
                if (BTreeTupleGetDownLink(item) == child) {
                    stack->block = block;
                    stack->offset = (OffsetNumber) offset;
                    return buffer;
                }
            }
        }

        if (P_RIGHTMOST(special)) {
            _bt_relbuf(index, buffer);
            return InvalidBuffer;
        }
        block = special->right_link;
        start = InvalidOffsetNumber;
        _bt_relbuf(index, buffer);
    }
}

void
_bt_finish_split(Relation index, Relation heap, Buffer left, BTDescentStack stack)
{
    BTPageSpecial *left_special = BTPageGetSpecial(BufferGetPage(left));
    Buffer right = _bt_getbuf(index, left_special->right_link, BT_WRITE);
    BTPageSpecial *right_special = BTPageGetSpecial(BufferGetPage(right));

    bool was_root = false;
    if (stack == nullptr) {
        Buffer metabuf = _bt_getbuf(index, BTREE_METAPAGE, BT_WRITE);
        was_root = BTPageGetMeta(BufferGetPage(metabuf))->root == BufferGetBlockNumber(left);
        _bt_relbuf(index, metabuf);
    }
    bool was_only = P_LEFTMOST(left_special) && P_RIGHTMOST(right_special);

    elog(DEBUG1, "finishing incomplete split of %u/%u", BufferGetBlockNumber(left),
         BufferGetBlockNumber(right));
    _bt_insert_parent(index, heap, left, right, stack, was_root, was_only);
}
