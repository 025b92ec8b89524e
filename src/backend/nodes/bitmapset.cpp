/*
 * bitmapset.cpp
 *    Sets of non-negative integers as word arrays: creation, tests, set algebra (new and
 *    recycling forms), iteration and hashing.
 *
 * Relies on palloc/repalloc/pfree and the byte hash. Every operation works a 64-bit word at
 * a time: bit positions come from count-trailing/leading-zeros and counts from population
 * counts, never from bit-by-bit loops.
 *
 * Invariant (see nodes/bitmapset.h): the empty set is null, and a non-null set's last word in
 * use is non-zero. Every operation that can clear bits restores it by trimming nwords to the
 * last non-zero word and returns null (freeing a recycled set) when no bit is left. Errors
 * leave the sets as they were: every test that can fail comes before any change.
 */
#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/qz_list.h"

#include "common/hashfn.h"

#define WORDNUM(x) ((x) / BITS_PER_BITMAPWORD)
#define BITNUM(x) ((x) % BITS_PER_BITMAPWORD)
#define BITMAPSET_SIZE(nwords) (offsetof(Bitmapset, words) + (Size) (nwords) * sizeof(bitmapword))

static inline int
lowest_bit(bitmapword word)
{
    return __builtin_ctzll(word);
}

static inline int
highest_bit(bitmapword word)
{
    return 63 - __builtin_clzll(word);
}

static inline int
word_popcount(bitmapword word)
{
    return __builtin_popcountll(word);
}

/* A word holds exactly one bit when it equals itself AND-ed with its two's complement. */
static inline bool
has_single_bit(bitmapword word)
{
    return word == (word & (~word + 1));
}

static void
check_member(int x)
{
    if (x < 0)
        elog(ERROR, "negative bitmapset member not allowed");
}

/* A new zero-filled set of nwords words. */
static Bitmapset *
allocate_set(int nwords)
{
    Bitmapset *result = (Bitmapset *) palloc0(BITMAPSET_SIZE(nwords));

    result->type = T_Bitmapset;
    result->nwords = nwords;
    return result;
}

/*
 * Cuts nwords down to the last non-zero word among the first candidate_words; frees the set
 * and returns null when every word is zero.
 */
static Bitmapset *
trim_set(Bitmapset *a, int candidate_words)
{
    for (int i = candidate_words - 1; i >= 0; i--) {
        if (a->words[i] != 0) {
            a->nwords = i + 1;
            return a;
        }
    }
    pfree(a);
    return nullptr;
}

/* Grows a set in place (possibly moving it) to nwords words, the new words zeroed. */
static Bitmapset *
enlarge_set(Bitmapset *a, int nwords)
{
    Assert(nwords > a->nwords);
    a = (Bitmapset *) repalloc(a, BITMAPSET_SIZE(nwords));
    memset(&a->words[a->nwords], 0, (nwords - a->nwords) * sizeof(bitmapword));
    a->nwords = nwords;
    return a;
}

/* ----------------------------------------------------------------
 * Creation, copy and release
 * ----------------------------------------------------------------
 */
Bitmapset *
bms_make_singleton(int x)
{
    check_member(x);
    Bitmapset *result = allocate_set(WORDNUM(x) + 1);
    result->words[WORDNUM(x)] = (bitmapword) 1 << BITNUM(x);
    return result;
}

Bitmapset *
bms_copy(const Bitmapset *a)
{
    if (a == nullptr)
        return nullptr;
    Size size = BITMAPSET_SIZE(a->nwords);
    Bitmapset *result = (Bitmapset *) palloc(size);
    memcpy(result, a, size);
    return result;
}

void
bms_free(Bitmapset *a)
{
    if (a != nullptr)
        pfree(a);
}

/* ----------------------------------------------------------------
 * Tests
 * ----------------------------------------------------------------
 */
bool
bms_equal(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->nwords != b->nwords)
        return false;
    for (int i = 0; i < a->nwords; i++) {
        if (a->words[i] != b->words[i])
            return false;
    }
    return true;
}

int
bms_compare(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return b == nullptr ? 0 : -1;
    if (b == nullptr)
        return 1;
    /* With no trailing zero words, more words means a higher highest member. */
    if (a->nwords != b->nwords)
        return a->nwords > b->nwords ? 1 : -1;
    for (int i = a->nwords - 1; i >= 0; i--) {
        if (a->words[i] != b->words[i])
            return a->words[i] > b->words[i] ? 1 : -1;
    }
    return 0;
}

