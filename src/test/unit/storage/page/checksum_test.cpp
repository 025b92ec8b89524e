/*
 * checksum_test.cpp
 *    The page checksum against golden values computed independently from the algorithm's
 *    definition, its independence from the stored checksum field, the block number mixed
 *    in, and the reduction to 1..65535 at its edges.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "storage/bufpage.h"
#include "storage/checksum.h"
#include "storage/checksum_impl.h"

namespace {

/* Byte i of the fixed page is i mod 251. */
struct FixedPage
{
    alignas(8) char data[BLCKSZ];

    FixedPage()
    {
        for (int i = 0; i < BLCKSZ; i++)
            data[i] = (char) (i % 251);
    }
};

TEST(PageChecksum, GoldenValues)
{
    FixedPage fixed;
    EXPECT_EQ(page_checksum_block(fixed.data), 0x7666E92Du) << "raw sum of the bytes as they are";
    EXPECT_EQ(qz_checksum_page(fixed.data, 0), 7648);
    EXPECT_EQ(qz_checksum_page(fixed.data, 1), 7647);
    EXPECT_EQ(qz_checksum_page(fixed.data, 12345), 60902);

    /* A freshly initialised page. */
    alignas(8) char fresh[BLCKSZ];
    PageInit(fresh, BLCKSZ, 0);
    EXPECT_EQ(page_checksum_block(fresh), 0x0302625Du);
    EXPECT_EQ(qz_checksum_page(fresh, 0), 25952);
    EXPECT_EQ(qz_checksum_page(fresh, 1), 25951);
}

TEST(PageChecksum, StoredFieldDoesNotCountAndIsKept)
{
    FixedPage fixed;
    uint16 expected = qz_checksum_page(fixed.data, 9);

    for (uint16 stored : {0, 1, 0xFFFF, 0x1234}) {
        ((PageHeader) fixed.data)->checksum = stored;
        EXPECT_EQ(qz_checksum_page(fixed.data, 9), expected);
        EXPECT_EQ(((PageHeader) fixed.data)->checksum, stored) << "the page is unchanged";
    }
}

TEST(PageChecksum, EveryByteCounts)
{
    FixedPage fixed;
    uint16 original = qz_checksum_page(fixed.data, 0);

    /* One flipped bit anywhere outside the checksum field changes the sum. */
    for (int offset : {0, 7, 10, 24, 127, 128, 4095, 4096, 8000, 8191}) {
        fixed.data[offset] ^= 0x10;
        EXPECT_NE(qz_checksum_page(fixed.data, 0), original) << "byte " << offset;
        fixed.data[offset] ^= 0x10;
    }
}

TEST(PageChecksum, ReductionEdges)
{
    /* The value after mixing in the block is reduced modulo 65535, then 1 is added. */
    struct Case
    {
        uint32 raw;
        uint32 block;
        uint16 expected;
    };
    const Case cases[] = {
        {0, 0, 1}, {65535, 0, 1}, {65534, 0, 65535}, {131070, 0, 1},
        {0xFFFFFFFF, 0, 1}, /* 2^32 - 1 is a multiple of 65535 */
        {0, 65535, 1}, {1, 1, 1}, {5, 3, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(checksum_finish(c.raw, c.block), c.expected) << c.raw << " ^ " << c.block;

    /* Through the page: the block that cancels the raw sum gives 1, never 0. */
    FixedPage fixed;
    ((PageHeader) fixed.data)->checksum = 0;
    uint32 raw = page_checksum_block(fixed.data);
    EXPECT_EQ(qz_checksum_page(fixed.data, raw), 1);
    EXPECT_EQ(qz_checksum_page(fixed.data, raw ^ 65534), 65535);
    EXPECT_EQ(qz_checksum_page(fixed.data, raw ^ 65535), 1);
}

TEST(PageChecksum, AnyAlignment)
{
    /* A page held at an odd address sums the same. */
    alignas(8) static char shifted[BLCKSZ + 1];
    FixedPage fixed;
    memcpy(shifted + 1, fixed.data, BLCKSZ);
    EXPECT_EQ(page_checksum_block(shifted + 1), page_checksum_block(fixed.data));
}

} // namespace
