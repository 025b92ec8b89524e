/*
 * mcxt_test.cpp
 *    Tests of the memory-context tree: callbacks, reset and delete order, tree moves, the
 *    allocation entry points and their size checks, chunk dispatch by header, failure exits,
 *    statistics output and the logging request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvex.h"

#include "miscadmin.h"
#include "mmgr_test_support.h"

namespace {

/* Every test works in a fresh child of TopMemoryContext, deleted afterwards. */
class MemoryContextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "test", MEMCTX_SIZES_DEFAULT);
        old_context_ = MemoryContextSwitchTo(context_);
    }
    void TearDown() override
    {
        MemoryContextSwitchTo(old_context_);
        MemoryContextDelete(context_);
    }

    MemoryContext context_ = nullptr;
    MemoryContext old_context_ = nullptr;
};

/* A callback that appends its label to a shared trace. */
struct TraceCallback
{
    MemoryContextResetCallback callback;
    std::vector<std::string> *trace;
    std::string label;
};

void
trace_callback(void *arg)
{
    TraceCallback *record = static_cast<TraceCallback *>(arg);
    record->trace->push_back(record->label);
}

void
register_trace(MemoryContext context, TraceCallback *record, std::vector<std::string> *trace,
               const std::string &label)
{
    record->trace = trace;
    record->label = label;
    record->callback.func = trace_callback;
    record->callback.arg = record;
    MemoryContextRegisterResetCallback(context, &record->callback);
}

TEST_F(MemoryContextTest, ResetOfUntouchedContextDoesNothingUntilACallbackIsRegistered)
{
    MemoryContext child = AllocSetContextCreate(context_, "child", MEMCTX_SIZES_SMALL);
    std::vector<std::string> trace;
    TraceCallback record;

    EXPECT_TRUE(child->is_reset);
    MemoryContextReset(child);
    EXPECT_TRUE(trace.empty());

    register_trace(child, &record, &trace, "only");
    EXPECT_FALSE(child->is_reset);
    MemoryContextReset(child);
    EXPECT_EQ(trace, std::vector<std::string>{"only"});
    EXPECT_TRUE(child->is_reset);

    /* Callbacks run once: a second reset finds the list empty. */
    MemoryContextResetOnly(child);
    EXPECT_EQ(trace.size(), 1u);
}

TEST_F(MemoryContextTest, CallbacksRunNewestFirst)
{
    std::vector<std::string> trace;
    TraceCallback a, b;

    register_trace(context_, &a, &trace, "A");
    register_trace(context_, &b, &trace, "B");
    MemoryContextReset(context_);
    EXPECT_EQ(trace, (std::vector<std::string>{"B", "A"}));
}

TEST_F(MemoryContextTest, DeleteRemovesNewestSubtreeFirstAndParentLast)
{
    std::vector<std::string> trace;
    TraceCallback records[5];

    MemoryContext parent = AllocSetContextCreate(context_, "parent", MEMCTX_SIZES_SMALL);
    MemoryContext a = AllocSetContextCreate(parent, "A", MEMCTX_SIZES_SMALL);
    MemoryContext a_child = GenerationContextCreate(a, "A child", 0, 1024, 8192);
    MemoryContext b = SlabContextCreate(parent, "B", 8192, 64);
    MemoryContext b_child = BumpContextCreate(b, "B child", 0, 1024, 8192);

    register_trace(parent, &records[0], &trace, "parent");
    register_trace(a, &records[1], &trace, "A");
    register_trace(a_child, &records[2], &trace, "A child");
    register_trace(b, &records[3], &trace, "B");
    register_trace(b_child, &records[4], &trace, "B child");

    MemoryContextDelete(parent);
    EXPECT_EQ(trace, (std::vector<std::string>{"B child", "B", "A child", "A", "parent"}));
    EXPECT_EQ(context_->first_child, nullptr);
}

void
raise_in_callback(void *arg)
{
    ++*static_cast<int *>(arg);
    elog(ERROR, "callback failed");
}

