/*
 * pmsignal_test.cpp
 *    Signals from children to the overhold (merged reasons, nothing outside an overhold),
 *    the quit reason, the life of a child slot, and a child's view of the overhold's death
 *    through the death pipe.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include "error_capture.h"
#include "forked_child.h"
#include "overhold/overhold.h"
#include "storage/latch.h"
#include "storage/pmsignal.h"
#include "test_shmem.h"
#include "utils/wait_event.h"

namespace {

constexpr uint32 PMSIGNAL_TEST_WAIT = QZ_WAIT_IPC | 4;

volatile int usr1_received = 0;

void
note_usr1(int signo)
{
    usr1_received++;
}

class OverholdSignals : public testing::Test
{
protected:
    void SetUp() override
    {
        /* The test process plays the overhold of its own signals. */
        shmem_.take_process_entry();
        zksignal_be(SIGUSR1, note_usr1);
        usr1_received = 0;
    }
    void TearDown() override
    {
        IsUnderOverhold = false;
        OverholdPid = 0;
        zksignal_be(SIGUSR1, SIG_IGN);
    }

    TestSharedMemory shmem_;
};

TEST_F(OverholdSignals, ReasonsRaisedTwiceAreOneRequest)
{
    /* A standalone process has no overhold: nothing is flagged or sent. */
    SendOverholdSignal(OH_ROTATE_LOGFILE);
    CHECK_FOR_INTERRUPTS();
    EXPECT_FALSE(CheckOverholdSignal(OH_ROTATE_LOGFILE));
    EXPECT_EQ(usr1_received, 0);

    IsUnderOverhold = true;
    OverholdPid = getpid();
    SendOverholdSignal(OH_START_AUTOVAC_WORKER);
    SendOverholdSignal(OH_START_AUTOVAC_WORKER);
    SendOverholdSignal(OH_LOG_IS_SHUT_DOWN);
    /* The signal arrives; its handler runs at the next dispatch point. */
    for (int i = 0; i < 5000 && usr1_received == 0; i++) {
        qz_usleep(1000);
        CHECK_FOR_INTERRUPTS();
    }
    EXPECT_GE(usr1_received, 1);

    EXPECT_TRUE(CheckOverholdSignal(OH_START_AUTOVAC_WORKER));
    EXPECT_FALSE(CheckOverholdSignal(OH_START_AUTOVAC_WORKER));
    EXPECT_FALSE(CheckOverholdSignal(OH_RECOVERY_STARTED));
    EXPECT_TRUE(CheckOverholdSignal(OH_LOG_IS_SHUT_DOWN));
}

TEST_F(OverholdSignals, QuitReasonIsSeenOnlyUnderTheOverhold)
{
    SetQuitSignalReason(QUIT_REASON_CRASH);
    EXPECT_EQ(GetQuitSignalReason(), QUIT_REASON_NONE);
    IsUnderOverhold = true;
    EXPECT_EQ(GetQuitSignalReason(), QUIT_REASON_CRASH);
    SetQuitSignalReason(QUIT_REASON_IMMEDIATE_STOP);
    EXPECT_EQ(GetQuitSignalReason(), QUIT_REASON_IMMEDIATE_STOP);
}

TEST_F(OverholdSignals, ChildSlotTellsWhetherItsChildLeftProperly)
{
    struct Case
    {
        const char *name;
        bool log_sender;
        bool crashes;
        bool sender_afterwards;
        bool released;
    };
    const Case cases[] = {
        {"clean exit", false, false, false, true},
        {"crash", false, true, false, false},
        {"log sender, clean exit", true, false, false, true},
        {"log sender, crash", true, true, true, false},
    };
    int slot = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkOverholdChildSlotAssigned(slot);
        ForkedChild child([&](ForkedChild &parent) {
            IsUnderOverhold = true;
            MyOHChildSlot = slot;
            RegisterOverholdChildActive();
            if (c.log_sender)
                MarkOverholdChildWalSender();
            if (c.crashes)
                raise(SIGKILL);
            return 0;
        });
        child.wait();
        EXPECT_EQ(IsOverholdChildWalSender(slot), c.sender_afterwards);
        EXPECT_EQ(MarkOverholdChildSlotUnassigned(slot), c.released);
        slot++;
    }

    MarkOverholdChildSlotAssigned(slot);
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            on_exit_reset();
            MarkOverholdChildSlotAssigned(slot);
        },
        testing::ExitedWithCode(1),
                "FATAL:  overhold child slot is already in use");
    EXPECT_TRUE(MarkOverholdChildSlotUnassigned(slot));
    MarkOverholdChildSlotAssigned(slot); /* free again */
}

/*
 * A process playing the overhold starts a child that waits with the given death flag,
 * then ends; returns the child's exit status (the test process reaps it as subreaper).
 */
int
child_status_after_overhold_death(int death_flag)
{
    int ready[2];
    int release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    pid_t overhold = fork();
    if (overhold == 0) {
        MyProcPid = getpid();
        on_exit_reset();
        InitOverholdDeathWatch();
        pid_t child = fork();
        if (child == 0) {
            MyProcPid = getpid();
            ReleaseOverholdDeathWatchWriteEnd();
            IsUnderOverhold = true;
            prepare_process_for_waits();
            bool alive = OverholdIsAliveInternal();
            EXPECT_TRUE(alive);
            pid_t self = getpid();
            if (write(ready[1], &self, sizeof(self)) != sizeof(self))
                _exit(3);
            int result = WaitLatch(MyLatch, WAKE_LATCH_SET | death_flag, -1, PMSIGNAL_TEST_WAIT);
            bool gone = !OverholdIsAliveInternal();
            _exit(result == WAKE_OVERHOLD_DEATH && gone ? 42 : 4);
        }
        char byte;
        if (read(release[0], &byte, 1) != 1)
            _exit(5);
        _exit(0);
    }

    pid_t child = 0;
    EXPECT_EQ(read(ready[0], &child, sizeof(child)), (ssize_t) sizeof(child));
    EXPECT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    EXPECT_EQ(waitpid(overhold, &status, 0), overhold);
    EXPECT_EQ(waitpid(child, &status, 0), child);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(OverholdDeath, ChildSeesItsOverholdDie)
{
    EXPECT_EQ(child_status_after_overhold_death(WAKE_EXIT_ON_OVERHOLD_DEATH), 1)
        << "the wait ends the process";
    EXPECT_EQ(child_status_after_overhold_death(WAKE_OVERHOLD_DEATH), 42)
        << "the wait reports the death";
}

TEST(OverholdDeath, WaitOfAChildMustWatchTheOverholdOneWay)
{
    ForkedChild child([](ForkedChild &parent) {
        InitOverholdDeathWatch();
        IsUnderOverhold = true;
        prepare_process_for_waits();
        int failures = 0;
        for (int flags : {WAKE_OVERHOLD_DEATH | WAKE_EXIT_ON_OVERHOLD_DEATH, 0}) {
            ErrorData *error = capture_error([flags] {
                WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT | flags, 0, PMSIGNAL_TEST_WAIT);
            });
            if (error == nullptr || strcmp(error->message, "cannot remove overhold death event"))
                failures++;
        }
        /* Alive: the watch reports nothing, the timeout passes. */
        ResetLatch(MyLatch);
        if (WaitLatch(MyLatch, WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_OVERHOLD_DEATH, 10,
                      PMSIGNAL_TEST_WAIT) != WAKE_TIMEOUT)
            failures++;
        return failures;
    });
    EXPECT_EQ(child.wait(), 0);
}

} // namespace
