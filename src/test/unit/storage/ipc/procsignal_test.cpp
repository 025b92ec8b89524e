/*
 * procsignal_test.cpp
 *    Process signals: a reason sent twice before the handler runs is handled once, a number
 *    whose slot holds another process is refused with ESRCH, barriers with the emitter alone
 *    and with a second process that absorbs late, barrier types nobody processes, slot
 *    release, and the outcomes of cancel requests.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "error_capture.h"
#include "forked_child.h"
#include "port/process.h"
#include "storage/procsignal.h"
#include "storage/sinval.h"
#include "../storage_test_support.h"
#include "test_shmem.h"

namespace {

const uint8 TEST_KEY[4] = {1, 2, 3, 4};

/* Claims a slot in the current process and handles SIGUSR1 like a server process. */
void
become_signalable(const uint8 *key = TEST_KEY, int key_length = sizeof(TEST_KEY))
{
    ProcSignalInit(key, key_length);
    zksignal_be(SIGUSR1, procsignal_sigusr1_handler);
}

/* A forked server process with a slot; it reports its number and runs body. */
std::unique_ptr<ForkedChild>
start_signalable_child(const std::function<int(ForkedChild &)> &body)
{
    return std::make_unique<ForkedChild>([body](ForkedChild &parent) {
        become_forked_server_process();
        become_signalable();
        parent.send((uint64) MyProcNumber);
        return body(parent);
    });
}

class ProcSignalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        shmem_ = std::make_unique<TestSharedMemory>();
        shmem_->take_process_entry();
        become_signalable();
    }

    void TearDown() override
    {
        zksignal_be(SIGUSR1, SIG_DFL);
        shmem_.reset();
        catchupInterruptPending = false;
        ProcSignalBarrierPending = false;
    }

    std::unique_ptr<TestSharedMemory> shmem_;
};

TEST_F(ProcSignalTest, AReasonSentTwiceIsHandledOnce)
{
    ProcSignalSlot *slot = &ProcSignal->slots[MyProcNumber];
    uint32 usr1 = zksigmask(SIGUSR1);

    /* Held back: both sends land before the handler runs. */
    ASSERT_EQ(zksigprocmask(SIG_BLOCK, &usr1, nullptr), 0);
    EXPECT_EQ(SendProcSignal(MyProcPid, PSR_CATCHUP_INTERRUPT, MyProcNumber), 0);
    EXPECT_EQ(SendProcSignal(MyProcPid, PSR_CATCHUP_INTERRUPT, INVALID_PROC_NUMBER), 0);
    EXPECT_EQ(slot->signalFlags[PSR_CATCHUP_INTERRUPT], 1);
    EXPECT_FALSE(catchupInterruptPending);

    ASSERT_EQ(zksigprocmask(SIG_UNBLOCK, &usr1, nullptr), 0);
    EXPECT_TRUE(catchupInterruptPending);
    EXPECT_EQ(slot->signalFlags[PSR_CATCHUP_INTERRUPT], 0);

    /* A later signal for another reason finds nothing left of the first. */
    catchupInterruptPending = false;
    EXPECT_EQ(SendProcSignal(MyProcPid, PSR_NOTIFY_INTERRUPT, MyProcNumber), 0);
    CHECK_FOR_INTERRUPTS();
    EXPECT_FALSE(catchupInterruptPending);
    EXPECT_EQ(slot->signalFlags[PSR_NOTIFY_INTERRUPT], 0);
}

TEST_F(ProcSignalTest, ANumberWhoseSlotHoldsAnotherProcessIsRefused)
{
    auto child = start_signalable_child([](ForkedChild &parent) {
        parent.receive();
        return 0;
    });
    ProcNumber child_number = (ProcNumber) child->receive();
    ProcSignalSlot *child_slot = &ProcSignal->slots[child_number];

    struct Case
    {
        const char *what;
        int pid;
        int number;
    };
    const Case refused[] = {
        /* This process owns a slot, but not that one: no fall-back search. */
        {"own pid, child's number", MyProcPid, child_number},
        {"unknown pid, by search", 999999, INVALID_PROC_NUMBER},
        {"unknown pid, own number", 999999, MyProcNumber},
        {"number past the slots", MyProcPid, MaxBackends + NUM_AUXILIARY_PROCS},
    };
    for (const Case &c : refused) {
        errno = 0;
        EXPECT_EQ(SendProcSignal(c.pid, PSR_NOTIFY_INTERRUPT, c.number), -1) << c.what;
        EXPECT_EQ(errno, ESRCH) << c.what;
    }
    EXPECT_EQ(child_slot->signalFlags[PSR_NOTIFY_INTERRUPT], 0);
    EXPECT_EQ(ProcSignal->slots[MyProcNumber].signalFlags[PSR_NOTIFY_INTERRUPT], 0);

    child->send(1);
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(child_slot->pid, 0u) << "released at exit";
    EXPECT_EQ(child_slot->slotBarrierGeneration, UINT64_MAX);
}

