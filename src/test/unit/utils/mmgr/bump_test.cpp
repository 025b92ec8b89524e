/*
 * bump_test.cpp
 *    Tests of bump contexts: headerless back-to-back chunks, large chunks beside the active
 *    block, reset, statistics, the refused chunk operations and failures.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvex.h"

#include "mmgr_test_support.h"

namespace {

class BumpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = BumpContextCreate(TopMemoryContext, "bump", 0, 8192, 8 * 1024 * 1024);
    }
    void TearDown() override { MemoryContextDelete(context_); }

    MemoryContext context_ = nullptr;
};

TEST_F(BumpTest, ChunksLieBackToBackWithoutHeaders)
{
    char *previous = static_cast<char *>(MemoryContextAlloc(context_, 1));
    EXPECT_EQ(previous, reinterpret_cast<char *>(context_) + 112 + 32);
    Size previous_size = 8;

    for (Size size : {Size(0), Size(7), Size(8), Size(9), Size(100), Size(4000)}) {
        char *chunk = static_cast<char *>(MemoryContextAlloc(context_, size));
        EXPECT_EQ(chunk, previous + previous_size) << "size " << size;
        previous = chunk;
        previous_size = MAXALIGN(size);
    }
}

TEST_F(BumpTest, LargeChunksDoNotDisturbTheActiveBlock)
{
    Size before = context_->allocated_bytes;
    char *small = static_cast<char *>(MemoryContextAlloc(context_, 16));

    /* The chunk limit for an 8 MB maximum block is 512 KB. */
    void *large = MemoryContextAlloc(context_, 524289);
    EXPECT_EQ(context_->allocated_bytes - before, 524296u + 32u);
    memset(large, 'x', 524289);
    EXPECT_EQ(MemoryContextAlloc(context_, 16), small + 16);

    /* At the limit the request still goes to a (new, large enough) active block. */
    before = context_->allocated_bytes;
    char *at_limit = static_cast<char *>(MemoryContextAlloc(context_, 524288));
    EXPECT_EQ(context_->allocated_bytes - before, 1048576u);
    EXPECT_EQ(MemoryContextAlloc(context_, 8), at_limit + 524288);
}

TEST_F(BumpTest, ResetMakesTheKeeperAvailableAgain)
{
    Size base = context_->allocated_bytes;
    EXPECT_EQ(base, 8192u);
    EXPECT_TRUE(MemoryContextIsEmpty(context_));

    void *first = MemoryContextAlloc(context_, 4000);
    EXPECT_FALSE(MemoryContextIsEmpty(context_));
    MemoryContextReset(context_);
    EXPECT_EQ(context_->allocated_bytes, base);
    EXPECT_TRUE(MemoryContextIsEmpty(context_));
    /* The whole keeper block is free again: 8,048 bytes in one piece. */
    EXPECT_EQ(MemoryContextAlloc(context_, 8048), first);
    EXPECT_EQ(context_->allocated_bytes, base);

    for (int i = 0; i < 50; i++)
        MemoryContextAlloc(context_, 3000);
    MemoryContextAlloc(context_, 1000000);
    MemoryContextReset(context_);
    EXPECT_EQ(context_->allocated_bytes, base);
    EXPECT_EQ(MemoryContextAlloc(context_, 8), first);
}

TEST_F(BumpTest, StatisticsLeaveTheRecordOut)
{
    EXPECT_EQ(stats_line_of(context_), "bump: 8080 total in 1 blocks; 8048 free; 32 used");

    MemoryContextAlloc(context_, 100);
    /* 8,000 bytes do not fit the 7,944 left: a new 8 KB block; the rest stays unused. */
    MemoryContextAlloc(context_, 8000);
    EXPECT_EQ(stats_line_of(context_), "bump: 16272 total in 2 blocks; 8104 free; 8168 used");
}

TEST_F(BumpTest, ChunkOperationsAreRefused)
{
    /* A bump chunk has no header: these are reached when the bytes before it select the bump row. */
    alignas(8) uint64 words[2] = {UINT64CONST(0x1234567) << 4 | MCTX_BUMP_ID, 0};
    void *pointer = &words[1];

    EXPECT_EQ(catch_error([&] { pfree(pointer); }).message,
              "pfree is not supported by the bump memory allocator");
    EXPECT_EQ(catch_error([&] { repalloc(pointer, 16); }).message,
              "realloc is not supported by the bump memory allocator");
    EXPECT_EQ(catch_error([&] { GetMemoryChunkContext(pointer); }).message,
              "GetMemoryChunkContext is not supported by the bump memory allocator");
    EXPECT_EQ(catch_error([&] { GetMemoryChunkSpace(pointer); }).message,
              "GetMemoryChunkSpace is not supported by the bump memory allocator");
}

TEST_F(BumpTest, SizeLimitAndAllocationFailures)
{
    EXPECT_EQ(catch_error([&] { MemoryContextAllocHuge(context_, MEMCTX_MAX_HUGE_ALLOC_SIZE + 1); })
                  .message,
              "invalid memory alloc request size 9223372036854775808");
    /* The size is checked before it is rounded, so a size near the top cannot wrap to 0. */
    EXPECT_EQ(catch_error([&] { MemoryContextAllocHuge(context_, SIZE_MAX); }).message,
              "invalid memory alloc request size 18446744073709551615");

    FailingSystemAllocator exhausted;
    EXPECT_EQ(MemoryContextAllocExtended(context_, 600000, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_NE(MemoryContextAllocExtended(context_, 8000, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_EQ(MemoryContextAllocExtended(context_, 8000, MEMCTX_ALLOC_NO_OOM), nullptr);

    CaughtError error;
    capture_stderr([&] {
        error = catch_error([&] { BumpContextCreate(TopMemoryContext, "doomed", 0, 1024, 8192); });
    });
    EXPECT_EQ(error.detail, "Failed while creating memory context \"doomed\".");
}

} // namespace
