/*
 * generation_test.cpp
 *    Tests of generation contexts: recycling of emptied blocks, the spare free block (also
 *    made from a large chunk's block), resizing, accounting, statistics and failures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvex.h"

#include "mmgr_test_support.h"

namespace {

class GenerationTest : public testing::Test
{
protected:
    void TearDown() override
    {
        if (context_ != nullptr)
            MemoryContextDelete(context_);
    }
    MemoryContext make(Size init_block_size, Size max_block_size)
    {
        context_ = GenerationContextCreate(TopMemoryContext, "generation", 0, init_block_size,
                                           max_block_size);
        return context_;
    }

    MemoryContext context_ = nullptr;
};

TEST_F(GenerationTest, EmptiedCurrentBlockIsReusedFromItsStart)
{
    MemoryContext set = make(8192, 8 * 1024 * 1024);

    auto allocate_three_and_free_them = [&] {
        char *a = static_cast<char *>(MemoryContextAlloc(set, 100));
        char *b = static_cast<char *>(MemoryContextAlloc(set, 30));
        char *c = static_cast<char *>(MemoryContextAlloc(set, 1000));
        EXPECT_EQ(b, a + 104 + 8);
        EXPECT_EQ(c, b + 32 + 8);

        Size allocated = set->allocated_bytes;
        pfree(b);
        pfree(a);
        EXPECT_FALSE(MemoryContextIsEmpty(set));
        pfree(c);
        EXPECT_TRUE(MemoryContextIsEmpty(set));
        EXPECT_EQ(set->allocated_bytes, allocated);

        void *again = MemoryContextAlloc(set, 8);
        EXPECT_EQ(again, a);
        pfree(again);
    };

    {
        SCOPED_TRACE("keeper block");
        allocate_three_and_free_them();
    }

    /* 8,100 bytes do not fit the keeper's 8,008: a new block becomes current. */
    void *filler = MemoryContextAlloc(set, 8100);
    pfree(filler);
    {
        SCOPED_TRACE("later current block");
        allocate_three_and_free_them();
    }
}

TEST_F(GenerationTest, LargeChunkBlockBecomesTheSpareBlock)
{
    /* Maximum block 8 KB: the chunk limit is 512 bytes. */
    MemoryContext set = make(1024, 8192);
    Size base = set->allocated_bytes;
    EXPECT_EQ(base, 1024u - 128u);

    void *large = MemoryContextAlloc(set, 600);
    EXPECT_EQ(set->allocated_bytes - base, 600u + 64u);
    EXPECT_EQ(GetMemoryChunkSpace(large), 608u);
    pfree(large);
    /* Kept as the spare block rather than given back. */
    EXPECT_EQ(set->allocated_bytes - base, 664u);

    /* The keeper has 840 bytes: 512 taken, 328 left, so the next request moves on to the
     * spare block, whose first chunk is where the large chunk was. */
    MemoryContextAlloc(set, 500);
    EXPECT_EQ(MemoryContextAlloc(set, 400), large);
    EXPECT_EQ(GetMemoryChunkSpace(large), 408u);
    EXPECT_EQ(set->allocated_bytes - base, 664u);
}

TEST_F(GenerationTest, EmptyBlockIsFreedWhenASpareExists)
{
    MemoryContext set = make(1024, 8192);
    Size base = set->allocated_bytes;

    void *first = MemoryContextAlloc(set, 600);
    void *second = MemoryContextAlloc(set, 700);
    EXPECT_EQ(set->allocated_bytes - base, 664u + 768u);

    pfree(first);
    EXPECT_EQ(set->allocated_bytes - base, 664u + 768u);
    pfree(second);
    EXPECT_EQ(set->allocated_bytes - base, 664u);
}

TEST_F(GenerationTest, ResizeShrinksInPlaceAndAlwaysMovesToGrow)
{
    MemoryContext set = make(8192, 8 * 1024 * 1024);
    char *chunk = static_cast<char *>(MemoryContextAlloc(set, 100));
    memset(chunk, 'g', 100);

    EXPECT_EQ(repalloc(chunk, 104), chunk);
    EXPECT_EQ(repalloc(chunk, 10), chunk);

    /* There is room right after the chunk, but chunks never grow in place. */
    char *grown = static_cast<char *>(repalloc(chunk, 105));
    EXPECT_NE(grown, chunk);
    EXPECT_EQ(std::string(grown, 100), std::string(100, 'g'));
    EXPECT_EQ(GetMemoryChunkSpace(grown), 120u);

    /* A large chunk reports what its block holds and moves as well. */
    char *large = static_cast<char *>(MemoryContextAlloc(set, 600000));
    memset(large, 'L', 600000);
    EXPECT_EQ(repalloc(large, 500000), large);
    char *larger = static_cast<char *>(repalloc(large, 700000));
    EXPECT_EQ(std::string(larger, 600000), std::string(600000, 'L'));
}

