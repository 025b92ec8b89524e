/*
 * Tests of the background writer and the log writer after an ERROR inside their cycle: each
 * runs its real main function in a process forked from the test, on a test segment, and the
 * test watches what the process publishes (its wait event, the log code's sleeping flag, the
 * state of the buffer it failed to write) to see that it cleans up, pauses and starts its
 * loop afresh, without hibernating before the cycle counts allow.
 *
 * Two error sources: a data-file write that fails (a full disk, through the file-system call
 * table), and a log hook that refuses the report of a memory-context logging request, which
 * raises at the start of a cycle. Nothing else in the log writer's cycle raises an ERROR: its
 * writes and flushes run in a critical section, where a failure is a PANIC.
 *
 * The lower bounds on elapsed time only stand for cycle counts (each cycle sleeps its delay
 * at least); a loaded machine makes them longer, never shorter.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "../storage/storage_test_support.h"
#include "access/xlog.h"
#include "access/xlogctl.h"
#include "miscadmin.h"
#include "overhold/bgwriter.h"
#include "overhold/walwriter.h"
#include "storage/aio.h"
#include "storage/buf_internals.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/dsm.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/elog.h"
#include "utils/guc_vars.h"
#include "utils/resowner.h"
#include "utils/wait_event.h"

#include "forked_child.h"
#include "test_shmem.h"

namespace {

/* What the writer process and the test share, in a page mapped before the fork. */
struct WriterProbe
{
    volatile int fail_data_writes;  /* set by the test: data-file writes fail with ENOSPC */
    volatile int failed_writes;     /* writes refused so far */
    volatile int refuse_memory_log; /* set by the test: the log hook refuses that report once */
    volatile int errors_reported;   /* ERROR reports the process emitted */
    volatile int64 last_error_ms;   /* when the last one was emitted (monotonic clock) */
    char last_error[512];           /* its message and context */
};

WriterProbe *writer_probe = nullptr;

const Oid kWriterTestDatabase = 5;
const RelFileNumber kWriterTestRelation = 16384;
const int kWriterTestPoolSize = 16;
/* Where the reader process changes the page it dirties. */
const int kWriterTestMarkOffset = 300;

int64
writer_test_now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64) now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Whether a descriptor is open on a relation file (not on the log). */
bool
writer_test_is_data_file(int fd)
{
    char link[64];
    char target[MAXQZPATH];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length < 0)
        return false;
    target[length] = '\0';
    return strstr(target, "/base/") != nullptr;
}

ssize_t
writer_test_pwritev(int fd, const struct iovec *iov, int iovcnt, off_t offset)
{
    if (writer_probe->fail_data_writes && writer_test_is_data_file(fd)) {
        __atomic_fetch_add(&writer_probe->failed_writes, 1, __ATOMIC_SEQ_CST);
        errno = ENOSPC;
        return -1;
    }
    return default_file_system_calls.pwritev(fd, iov, iovcnt, offset);
}

/*
 * Records the process's ERROR reports; refuses, once when asked, the first line of a
 * memory-context logging request by raising an ERROR, as a module's log hook may.
 */
void
writer_test_log_hook(ErrorData *edata)
{
    if (edata->level >= ERROR) {
        std::string text = edata->message != nullptr ? edata->message : "";
        if (edata->context != nullptr)
            text += std::string(" | ") + edata->context;
        strlcpy(writer_probe->last_error, text.c_str(), sizeof(writer_probe->last_error));
        writer_probe->last_error_ms = writer_test_now_ms();
        __atomic_fetch_add(&writer_probe->errors_reported, 1, __ATOMIC_SEQ_CST);
        return;
    }
    if (writer_probe->refuse_memory_log && edata->message != nullptr &&
        strstr(edata->message, "logging memory contexts") != nullptr) {
        writer_probe->refuse_memory_log = 0;
        ereport(ERROR, errmsg("log hook refused the report"));
    }
}

/*
 * A writer process of the test: its main function runs in a forked process, as the overhold
 * would start it (but not as the overhold's child, so no child slot is needed). The
 * destructor stops it with a shutdown request, or kills it if it does not stop.
 */
class WriterProcess
{
  public:
    explicit WriterProcess(void (*main_function)(const void *, size_t))
    {
        fflush(stdout);
        fflush(stderr);
        pid_ = fork();
        if (pid_ == 0) {
            MyProcPid = getpid();
            on_exit_reset();
            dsm_detach_all();
            MyProc = nullptr;
            MyProcNumber = INVALID_PROC_NUMBER;
            IsUnderOverhold = false;
            prepare_process_for_waits();
            file_system_calls.pwritev = writer_test_pwritev;
            emit_log_hook = writer_test_log_hook;
            main_function(nullptr, 0);
            _exit(1); /* never reached: the main functions do not return */
        }
    }
    WriterProcess(const WriterProcess &) = delete;
    WriterProcess &operator=(const WriterProcess &) = delete;
    ~WriterProcess() { (void) stop(); }

