/*
 * extend_test.cpp
 *    Relation extension through the buffer pool: new blocks come back zeroed, valid and
 *    pinned; large extensions go in batches of at most 64 blocks, each one growth of the file
 *    under the extension lock; the pin allowance bounds one call; the block-number limit is
 *    refused; a growth that fails leaves buffers that the next extension takes over; and
 *    several processes extending one relation get distinct blocks.
 */
#include <gtest/gtest.h>

#include "buffer_pool_fixture.h"
#include "access/xlogutils.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "utils/timeout.h"

namespace {

/* Heavyweight-lock access as a session has it, waits (with their deadlock check) included. */
void
become_lock_user(void)
{
    InitLockManagerAccess();
    InitializeTimeouts();
    RegisterTimeout(TIMEOUT_DEADLOCK, CheckDeadLockAlert);
}

/* One call of the file layer's vectored write, as the hook saw it. */
struct WriteCall
{
    off_t offset;
    size_t bytes;
};

std::vector<WriteCall> *recorded_writes = nullptr;
int failing_writes = 0;

ssize_t
extend_recording_pwritev(int fd, const struct iovec *iov, int iovcnt, off_t offset)
{
    if (failing_writes > 0) {
        failing_writes--;
        errno = ENOSPC;
        return -1;
    }
    size_t bytes = 0;
    for (int i = 0; i < iovcnt; i++)
        bytes += iov[i].iov_len;
    if (recorded_writes != nullptr)
        recorded_writes->push_back({offset, bytes});
    return default_file_system_calls.pwritev(fd, iov, iovcnt, offset);
}

class Extension : public BufferPool
{
protected:
    /* Enough buffers that the pin allowance lets one call take a whole batch of 64. */
    int pool_size() const override { return 8192; }

    void SetUp() override
    {
        BufferPool::SetUp();
        become_lock_user();
        file_system_calls.pwritev = extend_recording_pwritev;
        recorded_writes = &writes_;
        failing_writes = 0;
    }

    void TearDown() override
    {
        recorded_writes = nullptr;
        failing_writes = 0;
        InRecovery = false;
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        BufferPool::TearDown();
    }

    /* What abort does: the extension lock goes with the transaction's other locks. */
    void abort_and_continue()
    {
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        BufferPool::abort_and_continue();
    }

    /* A hand-built relation-cache entry of a permanent table with an empty main fork. */
    Relation table(RelFileNumber number)
    {
        Relation relation = (Relation) palloc0(sizeof(RelationData));
        relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
        relation->class_row->relkind = RELKIND_RELATION;
        relation->rd_id = number;
        relation->locator = locator(number);
        relation->lock_identity.dbId = kDatabase;
        relation->lock_identity.relId = number;
        relation->owner_proc = INVALID_PROC_NUMBER;
        smgrcreate(RelationGetSmgr(relation), MAIN_FORKNUM, false);
        return relation;
    }

    off_t file_size(RelFileNumber number)
    {
        struct stat st;
        if (stat(path_of(number).c_str(), &st) != 0)
            return -1;
        return st.st_size;
    }

