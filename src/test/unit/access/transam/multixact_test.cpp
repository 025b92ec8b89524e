/*
 * multixact_test.cpp
 *    Multixacts: creating and reading sets (the skipped slot after the member offset wraps,
 *    the successor's offset on the next page), the errors of sets with two updaters and of
 *    ids not created yet, lock-only sets too old to matter, expansion, the id limits with
 *    their warning and refusal, the member-space freeze threshold and stop limit, and
 *    truncation of both logs.
 */
#include <gtest/gtest.h>

#include "../../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include <signal.h>

#include "access/clog.h"
#include "access/multixact.h"
#include "error_capture.h"
#include "forked_child.h"
#include "status_log_fixture.h"
#include "utils/guc_vars.h"

namespace {

class MultiXactTest : public StatusLogTest
{
protected:
    void SetUp() override
    {
        StatusLogTest::SetUp();
        BootStrapMultiXact();
        SetMultiXactIdLimit(FirstMultiXactId, 1, false);
    }

    void TearDown() override
    {
        AtEOXact_MultiXact();
        StatusLogTest::TearDown();
    }

    /* A zero-filled segment file of the offsets log, holding the pages of multi. */
    void make_offsets_segment(MultiXactId multi)
    {
        char name[64];
        qz_snprintf(name, sizeof(name), "qz_multixact/offsets/%04X", multi / 65536);
        write_file(name, std::vector<unsigned char>(32 * 8192, 0));
    }