    /* The process entry, once the process has taken it; null before. */
    QZPROC *entry() const { return AuxiliaryPidGetProc(pid_); }

    QZPROC *wait_for_entry()
    {
        for (int i = 0; i < 1000; i++) {
            if (QZPROC *proc = entry())
                return proc;
            qz_usleep(10000);
        }
        return nullptr;
    }

    uint32 wait_event() const
    {
        QZPROC *proc = entry();
        return proc == nullptr ? 0 : *(volatile uint32 *) &proc->waitEventInfo;
    }

    /* Asks the process to log its memory contexts (wakes it like any process signal). */
    bool request_memory_log() const
    {
        QZPROC *proc = entry();
        return proc != nullptr &&
               SendProcSignal(pid_, PSR_LOG_MEMORY_CONTEXT, GetNumberFromQZProc(proc)) == 0;
    }

    /* Its exit status: 0 for an orderly end after the shutdown request. */
    int stop()
    {
        if (stopped_)
            return status_;
        stopped_ = true;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1000; i++) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
                return status_;
            }
            qz_usleep(10000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status_ = -1;
        return status_;
    }

  private:
    pid_t pid_;
    bool stopped_ = false;
    int status_ = -1;
};

/* Polls a condition every millisecond; whether it held within the time given. */
template <typename Condition>
bool
writer_test_eventually(int milliseconds, Condition condition)
{
    int64 deadline = writer_test_now_ms() + milliseconds;
    while (!condition()) {
        if (writer_test_now_ms() > deadline)
            return false;
        qz_usleep(1000);
    }
    return true;
}

class WriterAfterError : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (GetConfigOption("huge_pages_status", true, false) == nullptr)
            InitializeGUCOptions();
        saved_nbuffers_ = NBuffers;
        saved_bgwriter_delay_ = BgWriterDelay;
        saved_wal_writer_delay_ = WalWriterDelay;
        saved_wal_level_ = wal_level;
        NBuffers = kWriterTestPoolSize;
        io_max_concurrency = -1;
        /* Standby snapshots are not what these tests watch. */
        wal_level = WAL_LEVEL_MINIMAL;

        writer_probe = (WriterProbe *) mmap(nullptr, sizeof(WriterProbe),
                                            PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                                            -1, 0);
        ASSERT_NE(writer_probe, MAP_FAILED);
        memset((void *) writer_probe, 0, sizeof(WriterProbe));

        ASSERT_EQ(mkdir("base", 0700), 0);
        ASSERT_EQ(mkdir("base/5", 0700), 0);
        shmem_ = new TestSharedMemory();
    }

    void TearDown() override
    {
        delete shmem_;
        munmap(writer_probe, sizeof(WriterProbe));
        writer_probe = nullptr;
        NBuffers = saved_nbuffers_;
        BgWriterDelay = saved_bgwriter_delay_;
        WalWriterDelay = saved_wal_writer_delay_;
        wal_level = saved_wal_level_;
    }

    /* Empty valid pages in the relation's file, from block first on, without the pool. */
    void add_blocks(BlockNumber first, BlockNumber count)
    {
        int fd = open(relation_path().c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        alignas(8) char page[BLCKSZ];
        PageInit(page, BLCKSZ, 0);
        for (BlockNumber block = first; block < first + count; block++)
            ASSERT_EQ(pwrite(fd, page, BLCKSZ, (off_t) block * BLCKSZ), BLCKSZ);
        close(fd);
    }

    std::string relation_path() const
    {
        return "base/" + std::to_string(kWriterTestDatabase) + "/" +
               std::to_string(kWriterTestRelation);
    }

    unsigned char file_byte(BlockNumber block, int offset) const
    {
        unsigned char byte = 0;
        int fd = open(relation_path().c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(pread(fd, &byte, 1, (off_t) block * BLCKSZ + offset), 1);
        close(fd);
        return byte;
    }

    /*
     * A server process that reads the given blocks in turn and unpins them, dirtying one of
     * them (unless InvalidBlockNumber) by a change that needs no log; the number of the
     * dirtied block's buffer comes back (-1 for none).
     */
    int read_blocks(BlockNumber first, BlockNumber count, BlockNumber dirty)
    {
        ForkedChild reader([first, count, dirty](ForkedChild &parent) {
            become_forked_server_process();
            InitFileAccess();
            smgrinit();
            InitSync();
            qzaio_init_backend();
            InitBufferManagerAccess();
            ResourceOwner owner = ResourceOwnerCreate(nullptr, "writer test reader");
            CurrentResourceOwner = owner;
            RelFileLocator locator = {DEFAULTTABLESPACE_OID, kWriterTestDatabase,
                                      kWriterTestRelation};
            int dirty_buffer = -1;
            for (BlockNumber block = first; block < first + count; block++) {
                Buffer buffer = ReadBufferWithoutRelcache(locator, MAIN_FORKNUM, block,
                                                          BRM_NORMAL, nullptr, true);
                if (block == dirty) {
                    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
                    BufferGetPage(buffer)[kWriterTestMarkOffset] = 0x5A;
                    MarkBufferDirty(buffer);
                    LockBuffer(buffer, BUF_LOCK_UNLOCK);
                    dirty_buffer = buffer - 1;
                }
                ReleaseBuffer(buffer);
            }
            ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, true, true);
            ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, true, true);
            ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, true, true);
            CurrentResourceOwner = nullptr;
            ResourceOwnerDelete(owner);
            smgrdestroyall();
            parent.send((uint64) (int64) dirty_buffer);
            return 0;
        });
        int buffer = (int) (int64) reader.receive();
        EXPECT_EQ(reader.wait(), 0);
        return buffer;
    }

    /*
     * Fills the pool and then reads one block more, so that the clock sweep passes over
     * every buffer: the dirtied one is then unpinned with usage count 0, the kind the
     * background writer cleans ahead of the sweep.
     */
    int fill_pool_dirtying(BlockNumber dirty)
    {
        add_blocks(0, kWriterTestPoolSize + 1);
        return read_blocks(0, kWriterTestPoolSize + 1, dirty);
    }

    int errors() const { return __atomic_load_n(&writer_probe->errors_reported, __ATOMIC_SEQ_CST); }

    TestSharedMemory *shmem_ = nullptr;
    ScratchWorkDir scratch_;

  private:
    int saved_nbuffers_ = 0;
    int saved_bgwriter_delay_ = 0;
    int saved_wal_writer_delay_ = 0;
    int saved_wal_level_ = 0;
};