    std::vector<WriteCall> writes_;
};

TEST_F(Extension, NewBlocksAreZeroedValidAndPinned)
{
    Relation relation = table(900);

    Buffer first = ExtendBufferedRel(RelationRef(relation), MAIN_FORKNUM, nullptr, EXT_LOCK_FIRST);
    EXPECT_EQ(BufferGetBlockNumber(first), 0u);
    EXPECT_TRUE(page_is_zero(BufferGetPage(first)));
    EXPECT_TRUE(state_of(first) & BUF_VALID);
    EXPECT_FALSE(state_of(first) & BUF_IO_IN_PROGRESS);
    EXPECT_TRUE(state_of(first) & BUF_PERMANENT);
    EXPECT_EQ(shared_refcount(first), 1u);
    EXPECT_TRUE(BufferIsExclusiveLocked(first));
    EXPECT_EQ(file_size(900), BLCKSZ);
    UnlockReleaseBuffer(first);

    /* More than the pin allowance: fewer blocks, at least one, all consecutive and pinned. */
    uint32 allowance = GetAdditionalPinLimit();
    std::vector<Buffer> buffers(allowance + 50);
    uint32 added = 0;
    BlockNumber start = ExtendBufferedRelBy(RelationRef(relation), MAIN_FORKNUM, nullptr, 0,
                                            allowance + 50, buffers.data(), &added);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(added, allowance);
    ASSERT_GE(added, 1u);
    for (uint32 i = 0; i < added; i++) {
        EXPECT_EQ(BufferGetBlockNumber(buffers[i]), 1 + i);
        EXPECT_FALSE(BufferIsExclusiveLocked(buffers[i]));
        ReleaseBuffer(buffers[i]);
    }
    EXPECT_EQ(file_size(900), (off_t) (1 + added) * BLCKSZ);
    /* One growth of the file per call. */
    ASSERT_EQ(writes_.size(), 2u);
    EXPECT_EQ(writes_[1].offset, BLCKSZ);
    EXPECT_EQ(writes_[1].bytes, (size_t) added * BLCKSZ);
}

TEST_F(Extension, ExtendingToATargetGoesInBatchesOfSixtyFour)
{
    ASSERT_GE(GetAdditionalPinLimit(), 64u);
    Relation relation = table(901);

    Buffer target = ExtendBufferedRelTo(RelationRef(relation), MAIN_FORKNUM, nullptr, 0, 130,
                                        BRM_ZERO_AND_LOCK);
    EXPECT_EQ(BufferGetBlockNumber(target), 129u);
    EXPECT_TRUE(BufferIsExclusiveLocked(target));
    EXPECT_EQ(file_size(901), (off_t) 130 * BLCKSZ);
    ASSERT_EQ(writes_.size(), 3u);
    const size_t batches[] = {64, 64, 2};
    off_t offset = 0;
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(writes_[i].offset, offset);
        EXPECT_EQ(writes_[i].bytes, batches[i] * BLCKSZ);
        offset += (off_t) writes_[i].bytes;
    }
    /* Every other new buffer was released. */
    int pinned = 0;
    for (int i = 0; i < NBuffers; i++)
        pinned += BUF_STATE_GET_REFCOUNT(BufStateRead(GetBufferDescriptor(i))) != 0;
    EXPECT_EQ(pinned, 1);
    UnlockReleaseBuffer(target);

    /* A target within the fork only reads its last block. */
    writes_.clear();
    Buffer inside = ExtendBufferedRelTo(RelationRef(relation), MAIN_FORKNUM, nullptr, 0, 40,
                                        BRM_NORMAL);
    EXPECT_EQ(BufferGetBlockNumber(inside), 39u);
    EXPECT_FALSE(BufferIsExclusiveLocked(inside));
    EXPECT_TRUE(writes_.empty());
    ReleaseBuffer(inside);

    /* A missing fork is created first when asked. */
    SMgrRelation storage = RelationGetSmgr(relation);
    EXPECT_FALSE(smgrexists(storage, FSM_FORKNUM));
    Buffer map = ExtendBufferedRelTo(RelationRef(relation), FSM_FORKNUM, nullptr,
                                     EXT_CREATE_FORK_IF_NEEDED | EXT_CLEAR_SIZE_CACHE, 3,
                                     BRM_ZERO_ON_ERROR);
    EXPECT_EQ(BufferGetBlockNumber(map), 2u);
    EXPECT_EQ(smgrnblocks(storage, FSM_FORKNUM), 3u);
    ReleaseBuffer(map);
}

