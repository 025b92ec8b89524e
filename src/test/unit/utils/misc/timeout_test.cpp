/*
 * timeout_test.cpp
 *    Tests of timeouts on the real interval timer: firing order, re-enabling, repeating
 *    timeouts that fire late, the fired indicators, overdue deadlines, requests that need no
 *    new timer call, module reasons running out, bad requests, and the session's handlers.
 *
 * The timer signal's handler runs at the signal emulation's dispatch points: the sleeps
 * here are qz_usleep, which is one.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/time.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "miscadmin.h"
#include "storage/latch.h"
#include "tcop/tcopprot.h"
#include "utils/timeout.h"

#include "error_capture.h"

namespace {

/*
 * What signal handlers saw, in order. They run inside the signal handler, where nothing may
 * allocate, so they write into a fixed array; the tests read it as a vector outside.
 */
struct SignalRecord
{
    static constexpr int capacity = 64;
    int values[capacity];
    volatile sig_atomic_t count;

    void add(int value)
    {
        if (count < capacity)
            values[count] = value;
        count = count + 1;
    }
    void clear() { count = 0; }
    size_t size() const { return (size_t) count; }
    std::vector<int> seen() const
    {
        int recorded = count;
        return std::vector<int>(values, values + std::min(recorded, capacity));
    }
};

SignalRecord fired_order;
TimestampTz last_fire_time;

template <int N>
void
note_fired()
{
    fired_order.add(N);
    last_fire_time = GetCurrentTimestamp();
}

void
sleep_ms(int milliseconds)
{
    /* The timer signal cuts a sleep short, so sleep until the time has passed. */
    TimestampTz until = GetCurrentTimestamp() + milliseconds * 1000;
    for (TimestampTz now; (now = GetCurrentTimestamp()) < until;)
        qz_usleep((long) std::min<TimestampTz>(until - now, 1000000));
}

/* Waits until count handlers have run, up to a second. */
bool
wait_for_fired(size_t count)
{
    for (int i = 0; i < 1000 && fired_order.size() < count; i++)
        sleep_ms(1);
    return fired_order.size() >= count;
}

/* Microseconds left on the interval timer. */
int64
timer_remaining()
{
    struct itimerval value;
    getitimer(ITIMER_REAL, &value);
    return (int64) value.it_value.tv_sec * 1000000 + value.it_value.tv_usec;
}

void
block_timer_signal(bool block)
{
    uint32 set = zksigmask(SIGALRM);
    zksigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

class TimeoutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        qzwin32_signal_initialize();
        InitializeTimeouts();
        fired_order.clear();
        /* A timer left by an earlier test fires harmlessly while nothing is active. */
        sleep_ms(2);
    }
    void TearDown() override
    {
        disable_all_timeouts(false);
        struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        block_timer_signal(false);
        InterruptPending = false;
    }
};

TEST_F(TimeoutTest, EqualFinishTimesFireInIdOrder)
{
    RegisterTimeout(TIMEOUT_STATEMENT, note_fired<3>);
    RegisterTimeout(TIMEOUT_LOCK, note_fired<2>);
    RegisterTimeout(TIMEOUT_IDLE_SESSION, note_fired<9>);

    TimestampTz when = GetCurrentTimestamp() + 20000;
    enable_timeout_at(TIMEOUT_STATEMENT, when);
    enable_timeout_at(TIMEOUT_IDLE_SESSION, when - 5000);
    enable_timeout_at(TIMEOUT_LOCK, when);
    EXPECT_TRUE(get_timeout_active(TIMEOUT_LOCK));

    ASSERT_TRUE(wait_for_fired(3));
    EXPECT_EQ(fired_order.seen(), (std::vector<int>{9, 2, 3}));
    EXPECT_FALSE(get_timeout_active(TIMEOUT_LOCK));
    EXPECT_GE(last_fire_time, when);
    EXPECT_TRUE(MyLatch->is_set);
}

