/*
 * nbtsearch.cpp
 *    B-tree search: the three-way comparison of an insertion key with a stored tuple, the
 *    binary searches of a page (for descent, for insertion with cached bounds, and inside a
 *    posting list), the descent from the root to a leaf, moving right past concurrent
 *    splits, and the edges of a level; then scans: choosing where a scan starts from its
 *    prepared keys, reading a leaf's matches into the scan's position and stepping to the
 *    next or previous leaf.
 *
 * Relies on the page access routines of nbtpage.cpp and, for write access, on finishing
 * incomplete splits (nbtinsert.cpp).
 *
 * Invariants:
 * - A descent holds one page lock at a time: the parent is released before the child is
 *   locked, so a child may have split meanwhile; _bt_moveright then follows right links by
 *   comparing the key with each high key.
 * - Truncated attributes and a missing heap TID of a pivot compare as minus infinity.
 * - Between calls a scan holds at most a pin on its current leaf (none when it reads
 *   without pins), never a lock; a backward step checks the left page against the page it
 *   came from, because that page may have split or been deleted meanwhile.
 */
#include "norvex.h"

#include "access/nbtree.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/predicate.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"

/* ----------------------------------------------------------------
 * Comparison
 * ----------------------------------------------------------------
 */

int32
_bt_compare(Relation index, BTInsertionKey key, Page page, OffsetNumber offset)
{
    TupleDesc desc = RelationGetDescr(index);
    BTPageSpecial *special = BTPageGetSpecial(page);

    /* The first data item of an internal page is minus infinity. */
    if (!P_ISLEAF(special) && offset == P_FIRSTDATAKEY(special))
        return 1;

    IndexTuple tuple = (IndexTuple) PageGetItem(page, PageGetItemId(page, offset));
    int tuple_atts = BTreeTupleGetNAtts(tuple, index);
    int compare_count = Min(tuple_atts, key->key_count);

    ScanKey scankey = key->keys;
    for (int i = 1; i <= compare_count; i++, scankey++) {
        bool isnull;
        Datum datum = index_getattr(tuple, scankey->attno, desc, &isnull);
        int32 result;

        if ((scankey->flags & SK_ISNULL) != 0) {
            if (isnull)
                result = 0;
            else if ((scankey->flags & SK_BT_NULLS_FIRST) != 0)
                result = -1;
            else
                result = 1;
        } else if (isnull) {
            result = (scankey->flags & SK_BT_NULLS_FIRST) != 0 ? 1 : -1;
        } else {
            /* The procedure compares the tuple (left) with the key (right): invert it. */
            result = DatumGetInt32(FunctionCall2Coll(&scankey->function, scankey->collation,
                                                     datum, scankey->argument));
            if ((scankey->flags & SK_BT_DESC) == 0)
                result = result < 0 ? 1 : -result;
        }
        if (result != 0)
            return result;
    }

    /* Truncated attributes are minus infinity: the key sorts after them. */
    if (key->key_count > tuple_atts)
        return 1;

    ItemPointer heap_tid = BTreeTupleGetHeapTID(tuple);
    if (key->scan_tid == nullptr) {
        if (!key->backward && key->key_count == tuple_atts && heap_tid == nullptr &&
            key->heapkeyspace)
            return 1;
        return 0;
    }

    if (heap_tid == nullptr)
        return 1;
    int32 result = ItemPointerCompare(key->scan_tid, heap_tid);
    if (result <= 0 || !BTreeTupleIsPosting(tuple))
        return result;
    /* A TID inside a posting list's range counts as equal. */
    return ItemPointerCompare(key->scan_tid, BTreeTupleGetMaxHeapTID(tuple)) > 0 ? 1 : 0;
}

/* ----------------------------------------------------------------
 * Binary searches
 * ----------------------------------------------------------------
 */

OffsetNumber
_bt_binsrch_page(Relation index, BTInsertionKey key, Buffer buffer)
{
    Page page = BufferGetPage(buffer);
    BTPageSpecial *special = BTPageGetSpecial(page);
    OffsetNumber low = P_FIRSTDATAKEY(special);
    OffsetNumber high = PageGetMaxOffsetNumber(page);

    if (high < low)
        return low;

    int32 cmpval = key->nextkey ? 0 : 1;
    high++; /* the search range is [low, high) */
    while (high > low) {
        OffsetNumber mid = (OffsetNumber) (low + (high - low) / 2);
        if (_bt_compare(index, key, page, mid) >= cmpval)
            low = (OffsetNumber) (mid + 1);
        else
            high = mid;
    }

    if (P_ISLEAF(special))
        return key->backward ? (OffsetNumber) (low - 1) : low;
    /* The last pivot less than the key (or less or equal with nextkey). */
    return (OffsetNumber) (low - 1);
}

