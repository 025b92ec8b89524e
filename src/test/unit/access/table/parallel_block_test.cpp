/*
 * parallel_block_test.cpp
 *    The block allocator of parallel table scans: chunk sizes by relation size, every block
 *    handed out exactly once to any number of participants (threads here, processes in the
 *    server) starting at the start block and wrapping, the ramp-down near the end, empty
 *    relations, and rescans.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "access/relscan.h"
#include "access/tableam.h"

namespace {

ParallelBlockTableScanDescData
descriptor(BlockNumber block_count, BlockNumber start_block = InvalidBlockNumber)
{
    ParallelBlockTableScanDescData scan;
    memset(&scan, 0, sizeof(scan));
    scan.block_count = block_count;
    SpinLockInit(&scan.mutex);
    scan.start_block = start_block;
    return scan;
}

/* Every block one participant gets, in order, until the allocator runs dry. */
std::vector<BlockNumber>
drain(ParallelBlockTableScanDescData *scan)
{
    ParallelBlockScanWorkerData worker;
    std::vector<BlockNumber> blocks;

    table_block_parallelscan_startblock_init(nullptr, &worker, scan);
    for (;;) {
        BlockNumber block = table_block_parallelscan_nextpage(nullptr, &worker, scan);
        if (block == InvalidBlockNumber)
            break;
        blocks.push_back(block);
    }
    return blocks;
}

TEST(ParallelBlockTest, ChunkSizeGrowsWithTheRelationUpToTheCap)
{
    struct Case
    {
        BlockNumber block_count;
        uint32 chunk_size;
    };
    const Case cases[] = {
        {0, 1},    {1, 1},     {4095, 1},     {4096, 2},           {6143, 2},
        {6144, 4}, {8192, 4},  {16384, 8},    {16777216, 8192},    {20000000, 8192},
    };
    for (const Case &c : cases) {
        ParallelBlockTableScanDescData scan = descriptor(c.block_count);
        ParallelBlockScanWorkerData worker;
        table_block_parallelscan_startblock_init(nullptr, &worker, &scan);
        EXPECT_EQ(worker.chunk_size, c.chunk_size) << c.block_count << " blocks";
        EXPECT_EQ(worker.allocated, 0u);
        EXPECT_EQ(worker.chunk_remaining, 0u);
        /* Without synchronised scanning the scan starts at block 0. */
        EXPECT_EQ(scan.start_block, 0u);
    }
}

TEST(ParallelBlockTest, EmptyRelationHandsOutNothing)
{
    ParallelBlockTableScanDescData scan = descriptor(0);
    EXPECT_TRUE(drain(&scan).empty());
    /* Asking again still gives nothing. */
    ParallelBlockScanWorkerData worker;
    table_block_parallelscan_startblock_init(nullptr, &worker, &scan);
    EXPECT_EQ(table_block_parallelscan_nextpage(nullptr, &worker, &scan), InvalidBlockNumber);
    EXPECT_EQ(table_block_parallelscan_nextpage(nullptr, &worker, &scan), InvalidBlockNumber);
}

TEST(ParallelBlockTest, OneParticipantGetsEveryBlockFromTheStartWrapping)
{
    ParallelBlockTableScanDescData scan = descriptor(10000, 9000);
    std::vector<BlockNumber> blocks = drain(&scan);

    ASSERT_EQ(blocks.size(), 10000u);
    for (size_t i = 0; i < blocks.size(); i++)
        ASSERT_EQ(blocks[i], (9000 + i) % 10000) << "position " << i;
}

/* Participants on threads share one descriptor; together they see each block once. */
void
check_participants(int participants, BlockNumber block_count, BlockNumber start_block)
{
    SCOPED_TRACE(testing::Message() << participants << " participants, " << block_count
                                    << " blocks from " << start_block);
    ParallelBlockTableScanDescData scan = descriptor(block_count, start_block);
    std::vector<std::vector<BlockNumber>> received(participants);
    std::vector<std::thread> threads;
    for (int i = 0; i < participants; i++)
        threads.emplace_back([&, i] { received[i] = drain(&scan); });
    for (std::thread &thread : threads)
        thread.join();

    std::vector<int> seen(block_count, 0);
    for (const std::vector<BlockNumber> &blocks : received) {
        for (size_t j = 0; j < blocks.size(); j++) {
            ASSERT_LT(blocks[j], block_count);
            seen[blocks[j]]++;
            /* Within a participant, blocks follow each other (a chunk) or jump forward. */
            if (j > 0) {
                uint64 previous = (blocks[j - 1] + block_count - start_block) % block_count;
                uint64 current = (blocks[j] + block_count - start_block) % block_count;
                ASSERT_GT(current, previous);
            }
        }
    }
    for (BlockNumber block = 0; block < block_count; block++)
        ASSERT_EQ(seen[block], 1) << "block " << block;
}

TEST(ParallelBlockTest, ParticipantsShareEveryBlockExactlyOnce)
{
    check_participants(2, 50000, 0);
    check_participants(2, 50000, 31337);
    check_participants(8, 300000, 123456);
    check_participants(8, 7, 3);
}

/*
 * With chunks of 8, a participant halves its chunk once its last block passes
 * block_count - 512, and never below 1; until then every chunk is 8 blocks long.
 */
TEST(ParallelBlockTest, ChunksRampDownNearTheEnd)
{
    const BlockNumber block_count = 16384;
    ParallelBlockTableScanDescData scan = descriptor(block_count);
    ParallelBlockScanWorkerData worker;
    table_block_parallelscan_startblock_init(nullptr, &worker, &scan);
    ASSERT_EQ(worker.chunk_size, 8u);

    uint32 previous_size = worker.chunk_size;
    BlockNumber handed_out = 0;
    for (;;) {
        bool chunk_starts = worker.chunk_remaining == 0;
        uint64 last = worker.allocated;
        BlockNumber block = table_block_parallelscan_nextpage(nullptr, &worker, &scan);
        if (block == InvalidBlockNumber)
            break;
        handed_out++;
        if (chunk_starts && handed_out > 1) {
            bool past = last > block_count - previous_size * 64;
            uint32 expected = past && previous_size > 1 ? previous_size / 2 : previous_size;
            ASSERT_EQ(worker.chunk_size, expected) << "chunk starting at block " << block;
        }
        ASSERT_GE(worker.chunk_size, 1u);
        previous_size = worker.chunk_size;
    }
    EXPECT_EQ(handed_out, block_count);
    EXPECT_EQ(worker.chunk_size, 1u);
}

TEST(ParallelBlockTest, RescanStartsOverAtTheSameBlock)
{
    ParallelBlockTableScanDescData scan = descriptor(100, 40);
    std::vector<BlockNumber> first = drain(&scan);

    table_block_parallelscan_reinitialize(nullptr, &scan.base);
    EXPECT_EQ(scan.allocated, 0u);
    EXPECT_EQ(scan.start_block, 40u);
    EXPECT_EQ(drain(&scan), first);
}

} // namespace
