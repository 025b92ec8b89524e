/*
 * checkpoint_scan_test.cpp
 *    The checkpoint's write of every dirty buffer and the background writer's round: writes
 *    in file order, alternating between tablespaces in proportion to their buffers;
 *    unlogged relations' buffers only for the kinds of checkpoint that ask for them; nothing
 *    at all without dirty buffers; and the background writer's limit, allocation count and
 *    hibernation.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "buffer_pool_fixture.h"
#include "overhold/checkpointer.h"

namespace {

/* Which files the writes went to, in order, and at which offsets. */
struct WriteRecord
{
    std::string path;
    off_t offset;
};

std::vector<WriteRecord> *recorded = nullptr;

ssize_t
recording_pwritev(int fd, const struct iovec *iov, int iovcnt, off_t offset)
{
    if (recorded != nullptr) {
        char link[64];
        char target[MAXQZPATH] = {0};
        snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        if (readlink(link, target, sizeof(target) - 1) < 0)
            target[0] = '\0';
        recorded->push_back({target, offset});
    }
    return default_file_system_calls.pwritev(fd, iov, iovcnt, offset);
}

const Oid kOtherTablespace = 20000;

class CheckpointScan : public BufferPool
{
protected:
    int pool_size() const override { return 1100; }

    void SetUp() override
    {
        BufferPool::SetUp();
        file_system_calls.pwritev = recording_pwritev;
        recorded = &writes_;
        memset(&PendingIOStats, 0, sizeof(PendingIOStats));
        memset(&PendingCheckpointerStats, 0, sizeof(PendingCheckpointerStats));
        memset(&PendingBgWriterStats, 0, sizeof(PendingBgWriterStats));
        memset(&CheckpointStats, 0, sizeof(CheckpointStats));
        saved_flush_after_ = checkpoint_flush_after;
        saved_fsync_ = enableFsync;
        saved_maxpages_ = bgwriter_lru_maxpages;
    }

    void TearDown() override
    {
        recorded = nullptr;
        checkpoint_flush_after = saved_flush_after_;
        enableFsync = saved_fsync_;
        bgwriter_lru_maxpages = saved_maxpages_;
        BufferPool::TearDown();
    }

    /* A relation of the blocks in the tablespace, each block read and dirtied. */
    void dirty_relation(Oid tablespace, RelFileNumber number, BlockNumber blocks,
                        bool permanent = true)
    {
        RelFileLocator where = {tablespace, kDatabase, number};
        if (tablespace != DEFAULTTABLESPACE_OID) {
            std::string dir = std::string(QZ_TBLSPC_DIR) + "/" + std::to_string(tablespace) +
                              "/" + TABLESPACE_VERSION_DIRECTORY + "/" +
                              std::to_string(kDatabase);
            ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
        }
        SMgrRelation reln = smgropen(where, INVALID_PROC_NUMBER);
        smgrcreate(reln, MAIN_FORKNUM, false);
        alignas(8) char page[BLCKSZ];
        for (BlockNumber b = 0; b < blocks; b++) {
            make_page(page, b);
            smgrextend(reln, MAIN_FORKNUM, b, page, true);
        }
        for (BlockNumber b = 0; b < blocks; b++) {
            Buffer buffer = ReadBufferWithoutRelcache(where, MAIN_FORKNUM, b, BRM_NORMAL, nullptr,
                                                      permanent);
            LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
            BufferGetPage(buffer)[kMarkerOffset + 8]++;
            MarkBufferDirty(buffer);
            UnlockReleaseBuffer(buffer);
        }
    }

    int dirty_buffers()
    {
        int dirty = 0;
        for (int i = 0; i < NBuffers; i++)
            dirty += (BufStateRead(GetBufferDescriptor(i)) & BUF_DIRTY) != 0;
        return dirty;
    }

    std::vector<WriteRecord> writes_;
    int saved_flush_after_ = 0;
    bool saved_fsync_ = false;
    int saved_maxpages_ = 0;
};

TEST_F(CheckpointScan, TablespacesAreWrittenInterleavedInProportion)
{
    dirty_relation(DEFAULTTABLESPACE_OID, 960, 900);
    dirty_relation(kOtherTablespace, 961, 100);
    writes_.clear();
    enableFsync = true;
    checkpoint_flush_after = 32;

    CheckPointBuffers(0);

    ASSERT_EQ(writes_.size(), 1000u);
    int in_other = 0;
    off_t last_offset[2] = {-1, -1};
    for (size_t i = 0; i < writes_.size(); i++) {
        bool other = writes_[i].path.find(QZ_TBLSPC_DIR) != std::string::npos;
        in_other += other;
        /* Each tablespace's blocks go in file order. */
        EXPECT_GT(writes_[i].offset, last_offset[other]);
        last_offset[other] = writes_[i].offset;
        if (i + 1 == 100) {
            EXPECT_NEAR(in_other, 10, 1);
        }
    }
    EXPECT_EQ(in_other, 100);
    EXPECT_EQ(dirty_buffers(), 0);
    EXPECT_EQ(CheckpointStats.ckpt_bufs_written, 1000);
    EXPECT_EQ(PendingCheckpointerStats.buffers_written, 1000);
    /* Writeback hints went out in batches of checkpoint_flush_after. */
    EXPECT_EQ(PendingIOStats.counts[IOOBJECT_RELATION][IOCONTEXT_NORMAL][IOOP_WRITEBACK], 1000u);
    for (int i = 0; i < NBuffers; i++)
        EXPECT_FALSE(BufStateRead(GetBufferDescriptor(i)) & BUF_CHECKPOINT_NEEDED);
}

