/*
 * bloomfilter_test.cpp
 *    The Bloom filter: its size and number of hash functions for a range of expected
 *    counts and budgets (the degenerate ones included), no false negatives, a false-positive
 *    rate close to the theoretical one, and the proportion of set bits.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <cmath>

#include "lib/bloomfilter.h"

static void
add_number(BloomFilter *filter, uint64 number)
{
    bloom_add_element(filter, (const unsigned char *) &number, sizeof(number));
}

static bool
lacks_number(BloomFilter *filter, uint64 number)
{
    return bloom_lacks_element(filter, (const unsigned char *) &number, sizeof(number));
}

TEST(BloomFilter, Sizing)
{
    static const struct
    {
        int64 expected;
        int budget_kb;
        uint64 bit_count;
        int hash_count;
    } cases[] = {
        {1, 1024, (uint64) 1 << 23, 10},
        {1, 0, (uint64) 1 << 23, 10},
        {10000000, 1024, (uint64) 1 << 23, 1},
        {1000000, 1048576, (uint64) 1 << 23, 6}, /* 2,000,000 bytes: 16M bits round down */
        {4194304, 1048576, (uint64) 1 << 26, 10}, /* rint(ln 2 * 16) = 11, capped at 10 */
        /* The budget caps the size; so does the 2^32-bit ceiling. */
        {(int64) 1 << 31, 4194304, (uint64) 1 << 32, 1},
        {INT64_MAX, 1024, (uint64) 1 << 23, 1},
        /* Counts of 0 or less are sized as for one element. */
        {0, 1024, (uint64) 1 << 23, 10},
        {-7, 1024, (uint64) 1 << 23, 10},
        {INT64_MIN, INT32_MAX, (uint64) 1 << 23, 10},
    };

    for (const auto &c : cases) {
        BloomFilter *filter = bloom_create(c.expected, c.budget_kb, 0);
        EXPECT_EQ(filter->bit_count, c.bit_count) << c.expected << " " << c.budget_kb;
        EXPECT_EQ(filter->hash_count, c.hash_count) << c.expected << " " << c.budget_kb;
        bloom_free(filter);
    }
}

TEST(BloomFilter, EmptyFilter)
{
    BloomFilter *filter = bloom_create(1000, 1024, 1);

    EXPECT_EQ(bloom_prop_bits_set(filter), 0.0);
    for (uint64 number = 0; number < 1000; number++)
        ASSERT_TRUE(lacks_number(filter, number)) << number;
    EXPECT_TRUE(bloom_lacks_element(filter, (const unsigned char *) "", 0));
    bloom_free(filter);
}

/*
 * A filter sized for n elements, filled with n: no element added is reported lacking, the
 * rate of false positives among n others is within 1.5 times the theoretical rate
 * (1 - e^(-kn/m))^k, and the proportion of set bits is close to 1 - e^(-kn/m).
 */
TEST(BloomFilter, FalsePositiveRate)
{
    const int64 n = 1000000;
    BloomFilter *filter = bloom_create(n, 1048576, 0x5eed);
    const double k = filter->hash_count;
    const double m = (double) filter->bit_count;

    for (int64 i = 0; i < n; i++)
        add_number(filter, (uint64) i * 2);
    for (int64 i = 0; i < n; i++)
        ASSERT_FALSE(lacks_number(filter, (uint64) i * 2)) << i;

    int64 false_positives = 0;
    for (int64 i = 0; i < n; i++)
        false_positives += lacks_number(filter, (uint64) i * 2 + 1) ? 0 : 1;

    double fill = 1.0 - exp(-k * (double) n / m);
    double theoretical = pow(fill, k);
    double observed = (double) false_positives / (double) n;
    EXPECT_GT(observed, theoretical / 1.5) << "k " << k << " m " << m;
    EXPECT_LT(observed, theoretical * 1.5) << "k " << k << " m " << m;
    EXPECT_NEAR(bloom_prop_bits_set(filter), fill, 0.01);
    bloom_free(filter);
}

TEST(BloomFilter, SeedChangesTheBits)
{
    BloomFilter *first = bloom_create(100, 1024, 1);
    BloomFilter *second = bloom_create(100, 1024, 2);
    const char *element = "role 16384";

    bloom_add_element(first, (const unsigned char *) element, strlen(element));
    bloom_add_element(second, (const unsigned char *) element, strlen(element));
    EXPECT_NE(memcmp(first->bits, second->bits, first->bit_count / 8), 0);
    EXPECT_FALSE(bloom_lacks_element(first, (const unsigned char *) element, strlen(element)));
    EXPECT_FALSE(bloom_lacks_element(second, (const unsigned char *) element, strlen(element)));
    /* Ten positions each, in a filter of 2^23 bits: both count at most ten. */
    EXPECT_LE(bloom_prop_bits_set(first) * (double) first->bit_count, 10.0);
    EXPECT_GE(bloom_prop_bits_set(first) * (double) first->bit_count, 1.0);
    bloom_free(first);
    bloom_free(second);
}
