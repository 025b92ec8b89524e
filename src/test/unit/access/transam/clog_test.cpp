/*
 * clog_test.cpp
 *    The commit log: where each id's two bits live on disk, which ids start a page,
 *    trimming at the end of recovery, lookups of sub-committed ids, bootstrap files, and
 *    processes committing at once (the group update, and trees whose subtransactions span
 *    two pages, watched by a reader that checks the order of the updates).
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include "access/clog.h"
#include "access/multixact.h"
#include "access/slru.h"
#include "access/subtrans.h"
#include "error_capture.h"
#include "forked_child.h"
#include "status_log_fixture.h"
#include "storage/proc.h"
#include "storage/shmem.h"

namespace {

using ClogTest = StatusLogTest;

TEST_F(ClogTest, BootstrapCreatesOnePageFilesOfTheLogs)
{
    BootStrapCLOG();
    BootStrapMultiXact();
    for (const char *path : {"qz_xact/0000", "qz_multixact/offsets/0000", "qz_multixact/members/0000"}) {
        struct stat st;
        ASSERT_EQ(stat(path, &st), 0) << path;
        EXPECT_EQ(st.st_size, 8192) << path;
    }
}

TEST_F(ClogTest, StatusBitsLiveWhereTheFileFormatPutsThem)
{
    BootStrapCLOG();
    ExtendCLOG(32768);
    struct Case
    {
        TransactionId xid;
        XidStatus status;
        size_t byte;  /* in the segment file */
        int shift;
    } cases[] = {
        {4, TRANSACTION_STATUS_COMMITTED, 1, 0},
        {7, TRANSACTION_STATUS_ABORTED, 1, 6},
        {3, TRANSACTION_STATUS_COMMITTED, 0, 6},
        {32768 + 5, TRANSACTION_STATUS_ABORTED, 8192 + 1, 2},
        {32767, TRANSACTION_STATUS_COMMITTED, 8191, 6},
    };
    for (const Case &c : cases) {
        if (c.status == TRANSACTION_STATUS_COMMITTED)
            TransactionIdCommitTree(c.xid, 0, nullptr);
        else
            TransactionIdAbortTree(c.xid, 0, nullptr);
        EXPECT_EQ(commit_log_status_of(c.xid), c.status) << c.xid;
    }
    CheckPointCLOG();

    std::vector<unsigned char> bytes = file_bytes("qz_xact/0000");
    ASSERT_EQ(bytes.size(), 2u * 8192);
    for (const Case &c : cases)
        EXPECT_EQ((bytes[c.byte] >> c.shift) & 3, c.status) << c.xid;
    /* Nothing else was set. */
    int set_pairs = 0;
    for (unsigned char byte : bytes)
        for (int shift = 0; shift < 8; shift += 2)
            set_pairs += ((byte >> shift) & 3) != 0;
    EXPECT_EQ(set_pairs, (int) lengthof(cases));
}

TEST_F(ClogTest, OnlyThePageStartingIdsAndTheFirstNormalIdZeroAPage)
{
    struct Case
    {
        TransactionId xid;
        bool zeroes;
    } cases[] = {{3, true}, {32768, true}, {32769 + 32768, false}, {4 + 3 * 32768, false}};
    for (const Case &c : cases) {
        ExtendCLOG(c.xid);
        /* A zeroed page is cached; otherwise its segment file does not exist. */
        ErrorData *error = capture_error([&] { commit_log_status_of(c.xid); });
        EXPECT_EQ(error == nullptr, c.zeroes) << c.xid;
        if (error != nullptr) {
            EXPECT_EQ(std::string(error->message),
                      "could not access status of transaction " + std::to_string(c.xid));
            FreeErrorData(error);
        }
    }
}

