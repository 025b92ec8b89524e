/*
 * commit_ts_test.cpp
 *    Commit timestamps: the SQL functions through the function manager (invalid and special
 *    ids, the disabled error and its hint), recording and lookups within the recorded range,
 *    the entry layout on disk, and switching the feature off, which removes the files.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/commit_ts.h"
#include "error_capture.h"
#include "fmgr.h"
#include "status_log_fixture.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"

namespace {

/* Calls a one-argument built-in directly; *is_null receives whether it returned null. */
Datum
call_with_xid(QzFunction function, TransactionId xid, bool *is_null)
{
    FunctionLookup lookup;
    memset(&lookup, 0, sizeof(lookup));
    lookup.entry = function;
    lookup.arg_count = 1;
    LOCAL_FCINFO(fcinfo, 1);
    InitFunctionCallRecord(*fcinfo, &lookup, 1, InvalidOid, nullptr, nullptr);
    fcinfo->args[0].value = UInt32GetDatum(xid);
    fcinfo->args[0].is_null = false;
    Datum result = FunctionCallInvoke(fcinfo);
    *is_null = fcinfo->is_null;
    return result;
}

using CommitTsTest = StatusLogTest;

TEST_F(CommitTsTest, InvalidAndSpecialIdsThroughTheFunctionManager)
{
    bool is_null = false;
    ErrorData *error =
        capture_error([&] { call_with_xid(qz_xact_commit_timestamp, 0, &is_null); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
    EXPECT_STREQ(error->message, "cannot retrieve commit timestamp for transaction 0");
    FreeErrorData(error);

    /* The frozen id has no timestamp, whether or not the feature is on. */
    call_with_xid(qz_xact_commit_timestamp, 2, &is_null);
    EXPECT_TRUE(is_null);
}

TEST_F(CommitTsTest, DisabledFeatureRaisesWithAHintNamingTheSetting)
{
    ErrorData *error = capture_error([] { DirectFunctionCall1Coll(qz_last_committed_xact, InvalidOid, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
    EXPECT_STREQ(error->message, "could not get commit timestamp data");
    EXPECT_STREQ(error->hint, "Make sure the configuration parameter \"track_commit_timestamp\" is set.");
    FreeErrorData(error);

    bool is_null;
    error = capture_error([&] { call_with_xid(qz_xact_commit_timestamp, 100, &is_null); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not get commit timestamp data");
    FreeErrorData(error);
}

TEST_F(CommitTsTest, RecordedRangeAnswersAndEntriesSitWhereTheLayoutSays)
{
    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(0, 819);
    StartupCommitTs();
    EXPECT_EQ(TransamVariables->oldestCommitTsXid, 819u);

    /* A transaction on page 1 with subtransactions on pages 1 and 2 (ids 1638 on). */
    ExtendCommitTs(1638);
    TransactionId subxids[] = {1637, 1638, 1700};
    TransactionTreeSetCommitTsData(819, 3, subxids, 123456789, 7);
    TransactionTreeSetCommitTsData(1000, 0, nullptr, 555, 0);
    EXPECT_EQ(TransamVariables->newestCommitTsXid, 1700u);

    TimestampTz ts;
    RepOriginId origin;
    ASSERT_TRUE(TransactionIdGetCommitTsData(1700, &ts, &origin));
    EXPECT_EQ(ts, 123456789);
    EXPECT_EQ(origin, 7);
    ASSERT_TRUE(TransactionIdGetCommitTsData(1000, &ts, nullptr)); /* the cached last commit */
    EXPECT_EQ(ts, 555);
    EXPECT_FALSE(TransactionIdGetCommitTsData(900, &ts, &origin)); /* in range, never written */
    EXPECT_FALSE(TransactionIdGetCommitTsData(818, &ts, &origin)); /* older than the range */
    EXPECT_FALSE(TransactionIdGetCommitTsData(1701, &ts, &origin)); /* newer than the range */
    EXPECT_EQ(GetLatestCommitTsData(&ts, &origin), 1000u);

    CheckPointCommitTs();
    std::vector<unsigned char> bytes = file_bytes("qz_commit_ts/0000");
    ASSERT_EQ(bytes.size(), 3u * 8192);
    struct Case
    {
        size_t offset;
        TransactionId xid;
    } cases[] = {{8192 + 0, 819}, {8192 + 8180, 1637}, {2 * 8192 + 0, 1638}, {2 * 8192 + 620, 1700}};
    for (const Case &c : cases) {
        TimestampTz stored;
        uint16 stored_origin;
        memcpy(&stored, &bytes[c.offset], 8);
        memcpy(&stored_origin, &bytes[c.offset + 8], 2);
        EXPECT_EQ(stored, 123456789) << c.xid;
        EXPECT_EQ(stored_origin, 7) << c.xid;
    }
}

TEST_F(CommitTsTest, TruncationRemovesSegmentsWhollyBeforeTheOldestId)
{
    /* Segment 0 holds ids below 26,208; the next id is in segment 1. */
    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(0, 26208 + 819);
    write_file("qz_commit_ts/0000", std::vector<unsigned char>(8192, 0));
    StartupCommitTs();
    EXPECT_FALSE(file_bytes("qz_commit_ts/0001").empty());

    TruncateCommitTs(26207); /* segment 0 still holds this id */
    EXPECT_FALSE(file_bytes("qz_commit_ts/0000").empty());
    TruncateCommitTs(26208 + 819);
    EXPECT_TRUE(file_bytes("qz_commit_ts/0000").empty());
    EXPECT_FALSE(file_bytes("qz_commit_ts/0001").empty());
}

TEST_F(CommitTsTest, SwitchingOffRemovesTheFilesAndOnStartsAtTheNextId)
{
    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(0, 50);
    StartupCommitTs();
    TransactionTreeSetCommitTsData(50, 0, nullptr, 99, 0);
    CheckPointCommitTs();
    EXPECT_FALSE(file_bytes("qz_commit_ts/0000").empty());

    track_commit_timestamp = false;
    CompleteCommitTsInitialization();
    EXPECT_TRUE(file_bytes("qz_commit_ts/0000").empty());
    EXPECT_EQ(TransamVariables->oldestCommitTsXid, 0u);

    TransamVariables->nextFullXid = FullTransactionIdFromEpochAndXid(0, 70);
    CommitTsParameterChange(true, false);
    EXPECT_EQ(TransamVariables->oldestCommitTsXid, 70u);
    TimestampTz ts;
    EXPECT_FALSE(TransactionIdGetCommitTsData(60, &ts, nullptr));
    EXPECT_EQ(file_bytes("qz_commit_ts/0000").size(), 8192u);
}

}  // namespace