int
_bt_binsrch_posting_list(BTInsertionKey key, Page page, OffsetNumber offset)
{
    ItemId item = PageGetItemId(page, offset);
    IndexTuple tuple = (IndexTuple) PageGetItem(page, item);
    if (!BTreeTupleIsPosting(tuple))
        return 0;
    if (ItemIdIsDead(item))
        return -1;

    int low = 0;
    int high = BTreeTupleGetNPosting(tuple);
    while (high > low) {
        int mid = low + (high - low) / 2;
        int32 result = ItemPointerCompare(key->scan_tid, BTreeTupleGetPostingN(tuple, mid));
        if (result > 0)
            low = mid + 1;
        else if (result < 0)
            high = mid;
        else
            return mid;
    }
    return low;
}

OffsetNumber
_bt_binsrch_insert(Relation index, BTInsertPosition position)
{
    BTInsertionKey key = position->key;
    Page page = BufferGetPage(position->buffer);
    BTPageSpecial *special = BTPageGetSpecial(page);
    OffsetNumber low, high;

    if (position->bounds_cached) {
        low = position->low_offset;
        high = position->strict_high_offset;
    } else {
        low = P_FIRSTDATAKEY(special);
        high = PageGetMaxOffsetNumber(page);
    }

    if (high < low) {
        position->low_offset = 0;
        position->strict_high_offset = 0;
        position->bounds_cached = false;
        return low;
    }

    if (!position->bounds_cached)
        high++;
    OffsetNumber strict_high = high;

    while (high > low) {
        OffsetNumber mid = (OffsetNumber) (low + (high - low) / 2);
        int32 result = _bt_compare(index, key, page, mid);
        if (result >= 1) {
            low = (OffsetNumber) (mid + 1);
            continue;
        }
        high = mid;
        if (result != 0) {
            strict_high = mid;
            continue;
        }
        if (key->scan_tid != nullptr) {
            /* Only one posting list can cover the new TID's place. */
            if (position->postingoff != 0)
                ereport(ERROR,
                        (errcode(ERRCODE_INDEX_CORRUPTED),
                         errmsg("table tid from new index tuple (%u,%u) cannot find insert "
                                "offset between offsets %u and %u of block %u in index \"%s\"",
                                ItemPointerGetBlockNumberNoCheck(key->scan_tid),
                                ItemPointerGetOffsetNumberNoCheck(key->scan_tid), low,
                                strict_high, BufferGetBlockNumber(position->buffer),
                                RelationGetRelationName(index))));
            position->postingoff = (int16) _bt_binsrch_posting_list(key, page, mid);
        }
    }

    position->low_offset = low;
    position->strict_high_offset = strict_high;
    position->bounds_cached = true;
    return low;
}

/* ----------------------------------------------------------------
 * Descent
 * ----------------------------------------------------------------
 */

Buffer
_bt_moveright(Relation index, Relation heap, BTInsertionKey key, Buffer buffer, bool for_update,
              BTDescentStack stack, int access)
{
    int32 cmpval = key->nextkey ? 0 : 1;

    for (;;) {
        Page page = BufferGetPage(buffer);
        BTPageSpecial *special = BTPageGetSpecial(page);
        if (P_RIGHTMOST(special))
            break;

        if (for_update && P_INCOMPLETE_SPLIT(special)) {
            BlockNumber block = BufferGetBlockNumber(buffer);
            if (access == BT_READ) {
                _bt_unlockbuf(index, buffer);
                _bt_lockbuf(index, buffer, BT_WRITE);
            }
            if (P_INCOMPLETE_SPLIT(BTPageGetSpecial(BufferGetPage(buffer))))
                _bt_finish_split(index, heap, buffer, stack);
            else
                _bt_relbuf(index, buffer);
            buffer = _bt_getbuf(index, block, access);
            continue;
        }

        if (P_IGNORE(special) || _bt_compare(index, key, page, P_HIKEY) >= cmpval) {
            buffer = _bt_relandgetbuf(index, buffer, special->right_link, access);
            continue;
        }
        break;
    }

    if (P_IGNORE(BTPageGetSpecial(BufferGetPage(buffer))))
        elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(index));
    return buffer;
}

