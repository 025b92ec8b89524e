/*
 * fe_memutils_fe_test.cpp
 *    The client memory family: zero sizes give usable blocks, the extended flags, bounded
 *    duplication, the fixed messages on failure, and the wait that signals cannot shorten.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <sys/time.h>

#include <chrono>
#include <csignal>

TEST(ClientMemory, ZeroSizesGiveUsableBlocks)
{
    char *block = (char *) fe_malloc(0);
    block[0] = 'x';

    char *zeroed = (char *) fe_malloc0(0);
    EXPECT_EQ(zeroed[0], '\0');

    /* Shrinking a live block to nothing must not read as exhausted memory. */
    block = (char *) fe_realloc(block, 0);
    ASSERT_NE(block, nullptr);
    block[0] = 'y';

    char *fresh = (char *) fe_realloc(nullptr, 0);
    ASSERT_NE(fresh, nullptr);
    fresh[0] = 'z';

    fe_free(block);
    fe_free(zeroed);
    fe_free(fresh);
    fe_free(nullptr);
}

TEST(ClientMemory, ExtendedFlags)
{
    unsigned char *zeroed = (unsigned char *) fe_malloc_extended(64, MEMCTX_ALLOC_ZERO);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(zeroed[i], 0) << i;
    fe_free(zeroed);

    /* The huge flag has no meaning here and changes nothing. */
    void *huge_flag = fe_malloc_extended(16, MEMCTX_ALLOC_HUGE | MEMCTX_ALLOC_ZERO);
    ASSERT_NE(huge_flag, nullptr);
    fe_free(huge_flag);

    EXPECT_EQ(fe_malloc_extended(SIZE_MAX / 2, MEMCTX_ALLOC_NO_OOM), nullptr);
    EXPECT_EQ(fe_malloc_extended(SIZE_MAX / 2, MEMCTX_ALLOC_NO_OOM | MEMCTX_ALLOC_ZERO), nullptr);
}

TEST(ClientMemory, BoundedDuplication)
{
    struct Case
    {
        const char *text;
        size_t limit;
        const char *expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"}, {"ab", 10, "ab"}, {"abc", 3, "abc"}, {"abc", 0, ""}, {"", 5, ""},
    };
    for (const Case &c : cases) {
        char *copy = fe_strndup(c.text, c.limit);
        EXPECT_STREQ(copy, c.expected) << c.text << " limited to " << c.limit;
        fe_free(copy);
    }

    /* A limit shorter than the buffer must not read past it. */
    const char unterminated[3] = {'x', 'y', 'z'};
    char *copy = fe_strndup(unterminated, 2);
    EXPECT_STREQ(copy, "xy");
    fe_free(copy);

    copy = fe_strdup("whole");
    EXPECT_STREQ(copy, "whole");
    fe_free(copy);
}

TEST(ClientMemory, FailuresEndTheProgramWithTheirMessage)
{
    const char *null_text = nullptr;
    EXPECT_EXIT(fe_strdup(null_text), testing::ExitedWithCode(1),
                "^cannot duplicate null pointer \\(internal error\\)\n$");
    EXPECT_EXIT(fe_strndup(null_text, 4), testing::ExitedWithCode(1),
                "^cannot duplicate null pointer \\(internal error\\)\n$");
    /* The message is the whole last line (a sanitizer build warns on a line before it). */
    const char *out_of_memory = "(^|\n)out of memory\n$";
    EXPECT_EXIT(fe_malloc(SIZE_MAX / 2), testing::ExitedWithCode(1), out_of_memory);
    EXPECT_EXIT(fe_malloc0(SIZE_MAX / 2), testing::ExitedWithCode(1), out_of_memory);
    EXPECT_EXIT(fe_realloc(nullptr, SIZE_MAX / 2), testing::ExitedWithCode(1), out_of_memory);
}

static void
fe_memutils_test_alarm(int)
{
}

TEST(ClientMemory, SleepRoundsToMillisecondsAndOutlastsSignals)
{
    using Clock = std::chrono::steady_clock;

    auto started = Clock::now();
    fe_usleep(0);
    fe_usleep(-5);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1));

    started = Clock::now();
    fe_usleep(1);  /* at least one millisecond */
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1));

    /* A signal every 10 ms (not restarting calls) must not cut a 120 ms wait short. */
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = fe_memutils_test_alarm;
    sigaction(SIGALRM, &action, &previous);
    struct itimerval timer = {{0, 10000}, {0, 10000}};
    setitimer(ITIMER_REAL, &timer, nullptr);

    started = Clock::now();
    fe_usleep(120000);
    auto waited = Clock::now() - started;

    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(waited, std::chrono::milliseconds(120));
}