TEST_F(ClogTest, TruncationRemovesWholeSegmentsBeforeTheOldestId)
{
    /* Segments 0 and 1 (ids from 1,048,576 on). */
    BootStrapCLOG();
    ExtendCLOG(1048576);
    TransactionIdCommitTree(1048576 + 10, 0, nullptr);
    CheckPointCLOG();
    TransamVariables->oldestClogXid = 3;

    /* Nothing lies wholly before the page of id 1,000: no change at all. */
    TruncateCLOG(1000, 1);
    EXPECT_EQ(TransamVariables->oldestClogXid, 3u);
    EXPECT_FALSE(file_bytes("qz_xact/0000").empty());

    TruncateCLOG(1048576 + 5, 1);
    EXPECT_EQ(TransamVariables->oldestClogXid, 1048576u + 5);
    EXPECT_TRUE(file_bytes("qz_xact/0000").empty());
    EXPECT_EQ(commit_log_status_of(1048576 + 10), TRANSACTION_STATUS_COMMITTED);
}

TEST_F(ClogTest, ReplayedZeroPageIsWrittenAtOnce)
{
    int64 pageno = 2;
    InRecovery = true;
    clog_redo_record(CLOG_ZEROPAGE, (const char *) &pageno);
    InRecovery = false;
    EXPECT_EQ(file_bytes("qz_xact/0000"), std::vector<unsigned char>(3 * 8192, 0));
}

TEST_F(ClogTest, TrimKeepsTheBitsOfIdsBelowTheNextOne)
{
    /* Two pages with every status bit set. */
    write_file("qz_xact/0000", std::vector<unsigned char>(2 * 8192, 0xFF));

    TransamVariables->nextFullXid.value = 65536;
    TrimCLOG();
    CheckPointCLOG();
    EXPECT_EQ(file_bytes("qz_xact/0000"), std::vector<unsigned char>(2 * 8192, 0xFF));

    TransamVariables->nextFullXid.value = 32770;
    TrimCLOG();
    CheckPointCLOG();
    std::vector<unsigned char> bytes = file_bytes("qz_xact/0000");
    std::vector<unsigned char> expected(2 * 8192, 0xFF);
    expected[8192] = 0x0F;
    std::fill(expected.begin() + 8193, expected.end(), 0);
    EXPECT_EQ(bytes, expected);
}

/* Ids 10 and 11 sub-committed, with parents recorded or not. */
TEST_F(ClogTest, SubCommittedIdsResolveThroughTheirParents)
{
    std::vector<unsigned char> page(8192, 0);
    page[2] = 0x30 | 0xC0; /* ids 10 and 11 sub-committed */
    page[2] |= 0x01;       /* id 8 committed */
    page[2] |= 0x08;       /* id 9 aborted */
    write_file("qz_xact/0000", page);
    ExtendSUBTRANS(FirstNormalTransactionId);
    SubTransSetParent(10, 8);
    SubTransSetParent(11, 9);

    EXPECT_TRUE(TransactionIdDidCommit(10));
    EXPECT_FALSE(TransactionIdDidAbort(10));
    EXPECT_FALSE(TransactionIdDidCommit(11));
    EXPECT_TRUE(TransactionIdDidAbort(11));

    /* Older than every snapshot: left behind by a parent that never committed. */
    TransactionXmin = 100;
    EXPECT_FALSE(TransactionIdDidCommit(10));
    EXPECT_TRUE(TransactionIdDidAbort(10));
}

TEST_F(ClogTest, SubCommittedIdWithoutParentWarnsAndCountsAsNotCommitted)
{
    std::vector<unsigned char> page(8192, 0);
    page[3] = 0x03; /* id 12 sub-committed */
    write_file("qz_xact/0000", page);
    ExtendSUBTRANS(FirstNormalTransactionId);

    ReportCapture reports(WARNING);
    EXPECT_FALSE(TransactionIdDidCommit(12));
    EXPECT_TRUE(TransactionIdDidAbort(12));
    EXPECT_TRUE(reports.has(WARNING, "no qz_subtrans entry for subcommitted XID 12"));
}

TEST_F(ClogTest, CommitPositionsAreKeptPerGroupOfEntries)
{
    BootStrapCLOG();
    TransactionId subxids[] = {40, 41};
    TransactionIdAsyncCommitTree(33, 2, subxids, 5000);
    TransactionIdAsyncCommitTree(70, 0, nullptr, 4000);
    EXPECT_EQ(TransactionIdGetCommitLSN(41), 5000u); /* group of ids 32-63 */
    EXPECT_EQ(TransactionIdGetCommitLSN(64), 4000u); /* group of ids 64-95 */
    EXPECT_EQ(TransactionIdGetCommitLSN(2), 0u);
    EXPECT_TRUE(TransactionIdDidCommit(40));
}

