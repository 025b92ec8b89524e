/*
 * latch_test.cpp
 *    Latches and wait-event sets: a latch set before the wait, timeouts, signals that do or
 *    do not set the latch, two events at once with the latch first, a socket closed by its
 *    peer, a set far larger than 64 entries, the refusals and what an error inside a wait
 *    leaves behind, and a latch set by another process.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <dirent.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "error_capture.h"
#include "forked_child.h"
#include "storage/latch.h"
#include "test_shmem.h"
#include "utils/resowner.h"
#include "utils/wait_event.h"

namespace {

constexpr uint32 TEST_WAIT = QZ_WAIT_IPC | 3;

using Clock = std::chrono::steady_clock;

long
milliseconds_since(Clock::time_point start)
{
    return (long) std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
        .count();
}

int
open_descriptors(void)
{
    int count = 0;
    DIR *directory = opendir("/proc/self/fd");
    while (readdir(directory) != nullptr)
        count++;
    closedir(directory);
    return count;
}

/* Sends signo to this process after a while, from another thread. */
std::thread
signal_later(int signo, int milliseconds)
{
    pid_t self = getpid();
    return std::thread([=] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        kill(self, signo);
    });
}

volatile int handler_runs = 0;

void
set_latch_handler(int signo)
{
    handler_runs++;
    SetLatch(MyLatch);
}

void
quiet_handler(int signo)
{
    handler_runs++;
}

void
failing_handler(int signo)
{
    elog(ERROR, "handler failed");
}

class LatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MyProcPid = getpid();
        prepare_process_for_waits();
        ResetLatch(MyLatch);
        handler_runs = 0;
    }
    void TearDown() override
    {
        zksignal_be(SIGUSR1, SIG_IGN);
        zksignal_be(SIGUSR2, SIG_IGN);
    }
};

TEST_F(LatchTest, LatchSetBeforeTheWaitReturnsAtOnce)
{
    SetLatch(MyLatch);
    SetLatch(MyLatch); /* twice is once */
    auto start = Clock::now();
    EXPECT_EQ(WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 10000, TEST_WAIT), WAKE_LATCH_SET);
    EXPECT_LT(milliseconds_since(start), 1000);
    EXPECT_EQ(MyLatch->maybe_sleeping, 0);
    EXPECT_EQ(*my_wait_event_info, 0u);

    /* Still set until reset. */
    EXPECT_EQ(WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 0, TEST_WAIT), WAKE_LATCH_SET);
    ResetLatch(MyLatch);
    EXPECT_EQ(WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 0, TEST_WAIT), WAKE_TIMEOUT);

    start = Clock::now();
    EXPECT_EQ(WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 50, TEST_WAIT), WAKE_TIMEOUT);
    EXPECT_GE(milliseconds_since(start), 50);

    /* Without WAKE_LATCH_SET a set latch does not end the wait. */
    SetLatch(MyLatch);
    EXPECT_EQ(WaitLatch(MyLatch, WAKE_TIMEOUT, 20, TEST_WAIT), WAKE_TIMEOUT);
}

TEST_F(LatchTest, SignalEndsTheWaitOnlyWhenItsHandlerSetsTheLatch)
{
    zksignal_be(SIGUSR1, set_latch_handler);
    std::thread sender = signal_later(SIGUSR1, 50);
    auto start = Clock::now();
    EXPECT_EQ(WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 10000, TEST_WAIT), WAKE_LATCH_SET);
    EXPECT_LT(milliseconds_since(start), 5000);
    EXPECT_EQ(handler_runs, 1);
    sender.join();

    ResetLatch(MyLatch);
    zksignal_be(SIGUSR2, quiet_handler);
    sender = signal_later(SIGUSR2, 30);
    start = Clock::now();
    EXPECT_EQ(WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 300, TEST_WAIT), WAKE_TIMEOUT);
    EXPECT_GE(milliseconds_since(start), 300) << "the wait went on for the rest of its time";
    EXPECT_EQ(handler_runs, 2);
    sender.join();
}

