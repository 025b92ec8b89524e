/*
 * wait_error_test.cpp
 *    Exit-status texts and classifications of child processes, and the texts of
 *    operating-system error numbers.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <sys/wait.h>

/* A wait status as the platform encodes it. */
static int
exited(int code)
{
    return code << 8;
}

static int
signaled(int signo)
{
    return signo;
}

TEST(WaitResult, Texts)
{
    static const struct
    {
        int status;
        const char *expected;
    } cases[] = {
        {exited(0), "child process exited with exit code 0"},
        {exited(1), "child process exited with exit code 1"},
        {exited(126), "command not executable"},
        {exited(127), "command not found"},
        {exited(255), "child process exited with exit code 255"},
        {signaled(SIGKILL), "child process was terminated by signal 9: Killed"},
        {signaled(SIGSEGV), "child process was terminated by signal 11: Segmentation fault"},
        {0x137f, "child process exited with unrecognized status 4991"}, /* stopped */
    };

    for (const auto &c : cases) {
        char *text = wait_result_to_str(c.status);
        EXPECT_STREQ(text, c.expected) << "status " << c.status;
        pfree(text);
    }

    errno = ENOENT;
    char *text = wait_result_to_str(-1);
    EXPECT_STREQ(text, "No such file or directory");
    pfree(text);
}

TEST(WaitResult, Classifications)
{
    static const struct
    {
        int status;
        int exit_code;
        bool is_sigint;
        bool any_signal;
        bool any_signal_or_not_found;
    } cases[] = {
        {-1, -1, false, false, false},
        {exited(0), 0, false, false, false},
        {exited(1), 1, false, false, false},
        {exited(126), 126, false, false, true},
        {exited(127), 127, false, false, true},
        {exited(128), 128, false, false, true},
        {exited(128 + SIGINT), 128 + SIGINT, true, true, true},
        {signaled(SIGINT), 128 + SIGINT, true, true, true},
        {signaled(SIGKILL), 128 + SIGKILL, false, true, true},
    };

    for (const auto &c : cases) {
        EXPECT_EQ(wait_result_to_exit_code(c.status), c.exit_code) << c.status;
        EXPECT_EQ(wait_result_is_signal(c.status, SIGINT), c.is_sigint) << c.status;
        EXPECT_EQ(wait_result_is_any_signal(c.status, false), c.any_signal) << c.status;
        EXPECT_EQ(wait_result_is_any_signal(c.status, true), c.any_signal_or_not_found)
            << c.status;
    }
}

/* The statuses the shell and the kernel really produce. */
TEST(WaitResult, RealChildren)
{
    int status = system("exit 127");
    EXPECT_EQ(wait_result_to_exit_code(status), 127);
    char *text = wait_result_to_str(status);
    EXPECT_STREQ(text, "command not found");
    pfree(text);

    status = system("kill -TERM $$");
    EXPECT_TRUE(wait_result_is_signal(status, SIGTERM));
    EXPECT_EQ(wait_result_to_exit_code(status), 128 + SIGTERM);
}

TEST(ErrorTexts, KnownUnknownAndSymbolic)
{
    char buffer[256];

    EXPECT_STREQ(qz_strerror_r(ENOENT, buffer, sizeof(buffer)), "No such file or directory");
    EXPECT_STREQ(qz_strerror_r(ECONNRESET, buffer, sizeof(buffer)), "Connection reset by peer");
    EXPECT_STREQ(qz_strerror_r(99999, buffer, sizeof(buffer)), "operating system error 99999");
    EXPECT_STREQ(qz_strerror_r(-5, buffer, sizeof(buffer)), "operating system error -5");
    EXPECT_STREQ(qz_strerror(EACCES), "Permission denied");

    /* A small buffer truncates but stays terminated. */
    char small[8];
    EXPECT_STREQ(qz_strerror_r(ENOENT, small, sizeof(small)), "No such");
}
