/*
 * heapam_visibility_test.cpp
 *    The visibility rules on a stored row version whose header each case writes: the MVCC,
 *    self, dirty and update rules, the vacuum classification, and when hint bits may be set
 *    (a committed hint waits for the commit record to be flushed).
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/xloginsert.h"
#include "heap_test_support.h"

namespace {

constexpr TransactionId kCommitted = 900;  /* committed in the commit log */
constexpr TransactionId kAborted = 901;    /* aborted */
constexpr TransactionId kCrashed = 902;    /* never finished: counts as aborted */
constexpr TransactionId kRunning = 1005;   /* another running transaction */
constexpr TransactionId kOwnXid = 1010;       /* this process's transaction */

class Visibility : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        TransactionIdCommitTree(kCommitted, 0, nullptr);
        TransactionIdAbortTree(kAborted, 0, nullptr);
        table_ = make_table(16400);
        begin_own_transaction(kOwnXid);
        HeapTuple row = make_row(table_, 1);
        heap_insert(table_, row, 0, 0, nullptr);
        tid_ = row->self;
        buffer_ = ReadBuffer(table_, ItemPointerGetBlockNumberNoCheck(&tid_));
        running_ = start_other_transaction(0, kRunning);
    }

    void TearDown() override
    {
        ReleaseBuffer(buffer_);
        HeapTest::TearDown();
    }

    /* Rewrites the stored header's transaction fields. */
    void set_header(TransactionId xmin, TransactionId xmax, uint16 infomask, CommandId cid = 0,
                    bool ctid_self = true)
    {
        LockBuffer(buffer_, BUF_LOCK_EXCLUSIVE);
        HeapTupleHeader header = stored();
        header->xmin = xmin;
        header->xmax = xmax;
        header->cid = cid;
        header->infomask = (uint16) ((header->infomask & ~HEAP_XACT_MASK) | infomask);
        if (ctid_self)
            header->ctid = tid_;
        else
            ItemPointerSet(&header->ctid, 7, 7);
        LockBuffer(buffer_, BUF_LOCK_UNLOCK);
    }

    HeapTupleHeader stored()
    {
        Page page = BufferGetPage(buffer_);
        return (HeapTupleHeader) PageGetItem(
            page, PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&tid_)));
    }

    HeapTupleData tuple()
    {
        HeapTupleData tuple;
        Page page = BufferGetPage(buffer_);
        ItemId item = PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&tid_));
        tuple.data = (HeapTupleHeader) PageGetItem(page, item);
        tuple.len = item->length;
        tuple.self = tid_;
        tuple.table_oid = table_->rd_id;
        return tuple;
    }

    bool visible(Snapshot snapshot)
    {
        HeapTupleData row = tuple();
        LockBuffer(buffer_, BUF_LOCK_SHARE);
        bool result = HeapTupleSatisfiesVisibility(&row, snapshot, buffer_);
        LockBuffer(buffer_, BUF_LOCK_UNLOCK);
        return result;
    }

    Relation table_ = nullptr;
    ItemPointerData tid_;
    Buffer buffer_ = InvalidBuffer;
    QZPROC *running_ = nullptr;
};

/*
 * The MVCC rule over inserter and deleter states, with the hint each case leaves. The
 * snapshot counts kCommitted as running in the cases marked so.
 */
TEST_F(Visibility, MvccRuleJudgesInserterThenDeleterAndLeavesHints)
{
    struct Case
    {
        const char *name;
        TransactionId xmin;
        TransactionId xmax;
        uint16 infomask;
        bool committed_in_snapshot;
        bool expected;
        uint16 hints; /* bits expected set afterwards */
    };
    const Case cases[] = {
        {"committed inserter", kCommitted, 0, HEAP_XMAX_INVALID, false, true, HEAP_XMIN_COMMITTED},
        {"aborted inserter", kAborted, 0, HEAP_XMAX_INVALID, false, false, HEAP_XMIN_INVALID},
        {"crashed inserter", kCrashed, 0, HEAP_XMAX_INVALID, false, false, HEAP_XMIN_INVALID},
        {"running inserter", kRunning, 0, HEAP_XMAX_INVALID, false, false, 0},
        {"inserter running for the snapshot", kCommitted, 0, HEAP_XMAX_INVALID, true, false, 0},
        {"frozen, raw xmin in the snapshot", kCommitted, 0, HEAP_XMIN_FROZEN | HEAP_XMAX_INVALID,
         true, true, HEAP_XMIN_FROZEN},
        {"committed deleter", kCommitted, kCommitted, HEAP_XMIN_COMMITTED, false, false,
         HEAP_XMAX_COMMITTED},
        {"deleter running for the snapshot", FrozenTransactionId, kCommitted,
         HEAP_XMIN_FROZEN | HEAP_XMAX_COMMITTED, true, true, 0},
        {"running deleter", kCommitted, kRunning, HEAP_XMIN_COMMITTED, false, true, 0},
        {"aborted deleter", kCommitted, kAborted, HEAP_XMIN_COMMITTED, false, true,
         HEAP_XMAX_INVALID},
        {"committed locker only", kCommitted, kCommitted,
         HEAP_XMIN_COMMITTED | HEAP_XMAX_LOCK_ONLY, false, true, 0},
    };
    for (const Case &c : cases) {
        set_header(c.xmin, c.xmax, c.infomask);
        std::vector<TransactionId> xip = {kRunning};
        if (c.committed_in_snapshot)
            xip.push_back(kCommitted);
        SnapshotData snapshot = mvcc_snapshot(kCommitted - 1, kLatestCompleted + 20, &xip, 5);
        EXPECT_EQ(visible(&snapshot), c.expected) << c.name;
        EXPECT_EQ(stored()->infomask & c.hints, c.hints) << c.name;
        if (c.hints == 0) {
            EXPECT_EQ(stored()->infomask & HEAP_XACT_MASK & ~c.infomask, 0) << c.name;
        }
    }
}

