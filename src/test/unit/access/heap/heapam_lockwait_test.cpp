/*
 * heapam_lockwait_test.cpp
 *    Row locks, updates and deletes meeting a transaction that holds the row, with that
 *    transaction's lock held by a second process: NOWAIT fails at once with 55P03, SKIP
 *    LOCKED skips, a second sharer joins a multixact, and an update or delete waits for the
 *    holder and then proceeds (the holder aborted) or reports the row updated or deleted
 *    (it committed); a key-share lock does not wait for an update that kept the keys.
 *
 * The holder's changes to the page are written as that transaction leaves them (xmax, the
 * new version's xmin, the ctid link); the transaction is a process-array entry holding its
 * id, and the forked process holds its transaction lock until told to commit or abort.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/multixact.h"
#include "error_capture.h"
#include "forked_child.h"
#include "heap_test_support.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "utils/timeout.h"

namespace {

constexpr TransactionId kHolderXid = 1600;

class HeapLockWait : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        /* Lock waits arm the deadlock check. */
        InitializeTimeouts();
        RegisterTimeout(TIMEOUT_DEADLOCK, CheckDeadLockAlert);
        BootStrapMultiXact();
        SetMultiXactIdLimit(FirstMultiXactId, 1, false);
        table_ = make_table(17700);
        namestrcpy(&table_->class_row->relname, "u");
        table_->lock_identity.relId = 17700;
        table_->lock_identity.dbId = kHeapDatabase;

        begin_own_transaction();
        row_ = insert(1, "original");
        successor_ = insert(1, "new");
        end_own_transaction(true);
        holder_proc_ = start_other_transaction(0, holder_xid_);
    }

    ItemPointerData insert(int32 id, const char *text)
    {
        HeapTuple row = make_row(table_, id, strlen(text));
        heap_insert(table_, row, 0, 0, nullptr);
        return row->self;
    }

    HeapTupleHeader header_in(Buffer buffer, ItemPointerData tid)
    {
        Page page = BufferGetPage(buffer);
        return (HeapTupleHeader) PageGetItem(page,
                                             PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&tid)));
    }

    /* The row as the holder leaves it after locking it in the lock bits given. */
    void holder_locked(uint16 lock_bits, uint16 bits2 = 0)
    {
        Buffer buffer = ReadBuffer(table_, 0);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        HeapTupleHeader header = header_in(buffer, row_);
        header->xmax = holder_xid_;
        header->infomask = (uint16) ((header->infomask & ~0x1CD0) | HEAP_XMAX_LOCK_ONLY | lock_bits);
        header->infomask2 = (uint16) ((header->infomask2 & ~HEAP_KEYS_UPDATED) | bits2);
        MarkBufferDirty(buffer);
        UnlockReleaseBuffer(buffer);
    }

    /* The row as the holder leaves it after updating it (keys kept or not) or deleting it. */
    void holder_changed(bool deleted, bool keys_updated)
    {
        Buffer buffer = ReadBuffer(table_, 0);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        HeapTupleHeader header = header_in(buffer, row_);
        header->xmax = holder_xid_;
        header->infomask = (uint16) (header->infomask & ~0x1CD0);
        header->infomask2 = (uint16) ((header->infomask2 & ~HEAP_KEYS_UPDATED) |
                                      (keys_updated ? HEAP_KEYS_UPDATED : 0));
        header->ctid = deleted ? row_ : successor_;
        HeapTupleHeader next = header_in(buffer, successor_);
        next->xmin = deleted ? holder_xid_ - 1 : holder_xid_;
        next->infomask = (uint16) ((next->infomask & ~(HEAP_XMIN_COMMITTED | HEAP_XMIN_INVALID)) |
                                   HEAP_UPDATED);
        if (deleted)
            next->infomask |= HEAP_XMIN_INVALID;
        MarkBufferDirty(buffer);
        UnlockReleaseBuffer(buffer);
    }

    /*
     * Forks the process holding the holder's transaction lock: it ends the transaction
     * (commit or abort) when told, or after hold_ms on its own.
     */
    std::unique_ptr<ForkedChild> start_holder(int hold_ms = 5000)
    {
        QZPROC *proc = holder_proc_;
        auto child = std::make_unique<ForkedChild>([this, proc, hold_ms](ForkedChild &parent) {
            become_forked_server_process();
            InitProcessPhase2();
            InitLockManagerAccess();
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "holder");
            XactLockTableInsert(holder_xid_);
            parent.send(1);
            uint64 command = parent.ready_within(hold_ms) ? parent.receive() : 0;
            qz_usleep(200 * 1000);
            end_other_transaction(proc, command == 1);
            XactLockTableDelete(holder_xid_);
            return 0;
        });
        EXPECT_EQ(child->receive(), 1u);
        holder_proc_ = nullptr;
        return child;
    }

    double elapsed_ms(TimestampTz start) { return (double) (GetCurrentTimestamp() - start) / 1000.0; }

    Relation table_ = nullptr;
    ItemPointerData row_;
    ItemPointerData successor_;
    QZPROC *holder_proc_ = nullptr;
    TransactionId holder_xid_ = kHolderXid;
};

