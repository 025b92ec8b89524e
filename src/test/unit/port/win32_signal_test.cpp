/*
 * win32_signal_test.cpp
 *    The signal emulation: when handlers run (only at dispatch points, lowest signal first,
 *    under the mask), what a handler's ERROR leaves behind, the wake-up descriptor, the
 *    interruptible sleep and the one-shot alarm.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "miscadmin.h"

#include "error_capture.h"

namespace {

/* What ran, in order: signal numbers, and the markers the cases put in between. */
std::vector<int> events;

const int MARK = -100;      /* a dispatch point was reached or passed */
const int END = -200;       /* added to a signal number when its handler returns */

int resends_left = 0;

void
note(int signo)
{
    events.push_back(signo);
}

/* Sends its own signal again resends_left times, then looks for interrupts. */
void
resend_own_signal(int signo)
{
    events.push_back(signo);
    if (resends_left > 0) {
        resends_left--;
        kill(getpid(), signo);
        CHECK_FOR_INTERRUPTS();
    }
    events.push_back(END + signo);
}

/* Sends SIGUSR1, which its record's mask blocks, and looks for interrupts. */
void
send_blocked_signal(int signo)
{
    events.push_back(signo);
    kill(getpid(), SIGUSR1);
    CHECK_FOR_INTERRUPTS();
    events.push_back(END + signo);
}

void
raise_error(int signo)
{
    events.push_back(signo);
    elog(ERROR, "handler of signal %d failed", signo);
}

void
install(int signo, zksigfunc handler, uint32 mask = 0, uint32 flags = 0)
{
    ZkSigaction action = {handler, mask, flags};
    ASSERT_EQ(zksigaction(signo, &action, nullptr), 0);
}

class SignalEmulation : public testing::Test
{
protected:
    void SetUp() override
    {
        qzwin32_signal_initialize();
        events.clear();
    }
    void TearDown() override
    {
        struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        qzwin32_signal_initialize();
    }
};

bool
wake_up_is_set()
{
    struct pollfd wake_up = {qzwin32_signal_event, POLLIN, 0};
    return poll(&wake_up, 1, 0) == 1;
}

struct DispatchCase
{
    const char *shows;
    std::function<void()> run;
    std::vector<int> expected;
};

TEST_F(SignalEmulation, HandlersRunAtDispatchPointsLowestFirstUnderTheMask)
{
    const uint32 usr1 = zksigmask(SIGUSR1);
    const std::vector<DispatchCase> cases = {
        {"a handler runs only at a dispatch point",
         [] {
             install(SIGUSR1, note);
             kill(getpid(), SIGUSR1);
             events.push_back(MARK);
             CHECK_FOR_INTERRUPTS();
         },
         {MARK, SIGUSR1}},
        {"queued signals run lowest first; one queued twice runs once",
         [] {
             install(SIGUSR2, note);
             install(SIGUSR1, note);
             install(SIGHUP, note);
             kill(getpid(), SIGUSR2);
             kill(getpid(), SIGUSR1);
             kill(getpid(), SIGUSR2);
             kill(getpid(), SIGHUP);
             CHECK_FOR_INTERRUPTS();
         },
         {SIGHUP, SIGUSR1, SIGUSR2}},
        {"a blocked signal runs inside the zksigprocmask call that unblocks it",
         [usr1] {
             install(SIGUSR1, note);
             zksigprocmask(SIG_BLOCK, &usr1, nullptr);
             kill(getpid(), SIGUSR1);
             CHECK_FOR_INTERRUPTS();
             qz_usleep(1000);
             events.push_back(MARK);
             zksigprocmask(SIG_UNBLOCK, &usr1, nullptr);
             events.push_back(MARK);
         },
         {MARK, SIGUSR1, MARK}},
        {"a handler's mask holds a signal back until the handler returns",
         [usr1] {
             install(SIGHUP, send_blocked_signal, usr1);
             install(SIGUSR1, note);
             kill(getpid(), SIGHUP);
             CHECK_FOR_INTERRUPTS();
         },
         {SIGHUP, END + SIGHUP, SIGUSR1}},
        {"a handler's own signal waits for it to return",
         [] {
             resends_left = 1;
             install(SIGUSR1, resend_own_signal);
             kill(getpid(), SIGUSR1);
             CHECK_FOR_INTERRUPTS();
         },
         {SIGUSR1, END + SIGUSR1, SIGUSR1, END + SIGUSR1}},
        {"with ZK_SA_NODEFER a handler's own signal runs inside it",
         [] {
             resends_left = 1;
             install(SIGUSR1, resend_own_signal, 0, ZK_SA_NODEFER);
             kill(getpid(), SIGUSR1);
             CHECK_FOR_INTERRUPTS();
         },
         {SIGUSR1, SIGUSR1, END + SIGUSR1, END + SIGUSR1}},
        {"ignore and default drop the signal",
         [] {
             install(SIGUSR1, SIG_IGN);
             install(SIGUSR2, SIG_DFL);
             kill(getpid(), SIGUSR1);
             kill(getpid(), SIGUSR2);
             CHECK_FOR_INTERRUPTS();
             if (qz_signal_queue == 0)
                 events.push_back(MARK);
         },
         {MARK}},
        {"a signal queued on another thread runs on the dispatching one",
         [] {
             install(SIGUSR2, note);
             std::thread other([] {
                 qz_queue_signal(SIGUSR2);
                 qz_queue_signal(0);
                 qz_queue_signal(QZ_NSIG);
             });
             other.join();
             events.push_back(MARK);
             qzwin32_dispatch_queued_signals();
         },
         {MARK, SIGUSR2}},
    };

    for (const DispatchCase &c : cases) {
        SCOPED_TRACE(c.shows);
        qzwin32_signal_initialize();
        events.clear();
        c.run();
        EXPECT_EQ(events, c.expected);
        EXPECT_EQ(qz_signal_mask, 0u);
        EXPECT_EQ(qz_signal_queue, 0u);
    }
}