/* Polls until the condition holds (true) or ten seconds pass (false). */
template <typename Condition>
bool
eventually(Condition condition)
{
    for (int i = 0; i < 10000; i++) {
        if (condition())
            return true;
        usleep(1000);
    }
    return false;
}

/*
 * With page 0's bank lock held here: the first committer queues itself and waits for the
 * lock as the leader, the second queues behind it and sleeps, a committer of another page
 * does not join and finishes on its own. Releasing the lock lets the leader record both.
 */
TEST_F(ClogTest, GroupUpdateLeaderRecordsItsFollowers)
{
    BootStrapCLOG();
    ExtendCLOG(32768);
    bool found;
    SlruShared shared = (SlruShared) ShmemInitStruct("transaction", CLOGShmemSize(), &found);
    ASSERT_TRUE(found);
    int nbanks = shared->num_slots / SLRU_BANK_SIZE;
    ASSERT_GE(nbanks, 2); /* pages 0 and 1 in different banks */
    LWLock *bank0 = &shared->bank_locks[0].lock;

    /* Each committer waits for its turn; all are forked before the lock is taken here. */
    auto committer = [](TransactionId xid) {
        return [xid](ForkedChild &self) {
            become_forked_server_process();
            self.receive();
            MyProc->xid = xid;
            MyProc->subxidState.count = 0;
            TransactionIdCommitTree(xid, 0, nullptr);
            MyProc->xid = InvalidTransactionId;
            return 0;
        };
    };
    auto head_xid = [] {
        uint32 head = __atomic_load_n(&ProcGlobal->statusGroupHead, __ATOMIC_SEQ_CST);
        return head == (uint32) INVALID_PROC_NUMBER ? InvalidTransactionId
                                                     : GetQZProcByNumber(head)->statusGroupXid;
    };
    ForkedChild leader(committer(100));
    ForkedChild follower(committer(101));
    ForkedChild other_page(committer(32768 + 7));

    LWLockAcquire(bank0, LWMODE_EXCLUSIVE);
    leader.send(1);
    ASSERT_TRUE(eventually([&] { return head_xid() == 100; }));
    follower.send(1);
    ASSERT_TRUE(eventually([&] { return head_xid() == 101; }));

    other_page.send(1);
    EXPECT_EQ(other_page.wait(), 0);
    EXPECT_EQ(commit_log_status_of(32768 + 7), TRANSACTION_STATUS_COMMITTED);
    EXPECT_EQ(head_xid(), 101u);

    LWLockRelease(bank0);
    EXPECT_EQ(leader.wait(), 0);
    EXPECT_EQ(follower.wait(), 0);
    EXPECT_EQ(commit_log_status_of(100), TRANSACTION_STATUS_COMMITTED);
    EXPECT_EQ(commit_log_status_of(101), TRANSACTION_STATUS_COMMITTED);
    EXPECT_EQ(__atomic_load_n(&ProcGlobal->statusGroupHead, __ATOMIC_SEQ_CST),
              (uint32) INVALID_PROC_NUMBER);
}

/*
 * Writers commit trees whose subtransactions lie on the next page, and trees that fit one
 * page through the group update (their ids published in their entries); a reader checks
 * that no child is ever committed while its parent is not, and that no child is still in
 * progress once its parent committed. At the end every id has its final status.
 */