TEST_F(LatchTest, LatchAndReadySocketAreBothReportedLatchFirst)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(write(pair[1], "x", 1), 1);

    WaitEventSet *set = CreateWaitEventSet(nullptr, 2);
    int marker = 0;
    int socket_pos = AddWaitEventToSet(set, WAKE_SOCKET_READABLE, pair[0], nullptr, &marker);
    int latch_pos = AddWaitEventToSet(set, WAKE_LATCH_SET, QZINVALID_SOCKET, MyLatch, nullptr);
    SetLatch(MyLatch);

    WaitEvent events[2];
    ASSERT_EQ(WaitEventSetWait(set, 1000, events, 2, TEST_WAIT), 2);
    EXPECT_EQ(events[0].pos, latch_pos);
    EXPECT_EQ(events[0].events, (uint32) WAKE_LATCH_SET);
    EXPECT_EQ(events[1].pos, socket_pos);
    EXPECT_EQ(events[1].events, (uint32) WAKE_SOCKET_READABLE);
    EXPECT_EQ(events[1].fd, pair[0]);
    EXPECT_EQ(events[1].user_data, &marker);

    FreeWaitEventSet(set);
    close(pair[0]);
    close(pair[1]);
}

TEST_F(LatchTest, SocketClosedByItsPeerReportsEveryFlagAsked)
{
    EXPECT_TRUE(WaitEventSetCanReportClosed());
    struct Case
    {
        uint32 asked;
        uint32 reported;
    };
    const Case cases[] = {
        {WAKE_SOCKET_CLOSED, WAKE_SOCKET_CLOSED},
        {WAKE_SOCKET_READABLE, WAKE_SOCKET_READABLE},
        {WAKE_SOCKET_READABLE | WAKE_SOCKET_WRITEABLE | WAKE_SOCKET_CLOSED,
         WAKE_SOCKET_READABLE | WAKE_SOCKET_WRITEABLE | WAKE_SOCKET_CLOSED},
    };
    for (const Case &c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        close(pair[1]);
        int result = WaitLatchOrSocket(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT | (int) c.asked,
                                       pair[0], 1000, TEST_WAIT);
        EXPECT_EQ((uint32) result, c.reported) << c.asked;
        close(pair[0]);
    }
}

TEST_F(LatchTest, SetsHoldFarMoreThanSixtyFourEntries)
{
    constexpr int COUNT = 100;
    std::vector<int> ours(COUNT), peers(COUNT);
    WaitEventSet *set = CreateWaitEventSet(nullptr, COUNT + 1);
    for (int i = 0; i < COUNT; i++) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ours[i] = pair[0];
        peers[i] = pair[1];
        EXPECT_EQ(AddWaitEventToSet(set, WAKE_SOCKET_READABLE, ours[i], nullptr,
                                    (void *) (intptr_t) i),
                  i);
    }
    AddWaitEventToSet(set, WAKE_LATCH_SET, QZINVALID_SOCKET, MyLatch, nullptr);
    EXPECT_EQ(GetNumRegisteredWaitEvents(set), COUNT + 1);

    ASSERT_EQ(write(peers[87], "x", 1), 1);
    WaitEvent event;
    ASSERT_EQ(WaitEventSetWait(set, 1000, &event, 1, TEST_WAIT), 1);
    EXPECT_EQ(event.pos, 87);
    EXPECT_EQ(event.user_data, (void *) (intptr_t) 87);

    /* Switched off, the entry reports nothing any more. */
    ModifyWaitEvent(set, 87, 0, nullptr);
    EXPECT_EQ(WaitEventSetWait(set, 0, &event, 1, TEST_WAIT), 0);

    FreeWaitEventSet(set);
    for (int i = 0; i < COUNT; i++) {
        close(ours[i]);
        close(peers[i]);
    }
}