bool
bms_is_subset(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return true;
    if (b == nullptr || a->nwords > b->nwords)
        return false;
    for (int i = 0; i < a->nwords; i++) {
        if ((a->words[i] & ~b->words[i]) != 0)
            return false;
    }
    return true;
}

BMS_Comparison
bms_subset_compare(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return b == nullptr ? BMS_EQUAL : BMS_SUBSET1;
    if (b == nullptr)
        return BMS_SUBSET2;

    BMS_Comparison result = BMS_EQUAL;
    int common = Min(a->nwords, b->nwords);
    for (int i = 0; i < common; i++) {
        bitmapword aword = a->words[i];
        bitmapword bword = b->words[i];

        if ((aword & ~bword) != 0) {
            if (result == BMS_SUBSET1)
                return BMS_DIFFERENT;
            result = BMS_SUBSET2;
        }
        if ((bword & ~aword) != 0) {
            if (result == BMS_SUBSET2)
                return BMS_DIFFERENT;
            result = BMS_SUBSET1;
        }
    }
    /* The longer set's extra words hold members (its last word is non-zero). */
    if (a->nwords > b->nwords)
        return result == BMS_SUBSET1 ? BMS_DIFFERENT : BMS_SUBSET2;
    if (b->nwords > a->nwords)
        return result == BMS_SUBSET2 ? BMS_DIFFERENT : BMS_SUBSET1;
    return result;
}

bool
bms_is_member(int x, const Bitmapset *a)
{
    check_member(x);
    if (a == nullptr || WORDNUM(x) >= a->nwords)
        return false;
    return (a->words[WORDNUM(x)] & ((bitmapword) 1 << BITNUM(x))) != 0;
}

int
bms_member_index(const Bitmapset *a, int x)
{
    if (!bms_is_member(x, a))
        return -1;
    int wordnum = WORDNUM(x);
    int result = 0;
    for (int i = 0; i < wordnum; i++)
        result += word_popcount(a->words[i]);
    bitmapword below = ((bitmapword) 1 << BITNUM(x)) - 1;
    return result + word_popcount(a->words[wordnum] & below);
}

bool
bms_overlap(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr || b == nullptr)
        return false;
    int common = Min(a->nwords, b->nwords);
    for (int i = 0; i < common; i++) {
        if ((a->words[i] & b->words[i]) != 0)
            return true;
    }
    return false;
}

bool
bms_overlap_list(const Bitmapset *a, const List *b)
{
    if (a == nullptr || b == NIL)
        return false;
    Assert(IsA(b, IntegerList));
    for (int i = 0; i < b->length; i++) {
        if (bms_is_member(lfirst_int(&b->cells[i]), a))
            return true;
    }
    return false;
}

bool
bms_nonempty_difference(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return false;
    if (b == nullptr || a->nwords > b->nwords)
        return true;
    for (int i = 0; i < a->nwords; i++) {
        if ((a->words[i] & ~b->words[i]) != 0)
            return true;
    }
    return false;
}

/*
 * The only member of a, in *member; 0 when a is empty, 2 when it has several (*member is then
 * untouched), 1 when it has exactly one. Stops at the second non-zero word or at a word with
 * more than one bit.
 */
static int
find_singleton(const Bitmapset *a, int *member)
{
    if (a == nullptr)
        return 0;
    int found = -1;
    for (int i = 0; i < a->nwords; i++) {
        bitmapword word = a->words[i];
        if (word == 0)
            continue;
        if (found >= 0 || !has_single_bit(word))
            return 2;
        found = i * BITS_PER_BITMAPWORD + lowest_bit(word);
    }
    if (found < 0)
        return 0;
    *member = found;
    return 1;
}

int
bms_singleton_member(const Bitmapset *a)
{
    int member = 0;
    int found = find_singleton(a, &member);

    if (found == 0)
        elog(ERROR, "bitmapset is empty");
    if (found == 2)
        elog(ERROR, "bitmapset has multiple members");
    return member;
}

bool
bms_get_singleton_member(const Bitmapset *a, int *member)
{
    return find_singleton(a, member) == 1;
}