TEST_F(TimeoutTest, EnablingAnActiveTimeoutAgainMovesIt)
{
    RegisterTimeout(TIMEOUT_STATEMENT, note_fired<3>);
    RegisterTimeout(TIMEOUT_LOCK, note_fired<2>);

    TimestampTz now = GetCurrentTimestamp();
    enable_timeout_at(TIMEOUT_STATEMENT, now + 20000);
    enable_timeout_at(TIMEOUT_LOCK, now + 40000);
    enable_timeout_at(TIMEOUT_STATEMENT, now + 60000);
    EXPECT_EQ(get_timeout_finish_time(TIMEOUT_STATEMENT), now + 60000);

    ASSERT_TRUE(wait_for_fired(2));
    sleep_ms(30);
    EXPECT_EQ(fired_order.seen(), (std::vector<int>{2, 3}))
        << "each fires once, in the new order";
}

TEST_F(TimeoutTest, RepeatingTimeoutKeepsItsRhythmUnlessAnIntervalWasMissed)
{
    RegisterTimeout(TIMEOUT_STARTUP_PROGRESS, note_fired<12>);

    /* On time: the next finish time is the planned one plus the interval. */
    TimestampTz first = GetCurrentTimestamp() + 10000;
    enable_timeout_every(TIMEOUT_STARTUP_PROGRESS, first, 100);
    ASSERT_TRUE(wait_for_fired(1));
    EXPECT_EQ(get_timeout_finish_time(TIMEOUT_STARTUP_PROGRESS), first + 100000);
    EXPECT_TRUE(get_timeout_active(TIMEOUT_STARTUP_PROGRESS));
    ASSERT_TRUE(wait_for_fired(2));
    EXPECT_EQ(get_timeout_finish_time(TIMEOUT_STARTUP_PROGRESS), first + 200000);

    /* Late by more than an interval: next due one interval after the late firing. */
    disable_timeout(TIMEOUT_STARTUP_PROGRESS, false);
    fired_order.clear();
    first = GetCurrentTimestamp() + 5000;
    block_timer_signal(true);
    enable_timeout_every(TIMEOUT_STARTUP_PROGRESS, first, 100);
    sleep_ms(250);
    block_timer_signal(false);
    ASSERT_TRUE(wait_for_fired(1));
    TimestampTz next = get_timeout_finish_time(TIMEOUT_STARTUP_PROGRESS);
    EXPECT_GT(next, first + 200000);
    EXPECT_GE(next, last_fire_time + 100000 - 1000);
    EXPECT_LE(next, last_fire_time + 100000);
}

TEST_F(TimeoutTest, FiredIndicatorStaysUntilClearedOrReset)
{
    RegisterTimeout(TIMEOUT_IDLE_SESSION, note_fired<9>);

    enable_timeout_after(TIMEOUT_IDLE_SESSION, 5);
    EXPECT_FALSE(get_timeout_indicator(TIMEOUT_IDLE_SESSION, false));
    ASSERT_TRUE(wait_for_fired(1));

    disable_timeout(TIMEOUT_IDLE_SESSION, true);
    EXPECT_TRUE(get_timeout_indicator(TIMEOUT_IDLE_SESSION, false));
    EXPECT_TRUE(get_timeout_indicator(TIMEOUT_IDLE_SESSION, true));
    EXPECT_FALSE(get_timeout_indicator(TIMEOUT_IDLE_SESSION, false)) << "read with reset";

    enable_timeout_after(TIMEOUT_IDLE_SESSION, 5);
    ASSERT_TRUE(wait_for_fired(2));
    TimeoutDisableRequest request = {TIMEOUT_IDLE_SESSION, false};
    disable_timeouts(&request, 1);
    EXPECT_FALSE(get_timeout_indicator(TIMEOUT_IDLE_SESSION, false));

    enable_timeout_after(TIMEOUT_IDLE_SESSION, 5);
    ASSERT_TRUE(wait_for_fired(3));
    disable_all_timeouts(true);
    EXPECT_TRUE(get_timeout_indicator(TIMEOUT_IDLE_SESSION, false));
    disable_all_timeouts(false);
    EXPECT_FALSE(get_timeout_indicator(TIMEOUT_IDLE_SESSION, false));
}

