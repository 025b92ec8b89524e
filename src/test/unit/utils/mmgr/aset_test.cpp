/*
 * aset_test.cpp
 *    Tests of allocation sets: size classes and the large-chunk limit, in-class resizing,
 *    the accounting of allocated bytes, reset and the keeper block, carving the rest of a
 *    block, block-size growth and fallback, parked contexts, statistics and failures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvex.h"

#include "mmgr_test_support.h"

namespace {

/* A context whose sizes match no parking preset, so it is always freshly made. */
MemoryContext
make_unparked(const char *name, Size init_block_size, Size max_block_size)
{
    return AllocSetContextCreate(TopMemoryContext, name, 0, init_block_size, max_block_size);
}

TEST(AllocSetTest, RequestsMapToClassesOrLargeChunks)
{
    MemoryContext default_set = AllocSetContextCreate(TopMemoryContext, "default", MEMCTX_SIZES_DEFAULT);
    MemoryContext small_set = AllocSetContextCreate(TopMemoryContext, "small", MEMCTX_SIZES_SMALL);

    struct Case
    {
        MemoryContext context;
        Size size;
        Size space;        /* chunk space: class + header, or rounded size + header */
        Size large_block;  /* 0 for a class chunk, else the block it gets */
    } cases[] = {
        {default_set, 0, 16, 0},
        {default_set, 1, 16, 0},
        {default_set, 8, 16, 0},
        {default_set, 9, 24, 0},
        {default_set, 17, 40, 0},
        {default_set, 4096, 4104, 0},
        {default_set, 4097, 8200, 0},
        {default_set, 8192, 8200, 0},
        {default_set, 8193, 8208, 8248},
        {small_set, 1024, 1032, 0},
        {small_set, 1025, 1040, 1080},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.context->name << " size " << c.size);
        Size before = c.context->allocated_bytes;
        void *chunk = MemoryContextAlloc(c.context, c.size);

        EXPECT_EQ(GetMemoryChunkSpace(chunk), c.space);
        EXPECT_EQ((uintptr_t) chunk % 8, 0u);
        if (c.large_block != 0) {
            EXPECT_EQ(c.context->allocated_bytes - before, c.large_block);
            /* Given back to the C library at once. */
            pfree(chunk);
            EXPECT_EQ(c.context->allocated_bytes, before);
        } else {
            pfree(chunk);
        }
    }
    MemoryContextDelete(default_set);
    MemoryContextDelete(small_set);
}

TEST(AllocSetTest, FreedChunkIsReusedAndSmallFreeKeepsAllocatedBytes)
{
    MemoryContext set = make_unparked("reuse", 4096, 8192 * 4);
    char *first = static_cast<char *>(MemoryContextAlloc(set, 100));
    Size allocated = set->allocated_bytes;

    pfree(first);
    EXPECT_EQ(set->allocated_bytes, allocated);
    /* Any request of the same class gets the same chunk back. */
    EXPECT_EQ(MemoryContextAlloc(set, 128), first);
    MemoryContextDelete(set);
}

TEST(AllocSetTest, ResizeStaysInPlaceWithinTheClass)
{
    MemoryContext set = make_unparked("resize", 4096, 8192 * 4);
    char *chunk = static_cast<char *>(MemoryContextAlloc(set, 100));

    EXPECT_EQ(repalloc(chunk, 120), chunk);
    EXPECT_EQ(repalloc(chunk, 10), chunk);
    EXPECT_EQ(repalloc(chunk, 128), chunk);
    /* Only the bytes asked for may be written: the rest of the chunk is off limits. */
    for (int i = 0; i < 128; i++)
        chunk[i] = static_cast<char>(i);

    char *moved = static_cast<char *>(repalloc(chunk, 129));
    EXPECT_NE(moved, chunk);
    EXPECT_EQ(GetMemoryChunkSpace(moved), 264u);
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(moved[i], static_cast<char>(i)) << i;

    /* The old chunk went to its free list. */
    EXPECT_EQ(MemoryContextAlloc(set, 100), chunk);
    MemoryContextDelete(set);
}

