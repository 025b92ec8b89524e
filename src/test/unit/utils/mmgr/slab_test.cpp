/*
 * slab_test.cpp
 *    Tests of slab contexts: block geometry, allocation from the fullest blocks, the kept
 *    empty blocks, errors of size and resize, failures, and a randomised run that checks no
 *    chunk is ever handed out twice.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "norvex.h"

#include "mmgr_test_support.h"

namespace {

void *
block_of(void *chunk)
{
    return ChunkHeaderGetBlock(PointerGetChunkHeader(chunk));
}

class SlabTest : public testing::Test
{
protected:
    void TearDown() override
    {
        if (context_ != nullptr)
            MemoryContextDelete(context_);
    }
    MemoryContext make(Size block_size, Size chunk_size)
    {
        context_ = SlabContextCreate(TopMemoryContext, "slab", block_size, chunk_size);
        return context_;
    }

    MemoryContext context_ = nullptr;
};

TEST_F(SlabTest, BlockGeometry)
{
    MemoryContext slab = make(8192, 100);
    EXPECT_EQ(slab->allocated_bytes, 0u);
    EXPECT_TRUE(MemoryContextIsEmpty(slab));

    std::vector<void *> chunks;
    for (int i = 0; i < 72; i++)
        chunks.push_back(MemoryContextAlloc(slab, 100));
    /* 72 chunks of 112 bytes fill one block. */
    EXPECT_EQ(slab->allocated_bytes, 8192u);
    for (void *chunk : chunks)
        EXPECT_EQ(block_of(chunk), block_of(chunks[0]));
    EXPECT_EQ(static_cast<char *>(chunks[1]) - static_cast<char *>(chunks[0]), 112);
    EXPECT_EQ(GetMemoryChunkSpace(chunks[0]), 112u);
    EXPECT_EQ(GetMemoryChunkContext(chunks[71]), slab);

    void *next = MemoryContextAlloc(slab, 100);
    EXPECT_EQ(slab->allocated_bytes, 16384u);
    EXPECT_NE(block_of(next), block_of(chunks[0]));
    EXPECT_EQ(stats_line_of(slab),
              "slab: 16560 total in 2 blocks; 0 empty blocks; 7952 free (71 chunks); 8608 used");
}

TEST_F(SlabTest, AllocationTakesFromTheFullestBlock)
{
    /* 72 chunks per block, shift 6: 1 to 64 free chunks is list 1, 65 to 72 list 2. */
    struct Case
    {
        int freed_from_a;
        int freed_from_b;
        char expected_block;
    } cases[] = {
        {10, 70, 'A'},
        {64, 65, 'A'},
        {65, 64, 'B'},
        {1, 65, 'A'},
        {65, 1, 'B'},
        {70, 72, 'A'}, /* B is completely free and waits on the empty list */
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.freed_from_a << " freed from A, " << c.freed_from_b
                                        << " from B");
        MemoryContext slab = SlabContextCreate(TopMemoryContext, "slab", 8192, 100);
        std::vector<void *> chunks;
        for (int i = 0; i < 144; i++)
            chunks.push_back(MemoryContextAlloc(slab, 100));
        void *block_a = block_of(chunks[0]);
        void *block_b = block_of(chunks[72]);
        ASSERT_NE(block_a, block_b);

        for (int i = 0; i < c.freed_from_a; i++)
            pfree(chunks[i]);
        for (int i = 0; i < c.freed_from_b; i++)
            pfree(chunks[72 + i]);

        void *chunk = MemoryContextAlloc(slab, 100);
        EXPECT_EQ(block_of(chunk), c.expected_block == 'A' ? block_a : block_b);
        /* The most recently freed chunk of that block is handed out first. */
        int last_freed = c.expected_block == 'A' ? c.freed_from_a - 1 : 72 + c.freed_from_b - 1;
        EXPECT_EQ(chunk, chunks[last_freed]);
        MemoryContextDelete(slab);
    }
}

TEST_F(SlabTest, TenEmptyBlocksAreKeptAndTheEleventhIsFreed)
{
    MemoryContext slab = make(8192, 100);
    std::vector<void *> chunks;
    for (int i = 0; i < 11 * 72; i++)
        chunks.push_back(MemoryContextAlloc(slab, 100));
    EXPECT_EQ(slab->allocated_bytes, 11u * 8192u);

    for (void *chunk : chunks)
        pfree(chunk);
    EXPECT_EQ(slab->allocated_bytes, 10u * 8192u);
    EXPECT_FALSE(MemoryContextIsEmpty(slab));
    EXPECT_EQ(stats_line_of(slab),
              "slab: 82096 total in 0 blocks; 10 empty blocks; 0 free (0 chunks); 82096 used");

    /* A kept block is reused before any new one is made. */
    void *chunk = MemoryContextAlloc(slab, 100);
    EXPECT_EQ(slab->allocated_bytes, 10u * 8192u);
    pfree(chunk);

    MemoryContextReset(slab);
    EXPECT_EQ(slab->allocated_bytes, 0u);
    EXPECT_TRUE(MemoryContextIsEmpty(slab));
    EXPECT_NE(MemoryContextAlloc(slab, 100), nullptr);
}

