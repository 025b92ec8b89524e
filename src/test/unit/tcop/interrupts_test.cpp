/*
 * interrupts_test.cpp
 *    Servicing of interrupts: which of two fired timers a cancel reports, cancels while
 *    idle or while held, recovery conflicts (cancel, re-arm under a hold, termination),
 *    termination during authentication, the idle timeouts, and the quit handler's exit.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "access/xact.h"
#include "../access/xact_test_support.h"
#include "error_capture.h"
#include "libzk/zkcomm.h"
#include "miscadmin.h"
#include "port/process.h"
#include "storage/ipc.h"
#include "storage/procsignal.h"
#include "tcop/tcopprot.h"
#include "utils/guc_vars.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"

namespace {

void
cancel_fired(void)
{
    QueryCancelPending = true;
    InterruptPending = true;
}

/* Runs the interrupt check; the text of the ERROR it raised, "" when none. */
std::string
check_interrupts()
{
    ErrorData *error = capture_error([]() { CHECK_FOR_INTERRUPTS(); });
    if (error == nullptr)
        return "";
    return std::string(unpack_sql_state(error->sqlstate)) + " " + error->message +
           (error->detail ? std::string(" | ") + error->detail : "");
}

class InterruptsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitializeTimeouts();
        RegisterTimeout(TIMEOUT_LOCK, cancel_fired);
        RegisterTimeout(TIMEOUT_STATEMENT, cancel_fired);
        reading_command = false;
    }

    void TearDown() override
    {
        disable_all_timeouts(false);
        QueryCancelPending = false;
        InterruptPending = false;
        QueryCancelHoldoffCount = 0;
        reading_command = false;
        AbortOutOfAnyTransaction();
    }

    TransactionSession session_;

    /* Waits, at dispatch points, until the timers that are due have fired. */
    void wait_for_timers()
    {
        for (int i = 0; i < 200 && !QueryCancelPending; i++)
            qz_usleep(1000);
        qz_usleep(20 * 1000);
    }
};

