/*
 * bufmgr_bench.cpp
 *    The shared buffer pool on its hot paths, over a real segment and a real relation file.
 *
 *  - PinUnpinCachedBuffer: pin and unpin of a buffer that holds the wanted block, without
 *    the buffer table and without a content lock (ReadRecentBuffer, ReleaseBuffer).
 *  - LookupCachedBlock: a read of a block already in the pool (hash, partition lock, table
 *    lookup, pin) and its release.
 *  - ClockSweepEightProcesses: this process reads a table four times the pool's size while
 *    seven other processes do the same; nearly every read evicts a buffer by the clock sweep
 *    and reads the block from the file (the page cache, in practice).
 */
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <vector>

#include "norvex.h"

#include "../src/test/unit/support/test_shmem.h"
#include "catalog/qz_database.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc_vars.h"
#include "utils/resowner.h"
#include "../src/test/unit/support/scratch_root.h"

namespace {

constexpr int kPoolBuffers = 256;
constexpr BlockNumber kTableBlocks = 4 * kPoolBuffers;
const RelFileLocator kTable = {DEFAULTTABLESPACE_OID, 5, 900};

/* One pool and one table for the whole program, in a scratch directory. */
struct Pool
{
    Pool()
    {
        std::string pattern_text = scratch_parent() + "/norvex_bufmgr_bench_XXXXXX";
        char *pattern = pattern_text.data();
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0 || mkdir("base", 0700) != 0)
            abort();
        directory = pattern;
        creator = getpid();
        atexit(remove_directory);
        InitializeGUCOptions();
        NBuffers = kPoolBuffers;
        shmem = new TestSharedMemory();
        shmem->take_process_entry();
        InitFileAccess();
        smgrinit();
        InitSync();
        qzaio_init_backend();
        InitBufferManagerAccess();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "bench");

        SMgrRelation reln = smgropen(kTable, INVALID_PROC_NUMBER);
        smgrcreate(reln, MAIN_FORKNUM, false);
        alignas(8) char page[BLCKSZ];
        PageInit(page, BLCKSZ, 0);
        for (BlockNumber b = 0; b < kTableBlocks; b++)
            smgrextend(reln, MAIN_FORKNUM, b, page, true);
    }

    /* The scratch directory goes when the program ends (not when a forked reader does). */
    static void remove_directory();

    std::string directory;
    pid_t creator;
    TestSharedMemory *shmem;
};

Pool &
pool()
{
    static Pool *instance = new Pool();
    return *instance;
}

void
Pool::remove_directory()
{
    if (getpid() == pool().creator)
        rmtree(pool().directory.c_str(), true);
}

Buffer
read_block(BlockNumber block)
{
    return ReadBufferWithoutRelcache(kTable, MAIN_FORKNUM, block, BRM_NORMAL, nullptr, true);
}

void
PinUnpinCachedBuffer(benchmark::State &state)
{
    pool();
    Buffer buffer = read_block(0);
    ReleaseBuffer(buffer);
    for (auto _ : state) {
        if (!ReadRecentBuffer(kTable, MAIN_FORKNUM, 0, buffer))
            abort();
        ReleaseBuffer(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PinUnpinCachedBuffer);

void
LookupCachedBlock(benchmark::State &state)
{
    pool();
    ReleaseBuffer(read_block(1));
    for (auto _ : state)
        ReleaseBuffer(read_block(1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LookupCachedBlock);

struct Control
{
    volatile int stop;
    volatile int ready;
};

/* A reader walking the table from its own starting point, so processes miss apart. */
void
scan_forever(Control *control, BlockNumber start)
{
    become_forked_server_process();
    qzaio_init_backend();
    InitBufferManagerAccess();
    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "reader");
    __atomic_fetch_add(&control->ready, 1, __ATOMIC_SEQ_CST);
    for (BlockNumber b = start; !control->stop; b = (b + 7) % kTableBlocks)
        ReleaseBuffer(read_block(b));
    shmem_exit(0);
    _exit(0);
}

void
ClockSweepEightProcesses(benchmark::State &state)
{
    constexpr int PARTNERS = 7;
    pool();
    Control *control = (Control *) mmap(nullptr, sizeof(Control), PROT_READ | PROT_WRITE,
                                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (control == MAP_FAILED)
        abort();
    control->stop = 0;
    control->ready = 0;

    std::vector<pid_t> partners;
    for (int i = 0; i < PARTNERS; i++) {
        pid_t pid = fork();
        if (pid == 0)
            scan_forever(control, (BlockNumber) (i + 1) * kTableBlocks / (PARTNERS + 1));
        partners.push_back(pid);
    }
    while (control->ready < PARTNERS)
        ;

    BlockNumber block = 0;
    for (auto _ : state) {
        ReleaseBuffer(read_block(block));
        block = (block + 7) % kTableBlocks;
    }
    state.SetItemsProcessed(state.iterations());

    control->stop = 1;
    for (pid_t pid : partners)
        waitpid(pid, nullptr, 0);
    munmap(control, sizeof(Control));
}
BENCHMARK(ClockSweepEightProcesses)->UseRealTime();

} // namespace