/* NOWAIT fails at once with 55P03; SKIP LOCKED gives up quietly; nothing changes the row. */
TEST_F(HeapLockWait, NowaitFailsAndSkipSkips)
{
    holder_locked(HEAP_XMAX_EXCL_LOCK, HEAP_KEYS_UPDATED);
    auto holder = start_holder();
    begin_own_transaction();

    HeapTupleData tuple;
    tuple.self = row_;
    Buffer buffer = InvalidBuffer;
    TableModifyFailure failure;
    TimestampTz start = GetCurrentTimestamp();
    ErrorData *error = capture_error([&] {
        heap_lock_tuple(table_, &tuple, 0, TupleLockExclusive, TupleWaitError, false, &buffer,
                        &failure);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not obtain lock on row in relation \"u\"");
    EXPECT_EQ(error->sqlstate, ERRCODE_LOCK_NOT_AVAILABLE);
    end_own_transaction(false);

    begin_own_transaction();
    EXPECT_EQ(heap_lock_tuple(table_, &tuple, 0, TupleLockShare, TupleWaitSkip, false, &buffer,
                              &failure),
              ModifyWouldBlock);
    ReleaseBuffer(buffer);
    EXPECT_LT(elapsed_ms(start), 2000.0) << "neither policy may wait";
    EXPECT_EQ(tuple.data->xmax, holder_xid_);

    holder->send(2);
    EXPECT_EQ(holder->wait(), 0);
}

/* A second sharer joins the holder: a multixact of both, each in share mode. */
TEST_F(HeapLockWait, TwoSharersMakeAMultixact)
{
    holder_locked(HEAP_XMAX_SHR_LOCK);
    auto holder = start_holder();
    TransactionId me = begin_own_transaction();

    HeapTupleData tuple;
    tuple.self = row_;
    Buffer buffer;
    TableModifyFailure failure;
    TimestampTz start = GetCurrentTimestamp();
    ASSERT_EQ(heap_lock_tuple(table_, &tuple, 0, TupleLockShare, TupleWaitBlock, false, &buffer,
                              &failure),
              ModifyOk);
    EXPECT_LT(elapsed_ms(start), 2000.0) << "sharers do not wait for each other";
    ASSERT_NE(tuple.data->infomask & HEAP_XMAX_IS_MULTI, 0);
    MultiXactMember *members;
    int count = GetMultiXactIdMembers(tuple.data->xmax, &members, false, false);
    ReleaseBuffer(buffer);
    ASSERT_EQ(count, 2);
    std::vector<std::pair<TransactionId, int>> got = {{members[0].xid, members[0].status},
                                                      {members[1].xid, members[1].status}};
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<TransactionId, int>>{
                       {me, MultiXactStatusForShare}, {holder_xid_, MultiXactStatusForShare}}));

    holder->send(1);
    EXPECT_EQ(holder->wait(), 0);
}

/*
 * An update or delete meeting the holder's update waits for it: when the holder aborts it
 * goes ahead, when it commits it reports the row updated (with the successor's TID) or
 * deleted.
 */
TEST_F(HeapLockWait, WritersWaitForAConcurrentUpdate)
{
    struct Case
    {
        const char *name;
        bool holder_deletes;
        bool holder_commits;
        bool we_update;
        TableModifyResult expected;
    };
    const Case cases[] = {
        {"update after aborted update", false, false, true, ModifyOk},
        {"update after committed update", false, true, true, ModifyUpdated},
        {"delete after committed update", false, true, false, ModifyUpdated},
        {"delete after committed delete", true, true, false, ModifyDeleted},
        {"delete after aborted delete", true, false, false, ModifyOk},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (holder_proc_ == nullptr) {
            /* A fresh pair of rows for the next case, and the holder running again. */
            begin_own_transaction();
            row_ = insert(1, "original");
            successor_ = insert(1, "new");
            end_own_transaction(true);
            holder_xid_ = kHolderXid + 1 + (TransactionId) (&c - cases);
            holder_proc_ = start_other_transaction(0, holder_xid_);
        }
        holder_changed(c.holder_deletes, false);
        auto holder = start_holder();
        begin_own_transaction();
        holder->send(c.holder_commits ? 1 : 2);

        TimestampTz start = GetCurrentTimestamp();
        TableModifyFailure failure;
        TableModifyResult result;
        if (c.we_update) {
            HeapTuple row = make_row(table_, 1, 5);
            TupleLockMode mode;
            IndexUpdateNeed need;
            result = heap_update(table_, &row_, row, 0, nullptr, true, &failure, &mode, &need);
        } else {
            result = heap_delete(table_, &row_, 0, nullptr, true, &failure, false);
        }
        EXPECT_GE(elapsed_ms(start), 150.0) << "it did not wait for the holder";
        EXPECT_EQ(result, c.expected);
        if (result == ModifyUpdated) {
            EXPECT_TRUE(ItemPointerEquals(&failure.ctid, &successor_));
            EXPECT_EQ(failure.xmax, holder_xid_);
        }
        EXPECT_EQ(holder->wait(), 0);
        end_own_transaction(false);
    }
}