TEST(AllocSetTest, LargeChunkResizeKeepsContentAndAccounting)
{
    MemoryContext set = make_unparked("large resize", 4096, 8192 * 4);
    Size base = set->allocated_bytes;
    char *chunk = static_cast<char *>(MemoryContextAlloc(set, 10000));
    memset(chunk, 'q', 10000);

    chunk = static_cast<char *>(repalloc(chunk, 50000));
    EXPECT_EQ(set->allocated_bytes - base, 50000u + 48u);
    EXPECT_EQ(std::string(chunk, 10000), std::string(10000, 'q'));

    /* Shrinking gives memory back but the chunk stays a large one. */
    chunk = static_cast<char *>(repalloc(chunk, 100));
    EXPECT_EQ(set->allocated_bytes - base, 104u + 48u);
    EXPECT_EQ(GetMemoryChunkSpace(chunk), 112u);
    EXPECT_EQ(std::string(chunk, 100), std::string(100, 'q'));

    /* The large chunk's block is not the active block: small chunks still come from it. */
    void *small = MemoryContextAlloc(set, 16);
    EXPECT_LT(static_cast<char *>(small), reinterpret_cast<char *>(set) + 4096);
    EXPECT_GT(static_cast<char *>(small), reinterpret_cast<char *>(set));

    CaughtError error = catch_error([&] { repalloc(chunk, MEMCTX_MAX_ALLOC_SIZE + 1); });
    EXPECT_EQ(error.message, "invalid memory alloc request size 1073741824");
    EXPECT_EQ(GetMemoryChunkContext(chunk), set);

    pfree(chunk);
    EXPECT_EQ(set->allocated_bytes, base);
    MemoryContextDelete(set);
}

TEST(AllocSetTest, FailedResizeLeavesTheChunkValid)
{
    MemoryContext set = make_unparked("failed resize", 4096, 8192 * 4);
    char *large = static_cast<char *>(MemoryContextAlloc(set, 20000));
    char *small = static_cast<char *>(MemoryContextAlloc(set, 8));
    memset(large, 'L', 20000);
    memset(small, 'S', 8);
    Size allocated = set->allocated_bytes;

    {
        FailingSystemAllocator exhausted;
        EXPECT_EQ(repalloc_extended(large, 40000, MEMCTX_ALLOC_NO_OOM), nullptr);
        EXPECT_EQ(repalloc_extended(small, 40000, MEMCTX_ALLOC_NO_OOM), nullptr);

        CaughtError error;
        capture_stderr([&] { error = catch_error([&] { repalloc(large, 40000); }); });
        EXPECT_EQ(error.message, "out of memory");
        EXPECT_EQ(error.detail, "Failed on request of size 40000 in memory context \"failed resize\".");
    }
    EXPECT_EQ(set->allocated_bytes, allocated);
    EXPECT_EQ(std::string(large, 20000), std::string(20000, 'L'));
    EXPECT_EQ(std::string(small, 8), std::string(8, 'S'));
    pfree(large);
    pfree(small);
    MemoryContextDelete(set);
}

TEST(AllocSetTest, ResetKeepsOnlyTheKeeperBlockAndRestartsBlockSizes)
{
    MemoryContext set = make_unparked("reset", 2048, 1024 * 1024);
    Size first_allocation = set->allocated_bytes;
    EXPECT_EQ(first_allocation, 2048u);
    char *first_chunk = reinterpret_cast<char *>(set) + 200 + 40 + 8;

    for (int i = 0; i < 200; i++)
        MemoryContextAlloc(set, 700);
    MemoryContextAlloc(set, 300000);
    EXPECT_GT(set->allocated_bytes, 100000u);

    MemoryContextReset(set);
    EXPECT_EQ(set->allocated_bytes, first_allocation);
    EXPECT_EQ(MemoryContextAlloc(set, 700), first_chunk);

    /* The keeper holds one chunk of 1 KB; the next block is the initial size again. */
    Size before = set->allocated_bytes;
    MemoryContextAlloc(set, 700);
    EXPECT_EQ(set->allocated_bytes - before, 2048u);
    MemoryContextDelete(set);
}

