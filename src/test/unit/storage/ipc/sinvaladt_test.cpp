/*
 * sinvaladt_test.cpp
 *    The shared invalidation queue: a new reader skips what is queued, a reader left 4,097
 *    messages behind is reset while another sees everything, the catch-up signal goes once
 *    to a lagging reader until it has caught up, a send-only writer blocks
 *    nobody, local transaction ids continue across holders of a process number, and
 *    receiving survives nesting and an ERROR raised while applying a message.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <vector>

#include "error_capture.h"
#include "forked_child.h"
#include "port/process.h"
#include "storage/lock.h"
#include "storage/procsignal.h"
#include "storage/sinvaladt.h"
#include "../storage_test_support.h"
#include "test_shmem.h"
#include "utils/portal.h"

namespace {

/*
 * Message number n: a catalog-snapshot message (kind -5 in byte 0) of database 7 whose
 * catalog word carries n, so that a process that applies it for real only drops its
 * catalog snapshot.
 */
SharedInvalMessage
message(int32 number)
{
    SharedInvalMessage result = {{0xFB, 7, number, 0}};
    return result;
}

/* Writes messages first .. first + count - 1. */
void
send_range(int32 first, int count)
{
    std::vector<SharedInvalMessage> batch;
    for (int i = 0; i < count; i++)
        batch.push_back(message(first + i));
    SendSharedInvalidMessages(batch.data(), count);
}

/* Reads until nothing is left; the numbers read, or {-1} when the reader was reset. */
std::vector<int32>
read_all(void)
{
    std::vector<int32> numbers;
    SharedInvalMessage buffer[50];
    for (;;) {
        int n = SIGetDataEntries(buffer, lengthof(buffer));
        if (n < 0)
            return {-1};
        if (n == 0)
            return numbers;
        for (int i = 0; i < n; i++)
            numbers.push_back(buffer[i].words[2]);
    }
}

std::vector<int32>
range(int32 first, int count)
{
    std::vector<int32> numbers;
    for (int i = 0; i < count; i++)
        numbers.push_back(first + i);
    return numbers;
}

/* Makes the current process a server process that takes part in the queue. */
void
join_queue(bool send_only)
{
    ProcSignalInit(nullptr, 0);
    zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
    SharedInvalBackendInit(send_only);
}

/* A forked reader: joins, reports its pid, then runs body. */
std::unique_ptr<ForkedChild>
start_reader(const std::function<int(ForkedChild &)> &body)
{
    return std::make_unique<ForkedChild>([body](ForkedChild &parent) {
        become_forked_server_process();
        join_queue(false);
        parent.send((uint64) MyProcPid);
        return body(parent);
    });
}

class SharedInvalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        shmem_ = std::make_unique<TestSharedMemory>();
        shmem_->take_process_entry();
    }

    void TearDown() override
    {
        zksignal_be(SIGUSR1, SIG_DFL);
        shmem_.reset();
        catchupInterruptPending = false;
    }

    std::unique_ptr<TestSharedMemory> shmem_;
};

TEST_F(SharedInvalTest, ANewReaderSeesNoneOfTheMessagesAlreadyQueued)
{
    join_queue(false);
    send_range(0, 10);
    EXPECT_EQ(read_all(), range(0, 10));

    auto reader = start_reader([](ForkedChild &parent) {
        parent.send(read_all().size());
        parent.receive();
        std::vector<int32> numbers = read_all();
        return numbers == std::vector<int32>{100} ? 0 : 1;
    });
    reader->receive();
    EXPECT_EQ(reader->receive(), 0u) << "messages queued before the reader joined";
    send_range(100, 1);
    reader->send(1);
    EXPECT_EQ(reader->wait(), 0);
    EXPECT_EQ(read_all(), std::vector<int32>{100});
}

TEST_F(SharedInvalTest, AReaderLeft4097BehindIsResetWhileAnotherSeesAll)
{
    join_queue(false);
    auto sleeper = start_reader([](ForkedChild &parent) {
        parent.receive();
        if (read_all() != std::vector<int32>{-1})
            return 1;
        /* Reset once: from now on it reads again. */
        parent.send(1);
        parent.receive();
        return read_all() == std::vector<int32>{5000} ? 0 : 2;
    });
    sleeper->receive();

    std::vector<int32> seen;
    for (int32 first = 0; first < 4097; first += 64) {
        int count = Min(64, 4097 - first);
        send_range(first, count);
        std::vector<int32> part = read_all();
        seen.insert(seen.end(), part.begin(), part.end());
    }
    EXPECT_EQ(seen, range(0, 4097));

    sleeper->send(1);
    EXPECT_EQ(sleeper->receive(), 1u);
    send_range(5000, 1);
    sleeper->send(1);
    EXPECT_EQ(sleeper->wait(), 0);
}

/*
 * A reader falls behind a send-only writer: it gets one signal however much more is
 * written, and another only after it has caught up completely.
 */
