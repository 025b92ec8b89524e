/*
 * Tests of background-worker registration and of the shared slots, with the test process
 * playing both the registering server process and the overhold that takes the registration,
 * starts the worker and sees it end.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <csignal>
#include <string>

#include "libzk/zksignal.h"
#include "miscadmin.h"
#include "overhold/bgworker.h"
#include "storage/pmsignal.h"
#include "utils/guc_vars.h"

#include "error_capture.h"
#include "test_shmem.h"

namespace {

volatile sig_atomic_t bgworker_test_usr1 = 0;

void
bgworker_test_note_usr1(int signo)
{
    bgworker_test_usr1 = bgworker_test_usr1 + 1;
}

/* Whether a SIGUSR1 (a notification) arrives within a second; counts it as seen. */
bool
bgworker_test_notified(void)
{
    for (int i = 0; i < 1000 && bgworker_test_usr1 == 0; i++) {
        qz_usleep(1000);
        CHECK_FOR_INTERRUPTS();
    }
    bool seen = bgworker_test_usr1 > 0;
    bgworker_test_usr1 = 0;
    return seen;
}

BackgroundWorker
bgworker_test_worker(const char *name, int restart_interval, int flags = WORKER_SHMEM_ACCESS)
{
    BackgroundWorker worker;
    memset(&worker, 0, sizeof(worker));
    strlcpy(worker.worker_name, name, BGW_MAXLEN);
    strlcpy(worker.library_name, "norvex", BGW_LIBRARY_LEN);
    strlcpy(worker.function_name, "ParallelWorkerMain", BGW_MAXLEN);
    worker.flags = flags;
    worker.start_time = START_AT_RECOVERY_FINISHED;
    worker.restart_interval = restart_interval;
    worker.notify_pid = getpid();
    return worker;
}

RegisteredWorker *
bgworker_test_registration(const char *name)
{
    dring_iter iter;
    dring_foreach(iter, &BackgroundWorkerList)
    {
        RegisteredWorker *rw = dring_container(RegisteredWorker, link, iter.cur);
        if (strcmp(rw->worker.worker_name, name) == 0)
            return rw;
    }
    return nullptr;
}

class BackgroundWorkerSlots : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        shmem_.take_process_entry();
        saved_parallel_ = max_parallel_workers;
        zksignal_be(SIGUSR1, bgworker_test_note_usr1);
        bgworker_test_usr1 = 0;
        OverholdPid = getpid();
    }
    void TearDown() override
    {
        IsUnderOverhold = false;
        OverholdPid = 0;
        max_parallel_workers = saved_parallel_;
        zksignal_be(SIGUSR1, SIG_IGN);
    }

    /* Registers as a server process would, and lets the overhold take the change. */
    BgWorkerHandle *register_dynamic(BackgroundWorker worker, bool overhold_accepts = true)
    {
        BgWorkerHandle *handle = nullptr;
        IsUnderOverhold = true;
        bool registered = RegisterDynamicBackgroundWorker(&worker, &handle);
        IsUnderOverhold = false;
        if (!registered)
            return nullptr;
        /* The overhold's signal comes to this process too: take it apart from notifications. */
        EXPECT_TRUE(bgworker_test_notified());
        EXPECT_TRUE(CheckOverholdSignal(OH_BACKGROUND_WORKER_CHANGE));
        BackgroundWorkerStateChange(overhold_accepts);
        return handle;
    }

    /*
     * The overhold's list outlives a segment, and a new segment places what it holds: each
     * test starts without registrations, before its segment is made.
     */
    bool list_cleared_ = (dring_init(&BackgroundWorkerList), true);
    TestSharedMemory shmem_{[] {
        TestShmemSettings settings;
        settings.max_worker_processes = 3;
        return settings;
    }()};

  private:
    int saved_parallel_;
};