BTDescentStack
_bt_search(Relation index, Relation heap, BTInsertionKey key, Buffer *buffer_out, int access)
{
    BTDescentStack stack = nullptr;
    int page_access = BT_READ;

    Buffer buffer = _bt_getroot(index, heap, access);
    if (buffer == InvalidBuffer) {
        *buffer_out = InvalidBuffer;
        return nullptr;
    }

    for (;;) {
        buffer = _bt_moveright(index, heap, key, buffer, access == BT_WRITE, stack, page_access);
        Page page = BufferGetPage(buffer);
        BTPageSpecial *special = BTPageGetSpecial(page);
        if (P_ISLEAF(special))
            break;

        OffsetNumber offset = _bt_binsrch_page(index, key, buffer);
        IndexTuple pivot = (IndexTuple) PageGetItem(page, PageGetItemId(page, offset));
        BlockNumber child = BTreeTupleGetDownLink(pivot);

        BTDescentStack entry = (BTDescentStack) palloc(sizeof(BTDescentStackData));
        entry->block = BufferGetBlockNumber(buffer);
        entry->offset = offset;
        entry->parent = stack;
        stack = entry;

        /* Leaves are locked for writing directly, so no lock upgrade is needed there. */
        if (special->level == 1 && access == BT_WRITE)
            page_access = BT_WRITE;
        buffer = _bt_relandgetbuf(index, buffer, child, page_access);
    }

    /* The root itself is a leaf and was read-locked: trade the lock and look again. */
    if (access == BT_WRITE && page_access == BT_READ) {
        _bt_unlockbuf(index, buffer);
        _bt_lockbuf(index, buffer, BT_WRITE);
        buffer = _bt_moveright(index, heap, key, buffer, true, stack, BT_WRITE);
    }

    *buffer_out = buffer;
    return stack;
}

Buffer
_bt_get_endpoint(Relation index, uint32 level, bool rightmost)
{
    Buffer buffer = level == 0 ? _bt_getroot(index, nullptr, BT_READ) : _bt_gettrueroot(index);
    if (buffer == InvalidBuffer)
        return InvalidBuffer;

    for (;;) {
        Page page = BufferGetPage(buffer);
        BTPageSpecial *special = BTPageGetSpecial(page);
        while (P_IGNORE(special) || (rightmost && !P_RIGHTMOST(special))) {
            BlockNumber next = special->right_link;
            if (next == P_NONE)
                elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(index));
            buffer = _bt_relandgetbuf(index, buffer, next, BT_READ);
            page = BufferGetPage(buffer);
            special = BTPageGetSpecial(page);
        }

        if (special->level == level)
            return buffer;
        if (special->level < level)
            ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                            errmsg("btree level %u not found in index \"%s\"", level,
                                   RelationGetRelationName(index))));

        OffsetNumber offset = rightmost ? PageGetMaxOffsetNumber(page) : P_FIRSTDATAKEY(special);
        IndexTuple pivot = (IndexTuple) PageGetItem(page, PageGetItemId(page, offset));
        buffer = _bt_relandgetbuf(index, buffer, BTreeTupleGetDownLink(pivot), BT_READ);
    }
}

/* ----------------------------------------------------------------
 * Scans: starting position, reading leaves, stepping between them
 * ----------------------------------------------------------------
 */

static bool _bt_read_next_leaf(IndexScanDescriptor scan, BlockNumber block,
                               BlockNumber last_block, ScanDirection direction, bool seized);

static inline void
invalidate_position(BTScanPosition *position)
{
    position->page = InvalidBlockNumber;
    position->buf = InvalidBuffer;
}

/* Drops the lock of the current leaf, and its pin too when the scan reads without pins. */
static void
_bt_release_leaf(IndexScanDescriptor scan)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    if (!so->unpin_after_read) {
        _bt_unlockbuf(scan->index_relation, so->curr.buf);
        return;
    }
    so->curr.page_lsn = PageGetLSN(BufferGetPage(so->curr.buf));
    _bt_relbuf(scan->index_relation, so->curr.buf);
    so->curr.buf = InvalidBuffer;
}

/* Saves one match; for index-only scans also a copy of the tuple in the workspace. */
static void
save_item(BTScanState *so, int slot, OffsetNumber offset, IndexTuple tuple,
          const ItemPointerData *heap_tid, int tuple_offset)
{
    BTScanPositionItem *item = &so->curr.items[slot];
    item->heap_tid = *heap_tid;
    item->index_offset = offset;
    item->tuple_offset = (LocationIndex) tuple_offset;
    (void) tuple;
}

/* Copies the tuple (without its posting list) into the workspace; its offset there. */
static int
copy_tuple(BTScanState *so, IndexTuple tuple)
{
    if (so->curr_workspace == nullptr)
        return 0;
    Size size = IndexTupleSize(tuple);
    if (BTreeTupleIsPosting(tuple))
        size = BTreeTupleGetPostingOffset(tuple);
    int offset = so->curr.tuple_space_used;
    IndexTuple copy = (IndexTuple) (so->curr_workspace + offset);
    memcpy(copy, tuple, size);
    if (BTreeTupleIsPosting(tuple)) {
        /* The copy is a plain tuple of the shortened size. */
        copy->info &= ~(INDEX_SIZE_MASK | BT_TID_REUSED);
        copy->info |= (uint16) size;
    }
    so->curr.tuple_space_used += (int32) MAXALIGN(size);
    return offset;
}