/* An ERROR in a handler passes through with the mask restored; the rest runs later. */
TEST_F(SignalEmulation, ErrorInAHandlerLeavesTheMaskAndTheOtherSignals)
{
    const uint32 term = zksigmask(SIGTERM);
    install(SIGUSR1, raise_error, term);
    install(SIGUSR2, note);
    install(SIGTERM, note);
    zksigprocmask(SIG_BLOCK, &term, nullptr);
    kill(getpid(), SIGUSR2);
    kill(getpid(), SIGUSR1);

    ErrorData *error = capture_error([] { CHECK_FOR_INTERRUPTS(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "handler of signal " + std::to_string(SIGUSR1) + " failed");
    EXPECT_EQ(qz_signal_mask, term) << "the handler's mask and its own signal are lifted";
    EXPECT_EQ(qz_signal_queue, zksigmask(SIGUSR2));
    EXPECT_EQ(events, (std::vector<int>{SIGUSR1}));

    /* The next dispatch point serves what was left, and the handler again. */
    kill(getpid(), SIGTERM);
    zksigprocmask(SIG_UNBLOCK, &term, nullptr);
    EXPECT_EQ(events, (std::vector<int>{SIGUSR1, SIGUSR2, SIGTERM}));
    EXPECT_EQ(qz_signal_queue, 0u);
    kill(getpid(), SIGUSR1);
    EXPECT_NE(capture_error([] { CHECK_FOR_INTERRUPTS(); }), nullptr);
    EXPECT_EQ(qz_signal_mask, 0u);
}

TEST_F(SignalEmulation, MaskAndRecordArguments)
{
    uint32 set = zksigmask(SIGHUP) | zksigmask(SIGUSR2);
    uint32 old = 12345;

    EXPECT_EQ(zksigprocmask(SIG_SETMASK, &set, &old), 0);
    EXPECT_EQ(old, 0u);
    EXPECT_EQ(zksigprocmask(SIG_UNBLOCK, &set, nullptr), 0);
    EXPECT_EQ(zksigprocmask(SIG_BLOCK, &set, nullptr), 0);

    errno = 0;
    EXPECT_EQ(zksigprocmask(77, &set, &old), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qz_signal_mask, set) << "a bad request changes nothing";

    /* Without a set only the old mask is reported, whatever how says. */
    old = 0;
    EXPECT_EQ(zksigprocmask(77, nullptr, &old), 0);
    EXPECT_EQ(old, set);

    ZkSigaction action = {note, zksigmask(SIGTERM), ZK_SA_NODEFER};
    ZkSigaction previous;
    EXPECT_EQ(zksigaction(QZ_NSIG, &action, &previous), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(zksigaction(SIGUSR1, &action, &previous), 0);
    EXPECT_EQ(previous.handler, SIG_DFL);
    EXPECT_EQ(zksigaction(SIGUSR1, nullptr, &previous), 0);
    EXPECT_EQ(previous.handler, note);
    EXPECT_EQ(previous.mask, zksigmask(SIGTERM));
    EXPECT_EQ(previous.flags, (uint32) ZK_SA_NODEFER);

    /* A fault signal keeps its real action: no catcher would survive the fault. (A
       checking build may have installed its own fault handler, so compare with before.) */
    struct sigaction before;
    sigaction(SIGSEGV, nullptr, &before);
    EXPECT_EQ(zksigaction(SIGSEGV, &action, nullptr), 0);
    struct sigaction real;
    sigaction(SIGSEGV, nullptr, &real);
    EXPECT_EQ(real.sa_handler, before.sa_handler);
}

TEST_F(SignalEmulation, WakeUpDescriptorIsSetUntilTheNextDispatch)
{
    const uint32 usr1 = zksigmask(SIGUSR1);
    install(SIGUSR1, note);

    EXPECT_FALSE(wake_up_is_set());
    kill(getpid(), SIGUSR1);
    EXPECT_TRUE(wake_up_is_set());
    EXPECT_TRUE(wake_up_is_set()) << "reading it is the dispatch's business only";
    qzwin32_dispatch_queued_signals();
    EXPECT_FALSE(wake_up_is_set());

    /* A blocked signal sets it too; the dispatch resets it and leaves the signal queued. */
    zksigprocmask(SIG_BLOCK, &usr1, nullptr);
    kill(getpid(), SIGUSR1);
    EXPECT_TRUE(wake_up_is_set());
    qzwin32_dispatch_queued_signals();
    EXPECT_FALSE(wake_up_is_set());
    EXPECT_EQ(qz_signal_queue, usr1);
    zksigprocmask(SIG_UNBLOCK, &usr1, nullptr);
    EXPECT_EQ(events, (std::vector<int>{SIGUSR1, SIGUSR1}));

    /* Each process makes its own; children started by exec do not inherit it. */
    EXPECT_TRUE(fcntl(qzwin32_signal_event, F_GETFD) & FD_CLOEXEC);
}

/* A starter that blocks the signals before exec loses none of those sent meanwhile. */
TEST_F(SignalEmulation, SignalsBlockedBeforeStartAreNotLost)
{
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigprocmask(SIG_BLOCK, &block, &saved);
    kill(getpid(), SIGUSR2);

    qzwin32_signal_initialize();
    EXPECT_EQ(qz_signal_queue, zksigmask(SIGUSR2));
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    EXPECT_FALSE(sigismember(&now, SIGUSR2));

    install(SIGUSR2, note);
    CHECK_FOR_INTERRUPTS();
    EXPECT_EQ(events, (std::vector<int>{SIGUSR2}));
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

long
elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return (long) std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - since)
        .count();
}

void
arm_alarm(long microseconds)
{
    struct itimerval value = {};
    value.it_value.tv_sec = microseconds / 1000000;
    value.it_value.tv_usec = microseconds % 1000000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &value, nullptr), 0);
}

