/*
 * lib/integerset.h
 *    The packed integer set: unsigned 64-bit integers added in strictly increasing order,
 *    then tested for membership or read back in order, in little memory (dense runs cost a
 *    fraction of a byte per value, sparse values at most 16 bytes).
 *
 * Each leaf item holds one value in full and up to 240 following values as gaps in one
 * Simple-8b codeword; items sit in a B-tree extended only at its right edge. New values
 * wait in a buffer and are packed in batches. The set and its nodes live in the memory
 * context current at creation; there is no free operation.
 */
#ifndef LIB_INTEGERSET_H
#define LIB_INTEGERSET_H

#define INTSET_MAX_LEVELS 11
#define INTSET_INTERNAL_FANOUT 64
#define INTSET_LEAF_FANOUT 64
#define INTSET_MAX_VALUES_PER_ITEM 241 /* first, then up to 240 in the codeword */
#define INTSET_MAX_PENDING (2 * INTSET_MAX_VALUES_PER_ITEM)

/* A codeword holding no value after the item's first (selector 0, all payload bits set). */
#define INTSET_EMPTY_CODEWORD UINT64CONST(0x0FFFFFFFFFFFFFFF)

/* The two fields every node starts with; level 0 is a leaf. */
typedef struct IntsetNode
{
    uint16 level;
    uint16 item_count;
} IntsetNode;

typedef struct IntsetInternalNode
{
    uint16 level; /* 1 or more */
    uint16 item_count;
    uint64 keys[INTSET_INTERNAL_FANOUT]; /* smallest value under each child */
    IntsetNode *children[INTSET_INTERNAL_FANOUT];
} IntsetInternalNode;

typedef struct IntsetLeafItem
{
    uint64 first;    /* the item's first value */
    uint64 codeword; /* the values after it, as Simple-8b gaps */
} IntsetLeafItem;

typedef struct IntsetLeafNode
{
    uint16 level; /* 0 */
    uint16 item_count;
    struct IntsetLeafNode *next; /* the leaf to the right, or null */
    IntsetLeafItem items[INTSET_LEAF_FANOUT];
} IntsetLeafNode;

typedef struct PackedIntegerSet
{
    MemoryContext context; /* every node is allocated here */
    uint64 memory_used;    /* chunk space of the set and all its nodes */
    uint64 entry_count;
    uint64 last_value;
    int32 level_count; /* 0 while empty, 1 when the root is a leaf */
    IntsetNode *root;
    IntsetNode *rightmost[INTSET_MAX_LEVELS]; /* rightmost node of each level, leaves at 0 */
    IntsetLeafNode *first_leaf;

    /* Values added but not yet packed, increasing. */
    uint64 pending[INTSET_MAX_PENDING];
    int32 pending_count;

    /* Iteration state. */
    bool iterating;
    uint64 *iter_values; /* iter_buffer or pending */
    int32 iter_count;
    int32 iter_pos;
    IntsetLeafNode *iter_leaf; /* null after the last leaf */
    int32 iter_item;
    uint64 iter_buffer[INTSET_MAX_VALUES_PER_ITEM];
} PackedIntegerSet;

PackedIntegerSet *intset_create(void);
/* ERROR when the value is not above the last one added, or while iterating. */
void intset_add_member(PackedIntegerSet *intset, uint64 x);
bool intset_is_member(PackedIntegerSet *intset, uint64 x);
void intset_begin_iterate(PackedIntegerSet *intset);
/* The next value in increasing order; false (and 0) at the end, which ends the iteration. */
bool intset_iterate_next(PackedIntegerSet *intset, uint64 *next);
uint64 intset_num_entries(PackedIntegerSet *intset);
uint64 intset_memory_usage(PackedIntegerSet *intset);
/* Links a new node child, whose smallest value is key, into the level above (internal). */
void intset_update_upper(PackedIntegerSet *intset, int level, IntsetNode *child, uint64 key);

#endif /* LIB_INTEGERSET_H */