TEST_F(SharedInvalTest, TheCatchupSignalGoesOnceUntilTheReaderCatchesUp)
{
    join_queue(true);
    auto reader = start_reader([](ForkedChild &parent) {
        parent.receive();
        CHECK_FOR_INTERRUPTS();
        if (!catchupInterruptPending)
            return 1;
        /* Catching up reads everything (in a transaction, as a session's start-up allows) and
         * clears the request. */
        InitLockManagerAccess();
        EnablePortalManager();
        ProcessCatchupInterrupt();
        parent.send(catchupInterruptPending ? 1 : 0);
        parent.receive();
        return read_all().size() == 2500 ? 0 : 2;
    });
    int reader_pid = (int) reader->receive();

    char line[64];
    snprintf(line, sizeof(line), "sending sinval catchup signal to PID %d", reader_pid);
    ReportCapture capture(DEBUG4);
    auto signals = [&capture, &line] {
        int count = 0;
        for (const CapturedReport &report : capture.reports())
            count += report.message == line;
        return count;
    };

    send_range(0, 2048);
    EXPECT_EQ(signals(), 0) << "not more than 2,048 behind yet";
    send_range(2048, 1000);
    EXPECT_EQ(signals(), 1);
    send_range(3048, 900);
    EXPECT_EQ(signals(), 1) << "signalled again before catching up";

    reader->send(1);
    EXPECT_EQ(reader->receive(), 0u) << "the catch-up left the request pending";
    send_range(5000, 2500);
    EXPECT_EQ(signals(), 2);
    reader->send(1);
    EXPECT_EQ(reader->wait(), 0);

    /* The send-only writer, which never read, was neither reset nor signalled. */
    EXPECT_NE(read_all(), std::vector<int32>{-1});
    EXPECT_FALSE(catchupInterruptPending);
}

TEST_F(SharedInvalTest, NestedReceivingAppliesEachMessageOnceAndSurvivesAnError)
{
    join_queue(false);
    send_range(0, 40);

    static std::vector<int32> applied;
    static int resets;
    static bool nest_at_five;
    static int32 fail_at;
    applied.clear();
    resets = 0;
    nest_at_five = true;
    fail_at = -1;
    auto reset = [] { resets++; };
    void (*apply)(SharedInvalMessage *) = [](SharedInvalMessage *m) {
        applied.push_back(m->words[2]);
        if (m->words[2] == fail_at)
            elog(ERROR, "cannot apply message %d", m->words[2]);
        if (m->words[2] == 5 && nest_at_five) {
            nest_at_five = false;
            ReceiveSharedInvalidMessages(
                [](SharedInvalMessage *inner) { applied.push_back(inner->words[2]); },
                [] { resets++; });
        }
    };
    ReceiveSharedInvalidMessages(apply, reset);
    EXPECT_EQ(applied, range(0, 40)) << "the nested call takes the rest, the outer none again";
    EXPECT_EQ(resets, 0);

    /* An ERROR in the middle: the failed message is consumed, the next call goes on. */
    uint64 counter_before = SharedInvalidMessageCounter;
    applied.clear();
    fail_at = 45;
    send_range(40, 10);
    ErrorData *error = capture_error([&] { ReceiveSharedInvalidMessages(apply, reset); });
    ASSERT_NE(error, nullptr);
    FreeErrorData(error);
    EXPECT_EQ(applied, range(40, 6));
    fail_at = -1;
    ReceiveSharedInvalidMessages(apply, reset);
    EXPECT_EQ(applied, range(40, 10));
    EXPECT_EQ(SharedInvalidMessageCounter, counter_before + 10);
}

TEST(SharedInvalSlots, LocalTransactionIdsContinueAcrossHoldersOfANumber)
{
    TestShmemSettings settings;
    settings.max_connections = 1;
    TestSharedMemory shmem(settings);

    auto holder = [](ForkedChild &parent) {
        become_forked_server_process();
        join_queue(false);
        parent.send((uint64) MyProcNumber);
        parent.send(GetNextLocalTransactionId());
        parent.send(GetNextLocalTransactionId());
        return 0;
    };
    ForkedChild first(holder);
    ProcNumber number = (ProcNumber) first.receive();
    EXPECT_EQ(first.receive(), 1u) << "0 is never handed out";
    EXPECT_EQ(first.receive(), 2u);
    EXPECT_EQ(first.wait(), 0);

    ForkedChild second(holder);
    EXPECT_EQ((ProcNumber) second.receive(), number);
    EXPECT_EQ(second.receive(), 3u);
    EXPECT_EQ(second.receive(), 4u);
    EXPECT_EQ(second.wait(), 0);
}

TEST_F(SharedInvalTest, TakingASlotTwiceOrWithoutANumberIsAnError)
{
    join_queue(false);
    ErrorData *error = capture_error([] { SharedInvalBackendInit(false); });
    ASSERT_NE(error, nullptr);
    char expected[96];
    snprintf(expected, sizeof(expected), "sinval slot for backend %d is already in use by process %d",
             MyProcNumber, MyProcPid);
    EXPECT_STREQ(error->message, expected);
    FreeErrorData(error);

    /* The failed attempt left the queue usable. */
    send_range(0, 3);
    EXPECT_EQ(read_all(), range(0, 3));

    ProcNumber saved = MyProcNumber;
    MyProcNumber = INVALID_PROC_NUMBER;
    error = capture_error([] { SharedInvalBackendInit(false); });
    MyProcNumber = saved;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "MyProcNumber not set");
    FreeErrorData(error);
}

} // namespace
