/*
 * win32_shmem_test.cpp
 *    The main shared-memory segment and the semaphores: a child started by fork and exec
 *    maps the segment at its creator's address; a second creation is refused while any
 *    process still uses the segment and allowed once the last one has gone; the
 *    reservation and mapping refuse an address that is taken; semaphores between processes,
 *    with a signal handler run while one waits.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/mman.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/qz_sema.h"
#include "storage/qz_shmem.h"
#include "utils/guc.h"

#include "error_capture.h"
#include "program_runner.h"
#include "shmem_child.h"
#include "test_install.h"
#include "scratch_root.h"

namespace {

const Size SEGMENT_SIZE = 1024 * 1024 + 100;

std::string
address_text(void *address)
{
    char text[32];
    snprintf(text, sizeof(text), "%llx", (unsigned long long) (uintptr_t) address);
    return text;
}

/* A child of this process: its id and the pipes to its standard input and output. */
struct Child
{
    pid_t pid = -1;
    int to_child = -1;
    FILE *from_child = nullptr;
};

/* Starts shmem_child by fork and exec; the segment's descriptors pass through exec. */
Child
start_child(const char *mode)
{
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);

    std::string fd = std::to_string(UsedShmemSegID);
    std::string address = address_text(UsedShmemSegAddr);
    std::string protective = address_text(ShmemProtectiveRegion);

    std::string program = build_file(SHMEM_CHILD_PROGRAM);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        /* As the child launcher does: only a server child gets the segment's descriptors. */
        qzwin32_inherit_child_descriptors();
        execl(program.c_str(), program.c_str(), mode, fd.c_str(), address.c_str(),
              protective.c_str(), (char *) nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    child.to_child = in[1];
    child.from_child = fdopen(out[0], "r");
    return child;
}

