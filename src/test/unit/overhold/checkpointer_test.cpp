/*
 * Tests of the checkpointer's shared side: the sync-request queue (forwarding, compaction,
 * absorbing) and checkpoint requests (merging, waiting for the right checkpoint, waiting for
 * the checkpointer to appear, failures), with the test process playing the checkpointer and
 * forked processes making requests.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "miscadmin.h"
#include "overhold/checkpointer.h"
#include "overhold/checkpointer_internal.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/sync.h"
#include "utils/elog.h"
#include "utils/guc_vars.h"

#include "error_capture.h"
#include "forked_child.h"
#include "test_shmem.h"

namespace {

std::vector<std::string> checkpointer_test_logged;

void
checkpointer_test_capture(ErrorData *edata)
{
    std::string line = edata->message != nullptr ? edata->message : "";
    if (edata->hint != nullptr)
        line += std::string(" | hint: ") + edata->hint;
    checkpointer_test_logged.push_back(line);
}

FileTag
checkpointer_test_tag(uint32 relation, uint64 segment = 0)
{
    FileTag tag;
    memset(&tag, 0, sizeof(tag));
    tag.handler = SYNC_HANDLER_MD;
    tag.fork = 0;
    tag.rlocator.spcOid = 1663;
    tag.rlocator.dbOid = 5;
    tag.rlocator.relNumber = relation;
    tag.segment = segment;
    return tag;
}

/*
 * After the process entry is taken (which needs no overhold child slot then): lives as a child
 * of the overhold, whose latch waits also watch for the overhold's death.
 */
void
checkpointer_test_live_under_overhold(void)
{
    IsUnderOverhold = true;
    InitializeLatchWaitSet();
}

class CheckpointerQueueAndRequests : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved_under_overhold_ = IsUnderOverhold;
        saved_hook_ = emit_log_hook;
        saved_log_min_messages_ = log_min_messages;
        saved_warning_ = CheckPointWarning;
        checkpointer_test_logged.clear();
        emit_log_hook = checkpointer_test_capture;
        log_min_messages = DEBUG1;
    }
    void TearDown() override
    {
        IsUnderOverhold = saved_under_overhold_;
        emit_log_hook = saved_hook_;
        log_min_messages = saved_log_min_messages_;
        CheckPointWarning = saved_warning_;
    }

    /* A process entry, then life under the overhold (which needs no child slot from here). */
    void take_entry(BackendType type = B_BACKEND)
    {
        shmem_.take_process_entry(type);
        checkpointer_test_live_under_overhold();
    }

    /* Pretends a checkpointer runs, so that producers queue their requests. */
    void publish_checkpointer() { CheckpointerShmem->pid = 4242; }

    std::vector<SyncQueueEntry> queue() const
    {
        return std::vector<SyncQueueEntry>(CheckpointerShmem->queue_entries,
                                           CheckpointerShmem->queue_entries +
                                               CheckpointerShmem->queue_length);
    }

    bool logged(const std::string &text) const
    {
        for (const std::string &line : checkpointer_test_logged)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    TestSharedMemory shmem_;

  private:
    bool saved_under_overhold_;
    emit_log_hook_type saved_hook_;
    int saved_log_min_messages_;
    int saved_warning_;
};