int
bms_num_members(const Bitmapset *a)
{
    if (a == nullptr)
        return 0;
    int result = 0;
    for (int i = 0; i < a->nwords; i++) {
        if (a->words[i] != 0)
            result += word_popcount(a->words[i]);
    }
    return result;
}

BMS_Membership
bms_membership(const Bitmapset *a)
{
    int member;

    switch (find_singleton(a, &member)) {
        case 0:
            return BMS_EMPTY_SET;
        case 1:
            return BMS_SINGLETON;
        default:
            return BMS_MULTIPLE;
    }
}

/* ----------------------------------------------------------------
 * New sets
 * ----------------------------------------------------------------
 */
Bitmapset *
bms_union(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return bms_copy(b);
    if (b == nullptr)
        return bms_copy(a);
    const Bitmapset *longer = a->nwords >= b->nwords ? a : b;
    const Bitmapset *shorter = longer == a ? b : a;
    Bitmapset *result = bms_copy(longer);
    for (int i = 0; i < shorter->nwords; i++)
        result->words[i] |= shorter->words[i];
    return result;
}

Bitmapset *
bms_intersect(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr || b == nullptr)
        return nullptr;
    const Bitmapset *shorter = a->nwords <= b->nwords ? a : b;
    const Bitmapset *other = shorter == a ? b : a;
    Bitmapset *result = bms_copy(shorter);
    for (int i = 0; i < result->nwords; i++)
        result->words[i] &= other->words[i];
    return trim_set(result, result->nwords);
}

Bitmapset *
bms_difference(const Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return nullptr;
    if (b == nullptr)
        return bms_copy(a);
    /* When b covers all of a's words the result may be empty: find out before copying. */
    if (a->nwords <= b->nwords && !bms_nonempty_difference(a, b))
        return nullptr;

    Bitmapset *result = bms_copy(a);
    int common = Min(a->nwords, b->nwords);
    for (int i = 0; i < common; i++)
        result->words[i] &= ~b->words[i];
    /* Only when b covers all of a's words can the last word have been cleared. */
    if (a->nwords <= b->nwords)
        result = trim_set(result, result->nwords);
    return result;
}

/* ----------------------------------------------------------------
 * Operations that recycle their first argument
 * ----------------------------------------------------------------
 */
Bitmapset *
bms_add_member(Bitmapset *a, int x)
{
    check_member(x);
    if (a == nullptr)
        return bms_make_singleton(x);
    int wordnum = WORDNUM(x);
    if (wordnum >= a->nwords)
        a = enlarge_set(a, wordnum + 1);
    a->words[wordnum] |= (bitmapword) 1 << BITNUM(x);
    return a;
}

Bitmapset *
bms_del_member(Bitmapset *a, int x)
{
    check_member(x);
    if (a == nullptr)
        return nullptr;
    int wordnum = WORDNUM(x);
    if (wordnum >= a->nwords)
        return a;
    a->words[wordnum] &= ~((bitmapword) 1 << BITNUM(x));
    if (wordnum == a->nwords - 1 && a->words[wordnum] == 0)
        return trim_set(a, a->nwords);
    return a;
}

Bitmapset *
bms_add_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return bms_copy(b);
    if (b == nullptr)
        return a;
    if (a->nwords >= b->nwords) {
        for (int i = 0; i < b->nwords; i++)
            a->words[i] |= b->words[i];
        return a;
    }
    Bitmapset *result = bms_copy(b);
    for (int i = 0; i < a->nwords; i++)
        result->words[i] |= a->words[i];
    pfree(a);
    return result;
}

Bitmapset *
bms_replace_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return bms_copy(b);
    if (b == nullptr) {
        pfree(a);
        return nullptr;
    }
    if (a->nwords < b->nwords)
        a = (Bitmapset *) repalloc(a, BITMAPSET_SIZE(b->nwords));
    memcpy(a->words, b->words, b->nwords * sizeof(bitmapword));
    a->nwords = b->nwords;
    return a;
}

