/*
 * integerset.cpp
 *    The packed integer set: values added in increasing order are buffered, then packed
 *    into leaf items of one full value and a Simple-8b codeword of gaps, appended at the
 *    right edge of a B-tree of 64-wide nodes.
 *
 * Relies on palloc and GetMemoryChunkSpace of the set's memory context. Invariants:
 *   - every value in the tree is below every value in pending, and both are increasing;
 *   - keys[i] of an internal node is the smallest value under children[i], so a lookup
 *     descends into the child before the first key greater than the value;
 *   - nodes are only ever appended at the right edge (rightmost[level]); nothing is split;
 *   - an ERROR raised while adding (out of order, during iteration, allocation failure,
 *     too many levels) leaves the set as it was before the failing step: a new node is
 *     linked only once everything it needs has been allocated, and the values already
 *     packed are removed from pending before the next allocation.
 */
#include "norvex.h"

#include "lib/integerset.h"
#include "utils/memutils.h"

/* ----------------------------------------------------------------
 * Simple-8b codewords
 *
 * The top 4 bits select a mode (bits per field, number of fields); the low 60 bits hold the
 * fields, the first in the lowest bits. Field i is value i minus the previous value minus 1,
 * the previous value of field 0 being the item's first value. Modes 0 and 1 carry no
 * payload: 240 or 120 consecutive integers.
 * ----------------------------------------------------------------
 */
static const struct
{
    uint8 bits_per_field;
    uint8 field_count;
} simple8b_modes[17] = {
    {0, 240}, {0, 120}, {1, 60},  {2, 30},  {3, 20}, {4, 15}, {5, 12}, {6, 10}, {7, 8},
    {8, 7},   {10, 6},  {12, 5},  {15, 4},  {20, 3}, {30, 2}, {60, 1},
    {0, 0}, /* ends the mode search */
};

#define SIMPLE8B_SELECTOR_SHIFT 60

/*
 * Packs the values after base (at least INTSET_MAX_VALUES_PER_ITEM - 1 of them, increasing,
 * all above base) into one codeword; *encoded_count tells how many it took (0 when the
 * first gap needs more than 60 bits).
 */
static uint64
simple8b_encode(const uint64 *values, int *encoded_count, uint64 base)
{
    int selector = 0;
    int accepted = 0;
    uint64 gap = values[0] - base - 1;
    uint64 previous = values[0];

    /* Find the densest mode that holds as many of the next gaps as it has fields. */
    for (;;) {
        int bits = simple8b_modes[selector].bits_per_field;

        if (gap >= (UINT64CONST(1) << bits)) {
            selector++;
            if (accepted >= simple8b_modes[selector].field_count)
                break;
        } else {
            accepted++;
            if (accepted >= simple8b_modes[selector].field_count)
                break;
            gap = values[accepted] - previous - 1;
            previous = values[accepted];
        }
    }

    int field_count = simple8b_modes[selector].field_count;
    int bits = simple8b_modes[selector].bits_per_field;

    if (field_count == 0) {
        *encoded_count = 0;
        return INTSET_EMPTY_CODEWORD;
    }

    /* Fields from the last to the first, so that the first ends in the lowest bits. */
    uint64 codeword = 0;
    if (bits > 0) {
        for (int i = field_count - 1; i > 0; i--) {
            codeword |= values[i] - values[i - 1] - 1;
            codeword <<= bits;
        }
        codeword |= values[0] - base - 1;
    }
    codeword |= (uint64) selector << SIMPLE8B_SELECTOR_SHIFT;
    *encoded_count = field_count;
    return codeword;
}

/* Writes the values held by codeword after base into decoded; returns their number. */
static int
simple8b_decode(uint64 codeword, uint64 *decoded, uint64 base)
{
    if (codeword == INTSET_EMPTY_CODEWORD)
        return 0;

    int selector = (int) (codeword >> SIMPLE8B_SELECTOR_SHIFT);
    int bits = simple8b_modes[selector].bits_per_field;
    int field_count = simple8b_modes[selector].field_count;
    uint64 mask = (UINT64CONST(1) << bits) - 1;
    uint64 current = base;

    for (int i = 0; i < field_count; i++) {
        current += (codeword & mask) + 1;
        decoded[i] = current;
        codeword >>= bits;
    }
    return field_count;
}

