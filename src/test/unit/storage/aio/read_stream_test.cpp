/*
 * read_stream_test.cpp
 *    Read streams over real relation files, watched through the process's I/O counters and
 *    the stream's own state: consecutive blocks are combined into reads (at once with the
 *    full flag, growing with the distance without it), buffers come back in the callback's
 *    order with their per-buffer data, a cached relation settles into the fast path, pins of
 *    a shortened read are forwarded to the next read and released by a reset, and a stream
 *    without I/O concurrency reads synchronously.
 */
#include <gtest/gtest.h>

#include "../buffer/buffer_pool_fixture.h"
#include "storage/read_stream_internal.h"

namespace {

/* A callback that hands out a fixed list of block numbers. */
struct BlockList
{
    std::vector<BlockNumber> blocks;
    size_t next = 0;
};

/* The list position at which list_callback raises an ERROR; -1 for none. */
int fail_at = -1;

BlockNumber
list_callback(read_stream *stream, void *data, void *per_buffer_data)
{
    BlockList *list = (BlockList *) data;
    if ((int) list->next == fail_at) {
        fail_at = -1;
        elog(ERROR, "callback failed");
    }
    if (list->next >= list->blocks.size())
        return InvalidBlockNumber;
    BlockNumber block = list->blocks[list->next++];
    if (per_buffer_data != nullptr && stream->per_buffer_data_size == sizeof(BlockNumber))
        memcpy(per_buffer_data, &block, sizeof(block));
    return block;
}

class ReadStreams : public BufferPool
{
protected:
    /* Enough buffers that the pin allowance never limits a stream here. */
    int pool_size() const override { return 8192; }

    void SetUp() override
    {
        BufferPool::SetUp();
        set_io_method(IOMETHOD_SYNC);
        saved_combine_ = io_combine_limit_guc;
        saved_max_combine_ = io_max_combine_limit;
        saved_effective_combine_ = io_combine_limit;
        saved_concurrency_ = effective_io_concurrency;
        io_combine_limit_guc = 16;
        io_max_combine_limit = 16;
        io_combine_limit = 16;
        memset(&PendingIOStats, 0, sizeof(PendingIOStats));
    }

    void TearDown() override
    {
        io_combine_limit_guc = saved_combine_;
        io_max_combine_limit = saved_max_combine_;
        io_combine_limit = saved_effective_combine_;
        effective_io_concurrency = saved_concurrency_;
        BufferPool::TearDown();
    }

    read_stream *begin(RelFileNumber number, int flags, BlockList *list,
                       size_t per_buffer_size = 0)
    {
        SMgrRelation storage = smgropen(locator(number), INVALID_PROC_NUMBER);
        return read_stream_begin_smgr_relation(flags, nullptr, storage, RELPERSISTENCE_PERMANENT,
                                               MAIN_FORKNUM, list_callback, list,
                                               per_buffer_size);
    }

    static uint64 reads() { return PendingIOStats.counts[IOOBJECT_RELATION][IOCONTEXT_NORMAL][IOOP_READ]; }

    static uint64 blocks_read()
    {
        return PendingIOStats.bytes[IOOBJECT_RELATION][IOCONTEXT_NORMAL][IOOP_READ] / BLCKSZ;
    }

    static int pinned_anywhere()
    {
        int pinned = 0;
        for (int i = 0; i < NBuffers; i++)
            pinned += BUF_STATE_GET_REFCOUNT(BufStateRead(GetBufferDescriptor(i))) != 0;
        return pinned;
    }

    /* Takes the next buffer, checks that it holds the block expected, and releases it. */
    void expect_next(read_stream *stream, BlockNumber block)
    {
        Buffer buffer = read_stream_next_buffer(stream, nullptr);
        ASSERT_NE(buffer, InvalidBuffer);
        EXPECT_EQ(BufferGetBlockNumber(buffer), block);
        EXPECT_EQ(page_marker(BufferGetPage(buffer)), 1000 + block);
        ReleaseBuffer(buffer);
    }