Bitmapset *
bms_add_range(Bitmapset *a, int lower, int upper)
{
    if (upper < lower)
        return a;
    check_member(lower);

    int lwordnum = WORDNUM(lower);
    int uwordnum = WORDNUM(upper);
    if (a == nullptr)
        a = allocate_set(uwordnum + 1);
    else if (uwordnum >= a->nwords)
        a = enlarge_set(a, uwordnum + 1);

    bitmapword from_lower = ~(bitmapword) 0 << BITNUM(lower);
    bitmapword to_upper = ~(bitmapword) 0 >> (BITS_PER_BITMAPWORD - 1 - BITNUM(upper));
    if (lwordnum == uwordnum) {
        a->words[lwordnum] |= from_lower & to_upper;
        return a;
    }
    a->words[lwordnum] |= from_lower;
    for (int i = lwordnum + 1; i < uwordnum; i++)
        a->words[i] = ~(bitmapword) 0;
    a->words[uwordnum] |= to_upper;
    return a;
}

Bitmapset *
bms_int_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr)
        return nullptr;
    if (b == nullptr) {
        pfree(a);
        return nullptr;
    }
    int common = Min(a->nwords, b->nwords);
    for (int i = 0; i < common; i++)
        a->words[i] &= b->words[i];
    return trim_set(a, common);
}

Bitmapset *
bms_del_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == nullptr || b == nullptr)
        return a;
    if (b->nwords < a->nwords) {
        /* a's last word is untouched, so it stays non-zero. */
        for (int i = 0; i < b->nwords; i++)
            a->words[i] &= ~b->words[i];
        return a;
    }
    for (int i = 0; i < a->nwords; i++)
        a->words[i] &= ~b->words[i];
    return trim_set(a, a->nwords);
}

Bitmapset *
bms_join(Bitmapset *a, Bitmapset *b)
{
    if (a == nullptr)
        return b;
    if (b == nullptr || a == b)
        return a;
    Bitmapset *result = a;
    Bitmapset *other = b;
    if (b->nwords > a->nwords) {
        result = b;
        other = a;
    }
    for (int i = 0; i < other->nwords; i++)
        result->words[i] |= other->words[i];
    pfree(other);
    return result;
}

/* ----------------------------------------------------------------
 * Iteration
 * ----------------------------------------------------------------
 */
int
bms_next_member(const Bitmapset *a, int prevbit)
{
    Assert(prevbit >= -1);
    if (a == nullptr)
        return -2;
    int64 position = (int64) prevbit + 1;
    int64 wordnum = position / BITS_PER_BITMAPWORD;
    bitmapword mask = ~(bitmapword) 0 << (position % BITS_PER_BITMAPWORD);
    for (int64 i = wordnum; i < a->nwords; i++) {
        bitmapword word = a->words[i] & mask;
        if (word != 0)
            return (int) (i * BITS_PER_BITMAPWORD + lowest_bit(word));
        mask = ~(bitmapword) 0;
    }
    return -2;
}

int
bms_prev_member(const Bitmapset *a, int prevbit)
{
    Assert(prevbit >= -1);
    if (a == nullptr || prevbit == 0)
        return -2;
    /* -1 stands for one above the highest possible member; larger values are clamped there. */
    int64 limit = (int64) a->nwords * BITS_PER_BITMAPWORD;
    int64 position = (prevbit == -1 || prevbit > limit ? limit : prevbit) - 1;
    int64 wordnum = position / BITS_PER_BITMAPWORD;
    bitmapword mask = ~(bitmapword) 0 >> (BITS_PER_BITMAPWORD - 1 - position % BITS_PER_BITMAPWORD);
    for (int64 i = wordnum; i >= 0; i--) {
        bitmapword word = a->words[i] & mask;
        if (word != 0)
            return (int) (i * BITS_PER_BITMAPWORD + highest_bit(word));
        mask = ~(bitmapword) 0;
    }
    return -2;
}

/* ----------------------------------------------------------------
 * Hashing
 * ----------------------------------------------------------------
 */
uint32
bms_hash_value(const Bitmapset *a)
{
    if (a == nullptr)
        return 0;
    return hash_bytes((const unsigned char *) a->words, (int) (a->nwords * sizeof(bitmapword)));
}

uint32
bitmap_hash(const void *key, Size keysize)
{
    return bms_hash_value(*(const Bitmapset *const *) key);
}

int
bitmap_match(const void *key1, const void *key2, Size keysize)
{
    return bms_equal(*(const Bitmapset *const *) key1, *(const Bitmapset *const *) key2) ? 0 : 1;
}
