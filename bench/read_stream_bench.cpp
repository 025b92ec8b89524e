/*
 * read_stream_bench.cpp
 *    Reading and extending relations through the buffer pool, over a real segment and real
 *    relation files.
 *
 *  - ReadBufferPerBlock / ReadStreamSequential: a relation wholly in the pool read in block
 *    order, one ReadBuffer call per block against a read stream (which settles into its
 *    fast path); items are blocks.
 *  - ExtendOneBlockPerCall / ExtendSixtyFourBlocksPerCall: 64 new blocks added to a relation
 *    by 64 calls (64 takings of the extension lock, 64 growths of the file) against one call
 *    (one taking, one growth); items are blocks. The relation is emptied between iterations,
 *    outside the timing.
 */
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include "norvex.h"

#include "../src/test/unit/support/test_shmem.h"
#include "catalog/qz_class.h"
#include "catalog/qz_database.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/read_stream.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc_vars.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "../src/test/unit/support/scratch_root.h"

namespace {

constexpr int kPoolBuffers = 8192;
constexpr BlockNumber kTableBlocks = 2048;
const RelFileLocator kTable = {DEFAULTTABLESPACE_OID, 5, 900};
const RelFileNumber kGrowing = 901;

struct Pool
{
    Pool()
    {
        std::string pattern_text = scratch_parent() + "/norvex_read_stream_bench_XXXXXX";
        char *pattern = pattern_text.data();
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0 || mkdir("base", 0700) != 0 ||
            mkdir("base/5", 0700) != 0)
            abort();
        directory = pattern;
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
        InitLockManagerAccess();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "bench");

        SMgrRelation reln = smgropen(kTable, INVALID_PROC_NUMBER);
        smgrcreate(reln, MAIN_FORKNUM, false);
        alignas(8) char page[BLCKSZ];
        PageInit(page, BLCKSZ, 0);
        for (BlockNumber b = 0; b < kTableBlocks; b++)
            smgrextend(reln, MAIN_FORKNUM, b, page, true);
        /* Everything in the pool before any timing. */
        for (BlockNumber b = 0; b < kTableBlocks; b++)
            ReleaseBuffer(ReadBufferWithoutRelcache(kTable, MAIN_FORKNUM, b, BRM_NORMAL, nullptr,
                                                    true));

        growing = (Relation) palloc0(sizeof(RelationData));
        growing->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        growing->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
        growing->class_row->relkind = RELKIND_RELATION;
        growing->locator = {DEFAULTTABLESPACE_OID, 5, kGrowing};
        growing->lock_identity.dbId = 5;
        growing->lock_identity.relId = kGrowing;
        growing->owner_proc = INVALID_PROC_NUMBER;
        smgrcreate(RelationGetSmgr(growing), MAIN_FORKNUM, false);
    }

    static void remove_directory() { rmtree(pool().directory.c_str(), true); }

    std::string directory;
    TestSharedMemory *shmem;
    Relation growing;

    static Pool &pool()
    {
        static Pool *instance = new Pool();
        return *instance;
    }
};

void
ReadBufferPerBlock(benchmark::State &state)
{
    Pool::pool();
    for (auto _ : state) {
        for (BlockNumber b = 0; b < kTableBlocks; b++)
            ReleaseBuffer(ReadBufferWithoutRelcache(kTable, MAIN_FORKNUM, b, BRM_NORMAL, nullptr,
                                                    true));
    }
    state.SetItemsProcessed(state.iterations() * kTableBlocks);
}
BENCHMARK(ReadBufferPerBlock);

void
ReadStreamSequential(benchmark::State &state)
{
    Pool::pool();
    SMgrRelation storage = smgropen(kTable, INVALID_PROC_NUMBER);
    for (auto _ : state) {
        BlockRangeReadStreamPrivate range = {0, kTableBlocks};
        read_stream *stream = read_stream_begin_smgr_relation(
            READ_STREAM_FULL, nullptr, storage, RELPERSISTENCE_PERMANENT, MAIN_FORKNUM,
            block_range_read_stream_cb, &range, 0);
        Buffer buffer;
        while ((buffer = read_stream_next_buffer(stream, nullptr)) != InvalidBuffer)
            ReleaseBuffer(buffer);
        read_stream_end(stream);
    }
    state.SetItemsProcessed(state.iterations() * kTableBlocks);
}
BENCHMARK(ReadStreamSequential);

/* Empties the growing relation (its buffers go too), outside the timing. */
void
empty_growing(benchmark::State &state)
{
    state.PauseTiming();
    SMgrRelation storage = RelationGetSmgr(Pool::pool().growing);
    ForkNumber fork = MAIN_FORKNUM;
    BlockNumber old_size = smgrnblocks(storage, MAIN_FORKNUM);
    BlockNumber new_size = 0;
    smgrtruncate(storage, &fork, 1, &old_size, &new_size);
    state.ResumeTiming();
}

void
ExtendOneBlockPerCall(benchmark::State &state)
{
    Relation growing = Pool::pool().growing;
    for (auto _ : state) {
        for (int i = 0; i < 64; i++)
            ReleaseBuffer(ExtendBufferedRel(RelationRef(growing), MAIN_FORKNUM, nullptr, 0));
        empty_growing(state);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(ExtendOneBlockPerCall);

void
ExtendSixtyFourBlocksPerCall(benchmark::State &state)
{
    Relation growing = Pool::pool().growing;
    if (GetAdditionalPinLimit() < 64)
        state.SkipWithError("the pin allowance is below 64");
    for (auto _ : state) {
        Buffer buffers[64];
        uint32 added;
        ExtendBufferedRelBy(RelationRef(growing), MAIN_FORKNUM, nullptr, 0, 64, buffers, &added);
        for (uint32 i = 0; i < added; i++)
            ReleaseBuffer(buffers[i]);
        empty_growing(state);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(ExtendSixtyFourBlocksPerCall);

} // namespace