/* Ends the child's input and returns its exit status (-1 when a signal ended it). */
int
finish_child(Child &child)
{
    if (child.to_child >= 0)
        close(child.to_child);
    int status = 0;
    EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
    if (child.from_child != nullptr)
        fclose(child.from_child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramResult
run_creator(const std::string &data_directory)
{
    ProgramOptions options;
    options.environment.push_back("QZ_TEST_DATADIR=" + data_directory);
    return run_program(build_file(SHMEM_CHILD_PROGRAM), {"create"}, options);
}

template <typename Condition>
bool
eventually(Condition condition)
{
    for (int i = 0; i < 5000 && !condition(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

class SharedMemory : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[256];
        make_scratch_dir_into("qz_shmem_test_", pattern, sizeof(pattern));
        data_directory_ = pattern;
        saved_data_dir_ = DataDir;
        DataDir = (char *) data_directory_.c_str();
        InitializeGUCOptions();
        QZSharedMemoryRetryDelay = 10000;
    }
    void TearDown() override
    {
        QZSharedMemoryDetach();
        on_exit_reset();
        DataDir = saved_data_dir_;
        QZSharedMemoryRetryDelay = 1000000L;
        std::string lock = data_directory_ + "/" QZ_SHMEM_LOCK_FILE;
        unlink(lock.c_str());
        rmdir(data_directory_.c_str());
    }

    QZShmemHeader *create(Size size = SEGMENT_SIZE)
    {
        QZShmemHeader *shim = nullptr;
        QZShmemHeader *header = QZSharedMemoryCreate(size, &shim);
        EXPECT_EQ(shim, header);
        return header;
    }

    std::string data_directory_;
    char *saved_data_dir_ = nullptr;
};

TEST_F(SharedMemory, CreationFillsTheHeader)
{
    QZShmemHeader *header = create();

    ASSERT_NE(header, nullptr);
    EXPECT_EQ((void *) header, UsedShmemSegAddr);
    EXPECT_GE(UsedShmemSegID, 0);
    EXPECT_NE(ShmemProtectiveRegion, nullptr);
    EXPECT_EQ(header->magic, QZShmemMagic);
    EXPECT_EQ(header->creatorPID, getpid());
    EXPECT_EQ(header->totalsize, SEGMENT_SIZE);
    EXPECT_EQ(header->freeoffset, sizeof(QZShmemHeader));
    EXPECT_EQ(header->dsm_control, 0u);
    EXPECT_EQ(header->index, nullptr);
    static_assert(sizeof(QZShmemHeader) == 40, "the header's layout is shared");
    static_assert(offsetof(QZShmemHeader, dsm_control) == 24, "the header's layout is shared");
    static_assert(offsetof(QZShmemHeader, index) == 32, "the header's layout is shared");

    /* The whole segment is there, zeroed, up to its last byte. */
    char *last = (char *) header + SEGMENT_SIZE - 1;
    EXPECT_EQ(*last, 0);
    *last = 'x';
    EXPECT_STREQ(GetConfigOption("huge_pages_status", false, false), "off");
    EXPECT_TRUE(QZSharedMemoryIsInUse(0, 0));

    QZSharedMemoryDetach();
    EXPECT_EQ(UsedShmemSegAddr, nullptr);
    EXPECT_EQ(UsedShmemSegID, -1);
    EXPECT_EQ(ShmemProtectiveRegion, nullptr);
    EXPECT_FALSE(QZSharedMemoryIsInUse(0, 0));
}

/*
 * The whole life of a segment between processes: a child started by exec maps it at its
 * creator's address and sees its writes; while it is attached, nobody may create a new
 * segment for this data directory, even with the creator gone; once it has exited, one can.
 */
TEST_F(SharedMemory, ChildAttachesAndKeepsOthersFromCreating)
{
    void *address = create();
    ChildExchange *exchange = child_exchange(address);
    exchange->parent_pattern = 0x1234ABCD;

    Child child = start_child("attach");
    char line[128] = "";
    ASSERT_NE(fgets(line, sizeof(line), child.from_child), nullptr);
    char expected[64];
    snprintf(expected, sizeof(expected), "attached %p\n", address);
    EXPECT_STREQ(line, expected) << "mapped at exactly the creator's address";
    EXPECT_EQ(exchange->child_reply, child_answer(0x1234ABCD)) << "and the creator sees its writes";
    EXPECT_EQ(exchange->segment_close_on_exec, 1u) << "what the child runs does not inherit it";

    QZSharedMemoryDetach();
    EXPECT_TRUE(QZSharedMemoryIsInUse(0, 0)) << "the child still holds it";

    ProgramResult refused = run_creator(data_directory_);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("FATAL:  pre-existing shared memory block is still in use"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("HINT:  Check if there are any old server processes still "
                               "running, and terminate them."),
              std::string::npos)
        << refused.err;

    EXPECT_EQ(finish_child(child), 0);
    EXPECT_FALSE(QZSharedMemoryIsInUse(0, 0));
    ProgramResult created = run_creator(data_directory_);
    EXPECT_EQ(created.exit_status, 0) << created.err;
    EXPECT_EQ(created.out, "created\n");
}

/*
 * A command the server runs (an archive command, say) inherits neither descriptor: a
 * process it leaves behind does not keep the segment in use. A server child started by
 * fork and exec does (above).
 */
TEST_F(SharedMemory, CommandRunByTheServerDoesNotHoldTheSegment)
{
    create();
    std::string pid_file = data_directory_ + "/left_behind.pid";
    std::string command = "sleep 30 </dev/null >/dev/null 2>&1 & echo $! > " + pid_file;
    ASSERT_EQ(system(command.c_str()), 0);
    pid_t left_behind = 0;
    ASSERT_TRUE(eventually([&] {
        FILE *file = fopen(pid_file.c_str(), "r");
        if (file == nullptr)
            return false;
        int scanned = fscanf(file, "%d", &left_behind);
        fclose(file);
        return scanned == 1;
    }));

    QZSharedMemoryDetach();
    EXPECT_FALSE(QZSharedMemoryIsInUse(0, 0)) << "although the command's process still runs";
    EXPECT_EQ(kill(left_behind, 0), 0);

    kill(left_behind, SIGKILL);
    unlink(pid_file.c_str());
}

/* A process that dies without any clean-up stops using the segment all the same. */
TEST_F(SharedMemory, CrashedChildStopsUsingTheSegment)
{
    create();
    Child child = start_child("attach");
    char line[128] = "";
    ASSERT_NE(fgets(line, sizeof(line), child.from_child), nullptr);
    QZSharedMemoryDetach();
    EXPECT_TRUE(QZSharedMemoryIsInUse(0, 0));

    kill(child.pid, SIGKILL);
    EXPECT_EQ(finish_child(child), -1);
    EXPECT_FALSE(QZSharedMemoryIsInUse(0, 0));
    ProgramResult created = run_creator(data_directory_);
    EXPECT_EQ(created.exit_status, 0) << created.err;
    EXPECT_EQ(created.out, "created\n");
}

/* A child that does not use the segment lets go of it: it does not keep it in use. */
TEST_F(SharedMemory, ChildThatDoesNotAttachReleasesTheSegment)
{
    create();
    Child child = start_child("release");
    char line[128] = "";
    ASSERT_NE(fgets(line, sizeof(line), child.from_child), nullptr);
    EXPECT_STREQ(line, "released\n");
    QZSharedMemoryDetach();
    EXPECT_FALSE(QZSharedMemoryIsInUse(0, 0)) << "although the child is still running";
    EXPECT_EQ(finish_child(child), 0);
}

/* A child refuses an address that something else already occupies. */
TEST_F(SharedMemory, TakenAddressIsReportedNotMappedElsewhere)
{
    create();
    void *address = UsedShmemSegAddr;

    /* In this process the protective region and the segment occupy both ranges. */
    EXPECT_FALSE(qzwin32_ReserveSharedMemoryRegion());
    void *protective = ShmemProtectiveRegion;
    ShmemProtectiveRegion = nullptr;
    EXPECT_FALSE(qzwin32_ReserveSharedMemoryRegion());
    ShmemProtectiveRegion = protective;
    EXPECT_EQ(*(int32 *) address, QZShmemMagic) << "the mapping there is untouched";

    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            QZSharedMemoryReAttach();
            _exit(0);
        },
        testing::ExitedWithCode(1), "could not reattach to shared memory \\(key=.*, addr=.*\\)");
}

TEST_F(SharedMemory, HugePagesAndTheirSize)
{
    Size size = 1;
    int flags = 1;
    GetHugePageSize(&size, &flags);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(flags, 0);

    ErrorData *error = capture_error(
        [] { SetConfigOption("huge_page_size", "2048", QZC_OVERHOLD, QZC_S_ARGV); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->detail, "\"huge_page_size\" must be 0 on this platform.");
    SetConfigOption("huge_page_size", "0", QZC_OVERHOLD, QZC_S_ARGV);

    SetConfigOption("huge_pages", "on", QZC_OVERHOLD, QZC_S_ARGV);
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            create();
            _exit(0);
        },
        testing::ExitedWithCode(1), "the processor does not support large pages");
    SetConfigOption("huge_pages", "try", QZC_OVERHOLD, QZC_S_ARGV);
    EXPECT_NE(create(), nullptr);
}

