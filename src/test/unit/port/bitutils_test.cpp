/*
 * bitutils_test.cpp
 *    Bit arithmetic and population counts: the byte tables, the word helpers, agreement of
 *    every buffer-count implementation at every length and start offset, the AVX-512 masked
 *    loads at a page boundary, and the processor dispatch.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "port/qz_bitutils.h"

#include <sys/mman.h>

#include <random>
#include <vector>

namespace {

typedef uint64 (*BufferCount)(const char *, int);
typedef uint64 (*MaskedBufferCount)(const char *, int, bits8);

struct NamedCount
{
    const char *name;
    BufferCount plain;
    MaskedBufferCount masked;
};

std::vector<NamedCount>
buffer_implementations()
{
    std::vector<NamedCount> result = {
        {"table", qz_popcount_slow, qz_popcount_masked_slow},
        {"front end", [](const char *b, int n) { return qz_popcount(b, n); },
         [](const char *b, int n, bits8 m) { return qz_popcount_masked(b, n, m); }},
    };
    if (__builtin_cpu_supports("popcnt"))
        result.push_back({"instruction", qz_popcount_fast, qz_popcount_masked_fast});
    if (qz_popcount_avx512_available())
        result.push_back({"avx512", qz_popcount_avx512, qz_popcount_masked_avx512});
    return result;
}

uint64
reference_count(const unsigned char *buf, int bytes, unsigned mask)
{
    uint64 count = 0;
    for (int i = 0; i < bytes; i++)
        count += __builtin_popcount(buf[i] & mask);
    return count;
}

} // namespace

TEST(BitUtils, ByteTables)
{
    EXPECT_EQ(qz_leftmost_one_pos[0], 0);
    EXPECT_EQ(qz_leftmost_one_pos[1], 0);
    EXPECT_EQ(qz_leftmost_one_pos[255], 7);
    EXPECT_EQ(qz_rightmost_one_pos[0], 0);
    EXPECT_EQ(qz_rightmost_one_pos[8], 3);
    for (int byte = 1; byte < 256; byte++) {
        EXPECT_EQ(qz_leftmost_one_pos[byte], 31 - __builtin_clz(byte)) << byte;
        EXPECT_EQ(qz_rightmost_one_pos[byte], __builtin_ctz(byte)) << byte;
    }
    for (int byte = 0; byte < 256; byte++)
        EXPECT_EQ(qz_number_of_ones[byte], __builtin_popcount(byte)) << byte;
}

TEST(BitUtils, WordHelpers)
{
    struct
    {
        uint64 value;
        int leftmost;
        int rightmost;
        uint64 next_power;
        uint64 ceil_log2;
    } cases[] = {
        {1, 0, 0, 1, 0},
        {2, 1, 1, 2, 1},
        {3, 1, 0, 4, 2},
        {5, 2, 0, 8, 3},
        {1024, 10, 10, 1024, 10},
        {1025, 10, 0, 2048, 11},
        {UINT64_C(1) << 31, 31, 31, UINT64_C(1) << 31, 31},
        {(UINT64_C(1) << 31) - 1, 30, 0, UINT64_C(1) << 31, 31},
    };
    for (const auto &c : cases) {
        const uint32 value32 = (uint32) c.value;
        EXPECT_EQ(qz_leftmost_one_pos32(value32), c.leftmost) << c.value;
        EXPECT_EQ(qz_leftmost_one_pos64(c.value), c.leftmost) << c.value;
        EXPECT_EQ(qz_rightmost_one_pos32(value32), c.rightmost) << c.value;
        EXPECT_EQ(qz_rightmost_one_pos64(c.value), c.rightmost) << c.value;
        EXPECT_EQ(qz_nextpower2_32(value32), c.next_power) << c.value;
        EXPECT_EQ(qz_nextpower2_64(c.value), c.next_power) << c.value;
        EXPECT_EQ(qz_prevpower2_64(c.value), UINT64_C(1) << c.leftmost) << c.value;
        EXPECT_EQ(qz_ceil_log2_32(value32), c.ceil_log2) << c.value;
        EXPECT_EQ(qz_ceil_log2_64(c.value), c.ceil_log2) << c.value;
    }
    EXPECT_EQ(qz_ceil_log2_32(0), 0u);
    EXPECT_EQ(qz_leftmost_one_pos64(UINT64_MAX), 63);
    EXPECT_EQ(qz_rightmost_one_pos64(UINT64_C(1) << 63), 63);
    EXPECT_EQ(qz_nextpower2_64((UINT64_C(1) << 40) + 1), UINT64_C(1) << 41);
    EXPECT_EQ(qz_prevpower2_32(0xFFFFFFFFu), 0x80000000u);
    EXPECT_EQ(qz_ceil_log2_64((UINT64_C(1) << 63) + 1), 64u);

    EXPECT_EQ(qz_rotate_left32(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(qz_rotate_right32(0x80000001u, 1), 0xC0000000u);
    EXPECT_EQ(qz_rotate_left32(0x12345678u, 0), 0x12345678u);
    EXPECT_EQ(qz_rotate_left64(UINT64_C(0x8000000000000001), 4), UINT64_C(0x18));
    EXPECT_EQ(qz_rotate_right64(UINT64_C(0x18), 4), UINT64_C(0x8000000000000001));
}

TEST(BitUtils, WordCountsAgree)
{
    std::mt19937_64 random(3);
    std::vector<uint64> words = {0, 1, UINT64_MAX, UINT64_C(0x8000000000000000), 0xFF00FF00};
    for (int i = 0; i < 200; i++)
        words.push_back(random());
    for (uint64 word : words) {
        const int expected64 = __builtin_popcountll(word);
        const int expected32 = __builtin_popcount((uint32) word);
        EXPECT_EQ(qz_popcount64_slow(word), expected64);
        EXPECT_EQ(qz_popcount64(word), expected64);
        EXPECT_EQ(qz_popcount32_slow((uint32) word), expected32);
        EXPECT_EQ(qz_popcount32((uint32) word), expected32);
        if (__builtin_cpu_supports("popcnt")) {
            EXPECT_EQ(qz_popcount64_fast(word), expected64);
            EXPECT_EQ(qz_popcount32_fast((uint32) word), expected32);
        }
    }
}

/* Every implementation, every length 0-200, every start offset 0-63, with and without a mask. */
TEST(BitUtils, BufferCountsAgreeAtEveryLengthAndOffset)
{
    std::mt19937 random(11);
    alignas(64) static unsigned char buffer[64 + 200 + 64];
    for (auto &byte : buffer)
        byte = (unsigned char) random();

    const bits8 masks[] = {0x01, 0x5A, 0x80, 0xFF};
    for (const NamedCount &impl : buffer_implementations()) {
        for (int offset = 0; offset < 64; offset++) {
            for (int bytes = 0; bytes <= 200; bytes++) {
                const unsigned char *start = buffer + offset;
                ASSERT_EQ(impl.plain((const char *) start, bytes),
                          reference_count(start, bytes, 0xFF))
                    << impl.name << " offset " << offset << " bytes " << bytes;
                for (bits8 mask : masks)
                    ASSERT_EQ(impl.masked((const char *) start, bytes, mask),
                              reference_count(start, bytes, mask))
                        << impl.name << " offset " << offset << " bytes " << bytes << " mask "
                        << (int) mask;
            }
        }
    }
}