TEST_F(MemoryContextTest, CallbackThatRaisesIsRemovedAndLeavesContextNotReset)
{
    MemoryContext child = AllocSetContextCreate(context_, "child", MEMCTX_SIZES_SMALL);
    int calls = 0;
    MemoryContextResetCallback callback = {raise_in_callback, &calls, nullptr};

    void *chunk = MemoryContextAlloc(child, 100);
    MemoryContextRegisterResetCallback(child, &callback);

    CaughtError error = catch_error([&] { MemoryContextReset(child); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "callback failed");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(child->is_reset);
    EXPECT_EQ(GetMemoryChunkContext(chunk), child);

    /* The failed callback is gone: the next reset and the delete do not call it again. */
    MemoryContextReset(child);
    EXPECT_TRUE(child->is_reset);
    MemoryContextDelete(child);
    EXPECT_EQ(calls, 1);
}

TEST_F(MemoryContextTest, ResetDeletesChildrenAndResetChildrenKeepsThem)
{
    MemoryContext child = AllocSetContextCreate(context_, "child", MEMCTX_SIZES_SMALL);
    MemoryContext grandchild = AllocSetContextCreate(child, "grandchild", MEMCTX_SIZES_SMALL);
    Size child_initial = child->allocated_bytes;

    MemoryContextAlloc(child, 5000);
    MemoryContextAlloc(grandchild, 10);
    EXPECT_FALSE(MemoryContextIsEmpty(context_)); /* it has a child */

    MemoryContextResetChildren(context_);
    EXPECT_TRUE(child->is_reset);
    EXPECT_TRUE(grandchild->is_reset);
    EXPECT_EQ(child->allocated_bytes, child_initial);
    EXPECT_EQ(grandchild->parent, child);

    MemoryContextReset(context_);
    EXPECT_EQ(context_->first_child, nullptr);
    EXPECT_TRUE(MemoryContextIsEmpty(context_));
}

TEST_F(MemoryContextTest, SetParentMovesAndDetaches)
{
    MemoryContext a = AllocSetContextCreate(context_, "A", MEMCTX_SIZES_SMALL);
    MemoryContext b = AllocSetContextCreate(context_, "B", MEMCTX_SIZES_SMALL);
    MemoryContext c = AllocSetContextCreate(context_, "C", MEMCTX_SIZES_SMALL);

    /* Child list is newest first: C, B, A. Move the middle one under A. */
    MemoryContextSetParent(b, a);
    EXPECT_EQ(context_->first_child, c);
    EXPECT_EQ(c->next_sibling, a);
    EXPECT_EQ(a->prev_sibling, c);
    EXPECT_EQ(a->first_child, b);
    EXPECT_EQ(MemoryContextGetParent(b), a);

    /* Detaching the head makes a root with no links. */
    MemoryContextAllowInCriticalSection(c, true);
    MemoryContextSetParent(c, nullptr);
    EXPECT_EQ(context_->first_child, a);
    EXPECT_EQ(a->prev_sibling, nullptr);
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(c->next_sibling, nullptr);
    EXPECT_TRUE(c->allow_in_critical_section); /* not changed by moves */

    /* A separate root is deleted on its own. */
    MemoryContextDelete(c);
}

TEST_F(MemoryContextTest, ChildInheritsCriticalSectionPermission)
{
    MemoryContext error_child = AllocSetContextCreate(ErrorContext, "error child", MEMCTX_SIZES_SMALL);
    MemoryContext root = AllocSetContextCreate(nullptr, "root", MEMCTX_SIZES_SMALL);

    EXPECT_TRUE(ErrorContext->allow_in_critical_section);
    EXPECT_TRUE(error_child->allow_in_critical_section);
    EXPECT_FALSE(context_->allow_in_critical_section);
    EXPECT_FALSE(root->allow_in_critical_section);
    MemoryContextDelete(error_child);
    MemoryContextDelete(root);
}

TEST_F(MemoryContextTest, StandardContextsAfterInit)
{
    EXPECT_STREQ(TopMemoryContext->name, "TopMemoryContext");
    EXPECT_EQ(TopMemoryContext->parent, nullptr);
    EXPECT_TRUE(IsA(TopMemoryContext, AllocSetContext));
    EXPECT_STREQ(ErrorContext->name, "ErrorContext");
    EXPECT_EQ(ErrorContext->parent, TopMemoryContext);
    /* The reserved space: an 8 KB keeper block, kept whatever happens. */
    EXPECT_EQ(MemoryContextMemAllocated(ErrorContext, false), 8192u);
}

TEST_F(MemoryContextTest, ErrorContextServesReportsWhenMemoryIsExhausted)
{
    FailingSystemAllocator exhausted;
    MemoryContext old = MemoryContextSwitchTo(ErrorContext);

    /* Room for a report of several kilobytes without a new block. */
    std::vector<void *> chunks;
    for (int i = 0; i < 6; i++)
        chunks.push_back(palloc(1000));
    char *message = pstrdup("out of memory while reporting");
    EXPECT_STREQ(message, "out of memory while reporting");

    MemoryContextSwitchTo(old);
    MemoryContextReset(ErrorContext);
    EXPECT_EQ(MemoryContextMemAllocated(ErrorContext, false), 8192u);
}

TEST_F(MemoryContextTest, MemAllocatedAndConsumedCoverTheSubtree)
{
    MemoryContext a = AllocSetContextCreate(context_, "A", MEMCTX_SIZES_SMALL);
    MemoryContext b = GenerationContextCreate(a, "B", 0, 1024, 8192);
    MemoryContext c = SlabContextCreate(context_, "C", 8192, 40);

    MemoryContextAlloc(b, 3000);
    MemoryContextAlloc(c, 40);

    Size expected = context_->allocated_bytes + a->allocated_bytes + b->allocated_bytes +
                    c->allocated_bytes;
    EXPECT_EQ(MemoryContextMemAllocated(context_, true), expected);
    EXPECT_EQ(MemoryContextMemAllocated(context_, false), context_->allocated_bytes);

    MemoryStatsCounters counters;
    MemoryStatsCounters sum = {};
    for (MemoryContext each : {context_, a, b, c})
        each->methods->stats(each, nullptr, nullptr, &sum, false);
    MemoryContextMemConsumed(context_, &counters);
    EXPECT_EQ(counters.nblocks, sum.nblocks);
    EXPECT_EQ(counters.freechunks, sum.freechunks);
    EXPECT_EQ(counters.totalspace, sum.totalspace);
    EXPECT_EQ(counters.freespace, sum.freespace);
}

TEST_F(MemoryContextTest, SizeLimitIsCheckedEvenUnderNoOom)
{
    struct Case
    {
        Size size;
        int flags;
        bool accepted;
    } cases[] = {
        {MEMCTX_MAX_ALLOC_SIZE + 1, 0, false},
        {MEMCTX_MAX_ALLOC_SIZE + 1, MEMCTX_ALLOC_NO_OOM, false},
        {MEMCTX_MAX_ALLOC_SIZE + 1, MEMCTX_ALLOC_HUGE, true},
        {MEMCTX_MAX_HUGE_ALLOC_SIZE + 1, MEMCTX_ALLOC_HUGE | MEMCTX_ALLOC_NO_OOM, false},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " flags " << c.flags);
        void *result = nullptr;
        CaughtError error =
            catch_error([&] { result = MemoryContextAllocExtended(context_, c.size, c.flags); });
        if (c.accepted) {
            EXPECT_FALSE(error.raised);
            ASSERT_NE(result, nullptr);
            pfree(result);
        } else {
            EXPECT_EQ(error.message, "invalid memory alloc request size " + std::to_string(c.size));
            EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR);
        }
    }
}

