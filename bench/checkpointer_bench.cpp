/*
 * checkpointer_bench.cpp
 *    The checkpointer's costs, over a real segment, pool and relation file.
 *
 *  - CheckpointDirtyPool/paced: the write phase of a checkpoint of a pool whose buffers are
 *    all dirty, run as the checkpointer with pacing (each buffer written goes through the
 *    schedule check; the checkpoint is behind schedule, so it never sleeps and the queue is
 *    absorbed every 1000 writes). /immediate: the same without pacing, for comparison.
 *  - FullSyncQueue/duplicates: one request from a producer that finds the queue full of
 *    duplicates and compacts it. /distinct: a producer that finds the queue full without
 *    duplicates: the failed compaction is what it pays before syncing the file itself.
 *  - AbsorbFullSyncQueue: the checkpointer taking a full queue into its pending table.
 */
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include "norvex.h"

#include "../src/test/unit/support/test_shmem.h"
#include "catalog/qz_database.h"
#include "overhold/checkpointer.h"
#include "overhold/checkpointer_internal.h"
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

constexpr int kPoolBuffers = 4096;
const RelFileLocator kTable = {DEFAULTTABLESPACE_OID, 5, 901};

struct CheckpointPool
{
    CheckpointPool()
    {
        std::string pattern_text = scratch_parent() + "/norvex_checkpointer_bench_XXXXXX";
        char *pattern = pattern_text.data();
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0 || mkdir("base", 0700) != 0 ||
            mkdir("base/5", 0700) != 0)
            abort();
        directory = pattern;
        InitializeGUCOptions();
        NBuffers = kPoolBuffers;
        enableFsync = false; /* the figures are about the server's work, not the disk's */
        shmem = new TestSharedMemory();
        shmem->take_process_entry(B_CHECKPOINTER);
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
        for (BlockNumber b = 0; b < (BlockNumber) kPoolBuffers; b++)
            smgrextend(reln, MAIN_FORKNUM, b, page, true);
    }

    std::string directory;
    TestSharedMemory *shmem;
};

CheckpointPool &
checkpoint_pool()
{
    static CheckpointPool *instance = new CheckpointPool();
    return *instance;
}

void
dirty_every_buffer(void)
{
    for (BlockNumber b = 0; b < (BlockNumber) kPoolBuffers; b++) {
        Buffer buffer =
            ReadBufferWithoutRelcache(kTable, MAIN_FORKNUM, b, BRM_NORMAL, nullptr, true);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        MarkBufferDirty(buffer);
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
        ReleaseBuffer(buffer);
    }
}

void
CheckpointDirtyPool(benchmark::State &state)
{
    checkpoint_pool();
    int flags = state.range(0) ? CHECKPOINT_IMMEDIATE : 0;
    for (auto _ : state) {
        state.PauseTiming();
        dirty_every_buffer();
        state.ResumeTiming();
        CheckPointBuffers(flags);
    }
    state.SetItemsProcessed(state.iterations() * kPoolBuffers);
    state.SetLabel(state.range(0) ? "immediate" : "paced");
}
BENCHMARK(CheckpointDirtyPool)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

FileTag
bench_tag(uint32 relation, uint64 segment)
{
    FileTag tag;
    memset(&tag, 0, sizeof(tag));
    tag.handler = SYNC_HANDLER_MD;
    tag.rlocator = {DEFAULTTABLESPACE_OID, 5, relation};
    tag.segment = segment;
    return tag;
}

/* Fills the queue as producers would: distinct requests, or pairs of duplicates. */
void
fill_queue(bool duplicates)
{
    CheckpointerShmem->queue_length = 0;
    int capacity = CheckpointerShmem->queue_capacity;
    for (int i = 0; i < capacity; i++) {
        FileTag tag = bench_tag(902, (uint64) (duplicates ? i / 2 : i));
        if (!ForwardSyncRequest(&tag, SYNC_REQUEST))
            abort();
    }
}

void
FullSyncQueue(benchmark::State &state)
{
    checkpoint_pool();
    bool duplicates = state.range(0) != 0;
    MyBackendType = B_BACKEND;
    IsUnderOverhold = true;
    CheckpointerShmem->pid = getpid();
    FileTag extra = bench_tag(903, 0);
    for (auto _ : state) {
        state.PauseTiming();
        fill_queue(duplicates);
        state.ResumeTiming();
        bool queued = ForwardSyncRequest(&extra, SYNC_REQUEST);
        if (queued != duplicates)
            abort();
    }
    IsUnderOverhold = false;
    MyBackendType = B_CHECKPOINTER;
    CheckpointerShmem->queue_length = 0;
    state.SetLabel(duplicates ? "duplicates" : "distinct");
}
BENCHMARK(FullSyncQueue)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void
AbsorbFullSyncQueue(benchmark::State &state)
{
    checkpoint_pool();
    CheckpointerShmem->pid = getpid();
    for (auto _ : state) {
        state.PauseTiming();
        MyBackendType = B_BACKEND;
        IsUnderOverhold = true;
        fill_queue(false);
        IsUnderOverhold = false;
        MyBackendType = B_CHECKPOINTER;
        state.ResumeTiming();
        AbsorbSyncRequests();
    }
    state.SetItemsProcessed(state.iterations() * CheckpointerShmem->queue_capacity);
}
BENCHMARK(AbsorbFullSyncQueue)->Unit(benchmark::kMicrosecond);

} // namespace