/* Whether codeword holds key, a value above base. */
static bool
simple8b_contains(uint64 codeword, uint64 key, uint64 base)
{
    if (codeword == INTSET_EMPTY_CODEWORD)
        return false;

    int selector = (int) (codeword >> SIMPLE8B_SELECTOR_SHIFT);
    int bits = simple8b_modes[selector].bits_per_field;
    int field_count = simple8b_modes[selector].field_count;

    if (bits == 0)
        return key - base <= (uint64) field_count; /* a run of consecutive values */

    uint64 mask = (UINT64CONST(1) << bits) - 1;
    uint64 current = base;
    for (int i = 0; i < field_count; i++) {
        current += (codeword & mask) + 1;
        if (current >= key)
            return current == key;
        codeword >>= bits;
    }
    return false;
}

/* ----------------------------------------------------------------
 * The tree
 * ----------------------------------------------------------------
 */

static void *
intset_alloc_node(PackedIntegerSet *intset, Size size)
{
    void *node = MemoryContextAlloc(intset->context, size);

    intset->memory_used += GetMemoryChunkSpace(node);
    return node;
}

static IntsetInternalNode *
intset_new_internal_node(PackedIntegerSet *intset, int level)
{
    IntsetInternalNode *node =
        (IntsetInternalNode *) intset_alloc_node(intset, sizeof(IntsetInternalNode));

    node->level = (uint16) level;
    node->item_count = 0;
    return node;
}

static IntsetLeafNode *
intset_new_leaf_node(PackedIntegerSet *intset)
{
    IntsetLeafNode *node = (IntsetLeafNode *) intset_alloc_node(intset, sizeof(IntsetLeafNode));

    node->level = 0;
    node->item_count = 0;
    node->next = nullptr;
    return node;
}

/* The smallest value under a node. */
static uint64
intset_node_first_key(IntsetNode *node)
{
    if (node->level == 0)
        return ((IntsetLeafNode *) node)->items[0].first;
    return ((IntsetInternalNode *) node)->keys[0];
}

PackedIntegerSet *
intset_create(void)
{
    PackedIntegerSet *intset = palloc0_object(PackedIntegerSet);

    intset->context = CurrentMemoryContext;
    intset->memory_used = GetMemoryChunkSpace(intset);
    return intset;
}

void
intset_update_upper(PackedIntegerSet *intset, int level, IntsetNode *child, uint64 key)
{
    if (level >= intset->level_count) {
        if (intset->level_count >= INTSET_MAX_LEVELS)
            elog(ERROR, "could not expand integer set, maximum number of levels reached");

        /* A new root above the old one. */
        IntsetNode *old_root = intset->root;
        IntsetInternalNode *new_root = intset_new_internal_node(intset, level);

        new_root->keys[0] = intset_node_first_key(old_root);
        new_root->children[0] = old_root;
        new_root->item_count = 1;
        intset->root = (IntsetNode *) new_root;
        intset->rightmost[level] = (IntsetNode *) new_root;
        intset->level_count++;
    }

    IntsetInternalNode *parent = (IntsetInternalNode *) intset->rightmost[level];
    if (parent->item_count < INTSET_INTERNAL_FANOUT) {
        parent->keys[parent->item_count] = key;
        parent->children[parent->item_count] = child;
        parent->item_count++;
        return;
    }

    /*
     * The rightmost node of this level is full: start a new one and link it one level
     * higher. It becomes the rightmost only once that has succeeded, so an error above
     * leaves this level as it was.
     */
    IntsetInternalNode *sibling = intset_new_internal_node(intset, level);
    sibling->keys[0] = key;
    sibling->children[0] = child;
    sibling->item_count = 1;
    intset_update_upper(intset, level + 1, (IntsetNode *) sibling, key);
    intset->rightmost[level] = (IntsetNode *) sibling;
}

/* Drops the first count pending values, which have been packed into the tree. */
static void
intset_consume_pending(PackedIntegerSet *intset, int count)
{
    intset->pending_count -= count;
    memmove(intset->pending, intset->pending + count, intset->pending_count * sizeof(uint64));
}

/* Packs pending values into leaf items while a full item's worth remains. */
static void
intset_flush_pending(PackedIntegerSet *intset)
{
    uint64 *values = intset->pending;
    int packed = 0;

    if (intset->root == nullptr) {
        IntsetLeafNode *leaf = intset_new_leaf_node(intset);

        intset->root = (IntsetNode *) leaf;
        intset->first_leaf = leaf;
        intset->rightmost[0] = (IntsetNode *) leaf;
        intset->level_count = 1;
    }

    while (intset->pending_count - packed >= INTSET_MAX_VALUES_PER_ITEM) {
        IntsetLeafItem item;
        int encoded_count;

        item.first = values[packed];
        item.codeword = simple8b_encode(&values[packed + 1], &encoded_count, item.first);

        IntsetLeafNode *leaf = (IntsetLeafNode *) intset->rightmost[0];
        if (leaf->item_count >= INTSET_LEAF_FANOUT) {
            /*
             * A new leaf means allocations that may fail: first take what is already in
             * the tree out of pending, so that no value is ever in both.
             */
            intset_consume_pending(intset, packed);
            packed = 0;

            IntsetLeafNode *new_leaf = intset_new_leaf_node(intset);
            intset_update_upper(intset, 1, (IntsetNode *) new_leaf, item.first);
            leaf->next = new_leaf;
            intset->rightmost[0] = (IntsetNode *) new_leaf;
            leaf = new_leaf;
        }
        leaf->items[leaf->item_count++] = item;
        packed += 1 + encoded_count;
    }

    intset_consume_pending(intset, packed);
}

