/*
 * bloomfilter.cpp
 *    Bloom filter with k bit positions per element, all derived from one 64-bit hash by
 *    enhanced double hashing.
 *
 * Relies on hash_bytes_extended (whose results never change, so a filter's bits depend
 * only on its size, seed and elements) and on palloc. Invariants: bit_count is a power of
 * two from 2^23 to 2^32, so every position is reduced by a mask; 1 <= hash_count <=
 * BLOOM_MAX_HASH_FUNCS; an added element's bits stay set, so there are no false negatives.
 */
#include "norvex.h"

#include <cmath>

#include "common/hashfn.h"
#include "lib/bloomfilter.h"
#include "port/qz_bitutils.h"

/* The smallest filter: 1 MiB, spent even for a handful of elements. */
#define BLOOM_MIN_BYTES ((int64) 1024 * 1024)
/* Bits per expected element the filter asks for before the budget caps it. */
#define BLOOM_BYTES_PER_ELEMENT 2
/* Largest filter: 2^32 bits, so that every position fits 32 bits. */
#define BLOOM_MAX_BITS_LOG2 32

/* The largest power-of-two exponent whose bit count fits bytes * 8, at most 32. */
static int
bloom_bits_log2(int64 bytes)
{
    int exponent = qz_leftmost_one_pos64((uint64) bytes * 8);

    return Min(exponent, BLOOM_MAX_BITS_LOG2);
}

/*
 * k for m bits and n expected elements: rint(ln 2 * m / n), kept within 1 and
 * BLOOM_MAX_HASH_FUNCS before it is converted, since the quotient may exceed any int.
 */
static int
optimal_k(uint64 bitset_bits, int64 total_elems)
{
    double k = rint(log(2.0) * (double) bitset_bits / (double) total_elems);

    if (k > BLOOM_MAX_HASH_FUNCS)
        return BLOOM_MAX_HASH_FUNCS;
    if (k < 1)
        return 1;
    return (int) k;
}

BloomFilter *
bloom_create(int64 total_elems, int bloom_work_mem, uint64 seed)
{
    /*
     * An expected count of 0 or less is sized as for 1 element: a division by it below
     * would give infinity or a negative k.
     */
    if (total_elems < 1)
        total_elems = 1;

    /* All sizes in 64 bits: budget * 1024 and count * 2 both overflow 32 bits. */
    int64 budget_bytes = (int64) Max(bloom_work_mem, 0) * 1024;
    int64 wanted_bytes = total_elems > INT64_MAX / BLOOM_BYTES_PER_ELEMENT
                             ? INT64_MAX
                             : total_elems * BLOOM_BYTES_PER_ELEMENT;
    int64 bytes = Max(Min(budget_bytes, wanted_bytes), BLOOM_MIN_BYTES);
    uint64 bit_count = (uint64) 1 << bloom_bits_log2(bytes);

    BloomFilter *filter =
        (BloomFilter *) palloc0(offsetof(BloomFilter, bits) + bit_count / 8);
    filter->hash_count = optimal_k(bit_count, total_elems);
    filter->seed = seed;
    filter->bit_count = bit_count;
    return filter;
}

void
bloom_free(BloomFilter *filter)
{
    pfree(filter);
}

/*
 * The element's k positions: p0 = x, then x += y, y += i for i = 1 .. k-1 (enhanced double
 * hashing), with x and y the two halves of one 64-bit hash, all in 32-bit arithmetic reduced
 * modulo m.
 */
static void
element_positions(BloomFilter *filter, const unsigned char *elem, size_t len, uint32 *positions)
{
    uint64 hash = hash_bytes_extended(elem, (int) len, filter->seed);
    uint32 mask = (uint32) (filter->bit_count - 1);
    uint32 x = (uint32) hash & mask;
    uint32 y = (uint32) (hash >> 32) & mask;

    positions[0] = x;
    for (int i = 1; i < filter->hash_count; i++) {
        x = (x + y) & mask;
        y = (y + (uint32) i) & mask;
        positions[i] = x;
    }
}

void
bloom_add_element(BloomFilter *filter, const unsigned char *elem, size_t len)
{
    uint32 positions[BLOOM_MAX_HASH_FUNCS];

    element_positions(filter, elem, len, positions);
    for (int i = 0; i < filter->hash_count; i++)
        filter->bits[positions[i] >> 3] |= (unsigned char) (1 << (positions[i] & 7));
}

bool
bloom_lacks_element(BloomFilter *filter, const unsigned char *elem, size_t len)
{
    uint32 positions[BLOOM_MAX_HASH_FUNCS];

    element_positions(filter, elem, len, positions);
    for (int i = 0; i < filter->hash_count; i++) {
        if ((filter->bits[positions[i] >> 3] & (1 << (positions[i] & 7))) == 0)
            return true;
    }
    return false;
}

double
bloom_prop_bits_set(BloomFilter *filter)
{
    uint64 bytes = filter->bit_count / 8;
    uint64 bits_set = 0;

    /* qz_popcount counts at most INT_MAX bytes per call; the filter may hold 512 MiB. */
    for (uint64 offset = 0; offset < bytes; offset += (uint64) 1 << 30) {
        uint64 chunk = Min(bytes - offset, (uint64) 1 << 30);
        bits_set += qz_popcount((const char *) filter->bits + offset, (int) chunk);
    }
    return (double) bits_set / (double) filter->bit_count;
}