/*
 * This transaction's own changes are seen from the command after them: a row it inserted at
 * command 3 is seen at 4 and later, not at 3; a row it deleted at command 5 is seen at 4, not
 * at 6. (Each case sets one bound; the stored field holds it without a combo id.)
 */
TEST_F(Visibility, OwnChangesAreSeenFromTheCommandsThatFollowThem)
{
    struct Case
    {
        const char *name;
        TransactionId xmin;
        TransactionId xmax;
        uint16 infomask;
        CommandId stored_cid;
        CommandId curcid;
        bool expected;
    };
    const Case cases[] = {
        {"inserted at 3, scan at 3", kOwnXid, 0, HEAP_XMAX_INVALID, 3, 3, false},
        {"inserted at 3, scan at 4", kOwnXid, 0, HEAP_XMAX_INVALID, 3, 4, true},
        {"inserted at 3, scan at 6", kOwnXid, 0, HEAP_XMAX_INVALID, 3, 6, true},
        {"deleted at 5, scan at 4", kCommitted, kOwnXid, HEAP_XMIN_COMMITTED, 5, 4, true},
        {"deleted at 5, scan at 5", kCommitted, kOwnXid, HEAP_XMIN_COMMITTED, 5, 5, true},
        {"deleted at 5, scan at 6", kCommitted, kOwnXid, HEAP_XMIN_COMMITTED, 5, 6, false},
    };
    std::vector<TransactionId> xip = {kRunning, kOwnXid};
    for (const Case &c : cases) {
        set_header(c.xmin, c.xmax, c.infomask, c.stored_cid);
        SnapshotData snapshot = mvcc_snapshot(kCommitted, kLatestCompleted + 20, &xip, c.curcid);
        EXPECT_EQ(visible(&snapshot), c.expected) << c.name;
    }
}

/* The dirty rule sees a running inserter and reports it and its speculative token. */
TEST_F(Visibility, DirtySnapshotReportsRunningInserterAndDeleter)
{
    SnapshotData dirty = {};
    dirty.snapshot_type = SNAPSHOT_DIRTY;

    set_header(kRunning, 0, HEAP_XMAX_INVALID);
    LockBuffer(buffer_, BUF_LOCK_EXCLUSIVE);
    ItemPointerSet(&stored()->ctid, 77, SpecTokenOffsetNumber);
    LockBuffer(buffer_, BUF_LOCK_UNLOCK);
    HeapTupleData row = tuple();
    LockBuffer(buffer_, BUF_LOCK_SHARE);
    EXPECT_TRUE(HeapTupleSatisfiesVisibility(&row, &dirty, buffer_));
    LockBuffer(buffer_, BUF_LOCK_UNLOCK);
    EXPECT_EQ(dirty.xmin, kRunning);
    EXPECT_EQ(dirty.speculativeToken, 77u);

    set_header(kCommitted, kRunning, HEAP_XMIN_COMMITTED);
    EXPECT_TRUE(visible(&dirty));
    EXPECT_EQ(dirty.xmin, InvalidTransactionId);
    EXPECT_EQ(dirty.xmax, kRunning);
    EXPECT_EQ(dirty.speculativeToken, 0u);

    /* The toast rule ignores xmax, and a killed speculative insertion is invisible to it. */
    SnapshotData toast = {};
    toast.snapshot_type = SNAPSHOT_TOAST;
    EXPECT_TRUE(visible(&toast));
    set_header(InvalidTransactionId, 0, HEAP_XMAX_INVALID);
    EXPECT_FALSE(visible(&toast));
}

