/*
 * s_lock_test.cpp
 *    Spinlocks and the spin-delay loop, with the sleep replaced so that no test waits real
 *    seconds: the adaptation of spins_per_delay, the first and the growing delays, the
 *    reset of a delay grown past a second, the stuck-lock PANIC with its call site, the
 *    shared average, and processes counting under one lock.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/mman.h>

#include <memory>
#include <vector>

#include "common/qz_prng.h"
#include "forked_child.h"
#include "storage/s_lock.h"
#include "storage/spin.h"
#include "utils/wait_event.h"

namespace {

/* What the replaced sleep saw; it may free the lock after a number of sleeps. */
struct SleepLog
{
    std::vector<long> delays;
    std::vector<uint32> wait_events;
    slock_t *lock_to_free = nullptr;
    size_t free_after = 0;
};

SleepLog *sleep_log = nullptr;

void
recording_sleep(long microseconds)
{
    sleep_log->delays.push_back(microseconds);
    sleep_log->wait_events.push_back(*my_wait_event_info);
    if (sleep_log->lock_to_free != nullptr && sleep_log->delays.size() == sleep_log->free_after)
        SpinLockRelease(sleep_log->lock_to_free);
}

class SpinDelayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sleep_log = &log_;
        saved_sleep_ = spin_delay_sleep;
        saved_spins_ = spins_per_delay;
        spin_delay_sleep = recording_sleep;
    }
    void TearDown() override
    {
        spin_delay_sleep = saved_sleep_;
        spins_per_delay = saved_spins_;
        sleep_log = nullptr;
    }

    SleepLog log_;
    void (*saved_sleep_)(long) = nullptr;
    int saved_spins_ = 0;
};

TEST_F(SpinDelayTest, SpinsPerDelayAdaptsToWhetherTheLoopSlept)
{
    struct Case
    {
        int spins_before;
        size_t sleeps; /* the lock is freed after this many sleeps */
        int spins_after;
        int delay_count;
    };
    const Case cases[] = {
        {100, 0, 200, 0},    {950, 0, 1000, 0}, {1000, 0, 1000, 0},
        {100, 1, 99, 1},     {11, 1, 10, 1},    {10, 1, 10, 1},
        {100, 3, 99, 3},
    };
    for (const Case &c : cases) {
        slock_t lock;
        SpinLockInit(&lock);
        log_ = SleepLog();
        spins_per_delay = c.spins_before;
        if (c.sleeps > 0) {
            SpinLockAcquire(&lock);
            log_.lock_to_free = &lock;
            log_.free_after = c.sleeps;
        }
        EXPECT_EQ(s_lock(&lock, "here.cpp", 7, "caller"), c.delay_count) << c.spins_before;
        EXPECT_EQ(spins_per_delay, c.spins_after) << c.spins_before << " " << c.sleeps;
        EXPECT_EQ(log_.delays.size(), c.sleeps);
        EXPECT_FALSE(SpinLockFree(&lock)) << "s_lock returns holding the lock";
        SpinLockRelease(&lock);
    }
}

TEST_F(SpinDelayTest, DelaysStartAtOneMillisecondAndGrowByUpToTwice)
{
    slock_t lock;
    SpinLockInit(&lock);
    SpinLockAcquire(&lock);
    log_.lock_to_free = &lock;
    log_.free_after = 40;
    spins_per_delay = 10;

    EXPECT_EQ(s_lock(&lock, "here.cpp", 1, nullptr), 40);

    ASSERT_EQ(log_.delays.size(), 40u);
    EXPECT_EQ(log_.delays[0], SPIN_DELAY_MIN_USEC);
    for (size_t i = 1; i < log_.delays.size(); i++) {
        long previous = log_.delays[i - 1];
        long current = log_.delays[i];
        /* Growth by a factor in [1, 2], or a fresh start past the maximum. */
        bool grew = current >= previous && current <= 2 * previous;
        bool restarted = current == SPIN_DELAY_MIN_USEC && 2 * previous >= SPIN_DELAY_MAX_USEC;
        EXPECT_TRUE(grew || restarted) << previous << " then " << current;
        EXPECT_LE(current, SPIN_DELAY_MAX_USEC);
    }
    for (uint32 event : log_.wait_events)
        EXPECT_EQ(event, WAIT_EVENT_SPIN_DELAY) << "the process shows why it waits";
    EXPECT_EQ(*my_wait_event_info, 0u) << "and stops showing it";
    SpinLockRelease(&lock);
}

