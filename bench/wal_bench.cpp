/*
 * wal_bench.cpp
 *    The log's write path.
 *
 *  - InsertSmallRecord/1 and /8: records of 40 bytes of main data inserted by one process,
 *    and by eight at once (each inserting the same count; the time is the wall time of the
 *    whole, items are all eight processes' records). Buffers are written out as they wrap,
 *    into segments that exist beforehand (what recycling gives a running server).
 *  - CommitFlush: a commit-sized record (100 bytes) inserted and flushed by "fdatasync",
 *    against Fdatasync: one 8 KB write and fdatasync of a file on the same disk, the floor
 *    any flush pays.
 *  - CRC-32C of 8 KB buffers is in crc32c_bench (three streams against one).
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "norvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "common/dirutils.h"
#include "../src/test/unit/support/test_shmem.h"

namespace {

/* A data directory of its own on the disk of the working directory, and the log's state. */
class BenchLog
{
public:
    /* Segments 1 .. prebuilt exist beforehand, as recycling provides them in steady state. */
    explicit BenchLog(int segment_size, int prebuilt = 0)
    {
        if (GetConfigOption("huge_pages_status", true, false) == nullptr)
            InitializeGUCOptions();
        wal_segment_size = segment_size;
        XLOGbuffers = 512;
        wal_sync_method = WAL_SYNC_METHOD_FDATASYNC;
        char pattern[] = "wal_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr || getcwd(previous_, sizeof(previous_)) == nullptr)
            abort();
        directory_ = pattern;
        if (chdir(pattern) != 0 || mkdir(XLOGDIR, 0700) != 0)
            abort();
        TestShmemSettings settings;
        settings.max_connections = 20;
        shmem_ = new TestSharedMemory(settings);
        shmem_->take_process_entry();
        SetInstallXLogFileSegmentActive();
        for (int segno = 1; segno <= prebuilt; segno++)
            close(XLogFileInit(segno, 1));
        XLogStartInsertionAt((XLogRecPtr) segment_size + SizeOfXLogLongPHD, 1);
        InitXLogInsert();
    }

    ~BenchLog()
    {
        delete shmem_;
        if (chdir(previous_) != 0)
            abort();
        rmtree(directory_.c_str(), true);
    }

private:
    char previous_[MAXQZPATH];
    std::string directory_;
    TestSharedMemory *shmem_;
};

void
insert_small_records(int count)
{
    static const char data[40] = {0};
    for (int i = 0; i < count; i++) {
        XLogBeginInsert();
        XLogRegisterData(data, sizeof(data));
        XLogInsert(20, 0x10);
    }
}

/* Rounds the inserting processes run together: the round number and the finished count. */
struct Rounds
{
    alignas(128) volatile int round;
    alignas(128) volatile int finished;
};

void
InsertSmallRecord(benchmark::State &state)
{
    const int processes = (int) state.range(0);
    const int per_process = 100000;
    /* Two rounds of eight processes write about 115 MB of log. */
    BenchLog log(16 * 1024 * 1024, 10);
    Rounds *rounds = (Rounds *) mmap(nullptr, sizeof(Rounds), PROT_READ | PROT_WRITE,
                                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (rounds == MAP_FAILED)
        abort();
    rounds->round = 0;
    rounds->finished = 0;

    /* The partners are started before the clock runs and wait for each round. */
    std::vector<pid_t> partners;
    for (int p = 1; p < processes; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            become_forked_server_process();
            for (int seen = 0;;) {
                while (__atomic_load_n(&rounds->round, __ATOMIC_ACQUIRE) == seen)
                    usleep(50);
                seen = rounds->round;
                if (seen < 0)
                    break;
                insert_small_records(per_process);
                __atomic_fetch_add(&rounds->finished, 1, __ATOMIC_SEQ_CST);
            }
            shmem_exit(0);
            _exit(0);
        }
        partners.push_back(pid);
    }

    for (auto _ : state) {
        rounds->finished = 0;
        auto start = std::chrono::steady_clock::now();
        __atomic_fetch_add(&rounds->round, 1, __ATOMIC_SEQ_CST);
        insert_small_records(per_process);
        while (__atomic_load_n(&rounds->finished, __ATOMIC_ACQUIRE) < processes - 1)
            sched_yield();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
    state.SetItemsProcessed(state.iterations() * processes * per_process);

    __atomic_store_n(&rounds->round, -1, __ATOMIC_SEQ_CST);
    for (pid_t pid : partners)
        waitpid(pid, nullptr, 0);
    munmap(rounds, sizeof(Rounds));
}
BENCHMARK(InsertSmallRecord)
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void
CommitFlush(benchmark::State &state)
{
    BenchLog log(16 * 1024 * 1024);
    static const char data[100] = {0};
    for (auto _ : state) {
        XLogBeginInsert();
        XLogRegisterData(data, sizeof(data));
        XLogFlush(XLogInsert(1, 0x00));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CommitFlush)->Unit(benchmark::kMicrosecond);

void
Fdatasync(benchmark::State &state)
{
    char path[] = "wal_bench_sync_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        abort();
    static char block[XLOG_BLCKSZ];
    for (auto _ : state) {
        if (pwrite(fd, block, sizeof(block), 0) != (ssize_t) sizeof(block) || fdatasync(fd) != 0)
            abort();
    }
    close(fd);
    unlink(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Fdatasync)->Unit(benchmark::kMicrosecond);

} // namespace