TEST_F(Visibility, UpdateRuleTellsDeletedFromUpdatedAndWaitsForRunningChanges)
{
    struct Case
    {
        const char *name;
        TransactionId xmax;
        uint16 infomask;
        bool ctid_self;
        TableModifyResult expected;
    };
    const Case cases[] = {
        {"no deleter", 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, true, ModifyOk},
        {"deleted", kCommitted, HEAP_XMIN_COMMITTED, true, ModifyDeleted},
        {"updated", kCommitted, HEAP_XMIN_COMMITTED, false, ModifyUpdated},
        {"running deleter", kRunning, HEAP_XMIN_COMMITTED, true, ModifyBeingModified},
        {"aborted deleter", kAborted, HEAP_XMIN_COMMITTED, false, ModifyOk},
        {"committed locker", kCommitted, HEAP_XMIN_COMMITTED | HEAP_XMAX_LOCK_ONLY, true, ModifyOk},
    };
    for (const Case &c : cases) {
        set_header(kCommitted, c.xmax, c.infomask, 0, c.ctid_self);
        HeapTupleData row = tuple();
        LockBuffer(buffer_, BUF_LOCK_SHARE);
        EXPECT_EQ(HeapTupleSatisfiesUpdate(&row, 1, buffer_), c.expected) << c.name;
        LockBuffer(buffer_, BUF_LOCK_UNLOCK);
    }
}

TEST_F(Visibility, VacuumClassification)
{
    struct Case
    {
        const char *name;
        TransactionId xmin;
        TransactionId xmax;
        uint16 infomask;
        TransactionId oldest_xmin;
        HeapTupleVacuumStatus expected;
        uint16 hints;
    };
    const Case cases[] = {
        {"live", kCommitted, 0, HEAP_XMAX_INVALID, kRunning, TupleLive, HEAP_XMIN_COMMITTED},
        {"aborted inserter", kAborted, 0, HEAP_XMAX_INVALID, kRunning, TupleDead, HEAP_XMIN_INVALID},
        {"running inserter", kRunning, 0, HEAP_XMAX_INVALID, kRunning, TupleInsertInProgress, 0},
        {"own insert", kOwnXid, 0, HEAP_XMAX_INVALID, kRunning, TupleInsertInProgress, 0},
        {"running deleter", kCommitted, kRunning, HEAP_XMIN_COMMITTED, kRunning,
         TupleDeleteInProgress, 0},
        {"deleted before the horizon", kCommitted, kCommitted, HEAP_XMIN_COMMITTED, kRunning,
         TupleDead, HEAP_XMAX_COMMITTED},
        {"deleted after the horizon", kCommitted, kCommitted, HEAP_XMIN_COMMITTED, kCommitted,
         TupleRecentlyDead, HEAP_XMAX_COMMITTED},
        /* FOR SHARE by a committed transaction: live, and the lock-only xmax is hinted away. */
        {"committed share lock", kCommitted, kCommitted,
         HEAP_XMIN_COMMITTED | HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_SHR_LOCK, kRunning, TupleLive,
         HEAP_XMAX_INVALID},
    };
    for (const Case &c : cases) {
        set_header(c.xmin, c.xmax, c.infomask);
        HeapTupleData row = tuple();
        LockBuffer(buffer_, BUF_LOCK_SHARE);
        EXPECT_EQ(HeapTupleSatisfiesVacuum(&row, c.oldest_xmin, buffer_), c.expected) << c.name;
        LockBuffer(buffer_, BUF_LOCK_UNLOCK);
        EXPECT_EQ(stored()->infomask & c.hints, c.hints) << c.name;
    }
}

/*
 * A committed hint waits until the inserter's commit record is flushed: before, the row is
 * visible but unhinted (a crash could lose the commit while the page survives); after, the
 * hint is set.
 */
TEST_F(Visibility, CommittedHintWaitsForTheCommitRecordToBeFlushed)
{
    const TransactionId late = 950;
    set_header(late, 0, HEAP_XMAX_INVALID);
    XLogFlush(PageGetLSN(BufferGetPage(buffer_)));

    /* A commit record written after the page's last change, not yet flushed. */
    XLogBeginInsert();
    XLogRegisterData("commit", 6);
    XLogRecPtr commit_end = XLogInsert(20, 0x10);
    ASSERT_TRUE(XLogNeedsFlush(commit_end));
    TransactionIdAsyncCommitTree(late, 0, nullptr, commit_end);

    std::vector<TransactionId> xip = {kRunning};
    SnapshotData snapshot = mvcc_snapshot(kCommitted, kLatestCompleted + 20, &xip, 5);
    EXPECT_TRUE(visible(&snapshot));
    EXPECT_EQ(stored()->infomask & HEAP_XMIN_COMMITTED, 0);

    XLogFlush(commit_end);
    EXPECT_TRUE(visible(&snapshot));
    EXPECT_EQ(stored()->infomask & HEAP_XMIN_COMMITTED, HEAP_XMIN_COMMITTED);
}

} // namespace