/* Reads the matches of the locked and pinned page in curr; whether it holds any. */
static bool
_bt_read_leaf(IndexScanDescriptor scan, ScanDirection direction, OffsetNumber offset,
              bool first_page)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    Relation index = scan->index_relation;
    Page page = BufferGetPage(so->curr.buf);
    BTPageSpecial *special = BTPageGetSpecial(page);
    bool has_arrays = so->array_count > 0;
    int attribute_count = IndexRelationGetNumberOfAttributes(index);
    bool forward = ScanDirectionIsForward(direction);

    so->curr.page = BufferGetBlockNumber(so->curr.buf);
    so->curr.left_page = special->left_link;
    so->curr.right_page = special->right_link;
    so->curr.dir = direction;
    so->curr.tuple_space_used = 0;
    if (scan->parallel_scan != nullptr)
        _bt_parallel_release(scan, forward ? special->right_link : special->left_link,
                             so->curr.page);
    PredicateLockPage(index, so->curr.page, scan->snapshot);

    BTLeafReadState state = {};
    state.first_data_offset = P_FIRSTDATAKEY(special);
    state.last_data_offset = PageGetMaxOffsetNumber(page);
    state.page = page;
    state.primscan_first_page = first_page;
    state.may_continue = true;
    state.dir = direction;

    if (has_arrays) {
        if (forward) {
            if (!P_RIGHTMOST(special))
                state.boundary_tuple =
                    (IndexTuple) PageGetItem(page, PageGetItemId(page, P_HIKEY));
            if (so->behind && state.boundary_tuple != nullptr &&
                !_bt_scanbehind_checkkeys(scan, direction, state.boundary_tuple)) {
                so->curr.may_go_right = false;
                so->primscan_needed = true;
                if (scan->parallel_scan != nullptr)
                    _bt_parallel_primscan_schedule(scan, so->curr.page);
                return false;
            }
        } else {
            if (!P_LEFTMOST(special) && state.first_data_offset <= state.last_data_offset)
                state.boundary_tuple = (IndexTuple) PageGetItem(
                    page, PageGetItemId(page, state.first_data_offset));
            if (so->behind && state.boundary_tuple != nullptr &&
                !_bt_scanbehind_checkkeys(scan, direction, state.boundary_tuple)) {
                so->curr.may_go_left = false;
                so->primscan_needed = true;
                if (scan->parallel_scan != nullptr)
                    _bt_parallel_primscan_schedule(scan, so->curr.page);
                return false;
            }
        }
        so->behind = false;
        so->behind_opposite_check = false;
    }

    /* Later pages of a primitive scan may skip the keys the whole page satisfies. */
    if (!first_page && state.last_data_offset > state.first_data_offset)
        _bt_set_startikey(scan, &state);

    int count = 0;
    if (forward) {
        OffsetNumber current = Max(offset, state.first_data_offset);
        while (current <= state.last_data_offset) {
            ItemId item_id = PageGetItemId(page, current);
            if (scan->ignore_killed_tuples && ItemIdIsDead(item_id)) {
                current++;
                continue;
            }
            IndexTuple tuple = (IndexTuple) PageGetItem(page, item_id);
            state.offset = current;
            bool matches = _bt_checkkeys(scan, &state, has_arrays, tuple, attribute_count);
            if (has_arrays && state.skip_to != 0) {
                current = state.skip_to;
                state.skip_to = 0;
                if (!matches)
                    continue;
            }
            if (matches) {
                int tuple_offset = copy_tuple(so, tuple);
                if (!BTreeTupleIsPosting(tuple)) {
                    save_item(so, count++, state.offset, tuple, &tuple->tid, tuple_offset);
                } else {
                    for (int i = 0; i < BTreeTupleGetNPosting(tuple); i++)
                        save_item(so, count++, state.offset, tuple,
                                  BTreeTupleGetPostingN(tuple, i), tuple_offset);
                }
            }
            if (!state.may_continue)
                break;
            if (current == state.offset)
                current++;
        }

        if (state.may_continue && !so->behind && !P_RIGHTMOST(special)) {
            IndexTuple high_key = (IndexTuple) PageGetItem(page, PageGetItemId(page, P_HIKEY));
            if (state.treat_all_non_required)
                _bt_start_array_keys(scan, direction);
            state.offset = P_HIKEY;
            state.first_key_to_check = 0;
            state.treat_all_non_required = false;
            _bt_checkkeys(scan, &state, has_arrays, high_key,
                          BTreeTupleGetNAtts(high_key, index));
        }
        if (!state.may_continue)
            so->curr.may_go_right = false;
        so->curr.low_slot = 0;
        so->curr.high_slot = count - 1;
        so->curr.cursor = 0;
    } else {
        int slot = BT_MAX_TIDS_PER_PAGE;
        int current = Min((int) offset, (int) state.last_data_offset);
        while (current >= (int) state.first_data_offset) {
            ItemId item_id = PageGetItemId(page, (OffsetNumber) current);
            bool alive = true;
            if (scan->ignore_killed_tuples && ItemIdIsDead(item_id)) {
                /* The first data item is still checked, so the scan can stop here. */
                if (current > (int) state.first_data_offset) {
                    current--;
                    continue;
                }
                alive = false;
            }
            IndexTuple tuple = (IndexTuple) PageGetItem(page, item_id);
            if (has_arrays && state.treat_all_non_required &&
                current == (int) state.first_data_offset) {
                _bt_start_array_keys(scan, direction);
                state.treat_all_non_required = false;
                state.first_key_to_check = 0;
            }
            state.offset = (OffsetNumber) current;
            bool matches = _bt_checkkeys(scan, &state, has_arrays, tuple, attribute_count);
            if (has_arrays && so->behind)
                break;
            if (has_arrays && state.skip_to != 0) {
                current = state.skip_to;
                state.skip_to = 0;
                if (!matches)
                    continue;
            }
            if (matches && alive) {
                int tuple_offset = copy_tuple(so, tuple);
                if (!BTreeTupleIsPosting(tuple)) {
                    save_item(so, --slot, state.offset, tuple, &tuple->tid, tuple_offset);
                } else {
                    int posting_count = BTreeTupleGetNPosting(tuple);
                    slot -= posting_count;
                    for (int i = 0; i < posting_count; i++)
                        save_item(so, slot + i, state.offset, tuple,
                                  BTreeTupleGetPostingN(tuple, i), tuple_offset);
                }
            }
            if (!state.may_continue) {
                so->curr.may_go_left = false;
                break;
            }
            if (current == (int) state.offset)
                current--;
        }
        count = BT_MAX_TIDS_PER_PAGE - slot;
        so->curr.low_slot = slot;
        so->curr.high_slot = BT_MAX_TIDS_PER_PAGE - 1;
        so->curr.cursor = BT_MAX_TIDS_PER_PAGE - 1;
    }
    return count > 0;
}