TEST_F(MemoryContextTest, OutOfMemoryRaisesWithStatisticsOrReturnsNullUnderNoOom)
{
    FailingSystemAllocator exhausted;

    /* Large requests need a block of their own: the C library is asked at once. */
    EXPECT_EQ(palloc_extended(100000, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_EQ(palloc_aligned(100000, 64, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_EQ(MemoryContextAllocExtended(context_, 100000, MEMCTX_ALLOC_NO_OOM | MEMCTX_ALLOC_ZERO),
              nullptr);

    CaughtError error;
    std::string output = capture_stderr([&] { error = catch_error([&] { palloc(100000); }); });
    EXPECT_EQ(error.message, "out of memory");
    EXPECT_EQ(error.detail, "Failed on request of size 100000 in memory context \"test\".");
    EXPECT_EQ(error.sqlstate, ERRCODE_OUT_OF_MEMORY);
    /* The whole tree went to standard error first. */
    EXPECT_EQ(output.rfind("TopMemoryContext: ", 0), 0u) << output;
    EXPECT_NE(output.find("\n  test: "), std::string::npos) << output;
    EXPECT_NE(output.find("Grand total: "), std::string::npos);
}

TEST_F(MemoryContextTest, SmallRequestFailsOnlyWhenANewBlockIsNeeded)
{
    MemoryContext child = AllocSetContextCreate(context_, "child", 0, 2048, 8192);
    FailingSystemAllocator exhausted;

    /* The keeper block has room for 3 chunks of 520 bytes with their headers. */
    int served = 0;
    while (MemoryContextAllocExtended(child, 512, MEMCTX_ALLOC_NO_OOM) != nullptr && served < 10)
        served++;
    EXPECT_EQ(served, 3);
    /* What was left of the keeper block went to the free lists before the attempt. */
    EXPECT_NE(MemoryContextAllocExtended(child, 100, MEMCTX_ALLOC_NO_OOM), nullptr);
}

TEST_F(MemoryContextTest, ZeroingCoversTheRequestedSize)
{
    /* Dirty a chunk, give it back, and get the same chunk again zeroed. */
    char *dirty = static_cast<char *>(palloc(100));
    memset(dirty, 0x7f, 100);
    pfree(dirty);

    char *zeroed = static_cast<char *>(palloc0(100));
    ASSERT_EQ(zeroed, dirty);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(zeroed[i], 0) << i;

    memset(zeroed, 0x7f, 100);
    pfree(zeroed);
    char *extended = static_cast<char *>(MemoryContextAllocExtended(context_, 100, MEMCTX_ALLOC_ZERO));
    ASSERT_EQ(extended, dirty);
    EXPECT_EQ(extended[0], 0);
    EXPECT_EQ(extended[99], 0);
}

TEST_F(MemoryContextTest, Repalloc0ZeroesOnlyTheGrowth)
{
    char *chunk = static_cast<char *>(palloc(10));
    memset(chunk, 'x', 10);

    chunk = static_cast<char *>(repalloc0(chunk, 10, 10));
    EXPECT_EQ(std::string(chunk, 10), std::string(10, 'x'));

    chunk = static_cast<char *>(repalloc0(chunk, 10, 300));
    EXPECT_EQ(std::string(chunk, 10), std::string(10, 'x'));
    EXPECT_EQ(std::string(chunk + 10, 290), std::string(290, '\0'));

    CaughtError error = catch_error([&] { repalloc0(chunk, 10, 9); });
    EXPECT_EQ(error.message, "invalid repalloc0 call: oldsize 10, new size 9");
}

TEST_F(MemoryContextTest, StringCopies)
{
    struct Case
    {
        const char *input;
        const char *chomped;
    } chomp_cases[] = {
        {"line\n\n", "line"},
        {"\n", ""},
        {"line\r\n", "line\r"},
        {"line\r", "line\r"},
        {"no newline", "no newline"},
        {"", ""},
        {"a\nb\n", "a\nb"},
    };
    for (const Case &c : chomp_cases)
        EXPECT_STREQ(pchomp(c.input), c.chomped) << '"' << c.input << '"';

    EXPECT_STREQ(pnstrdup("abc", 100), "abc");
    EXPECT_STREQ(pnstrdup("abcdef", 3), "abc");
    EXPECT_STREQ(pnstrdup("abc", 0), "");
    EXPECT_STREQ(pstrdup("copy"), "copy");

    MemoryContext child = AllocSetContextCreate(context_, "child", MEMCTX_SIZES_SMALL);
    char *copy = MemoryContextStrdup(child, "in child");
    EXPECT_STREQ(copy, "in child");
    EXPECT_EQ(GetMemoryChunkContext(copy), child);
}

TEST_F(MemoryContextTest, ChunkOperationsFindTheirContextFromTheHeader)
{
    MemoryContext aset = AllocSetContextCreate(context_, "aset", MEMCTX_SIZES_SMALL);
    MemoryContext generation = GenerationContextCreate(context_, "generation", 0, 1024, 8192);
    MemoryContext slab = SlabContextCreate(context_, "slab", 4096, 24);

    struct Case
    {
        MemoryContext context;
        Size size;
        Size space;
    } cases[] = {
        {aset, 24, 40},       /* class 32 + header */
        {aset, 5000, 5008},   /* large: rounded size + header, block header excluded */
        {generation, 24, 32}, /* exact rounded size + header */
        {generation, 5000, 5008},
        {slab, 24, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.context->name);
        void *chunk = MemoryContextAlloc(c.context, c.size);
        EXPECT_EQ(GetMemoryChunkContext(chunk), c.context);
        EXPECT_EQ(GetMemoryChunkSpace(chunk), c.space);
        pfree(chunk);
    }
}

TEST(MemoryContextBogusPointerTest, ReservedMethodRowsReportTheHeader)
{
    struct Case
    {
        uint64 header;
    } cases[] = {{0x0}, {0x1}, {0x2}, {0x1238}, {0xF}, {UINT64CONST(0xFFFFFFFFFFFFFFF9)}};

    for (const Case &c : cases) {
        alignas(8) uint64 words[2] = {c.header, 0};
        void *pointer = &words[1];
        char suffix[96];
        qz_snprintf(suffix, sizeof(suffix), " called with invalid pointer %p (header 0x%016llx)",
                    pointer, (unsigned long long) c.header);

        EXPECT_EQ(catch_error([&] { pfree(pointer); }).message, std::string("pfree") + suffix);
        EXPECT_EQ(catch_error([&] { repalloc(pointer, 10); }).message,
                  std::string("repalloc") + suffix);
        EXPECT_EQ(catch_error([&] { GetMemoryChunkContext(pointer); }).message,
                  std::string("GetMemoryChunkContext") + suffix);
        EXPECT_EQ(catch_error([&] { GetMemoryChunkSpace(pointer); }).message,
                  std::string("GetMemoryChunkSpace") + suffix);
    }
}

TEST(ChunkHeaderTest, LayoutOfNormalAndExternalHeaders)
{
    alignas(8) char block[64];
    ChunkHeader *chunk = reinterpret_cast<ChunkHeader *>(block + 40);

    /* The value's top bit shares bit 34 with the offset's lowest bit, which is always 0. */
    ChunkHeaderSetNormal(chunk, block, CHUNK_MAX_VALUE, 5);
    EXPECT_EQ(*chunk, (UINT64CONST(40) << 34) | (CHUNK_MAX_VALUE << 5) | 5);
    EXPECT_EQ(ChunkHeaderGetValue(*chunk), CHUNK_MAX_VALUE);
    EXPECT_EQ(ChunkHeaderGetBlock(chunk), static_cast<void *>(block));
    EXPECT_EQ(ChunkHeaderGetMethodID(*chunk), 5);
    EXPECT_FALSE(ChunkHeaderIsExternal(*chunk));

    ChunkHeaderSetExternal(chunk, 3);
    EXPECT_EQ(*chunk, UINT64CONST(0xB1A8DB858EB6EFB3));
    EXPECT_TRUE(ChunkHeaderIsExternal(*chunk));
    EXPECT_EQ(ChunkHeaderGetMethodID(*chunk), 3);
}

TEST_F(MemoryContextTest, StatisticsSummariseChildrenBeyondTheLimit)
{
    MemoryContext parent = AllocSetContextCreate(context_, "parent", MEMCTX_SIZES_SMALL);
    /* 150 children, the 50 oldest with a child of their own. */
    for (int i = 0; i < 150; i++) {
        MemoryContext child = AllocSetContextCreate(parent, "child", MEMCTX_SIZES_SMALL);
        if (i < 50)
            AllocSetContextCreate(child, "grandchild", MEMCTX_SIZES_SMALL);
    }

    std::string output = capture_stderr([&] { MemoryContextStatsDetail(parent, 100, 100, true); });
    std::vector<std::string> lines = split_lines(output);

    ASSERT_EQ(lines.size(), 1u + 100u + 1u + 1u) << output;
    EXPECT_EQ(lines[0].rfind("parent: ", 0), 0u);
    for (int i = 1; i <= 100; i++)
        EXPECT_EQ(lines[i].rfind("  child: 1024 total in 1 blocks; ", 0), 0u) << lines[i];

    /* 50 children and their 50 children, each with its 1 KB keeper block. */
    EXPECT_EQ(lines[101], "  100 more child contexts containing 102400 total in 100 blocks; "
                          "78400 free (0 chunks); 24000 used");

    MemoryStatsCounters counters;
    MemoryContextMemConsumed(parent, &counters);
    char grand_total[200];
    qz_snprintf(grand_total, sizeof(grand_total),
                "Grand total: %zu bytes in %zu blocks; %zu free (%zu chunks); %zu used",
                counters.totalspace, counters.nblocks, counters.freespace, counters.freechunks,
                counters.totalspace - counters.freespace);
    EXPECT_EQ(lines[102], grand_total);
}

TEST_F(MemoryContextTest, StatisticsRespectTheLevelLimit)
{
    MemoryContext level2 = AllocSetContextCreate(context_, "level2", MEMCTX_SIZES_SMALL);
    MemoryContext level3 = AllocSetContextCreate(level2, "level3", MEMCTX_SIZES_SMALL);
    AllocSetContextCreate(level3, "level4", MEMCTX_SIZES_SMALL);

    std::vector<std::string> lines =
        split_lines(capture_stderr([&] { MemoryContextStatsDetail(context_, 2, 100, true); }));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("test: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("  level2: ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("    level3: ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("      1 more child contexts containing 1024 total", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("Grand total: ", 0), 0u);
}

TEST_F(MemoryContextTest, StatisticsShowIdentifiersClipped)
{
    MemoryContext child = AllocSetContextCreate(context_, "child", MEMCTX_SIZES_SMALL);
    std::string long_identifier;
    for (int i = 0; i < 200; i++)
        long_identifier += static_cast<char>('a' + i % 26);

    struct Case
    {
        const char *name;
        std::string identifier;
        std::string shown_name;
        std::string shown_suffix;
    } cases[] = {
        {"child", "short", "child", ": short"},
        {"child", long_identifier, "child", ": " + long_identifier.substr(0, 100) + "..."},
        {"child", std::string(100, 'z'), "child", ": " + std::string(100, 'z')},
        {"child", "tab\there\nnewline", "child", ": tab here newline"},
        {"dynahash", "my table", "my table", ""},
    };

    for (const Case &c : cases) {
        child->name = c.name;
        MemoryContextSetIdentifier(child, c.identifier.c_str());
        std::string line = stats_line_of(child);
        EXPECT_EQ(line.rfind(c.shown_name + ": 1024 total in 1 blocks; ", 0), 0u) << line;
        EXPECT_TRUE(line.size() >= c.shown_suffix.size() &&
                    line.compare(line.size() - c.shown_suffix.size(), std::string::npos,
                                 c.shown_suffix) == 0)
            << line;
    }
    MemoryContextSetIdentifier(child, nullptr);
}

TEST_F(MemoryContextTest, LogRequestSetsFlagsAndProcessingClearsThem)
{
    InterruptPending = false;
    LogMemoryContextPending = false;

    HandleLogMemoryContextInterrupt();
    EXPECT_TRUE(InterruptPending);
    EXPECT_TRUE(LogMemoryContextPending);

    ProcessLogMemoryContextInterrupt();
    EXPECT_FALSE(LogMemoryContextPending);
    /* Not left marked as in progress: a later request is served. */
    LogMemoryContextPending = true;
    ProcessLogMemoryContextInterrupt();
    EXPECT_FALSE(LogMemoryContextPending);
    InterruptPending = false;
}

/* Counts the log lines of the memory logging and asks for it again from inside. */
int log_start_messages = 0;
int log_hook_calls = 0;

void
reentrant_log_hook(ErrorData *edata)
{
    log_hook_calls++;
    if (edata->message != nullptr &&
        strncmp(edata->message, "logging memory contexts of PID", 30) == 0) {
        log_start_messages++;
        HandleLogMemoryContextInterrupt();
        ProcessLogMemoryContextInterrupt();
    }
}

TEST_F(MemoryContextTest, LogRequestArrivingDuringLoggingIsDropped)
{
    emit_log_hook_type saved_hook = emit_log_hook;
    emit_log_hook = reentrant_log_hook;
    log_start_messages = 0;
    log_hook_calls = 0;

    ProcessLogMemoryContextInterrupt();
    emit_log_hook = saved_hook;
    InterruptPending = false;

    /* The start message and every context line go through the hook. */
    ASSERT_GT(log_hook_calls, 1) << "the memory logging did not reach emit_log_hook";
    EXPECT_EQ(log_start_messages, 1);
    EXPECT_FALSE(LogMemoryContextPending);
}

} // namespace