/* A key-share lock does not wait for an update that kept the keys. */
TEST_F(HeapLockWait, KeyShareDoesNotWaitForAKeyKeepingUpdate)
{
    holder_changed(false, false);
    auto holder = start_holder();
    TransactionId me = begin_own_transaction();

    HeapTupleData tuple;
    tuple.self = row_;
    Buffer buffer;
    TableModifyFailure failure;
    TimestampTz start = GetCurrentTimestamp();
    ASSERT_EQ(heap_lock_tuple(table_, &tuple, 0, TupleLockKeyShare, TupleWaitBlock, false,
                              &buffer, &failure),
              ModifyOk);
    EXPECT_LT(elapsed_ms(start), 2000.0);
    /* Both now hold the row: the updater and our key-share lock. */
    ASSERT_NE(tuple.data->infomask & HEAP_XMAX_IS_MULTI, 0);
    MultiXactMember *members;
    int count = GetMultiXactIdMembers(tuple.data->xmax, &members, false, false);
    ReleaseBuffer(buffer);
    ASSERT_EQ(count, 2);
    std::vector<std::pair<TransactionId, int>> got = {{members[0].xid, members[0].status},
                                                      {members[1].xid, members[1].status}};
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<TransactionId, int>>{
                       {me, MultiXactStatusForKeyShare},
                       {holder_xid_, MultiXactStatusNoKeyUpdate}}));

    /* With the keys changed, it would have to wait: the skip policy says so. */
    end_own_transaction(false);
    holder->send(2);
    EXPECT_EQ(holder->wait(), 0);
}

/*
 * Following updates, a key-share lock of a version whose running updater kept the keys also
 * locks the newer version along the chain.
 */
TEST_F(HeapLockWait, KeyShareLocksTheNewerVersionsToo)
{
    holder_changed(false, false);
    TransactionId me = begin_own_transaction();
    HeapTupleData tuple;
    tuple.self = row_;
    Buffer buffer;
    TableModifyFailure failure;
    ASSERT_EQ(heap_lock_tuple(table_, &tuple, 0, TupleLockKeyShare, TupleWaitBlock, true, &buffer,
                              &failure),
              ModifyOk);
    HeapTupleHeader newer = header_in(buffer, successor_);
    EXPECT_EQ(newer->xmax, me);
    EXPECT_EQ(newer->infomask & 0x1CD0, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK);
    EXPECT_NE(tuple.data->infomask & HEAP_XMAX_IS_MULTI, 0);
    ReleaseBuffer(buffer);
    end_own_transaction(false);
    end_other_transaction(holder_proc_, false);
}

static void
count_inplace_release(void *argument)
{
    (*(int *) argument)++;
}

/*
 * Locking a row for an in-place update: beside a key-share locker it goes ahead at once;
 * on a row a running transaction updated it waits for it, then calls the release callback
 * once and returns false so that the caller fetches the row again.
 */
TEST_F(HeapLockWait, InPlaceLockWaitsForAnUpdater)
{
    auto read_row = [&](HeapTupleData *tuple) {
        Buffer buffer = ReadBuffer(table_, 0);
        tuple->self = row_;
        tuple->table_oid = RelationGetRelid(table_);
        Page page = BufferGetPage(buffer);
        ItemId item = PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&row_));
        tuple->data = (HeapTupleHeader) PageGetItem(page, item);
        tuple->len = item->length;
        return buffer;
    };
    int releases = 0;
    HeapTupleData tuple;

    holder_locked(HEAP_XMAX_KEYSHR_LOCK);
    begin_own_transaction();
    Buffer buffer = read_row(&tuple);
    TimestampTz start = GetCurrentTimestamp();
    ASSERT_TRUE(heap_inplace_lock(table_, &tuple, buffer, count_inplace_release, &releases));
    EXPECT_LT(elapsed_ms(start), 2000.0);
    heap_inplace_unlock(table_, &tuple, buffer);
    ReleaseBuffer(buffer);
    EXPECT_EQ(releases, 0);
    end_own_transaction(false);

    holder_changed(false, false);
    auto holder = start_holder();
    begin_own_transaction();
    holder->send(1);
    buffer = read_row(&tuple);
    start = GetCurrentTimestamp();
    EXPECT_FALSE(heap_inplace_lock(table_, &tuple, buffer, count_inplace_release, &releases));
    EXPECT_GE(elapsed_ms(start), 150.0) << "it did not wait for the updater";
    EXPECT_EQ(releases, 1);
    ReleaseBuffer(buffer);
    EXPECT_EQ(holder->wait(), 0);
    end_own_transaction(false);
}

} // namespace
