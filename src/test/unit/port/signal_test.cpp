/*
 * signal_test.cpp
 *    Signal handlers and signals between processes, the environment, and the small process
 *    services (administrator check, strong random bytes, constant-time comparison).
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/wait.h>

#include "miscadmin.h"

static volatile sig_atomic_t received_signal = 0;
static volatile sig_atomic_t received_count = 0;

static void
record_signal(int signo)
{
    received_signal = signo;
    received_count = received_count + 1;
    errno = EBADF; /* the wrapper must hide this from the interrupted code */
}

TEST(SignalHandlers, HandlerRunsWithItsSignalAndKeepsErrno)
{
    qzwin32_signal_initialize();
    received_signal = 0;
    received_count = 0;
    zksignal_be(SIGUSR1, record_signal);

    /* Caught and queued at once; run at the next dispatch point. */
    ASSERT_EQ(qzkill(getpid(), SIGUSR1), 0);
    EXPECT_EQ(received_count, 0);
    errno = ENOENT;
    CHECK_FOR_INTERRUPTS();
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(received_signal, SIGUSR1);
    EXPECT_EQ(received_count, 1);

    /* Ignore and default are kept as they are, without the wrapper, and drop the signal. */
    ZkSigaction current;
    for (zksigfunc handler : {SIG_IGN, SIG_DFL}) {
        zksignal_be(SIGUSR1, handler);
        ASSERT_EQ(qzkill(getpid(), SIGUSR1), 0);
        CHECK_FOR_INTERRUPTS();
        EXPECT_EQ(received_count, 1);
        EXPECT_EQ(qz_signal_queue, 0u);
        ASSERT_EQ(zksigaction(SIGUSR1, nullptr, &current), 0);
        EXPECT_EQ(current.handler, handler);
        EXPECT_EQ(current.mask, 0u);
        EXPECT_EQ(current.flags, (uint32) ZK_SA_RESTART);
    }
}

static void
count_handler(zksigfunc handler, void *arg)
{
    int *counts = (int *) arg;
    counts[0]++;
    if (handler == record_signal)
        counts[1]++;
}

TEST(SignalHandlers, VisitorSeesEverySlot)
{
    zksignal_be(SIGUSR2, record_signal);
    int counts[2] = {0, 0};
    process_zksignal_handlers(count_handler, counts);
    EXPECT_EQ(counts[0], QZ_NSIG);
    EXPECT_GE(counts[1], 1);
    process_zksignal_handlers(nullptr, nullptr);
    zksignal_be(SIGUSR2, SIG_DFL);
}

/*
 * A process that inherited a handler but has not taken over its identity (MyProcPid is
 * still its parent's) takes the signal's default action instead of running the handler,
 * whether the signal arrives then or was queued before and is dispatched then.
 */
TEST(SignalHandlersDeathTest, HandlerOfAnotherProcessIsNotRun)
{
    EXPECT_EXIT(
        {
            zksignal_be(SIGUSR1, record_signal);
            MyProcPid = getppid();
            raise(SIGUSR1);
            /* Not reached: the default action of SIGUSR1 ends the process. */
            _exit(received_count == 0 ? 3 : 4);
        },
        testing::KilledBySignal(SIGUSR1), "");
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            zksignal_be(SIGUSR1, record_signal);
            raise(SIGUSR1);
            MyProcPid = getppid();
            CHECK_FOR_INTERRUPTS();
            _exit(received_count == 0 ? 3 : 4);
        },
        testing::KilledBySignal(SIGUSR1), "");
}