TEST_F(ProcSignalTest, ABarrierWithTheEmitterAloneEndsWhenItAbsorbsItsOwn)
{
    ProcSignalSlot *slot = &ProcSignal->slots[MyProcNumber];

    for (ProcSignalBarrierKind kind : {PSB_SMGR_RELEASE, (ProcSignalBarrierKind) 5}) {
        uint64 generation = EmitProcSignalBarrier(kind);
        EXPECT_LT(slot->slotBarrierGeneration, generation);
        EXPECT_NE(slot->barrierCheckMask, 0u);

        /* Free slots pass at once; the own slot advances during the sleep. */
        WaitForProcSignalBarrier(generation);
        EXPECT_EQ(slot->slotBarrierGeneration, generation);
        EXPECT_EQ(slot->barrierCheckMask, 0u) << "a type nobody processes counts as absorbed";
        EXPECT_FALSE(ProcSignalBarrierPending);
    }
    /* The free slots kept the bits: a process claiming one starts absorbed anyway. */
    EXPECT_NE(ProcSignal->slots[MyProcNumber + 1].barrierCheckMask, 0u);
    EXPECT_EQ(ProcSignal->slots[MyProcNumber + 1].slotBarrierGeneration, UINT64_MAX);
}

TEST_F(ProcSignalTest, ABarrierWaitsForASecondProcessUntilItAbsorbs)
{
    /* The child emits and waits; this process absorbs only when told to. */
    auto child = start_signalable_child([](ForkedChild &parent) {
        uint64 generation = EmitProcSignalBarrier(PSB_SMGR_RELEASE);
        parent.send(generation);
        WaitForProcSignalBarrier(generation);
        parent.send(1);
        return 0;
    });
    child->receive();
    uint64 generation = child->receive();

    EXPECT_FALSE(child->ready_within(300)) << "the wait ended before this process absorbed";
    EXPECT_LT(ProcSignal->slots[MyProcNumber].slotBarrierGeneration, generation);

    CHECK_FOR_INTERRUPTS();
    EXPECT_EQ(ProcSignal->slots[MyProcNumber].slotBarrierGeneration, generation);
    ASSERT_TRUE(child->ready_within(10000));
    EXPECT_EQ(child->receive(), 1u);
    EXPECT_EQ(child->wait(), 0);
}

TEST_F(ProcSignalTest, AProcessStartingAfterABarrierNeedsNoProcessing)
{
    uint64 generation = EmitProcSignalBarrier(PSB_SMGR_RELEASE);
    auto child = start_signalable_child([generation](ForkedChild &parent) {
        ProcSignalSlot *slot = &ProcSignal->slots[MyProcNumber];
        return slot->slotBarrierGeneration == generation && slot->barrierCheckMask == 0 ? 0 : 1;
    });
    child->receive();
    EXPECT_EQ(child->wait(), 0);
    WaitForProcSignalBarrier(generation);
}

TEST_F(ProcSignalTest, CancelRequestsAreCheckedAgainstTheKey)
{
    static volatile sig_atomic_t interrupts = 0;
    zksignal_be(SIGINT, [](int) { interrupts = interrupts + 1; });

    const uint8 wrong_key[4] = {1, 2, 3, 5};
    const uint8 long_key[5] = {1, 2, 3, 4, 0};
    char no_match[64];
    snprintf(no_match, sizeof(no_match), "PID %d in cancel request did not match any process",
             999999);
    char wrong[64];
    snprintf(wrong, sizeof(wrong), "wrong key in cancel request for process %d", MyProcPid);

    struct Case
    {
        const char *what;
        int pid;
        const uint8 *key;
        int length;
        bool interrupted;
        const char *logged;
    };
    const Case cases[] = {
        {"right key", MyProcPid, TEST_KEY, 4, true, nullptr},
        {"wrong byte", MyProcPid, wrong_key, 4, false, wrong},
        {"right prefix, other length", MyProcPid, long_key, 5, false, wrong},
        {"shorter key", MyProcPid, TEST_KEY, 3, false, wrong},
        {"no such process", 999999, TEST_KEY, 4, false, no_match},
        {"pid 0", 0, TEST_KEY, 4, false, "invalid cancel request with PID 0"},
    };
    for (const Case &c : cases) {
        ReportCapture capture(LOG);
        interrupts = 0;
        SendCancelRequest(c.pid, c.key, c.length);
        CHECK_FOR_INTERRUPTS();
        EXPECT_EQ(interrupts != 0, c.interrupted) << c.what;
        if (c.logged != nullptr) {
            EXPECT_TRUE(capture.has(LOG, c.logged)) << c.what;
        } else {
            EXPECT_TRUE(capture.at_least(LOG).empty()) << c.what;
        }
    }
    zksignal_be(SIGINT, SIG_DFL);
}

TEST_F(ProcSignalTest, ClaimingChecksTheNumberAndTakesOverAStaleSlot)
{
    /* A slot a vanished process still shows is taken over with a LOG line. */
    ForkedChild child([](ForkedChild &parent) {
        become_forked_server_process();
        ProcSignal->slots[MyProcNumber].pid = 12345;
        ReportCapture capture(LOG);
        ProcSignalInit(TEST_KEY, 2);
        char expected[96];
        snprintf(expected, sizeof(expected),
                 "process %d taking over ProcSignal slot %d, but it's not empty", MyProcPid,
                 MyProcNumber);
        ProcSignalSlot *slot = &ProcSignal->slots[MyProcNumber];
        if (!capture.has(LOG, expected))
            return 1;
        return slot->pid == (uint32) MyProcPid && slot->cancelKeyLength == 2 ? 0 : 2;
    });
    EXPECT_EQ(child.wait(), 0);

    ProcNumber saved = MyProcNumber;
    MyProcNumber = INVALID_PROC_NUMBER;
    ErrorData *error = capture_error([] { ProcSignalInit(nullptr, 0); });
    MyProcNumber = saved;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "MyProcNumber not set");
    FreeErrorData(error);
}

} // namespace
