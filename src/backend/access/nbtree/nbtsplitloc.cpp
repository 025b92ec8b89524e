/*
 * nbtsplitloc.cpp
 *    Where to cut a full B-tree page: every legal cut is recorded in one pass over the line
 *    pointers, ranked by how close it comes to the wanted balance of free space, and among
 *    the acceptable ones the cut whose new high key needs the fewest attributes wins.
 *
 * Relies on _bt_keep_natts_fast for the attribute counts of candidate high keys.
 *
 * Invariants:
 * - A candidate is legal only when both halves have room for their tuples, the new tuple
 *   and, on the left, the new high key (which may grow by a heap TID on a leaf).
 * - All space arithmetic is in bytes of one page and fits 16-bit signed integers.
 */
#include "norvex.h"

#include <stdlib.h>

#include "access/nbtree.h"

#define LEAF_SPLIT_DISTANCE 0.050
#define INTERNAL_SPLIT_DISTANCE 0.075
#define POSTING_DISCOUNT_THRESHOLD 64
#define SPLIT_AFTER_NEW_ITEM_MAX_WIDTH 28
#define MANY_DUPLICATES_GUARD 9

typedef enum FindSplitStrategy
{
    SPLIT_DEFAULT,
    SPLIT_MANY_DUPLICATES,
    SPLIT_SINGLE_VALUE,
} FindSplitStrategy;

typedef struct BTSplitCandidate
{
    int16 delta;
    int16 left_free;
    int16 right_free;
    OffsetNumber first_right;
    bool new_on_left;
} BTSplitCandidate;

typedef struct BTSplitSearch
{
    Relation index;
    Page page;
    IndexTuple new_tuple;
    Size new_size; /* aligned, plus its line pointer */
    bool is_leaf;
    bool is_rightmost;
    int left_space;
    int right_space;
    int old_data_total;
    int min_first_right_size;
    OffsetNumber new_offset;
    BTSplitCandidate *candidates;
    int count;
    int interval;
} BTSplitSearch;

static void
record_cut(BTSplitSearch *search, OffsetNumber first_right, bool new_on_left, int bytes_before,
           Size old_item_size)
{
    bool new_is_first_right = search->new_offset == first_right && !new_on_left;
    int first_right_size = new_is_first_right ? (int) search->new_size : (int) old_item_size;
    int posting_saving = 0;

    if (search->is_leaf && !new_is_first_right &&
        old_item_size > POSTING_DISCOUNT_THRESHOLD) {
        IndexTuple item =
            (IndexTuple) PageGetItem(search->page, PageGetItemId(search->page, first_right));
        if (BTreeTupleIsPosting(item))
            posting_saving = (int) IndexTupleSize(item) - (int) BTreeTupleGetPostingOffset(item);
    }

    int left_free = search->left_space - bytes_before;
    int right_free = search->right_space - (search->old_data_total - bytes_before);

    if (search->is_leaf)
        left_free -= first_right_size + (int) MAXALIGN(sizeof(ItemPointerData)) - posting_saving;
    else
        left_free -= first_right_size;

    if (new_on_left)
        left_free -= (int) search->new_size;
    else
        right_free -= (int) search->new_size;

    /* The first right pivot shrinks to the 8-byte minus-infinity item. */
    if (!search->is_leaf)
        right_free += first_right_size - (int) (sizeof(IndexTupleData) + sizeof(ItemIdData));

    if (left_free < 0 || right_free < 0)
        return;
    search->min_first_right_size = Min(search->min_first_right_size, first_right_size);
    BTSplitCandidate *candidate = &search->candidates[search->count++];
    candidate->delta = 0;
    candidate->left_free = (int16) left_free;
    candidate->right_free = (int16) right_free;
    candidate->first_right = first_right;
    candidate->new_on_left = new_on_left;
}