TEST_F(GenerationTest, ChunkLimitFollowsTheMaximumBlockSize)
{
    MemoryContext set = make(8192, 8 * 1024 * 1024);
    Size before = set->allocated_bytes;

    void *largest_normal = MemoryContextAlloc(set, 524288);
    EXPECT_EQ(GetMemoryChunkSpace(largest_normal), 524296u);
    /* A block of the next power of two above chunk + headers. */
    EXPECT_EQ(set->allocated_bytes - before, 1048576u);

    before = set->allocated_bytes;
    void *large = MemoryContextAlloc(set, 524289);
    EXPECT_EQ(GetMemoryChunkSpace(large), 524304u);
    EXPECT_EQ(set->allocated_bytes - before, 524296u + 64u);
}

TEST_F(GenerationTest, ResetKeepsTheKeeperOnly)
{
    MemoryContext set = make(4096, 65536);
    Size base = set->allocated_bytes;

    for (int i = 0; i < 100; i++)
        MemoryContextAlloc(set, 1000);
    MemoryContextAlloc(set, 100000);
    EXPECT_GT(set->allocated_bytes, 100000u);

    MemoryContextReset(set);
    EXPECT_EQ(set->allocated_bytes, base);
    EXPECT_TRUE(MemoryContextIsEmpty(set));
    char *first = static_cast<char *>(MemoryContextAlloc(set, 8));
    EXPECT_EQ(first, reinterpret_cast<char *>(set) + 128 + 56 + 8);
}

TEST_F(GenerationTest, StatisticsCountChunksAndFreedChunks)
{
    MemoryContext set = make(8192, 8 * 1024 * 1024);
    EXPECT_EQ(stats_line_of(set),
              "generation: 8192 total in 1 blocks (0 chunks); 8008 free (0 chunks); 184 used");

    void *a = MemoryContextAlloc(set, 100);
    MemoryContextAlloc(set, 100);
    MemoryContextAlloc(set, 100);
    pfree(a);
    /* Freed space is not reusable, so it counts as used. */
    EXPECT_EQ(stats_line_of(set),
              "generation: 8192 total in 1 blocks (3 chunks); 7672 free (1 chunks); 520 used");
}

TEST_F(GenerationTest, FailuresOfBlocksAndCreation)
{
    MemoryContext set = make(1024, 8192);
    void *in_keeper = MemoryContextAlloc(set, 8);

    /* The size is checked before it is rounded, so a size near the top cannot wrap to 0. */
    EXPECT_EQ(catch_error([&] { MemoryContextAllocHuge(set, SIZE_MAX - 3); }).message,
              "invalid memory alloc request size " + std::to_string(SIZE_MAX - 3));

    FailingSystemAllocator exhausted;

    /* Large chunks and new blocks fail; what the keeper still holds is served. */
    EXPECT_EQ(MemoryContextAllocExtended(set, 5000, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_NE(MemoryContextAllocExtended(set, 500, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_EQ(MemoryContextAllocExtended(set, 400, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_EQ(repalloc_extended(in_keeper, 5000, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_EQ(GetMemoryChunkContext(in_keeper), set);

    CaughtError error;
    capture_stderr([&] { error = catch_error([&] { MemoryContextAlloc(set, 5000); }); });
    EXPECT_EQ(error.detail, "Failed on request of size 5000 in memory context \"generation\".");

    capture_stderr([&] {
        error = catch_error([&] { GenerationContextCreate(TopMemoryContext, "doomed", 0, 1024, 8192); });
    });
    EXPECT_EQ(error.message, "out of memory");
    EXPECT_EQ(error.detail, "Failed while creating memory context \"doomed\".");
}

TEST_F(GenerationTest, LargeChunkWithAForeignBlockIsRejected)
{
    make(1024, 8192);
    struct FakeLargeChunk
    {
        void *links[2];
        void *context;
        Size block_size;
        int32 chunk_count;
        int32 free_count;
        char *free_ptr;
        char *end_ptr;
        uint64 header;
        char data[16];
    };
    alignas(8) FakeLargeChunk fake = {};
    fake.header = CHUNK_EXTERNAL_PATTERN | MCTX_GENERATION_ID;

    char expected[80];
    qz_snprintf(expected, sizeof(expected), "could not find block containing chunk %p",
                static_cast<void *>(&fake.header));
    EXPECT_EQ(catch_error([&] { pfree(fake.data); }).message, expected);
    EXPECT_EQ(catch_error([&] { repalloc(fake.data, 64); }).message, expected);
}

} // namespace