void
intset_add_member(PackedIntegerSet *intset, uint64 x)
{
    if (intset->iterating)
        elog(ERROR, "cannot add new values to integer set while iteration is in progress");
    if (intset->entry_count > 0 && x <= intset->last_value)
        elog(ERROR, "cannot add value to integer set out of order");

    if (intset->pending_count >= INTSET_MAX_PENDING)
        intset_flush_pending(intset);

    intset->pending[intset->pending_count++] = x;
    intset->entry_count++;
    intset->last_value = x;
}

/* Index of the first of the count increasing keys that is greater than x (count if none). */
static int
upper_bound(const uint64 *keys, int count, uint64 x)
{
    int low = 0;
    int high = count;

    while (low < high) {
        int middle = low + (high - low) / 2;

        if (keys[middle] > x)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

/* The same over the first values of leaf items. */
static int
leaf_upper_bound(const IntsetLeafItem *items, int count, uint64 x)
{
    int low = 0;
    int high = count;

    while (low < high) {
        int middle = low + (high - low) / 2;

        if (items[middle].first > x)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

bool
intset_is_member(PackedIntegerSet *intset, uint64 x)
{
    /* Pending values are all above the tree's. */
    if (intset->pending_count > 0 && x >= intset->pending[0]) {
        int position = upper_bound(intset->pending, intset->pending_count, x);
        return position > 0 && intset->pending[position - 1] == x;
    }

    if (intset->root == nullptr)
        return false;

    IntsetNode *node = intset->root;
    while (node->level > 0) {
        IntsetInternalNode *internal = (IntsetInternalNode *) node;
        int position = upper_bound(internal->keys, internal->item_count, x);

        if (position == 0)
            return false; /* below the smallest value */
        node = internal->children[position - 1];
    }

    IntsetLeafNode *leaf = (IntsetLeafNode *) node;
    int position = leaf_upper_bound(leaf->items, leaf->item_count, x);
    if (position == 0)
        return false;

    const IntsetLeafItem *item = &leaf->items[position - 1];
    if (item->first == x)
        return true;
    return simple8b_contains(item->codeword, x, item->first);
}

void
intset_begin_iterate(PackedIntegerSet *intset)
{
    intset->iterating = true;
    intset->iter_leaf = intset->first_leaf;
    intset->iter_item = 0;
    intset->iter_values = intset->iter_buffer;
    intset->iter_count = 0;
    intset->iter_pos = 0;
}

bool
intset_iterate_next(PackedIntegerSet *intset, uint64 *next)
{
    Assert(intset->iterating);

    for (;;) {
        if (intset->iter_pos < intset->iter_count) {
            *next = intset->iter_values[intset->iter_pos++];
            return true;
        }

        IntsetLeafNode *leaf = intset->iter_leaf;
        if (leaf != nullptr && intset->iter_item < leaf->item_count) {
            const IntsetLeafItem *item = &leaf->items[intset->iter_item++];

            intset->iter_buffer[0] = item->first;
            intset->iter_count =
                1 + simple8b_decode(item->codeword, &intset->iter_buffer[1], item->first);
            intset->iter_pos = 0;
            continue;
        }

        if (leaf != nullptr) {
            intset->iter_leaf = leaf->next;
            intset->iter_item = 0;
            continue;
        }

        /* The tree is done; the pending values come last. */
        if (intset->iter_values == intset->iter_buffer) {
            intset->iter_values = intset->pending;
            intset->iter_count = intset->pending_count;
            intset->iter_pos = 0;
            continue;
        }

        intset->iterating = false;
        *next = 0;
        return false;
    }
}

uint64
intset_num_entries(PackedIntegerSet *intset)
{
    return intset->entry_count;
}

uint64
intset_memory_usage(PackedIntegerSet *intset)
{
    return intset->memory_used;
}
