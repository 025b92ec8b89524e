/*
 * nodes/bitmapset.h
 *    Bitmapset: a set of small non-negative integers (range-table indexes, column and
 *    parameter numbers) as an array of 64-bit words behind a node header (tag 445).
 *
 * Invariants kept by every operation:
 *   - the empty set is a null pointer, its only representation;
 *   - a non-null set has nwords >= 1 and its last word in use is non-zero, so two sets
 *     with the same members have the same nwords and the same words (equality, hashing and
 *     comparison rely on this);
 *   - member x is bit x % 64 of word x / 64; the allocation may hold more words than nwords
 *     after trimming, and only nwords words are ever looked at.
 * Every operation works a word at a time. Operations documented as recycling their first
 * argument (bms_add_member, bms_join ...) may modify, reallocate or free it: the caller
 * continues with the returned pointer only.
 */
#ifndef NODES_BITMAPSET_H
#define NODES_BITMAPSET_H

#include "nodes/nodes.h"

struct List;

typedef uint64 bitmapword;
#define BITS_PER_BITMAPWORD 64

struct Bitmapset
{
    NodeTag type; /* T_Bitmapset */
    int32 nwords; /* words in use, at least 1 */
    bitmapword words[];
};

/* Result of bms_subset_compare. */
enum BMS_Comparison
{
    BMS_EQUAL = 0,        /* the sets are equal */
    BMS_SUBSET1 = 1,      /* the first is a proper subset of the second */
    BMS_SUBSET2 = 2,      /* the second is a proper subset of the first */
    BMS_DIFFERENT = 3,    /* neither is a subset of the other */
};

/* Result of bms_membership. */
enum BMS_Membership
{
    BMS_EMPTY_SET = 0,
    BMS_SINGLETON = 1,
    BMS_MULTIPLE = 2,
};

/* Creation, copy and release. */
Bitmapset *bms_make_singleton(int x);
Bitmapset *bms_copy(const Bitmapset *a);
void bms_free(Bitmapset *a);

/* Tests. */
bool bms_equal(const Bitmapset *a, const Bitmapset *b);
int bms_compare(const Bitmapset *a, const Bitmapset *b);
bool bms_is_subset(const Bitmapset *a, const Bitmapset *b);
BMS_Comparison bms_subset_compare(const Bitmapset *a, const Bitmapset *b);
bool bms_is_member(int x, const Bitmapset *a);
int bms_member_index(const Bitmapset *a, int x);
bool bms_overlap(const Bitmapset *a, const Bitmapset *b);
bool bms_overlap_list(const Bitmapset *a, const struct List *b);
bool bms_nonempty_difference(const Bitmapset *a, const Bitmapset *b);
int bms_singleton_member(const Bitmapset *a);
bool bms_get_singleton_member(const Bitmapset *a, int *member);
int bms_num_members(const Bitmapset *a);
BMS_Membership bms_membership(const Bitmapset *a);

/* New sets. */
Bitmapset *bms_union(const Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_intersect(const Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_difference(const Bitmapset *a, const Bitmapset *b);

/* Operations that recycle their first argument. */
Bitmapset *bms_add_member(Bitmapset *a, int x);
Bitmapset *bms_del_member(Bitmapset *a, int x);
Bitmapset *bms_add_members(Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_replace_members(Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_add_range(Bitmapset *a, int lower, int upper);
Bitmapset *bms_int_members(Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_del_members(Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_join(Bitmapset *a, Bitmapset *b);

/* Iteration: x = -1; while ((x = bms_next_member(a, x)) >= 0) ... */
int bms_next_member(const Bitmapset *a, int prevbit);
int bms_prev_member(const Bitmapset *a, int prevbit);

/* Hashing, and the callbacks of a hash table keyed by Bitmapset pointers. */
uint32 bms_hash_value(const Bitmapset *a);
uint32 bitmap_hash(const void *key, Size keysize);
int bitmap_match(const void *key1, const void *key2, Size keysize);

#endif /* NODES_BITMAPSET_H */