TEST(AllocSetTest, MinimumContextSizeIsRaisedToHoldOneChunk)
{
    MemoryContext set = AllocSetContextCreate(TopMemoryContext, "tiny", 100, 1024, 8192);
    EXPECT_EQ(set->allocated_bytes, 248u);
    EXPECT_EQ(stats_line_of(set), "tiny: 248 total in 1 blocks; 8 free (0 chunks); 240 used");
    MemoryContextDelete(set);
}

TEST(AllocSetTest, RestOfTheActiveBlockGoesToTheFreeLists)
{
    MemoryContext set = make_unparked("carve", 1024 + 256, 8192);
    char *keeper_start = reinterpret_cast<char *>(set);
    char *keeper_end = keeper_start + 1024 + 256;

    /* The keeper has 1,040 bytes after the headers: 520 + 136 taken, 384 left. */
    MemoryContextAlloc(set, 512);
    MemoryContextAlloc(set, 100);
    /* 384 bytes do not hold a 520-byte chunk: a new block becomes active and the rest is
     * carved into chunks of classes 256 (264 bytes), 64 (72) and 32 (40); 8 bytes stay. */
    MemoryContextAlloc(set, 512);

    struct Case
    {
        Size size;
        bool in_keeper;
    } cases[] = {{200, true}, {60, true}, {30, true}, {8, false}, {200, false}};
    for (const Case &c : cases) {
        char *chunk = static_cast<char *>(MemoryContextAlloc(set, c.size));
        bool in_keeper = chunk > keeper_start && chunk < keeper_end;
        EXPECT_EQ(in_keeper, c.in_keeper) << "size " << c.size;
    }
    MemoryContextDelete(set);
}

TEST(AllocSetTest, BlockSizesDoubleUpToTheMaximum)
{
    MemoryContext set = make_unparked("growth", 2048, 16384);
    std::vector<Size> block_sizes;
    Size previous = set->allocated_bytes;

    for (int i = 0; i < 100; i++) {
        MemoryContextAlloc(set, 500); /* class 512 */
        if (set->allocated_bytes != previous) {
            block_sizes.push_back(set->allocated_bytes - previous);
            previous = set->allocated_bytes;
        }
    }
    ASSERT_GE(block_sizes.size(), 5u);
    EXPECT_EQ(block_sizes[0], 2048u);
    EXPECT_EQ(block_sizes[1], 4096u);
    EXPECT_EQ(block_sizes[2], 8192u);
    EXPECT_EQ(block_sizes[3], 16384u);
    EXPECT_EQ(block_sizes[4], 16384u);
    MemoryContextDelete(set);
}

TEST(AllocSetTest, NewBlockIsHalvedWhenMemoryIsShort)
{
    MemoryContext set = make_unparked("shrink", 4 * 1024 * 1024, 8 * 1024 * 1024);
    Size before = set->allocated_bytes;

    /* Fill the keeper with 8 KB chunks; the next chunk needs a block of 4 MB. */
    for (int i = 0; i < 511; i++)
        MemoryContextAlloc(set, 8192);
    EXPECT_EQ(set->allocated_bytes, before);

    FailingSystemAllocator short_of_memory(1536 * 1024);
    void *chunk = MemoryContextAllocExtended(set, 8192, MEMCTX_ALLOC_NO_OOM);
    EXPECT_NE(chunk, nullptr);
    /* 4 MB and 2 MB failed; 1 MB was the last try above the floor. */
    EXPECT_EQ(set->allocated_bytes - before, 1024u * 1024u);
    MemoryContextDelete(set);
}

TEST(AllocSetTest, CreationFailureNamesTheContext)
{
    FailingSystemAllocator exhausted;
    CaughtError error;

    capture_stderr([&] {
        error = catch_error([&] { AllocSetContextCreate(TopMemoryContext, "doomed", 0, 4096, 65536); });
    });
    EXPECT_EQ(error.message, "out of memory");
    EXPECT_EQ(error.detail, "Failed while creating memory context \"doomed\".");
    EXPECT_EQ(error.sqlstate, ERRCODE_OUT_OF_MEMORY);
}

