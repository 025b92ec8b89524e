/*
 * alignedalloc_test.cpp
 *    Tests of aligned allocation and the redirect header: alignment in every kind with
 *    headers, chunk operations through the redirect, resizing and failures.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvex.h"

#include "mmgr_test_support.h"

namespace {

class AlignedAllocTest : public testing::Test
{
protected:
    void SetUp() override
    {
        aset_ = AllocSetContextCreate(TopMemoryContext, "aset", 0, 4096, 65536);
        generation_ = GenerationContextCreate(TopMemoryContext, "generation", 0, 4096, 65536);
    }
    void TearDown() override
    {
        MemoryContextDelete(aset_);
        MemoryContextDelete(generation_);
    }

    MemoryContext aset_ = nullptr;
    MemoryContext generation_ = nullptr;
};

TEST_F(AlignedAllocTest, PointerIsAlignedAndRedirectsToItsChunk)
{
    for (MemoryContext context : {aset_, generation_}) {
        for (Size alignment : {Size(16), Size(64), Size(1024), Size(4096)}) {
            for (Size size : {Size(1), Size(100), Size(5000)}) {
                SCOPED_TRACE(testing::Message() << context->name << " alignment " << alignment
                                                << " size " << size);
                char *pointer = static_cast<char *>(
                    MemoryContextAllocAligned(context, size, alignment, MEMCTX_ALLOC_ZERO));
                ASSERT_NE(pointer, nullptr);
                EXPECT_EQ((uintptr_t) pointer % alignment, 0u);
                for (Size i = 0; i < size; i++)
                    ASSERT_EQ(pointer[i], 0);
                memset(pointer, 0x5a, size);

                ChunkHeader header = *PointerGetChunkHeader(pointer);
                EXPECT_EQ(ChunkHeaderGetMethodID(header), MCTX_ALIGNED_REDIRECT_ID);
                EXPECT_EQ(ChunkHeaderGetValue(header), alignment);

                void *unaligned = ChunkHeaderGetBlock(PointerGetChunkHeader(pointer));
                EXPECT_LT(pointer - static_cast<char *>(unaligned), (ptrdiff_t) (alignment + 8));
                EXPECT_EQ(GetMemoryChunkContext(pointer), context);
                EXPECT_EQ(GetMemoryChunkSpace(pointer), GetMemoryChunkSpace(unaligned));
                EXPECT_GE(GetMemoryChunkSpace(pointer), size + alignment);
                pfree(pointer);
            }
        }
        EXPECT_TRUE(MemoryContextIsEmpty(context) || context == aset_);
    }
}

TEST_F(AlignedAllocTest, FreeReturnsTheUnderlyingChunk)
{
    char *pointer = static_cast<char *>(MemoryContextAllocAligned(aset_, 100, 64, 0));
    void *unaligned = ChunkHeaderGetBlock(PointerGetChunkHeader(pointer));
    pfree(pointer);
    /* 164 bytes were asked of the set: the freed 256-byte chunk comes back for such a request. */
    EXPECT_EQ(MemoryContextAlloc(aset_, 164), unaligned);
}

TEST_F(AlignedAllocTest, SmallAlignmentNeedsNoRedirect)
{
    for (Size alignment : {Size(1), Size(2), Size(4), Size(8)}) {
        void *pointer = palloc_aligned(24, alignment, 0);
        EXPECT_EQ(ChunkHeaderGetMethodID(*PointerGetChunkHeader(pointer)), MCTX_ASET_ID);
        pfree(pointer);
    }
}

TEST_F(AlignedAllocTest, ResizeKeepsAlignmentAndContent)
{
    for (MemoryContext context : {aset_, generation_}) {
        SCOPED_TRACE(context->name);
        char *pointer = static_cast<char *>(MemoryContextAllocAligned(context, 200, 256, 0));
        for (int i = 0; i < 200; i++)
            pointer[i] = static_cast<char>(i);

        char *grown = static_cast<char *>(repalloc(pointer, 3000));
        EXPECT_EQ((uintptr_t) grown % 256, 0u);
        EXPECT_EQ(ChunkHeaderGetValue(*PointerGetChunkHeader(grown)), 256u);
        for (int i = 0; i < 200; i++)
            ASSERT_EQ(grown[i], static_cast<char>(i)) << i;

        char *shrunk = static_cast<char *>(repalloc(grown, 50));
        EXPECT_EQ((uintptr_t) shrunk % 256, 0u);
        for (int i = 0; i < 50; i++)
            ASSERT_EQ(shrunk[i], static_cast<char>(i)) << i;
        pfree(shrunk);
    }
}

TEST_F(AlignedAllocTest, FailedResizeLeavesTheOldChunk)
{
    char *pointer = static_cast<char *>(MemoryContextAllocAligned(aset_, 100, 128, 0));
    memset(pointer, 'a', 100);

    FailingSystemAllocator exhausted;
    EXPECT_EQ(repalloc_extended(pointer, 100000, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_EQ(std::string(pointer, 100), std::string(100, 'a'));
    EXPECT_EQ(GetMemoryChunkContext(pointer), aset_);

    CaughtError error;
    capture_stderr([&] { error = catch_error([&] { repalloc(pointer, 100000); }); });
    EXPECT_EQ(error.message, "out of memory");
    pfree(pointer);
}

TEST_F(AlignedAllocTest, SizeThatWouldWrapIsRejected)
{
    /* size + alignment wraps around: without the check a tiny chunk would be handed out. */
    CaughtError error = catch_error([&] {
        MemoryContextAllocAligned(aset_, SIZE_MAX - 16, 64, MEMCTX_ALLOC_HUGE | MEMCTX_ALLOC_NO_OOM);
    });
    EXPECT_EQ(error.message, "invalid memory alloc request size " + std::to_string(SIZE_MAX - 16));

    error = catch_error([&] { MemoryContextAllocAligned(aset_, MEMCTX_MAX_ALLOC_SIZE, 64, 0); });
    EXPECT_EQ(error.message,
              "invalid memory alloc request size " + std::to_string(MEMCTX_MAX_ALLOC_SIZE + 64));
}

TEST_F(AlignedAllocTest, BumpContextsAlignToo)
{
    MemoryContext bump = BumpContextCreate(TopMemoryContext, "bump", 0, 8192, 65536);
    for (Size alignment : {Size(16), Size(512)}) {
        void *pointer = MemoryContextAllocAligned(bump, 40, alignment, 0);
        EXPECT_EQ((uintptr_t) pointer % alignment, 0u);
    }
    MemoryContextDelete(bump);
}

} // namespace