TEST_F(InterruptsTest, CancelReportsTheTimerThatFiredFirst)
{
    struct Case
    {
        const char *what;
        int lock_ms;      /* from a common start; -1 not armed */
        int statement_ms;
        bool reading;
        const char *expected;
    } cases[] = {
        {"both at once: the lock timeout", 5, 5, false,
         "55P03 canceling statement due to lock timeout"},
        {"statement first", 30, 5, false, "57014 canceling statement due to statement timeout"},
        {"lock first", 5, 30, false, "55P03 canceling statement due to lock timeout"},
        {"only the statement timer", -1, 5, false,
         "57014 canceling statement due to statement timeout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TimestampTz start = GetCurrentTimestamp();
        if (c.lock_ms >= 0)
            enable_timeout_at(TIMEOUT_LOCK, start + c.lock_ms * 1000);
        if (c.statement_ms >= 0)
            enable_timeout_at(TIMEOUT_STATEMENT, start + c.statement_ms * 1000);
        qz_usleep(40 * 1000);
        wait_for_timers();
        EXPECT_EQ(check_interrupts(), c.expected);
        /* Both indicators were reset: a later plain cancel is a user request. */
        cancel_fired();
        EXPECT_EQ(check_interrupts(), "57014 canceling statement due to user request");
        disable_all_timeouts(false);
    }
}

TEST_F(InterruptsTest, CancelWhileIdleIsForgottenAndWhileHeldWaits)
{
    reading_command = true;
    cancel_fired();
    EXPECT_EQ(check_interrupts(), "");
    EXPECT_FALSE(QueryCancelPending) << "the idle cancel is dropped, not kept for later";
    reading_command = false;
    EXPECT_EQ(check_interrupts(), "");

    HOLD_CANCEL_INTERRUPTS();
    cancel_fired();
    EXPECT_EQ(check_interrupts(), "");
    EXPECT_TRUE(QueryCancelPending);
    EXPECT_TRUE(InterruptPending) << "the next safe point must look again";
    RESUME_CANCEL_INTERRUPTS();
    EXPECT_EQ(check_interrupts(), "57014 canceling statement due to user request");

    /* Held interrupts service nothing at all. */
    HOLD_INTERRUPTS();
    cancel_fired();
    EXPECT_EQ(check_interrupts(), "");
    RESUME_INTERRUPTS();
    EXPECT_EQ(check_interrupts(), "57014 canceling statement due to user request");
}

TEST_F(InterruptsTest, RecoveryConflictCancelsTheStatementOrWaitsForTheHold)
{
    const std::string cancel = "40001 canceling statement due to conflict with recovery | ";

    /* Outside a transaction a snapshot conflict has nothing to cancel. */
    HandleRecoveryConflictInterrupt(PSR_CONFLICT_SNAPSHOT);
    EXPECT_EQ(check_interrupts(), "");

    StartTransactionCommand();
    HandleRecoveryConflictInterrupt(PSR_CONFLICT_SNAPSHOT);
    EXPECT_EQ(check_interrupts(),
              cancel + "User query might have needed to see row versions that must be removed.");

    HOLD_CANCEL_INTERRUPTS();
    HandleRecoveryConflictInterrupt(PSR_CONFLICT_LOCK);
    EXPECT_EQ(check_interrupts(), "");
    EXPECT_TRUE(InterruptPending) << "re-armed";
    RESUME_CANCEL_INTERRUPTS();
    EXPECT_EQ(check_interrupts(), cancel + "User was holding a relation lock for too long.");
    EXPECT_EQ(check_interrupts(), "") << "handled once";
}

using InterruptsDeathTest = InterruptsTest;

TEST_F(InterruptsDeathTest, ConditionsThatEndTheSession)
{
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        const char *pattern;
    } cases[] = {
        {"a conflict while idle in a transaction terminates",
         []() {
             StartTransactionCommand();
             reading_command = true;
             HandleRecoveryConflictInterrupt(PSR_CONFLICT_SNAPSHOT);
         },
         "terminating connection due to conflict with recovery"},
        {"a database conflict always terminates",
         []() { HandleRecoveryConflictInterrupt(PSR_CONFLICT_DATABASE); },
         "57P04.*terminating connection due to conflict with recovery|terminating connection "
         "due to conflict with recovery"},
        {"termination during authentication",
         []() {
             ClientAuthInProgress = true;
             ProcDiePending = true;
             InterruptPending = true;
         },
         "canceling authentication due to timeout"},
        {"termination of a session",
         []() {
             ProcDiePending = true;
             InterruptPending = true;
         },
         "terminating connection due to administrator command"},
        {"idle-in-transaction timeout",
         []() {
             IdleInTransactionSessionTimeout = 10;
             IdleInTransactionSessionTimeoutPending = true;
             InterruptPending = true;
         },
         "terminating connection due to idle-in-transaction timeout"},
        {"idle-session timeout",
         []() {
             IdleSessionTimeout = 10;
             IdleSessionTimeoutPending = true;
             InterruptPending = true;
         },
         "terminating connection due to idle-session timeout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                MyProcPid = getpid();
                on_exit_reset();
                c.arrange();
                CHECK_FOR_INTERRUPTS();
                _exit(0);
            },
            ::testing::ExitedWithCode(1), c.pattern);
    }
}

TEST_F(InterruptsTest, TimeoutFlagsOfSettingsTurnedOffAreIgnored)
{
    IdleInTransactionSessionTimeout = 0;
    IdleInTransactionSessionTimeoutPending = true;
    TransactionTimeout = 0;
    TransactionTimeoutPending = true;
    InterruptPending = true;
    EXPECT_EQ(check_interrupts(), "");
    EXPECT_FALSE(IdleInTransactionSessionTimeoutPending);
    EXPECT_FALSE(TransactionTimeoutPending);
}

void
exit_callback(int code, Datum arg)
{
    int fd = (int) DatumGetInt32(arg);
    (void) write(fd, "x", 1);
}

TEST(Quickdie, ExitsWithStatusTwoAndNoExitCallbacks)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        MyProcPid = getpid();
        on_exit_reset();
        on_proc_exit(exit_callback, Int32GetDatum(pipe_ends[1]));
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        quickdie(SIGQUIT);
    }
    close(pipe_ends[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    char byte;
    EXPECT_EQ(read(pipe_ends[0], &byte, 1), 0) << "an exit callback ran";
    close(pipe_ends[0]);
}

} // namespace