TEST_F(CheckpointerQueueAndRequests, QueueRefusesWithoutCheckpointerOrOutsideTheOverhold)
{
    take_entry();
    FileTag tag = checkpointer_test_tag(1);

    EXPECT_FALSE(ForwardSyncRequest(&tag, SYNC_REQUEST)) << "no checkpointer has started";
    publish_checkpointer();
    IsUnderOverhold = false;
    EXPECT_FALSE(ForwardSyncRequest(&tag, SYNC_REQUEST)) << "a standalone process";
    IsUnderOverhold = true;
    EXPECT_TRUE(ForwardSyncRequest(&tag, SYNC_REQUEST));
    EXPECT_EQ(CheckpointerShmem->queue_length, 1);

    /* The checkpointer never queues to itself. */
    MyBackendType = B_CHECKPOINTER;
    ErrorData *error = capture_error([&] { ForwardSyncRequest(&tag, SYNC_REQUEST); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "ForwardSyncRequest must not be called in checkpointer");
    MyBackendType = B_BACKEND;
    EXPECT_EQ(CheckpointerShmem->queue_length, 1);
}

TEST_F(CheckpointerQueueAndRequests, FullQueueWithDuplicatesKeepsTheLastCopyOfEach)
{
    take_entry();
    publish_checkpointer();
    int capacity = CheckpointerShmem->queue_capacity;
    ASSERT_GE(capacity, 8);

    /*
     * Relation 1 is synced, forgotten and synced again: the first sync goes (a later identical
     * one follows), the forget stays before the surviving sync. Everything else is distinct.
     */
    FileTag one = checkpointer_test_tag(1);
    ASSERT_TRUE(ForwardSyncRequest(&one, SYNC_REQUEST));
    ASSERT_TRUE(ForwardSyncRequest(&one, SYNC_FORGET_REQUEST));
    ASSERT_TRUE(ForwardSyncRequest(&one, SYNC_REQUEST));
    for (int i = 3; i < capacity; i++) {
        FileTag other = checkpointer_test_tag(100, (uint64) i);
        ASSERT_TRUE(ForwardSyncRequest(&other, SYNC_REQUEST));
    }
    ASSERT_EQ(CheckpointerShmem->queue_length, capacity);

    FileTag extra = checkpointer_test_tag(2);
    ASSERT_TRUE(ForwardSyncRequest(&extra, SYNC_UNLINK_REQUEST));

    std::vector<SyncQueueEntry> kept = queue();
    ASSERT_EQ((int) kept.size(), capacity) << "one duplicate dropped, one request added";
    EXPECT_EQ(kept[0].request_kind, SYNC_FORGET_REQUEST);
    EXPECT_EQ(kept[0].file.rlocator.relNumber, 1u);
    EXPECT_EQ(kept[1].request_kind, SYNC_REQUEST);
    EXPECT_EQ(kept[1].file.rlocator.relNumber, 1u);
    for (int i = 2; i < capacity - 1; i++)
        ASSERT_EQ(kept[i].file.segment, (uint64) (i + 1)) << "the order of the rest is kept";
    EXPECT_EQ(kept.back().request_kind, SYNC_UNLINK_REQUEST);
    EXPECT_EQ(kept.back().reserved, 0);
    EXPECT_TRUE(logged("compacted fsync request queue from " + std::to_string(capacity) +
                       " entries to " + std::to_string(capacity - 1) + " entries"));
}

TEST_F(CheckpointerQueueAndRequests, FullQueueWithoutDuplicatesMakesTheProducerSyncItself)
{
    take_entry();
    publish_checkpointer();
    int capacity = CheckpointerShmem->queue_capacity;
    for (int i = 0; i < capacity; i++) {
        FileTag tag = checkpointer_test_tag(7, (uint64) i);
        ASSERT_TRUE(ForwardSyncRequest(&tag, SYNC_REQUEST));
    }

    FileTag tag = checkpointer_test_tag(8);
    EXPECT_FALSE(ForwardSyncRequest(&tag, SYNC_REQUEST));
    /* The caller that may fail is told so, and syncs the file itself. */
    EXPECT_FALSE(RegisterSyncRequest(&tag, SYNC_REQUEST, false));
    EXPECT_EQ(CheckpointerShmem->queue_length, capacity) << "nothing was dropped";

    /* Inside a critical section nothing may be allocated: no compaction either. */
    LWLockAcquire(CheckpointerCommLock, LWMODE_EXCLUSIVE);
    CheckpointerShmem->queue_entries[1] = CheckpointerShmem->queue_entries[0];
    START_CRIT_SECTION();
    EXPECT_FALSE(CompactCheckpointerRequestQueue());
    END_CRIT_SECTION();
    EXPECT_TRUE(CompactCheckpointerRequestQueue());
    LWLockRelease(CheckpointerCommLock);
    EXPECT_EQ(CheckpointerShmem->queue_length, capacity - 1);
}

TEST_F(CheckpointerQueueAndRequests, AbsorbingEmptiesTheQueueOnlyInTheCheckpointer)
{
    take_entry();
    publish_checkpointer();
    for (int i = 0; i < 5; i++) {
        FileTag tag = checkpointer_test_tag(9, (uint64) i);
        ASSERT_TRUE(ForwardSyncRequest(&tag, SYNC_REQUEST));
    }

    AbsorbSyncRequests();
    EXPECT_EQ(CheckpointerShmem->queue_length, 5) << "other processes only produce";

    MyBackendType = B_CHECKPOINTER;
    InitSync(); /* the checkpointer keeps the pending table */
    AbsorbSyncRequests();
    MyBackendType = B_BACKEND;
    EXPECT_EQ(CheckpointerShmem->queue_length, 0);
    EXPECT_EQ(CritSectionCount, 0);

    /* The queue takes requests again afterwards. */
    FileTag tag = checkpointer_test_tag(10);
    EXPECT_TRUE(ForwardSyncRequest(&tag, SYNC_REQUEST));
}

TEST_F(CheckpointerQueueAndRequests, RequestsBeforeTheCheckpointerRunsMergeIntoOneImmediateCheckpoint)
{
    take_entry();
    ASSERT_EQ(ProcGlobal->checkpointerProcNumber, INVALID_PROC_NUMBER);
    int32 started = CheckpointerShmem->started;

    /* Without the wait bit a missing checkpointer is only logged. */
    RequestCheckpoint(CHECKPOINT_CAUSE_XLOG);
    RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE);
    EXPECT_TRUE(logged("could not notify checkpoint: checkpointer is not running"));

    int flags = CheckpointerTakeRequests(false);
    EXPECT_EQ(flags, CHECKPOINT_CAUSE_XLOG | CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | 0x0040);
    EXPECT_EQ(CheckpointerShmem->started, started + 1) << "one checkpoint for both";
    EXPECT_EQ(CheckpointerShmem->pending_flags, 0);
    CheckpointerFinishCheckpoint(false);
    EXPECT_EQ(CheckpointerShmem->done, CheckpointerShmem->started);

    /* A timed checkpoint carries the time cause even without requests. */
    EXPECT_EQ(CheckpointerTakeRequests(true), CHECKPOINT_CAUSE_TIME);
    CheckpointerFinishCheckpoint(false);

    /* Every process sees one first call after each completed checkpoint. */
    EXPECT_TRUE(FirstCallSinceLastCheckpoint());
    EXPECT_FALSE(FirstCallSinceLastCheckpoint());
}