static void
compute_deltas(BTSplitSearch *search, bool apply_multiplier, double multiplier)
{
    for (int i = 0; i < search->count; i++) {
        BTSplitCandidate *c = &search->candidates[i];
        int16 delta;
        if (apply_multiplier)
            delta = (int16) (multiplier * c->left_free - (1.0 - multiplier) * c->right_free);
        else
            delta = (int16) (c->left_free - c->right_free);
        c->delta = (int16) abs(delta);
    }
}

static int
compare_deltas(const void *a, const void *b)
{
    const BTSplitCandidate *left = (const BTSplitCandidate *) a;
    const BTSplitCandidate *right = (const BTSplitCandidate *) b;
    return (left->delta > right->delta) - (left->delta < right->delta);
}

static IndexTuple
item_at(const BTSplitSearch *search, OffsetNumber offset)
{
    return (IndexTuple) PageGetItem(search->page, PageGetItemId(search->page, offset));
}

static IndexTuple
last_left_of(const BTSplitSearch *search, const BTSplitCandidate *cut)
{
    if (cut->new_on_left && cut->first_right == search->new_offset)
        return search->new_tuple;
    return item_at(search, (OffsetNumber) (cut->first_right - 1));
}

static IndexTuple
first_right_of(const BTSplitSearch *search, const BTSplitCandidate *cut)
{
    if (!cut->new_on_left && cut->first_right == search->new_offset)
        return search->new_tuple;
    return item_at(search, cut->first_right);
}

static int
cut_penalty(const BTSplitSearch *search, const BTSplitCandidate *cut)
{
    if (!search->is_leaf) {
        if (!cut->new_on_left && cut->first_right == search->new_offset)
            return (int) search->new_size;
        return (int) ((PageGetItemId(search->page, cut->first_right))->length +
                      sizeof(ItemIdData));
    }
    return _bt_keep_natts_fast(search->index, last_left_of(search, cut),
                               first_right_of(search, cut));
}

/* Whether two adjacent heap TIDs: same block, or the next block starting at offset 1. */
static bool
adjacent_heap_tid(ItemPointer low, ItemPointer high)
{
    BlockNumber low_block = ItemPointerGetBlockNumberNoCheck(low);
    BlockNumber high_block = ItemPointerGetBlockNumberNoCheck(high);
    if (low_block == high_block)
        return true;
    return low_block + 1 == high_block && ItemPointerGetOffsetNumberNoCheck(high) == 1;
}

/* Whether to cut just after the new tuple; *use_fill_factor tells which way. */
static bool
split_after_new_item(const BTSplitSearch *search, int leaf_fill_factor, bool *use_fill_factor)
{
    int key_columns = IndexRelationGetNumberOfKeyAttributes(search->index);
    OffsetNumber max_offset = PageGetMaxOffsetNumber(search->page);

    *use_fill_factor = true;
    if (key_columns == 1)
        return false;
    if (search->new_offset == P_FIRSTKEY)
        return false;
    if ((int) search->new_size != search->min_first_right_size ||
        (int) search->new_size * (max_offset - 1) != search->old_data_total)
        return false;
    if (search->new_size > SPLIT_AFTER_NEW_ITEM_MAX_WIDTH)
        return false;

    if (search->new_offset > max_offset) {
        int keep = _bt_keep_natts_fast(search->index, item_at(search, max_offset),
                                       search->new_tuple);
        return keep > 1 && keep <= key_columns;
    }

    IndexTuple before = item_at(search, (OffsetNumber) (search->new_offset - 1));
    if (BTreeTupleIsPosting(before) ||
        !adjacent_heap_tid(&before->tid, &search->new_tuple->tid))
        return false;
    int keep = _bt_keep_natts_fast(search->index, before, search->new_tuple);
    if (keep <= 1 || keep > key_columns)
        return false;
    *use_fill_factor = (double) search->new_offset / (double) (max_offset + 1) >
                       leaf_fill_factor / 100.0;
    return true;
}

