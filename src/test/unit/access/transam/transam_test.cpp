/*
 * transam_test.cpp
 *    Transaction ids and object ids: comparison across wrap-around and the special ids,
 *    full ids across epochs, the wrap-around limits, assignment (pages extended first, the
 *    id published in the process entry, the stop limit refusing without moving the counter),
 *    object ids, and the subtransaction parent map.
 */
#include <gtest/gtest.h>

#include "../../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include "access/clog.h"
#include "access/subtrans.h"
#include "error_capture.h"
#include "status_log_fixture.h"
#include "storage/proc.h"
#include "utils/guc_vars.h"

namespace {

TEST(TransactionIdOrder, ComparisonsAcrossWrapAroundAndSpecialIds)
{
    struct Case
    {
        TransactionId a, b;
        bool precedes, precedes_or_equals, follows, follows_or_equals;
    } cases[] = {
        {2, 100, true, true, false, false},          /* special ids: plain order */
        {100, 2, false, false, true, true},
        {0, 1, true, true, false, false},
        {2, 2, false, true, false, true},
        {4294967000u, 5, true, true, false, false},  /* wrap-around */
        {5, 4294967000u, false, false, true, true},
        {100, 100, false, true, false, true},
        {3, 3u + 2147483648u, true, true, false, false},   /* half the space away: before */
        {3, 3u + 2147483649u, false, false, true, true},   /* more than half: after */
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TransactionIdPrecedes(c.a, c.b), c.precedes) << c.a << " " << c.b;
        EXPECT_EQ(TransactionIdPrecedesOrEquals(c.a, c.b), c.precedes_or_equals) << c.a << " " << c.b;
        EXPECT_EQ(TransactionIdFollows(c.a, c.b), c.follows) << c.a << " " << c.b;
        EXPECT_EQ(TransactionIdFollowsOrEquals(c.a, c.b), c.follows_or_equals) << c.a << " " << c.b;
    }
}

TEST(TransactionIdOrder, FullIdsSkipTheSpecialIdsOfLaterEpochs)
{
    struct Case
    {
        uint32 epoch;
        TransactionId xid;
        uint32 next_epoch;
        TransactionId next_xid;
    } cases[] = {
        {1, 4294967295u, 2, 3}, {0, 0, 0, 1}, {0, 2, 0, 3}, {0, 4294967295u, 1, 3}, {5, 7, 5, 8}};
    for (const Case &c : cases) {
        FullTransactionId id = FullTransactionIdFromEpochAndXid(c.epoch, c.xid);
        FullTransactionIdAdvance(&id);
        EXPECT_EQ(EpochFromFullTransactionId(id), c.next_epoch) << c.epoch << ":" << c.xid;
        EXPECT_EQ(XidFromFullTransactionId(id), c.next_xid) << c.epoch << ":" << c.xid;
    }
    EXPECT_EQ(TransactionIdLatest(10, 3, std::vector<TransactionId>{4294967000u, 12, 11}.data()), 12u);
}

using TransamTest = StatusLogTest;

TEST_F(TransamTest, WrapAroundLimitsFollowTheOldestId)
{
    struct Case
    {
        TransactionId oldest;
        TransactionId wrap, stop, warn, vacuum;
    } cases[] = {
        {3, 2147483650u, 2144483650u, 2107483650u, 200000003u},
        /* oldest + 2^31 - 1 wraps to 1, below 3: it becomes 4. */
        {2147483650u, 4, 4291967300u, 4254967300u, 2347483650u},
        /* Limits that wrap around the end of the id space. */
        {4200000000u, 2052516351u, 2049516351u, 2012516351u, 105032704u},
    };
    for (const Case &c : cases) {
        SetTransactionIdLimit(c.oldest, 5);
        EXPECT_EQ(TransamVariables->xidWrapLimit, c.wrap) << c.oldest;
        EXPECT_EQ(TransamVariables->xidStopLimit, c.stop) << c.oldest;
        EXPECT_EQ(TransamVariables->xidWarnLimit, c.warn) << c.oldest;
        EXPECT_EQ(TransamVariables->xidVacuumLimit, c.vacuum) << c.oldest;
        EXPECT_EQ(TransamVariables->oldestXidDatabase, 5u);
    }
}

TEST_F(TransamTest, AssignmentExtendsTheLogsAndPublishesTheId)
{
    SetTransactionIdLimit(3, 1);
    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(0, 32767);
    ExtendCLOG(3);
    ExtendSUBTRANS(3);

    FullTransactionId top = GetNewTransactionId(false);
    EXPECT_EQ(top.value, 32767u);
    EXPECT_EQ(MyProc->xid, 32767u);

    /* The first id of a page zeroes its page of the commit log and subtransaction map. */
    FullTransactionId sub = GetNewTransactionId(true);
    EXPECT_EQ(sub.value, 32768u);
    EXPECT_EQ(MyProc->subxidState.count, 1);
    EXPECT_EQ(MyProc->subxids[0], 32768u);
    XLogRecPtr lsn;
    EXPECT_EQ(TransactionIdGetStatus(32768, &lsn), TRANSACTION_STATUS_IN_PROGRESS);
    EXPECT_EQ(SubTransGetParent(32768), InvalidTransactionId);
    EXPECT_EQ(ReadNextFullTransactionId().value, 32769u);

    /* Past the cache of 64 subtransaction ids the entry says it overflowed. */
    MyProc->subxidState.count = QZPROC_MAX_CACHED_SUBXIDS;
    GetNewTransactionId(true);
    EXPECT_TRUE(MyProc->subxidState.overflowed);
    MyProc->xid = InvalidTransactionId;
    MyProc->subxidState = {0, false};
}