/* Sets the descriptor's result from the item at the cursor. */
static void
_bt_return_current_item(IndexScanDescriptor scan)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    BTScanPositionItem *item = &so->curr.items[so->curr.cursor];
    scan->heap_tid = item->heap_tid;
    if (so->curr_workspace != nullptr)
        scan->index_tuple = (IndexTuple) (so->curr_workspace + item->tuple_offset);
}

/*
 * Locks the left sibling of last_block, starting from *block (the left link as read);
 * follows splits and deletions since. InvalidBuffer when there is no left page anymore.
 */
static Buffer
_bt_lock_and_validate_left(Relation index, BlockNumber *block, BlockNumber last_block)
{
    BlockNumber start = *block;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        Buffer buffer = _bt_getbuf(index, *block, BT_READ);
        Page page = BufferGetPage(buffer);
        BTPageSpecial *special = BTPageGetSpecial(page);
        for (int steps = 0;; steps++) {
            if (!P_ISDELETED(special) && special->right_link == last_block)
                return buffer;
            if (P_RIGHTMOST(special) || steps >= 4)
                break;
            *block = special->right_link;
            buffer = _bt_relandgetbuf(index, buffer, *block, BT_READ);
            page = BufferGetPage(buffer);
            special = BTPageGetSpecial(page);
        }

        /* Back to where the scan came from: it may itself have been deleted. */
        buffer = _bt_relandgetbuf(index, buffer, last_block, BT_READ);
        page = BufferGetPage(buffer);
        special = BTPageGetSpecial(page);
        if (P_ISDELETED(special)) {
            for (;;) {
                if (P_RIGHTMOST(special))
                    elog(ERROR, "fell off the end of index \"%s\"",
                         RelationGetRelationName(index));
                last_block = special->right_link;
                buffer = _bt_relandgetbuf(index, buffer, last_block, BT_READ);
                page = BufferGetPage(buffer);
                special = BTPageGetSpecial(page);
                if (!P_ISDELETED(special))
                    break;
            }
        } else if (special->left_link == start) {
            elog(ERROR, "could not find left sibling of block %u in index \"%s\"", last_block,
                 RelationGetRelationName(index));
        }
        if (P_LEFTMOST(special)) {
            _bt_relbuf(index, buffer);
            return InvalidBuffer;
        }
        *block = special->left_link;
        start = *block;
        _bt_relbuf(index, buffer);
    }
}

