/*
 * nbtdedup.cpp
 *    Deduplication of B-tree leaf pages into posting list tuples, bottom-up deletion, and
 *    the swap of a new heap TID into an existing posting list.
 *
 * PLACEHOLDER until deduplication and bottom-up deletion are built: neither pass ever makes
 * room, so a full leaf always splits, and no posting list is ever created. The posting list
 * swap that insertion needs is complete.
 */
#include "norvex.h"

#include "access/nbtree.h"

bool
_bt_bottomupdel_pass(Relation index, Buffer buffer, Relation heap, Size new_item_size)
{
    return false;
}

void
_bt_dedup_pass(Relation index, Buffer buffer, IndexTuple new_item, Size new_item_size,
               bool bottom_up_hint)
{
}

/*
 * The new TID takes position postingoff of a copy of the posting list, whose TIDs from
 * there on move up by one; the new tuple takes the list's old largest TID, so it sorts
 * right after the new posting list.
 */
IndexTuple
_bt_swap_posting(IndexTuple new_item, IndexTuple posting, int postingoff)
{
    int count = BTreeTupleGetNPosting(posting);
    Assert(postingoff > 0 && postingoff < count);

    IndexTuple new_posting = CopyIndexTuple(posting);
    ItemPointer slot = BTreeTupleGetPostingN(new_posting, postingoff);
    memmove(slot + 1, slot, (count - postingoff - 1) * sizeof(ItemPointerData));
    *slot = new_item->tid;
    new_item->tid = *BTreeTupleGetMaxHeapTID(posting);
    return new_posting;
}