TEST_F(WriterAfterError, BackgroundWriterSurvivesAFailedWriteAndHibernatesOnlyAfterTwoIdleCycles)
{
    const int delay = 100;
    BgWriterDelay = delay;
    int dirty_buffer = fill_pool_dirtying(8);
    ASSERT_GE(dirty_buffer, 0);
    BufferDesc *desc = GetBufferDescriptor(dirty_buffer);
    ASSERT_NE(BufStateRead(desc) & BUF_DIRTY, 0u);

    writer_probe->fail_data_writes = 1;
    WriterProcess writer(BackgroundWriterMain);
    ASSERT_NE(writer.wait_for_entry(), nullptr);

    /* The write fails; the report names the block, and the process goes on. */
    ASSERT_TRUE(writer_test_eventually(10000, [&] { return errors() >= 1; }));
    EXPECT_NE(strstr(writer_probe->last_error, "could not write"), nullptr)
        << writer_probe->last_error;
    EXPECT_NE(strstr(writer_probe->last_error, "writing block 8 of relation"), nullptr)
        << writer_probe->last_error;

    /* Within its pause it has let go of the buffer: no pin, no write in progress. */
    EXPECT_TRUE(writer_test_eventually(5000, [&] {
        uint32 state = BufStateRead(desc);
        return BUF_STATE_GET_REFCOUNT(state) == 0 && (state & BUF_IO_IN_PROGRESS) == 0;
    })) << "buffer state " << std::hex << BufStateRead(desc);
    EXPECT_NE(BufStateRead(desc) & BUF_DIRTY, 0u) << "a failed write leaves the page dirty";

    /* It tries again after the pause, and a failing cycle never leads to hibernation. */
    int64 first_error = writer_probe->last_error_ms;
    bool hibernated = false;
    ASSERT_TRUE(writer_test_eventually(10000, [&] {
        hibernated |= writer.wait_event() == WAIT_EVENT_BGWRITER_HIBERNATE;
        return errors() >= 2;
    }));
    EXPECT_GE(writer_probe->last_error_ms - first_error, 990) << "the pause after an error";
    EXPECT_FALSE(hibernated);

    /* The disk has room again: the retry writes the page, and the buffer is clean. */
    writer_probe->fail_data_writes = 0;
    ASSERT_TRUE(writer_test_eventually(10000, [&] {
        hibernated |= writer.wait_event() == WAIT_EVENT_BGWRITER_HIBERNATE;
        return (BufStateRead(desc) & BUF_DIRTY) == 0;
    }));
    EXPECT_EQ(file_byte(8, kWriterTestMarkOffset), 0x5A);
    int errors_before_sleep = errors();

    /*
     * The retry cycle, then two idle cycles, each sleeping its delay, before the long sleep:
     * not before the pause and three delays have passed since the last error.
     */
    ASSERT_TRUE(writer_test_eventually(10000, [&] {
        return writer.wait_event() == WAIT_EVENT_BGWRITER_HIBERNATE;
    }));
    EXPECT_FALSE(hibernated);
    EXPECT_GE(writer_test_now_ms() - writer_probe->last_error_ms, 1000 + 3 * delay - 5);
    EXPECT_EQ(errors(), errors_before_sleep);

    /* The next buffer allocation wakes it at once, well before its long sleep would end. */
    add_blocks(kWriterTestPoolSize + 1, 1);
    (void) read_blocks(kWriterTestPoolSize + 1, 1, InvalidBlockNumber);
    EXPECT_TRUE(writer_test_eventually(delay * 25, [&] {
        return writer.wait_event() != WAIT_EVENT_BGWRITER_HIBERNATE;
    })) << "the hibernating writer was not announced to the buffer allocation";

    EXPECT_EQ(writer.stop(), 0);
}