TEST_F(SlabTest, OneChunkPerBlock)
{
    MemoryContext slab = make(64, 8);
    void *a = MemoryContextAlloc(slab, 8);
    void *b = MemoryContextAlloc(slab, 8);
    EXPECT_NE(block_of(a), block_of(b));
    EXPECT_EQ(slab->allocated_bytes, 128u);

    pfree(a);
    pfree(b);
    EXPECT_EQ(slab->allocated_bytes, 128u);
    /* Both wait on the empty list and are used again, newest first. */
    EXPECT_EQ(MemoryContextAlloc(slab, 8), b);
    EXPECT_EQ(MemoryContextAlloc(slab, 8), a);
    EXPECT_EQ(slab->allocated_bytes, 128u);
}

TEST_F(SlabTest, SizeAndResizeErrors)
{
    MemoryContext slab = make(8192, 100);
    void *chunk = MemoryContextAlloc(slab, 100);

    EXPECT_EQ(catch_error([&] { MemoryContextAlloc(slab, 50); }).message,
              "unexpected alloc chunk size 50 (expected 100)");
    EXPECT_EQ(repalloc(chunk, 100), chunk);
    EXPECT_EQ(catch_error([&] { repalloc(chunk, 120); }).message,
              "slab allocator does not support realloc()");

    struct Case
    {
        Size block_size;
        Size chunk_size;
        const char *message;
    } cases[] = {
        {100, 100, "block size 100 for slab is too small for 100-byte chunks"},
        {10, 8, "block size 10 for slab is too small for 8-byte chunks"},
        {50, 4, "block size 50 for slab is too small for 8-byte chunks"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(catch_error([&] {
                      SlabContextCreate(TopMemoryContext, "bad", c.block_size, c.chunk_size);
                  }).message,
                  c.message);
    }
}

TEST_F(SlabTest, ResizeOfAForeignChunkIsRejected)
{
    alignas(8) char block[64] = {};
    ChunkHeader *chunk = reinterpret_cast<ChunkHeader *>(block + 48);
    ChunkHeaderSetNormal(chunk, block, 8, MCTX_SLAB_ID);

    char expected[80];
    qz_snprintf(expected, sizeof(expected), "could not find block containing chunk %p",
                static_cast<void *>(chunk));
    EXPECT_EQ(catch_error([&] { repalloc(ChunkHeaderGetPointer(chunk), 8); }).message, expected);
}

TEST_F(SlabTest, BlockAndCreationFailures)
{
    MemoryContext slab = make(8192, 100);
    FailingSystemAllocator exhausted;

    EXPECT_EQ(MemoryContextAllocExtended(slab, 100, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_EQ(slab->allocated_bytes, 0u);

    CaughtError error;
    capture_stderr([&] { error = catch_error([&] { MemoryContextAlloc(slab, 100); }); });
    EXPECT_EQ(error.detail, "Failed on request of size 100 in memory context \"slab\".");

    capture_stderr(
        [&] { error = catch_error([&] { SlabContextCreate(TopMemoryContext, "doomed", 8192, 100); }); });
    EXPECT_EQ(error.detail, "Failed while creating memory context \"doomed\".");
}

TEST_F(SlabTest, RandomisedAllocationNeverHandsOutAChunkTwice)
{
    MemoryContext slab = make(1024, 40); /* 20 chunks of 48 bytes per block, shift 4 */
    std::mt19937 random(12345);
    std::map<uintptr_t, uint32> live; /* chunk -> stamp written into it */
    std::vector<void *> order;
    uint32 stamp = 0;

    for (int step = 0; step < 20000; step++) {
        bool allocate = live.empty() || random() % 100 < (step < 10000 ? 60 : 35);
        if (allocate) {
            uint32 *chunk = static_cast<uint32 *>(MemoryContextAlloc(slab, 40));
            ASSERT_EQ(live.count((uintptr_t) chunk), 0u) << "chunk handed out twice";
            for (int i = 0; i < 10; i++)
                chunk[i] = stamp;
            live[(uintptr_t) chunk] = stamp++;
            order.push_back(chunk);
        } else {
            size_t index = random() % order.size();
            uint32 *chunk = static_cast<uint32 *>(order[index]);
            order[index] = order.back();
            order.pop_back();
            uint32 expected = live[(uintptr_t) chunk];
            for (int i = 0; i < 10; i++)
                ASSERT_EQ(chunk[i], expected) << "chunk overwritten while live";
            live.erase((uintptr_t) chunk);
            pfree(chunk);
        }
    }

    for (void *chunk : order)
        pfree(chunk);
    /* Only the kept empty blocks remain. */
    EXPECT_LE(slab->allocated_bytes, 10u * 1024u);
    std::string total = std::to_string(176 + slab->allocated_bytes);
    EXPECT_EQ(stats_line_of(slab), "slab: " + total + " total in 0 blocks; " +
                                       std::to_string(slab->allocated_bytes / 1024) +
                                       " empty blocks; 0 free (0 chunks); " + total + " used");
}

} // namespace
