/*
 * pruneheap.cpp
 *    Pruning of heap pages: removing dead versions and collapsing update chains.
 *
 * PLACEHOLDER until page pruning exists: dead versions and finished update chains stay on
 * their pages (taking room that updates could reuse), and pruning on access returns at once.
 * The map from row versions to their chain roots is real.
 */
#include "norvex.h"

#include "access/heapam.h"
#include "access/htup_details.h"
#include "storage/bufpage.h"

void
heap_page_prune_opt(Relation relation, Buffer buffer)
{
}

/* The transaction that made the version's successor. */
static TransactionId
chain_update_xid(const HeapTupleHeaderData *header)
{
    return (header->infomask & HEAP_XMAX_IS_MULTI) != 0 ? HeapTupleGetUpdateXid(header)
                                                         : HeapTupleHeaderGetRawXmax(header);
}

/*
 * Maps every row version on the page to the line pointer of its update chain's root; entries
 * of versions no chain reaches (and of unused, dead and redirect pointers) stay 0. Index
 * builds need it because a heap-only version is indexed under its root's TID.
 */
void
heap_get_root_tuples(Page page, OffsetNumber *root_offsets)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

    memset(root_offsets, 0, MaxHeapTuplesPerPage * sizeof(OffsetNumber));

    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++) {
        ItemIdData *lp = PageGetItemId(page, offnum);
        OffsetNumber next;
        TransactionId prior_xmax = InvalidTransactionId;

        if (!ItemIdIsUsed(lp) || ItemIdIsDead(lp))
            continue;
        if (ItemIdIsNormal(lp)) {
            HeapTupleHeaderData *header = (HeapTupleHeaderData *) PageGetItem(page, lp);
            if (HeapTupleHeaderIsHeapOnly(header))
                continue; /* reached from its root, if at all */
            root_offsets[offnum - 1] = offnum;
            if (!HeapTupleHeaderIsHotUpdated(header))
                continue;
            next = ItemPointerGetOffsetNumberNoCheck(&header->ctid);
            prior_xmax = chain_update_xid(header);
        } else {
            /* A redirect is a root without a version of its own. */
            next = (OffsetNumber) lp->offset;
        }

        for (;;) {
            if (next < FirstOffsetNumber || next > maxoff)
                break;
            ItemIdData *member_lp = PageGetItemId(page, next);
            if (!ItemIdIsNormal(member_lp))
                break;
            HeapTupleHeaderData *member = (HeapTupleHeaderData *) PageGetItem(page, member_lp);
            if (TransactionIdIsValid(prior_xmax) &&
                !TransactionIdEquals(prior_xmax, HeapTupleHeaderGetXmin(member)))
                break;
            root_offsets[next - 1] = offnum;
            if (!HeapTupleHeaderIsHotUpdated(member))
                break;
            next = ItemPointerGetOffsetNumberNoCheck(&member->ctid);
            prior_xmax = chain_update_xid(member);
        }
    }
}
