/*
 * nbtsearch.cpp
 *    B-tree search: the three-way comparison of an insertion key with a stored tuple, the
 *    binary searches of a page (for descent, for insertion with cached bounds, and inside a
 *    posting list), the descent from the root to a leaf, moving right past concurrent
 *    splits, and the edges of a level.
 *
 * Relies on the page access routines of nbtpage.cpp and, for write access, on finishing
 * incomplete splits (nbtinsert.cpp).
 *
 * Invariants:
 * - A descent holds one page lock at a time: the parent is released before the child is
 *   locked, so a child may have split meanwhile; _bt_moveright then follows right links by
 *   comparing the key with each high key.
 * - Truncated attributes and a missing heap TID of a pivot compare as minus infinity.
 */
#include "norvex.h"

#include "access/nbtree.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"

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