/* Whether the child has sent its result within the time given (it sends only when done). */
constexpr int checkpointer_test_patience_ms = 400;

TEST_F(CheckpointerQueueAndRequests, WaiterArrivingDuringACheckpointWaitsForTheNextOne)
{
    take_entry(B_CHECKPOINTER);
    ProcGlobal->checkpointerProcNumber = MyProcNumber;

    (void) CheckpointerTakeRequests(false); /* a checkpoint is running */

    ForkedChild requester([](ForkedChild &parent) {
        IsUnderOverhold = false; /* the entry is taken without a child slot */
        become_forked_server_process();
        checkpointer_test_live_under_overhold();
        parent.send(1);
        ErrorData *error = capture_error([] { RequestCheckpoint(CHECKPOINT_WAIT); });
        parent.send(error == nullptr ? 0 : 1);
        return 0;
    });
    ASSERT_EQ(requester.receive(), 1u);
    /* Its request is pending before the running checkpoint ends. */
    for (int i = 0; i < 100 && CheckpointerShmem->pending_flags == 0; i++)
        qz_usleep(10000);
    ASSERT_NE(CheckpointerShmem->pending_flags & CHECKPOINT_WAIT, 0);

    CheckpointerFinishCheckpoint(false);
    EXPECT_FALSE(requester.ready_within(checkpointer_test_patience_ms))
        << "the running checkpoint started before the request";

    int flags = CheckpointerTakeRequests(false);
    EXPECT_NE(flags & CHECKPOINT_WAIT, 0);
    EXPECT_FALSE(requester.ready_within(checkpointer_test_patience_ms))
        << "started is not done";
    CheckpointerFinishCheckpoint(false);
    ASSERT_TRUE(requester.ready_within(10000));
    EXPECT_EQ(requester.receive(), 0u) << "a successful checkpoint";
    EXPECT_EQ(requester.wait(), 0);
    ProcGlobal->checkpointerProcNumber = INVALID_PROC_NUMBER;
}