TEST_F(BackgroundWorkerSlots, DynamicWorkerFromRegistrationToItsEnd)
{
    BgWorkerHandle *handle = register_dynamic(bgworker_test_worker("sweeper", RESTART_NEVER));
    ASSERT_NE(handle, nullptr);
    int pid = 0;
    EXPECT_EQ(GetBackgroundWorkerPid(handle, &pid), WORKER_NOT_YET_STARTED);

    RegisteredWorker *rw = bgworker_test_registration("sweeper");
    ASSERT_NE(rw, nullptr);
    EXPECT_STREQ(rw->worker.worker_type, "sweeper") << "the type defaults to the name";
    /* The test process is no child of an overhold: it cannot be told of changes. */
    EXPECT_EQ(rw->worker.notify_pid, 0);
    rw->worker.notify_pid = getpid();

    /* Started: the registrar learns the process id. */
    rw->pid = 31337;
    ReportBackgroundWorkerPID(rw);
    EXPECT_TRUE(bgworker_test_notified());
    EXPECT_EQ(GetBackgroundWorkerPid(handle, &pid), WORKER_STARTED);
    EXPECT_EQ(pid, 31337);
    EXPECT_STREQ(GetBackgroundWorkerTypeByPid(31337), "sweeper");
    EXPECT_EQ(GetBackgroundWorkerTypeByPid(31338), nullptr);

    /* It fails; never restarted, it is forgotten and the registrar told. */
    rw->pid = 0;
    rw->last_crash_time = GetCurrentTimestamp();
    ReportBackgroundWorkerExit(rw);
    EXPECT_TRUE(bgworker_test_notified());
    EXPECT_EQ(bgworker_test_registration("sweeper"), nullptr);
    EXPECT_EQ(GetBackgroundWorkerPid(handle, &pid), WORKER_STOPPED);
    EXPECT_EQ(WaitForBackgroundWorkerShutdown(handle), WORKER_STOPPED);

    /* The slot is reused: the old handle neither sees nor stops the new worker. */
    BgWorkerHandle *next = register_dynamic(bgworker_test_worker("next", 60));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->slot, handle->slot);
    EXPECT_NE(next->generation, handle->generation);
    EXPECT_EQ(GetBackgroundWorkerPid(handle, &pid), WORKER_STOPPED);
    IsUnderOverhold = true;
    TerminateBackgroundWorker(handle);
    IsUnderOverhold = false;
    EXPECT_FALSE(CheckOverholdSignal(OH_BACKGROUND_WORKER_CHANGE));
    BackgroundWorkerStateChange(true);
    EXPECT_EQ(GetBackgroundWorkerPid(next, &pid), WORKER_NOT_YET_STARTED);

    /* Stopping through the current handle: never started, it is stopped at once. */
    IsUnderOverhold = true;
    TerminateBackgroundWorker(next);
    IsUnderOverhold = false;
    EXPECT_TRUE(bgworker_test_notified()) << "the overhold is told";
    EXPECT_TRUE(CheckOverholdSignal(OH_BACKGROUND_WORKER_CHANGE));
    BackgroundWorkerStateChange(true);
    EXPECT_EQ(GetBackgroundWorkerPid(next, &pid), WORKER_STOPPED);
    RegisteredWorker *next_rw = bgworker_test_registration("next");
    ASSERT_NE(next_rw, nullptr);
    EXPECT_TRUE(next_rw->terminate);
}

TEST_F(BackgroundWorkerSlots, WorkerRegisteredDuringAStopIsFreedAtOnce)
{
    BgWorkerHandle *handle =
        register_dynamic(bgworker_test_worker("late", RESTART_NEVER), false);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(bgworker_test_notified()) << "the registrar is woken";
    EXPECT_EQ(bgworker_test_registration("late"), nullptr);
    int pid = 0;
    EXPECT_EQ(WaitForBackgroundWorkerStartup(handle, &pid), WORKER_STOPPED);

    /* The freed slot takes the next registration. */
    BgWorkerHandle *again = register_dynamic(bgworker_test_worker("again", RESTART_NEVER));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->slot, handle->slot);
}

TEST_F(BackgroundWorkerSlots, ParallelWorkersAndFreeSlotsAreCounted)
{
    max_parallel_workers = 1;
    int parallel = WORKER_SHMEM_ACCESS | WORKER_CLASS_PARALLEL;
    BgWorkerHandle *first = register_dynamic(bgworker_test_worker("p1", RESTART_NEVER, parallel));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(register_dynamic(bgworker_test_worker("p2", RESTART_NEVER, parallel)), nullptr)
        << "max_parallel_workers are registered and not yet freed";

    /* Once the first is forgotten its place is free again. */
    RegisteredWorker *rw = bgworker_test_registration("p1");
    ASSERT_NE(rw, nullptr);
    ForgetBackgroundWorker(rw);
    EXPECT_NE(register_dynamic(bgworker_test_worker("p3", RESTART_NEVER, parallel)), nullptr);

    /* Three slots in all: the fourth registration finds none. */
    EXPECT_NE(register_dynamic(bgworker_test_worker("w1", 5)), nullptr);
    EXPECT_NE(register_dynamic(bgworker_test_worker("w2", 5)), nullptr);
    EXPECT_EQ(register_dynamic(bgworker_test_worker("w3", 5)), nullptr);
}

