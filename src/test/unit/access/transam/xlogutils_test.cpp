/*
 * xlogutils_test.cpp
 *    Redo buffer access: blocks that replay needs but that do not exist are remembered
 *    until a truncation or drop excuses them, and are fatal when consistency is reached;
 *    after consistency they are reported at once. Also the checks of will-init usage.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/xlogrecovery.h"
#include "access/xlogutils.h"
#include "../heap/heap_test_support.h"

namespace {

constexpr RelFileLocator kShortRelation = {1663, kHeapDatabase, 16501};

class RedoBufferTest : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        InRecovery = true;
        reachedConsistency = false;
        /* Five blocks, as replay would extend them. */
        Buffer last = XLogReadBufferExtended(kShortRelation, MAIN_FORKNUM, 4, BRM_ZERO_AND_LOCK,
                                             InvalidBuffer);
        ASSERT_NE(last, InvalidBuffer);
        UnlockReleaseBuffer(last);
    }

    void TearDown() override
    {
        XLogDropRelation(kShortRelation, MAIN_FORKNUM);
        InRecovery = false;
        reachedConsistency = false;
        HeapTest::TearDown();
    }

    /* What a redo routine reading the block in the normal mode gets. */
    Buffer read_normal(BlockNumber block)
    {
        return XLogReadBufferExtended(kShortRelation, MAIN_FORKNUM, block, BRM_NORMAL,
                                      InvalidBuffer);
    }
};

/* Block 10 of a 5-block relation: remembered, and forgotten when a later truncation says so. */
TEST_F(RedoBufferTest, MissingPagesAreForgottenByTruncationAndDrop)
{
    EXPECT_EQ(read_normal(10), InvalidBuffer);
    EXPECT_TRUE(XLogHaveInvalidPages());
    XLogTruncateRelation(kShortRelation, MAIN_FORKNUM, 11);
    EXPECT_TRUE(XLogHaveInvalidPages()) << "a truncation above the block excuses nothing";
    XLogTruncateRelation(kShortRelation, MAIN_FORKNUM, 5);
    EXPECT_FALSE(XLogHaveInvalidPages());

    EXPECT_EQ(read_normal(10), InvalidBuffer);
    XLogDropRelation(kShortRelation, FSM_FORKNUM);
    EXPECT_TRUE(XLogHaveInvalidPages()) << "another fork's drop excuses nothing";
    XLogDropRelation(kShortRelation, MAIN_FORKNUM);
    EXPECT_FALSE(XLogHaveInvalidPages());

    EXPECT_EQ(read_normal(10), InvalidBuffer);
    XLogDropDatabase(kHeapDatabase);
    EXPECT_FALSE(XLogHaveInvalidPages());
    /* No entry left: reaching consistency is quiet. */
    XLogCheckInvalidPages();

    /* The normal mode without logging neither remembers nor creates. */
    EXPECT_EQ(XLogReadBufferExtended(kShortRelation, MAIN_FORKNUM, 10, BRM_NORMAL_NO_LOG,
                                     InvalidBuffer),
              InvalidBuffer);
    EXPECT_FALSE(XLogHaveInvalidPages());
}

/*
 * What is still missing at consistency is fatal; a page first missing and then found all
 * zeros keeps "does not exist".
 */
TEST_F(RedoBufferTest, PagesLeftAtConsistencyPanic)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(read_normal(10), InvalidBuffer);
    Buffer extended = XLogReadBufferExtended(kShortRelation, MAIN_FORKNUM, 11, BRM_ZERO_AND_LOCK,
                                             InvalidBuffer);
    UnlockReleaseBuffer(extended);
    EXPECT_EQ(read_normal(10), InvalidBuffer) << "an all-zero page is not one replay can use";
    EXPECT_EQ(read_normal(7), InvalidBuffer);

    EXPECT_DEATH(XLogCheckInvalidPages(),
                 "page 10 of relation base/5/16501 does not exist(.|\n)*"
                 "WAL contains references to invalid pages");
    EXPECT_DEATH(XLogCheckInvalidPages(), "page 7 of relation base/5/16501 is uninitialized");

    /* With ignore_invalid_pages the report is a WARNING and replay goes on. */
    SetConfigOption("ignore_invalid_pages", "on", QZC_OVERHOLD, QZC_S_ARGV);
    {
        ReportCapture capture;
        XLogCheckInvalidPages();
        EXPECT_TRUE(capture.has(WARNING, "WAL contains references to invalid pages"));
        EXPECT_FALSE(XLogHaveInvalidPages());

        /* After consistency a missing page is reported at once. */
        reachedConsistency = true;
        capture.clear();
        EXPECT_EQ(read_normal(12), InvalidBuffer);
        EXPECT_TRUE(capture.has(WARNING, "page 12 of relation base/5/16501 does not exist"));
        EXPECT_FALSE(XLogHaveInvalidPages());
    }
    SetConfigOption("ignore_invalid_pages", "off", QZC_OVERHOLD, QZC_S_ARGV);
    EXPECT_DEATH(read_normal(13), "WAL contains references to invalid pages");
}

}  // namespace