TEST_F(CheckpointScan, UnloggedBuffersAreWrittenOnlyByTheKindsThatAskForThem)
{
    struct Case
    {
        const char *name;
        int flags;
        bool writes_unlogged;
    };
    const Case cases[] = {
        {"ordinary", 0, false},
        {"shutdown", CHECKPOINT_IS_SHUTDOWN, true},
        {"end of recovery", CHECKPOINT_END_OF_RECOVERY, true},
        {"flush all", CHECKPOINT_FLUSH_ALL, true},
    };
    RelFileNumber number = 962;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RelFileNumber logged = number++, unlogged = number++;
        dirty_relation(DEFAULTTABLESPACE_OID, logged, 3);
        dirty_relation(DEFAULTTABLESPACE_OID, unlogged, 2, false);
        writes_.clear();

        CheckPointBuffers(c.flags);

        int unlogged_writes = 0;
        for (const WriteRecord &write : writes_)
            unlogged_writes += write.path.find("/" + std::to_string(unlogged)) != std::string::npos;
        EXPECT_EQ(writes_.size(), c.writes_unlogged ? 5u : 3u);
        EXPECT_EQ(unlogged_writes, c.writes_unlogged ? 2 : 0);
        EXPECT_EQ(dirty_buffers(), c.writes_unlogged ? 0 : 2);
        /* Leave nothing dirty for the next case. */
        CheckPointBuffers(CHECKPOINT_FLUSH_ALL);
    }
}

TEST_F(CheckpointScan, NoDirtyBuffersMeanNoWrites)
{
    make_relation(970, 4);
    for (BlockNumber b = 0; b < 4; b++)
        ReleaseBuffer(read(970, b));
    writes_.clear();
    enableFsync = true;
    checkpoint_flush_after = 1;

    CheckPointBuffers(CHECKPOINT_IS_SHUTDOWN);
    EXPECT_TRUE(writes_.empty());
    EXPECT_EQ(PendingIOStats.counts[IOOBJECT_RELATION][IOCONTEXT_NORMAL][IOOP_WRITEBACK], 0u);
    EXPECT_EQ(CheckpointStats.ckpt_bufs_written, 0);
}

TEST_F(CheckpointScan, ABufferWrittenMeanwhileIsNotWrittenAgain)
{
    dirty_relation(DEFAULTTABLESPACE_OID, 971, 2);
    /* Marked, then cleaned by someone else before the scan reaches it. */
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *desc = GetBufferDescriptor(i);
        if (BufStateRead(desc) & BUF_DIRTY) {
            uint32 state = LockBufHdr(desc);
            ReleaseBufHdrLock(desc, state | BUF_CHECKPOINT_NEEDED);
        }
    }
    Buffer first = read(971, 0);
    flush(first);
    ReleaseBuffer(first);
    EXPECT_FALSE(state_of(first) & BUF_CHECKPOINT_NEEDED);
    writes_.clear();

    CheckPointBuffers(0);
    EXPECT_EQ(writes_.size(), 1u);
    EXPECT_EQ(CheckpointStats.ckpt_bufs_written, 1);
}

class BackgroundWriter : public CheckpointScan
{
protected:
    int pool_size() const override { return 16; }
};

TEST_F(BackgroundWriter, WithoutMaxPagesItOnlyCountsAllocations)
{
    make_relation(980, 4);
    for (BlockNumber b = 0; b < 4; b++)
        ReleaseBuffer(read(980, b));
    BgBufferSyncReset();
    bgwriter_lru_maxpages = 0;
    WritebackContext context;
    WritebackContextInit(&context, &bgwriter_flush_after);

    EXPECT_TRUE(BgBufferSync(&context));
    EXPECT_EQ(PendingBgWriterStats.buf_alloc, 4);
    EXPECT_EQ(PendingBgWriterStats.buf_written_clean, 0);
}

TEST_F(BackgroundWriter, WritesReusableDirtyBuffersUpToItsLimitThenRestsWhenIdle)
{
    /* Sixteen dirty buffers; the allocation of a seventeenth block wears their usage to 0. */
    make_relation(981, NBuffers + 1);
    for (BlockNumber b = 0; b < (BlockNumber) NBuffers; b++) {
        Buffer buffer = read(981, b);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        MarkBufferDirty(buffer);
        UnlockReleaseBuffer(buffer);
    }
    ReleaseBuffer(read(981, NBuffers));
    ASSERT_EQ(dirty_buffers(), NBuffers - 1);
    BgBufferSyncReset();
    bgwriter_lru_maxpages = 5;
    WritebackContext context;
    WritebackContextInit(&context, &bgwriter_flush_after);
    writes_.clear();

    EXPECT_FALSE(BgBufferSync(&context));
    EXPECT_EQ(PendingBgWriterStats.buf_written_clean, 5);
    EXPECT_EQ(PendingBgWriterStats.maxwritten_clean, 1);
    EXPECT_EQ(writes_.size(), 5u);
    EXPECT_EQ(dirty_buffers(), NBuffers - 1 - 5);

    /* Once a lap ahead of the hand with no allocations, the writer may hibernate. */
    bgwriter_lru_maxpages = 1000;
    bool rest = false;
    for (int round = 0; round < 4 && !rest; round++)
        rest = BgBufferSync(&context);
    EXPECT_TRUE(rest);
    EXPECT_EQ(dirty_buffers(), 0);
}

} // namespace