    int saved_combine_ = 0;
    int saved_max_combine_ = 0;
    int saved_effective_combine_ = 0;
    int saved_concurrency_ = 0;
};

TEST_F(ReadStreams, ConsecutiveBlocksAreCombinedAndComeBackInOrder)
{
    /*
     * After each buffer handed out: the reads done so far and the blocks they covered. With
     * synchronous I/O a read is done when the consumer waits for its first buffer.
     */
    struct Case
    {
        const char *name;
        int flags;
        std::vector<uint64> reads_after;
        std::vector<uint64> blocks_after;
    };
    const Case cases[] = {
        /* Full-size reads at once: one read of 10-12, one of 20. */
        {"full", READ_STREAM_FULL, {1, 1, 1, 2}, {3, 3, 3, 4}},
        /* Distance 1, doubling on each wait: 10, then 11-12, then 20. */
        {"default", READ_STREAM_DEFAULT, {1, 2, 2, 3}, {1, 3, 3, 4}},
    };
    RelFileNumber number = 950;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_relation(number, 25);
        memset(&PendingIOStats, 0, sizeof(PendingIOStats));
        BlockList list{{10, 11, 12, 20}};
        read_stream *stream = begin(number, c.flags, &list, sizeof(BlockNumber));

        const BlockNumber expected[] = {10, 11, 12, 20};
        for (size_t i = 0; i < 4; i++) {
            void *per_buffer = nullptr;
            Buffer buffer = read_stream_next_buffer(stream, &per_buffer);
            ASSERT_NE(buffer, InvalidBuffer);
            EXPECT_EQ(BufferGetBlockNumber(buffer), expected[i]);
            EXPECT_EQ(page_marker(BufferGetPage(buffer)), 1000 + expected[i]);
            BlockNumber carried;
            memcpy(&carried, per_buffer, sizeof(carried));
            EXPECT_EQ(carried, expected[i]);
            EXPECT_EQ(reads(), c.reads_after[i]) << "after buffer " << i;
            EXPECT_EQ(blocks_read(), c.blocks_after[i]) << "after buffer " << i;
            ReleaseBuffer(buffer);
        }
        EXPECT_EQ(read_stream_next_buffer(stream, nullptr), InvalidBuffer);
        read_stream_end(stream);
        EXPECT_EQ(pinned_anywhere(), 0);
        number++;
    }
}

TEST_F(ReadStreams, AnEmptyStreamStaysAtItsEnd)
{
    make_relation(952, 1);
    BlockList list;
    read_stream *stream = begin(952, READ_STREAM_FULL, &list);
    EXPECT_EQ(read_stream_next_buffer(stream, nullptr), InvalidBuffer);
    EXPECT_EQ(read_stream_next_buffer(stream, nullptr), InvalidBuffer);
    EXPECT_EQ(stream->distance, 0);
    read_stream_end(stream);
    EXPECT_EQ(reads(), 0u);
}

TEST_F(ReadStreams, ACachedRelationSettlesIntoTheFastPath)
{
    const BlockNumber blocks = 64;
    make_relation(953, blocks);
    for (BlockNumber b = 0; b < blocks; b++)
        ReleaseBuffer(read(953, b));
    memset(&PendingIOStats, 0, sizeof(PendingIOStats));

    BlockRangeReadStreamPrivate range = {0, blocks};
    SMgrRelation storage = smgropen(locator(953), INVALID_PROC_NUMBER);
    read_stream *stream = read_stream_begin_smgr_relation(
        READ_STREAM_FULL, nullptr, storage, RELPERSISTENCE_PERMANENT, MAIN_FORKNUM,
        block_range_read_stream_cb, &range, 0);
    bool fast_path_seen = false;
    for (BlockNumber b = 0; b < blocks; b++) {
        expect_next(stream, b);
        if (stream->fast_path) {
            fast_path_seen = true;
            EXPECT_EQ(stream->distance, 1);
            EXPECT_EQ(stream->pinned_buffers, 1);
            EXPECT_EQ(pinned_anywhere(), 1);
        }
    }
    EXPECT_TRUE(fast_path_seen);
    EXPECT_EQ(read_stream_next_buffer(stream, nullptr), InvalidBuffer);
    EXPECT_FALSE(stream->fast_path);
    read_stream_end(stream);
    EXPECT_EQ(reads(), 0u);
    EXPECT_EQ(pinned_anywhere(), 0);
}

