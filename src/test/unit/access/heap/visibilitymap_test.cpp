/*
 * visibilitymap_test.cpp
 *    Where a heap block's bits live, reading past the map's end (no extension) against
 *    pinning (extension), setting and clearing, counting, and truncation keeping exactly the
 *    bits of the blocks that remain.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/visibilitymap.h"
#include "error_capture.h"
#include "heap_test_support.h"

namespace {

TEST(VisibilityMapLayout, HeapBlocksMapToByteAndBitOffset)
{
    struct Case
    {
        BlockNumber heap_block;
        BlockNumber map_block;
        uint32 byte;
        uint8 offset;
    };
    const Case cases[] = {
        {0, 0, 0, 0},           {1, 0, 0, 2},     {3, 0, 0, 6},      {4, 0, 1, 0},
        {32671, 0, 8167, 6},    {32672, 1, 0, 0}, {65345, 2, 0, 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HEAPBLK_TO_MAPBLOCK(c.heap_block), c.map_block) << c.heap_block;
        EXPECT_EQ(HEAPBLK_TO_MAPBYTE(c.heap_block), c.byte) << c.heap_block;
        EXPECT_EQ(HEAPBLK_TO_OFFSET(c.heap_block), c.offset) << c.heap_block;
    }
}

class VisibilityMap : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        table_ = make_table(16700);
    }

    BlockNumber map_blocks()
    {
        SMgrRelation smgr = RelationGetSmgr(table_);
        if (!smgrexists(smgr, VISIBILITYMAP_FORKNUM))
            return 0;
        return smgrnblocks(smgr, VISIBILITYMAP_FORKNUM);
    }

    /* Sets flags for the heap block (no heap buffer: the bits alone). */
    uint8 set(BlockNumber heap_block, uint8 flags)
    {
        Buffer map = InvalidBuffer;
        visibilitymap_pin(table_, heap_block, &map);
        uint8 old = visibilitymap_set(table_, heap_block, InvalidBuffer, InvalidXLogRecPtr, map,
                                      InvalidTransactionId, flags);
        ReleaseBuffer(map);
        return old;
    }

    uint8 status(BlockNumber heap_block)
    {
        Buffer map = InvalidBuffer;
        uint8 bits = visibilitymap_get_status(table_, heap_block, &map);
        if (BufferIsValid(map))
            ReleaseBuffer(map);
        return bits;
    }

    Relation table_ = nullptr;
};

TEST_F(VisibilityMap, StatusPastTheEndIsZeroWithoutExtendingButPinningExtends)
{
    EXPECT_EQ(status(40000), 0);
    EXPECT_EQ(map_blocks(), 0u);

    Buffer map = InvalidBuffer;
    visibilitymap_pin(table_, 40000, &map);
    EXPECT_EQ(map_blocks(), 2u);
    EXPECT_TRUE(visibilitymap_pin_ok(40000, map));
    EXPECT_FALSE(visibilitymap_pin_ok(3, map));
    ReleaseBuffer(map);
    EXPECT_EQ(status(40000), 0);
}

TEST_F(VisibilityMap, SettingAddsBitsClearingRemovesThemAndCountsFollow)
{
    EXPECT_EQ(set(5, VISIBILITYMAP_ALL_VISIBLE), 0);
    /* All-frozen alone on an all-visible page gives both. */
    EXPECT_EQ(set(5, VISIBILITYMAP_ALL_FROZEN), VISIBILITYMAP_ALL_VISIBLE);
    EXPECT_EQ(status(5), VISIBILITYMAP_VALID_BITS);
    /* The same flags again change nothing and write no record. */
    XLogRecPtr before = XactLastRecEnd;
    EXPECT_EQ(set(5, VISIBILITYMAP_VALID_BITS), VISIBILITYMAP_VALID_BITS);
    EXPECT_EQ(XactLastRecEnd, before);

    set(6, VISIBILITYMAP_ALL_VISIBLE);
    set(32672 + 1, VISIBILITYMAP_VALID_BITS);
    BlockNumber visible;
    BlockNumber frozen;
    visibilitymap_count(table_, &visible, &frozen);
    EXPECT_EQ(visible, 3u);
    EXPECT_EQ(frozen, 2u);

    Buffer map = InvalidBuffer;
    visibilitymap_pin(table_, 5, &map);
    EXPECT_TRUE(visibilitymap_clear(table_, 5, map, VISIBILITYMAP_ALL_FROZEN));
    EXPECT_FALSE(visibilitymap_clear(table_, 5, map, VISIBILITYMAP_ALL_FROZEN));
    EXPECT_EQ(status(5), VISIBILITYMAP_ALL_VISIBLE);
    EXPECT_EQ(status(6), VISIBILITYMAP_ALL_VISIBLE);

    /* The wrong map page is refused. */
    ErrorData *error = capture_error([&] { visibilitymap_clear(table_, 32673, map, 3); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "wrong buffer passed to visibilitymap_clear");
    error = capture_error([&] {
        visibilitymap_set(table_, 32673, InvalidBuffer, InvalidXLogRecPtr, map, 0, 1);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "wrong VM buffer passed to visibilitymap_set");
    ReleaseBuffer(map);
    /* The map page's lock was not left behind: the next call works. */
    EXPECT_EQ(set(7, VISIBILITYMAP_ALL_VISIBLE), 0);
}

TEST_F(VisibilityMap, TruncationKeepsExactlyTheBitsOfRemainingBlocks)
{
    for (BlockNumber block = 0; block < 12; block++)
        set(block, VISIBILITYMAP_VALID_BITS);
    set(32672 + 2, VISIBILITYMAP_VALID_BITS);
    ASSERT_EQ(map_blocks(), 2u);

    /* On a map-page boundary: keep one page, no bits change. */
    EXPECT_EQ(visibilitymap_prepare_truncate(table_, 32672), 1u);
    EXPECT_EQ(status(11), VISIBILITYMAP_VALID_BITS);

    /* Five blocks: one page whose byte 1 keeps only block 4's bits, later bytes zero. */
    EXPECT_EQ(visibilitymap_prepare_truncate(table_, 5), 1u);
    for (BlockNumber block = 0; block < 12; block++)
        EXPECT_EQ(status(block), block < 5 ? VISIBILITYMAP_VALID_BITS : 0) << block;

    /* Nothing to cut: the fork already has no more pages than needed. */
    EXPECT_EQ(visibilitymap_prepare_truncate(table_, 32672 * 2 + 1), InvalidBlockNumber);
}

} // namespace