/*
 * A buffer that ends exactly where readable memory ends, or starts exactly where it begins,
 * is counted without touching the neighbouring page (which would kill the process).
 */
TEST(BitUtils, Avx512StaysInsideTheBuffer)
{
    if (!qz_popcount_avx512_available())
        GTEST_SKIP() << "processor or operating system without AVX-512 population counts";

    const long page = sysconf(_SC_PAGESIZE);
    char *area = (char *) mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    char *readable = area + page;
    memset(readable, 0xFF, page);
    ASSERT_EQ(mprotect(area, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(readable + page, page, PROT_NONE), 0);

    for (int bytes : {1, 7, 8, 63, 64, 65, 100, 1000}) {
        EXPECT_EQ(qz_popcount_avx512(readable + page - bytes, bytes), (uint64) bytes * 8);
        EXPECT_EQ(qz_popcount_avx512(readable, bytes), (uint64) bytes * 8);
        EXPECT_EQ(qz_popcount_masked_avx512(readable + page - bytes, bytes, 0x0F),
                  (uint64) bytes * 4);
        EXPECT_EQ(qz_popcount_masked_avx512(readable, bytes, 0x0F), (uint64) bytes * 4);
    }
    munmap(area, 3 * page);
}

/* After the first call the pointers name the best implementations for this processor. */
TEST(BitUtils, DispatchChoosesByProcessor)
{
    const char buffer[16] = "0123456789abcde";
    EXPECT_EQ(qz_popcount(buffer, 16), reference_count((const unsigned char *) buffer, 16, 0xFF));

    if (__builtin_cpu_supports("popcnt")) {
        EXPECT_EQ(qz_popcount32, &qz_popcount32_fast);
        EXPECT_EQ(qz_popcount64, &qz_popcount64_fast);
    } else {
        EXPECT_EQ(qz_popcount32, &qz_popcount32_slow);
        EXPECT_EQ(qz_popcount64, &qz_popcount64_slow);
    }
    if (qz_popcount_avx512_available()) {
        EXPECT_EQ(qz_popcount_optimized, &qz_popcount_avx512);
        EXPECT_EQ(qz_popcount_masked_optimized, &qz_popcount_masked_avx512);
    } else if (__builtin_cpu_supports("popcnt")) {
        EXPECT_EQ(qz_popcount_optimized, &qz_popcount_fast);
        EXPECT_EQ(qz_popcount_masked_optimized, &qz_popcount_masked_fast);
    }
}