TEST_F(BackgroundWorkerSlots, CrashRestartForgetsOnlyWorkersNeverRestarted)
{
    ASSERT_NE(register_dynamic(bgworker_test_worker("once", RESTART_NEVER)), nullptr);
    ASSERT_NE(register_dynamic(bgworker_test_worker("again", 3600)), nullptr);
    RegisteredWorker *again = bgworker_test_registration("again");
    ASSERT_NE(again, nullptr);
    again->last_crash_time = GetCurrentTimestamp();
    again->worker.notify_pid = 4242;

    /* Its notifier ends: it is no longer told of the worker. */
    BackgroundWorkerStopNotifications(4242);
    EXPECT_EQ(again->worker.notify_pid, 0);
    again->worker.notify_pid = 4243;

    ResetBackgroundWorkerCrashTimes();
    EXPECT_EQ(bgworker_test_registration("once"), nullptr);
    ASSERT_EQ(bgworker_test_registration("again"), again);
    EXPECT_EQ(again->last_crash_time, 0) << "started as soon as the new state allows";
    EXPECT_EQ(again->pid, 0);
    EXPECT_EQ(again->worker.notify_pid, 0);
    EXPECT_FALSE(bgworker_test_notified()) << "forgotten without notification";
}

TEST_F(BackgroundWorkerSlots, BadRegistrationsAreRefused)
{
    struct Case
    {
        const char *shows;
        int flags;
        BgWorkerStartTime start_time;
        int restart_interval;
        const char *message;
    } cases[] = {
        {"no shared memory", 0, START_AT_RECOVERY_FINISHED, 5,
         "background worker \"bad\": background workers without shared memory access are not "
         "supported"},
        {"database too early", WORKER_SHMEM_ACCESS | WORKER_DATABASE_CONNECTION,
         START_AT_OVERHOLD_START, 5,
         "background worker \"bad\": cannot request database access if starting at overhold "
         "start"},
        {"negative interval", WORKER_SHMEM_ACCESS, START_AT_RECOVERY_FINISHED, -2,
         "background worker \"bad\": invalid restart interval"},
        {"interval too long", WORKER_SHMEM_ACCESS, START_AT_RECOVERY_FINISHED, 86400001,
         "background worker \"bad\": invalid restart interval"},
        {"restarting parallel worker", WORKER_SHMEM_ACCESS | WORKER_CLASS_PARALLEL,
         START_AT_RECOVERY_FINISHED, 0,
         "background worker \"bad\": parallel workers may not be configured for restart"},
    };
    for (const Case &c : cases) {
        BackgroundWorker worker = bgworker_test_worker("bad", c.restart_interval, c.flags);
        worker.start_time = c.start_time;
        IsUnderOverhold = true;
        ErrorData *error =
            capture_error([&] { RegisterDynamicBackgroundWorker(&worker, nullptr); });
        IsUnderOverhold = false;
        ASSERT_NE(error, nullptr) << c.shows;
        EXPECT_STREQ(error->message, c.message) << c.shows;
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE) << c.shows;
        EXPECT_FALSE(CheckOverholdSignal(OH_BACKGROUND_WORKER_CHANGE)) << c.shows;
    }

    /* Static registration once the slots exist is a programming error. */
    bool saved_environment = IsOverholdEnvironment;
    IsOverholdEnvironment = true;
    BackgroundWorker worker = bgworker_test_worker("static", 5);
    worker.notify_pid = 0;
    ErrorData *error = capture_error([&] { RegisterBackgroundWorker(&worker); });
    IsOverholdEnvironment = saved_environment;
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot register background worker \"static\" after shmem init");

    /* A worker naming the server's library must name one of its entry points. */
    error = capture_error([] { LookupBackgroundWorkerFunction("norvex", "NoSuchEntry"); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "internal function \"NoSuchEntry\" not found");
    EXPECT_NE(LookupBackgroundWorkerFunction("norvex", "TablesyncWorkerMain"), nullptr);
}

} // namespace
