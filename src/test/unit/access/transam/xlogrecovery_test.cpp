/*
 * xlogrecovery_test.cpp
 *    The shared recovery state: pause requests and their confirmation, a pause ended from
 *    another process, and the refusal of settings lower than the primary's.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/xlogrecovery.h"
#include "forked_child.h"
#include "test_shmem.h"
#include "../../storage/storage_test_support.h"

namespace {

class RecoveryStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shmem_ = std::make_unique<TestSharedMemory>();
        shmem_->take_process_entry();
    }

    void TearDown() override { shmem_.reset(); }

    std::unique_ptr<TestSharedMemory> shmem_;
};

TEST_F(RecoveryStateTest, PauseRequestsWithoutHotStandby)
{
    EXPECT_EQ(GetRecoveryPauseState(), RECOVERY_NOT_PAUSED);
    EXPECT_EQ(GetXLogReplayRecPtr(nullptr), InvalidXLogRecPtr);
    EXPECT_FALSE(HotStandbyActive());
    EXPECT_FALSE(PromoteIsTriggered());

    SetRecoveryPause(true);
    EXPECT_EQ(GetRecoveryPauseState(), RECOVERY_PAUSE_REQUESTED);
    /* Without hot standby replay does not stop for it. */
    recoveryPausesHere(false);
    EXPECT_EQ(GetRecoveryPauseState(), RECOVERY_PAUSE_REQUESTED);
    SetRecoveryPause(false);
    EXPECT_EQ(GetRecoveryPauseState(), RECOVERY_NOT_PAUSED);
}

/* In hot standby the pause is confirmed within a round and lasts until another process ends it. */
TEST_F(RecoveryStateTest, PauseEndsWhenResumedElsewhere)
{
    SetHotStandbyActive();
    SetRecoveryPause(true);
    ForkedChild resumer([](ForkedChild &self) {
        become_forked_server_process();
        while (GetRecoveryPauseState() != RECOVERY_PAUSED)
            qz_usleep(1000);
        SetRecoveryPause(false);
        return 0;
    });
    ReportCapture capture;
    recoveryPausesHere(false);
    EXPECT_EQ(resumer.wait(), 0);
    EXPECT_EQ(GetRecoveryPauseState(), RECOVERY_NOT_PAUSED);
    EXPECT_TRUE(capture.has(LOG, "recovery has paused"));

    /* A request after a pause was confirmed keeps the stronger state. */
    SetRecoveryPause(true);
    EXPECT_EQ(GetRecoveryPauseState(), RECOVERY_PAUSE_REQUESTED);
    SetRecoveryPause(false);
}

TEST_F(RecoveryStateTest, LowerSettingsThanThePrimaryEndRecovery)
{
    RecoveryRequiresIntParameter("max_connections", 100, 100);
    RecoveryRequiresIntParameter("max_connections", 200, 100);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RecoveryRequiresIntParameter("max_connections", 50, 100),
                testing::ExitedWithCode(1),
                "recovery aborted because of insufficient parameter settings");
}

} // namespace