TEST_F(Extension, TheLastBlockNumbersAreRefused)
{
    SMgrRelation storage = smgropen(locator(902), INVALID_PROC_NUMBER);
    smgrcreate(storage, MAIN_FORKNUM, false);
    /* During replay the cached size is trusted, which lets a test claim a huge fork. */
    InRecovery = true;
    storage->cached_sizes[MAIN_FORKNUM] = 4294967293u;

    ErrorData *error = capture_error([&] {
        ExtendBufferedRel(StorageRef(storage, RELPERSISTENCE_PERMANENT), MAIN_FORKNUM, nullptr,
                          EXT_SKIP_EXTENSION_LOCK);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_EQ(std::string(error->message),
              "cannot extend relation " + path_of(902) + " beyond 4294967294 blocks");
    EXPECT_TRUE(writes_.empty());
    abort_and_continue();
    InRecovery = false;
    EXPECT_EQ(file_size(902), 0);
}

TEST_F(Extension, AFailedGrowthLeavesBuffersTheNextExtensionTakesOver)
{
    Relation relation = table(903);
    Buffer buffers[4];
    uint32 added = 0;

    failing_writes = 1;
    ErrorData *error = capture_error([&] {
        ExtendBufferedRelBy(RelationRef(relation), MAIN_FORKNUM, nullptr, 0, 3, buffers, &added);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find("could not extend file"), std::string::npos)
        << error->message;
    abort_and_continue();
    EXPECT_EQ(file_size(903), 0);

    /* The tags are still there, not valid; the extension lock went with the abort. */
    Buffer recent = PrefetchSharedBuffer(RelationGetSmgr(relation), MAIN_FORKNUM, 1).recentBuffer;
    ASSERT_NE(recent, InvalidBuffer);
    EXPECT_FALSE(state_of(recent) & BUF_VALID);
    EXPECT_FALSE(state_of(recent) & BUF_IO_IN_PROGRESS);

    BlockNumber first = ExtendBufferedRelBy(RelationRef(relation), MAIN_FORKNUM, nullptr, 0, 3,
                                            buffers, &added);
    EXPECT_EQ(first, 0u);
    ASSERT_EQ(added, 3u);
    EXPECT_EQ(buffers[1], recent);
    for (uint32 i = 0; i < added; i++) {
        EXPECT_TRUE(state_of(buffers[i]) & BUF_VALID);
        EXPECT_TRUE(page_is_zero(BufferGetPage(buffers[i])));
        ReleaseBuffer(buffers[i]);
    }
    EXPECT_EQ(file_size(903), 3 * BLCKSZ);
}

TEST_F(Extension, DataFoundBeyondTheEndIsAnError)
{
    Relation relation = table(904);
    Buffer existing[2];
    uint32 added;
    ExtendBufferedRelBy(RelationRef(relation), MAIN_FORKNUM, nullptr, 0, 2, existing, &added);
    ASSERT_EQ(added, 2u);
    ReleaseBuffer(existing[0]);
    ReleaseBuffer(existing[1]);
    /* A zeroed block read beyond the end is taken over, then given real contents. */
    Buffer beyond = read(904, 2, true, BRM_ZERO_AND_LOCK);
    LockBuffer(beyond, BUF_LOCK_UNLOCK);
    ReleaseBuffer(beyond);
    Buffer taken = ExtendBufferedRel(RelationRef(relation), MAIN_FORKNUM, nullptr, 0);
    EXPECT_EQ(taken, beyond);
    ReleaseBuffer(taken);

    beyond = read(904, 3, true, BRM_ZERO_AND_LOCK);
    PageInit(BufferGetPage(beyond), BLCKSZ, 0);
    LockBuffer(beyond, BUF_LOCK_UNLOCK);
    ReleaseBuffer(beyond);
    ErrorData *error = capture_error(
        [&] { ExtendBufferedRel(RelationRef(relation), MAIN_FORKNUM, nullptr, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
    EXPECT_EQ(std::string(error->message),
              "unexpected data beyond EOF in block 3 of relation \"" + path_of(904) + "\"");
    EXPECT_STREQ(error->hint,
                 "This has been seen to occur with buggy kernels; consider updating your system.");
}

TEST_F(Extension, ProcessesExtendingOneRelationGetDistinctBlocks)
{
    constexpr int kProcesses = 3;
    constexpr int kRounds = 40;
    Relation relation = table(905);

    /* Each round adds 1 or 2 blocks; every process reports the blocks it got. */
    auto workload = [&](int seed, std::vector<BlockNumber> *blocks) {
        for (int round = 0; round < kRounds; round++) {
            Buffer buffers[2];
            uint32 added = 0;
            uint32 wanted = 1 + (uint32) ((seed + round) % 2);
            BlockNumber first = ExtendBufferedRelBy(RelationRef(relation), MAIN_FORKNUM, nullptr,
                                                    0, wanted, buffers, &added);
            for (uint32 i = 0; i < added; i++) {
                blocks->push_back(first + i);
                ReleaseBuffer(buffers[i]);
            }
        }
    };

    std::vector<ForkedChild *> children;
    for (int p = 0; p < kProcesses; p++) {
        children.push_back(new ForkedChild([&, p](ForkedChild &self) {
            become_forked_server_process();
            become_lock_user();
            qzaio_init_backend();
            InitBufferManagerAccess();
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "child");
            std::vector<BlockNumber> blocks;
            workload(p + 1, &blocks);
            self.send(blocks.size());
            for (BlockNumber block : blocks)
                self.send(block);
            return 0;
        }));
    }
    std::vector<BlockNumber> all;
    workload(0, &all);
    for (ForkedChild *child : children) {
        uint64 count = child->receive();
        for (uint64 i = 0; i < count; i++)
            all.push_back((BlockNumber) child->receive());
        EXPECT_EQ(child->wait(), 0);
        delete child;
    }

    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size(); i++)
        ASSERT_EQ(all[i], (BlockNumber) i) << "blocks are distinct and leave no gap";
    EXPECT_EQ(file_size(905), (off_t) all.size() * BLCKSZ);
    SMgrRelation storage = RelationGetSmgr(relation);
    storage->cached_sizes[MAIN_FORKNUM] = InvalidBlockNumber;
    EXPECT_EQ(smgrnblocks(storage, MAIN_FORKNUM), all.size());
}

} // namespace