TEST_F(ClogTest, ConcurrentCommitsKeepParentsAndChildrenInOrder)
{
    constexpr int WRITERS = 6;
    constexpr int TREES = 2000;
    constexpr int CHILDREN = 3;
    BootStrapCLOG();
    for (TransactionId first = 32768; first <= 4 * 32768; first += 32768)
        ExtendCLOG(first);
    ExtendSUBTRANS(FirstNormalTransactionId);
    CheckPointCLOG();

    /* Writer w, tree t: the parent on page 0, children on page 1, all distinct. */
    auto parent_of = [](int w, int t) { return (TransactionId) (100 + w * TREES + t); };
    auto child_of = [](int w, int t, int c) {
        return (TransactionId) (32768 + (w * TREES + t) * CHILDREN + c);
    };
    /* Same-page trees of the group update live on page 3. */
    auto group_parent_of = [](int w, int t) {
        return (TransactionId) (3 * 32768 + (w * TREES + t) * (CHILDREN + 1));
    };

    std::vector<std::unique_ptr<ForkedChild>> writers;
    for (int w = 0; w < WRITERS; w++)
        writers.push_back(std::make_unique<ForkedChild>([&, w](ForkedChild &self) {
            become_forked_server_process();
            self.receive(); /* start together with the reader */
            for (int t = 0; t < TREES; t++) {
                TransactionId subxids[CHILDREN];
                for (int c = 0; c < CHILDREN; c++)
                    subxids[c] = child_of(w, t, c);
                if (t % 3 == 2)
                    TransactionIdAbortTree(parent_of(w, t), CHILDREN, subxids);
                else
                    TransactionIdCommitTree(parent_of(w, t), CHILDREN, subxids);

                TransactionId top = group_parent_of(w, t);
                MyProc->xid = top;
                MyProc->subxidState.count = CHILDREN;
                for (int c = 0; c < CHILDREN; c++)
                    MyProc->subxids[c] = subxids[c] = top + 1 + c;
                TransactionIdCommitTree(top, CHILDREN, subxids);
                MyProc->xid = InvalidTransactionId;
                MyProc->subxidState.count = 0;
            }
            return 0;
        }));

    /* The reader scans until the writers are done. */
    ForkedChild reader([&](ForkedChild &self) {
        become_forked_server_process();
        self.send(1);
        int violations = 0;
        while (!self.ready_within(0))
            for (int w = 0; w < WRITERS; w++)
                for (int t = 0; t < TREES; t++) {
                    TransactionId parent = parent_of(w, t);
                    TransactionId child = child_of(w, t, 1);
                    /* Child first: a committed child means its parent committed before. */
                    if (commit_log_status_of(child) == TRANSACTION_STATUS_COMMITTED &&
                        commit_log_status_of(parent) != TRANSACTION_STATUS_COMMITTED)
                        violations++;
                    /* Parent first: once it committed its children are at least sub-committed. */
                    if (commit_log_status_of(parent) == TRANSACTION_STATUS_COMMITTED &&
                        commit_log_status_of(child) == TRANSACTION_STATUS_IN_PROGRESS)
                        violations++;
                }
        return violations == 0 ? 0 : 1 + Min(violations, 100);
    });

    EXPECT_EQ(reader.receive(), 1u);
    for (auto &writer : writers)
        writer->send(1);
    for (auto &writer : writers)
        EXPECT_EQ(writer->wait(), 0);
    reader.send(1);
    EXPECT_EQ(reader.wait(), 0);

    for (int w = 0; w < WRITERS; w++)
        for (int t = 0; t < TREES; t++) {
            XidStatus expected = t % 3 == 2 ? TRANSACTION_STATUS_ABORTED : TRANSACTION_STATUS_COMMITTED;
            ASSERT_EQ(commit_log_status_of(parent_of(w, t)), expected) << w << " " << t;
            for (int c = 0; c < CHILDREN; c++) {
                ASSERT_EQ(commit_log_status_of(child_of(w, t, c)), expected) << w << " " << t << " " << c;
                ASSERT_EQ(commit_log_status_of(group_parent_of(w, t) + 1 + c), TRANSACTION_STATUS_COMMITTED);
            }
            ASSERT_EQ(commit_log_status_of(group_parent_of(w, t)), TRANSACTION_STATUS_COMMITTED);
        }
    EXPECT_EQ(__atomic_load_n(&ProcGlobal->statusGroupHead, __ATOMIC_SEQ_CST),
              (uint32) INVALID_PROC_NUMBER);
}

}  // namespace