TEST_F(LatchTest, RefusalsLeaveTheSetAsItWas)
{
    Latch foreign;
    InitSharedLatch(&foreign);
    foreign.owner_pid = getpid() + 1;
    Latch own;
    InitLatch(&own);

    WaitEventSet *set = CreateWaitEventSet(nullptr, 4);
    int latch_pos = AddWaitEventToSet(set, WAKE_LATCH_SET, QZINVALID_SOCKET, MyLatch, nullptr);
    WaitEventSet *without_latch = CreateWaitEventSet(nullptr, 1);

    struct Case
    {
        const char *message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"cannot wait on a latch owned by another process",
         [&] { AddWaitEventToSet(set, WAKE_LATCH_SET, QZINVALID_SOCKET, &foreign, nullptr); }},
        {"cannot wait on more than one latch",
         [&] { AddWaitEventToSet(set, WAKE_LATCH_SET, QZINVALID_SOCKET, &own, nullptr); }},
        {"latch events only support being set",
         [&] { AddWaitEventToSet(without_latch, WAKE_TIMEOUT, QZINVALID_SOCKET, &own, nullptr); }},
        {"cannot wait on latch without a specified latch",
         [&] { AddWaitEventToSet(set, WAKE_LATCH_SET, QZINVALID_SOCKET, nullptr, nullptr); }},
        {"cannot wait on socket event without a socket",
         [&] { AddWaitEventToSet(set, WAKE_SOCKET_READABLE, QZINVALID_SOCKET, nullptr, nullptr); }},
        {"cannot modify latch event",
         [&] { ModifyWaitEvent(set, latch_pos, WAKE_SOCKET_READABLE, nullptr); }},
        {"cannot wait on a latch owned by another process",
         [&] { ModifyWaitEvent(set, latch_pos, WAKE_LATCH_SET, &foreign); }},
        {"failed to set up event for socket: error code 9",
         [&] { AddWaitEventToSet(set, WAKE_SOCKET_READABLE, 1000000, nullptr, nullptr); }},
    };
    for (const Case &c : cases) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_STREQ(error->message, c.message);
        FreeErrorData(error);
        EXPECT_EQ(GetNumRegisteredWaitEvents(set), 1);
        EXPECT_EQ(GetNumRegisteredWaitEvents(without_latch), 0);
    }
    FreeWaitEventSet(without_latch);

    /* The set still waits on its own latch. */
    SetLatch(MyLatch);
    WaitEvent event;
    EXPECT_EQ(WaitEventSetWait(set, 1000, &event, 1, TEST_WAIT), 1);
    EXPECT_EQ(event.pos, latch_pos);
    FreeWaitEventSet(set);
}

TEST_F(LatchTest, ErrorInsideAWaitLeavesNothingBehind)
{
    zksignal_be(SIGUSR1, failing_handler);
    int descriptors = open_descriptors();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);

    for (int round = 0; round < 3; round++) {
        std::thread sender = signal_later(SIGUSR1, 20);
        ErrorData *error = capture_error([&] {
            WaitLatchOrSocket(MyLatch, WAKE_LATCH_SET | WAKE_SOCKET_READABLE, pair[0], -1,
                              TEST_WAIT);
        });
        sender.join();
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "handler failed");
        FreeErrorData(error);
        EXPECT_EQ(MyLatch->maybe_sleeping, 0) << "setters need not wake us any more";
        EXPECT_EQ(*my_wait_event_info, 0u);
    }
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(open_descriptors(), descriptors) << "every temporary set was freed";

    /* The process's own wait works as before. */
    zksignal_be(SIGUSR1, set_latch_handler);
    std::thread sender = signal_later(SIGUSR1, 20);
    EXPECT_EQ(WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 10000, TEST_WAIT), WAKE_LATCH_SET);
    sender.join();
}

TEST_F(LatchTest, OwnerReleasesItsSets)
{
    int descriptors = open_descriptors();
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "latch test");
    for (int i = 0; i < 3; i++)
        CreateWaitEventSet(owner, 2);
    EXPECT_EQ(open_descriptors(), descriptors + 3);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, false, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
    ResourceOwnerDelete(owner);
    EXPECT_EQ(open_descriptors(), descriptors);

    /* Freed by its user, a set is forgotten by its owner. */
    owner = ResourceOwnerCreate(nullptr, "latch test");
    FreeWaitEventSet(CreateWaitEventSet(owner, 2));
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
    ResourceOwnerDelete(owner);
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST(SharedLatch, OwnershipAndAWakeUpFromAnotherProcess)
{
    TestSharedMemory shmem;
    shmem.take_process_entry();
    EXPECT_EQ(MyLatch, &MyProc->latch);
    EXPECT_EQ(MyProc->latch.owner_pid, MyProcPid);
    EXPECT_EXIT(OwnLatch(&MyProc->latch), testing::KilledBySignal(SIGABRT),
                "PANIC:  latch already owned by PID [0-9]+");

    ForkedChild child([](ForkedChild &parent) {
        become_forked_server_process();
        ResetLatch(MyLatch);
        parent.send((uint64) MyProcNumber);
        int result = WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, 20000, TEST_WAIT);
        return result == WAKE_LATCH_SET ? 0 : 1;
    });
    QZPROC *sleeper = GetQZProcByNumber((ProcNumber) child.receive());
    /* Set once it sleeps, so that the wake-up has to reach it. */
    for (int i = 0; i < 5000 && sleeper->latch.maybe_sleeping == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SetLatch(&sleeper->latch);
    EXPECT_EQ(child.wait(), 0);
}

} // namespace