/* How many of the best-ranked candidates keep within the tolerance of the best. */
static int
default_interval(const BTSplitSearch *search)
{
    double fraction = search->is_leaf ? LEAF_SPLIT_DISTANCE : INTERNAL_SPLIT_DISTANCE;
    int tolerance = (int) (search->old_data_total * fraction);
    const BTSplitCandidate *best = &search->candidates[0];
    for (int i = 1; i < search->count; i++) {
        const BTSplitCandidate *c = &search->candidates[i];
        if (c->left_free < best->left_free - tolerance ||
            c->left_free > best->left_free + tolerance ||
            c->right_free < best->right_free - tolerance ||
            c->right_free > best->right_free + tolerance)
            return i;
    }
    return search->count;
}

static FindSplitStrategy
choose_strategy(BTSplitSearch *search, const BTSplitCandidate *leftmost,
                const BTSplitCandidate *rightmost, int *perfect_penalty)
{
    int key_columns = IndexRelationGetNumberOfKeyAttributes(search->index);

    if (!search->is_leaf) {
        *perfect_penalty = search->min_first_right_size;
        return SPLIT_DEFAULT;
    }

    /* The edges of the acceptable interval, as seen from the best candidate. */
    const BTSplitCandidate *best = &search->candidates[0];
    const BTSplitCandidate *left_edge = nullptr;
    const BTSplitCandidate *right_edge = nullptr;
    for (int i = search->interval - 1; i >= 0; i--) {
        const BTSplitCandidate *c = &search->candidates[i];
        bool is_left = c->first_right < best->first_right ||
                       (c->first_right == best->first_right && !c->new_on_left &&
                        best->new_on_left);
        bool is_right = c->first_right > best->first_right ||
                        (c->first_right == best->first_right && c->new_on_left &&
                         !best->new_on_left);
        if (!is_left && !is_right) {
            if (left_edge == nullptr)
                left_edge = c;
            if (right_edge == nullptr)
                right_edge = c;
        } else if (is_left && left_edge == nullptr)
            left_edge = c;
        else if (is_right && right_edge == nullptr)
            right_edge = c;
    }
    if (left_edge == nullptr)
        left_edge = best;
    if (right_edge == nullptr)
        right_edge = best;

    *perfect_penalty = _bt_keep_natts_fast(search->index, last_left_of(search, left_edge),
                                           first_right_of(search, right_edge));
    if (*perfect_penalty <= key_columns)
        return SPLIT_DEFAULT;

    *perfect_penalty = _bt_keep_natts_fast(search->index, last_left_of(search, leftmost),
                                           first_right_of(search, rightmost));
    if (*perfect_penalty <= key_columns) {
        *perfect_penalty = key_columns;
        return SPLIT_MANY_DUPLICATES;
    }

    /*
     * One value fills the page. Packing the left half only pays when later insertions of
     * that value land on the right half: the page is rightmost, or its high key holds the
     * same value.
     */
    if (search->is_rightmost)
        return SPLIT_SINGLE_VALUE;
    IndexTuple high_key = item_at(search, P_HIKEY);
    if (BTreeTupleGetNAtts(high_key, search->index) == key_columns &&
        _bt_keep_natts_fast(search->index, high_key, search->new_tuple) > key_columns)
        return SPLIT_SINGLE_VALUE;
    return SPLIT_DEFAULT;
}