    std::vector<std::pair<TransactionId, int>> members_of(MultiXactId multi)
    {
        AtEOXact_MultiXact(); /* read from the logs, not the cache */
        MultiXactMember *members;
        int count = GetMultiXactIdMembers(multi, &members, false, false);
        std::vector<std::pair<TransactionId, int>> result;
        for (int i = 0; i < count; i++)
            result.push_back({members[i].xid, (int) members[i].status});
        if (members != nullptr)
            pfree(members);
        return result;
    }
};

TEST_F(MultiXactTest, FirstSetAfterTheOffsetWrappedSkipsSlotZero)
{
    /* A fresh state reads as next offset 0, the same as after wrap-around. */
    MultiXactId multi = MultiXactIdCreate(101, MultiXactStatusUpdate, 100,
                                          MultiXactStatusForKeyShare);
    EXPECT_EQ(multi, 1u);
    MultiXactId second = MultiXactIdCreate(102, MultiXactStatusForShare, 103,
                                           MultiXactStatusForShare);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(ReadNextMultiXactId(), 3u);

    std::vector<std::pair<TransactionId, int>> expected = {{100, 0}, {101, 5}};
    EXPECT_EQ(members_of(1), expected);
    expected = {{102, 1}, {103, 1}};
    EXPECT_EQ(members_of(2), expected);

    /* Slot 0 was consumed: the first set starts at 1, the second at 3. */
    CheckPointMultiXact();
    std::vector<unsigned char> offsets = file_bytes("qz_multixact/offsets/0000");
    uint32 starts[3];
    memcpy(starts, &offsets[4], sizeof(starts));
    EXPECT_EQ(starts[0], 1u);
    EXPECT_EQ(starts[1], 3u);
    EXPECT_EQ(starts[2], 5u);
}

TEST_F(MultiXactTest, SameSetInOneTransactionReusesItsId)
{
    MultiXactMember members[] = {{300, MultiXactStatusForShare}, {200, MultiXactStatusForKeyShare}};
    MultiXactId first = MultiXactIdCreateFromMembers(2, members);
    MultiXactMember again[] = {{200, MultiXactStatusForKeyShare}, {300, MultiXactStatusForShare}};
    EXPECT_EQ(MultiXactIdCreateFromMembers(2, again), first);
}

TEST_F(MultiXactTest, TwoUpdatersAreRefusedWithTheSetPrinted)
{
    MultiXactMember members[] = {{701, MultiXactStatusUpdate}, {700, MultiXactStatusNoKeyUpdate}};
    ErrorData *error = capture_error([&] { MultiXactIdCreateFromMembers(2, members); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "new multixact has more than one updating member: 0 2[700 (nokeyupd), 701 (upd)]");
    FreeErrorData(error);
    EXPECT_EQ(ReadNextMultiXactId(), 1u);

    MultiXactMember pair[] = {{700, MultiXactStatusForKeyShare}, {701, MultiXactStatusUpdate}};
    EXPECT_STREQ(mxid_to_string(5, 2, pair), "5 2[700 (keysh), 701 (upd)]");
}

TEST_F(MultiXactTest, SuccessorOffsetGoesToTheNextPageZeroedBeforehand)
{
    /* Offset 3 * 1,636 starts members page 3, which assignment zeroes. */
    MultiXactSetNextMXact(2047, 3 * 1636);
    MultiXactId multi = MultiXactIdCreate(400, MultiXactStatusForShare, 401,
                                          MultiXactStatusForUpdate);
    EXPECT_EQ(multi, 2047u);
    std::vector<std::pair<TransactionId, int>> expected = {{400, 1}, {401, 3}};
    EXPECT_EQ(members_of(2047), expected);

    CheckPointMultiXact();
    std::vector<unsigned char> offsets = file_bytes("qz_multixact/offsets/0000");
    ASSERT_EQ(offsets.size(), 2u * 8192);
    uint32 successor_start;
    memcpy(&successor_start, &offsets[8192], 4);
    EXPECT_EQ(successor_start, 3u * 1636 + 2);
}

TEST_F(MultiXactTest, IdsOutsideTheLiveRangeAreErrors)
{
    MultiXactIdCreate(10, MultiXactStatusForShare, 11, MultiXactStatusForShare);
    MultiXactMember *members;
    ErrorData *error = capture_error([&] { GetMultiXactIdMembers(ReadNextMultiXactId(), &members, false, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "MultiXactId 2 has not been created yet -- apparent wraparound");
    FreeErrorData(error);

    EXPECT_EQ(GetMultiXactIdMembers(InvalidMultiXactId, &members, false, false), -1);
    EXPECT_EQ(members, nullptr);
    EXPECT_EQ(GetMultiXactIdMembers(1, &members, true, false), -1);
}

/* Sets another process created are read back here; the next id is not created yet. */
TEST_F(MultiXactTest, SetsOfOtherProcessesAreSharedAndTheNextIdIsNotCreatedYet)
{
    ForkedChild creator([](ForkedChild &) {
        become_forked_server_process();
        MultiXactId first = MultiXactIdCreate(30, MultiXactStatusForShare, 31, MultiXactStatusUpdate);
        MultiXactId second = MultiXactIdCreate(32, MultiXactStatusForKeyShare, 33,
                                               MultiXactStatusForKeyShare);
        AtEOXact_MultiXact();
        return first == 1 && second == 2 ? 0 : 1;
    });
    ASSERT_EQ(creator.wait(), 0);

    EXPECT_EQ(ReadNextMultiXactId(), 3u);
    std::vector<std::pair<TransactionId, int>> expected = {{30, 1}, {31, 5}};
    EXPECT_EQ(members_of(1), expected);
    expected = {{32, 0}, {33, 0}};
    EXPECT_EQ(members_of(2), expected);
    MultiXactMember *members;
    ErrorData *error = capture_error([&] { GetMultiXactIdMembers(3, &members, false, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "MultiXactId 3 has not been created yet -- apparent wraparound");
    FreeErrorData(error);
}

TEST_F(MultiXactTest, LockOnlySetOlderThanTheOldestVisibleIsNotRead)
{
    MultiXactIdCreate(10, MultiXactStatusForShare, 11, MultiXactStatusForShare);
    MultiXactIdCreate(12, MultiXactStatusForShare, 13, MultiXactStatusForShare);
    AtEOXact_MultiXact();

    /* The first lookup fixes the oldest visible id at the next one, 3. */
    MultiXactMember *members;
    EXPECT_EQ(GetMultiXactIdMembers(2, &members, false, true), -1);
    EXPECT_EQ(GetMultiXactIdMembers(2, &members, false, false), 2);
    pfree(members);
}

TEST_F(MultiXactTest, ExpandingKeepsLiveMembersAndCommittedUpdatesOnly)
{
    /* Every id below 1000 has completed: the process array finds none of them running. */
    TransamVariables->latestCompletedFullXid = FullTransactionIdFromEpochAndXid(0, 999);
    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(0, 1000);
    BootStrapCLOG();
    TransactionIdAbortTree(200, 0, nullptr);
    TransactionIdCommitTree(201, 0, nullptr);
    MultiXactMember aborted_update = {200, MultiXactStatusNoKeyUpdate};
    MultiXactId multi = MultiXactIdCreateFromMembers(1, &aborted_update);

    MultiXactId expanded = MultiXactIdExpand(multi, 300, MultiXactStatusForKeyShare);
    std::vector<std::pair<TransactionId, int>> expected = {{300, 0}};
    EXPECT_EQ(members_of(expanded), expected);

    MultiXactMember committed_update[] = {{201, MultiXactStatusUpdate}, {202, MultiXactStatusForShare}};
    multi = MultiXactIdCreateFromMembers(2, committed_update);
    AtEOXact_MultiXact();
    expanded = MultiXactIdExpand(multi, 301, MultiXactStatusForShare);
    expected = {{201, 5}, {301, 1}};
    EXPECT_EQ(members_of(expanded), expected);

    /* A member already there gives back the same set. */
    EXPECT_EQ(MultiXactIdExpand(expanded, 301, MultiXactStatusForShare), expanded);
}

TEST_F(MultiXactTest, IdLimitsWarnThenRefuse)
{
    /* The warnings name the database: its lookup reads empty catalogs. */
    CatalogAccess catalog_access;
    /* Oldest 1: wrap 2,147,483,648, warn 40,000,000 before it, stop 3,000,000 before it. */
    make_offsets_segment(2107483648u);
    MultiXactSetNextMXact(2107483648u, 1);
    ReportCapture reports(WARNING);
    EXPECT_EQ(MultiXactIdCreate(10, MultiXactStatusForShare, 11, MultiXactStatusForShare),
              2107483648u);
    EXPECT_TRUE(reports.has(WARNING, "database with OID 1 must be vacuumed before 40000000 more "
                                     "MultiXactIds are used"));

    make_offsets_segment(2144483647u);
    MultiXactSetNextMXact(2144483647u, 1);
    EXPECT_EQ(MultiXactIdCreate(20, MultiXactStatusForShare, 21, MultiXactStatusForShare),
              2144483647u);
    EXPECT_TRUE(reports.has(WARNING, "database with OID 1 must be vacuumed before 3000001 more "
                                     "MultiXactIds are used"));

    /* At the stop limit, under the overhold (whose signal goes to this process). */
    int saved_pid = OverholdPid;
    OverholdPid = getpid();
    void (*saved_handler)(int) = signal(SIGUSR1, SIG_IGN);
    IsUnderOverhold = true;
    ErrorData *error = capture_error([] {
        MultiXactIdCreate(12, MultiXactStatusForShare, 13, MultiXactStatusForShare);
    });
    IsUnderOverhold = false;
    signal(SIGUSR1, saved_handler);
    OverholdPid = saved_pid;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_STREQ(error->message, "database is not accepting commands that assign new MultiXactIds "
                                 "to avoid wraparound data loss in database with OID 1");
    FreeErrorData(error);
    EXPECT_EQ(ReadNextMultiXactId(), 2144483648u);
}

TEST_F(MultiXactTest, MemberSpaceLimitsFollowTheOldestMultixact)
{
    TrimMultiXact();
    MultiXactIdCreate(10, MultiXactStatusForShare, 11, MultiXactStatusForShare); /* id 1 */

    /* The oldest set starts at offset 1: stop limit one segment before segment 0. */
    SetMultiXactIdLimit(1, 1, false);
    EXPECT_EQ(MultiXactMemberFreezeThreshold(), autovacuum_multixact_freeze_max_age);

    /* 2,500,000,000 members and 100,000,000 multixacts in use. */
    MultiXactSetNextMXact(100000001u, 2500000001u);
    EXPECT_EQ(MultiXactMemberFreezeThreshold(), 67169357);
}

/*
 * The oldest set starts at offset 100,000: the stop limit is the start of its member
 * segment (52,352) minus one segment, 0. A set that would wrap past it is refused.
 */
TEST_F(MultiXactTest, MemberStopLimitRefusesSetsThatWouldWrapIntoLiveMembers)
{
    TrimMultiXact();
    write_file("qz_multixact/members/0001", std::vector<unsigned char>(32 * 8192, 0));
    MultiXactSetNextMXact(5, 100000);
    EXPECT_EQ(MultiXactIdCreate(10, MultiXactStatusForShare, 11, MultiXactStatusForShare), 5u);
    SetMultiXactIdLimit(5, 1, false);

    MultiXactSetNextMXact(6, 4294967285u);
    std::vector<MultiXactMember> members;
    for (TransactionId xid = 100; xid < 120; xid++)
        members.push_back({xid, MultiXactStatusForKeyShare});
    ErrorData *error =
        capture_error([&] { MultiXactIdCreateFromMembers((int) members.size(), members.data()); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_STREQ(error->message, "multixact \"members\" limit exceeded");
    EXPECT_STREQ(error->detail, "This command would create a multixact with 20 members, but the "
                                "remaining space is only enough for 10 members.");
    FreeErrorData(error);
    EXPECT_EQ(ReadNextMultiXactId(), 6u);
}

TEST_F(MultiXactTest, TruncationRemovesSegmentsBeforeTheNewOldest)
{
    TrimMultiXact();
    /* Three sets; then one that starts in offsets segment 1 and members segment 1. */
    MultiXactIdCreate(10, MultiXactStatusForShare, 11, MultiXactStatusForShare);
    MultiXactIdCreate(12, MultiXactStatusForShare, 13, MultiXactStatusForShare);
    make_offsets_segment(65536);
    MultiXactSetNextMXact(65536 + 5, 52352 + 7);
    StartupMultiXact();
    char members_segment[] = "qz_multixact/members/0001";
    write_file(members_segment, std::vector<unsigned char>(32 * 8192, 0));
    MultiXactId late = MultiXactIdCreate(14, MultiXactStatusForShare, 15, MultiXactStatusForShare);
    EXPECT_EQ(late, 65541u);
    CheckPointMultiXact();

    /* A new oldest that precedes or equals the current one does nothing. */
    TruncateMultiXact(1, 1);
    EXPECT_FALSE(file_bytes("qz_multixact/offsets/0000").empty());

    TruncateMultiXact(late, 1);
    EXPECT_TRUE(file_bytes("qz_multixact/offsets/0000").empty());
    EXPECT_TRUE(file_bytes("qz_multixact/members/0000").empty());
    EXPECT_FALSE(file_bytes("qz_multixact/offsets/0001").empty());
    EXPECT_FALSE(file_bytes(members_segment).empty());
    std::vector<std::pair<TransactionId, int>> expected = {{14, 1}, {15, 1}};
    EXPECT_EQ(members_of(late), expected);

    MultiXactMember *members;
    ErrorData *error = capture_error([&] { GetMultiXactIdMembers(2, &members, false, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "MultiXactId 2 does no longer exist -- apparent wraparound");
    FreeErrorData(error);
}

/* A replayed creation records the set and moves the counters past it and its members. */
TEST_F(MultiXactTest, ReplayedCreationRecordsTheSetAndAdvancesTheCounters)
{
    struct
    {
        xl_multixact_create header;
        MultiXactMember members[2];
    } record = {{7, 20, 2}, {{500, MultiXactStatusForShare}, {900, MultiXactStatusUpdate}}};
    InRecovery = true;
    multixact_redo_record(XLOG_MULTIXACT_CREATE_ID, (const char *) &record, 450);
    InRecovery = false;

    EXPECT_EQ(ReadNextMultiXactId(), 8u);
    EXPECT_EQ(ReadNextFullTransactionId().value, 901u);
    std::vector<std::pair<TransactionId, int>> expected = {{500, 1}, {900, 5}};
    EXPECT_EQ(members_of(7), expected);
}

TEST_F(MultiXactTest, ReplayedMemberTruncationWrapsAroundTheLastSegment)
{
    /* Segments 82,040, 0, 1 and 2 of the members log; truncation up to segment 2. */
    for (const char *name : {"14078", "0000", "0001", "0002"})
        write_file(std::string("qz_multixact/members/") + name, std::vector<unsigned char>(8192, 0));

    xl_multixact_truncate xlrec = {1, 1, 1, (MultiXactOffset) (82040LL * 52352), 2 * 52352};
    InRecovery = true;
    multixact_redo_record(XLOG_MULTIXACT_TRUNCATE_ID, (const char *) &xlrec, InvalidTransactionId);
    InRecovery = false;
    for (const char *name : {"14078", "0000", "0001"})
        EXPECT_TRUE(file_bytes(std::string("qz_multixact/members/") + name).empty()) << name;
    EXPECT_FALSE(file_bytes("qz_multixact/members/0002").empty());
}

}  // namespace
