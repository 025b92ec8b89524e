/*
 * poison_test.cpp
 *    In the sanitizer build (NORVEX_SANITIZE=1), every memory-context kind tells
 *    AddressSanitizer what callers may touch: a chunk is addressable up to the size asked for,
 *    and freed chunks, the slack after a request and the unused space of blocks are not. A
 *    read of a pfree'd chunk must end the process with the sanitizer's report, as it would
 *    with malloc. In the plain build these marks do not exist and the tests are skipped.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <string>

#include "utils/memutils.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

/* One context kind, with the one request size the tests use (13 bytes, 16 with slack). */
struct Kind
{
    const char *name;
    std::function<MemoryContext()> create;
    bool frees_chunks; /* bump chunks are only given back by reset */
    bool aligned;      /* requests go through MemoryContextAllocAligned */
};

const Kind kinds[] = {
    {"allocation set",
     [] { return AllocSetContextCreate(TopMemoryContext, "aset", MEMCTX_SIZES_DEFAULT); },
     true, false},
    {"generation",
     [] { return GenerationContextCreate(TopMemoryContext, "gen", MEMCTX_SIZES_DEFAULT); },
     true, false},
    {"slab", [] { return SlabContextCreate(TopMemoryContext, "slab", 8192, 13); }, true, false},
    {"bump", [] { return BumpContextCreate(TopMemoryContext, "bump", MEMCTX_SIZES_DEFAULT); },
     false, false},
    {"aligned in an allocation set",
     [] { return AllocSetContextCreate(TopMemoryContext, "aligned", MEMCTX_SIZES_DEFAULT); },
     true, true},
};

char *
allocate(const Kind &kind, MemoryContext context)
{
    if (kind.aligned)
        return static_cast<char *>(MemoryContextAllocAligned(context, 13, 64, 0));
    return static_cast<char *>(MemoryContextAlloc(context, 13));
}

#if defined(__SANITIZE_ADDRESS__)

bool
poisoned(const void *address)
{
    return __asan_address_is_poisoned(address) != 0;
}

TEST(ContextPoisoning, OnlyWhatWasAskedForIsAddressable)
{
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        MemoryContext context = kind.create();

        char *first = allocate(kind, context);
        EXPECT_EQ(__asan_region_is_poisoned(first, 13), nullptr);
        EXPECT_TRUE(poisoned(first + 13)) << "the slack after the request";
        /* Where the next chunk (or its header) would go: not yet handed out. */
        EXPECT_TRUE(poisoned(first + 16));
        EXPECT_TRUE(poisoned(first + 1000));

        char *second = allocate(kind, context);
        EXPECT_EQ(__asan_region_is_poisoned(second, 13), nullptr);

        if (kind.frees_chunks) {
            pfree(first);
            EXPECT_TRUE(poisoned(first)) << "a freed chunk";
            EXPECT_TRUE(poisoned(first - 1)) << "the header of a freed chunk";
            EXPECT_EQ(__asan_region_is_poisoned(second, 13), nullptr);

            /* Handed out again, the chunk is addressable again, up to the new request. */
            char *again = allocate(kind, context);
            EXPECT_EQ(__asan_region_is_poisoned(again, 13), nullptr);
            EXPECT_TRUE(poisoned(again + 13));
        }

        MemoryContextReset(context);
        EXPECT_TRUE(poisoned(second)) << "after a reset";
        MemoryContextDelete(context);
    }
}

TEST(ContextPoisoning, ResizingMovesTheBoundary)
{
    MemoryContext context = AllocSetContextCreate(TopMemoryContext, "aset", MEMCTX_SIZES_DEFAULT);
    char *chunk = static_cast<char *>(MemoryContextAlloc(context, 13));

    /* Within the 16-byte class the chunk stays where it is. */
    ASSERT_EQ(repalloc(chunk, 15), chunk);
    EXPECT_FALSE(poisoned(chunk + 14));
    EXPECT_TRUE(poisoned(chunk + 15));
    ASSERT_EQ(repalloc(chunk, 3), chunk);
    EXPECT_TRUE(poisoned(chunk + 3));

    /* Growing beyond the class moves it; the old place is freed. */
    memcpy(chunk, "ab", 3);
    char *moved = static_cast<char *>(repalloc(chunk, 100));
    ASSERT_NE(moved, chunk);
    EXPECT_STREQ(moved, "ab");
    EXPECT_EQ(__asan_region_is_poisoned(moved, 100), nullptr);
    EXPECT_TRUE(poisoned(chunk));

    /* Large chunks and generation chunks too. */
    char *large = static_cast<char *>(MemoryContextAlloc(context, 20000));
    large = static_cast<char *>(repalloc(large, 30000));
    EXPECT_EQ(__asan_region_is_poisoned(large, 30000), nullptr);
    MemoryContextDelete(context);

    context = GenerationContextCreate(TopMemoryContext, "gen", MEMCTX_SIZES_DEFAULT);
    chunk = static_cast<char *>(MemoryContextAlloc(context, 13));
    ASSERT_EQ(repalloc(chunk, 5), chunk);
    EXPECT_TRUE(poisoned(chunk + 5));
    moved = static_cast<char *>(repalloc(chunk, 50));
    EXPECT_EQ(__asan_region_is_poisoned(moved, 50), nullptr);
    EXPECT_TRUE(poisoned(chunk));
    MemoryContextDelete(context);
}

TEST(ContextPoisoningDeathTest, ReadOfAFreedChunkIsReported)
{
    for (const Kind &kind : kinds) {
        if (!kind.frees_chunks)
            continue;
        SCOPED_TRACE(kind.name);
        EXPECT_DEATH(
            {
                MemoryContext context = kind.create();
                volatile char *chunk = allocate(kind, context);
                chunk[0] = 'x';
                pfree((void *) chunk);
                fprintf(stderr, "read %c\n", chunk[0]);
            },
            "AddressSanitizer: use-after-poison");
        EXPECT_DEATH(
            {
                MemoryContext context = kind.create();
                void *chunk = allocate(kind, context);
                pfree(chunk);
                pfree(chunk);
            },
            "AddressSanitizer: use-after-poison");
    }
}

TEST(ContextPoisoningDeathTest, ReadBeyondTheRequestIsReported)
{
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_DEATH(
            {
                MemoryContext context = kind.create();
                volatile char *chunk = allocate(kind, context);
                fprintf(stderr, "read %c\n", chunk[13]);
            },
            "AddressSanitizer: use-after-poison");
    }
}

#else

TEST(ContextPoisoning, OnlyInTheSanitizerBuild)
{
    /* The kinds still serve the requests the poisoning tests make. */
    for (const Kind &kind : kinds) {
        MemoryContext context = kind.create();
        EXPECT_NE(allocate(kind, context), nullptr) << kind.name;
        MemoryContextDelete(context);
    }
    GTEST_SKIP() << "the poisoning of context memory exists in the sanitizer build "
                    "(NORVEX_SANITIZE=1 scripts/test)";
}

#endif

} // namespace