TEST(SendSignal, ArgumentChecks)
{
    EXPECT_EQ(qzkill(getpid(), QZ_NSIG), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qzkill(0, SIGTERM), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qzkill(-getpid(), SIGTERM), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qzkill(getpid(), -1), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(SendSignal, ProbeAndKillAChild)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }

    /* Signal 0 only probes. */
    EXPECT_EQ(qzkill(child, 0), 0);
    EXPECT_EQ(qzkill(child, SIGKILL), 0);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    /* The child is gone: no such process. */
    EXPECT_EQ(qzkill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(Environment, SetUnsetAndPut)
{
    unsetenv("QZ_TEST_VARIABLE");

    EXPECT_EQ(qzwin32_setenv("A=B", "x", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qzwin32_setenv("", "x", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qzwin32_setenv(nullptr, "x", 1), -1);
    EXPECT_EQ(qzwin32_setenv("QZ_TEST_VARIABLE", nullptr, 1), -1);
    EXPECT_EQ(errno, EINVAL);

    ASSERT_EQ(qzwin32_setenv("QZ_TEST_VARIABLE", "one", 1), 0);
    EXPECT_STREQ(getenv("QZ_TEST_VARIABLE"), "one");
    /* Without overwrite an existing value stays. */
    ASSERT_EQ(qzwin32_setenv("QZ_TEST_VARIABLE", "two", 0), 0);
    EXPECT_STREQ(getenv("QZ_TEST_VARIABLE"), "one");

    ASSERT_EQ(qzwin32_putenv("QZ_TEST_VARIABLE=three"), 0);
    EXPECT_STREQ(getenv("QZ_TEST_VARIABLE"), "three");
    /* An empty value removes the variable. */
    ASSERT_EQ(qzwin32_putenv("QZ_TEST_VARIABLE="), 0);
    EXPECT_EQ(getenv("QZ_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(qzwin32_putenv("NO_EQUALS_SIGN"), -1);
    EXPECT_EQ(qzwin32_putenv("=value"), -1);

    ASSERT_EQ(qzwin32_setenv("QZ_TEST_VARIABLE", "four", 1), 0);
    ASSERT_EQ(qzwin32_unsetenv("QZ_TEST_VARIABLE"), 0);
    EXPECT_EQ(getenv("QZ_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(qzwin32_unsetenv("A=B"), -1);
    EXPECT_EQ(errno, EINVAL);

    /* A child started afterwards sees the change. */
    ASSERT_EQ(qzwin32_setenv("QZ_TEST_VARIABLE", "inherited", 1), 0);
    FILE *stream = qzwin32_popen("printf '%s' \"$QZ_TEST_VARIABLE\"", "r");
    ASSERT_NE(stream, nullptr);
    char text[32] = "";
    ASSERT_NE(fgets(text, sizeof(text), stream), nullptr);
    EXPECT_EQ(pclose(stream), 0);
    EXPECT_STREQ(text, "inherited");
    unsetenv("QZ_TEST_VARIABLE");
}

TEST(ProcessServices, CommandsAndAdministrator)
{
    EXPECT_EQ(qzwin32_system("exit 3"), 3 << 8);
    EXPECT_EQ(qzwin32_is_admin(), geteuid() == 0 ? 1 : 0);
    EXPECT_EQ(qzwin32_is_service(), 0);
    EXPECT_NE(strstr(qz_strsignal(SIGTERM), "Terminated"), nullptr);
    EXPECT_STREQ(qz_strsignal(200), "unrecognized signal");
}

TEST(ProcessServices, StrongRandomAndTimingSafeCompare)
{
    unsigned char first[64], second[64];
    memset(first, 0, sizeof(first));
    memset(second, 0, sizeof(second));

    qz_strong_random_init();
    ASSERT_TRUE(qz_strong_random(first, sizeof(first)));
    ASSERT_TRUE(qz_strong_random(second, sizeof(second)));
    EXPECT_NE(memcmp(first, second, sizeof(first)), 0);
    EXPECT_TRUE(qz_strong_random(first, 0));

    EXPECT_NE(timingsafe_bcmp(first, second, sizeof(first)), 0);
    memcpy(second, first, sizeof(first));
    EXPECT_EQ(timingsafe_bcmp(first, second, sizeof(first)), 0);
    second[63] ^= 0x80;
    EXPECT_NE(timingsafe_bcmp(first, second, sizeof(first)), 0);
    EXPECT_EQ(timingsafe_bcmp(first, second, 0), 0);

    EXPECT_EQ(qz_numa_init(), -1);
    EXPECT_EQ(qz_numa_get_max_node(), 0);
}