TEST_F(TimeoutTest, OverdueFinishTimeFiresAtOnce)
{
    RegisterTimeout(TIMEOUT_TRANSACTION, note_fired<8>);

    block_timer_signal(true);
    enable_timeout_at(TIMEOUT_TRANSACTION, GetCurrentTimestamp() - 1000000);
    sleep_ms(1);
    EXPECT_TRUE(qz_signal_queue & zksigmask(SIGALRM)) << "the timer was set for 1 microsecond";
    EXPECT_TRUE(fired_order.seen().empty());
    block_timer_signal(false);
    EXPECT_EQ(fired_order.seen(), (std::vector<int>{8}));
    EXPECT_TRUE(get_timeout_indicator(TIMEOUT_TRANSACTION, false));
}

TEST_F(TimeoutTest, LaterDeadlinesNeedNoNewTimerCall)
{
    RegisterTimeout(TIMEOUT_STATEMENT, note_fired<3>);
    RegisterTimeout(TIMEOUT_LOCK, note_fired<2>);
    RegisterTimeout(TIMEOUT_IDLE_SESSION, note_fired<9>);

    enable_timeout_after(TIMEOUT_STATEMENT, 1000);
    int64 remaining = timer_remaining();
    EXPECT_GT(remaining, 900000);
    EXPECT_LE(remaining, 1000000);

    /* A later deadline, and cancelling the earliest: the requested interrupt stays. */
    enable_timeout_after(TIMEOUT_LOCK, 2500);
    disable_timeout(TIMEOUT_STATEMENT, false);
    remaining = timer_remaining();
    EXPECT_GT(remaining, 800000);
    EXPECT_LE(remaining, 1000000);

    /* An earlier one sets the timer again. */
    enable_timeout_after(TIMEOUT_IDLE_SESSION, 250);
    EXPECT_LE(timer_remaining(), 250000);

    /* After an interrupt with nothing due, the timer is set for what is left. */
    disable_timeout(TIMEOUT_IDLE_SESSION, false);
    sleep_ms(1050);
    EXPECT_EQ(fired_order.size(), 0u);
    remaining = timer_remaining();
    EXPECT_GT(remaining, 1250000);
    EXPECT_LE(remaining, 1500000);
}