TEST_F(WriterAfterError, BackgroundWriterErrorAfterIdleCyclesStartsTheIdleCountAgain)
{
    /* Long enough a delay that one idle cycle more or less is seen beyond doubt. */
    const int delay = 300;
    BgWriterDelay = delay;
    (void) fill_pool_dirtying(InvalidBlockNumber);

    WriterProcess writer(BackgroundWriterMain);
    ASSERT_NE(writer.wait_for_entry(), nullptr);
    /* Its first cycle cleans a whole lap after the allocations; then it is idle. */
    ASSERT_TRUE(writer_test_eventually(10000, [&] {
        return writer.wait_event() == WAIT_EVENT_BGWRITER_HIBERNATE;
    }));

    /*
     * Woken from the long sleep after idle cycles, it fails at the start of the next cycle.
     * Had it kept the idle cycles before the error, one idle cycle after it would do.
     */
    writer_probe->refuse_memory_log = 1;
    ASSERT_TRUE(writer.request_memory_log());
    ASSERT_TRUE(writer_test_eventually(10000, [&] { return errors() >= 1; }));
    EXPECT_STREQ(writer_probe->last_error, "log hook refused the report");

    bool left_long_sleep = false;
    ASSERT_TRUE(writer_test_eventually(10000, [&] {
        uint32 event = writer.wait_event();
        left_long_sleep |= event != WAIT_EVENT_BGWRITER_HIBERNATE;
        return left_long_sleep && event == WAIT_EVENT_BGWRITER_HIBERNATE;
    }));
    EXPECT_GE(writer_test_now_ms() - writer_probe->last_error_ms, 1000 + 2 * delay - 5)
        << "hibernated before two idle cycles after the error";
    EXPECT_EQ(errors(), 1);

    EXPECT_EQ(writer.stop(), 0);
}

bool
writer_test_log_writer_sleeping(void)
{
    SpinLockAcquire(&XLogCtl->info_lock);
    bool sleeping = XLogCtl->walwriter_sleeping;
    SpinLockRelease(&XLogCtl->info_lock);
    return sleeping;
}

TEST_F(WriterAfterError, LogWriterStartsAgainWithFiftyCyclesBeforeHibernating)
{
    const int delay = 10;
    WalWriterDelay = delay;

    WriterProcess writer(WalWriterMain);
    QZPROC *entry = writer.wait_for_entry();
    ASSERT_NE(entry, nullptr);
    /* It publishes its number, where commits find its latch. */
    EXPECT_TRUE(writer_test_eventually(10000, [&] {
        return *(volatile ProcNumber *) &ProcGlobal->walWriterProcNumber ==
               GetNumberFromQZProc(entry);
    }));

    /* Nothing to flush: after 49 idle cycles it tells the log code that it sleeps. */
    int64 started = writer_test_now_ms();
    ASSERT_TRUE(writer_test_eventually(10000, writer_test_log_writer_sleeping));
    EXPECT_GE(writer_test_now_ms() - started, 49 * delay - 5);

    /* An error in the cycle that the request wakes it for. */
    writer_probe->refuse_memory_log = 1;
    ASSERT_TRUE(writer.request_memory_log());
    ASSERT_TRUE(writer_test_eventually(10000, [&] { return errors() >= 1; }));
    EXPECT_STREQ(writer_probe->last_error, "log hook refused the report");

    /* Starting afresh it is awake, and says so, until 49 idle cycles have passed again. */
    ASSERT_TRUE(writer_test_eventually(10000, [] { return !writer_test_log_writer_sleeping(); }))
        << "the log writer still announces that it sleeps after the error";
    int64 awake = writer_test_now_ms();
    EXPECT_GE(awake - writer_probe->last_error_ms, 990) << "the pause after an error";
    ASSERT_TRUE(writer_test_eventually(10000, writer_test_log_writer_sleeping));
    EXPECT_GE(writer_test_now_ms() - awake, 49 * delay - 5);
    EXPECT_EQ(errors(), 1);

    EXPECT_EQ(writer.stop(), 0);
}

} /* namespace */