TEST_F(TransamTest, StopLimitRefusesWithoutMovingTheCounter)
{
    /* The warnings name the database: its lookup reads empty catalogs. */
    CatalogAccess catalog_access;
    SetTransactionIdLimit(3, 7);
    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(0, 2144483650u);
    IsUnderOverhold = true;
    ErrorData *error = capture_error([] { GetNewTransactionId(false); });
    IsUnderOverhold = false;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_STREQ(error->message,
                 "database is not accepting commands that assign new transaction IDs to avoid "
                 "wraparound data loss in database with OID 7");
    FreeErrorData(error);
    EXPECT_EQ(ReadNextFullTransactionId().value, 2144483650u);

    /* Between the warn and the stop limit: a warning counting down to the wrap limit. */
    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(0, 2107483650u);
    ExtendSUBTRANS(2107483650u & ~2047u);
    ExtendCLOG(2107483650u & ~32767u);
    ReportCapture reports(WARNING);
    IsUnderOverhold = true;
    EXPECT_EQ(GetNewTransactionId(false).value, 2107483650u);
    IsUnderOverhold = false;
    EXPECT_TRUE(reports.has(WARNING, "database with OID 7 must be vacuumed within 40000000 transactions"));
    MyProc->xid = InvalidTransactionId;
}

TEST_F(TransamTest, ObjectIdsStartAtTheFirstNormalIdAndStopPinning)
{
    IsUnderOverhold = true;
    TransamVariables->nextObjectId = 12000;
    EXPECT_EQ(GetNewObjectId(), 16384u);
    EXPECT_EQ(TransamVariables->oidsLogged, 8191u);
    EXPECT_EQ(GetNewObjectId(), 16385u);
    ErrorData *error = capture_error([] { StopGeneratingPinnedObjectIds(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot advance OID counter anymore");
    FreeErrorData(error);
    IsUnderOverhold = false;

    /* Bootstrap and single-user mode: from 10,000 on, pinned until told to stop. */
    TransamVariables->nextObjectId = 0;
    EXPECT_EQ(GetNewObjectId(), 10000u);
    StopGeneratingPinnedObjectIds();
    EXPECT_EQ(GetNewObjectId(), 12000u);
    TransamVariables->nextObjectId = 12001;
    error = capture_error([] { StopGeneratingPinnedObjectIds(); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "too late to advance OID counter to 12000, it is now 12001");
    FreeErrorData(error);
}

using SubtransTest = StatusLogTest;

TEST_F(SubtransTest, ParentsAndTheClimbToTheTopLevel)
{
    /* Special ids touch no page (none exists, so a read would fail). */
    for (TransactionId xid : {0u, 1u, 2u})
        EXPECT_EQ(SubTransGetParent(xid), InvalidTransactionId) << xid;

    ExtendSUBTRANS(3);
    SubTransSetParent(20, 15);
    SubTransSetParent(15, 12);
    EXPECT_EQ(SubTransGetParent(20), 15u);
    EXPECT_EQ(SubTransGetTopmostTransaction(20), 12u);
    EXPECT_EQ(SubTransGetTopmostTransaction(12), 12u); /* its own entry is 0 */
    EXPECT_EQ(SubTransGetTopmostTransaction(0), 0u);

    /* The climb stops at ids older than every snapshot. */
    TransactionXmin = 16;
    EXPECT_EQ(SubTransGetTopmostTransaction(20), 15u);
}

TEST_F(SubtransTest, EntryPointingForwardIsAnErrorNotALoop)
{
    /* Id 30 claims parent 40, id 40 claims 30. */
    std::vector<unsigned char> page(8192, 0);
    TransactionId forty = 40, thirty = 30;
    memcpy(&page[30 * 4], &forty, 4);
    memcpy(&page[40 * 4], &thirty, 4);
    write_file("qz_subtrans/0000", page);

    ErrorData *error = capture_error([] { SubTransGetTopmostTransaction(30); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "qz_subtrans contains invalid entry: xid 30 points to parent xid 40");
    FreeErrorData(error);
}

TEST_F(SubtransTest, StartupZeroesThePagesOfRunningIdsAcrossWrapAround)
{
    /* Oldest active id on the last page, next id on page 1. */
    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(1, 2048 + 5);
    StartupSUBTRANS(4294967295u - 10);
    for (TransactionId xid : {4294967295u - 10, 5u, 2048u + 5})
        EXPECT_EQ(SubTransGetParent(xid), InvalidTransactionId) << xid;

    /* Page 2 was not zeroed, and has no file. */
    ErrorData *error = capture_error([] { SubTransGetParent(2 * 2048 + 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not access status of transaction 4097");
    FreeErrorData(error);
}

}  // namespace