TEST_F(TimeoutTest, SeveralAtOnceShareOneReadingOfTheClock)
{
    RegisterTimeout(TIMEOUT_STATEMENT, note_fired<3>);
    RegisterTimeout(TIMEOUT_LOCK, note_fired<2>);
    RegisterTimeout(TIMEOUT_IDLE_SESSION, note_fired<9>);

    TimestampTz at = GetCurrentTimestamp() + 3000000;
    TimeoutEnableRequest requests[] = {
        {TIMEOUT_STATEMENT, TIMEOUT_AFTER, 1000, 0},
        {TIMEOUT_LOCK, TIMEOUT_AT, 0, at},
        {TIMEOUT_IDLE_SESSION, TIMEOUT_EVERY, 2000, 0},
    };
    enable_timeouts(requests, 3);
    TimestampTz start = get_timeout_start_time(TIMEOUT_STATEMENT);
    EXPECT_EQ(get_timeout_start_time(TIMEOUT_LOCK), start);
    EXPECT_EQ(get_timeout_start_time(TIMEOUT_IDLE_SESSION), start);
    EXPECT_EQ(get_timeout_finish_time(TIMEOUT_STATEMENT), start + 1000000);
    EXPECT_EQ(get_timeout_finish_time(TIMEOUT_LOCK), at);
    EXPECT_EQ(get_timeout_finish_time(TIMEOUT_IDLE_SESSION), start + 2000000);

    TimeoutEnableRequest bad = {TIMEOUT_STATEMENT, (TimeoutKind) 7, 10, 0};
    ErrorData *error = capture_error([&] { enable_timeouts(&bad, 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized timeout type 7");
    reschedule_timeouts();
}

TEST_F(TimeoutTest, RequestListWithABadKindChangesNothing)
{
    RegisterTimeout(TIMEOUT_STATEMENT, note_fired<3>);
    RegisterTimeout(TIMEOUT_LOCK, note_fired<2>);
    RegisterTimeout(TIMEOUT_IDLE_SESSION, note_fired<9>);

    enable_timeout_after(TIMEOUT_STATEMENT, 20);
    TimeoutEnableRequest requests[] = {
        {TIMEOUT_LOCK, TIMEOUT_AFTER, 5000, 0},
        {TIMEOUT_IDLE_SESSION, (TimeoutKind) 7, 10, 0},
        {TIMEOUT_IDLE_SESSION, TIMEOUT_AFTER, 5000, 0},
    };
    ErrorData *error = capture_error([&] { enable_timeouts(requests, 3); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unrecognized timeout type 7");
    EXPECT_FALSE(get_timeout_active(TIMEOUT_LOCK)) << "no request of the list was taken";
    EXPECT_FALSE(get_timeout_active(TIMEOUT_IDLE_SESSION));

    /* The timeout that was active still fires, without anyone setting the timer again. */
    ASSERT_TRUE(wait_for_fired(1));
    EXPECT_EQ(fired_order.seen(), (std::vector<int>{3}));
}

TEST_F(TimeoutTest, ModulesGetTenReasons)
{
    for (int expected = TIMEOUT_FIRST_USER; expected < TIMEOUT_COUNT; expected++)
        EXPECT_EQ(RegisterTimeout(TIMEOUT_FIRST_USER, note_fired<13>), expected);
    /* A fixed reason is still its own slot. */
    EXPECT_EQ(RegisterTimeout(TIMEOUT_DEADLOCK, note_fired<1>), TIMEOUT_DEADLOCK);

    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            RegisterTimeout(TIMEOUT_FIRST_USER, note_fired<13>);
        },
        testing::ExitedWithCode(1), "cannot add more timeout reasons");

    /* A module's timeout works like any other. */
    enable_timeout_after((TimeoutReason) 22, 5);
    ASSERT_TRUE(wait_for_fired(1));
    EXPECT_EQ(fired_order.seen(), (std::vector<int>{13}));
}

/* ---------------------------------------------------------------- session handlers */

SignalRecord signals_received;

void
note_signal(int signo)
{
    signals_received.add(signo);
}

TEST(SessionTimeoutHandlerTest, StatementAndLockTimeoutsSignalTheProcess)
{
    struct Case
    {
        void (*handler)(void);
        bool authenticating;
        int expected_signal;
    };
    const std::vector<Case> cases = {
        {statement_timeout_fired, false, SIGINT},
        {statement_timeout_fired, true, SIGTERM},
        {lock_timeout_fired, false, SIGINT},
        {lock_timeout_fired, true, SIGINT},
    };
    zksignal_be(SIGINT, note_signal);
    zksignal_be(SIGTERM, note_signal);
    bool saved_auth = ClientAuthInProgress;
    for (const Case &c : cases) {
        signals_received.clear();
        ClientAuthInProgress = c.authenticating;
        c.handler();
        /* The signal is queued; its handler runs at the next dispatch point. */
        EXPECT_TRUE(signals_received.seen().empty());
        qzwin32_dispatch_queued_signals();
        EXPECT_EQ(signals_received.seen(), (std::vector<int>{c.expected_signal}));
    }
    ClientAuthInProgress = saved_auth;
    zksignal_be(SIGINT, SIG_DFL);
    zksignal_be(SIGTERM, SIG_DFL);
}

TEST(SessionTimeoutHandlerTest, IdleAndCheckTimeoutsSetTheirFlagAndTheLatch)
{
    struct Case
    {
        void (*handler)(void);
        volatile sig_atomic_t *pending;
    };
    const std::vector<Case> cases = {
        {idle_in_transaction_timeout_fired, &IdleInTransactionSessionTimeoutPending},
        {transaction_timeout_fired, &TransactionTimeoutPending},
        {idle_session_timeout_fired, &IdleSessionTimeoutPending},
        {idle_stats_update_timeout_fired, &IdleStatsUpdateTimeoutPending},
        {client_check_timeout_fired, &CheckClientConnectionPending},
    };
    for (const Case &c : cases) {
        *c.pending = false;
        InterruptPending = false;
        MyLatch->is_set = false;
        c.handler();
        EXPECT_TRUE(*c.pending);
        EXPECT_TRUE(InterruptPending);
        EXPECT_TRUE(MyLatch->is_set);
        *c.pending = false;
    }
    InterruptPending = false;
}

} // namespace
