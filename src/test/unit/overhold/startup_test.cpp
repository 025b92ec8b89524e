/*
 * Tests of the startup process's progress reports: the phase clock behind the "elapsed time"
 * of the long phases of start-up, driven by the real timeout facility.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/time.h>

#include "miscadmin.h"
#include "overhold/startup.h"
#include "port/process.h"
#include "utils/guc_vars.h"
#include "utils/timeout.h"

namespace {

class StartupProgress : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qzwin32_signal_initialize();
        InitializeTimeouts();
        RegisterStartupProgressTimeout();
        saved_interval_ = log_startup_progress_interval;
    }
    void TearDown() override
    {
        disable_all_timeouts(false);
        struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        log_startup_progress_interval = saved_interval_;
        InterruptPending = false;
    }

    /* Whether the phase reports progress within the time given, with the elapsed time. */
    bool expires_within(int milliseconds, long *seconds, int *microseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 2) {
            if (has_startup_progress_timeout_expired(seconds, microseconds))
                return true;
            qz_usleep(2000);
        }
        return has_startup_progress_timeout_expired(seconds, microseconds);
    }

  private:
    int saved_interval_;
};

TEST_F(StartupProgress, DisabledIntervalNeverReports)
{
    log_startup_progress_interval = 0;
    begin_startup_progress_phase();
    EXPECT_FALSE(get_timeout_active(TIMEOUT_STARTUP_PROGRESS)) << "no timer is armed";
    long seconds = -1;
    int microseconds = -1;
    EXPECT_FALSE(expires_within(50, &seconds, &microseconds));
    EXPECT_EQ(seconds, -1) << "nothing is stored";
}

TEST_F(StartupProgress, ReportsEveryIntervalWithTheTimeSinceThePhaseBegan)
{
    log_startup_progress_interval = 50;
    begin_startup_progress_phase();
    long seconds = 0;
    int microseconds = 0;
    ASSERT_TRUE(expires_within(2000, &seconds, &microseconds));
    EXPECT_EQ(seconds, 0);
    EXPECT_GE(microseconds, 50000);
    /* Seen once per expiry, then again after the next interval, timed from the same start. */
    EXPECT_FALSE(has_startup_progress_timeout_expired(&seconds, &microseconds));
    ASSERT_TRUE(expires_within(2000, &seconds, &microseconds));
    EXPECT_GE(seconds * 1000000L + microseconds, 100000L);

    /* A new phase restarts the clock: the old one would show at least 300 ms. */
    qz_usleep(150000);
    begin_startup_progress_phase();
    ASSERT_TRUE(expires_within(2000, &seconds, &microseconds));
    EXPECT_GE(seconds * 1000000L + microseconds, 50000L);
    EXPECT_LT(seconds * 1000000L + microseconds, 250000L);

    disable_startup_progress_timeout();
    EXPECT_FALSE(expires_within(100, &seconds, &microseconds));
}

} // namespace