/* Leaves the current page (marks dead items, saves a pending mark) and reads the next. */
static bool
_bt_step_leaf(IndexScanDescriptor scan, ScanDirection direction)
{
    BTScanState *so = (BTScanState *) scan->am_state;

    _bt_killitems(scan);

    if (so->mark_on_page >= 0) {
        if (BTScanPosIsPinned(so->curr))
            IncrBufferRefCount(so->curr.buf);
        memcpy(&so->mark, &so->curr,
               offsetof(BTScanPosition, items) +
                   (so->curr.high_slot + 1) * sizeof(BTScanPositionItem));
        if (so->mark_workspace != nullptr)
            memcpy(so->mark_workspace, so->curr_workspace, so->curr.tuple_space_used);
        so->mark.cursor = so->mark_on_page;
        so->mark_on_page = -1;
        if (so->primscan_needed) {
            if (ScanDirectionIsForward((ScanDirection) so->curr.dir))
                so->mark.may_go_right = true;
            else
                so->mark.may_go_left = true;
        }
    }

    if (BTScanPosIsPinned(so->curr)) {
        ReleaseBuffer(so->curr.buf);
        so->curr.buf = InvalidBuffer;
    }
    BlockNumber block = ScanDirectionIsForward(direction) ? so->curr.right_page
                                                          : so->curr.left_page;
    BlockNumber last_block = so->curr.page;
    if (so->curr.dir != direction)
        so->primscan_needed = false;
    return _bt_read_next_leaf(scan, block, last_block, direction, false);
}

static bool
_bt_read_next_leaf(IndexScanDescriptor scan, BlockNumber block, BlockNumber last_block,
                   ScanDirection direction, bool seized)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    Relation index = scan->index_relation;
    bool forward = ScanDirectionIsForward(direction);

    if (forward)
        so->curr.may_go_left = true;
    else
        so->curr.may_go_right = true;

    for (;;) {
        bool may_go = forward ? so->curr.may_go_right : so->curr.may_go_left;
        if (block == P_NONE || !may_go) {
            invalidate_position(&so->curr);
            _bt_parallel_done(scan);
            return false;
        }
        if (scan->parallel_scan != nullptr && !seized) {
            if (!_bt_parallel_seize(scan, &block, &last_block, false)) {
                invalidate_position(&so->curr);
                return false;
            }
            if (block == P_NONE) {
                invalidate_position(&so->curr);
                _bt_parallel_done(scan);
                return false;
            }
        }

        if (forward) {
            CHECK_FOR_INTERRUPTS();
            so->curr.buf = _bt_getbuf(index, block, BT_READ);
        } else {
            so->curr.buf = _bt_lock_and_validate_left(index, &block, last_block);
            if (so->curr.buf == InvalidBuffer) {
                invalidate_position(&so->curr);
                _bt_parallel_done(scan);
                return false;
            }
        }

        Page page = BufferGetPage(so->curr.buf);
        BTPageSpecial *special = BTPageGetSpecial(page);
        if (!P_IGNORE(special)) {
            OffsetNumber start = forward ? P_FIRSTDATAKEY(special) : PageGetMaxOffsetNumber(page);
            if (_bt_read_leaf(scan, direction, start, seized))
                break;
            last_block = block;
            block = forward ? so->curr.right_page : so->curr.left_page;
        } else {
            last_block = block;
            block = forward ? special->right_link : special->left_link;
            if (scan->parallel_scan != nullptr)
                _bt_parallel_release(scan, block, last_block);
        }
        _bt_relbuf(index, so->curr.buf);
        so->curr.buf = InvalidBuffer;
        seized = false;
    }

    _bt_release_leaf(scan);
    return true;
}

/* Reads the leaf where a descent ended, stepping on when it holds no match. */
static bool
_bt_read_first_leaf(IndexScanDescriptor scan, OffsetNumber offset, ScanDirection direction)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    so->killed_count = 0;
    so->mark_on_page = -1;
    if (so->primscan_needed) {
        so->curr.may_go_left = true;
        so->curr.may_go_right = true;
        so->primscan_needed = false;
    } else {
        so->curr.may_go_left = !ScanDirectionIsForward(direction);
        so->curr.may_go_right = ScanDirectionIsForward(direction);
    }

    if (_bt_read_leaf(scan, direction, offset, true)) {
        _bt_release_leaf(scan);
        _bt_return_current_item(scan);
        return true;
    }
    _bt_unlockbuf(scan->index_relation, so->curr.buf);
    if (!_bt_step_leaf(scan, direction))
        return false;
    _bt_return_current_item(scan);
    return true;
}

/* Starts from the first (forward) or last (backward) leaf. */
static bool
_bt_endpoint(IndexScanDescriptor scan, ScanDirection direction)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    Relation index = scan->index_relation;
    Buffer buffer = _bt_get_endpoint(index, 0, ScanDirectionIsBackward(direction));
    if (buffer == InvalidBuffer) {
        PredicateLockRelation(index, scan->snapshot);
        _bt_parallel_done(scan);
        return false;
    }
    Page page = BufferGetPage(buffer);
    BTPageSpecial *special = BTPageGetSpecial(page);
    OffsetNumber start;
    if (ScanDirectionIsForward(direction))
        start = P_FIRSTDATAKEY(special);
    else if (ScanDirectionIsBackward(direction))
        start = PageGetMaxOffsetNumber(page);
    else
        elog(ERROR, "invalid scan direction: %d", (int) direction);
    so->curr.buf = buffer;
    return _bt_read_first_leaf(scan, start, direction);
}