TEST_F(CheckpointerQueueAndRequests, WaiterBeforeTheCheckpointerStartsWaitsForItAndSeesAFailure)
{
    take_entry(B_CHECKPOINTER);

    ForkedChild requester([](ForkedChild &parent) {
        IsUnderOverhold = false; /* the entry is taken without a child slot */
        become_forked_server_process();
        checkpointer_test_live_under_overhold();
        ErrorData *error = capture_error([] { RequestCheckpoint(CHECKPOINT_WAIT); });
        if (error == nullptr)
            return 2;
        parent.send(strcmp(error->message, "checkpoint request failed") == 0 ? 0 : 1);
        return 0;
    });

    /* The request waits for the checkpointer to appear instead of failing at once. */
    EXPECT_FALSE(requester.ready_within(checkpointer_test_patience_ms));
    ProcGlobal->checkpointerProcNumber = MyProcNumber;
    for (int i = 0; i < 300 && CheckpointerShmem->pending_flags == 0; i++)
        qz_usleep(10000);
    ASSERT_NE(CheckpointerShmem->pending_flags & CHECKPOINT_WAIT, 0);

    (void) CheckpointerTakeRequests(false);
    CheckpointerFinishCheckpoint(true);
    ASSERT_TRUE(requester.ready_within(10000));
    EXPECT_EQ(requester.receive(), 0u) << "the waiter is told that its checkpoint failed";
    EXPECT_EQ(requester.wait(), 0);
    EXPECT_EQ(CheckpointerShmem->failed, 1);
    ProcGlobal->checkpointerProcNumber = INVALID_PROC_NUMBER;
}

TEST_F(CheckpointerQueueAndRequests, TooFrequentCheckpointsAreLoggedOnlyForLogVolume)
{
    CheckPointWarning = 30;
    struct Case
    {
        const char *shows;
        int flags;
        int elapsed;
        bool restartpoint;
        const char *expected; /* null: nothing logged */
    } cases[] = {
        {"plural", CHECKPOINT_CAUSE_XLOG, 10, false,
         "checkpoints are occurring too frequently (10 seconds apart) | hint: Consider "
         "increasing the configuration parameter \"max_wal_size\"."},
        {"singular", CHECKPOINT_CAUSE_XLOG, 1, false,
         "checkpoints are occurring too frequently (1 second apart)"},
        {"at the limit", CHECKPOINT_CAUSE_XLOG, 30, false, nullptr},
        {"a restartpoint", CHECKPOINT_CAUSE_XLOG, 10, true, nullptr},
        {"a timed checkpoint", CHECKPOINT_CAUSE_TIME, 10, false, nullptr},
        {"a requested checkpoint", CHECKPOINT_IMMEDIATE | 0x0040, 1, false, nullptr},
    };
    for (const Case &c : cases) {
        checkpointer_test_logged.clear();
        CheckpointerWarnIfTooFrequent(c.flags, c.elapsed, c.restartpoint);
        if (c.expected == nullptr) {
            EXPECT_TRUE(checkpointer_test_logged.empty()) << c.shows;
        } else {
            ASSERT_EQ(checkpointer_test_logged.size(), 1u) << c.shows;
            EXPECT_EQ(checkpointer_test_logged[0].rfind(c.expected, 0), 0u)
                << c.shows << ": " << checkpointer_test_logged[0];
        }
    }
}

} // namespace