TEST_F(ReadStreams, PinsOfAShortenedReadAreForwardedAndReleasedByAReset)
{
    /* One read at a time, so that a forwarded pin waits for the next read. */
    effective_io_concurrency = 1;
    for (RelFileNumber number : {954, 955})
        make_relation(number, 41);
    for (RelFileNumber number : {954, 955})
        for (BlockNumber cached : {3, 10})
            ReleaseBuffer(read(number, cached));
    memset(&PendingIOStats, 0, sizeof(PendingIOStats));

    /* Read to the end: every block once, in order, the two cached ones never read. */
    BlockRangeReadStreamPrivate range = {0, 41};
    SMgrRelation storage = smgropen(locator(954), INVALID_PROC_NUMBER);
    read_stream *stream = read_stream_begin_smgr_relation(
        READ_STREAM_FULL, nullptr, storage, RELPERSISTENCE_PERMANENT, MAIN_FORKNUM,
        block_range_read_stream_cb, &range, 0);
    expect_next(stream, 0);
    /* 4-9 was started short of the cached 10, whose pin heads the next read. */
    EXPECT_EQ(stream->forwarded_buffers, 1);
    for (BlockNumber b = 1; b < 41; b++)
        expect_next(stream, b);
    EXPECT_EQ(read_stream_next_buffer(stream, nullptr), InvalidBuffer);
    read_stream_end(stream);
    EXPECT_EQ(blocks_read(), 39u);
    EXPECT_EQ(pinned_anywhere(), 0);

    /* Abandoned with a forwarded pin: the reset releases it, and a new sequence follows. */
    range = {0, 41};
    storage = smgropen(locator(955), INVALID_PROC_NUMBER);
    stream = read_stream_begin_smgr_relation(READ_STREAM_FULL, nullptr, storage,
                                             RELPERSISTENCE_PERMANENT, MAIN_FORKNUM,
                                             block_range_read_stream_cb, &range, 0);
    expect_next(stream, 0);
    ASSERT_EQ(stream->forwarded_buffers, 1);
    read_stream_reset(stream);
    EXPECT_EQ(pinned_anywhere(), 0);
    EXPECT_EQ(stream->distance, 1);
    range = {30, 34};
    for (BlockNumber b = 30; b < 34; b++)
        expect_next(stream, b);
    EXPECT_EQ(read_stream_next_buffer(stream, nullptr), InvalidBuffer);
    read_stream_end(stream);
    EXPECT_EQ(pinned_anywhere(), 0);
}

TEST_F(ReadStreams, WithoutConcurrencyReadsAreSynchronousAndStillCombined)
{
    effective_io_concurrency = 0;
    make_relation(956, 6);
    BlockRangeReadStreamPrivate range = {0, 6};
    SMgrRelation storage = smgropen(locator(956), INVALID_PROC_NUMBER);
    read_stream *stream = read_stream_begin_smgr_relation(
        READ_STREAM_FULL, nullptr, storage, RELPERSISTENCE_PERMANENT, MAIN_FORKNUM,
        block_range_read_stream_cb, &range, 0);
    EXPECT_EQ(stream->max_ios, 1);
    EXPECT_TRUE(stream->read_buffers_flags & RB_SYNCHRONOUSLY);
    /* (0 + 1) x 16 pins at most; the full flag starts at a whole read. */
    EXPECT_EQ(stream->max_pinned_buffers, 16);
    EXPECT_EQ(stream->distance, 16);
    for (BlockNumber b = 0; b < 6; b++)
        expect_next(stream, b);
    read_stream_end(stream);
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(blocks_read(), 6u);
}

TEST_F(ReadStreams, AnErrorInTheCallbackLeavesAStreamThatCanBeResetAndUsedAgain)
{
    make_relation(958, 12);
    for (int flags : {READ_STREAM_FULL | READ_STREAM_USE_BATCHING, READ_STREAM_DEFAULT}) {
        SCOPED_TRACE(flags);
        BlockList list{{0, 1, 2, 3, 4, 5, 6, 7}};
        read_stream *stream = begin(958, flags, &list);
        fail_at = 5;
        ErrorData *error = capture_error([&] {
            for (;;) {
                Buffer buffer = read_stream_next_buffer(stream, nullptr);
                if (buffer == InvalidBuffer)
                    break;
                ReleaseBuffer(buffer);
            }
        });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "callback failed");
        /* What abort does for the I/O layer, then the caller resets the stream. */
        qzaio_error_cleanup();
        read_stream_reset(stream);
        EXPECT_EQ(pinned_anywhere(), 0);

        list = BlockList{{9, 10, 11}};
        for (BlockNumber b : {9u, 10u, 11u})
            expect_next(stream, b);
        EXPECT_EQ(read_stream_next_buffer(stream, nullptr), InvalidBuffer);
        read_stream_end(stream);
        EXPECT_EQ(pinned_anywhere(), 0);
    }
}

TEST_F(ReadStreams, NextBlockTakesFromTheCallbackWithoutReading)
{
    make_relation(957, 3);
    BlockList list{{2, 0}};
    read_stream *stream = begin(957, READ_STREAM_DEFAULT, &list);
    BufferAccessStrategy strategy = (BufferAccessStrategy) 1;
    EXPECT_EQ(read_stream_next_block(stream, &strategy), 2u);
    EXPECT_EQ(strategy, nullptr);
    expect_next(stream, 0);
    EXPECT_EQ(read_stream_next_buffer(stream, nullptr), InvalidBuffer);
    read_stream_end(stream);
    EXPECT_EQ(blocks_read(), 1u);
}

} // namespace