bool
_bt_first(IndexScanDescriptor scan, ScanDirection direction)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    Relation index = scan->index_relation;
    bool forward = ScanDirectionIsForward(direction);

    _bt_preprocess_keys(scan);
    if (!so->quals_possible) {
        _bt_parallel_done(scan);
        return false;
    }

    if (scan->parallel_scan != nullptr) {
        BlockNumber block;
        BlockNumber last_block;
        if (!_bt_parallel_seize(scan, &block, &last_block, true))
            return false;
        if (so->array_count > 0 && !so->primscan_needed)
            _bt_start_array_keys(scan, direction);
        if (block != InvalidBlockNumber) {
            if (!_bt_read_next_leaf(scan, block, last_block, direction, true))
                return false;
            _bt_return_current_item(scan);
            return true;
        }
    } else if (so->array_count > 0 && !so->primscan_needed) {
        _bt_start_array_keys(scan, direction);
    }

    so->search_count++;
    if (scan->instrument != nullptr)
        scan->instrument->index_searches++;

    /* Choose the keys that position the scan, column by column. */
    ScanKey start_keys[INDEX_MAX_KEYS];
    int start_count = 0;
    ScanKeyData not_null_key;
    int total_strategy = 0;
    int key_index = 0;
    AttrNumber column = 1;

    while (key_index <= so->key_count) {
        ScanKey boundary = nullptr;
        ScanKey implies_not_null = nullptr;
        for (; key_index < so->key_count && so->keys[key_index].attno == column; key_index++) {
            ScanKey key = &so->keys[key_index];
            bool serves = key->strategy == BTEqualStrategyNumber ||
                          (!forward && (key->strategy == BTLessStrategyNumber ||
                                        key->strategy == BTLessEqualStrategyNumber)) ||
                          (forward && (key->strategy == BTGreaterStrategyNumber ||
                                       key->strategy == BTGreaterEqualStrategyNumber));
            if (serves) {
                if (boundary == nullptr)
                    boundary = key;
            } else if (implies_not_null == nullptr && (key->flags & SK_ISNULL) == 0) {
                implies_not_null = key;
            }
        }

        bool stop_after = false;
        if (boundary != nullptr && (boundary->flags & SK_BT_SKIP) != 0 &&
            (boundary->flags & (SK_BT_MINVAL | SK_BT_MAXVAL)) != 0) {
            BTArrayKey *array = nullptr;
            for (int i = 0; i < so->array_count; i++)
                if (&so->keys[so->arrays[i].key_index] == boundary)
                    array = &so->arrays[i];
            if (!array->has_null_element)
                implies_not_null = boundary;
            boundary = forward ? array->lower_bound : array->upper_bound;
        }
        if (boundary == nullptr && implies_not_null != nullptr) {
            bool nulls_first = (implies_not_null->flags & SK_BT_NULLS_FIRST) != 0;
            if (nulls_first == forward) {
                ScanKeyEntryInitialize(&not_null_key,
                                       SK_ISNULL | SK_SEARCHNOTNULL |
                                           (implies_not_null->flags &
                                            (SK_BT_DESC | SK_BT_NULLS_FIRST)),
                                       column,
                                       forward ? BTGreaterStrategyNumber : BTLessStrategyNumber,
                                       InvalidOid, InvalidOid, InvalidOid, (Datum) 0);
                boundary = &not_null_key;
            }
        }
        if (boundary == nullptr)
            break;
        start_keys[start_count++] = boundary;
        total_strategy = boundary->strategy;
        if (total_strategy == BTGreaterStrategyNumber || total_strategy == BTLessStrategyNumber)
            break;
        if ((boundary->flags & SK_BT_SKIP) != 0 &&
            (boundary->flags & (SK_BT_NEXT | SK_BT_PRIOR)) != 0) {
            total_strategy = forward ? BTGreaterStrategyNumber : BTLessStrategyNumber;
            stop_after = true;
        }
        if (stop_after || (boundary->flags & SK_ROW_HEADER) != 0)
            break;
        if (key_index >= so->key_count ||
            (so->keys[key_index].flags & (SK_BT_REQFWD | SK_BT_REQBKWD)) == 0)
            break;
        column = so->keys[key_index].attno;
        if (column != start_keys[start_count - 1]->attno + 1)
            break;
    }

    if (start_count == 0)
        return _bt_endpoint(scan, direction);

    /* Build the insertion key. */
    BTInsertionKeyData insertion;
    int insertion_count = 0;
    for (int i = 0; i < start_count; i++) {
        ScanKey key = start_keys[i];
        if ((key->flags & SK_ROW_HEADER) != 0) {
            ScanKey member = (ScanKey) DatumGetPointer(key->argument);
            insertion.keys[insertion_count++] = *member;
            insertion.keys[insertion_count - 1].strategy = InvalidStrategy;
            if ((member->flags & SK_ROW_END) == 0) {
                for (member++;; member++) {
                    bool required = (member->flags & (SK_BT_REQFWD | SK_BT_REQBKWD)) != 0;
                    if ((member->flags & SK_ISNULL) != 0) {
                        if (total_strategy == BTLessEqualStrategyNumber)
                            total_strategy = BTLessStrategyNumber;
                        else if (total_strategy == BTGreaterEqualStrategyNumber)
                            total_strategy = BTGreaterStrategyNumber;
                        break;
                    }
                    if (!required) {
                        if (total_strategy == BTLessStrategyNumber)
                            total_strategy = BTLessEqualStrategyNumber;
                        else if (total_strategy == BTGreaterStrategyNumber)
                            total_strategy = BTGreaterEqualStrategyNumber;
                        break;
                    }
                    insertion.keys[insertion_count++] = *member;
                    insertion.keys[insertion_count - 1].strategy = InvalidStrategy;
                    if ((member->flags & SK_ROW_END) != 0)
                        break;
                }
            }
            break;
        }

        ScanKey target = &insertion.keys[insertion_count++];
        Oid input_type = index->index_input_types[key->attno - 1];
        FunctionLookup *procedure;
        FunctionLookup cross_type;
        if (key->subtype == InvalidOid || key->subtype == input_type ||
            (key->flags & SK_ISNULL) != 0) {
            procedure = index_getprocinfo(index, key->attno, BTORDER_PROC);
        } else {
            Oid function_id = get_opfamily_proc(index->index_families[key->attno - 1],
                                                input_type, key->subtype, BTORDER_PROC);
            if (!OidIsValid(function_id))
                elog(ERROR,
                     "missing support function %d(%u,%u) for attribute %d of index \"%s\"",
                     BTORDER_PROC, input_type, key->subtype, key->attno,
                     RelationGetRelationName(index));
            fmgr_info(function_id, &cross_type);
            procedure = &cross_type;
        }
        ScanKeyEntryInitializeWithInfo(target, key->flags, key->attno, InvalidStrategy,
                                       key->subtype, key->collation, procedure, key->argument);
    }

    _bt_metaversion(index, &insertion.heapkeyspace, &insertion.allequalimage);
    insertion.anynullkeys = false;
    insertion.scan_tid = nullptr;
    insertion.key_count = insertion_count;
    switch (total_strategy) {
    case BTLessStrategyNumber:
        insertion.nextkey = false;
        insertion.backward = true;
        break;
    case BTLessEqualStrategyNumber:
        insertion.nextkey = true;
        insertion.backward = true;
        break;
    case BTEqualStrategyNumber:
        insertion.nextkey = !forward;
        insertion.backward = !forward;
        break;
    case BTGreaterEqualStrategyNumber:
        insertion.nextkey = false;
        insertion.backward = false;
        break;
    case BTGreaterStrategyNumber:
        insertion.nextkey = true;
        insertion.backward = false;
        break;
    default:
        elog(ERROR, "unrecognized strat_total: %d", total_strategy);
    }

    Buffer buffer;
    BTDescentStack stack = _bt_search(index, nullptr, &insertion, &buffer, BT_READ);
    _bt_freestack(stack);
    if (buffer == InvalidBuffer) {
        if (IsolationIsSerializable()) {
            PredicateLockRelation(index, scan->snapshot);
            stack = _bt_search(index, nullptr, &insertion, &buffer, BT_READ);
            _bt_freestack(stack);
        }
        if (buffer == InvalidBuffer) {
            _bt_parallel_done(scan);
            return false;
        }
    }

    OffsetNumber offset = _bt_binsrch_page(index, &insertion, buffer);
    so->curr.buf = buffer;
    return _bt_read_first_leaf(scan, offset, direction);
}

bool
_bt_next(IndexScanDescriptor scan, ScanDirection direction)
{
    BTScanState *so = (BTScanState *) scan->am_state;
    if (ScanDirectionIsForward(direction)) {
        if (++so->curr.cursor > so->curr.high_slot) {
            if (!_bt_step_leaf(scan, direction))
                return false;
        }
    } else {
        if (--so->curr.cursor < so->curr.low_slot) {
            if (!_bt_step_leaf(scan, direction))
                return false;
        }
    }
    _bt_return_current_item(scan);
    return true;
}