OffsetNumber
_bt_findsplitloc(Relation index, Page old_page, OffsetNumber new_offset, Size new_size,
                 IndexTuple new_tuple, bool *new_on_left)
{
    BTPageSpecial *special = BTPageGetSpecial(old_page);
    OffsetNumber max_offset = PageGetMaxOffsetNumber(old_page);
    int leaf_fill_factor = BTGetFillFactor(index);

    BTSplitSearch search;
    search.index = index;
    search.page = old_page;
    search.new_tuple = new_tuple;
    search.new_size = new_size + sizeof(ItemIdData);
    search.is_leaf = P_ISLEAF(special);
    search.is_rightmost = P_RIGHTMOST(special);
    search.left_space = search.right_space =
        (int) (BLCKSZ - SizeOfPageHeaderData - MAXALIGN(sizeof(BTPageSpecial)));
    if (!search.is_rightmost) {
        ItemId high_key = PageGetItemId(old_page, P_HIKEY);
        search.right_space -= (int) (MAXALIGN((high_key)->length) + sizeof(ItemIdData));
    }
    search.old_data_total = search.right_space - (int) PageGetExactFreeSpace(old_page);
    search.min_first_right_size = INT32_MAX;
    search.new_offset = new_offset;
    search.candidates =
        (BTSplitCandidate *) palloc(sizeof(BTSplitCandidate) * (max_offset + 2));
    search.count = 0;

    int bytes_before = 0;
    for (OffsetNumber offset = P_FIRSTDATAKEY(special); offset <= max_offset; offset++) {
        Size item_size = MAXALIGN((PageGetItemId(old_page, offset))->length) +
                         sizeof(ItemIdData);
        if (offset < new_offset)
            record_cut(&search, offset, false, bytes_before, item_size);
        else if (offset > new_offset)
            record_cut(&search, offset, true, bytes_before, item_size);
        else {
            record_cut(&search, offset, false, bytes_before, item_size);
            record_cut(&search, offset, true, bytes_before, item_size);
        }
        bytes_before += (int) item_size;
    }
    if (new_offset > max_offset)
        record_cut(&search, new_offset, false, search.old_data_total, 0);

    if (search.count == 0)
        elog(ERROR, "could not find a feasible split point for index \"%s\"",
             RelationGetRelationName(index));

    bool apply_multiplier = false;
    double multiplier = 0.50;
    if (!search.is_leaf) {
        if (search.is_rightmost) {
            apply_multiplier = true;
            multiplier = BTREE_NONLEAF_FILLFACTOR / 100.0;
        }
    } else if (search.is_rightmost) {
        apply_multiplier = true;
        multiplier = leaf_fill_factor / 100.0;
    } else {
        bool use_fill_factor;
        if (split_after_new_item(&search, leaf_fill_factor, &use_fill_factor)) {
            if (use_fill_factor) {
                apply_multiplier = true;
                multiplier = leaf_fill_factor / 100.0;
            } else {
                for (int i = 0; i < search.count; i++) {
                    const BTSplitCandidate *c = &search.candidates[i];
                    if (c->new_on_left && c->first_right == new_offset) {
                        *new_on_left = true;
                        OffsetNumber result = c->first_right;
                        pfree(search.candidates);
                        return result;
                    }
                }
            }
        }
    }

    BTSplitCandidate leftmost = search.candidates[0];
    BTSplitCandidate rightmost = search.candidates[search.count - 1];

    compute_deltas(&search, apply_multiplier, multiplier);
    qsort(search.candidates, search.count, sizeof(BTSplitCandidate), compare_deltas);
    search.interval = default_interval(&search);

    int perfect_penalty;
    FindSplitStrategy strategy = choose_strategy(&search, &leftmost, &rightmost, &perfect_penalty);
    if (strategy == SPLIT_MANY_DUPLICATES)
        search.interval = search.count;
    else if (strategy == SPLIT_SINGLE_VALUE) {
        compute_deltas(&search, true, BTREE_SINGLEVAL_FILLFACTOR / 100.0);
        qsort(search.candidates, search.count, sizeof(BTSplitCandidate), compare_deltas);
        search.interval = 1;
    }

    int best = 0;
    int lowest_penalty = INT32_MAX;
    for (int i = 0; i < search.interval; i++) {
        int penalty = cut_penalty(&search, &search.candidates[i]);
        if (penalty < lowest_penalty) {
            lowest_penalty = penalty;
            best = i;
        }
        if (penalty <= perfect_penalty)
            break;
    }

    BTSplitCandidate chosen = search.candidates[best];
    /* Many duplicates: a cut just after the new tuple would leave it no room to grow. */
    if (strategy == SPLIT_MANY_DUPLICATES && !search.is_rightmost && !chosen.new_on_left &&
        chosen.first_right >= new_offset &&
        chosen.first_right < new_offset + MANY_DUPLICATES_GUARD)
        chosen = search.candidates[0];

    *new_on_left = chosen.new_on_left;
    pfree(search.candidates);
    return chosen.first_right;
}