TEST_F(SharedMemory, SemaphoreResetTryLockAndCapacity)
{
    create();
    EXPECT_EQ(QZSemaphoreShmemSize(100), 0u);
    QZReserveSemaphores(2);
    QZSemaphore first = QZSemaphoreCreate();
    QZSemaphore second = QZSemaphoreCreate();
    EXPECT_NE(first, second);

    /* Count 1 at creation, 3 after two unlocks; reset takes it to 0. */
    QZSemaphoreUnlock(first);
    QZSemaphoreUnlock(first);
    QZSemaphoreReset(first);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(QZSemaphoreTryLock(first));
    EXPECT_EQ(errno, EAGAIN);

    EXPECT_TRUE(QZSemaphoreTryLock(second));
    QZSemaphoreUnlock(second);
    QZSemaphoreLock(second);
    EXPECT_FALSE(QZSemaphoreTryLock(second));

    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            QZSemaphoreCreate();
        },
        testing::KilledBySignal(SIGABRT), "too many semaphores created");
}

/* A signal handler that fails while a semaphore wait serves it leaves the count alone. */
void
fail_in_handler(int signo)
{
    elog(ERROR, "handler failed");
}

TEST_F(SharedMemory, ErrorFromAHandlerDuringASemaphoreWait)
{
    qzwin32_signal_initialize();
    create();
    QZReserveSemaphores(1);
    QZSemaphore semaphore = QZSemaphoreCreate();
    QZSemaphoreReset(semaphore);

    ZkSigaction action = {fail_in_handler, 0, 0};
    zksigaction(SIGUSR1, &action, nullptr);
    kill(getpid(), SIGUSR1);
    ErrorData *error = capture_error([&] { QZSemaphoreLock(semaphore); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "handler failed");
    EXPECT_FALSE(QZSemaphoreTryLock(semaphore)) << "no count was added or taken";

    /* The same with the signal arriving during the wait, from another thread. */
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qz_queue_signal(SIGUSR1);
    });
    error = capture_error([&] { QZSemaphoreLock(semaphore); });
    sender.join();
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(QZSemaphoreTryLock(semaphore));

    /* And the next wait works. */
    QZSemaphoreUnlock(semaphore);
    QZSemaphoreLock(semaphore);
    EXPECT_FALSE(QZSemaphoreTryLock(semaphore));
    qzwin32_signal_initialize();
}

/*
 * A process blocked on its semaphore runs a signal's handler while it waits, keeps waiting,
 * and is woken by another process's unlock.
 */
TEST_F(SharedMemory, SemaphoreWaitBetweenProcesses)
{
    void *address = create();
    QZReserveSemaphores(1);
    QZSemaphore semaphore = QZSemaphoreCreate();
    ASSERT_EQ(semaphore, 0);
    QZSemaphoreReset(semaphore);
    ChildExchange *exchange = child_exchange(address);

    Child child = start_child("semaphore");
    ASSERT_TRUE(eventually([&] { return __atomic_load_n(&exchange->ready, __ATOMIC_SEQ_CST); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    ASSERT_EQ(qzkill(child.pid, SIGUSR1), 0);
    EXPECT_TRUE(
        eventually([&] { return __atomic_load_n(&exchange->handler_ran, __ATOMIC_SEQ_CST); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(__atomic_load_n(&exchange->acquired, __ATOMIC_SEQ_CST), 0u) << "still waiting";

    QZSemaphoreUnlock(semaphore);
    EXPECT_EQ(finish_child(child), 0);
    EXPECT_EQ(exchange->acquired, 1u);
    EXPECT_FALSE(QZSemaphoreTryLock(semaphore)) << "the child took the one count";
}

} // namespace