TEST_F(SpinDelayTest, DelayGrownPastOneSecondStartsAgain)
{
    /* A generator whose next number grows 900000 us past one second (factor > 1.12). */
    PrngState saved = qz_global_prng_state;
    uint64 seed = 1;
    for (;; seed++) {
        PrngState probe;
        qz_prng_seed(&probe, seed);
        if (qz_prng_double(&probe) > 0.2)
            break;
    }
    qz_prng_seed(&qz_global_prng_state, seed);

    SpinDelayState state;
    init_local_spin_delay(&state);
    state.cur_delay = 900000;
    state.spins = spins_per_delay - 1;
    perform_spin_delay(&state);

    ASSERT_EQ(log_.delays.size(), 1u);
    EXPECT_EQ(log_.delays[0], 900000);
    EXPECT_EQ(state.cur_delay, SPIN_DELAY_MIN_USEC) << "not clamped to the maximum";
    EXPECT_EQ(state.spins, 0);
    qz_global_prng_state = saved;
}

void
count_sleeps_quietly(long microseconds)
{
    static int sleeps = 0;
    if (++sleeps == SPIN_DELAY_LIMIT)
        write_stderr("[slept %d times]", sleeps);
}

TEST(SpinLockDeathTest, LockNeverFreedIsReportedStuckWithTheCallSite)
{
    EXPECT_DEATH(
        {
            MyProcPid = getpid();
            spin_delay_sleep = count_sleeps_quietly;
            spins_per_delay = MIN_SPINS_PER_DELAY;
            slock_t lock;
            SpinLockInit(&lock);
            SpinLockAcquire(&lock);
            SpinLockAcquire(&lock);
        },
        "\\[slept 1000 times\\].*PANIC:  stuck spinlock detected at TestBody, "
        ".*s_lock_test.cpp:[0-9]+");
}

TEST(SpinLock, SharedEstimateIsAnAverageWeighingTheLeaverOneSixteenth)
{
    struct Case
    {
        int shared;
        int local;
        int result;
    };
    const Case cases[] = {{100, 1000, 156}, {100, 10, 94}, {100, 100, 100}, {1000, 10, 938}};
    int saved = spins_per_delay;
    for (const Case &c : cases) {
        spins_per_delay = c.local;
        EXPECT_EQ(update_spins_per_delay(c.shared), c.result) << c.shared << " " << c.local;
    }
    set_spins_per_delay(321);
    EXPECT_EQ(spins_per_delay, 321);
    spins_per_delay = saved;
}

/* Several processes increment one plain counter under one spinlock and lose nothing. */
TEST(SpinLock, ProcessesCountingUnderTheLockLoseNothing)
{
    struct Shared
    {
        slock_t lock;
        volatile uint64 counter;
    };
    constexpr int PROCESSES = 4;
    constexpr int INCREMENTS = 200000;
    Shared *shared = (Shared *) mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    SpinLockInit(&shared->lock);
    shared->counter = 0;

    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int process = 0; process < PROCESSES; process++) {
        children.push_back(std::make_unique<ForkedChild>([shared](ForkedChild &parent) {
            parent.receive();
            for (int i = 0; i < INCREMENTS; i++) {
                SpinLockAcquire(&shared->lock);
                shared->counter = shared->counter + 1;
                SpinLockRelease(&shared->lock);
            }
            return 0;
        }));
    }
    for (auto &child : children)
        child->send(1);
    for (auto &child : children)
        EXPECT_EQ(child->wait(), 0);

    EXPECT_EQ(shared->counter, (uint64) PROCESSES * INCREMENTS);
    EXPECT_TRUE(SpinLockFree(&shared->lock));
    munmap(shared, sizeof(Shared));
}

} // namespace
