/*
 * lib/bloomfilter.h
 *    A fixed-size Bloom filter over byte strings: a test answers "certainly absent" or "may
 *    be present". Sized once from the expected element count and a memory budget; never
 *    grows.
 */
#ifndef LIB_BLOOMFILTER_H
#define LIB_BLOOMFILTER_H

typedef struct BloomFilter
{
    int hash_count;   /* k, bit positions per element */
    uint64 seed;      /* seed of the element hash */
    uint64 bit_count; /* m, a power of two from 2^23 to 2^32 */
    unsigned char bits[]; /* m / 8 bytes; bit b is bit b % 8 of byte b / 8 */
} BloomFilter;

/* Upper bound of the number of bit positions per element. */
#define BLOOM_MAX_HASH_FUNCS 10

/*
 * A new empty filter in the current memory context: at least 1 MiB, at most the budget
 * (in kilobytes) or 16 bits per expected element, whichever is smaller.
 */
BloomFilter *bloom_create(int64 total_elems, int bloom_work_mem, uint64 seed);
void bloom_free(BloomFilter *filter);
void bloom_add_element(BloomFilter *filter, const unsigned char *elem, size_t len);
/* True when the element was certainly never added. */
bool bloom_lacks_element(BloomFilter *filter, const unsigned char *elem, size_t len);
/* Proportion of the filter's bits that are set, 0 to 1. */
double bloom_prop_bits_set(BloomFilter *filter);

#endif /* LIB_BLOOMFILTER_H */