TEST_F(SignalEmulation, SleepIsRoundedToMillisecondsAndEndsAtASignal)
{
    struct SleepCase
    {
        long microseconds;
        long at_least_us;
    };
    const SleepCase cases[] = {{400, 1000}, {1500, 2000}, {2499, 2000}, {20000, 20000}};
    for (const SleepCase &c : cases) {
        auto start = std::chrono::steady_clock::now();
        qz_usleep(c.microseconds);
        long slept = (long) std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
        EXPECT_GE(slept, c.at_least_us) << c.microseconds << " microseconds asked";
    }

    /* A signal ends a long sleep at once, after its handler ran. */
    install(SIGALRM, note);
    arm_alarm(50000);
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    qz_usleep(10L * 1000000);
    EXPECT_LT(elapsed_ms(start), 5000);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(events, (std::vector<int>{SIGALRM}));

    /* One queued before the sleep started ends it too. */
    kill(getpid(), SIGUSR2);
    start = std::chrono::steady_clock::now();
    qz_usleep(10L * 1000000);
    EXPECT_LT(elapsed_ms(start), 5000);
}

/* Waits up to milliseconds, at dispatch points, for the alarm handler. */
bool
alarm_arrives_within(long milliseconds)
{
    auto start = std::chrono::steady_clock::now();
    while (events.empty() && elapsed_ms(start) < milliseconds)
        qz_usleep(10000);
    return !events.empty();
}

TEST_F(SignalEmulation, NewAlarmReplacesTheRunningOneAndZeroCancels)
{
    install(SIGALRM, note);

    arm_alarm(500000);
    arm_alarm(0);
    EXPECT_FALSE(alarm_arrives_within(800));
    EXPECT_EQ(qz_signal_queue, 0u);

    auto start = std::chrono::steady_clock::now();
    arm_alarm(10L * 1000000);
    arm_alarm(50000);
    EXPECT_TRUE(alarm_arrives_within(5000));
    EXPECT_LT(elapsed_ms(start), 5000);
    EXPECT_EQ(events, (std::vector<int>{SIGALRM}));
}

} // namespace