TEST(AllocSetTest, LargeChunkWithAForeignBlockIsRejected)
{
    MemoryContext set = make_unparked("foreign", 4096, 8192 * 4);
    struct FakeLargeChunk
    {
        void *owner;
        void *prev;
        void *next;
        char *free_ptr;
        char *end_ptr;
        uint64 header;
        char data[16];
    };

    struct Case
    {
        bool null_owner;
        bool full_block;
    } cases[] = {{true, true}, {false, false}};

    for (const Case &c : cases) {
        alignas(8) FakeLargeChunk fake = {};
        fake.owner = c.null_owner ? nullptr : set;
        fake.end_ptr = reinterpret_cast<char *>(&fake) + sizeof(fake);
        fake.free_ptr = c.full_block ? fake.end_ptr : fake.data;
        fake.header = CHUNK_EXTERNAL_PATTERN | MCTX_ASET_ID;

        char expected[80];
        qz_snprintf(expected, sizeof(expected), "could not find block containing chunk %p",
                    static_cast<void *>(&fake.header));
        EXPECT_EQ(catch_error([&] { pfree(fake.data); }).message, expected);
        EXPECT_EQ(catch_error([&] { repalloc(fake.data, 64); }).message, expected);
    }
    MemoryContextDelete(set);
}

TEST(AllocSetTest, StatisticsCountBlocksAndFreeChunks)
{
    MemoryContext set = make_unparked("stats", 8192 + 8, 65536);
    EXPECT_EQ(stats_line_of(set), "stats: 8200 total in 1 blocks; 7960 free (0 chunks); 240 used");

    void *a = MemoryContextAlloc(set, 100);
    MemoryContextAlloc(set, 100);
    pfree(a);
    EXPECT_EQ(stats_line_of(set), "stats: 8200 total in 1 blocks; 7824 free (1 chunks); 376 used");

    MemoryContextAlloc(set, 20000);
    EXPECT_EQ(stats_line_of(set), "stats: 28248 total in 2 blocks; 7824 free (1 chunks); 20424 used");
    MemoryContextDelete(set);
}

/* Contexts of the small preset with the chunk limit of 1 KB that the preset gives. */
TEST(AllocSetTest, ParkedContextsAreReusedAndAFullListIsFreed)
{
    /* Creating 101 contexts drains whatever earlier code parked on the list. */
    std::vector<MemoryContext> contexts;
    for (int i = 0; i < 101; i++)
        contexts.push_back(AllocSetContextCreate(TopMemoryContext, "parked", MEMCTX_SIZES_SMALL));
    for (MemoryContext each : contexts)
        MemoryContextAlloc(each, 3000);
    /* 100 are parked; the 101st finds the list full, frees all 100 and is parked alone. */
    for (MemoryContext each : contexts)
        MemoryContextDelete(each);

    MemoryContext reused =
        AllocSetContextCreate(TopMemoryContext, "reused", MEMCTX_SIZES_START_SMALL);
    MemoryContext fresh = AllocSetContextCreate(TopMemoryContext, "fresh", MEMCTX_SIZES_START_SMALL);

    EXPECT_EQ(reused, contexts.back());
    EXPECT_STREQ(reused->name, "reused");
    EXPECT_EQ(reused->parent, TopMemoryContext);
    EXPECT_EQ(reused->allocated_bytes, 1024u);
    EXPECT_TRUE(reused->is_reset);

    /* The reused context keeps its 1 KB chunk limit; the fresh one has 8 KB. */
    EXPECT_EQ(GetMemoryChunkSpace(MemoryContextAlloc(reused, 1025)), 1040u);
    EXPECT_EQ(GetMemoryChunkSpace(MemoryContextAlloc(fresh, 1025)), 2056u);

    /* ...but the new maximum block size: its blocks grow past 8 KB. */
    Size before = reused->allocated_bytes;
    std::vector<Size> block_sizes;
    for (int i = 0; i < 60; i++) {
        MemoryContextAlloc(reused, 1000);
        if (reused->allocated_bytes != before) {
            block_sizes.push_back(reused->allocated_bytes - before);
            before = reused->allocated_bytes;
        }
    }
    EXPECT_GT(block_sizes.back(), 8192u);

    MemoryContextDelete(reused);
    MemoryContextDelete(fresh);
}

} // namespace
