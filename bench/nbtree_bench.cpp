/*
 * nbtree_bench.cpp
 *    B-tree insertion over a real segment, buffer pool, relation file and log.
 *
 *  - InsertAscending: ever-increasing int4 keys; once the tree has two levels each
 *    insertion goes straight to the cached rightmost leaf, without a descent.
 *  - InsertRandom: uniformly random int4 keys; each insertion descends from the root.
 *
 * Each benchmark builds its own index and runs a fixed number of insertions, so that both
 * measure trees of the same size.
 */
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <random>
#include <string>

#include "norvex.h"

#include "bench_storage.h"
#include "../src/test/unit/support/test_shmem.h"
#include "access/amapi.h"
#include "access/nbtree.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "catalog/qz_database.h"
#include "catalog/qz_type.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

namespace {

constexpr int kPoolBuffers = 4096;
constexpr int kInsertions = 200000;
constexpr Oid kBtint4cmp = 351;

struct Setup
{
    Setup()
    {
        directory = start_storage_bench("nbtree_bench", kPoolBuffers, true, {}, &shmem);
        atexit(remove_directory);
        methods.type = T_IndexAmRoutine;
        methods.amsupport = BTNProcs;
        methods.amoptsprocnum = BTOPTIONS_PROC;
    }

    static void remove_directory();

    /* A new single-int4-column index with an empty meta page. */
    Relation make_index(Oid oid)
    {
        Relation index = (Relation) palloc0(sizeof(RelationData));
        index->rd_id = oid;
        index->locator = {DEFAULTTABLESPACE_OID, 5, oid};
        index->owner_proc = INVALID_PROC_NUMBER;
        index->rd_att = CreateTemplateTupleDesc(1);
        TupleDescInitBuiltinEntry(index->rd_att, 1, "k", INT4OID, -1, 0);
        index->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        namestrcpy(&index->class_row->relname, "bench_index");
        index->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
        index->index_row =
            (FormData_qz_index *) palloc0(sizeof(FormData_qz_index) + sizeof(int16));
        index->index_row->indnatts = index->index_row->indnkeyatts = 1;
        index->index_context = CurrentMemoryContext;
        index->index_methods = &methods;
        index->index_support_procs = (Oid *) palloc0(BTNProcs * sizeof(Oid));
        index->index_support_procs[BTORDER_PROC - 1] = kBtint4cmp;
        index->index_support_lookups =
            (FunctionLookup *) palloc0(BTNProcs * sizeof(FunctionLookup));

        smgrcreate(RelationGetSmgr(index), MAIN_FORKNUM, false);
        Buffer metabuf =
            ReadBufferExtended(index, MAIN_FORKNUM, InvalidBlockNumber, BRM_ZERO_AND_LOCK, nullptr);
        _bt_initmetapage(BufferGetPage(metabuf), P_NONE, 0, false);
        MarkBufferDirty(metabuf);
        UnlockReleaseBuffer(metabuf);
        return index;
    }

    std::string directory;
    TestSharedMemory *shmem;
    IndexAmRoutine methods = {};
};

Setup &
setup()
{
    static Setup *instance = new Setup();
    return *instance;
}

void
Setup::remove_directory()
{
    rmtree(setup().directory.c_str(), true);
}

void
insert_keys(benchmark::State &state, Oid oid, bool ascending)
{
    Relation index = setup().make_index(oid);
    MemoryContext context = AllocSetContextCreate(TopMemoryContext, "bench", MEMCTX_SIZES_DEFAULT);
    MemoryContext saved = MemoryContextSwitchTo(context);
    std::mt19937 random(42);
    int32 next = 0;
    for (auto _ : state) {
        Datum value = Int32GetDatum(ascending ? next++ : (int32) random());
        bool isnull = false;
        IndexTuple tuple = index_form_tuple(RelationGetDescr(index), &value, &isnull);
        ItemPointerSet(&tuple->tid, (BlockNumber) (next / 100), (OffsetNumber) (next % 100 + 1));
        _bt_doinsert(index, tuple, 0, false, nullptr);
        pfree(tuple);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["height"] = _bt_getrootheight(index);
    MemoryContextSwitchTo(saved);
    MemoryContextDelete(context);
}

void
InsertAscending(benchmark::State &state)
{
    insert_keys(state, 91001, true);
}
BENCHMARK(InsertAscending)->Iterations(kInsertions)->Unit(benchmark::kMicrosecond);

void
InsertRandom(benchmark::State &state)
{
    insert_keys(state, 91002, false);
}
BENCHMARK(InsertRandom)->Iterations(kInsertions)->Unit(benchmark::kMicrosecond);

} // namespace
