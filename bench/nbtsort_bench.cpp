/*
 * nbtsort_bench.cpp
 *    B-tree build and range scans over a real segment, buffer pool, relation file and log.
 *
 *  - Build1M: btbuild over 1,000,000 random int4 keys handed out by a stand-in table scan
 *    (sort, then write the tree bottom up through the bulk writer).
 *  - InsertOneByOne1M: the same keys inserted one at a time, each with a descent.
 *  - RangeScan100k: a forward scan of a built index returning 100,000 entries.
 */
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "norvex.h"

#include "bench_storage.h"
#include "../src/test/unit/support/test_shmem.h"
#include "access/amapi.h"
#include "access/nbtree.h"
#include "access/tableam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "catalog/qz_database.h"
#include "catalog/qz_type.h"
#include "nodes/execnodes.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

namespace {

constexpr int kPoolBuffers = 16384;
constexpr int kKeys = 1000000;
constexpr int kScanRows = 100000;
constexpr Oid kBtint4cmp = 351;
constexpr Oid kInt4Ge = 150;

std::vector<int32> bench_keys;

double
bench_build_scan(Relation table, Relation index, IndexInfo *index_info, bool allow_sync,
                 bool any_visible, bool progress, BlockNumber start_block,
                 BlockNumber block_count, IndexBuildCallback callback, void *callback_state,
                 TableScanDescriptor scan)
{
    for (size_t i = 0; i < bench_keys.size(); i++) {
        Datum value = Int32GetDatum(bench_keys[i]);
        bool isnull = false;
        ItemPointerData tid;
        ItemPointerSet(&tid, (BlockNumber) (i / 100), (OffsetNumber) (i % 100 + 1));
        callback(index, &tid, &value, &isnull, true, callback_state);
    }
    return (double) bench_keys.size();
}

struct Setup
{
    Setup()
    {
        directory = start_storage_bench("nbtsort_bench", kPoolBuffers, true, {}, &shmem);
        atexit(remove_directory);
        methods = *(IndexAmRoutine *) DatumGetPointer(bthandler(nullptr));
        table_methods.type = T_TableAmRoutine;
        table_methods.index_build_range_scan = bench_build_scan;
        table = (Relation) palloc0(sizeof(RelationData));
        table->table_methods = &table_methods;

        std::mt19937 random(42);
        for (int i = 0; i < kKeys; i++)
            bench_keys.push_back((int32) (random() % (kKeys * 4)));
    }

    static void remove_directory();

    /* A new single-int4-column index with no blocks; with_meta gives it an empty meta page. */
    Relation make_index(Oid oid, bool with_meta)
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
        index->index_input_types = (Oid *) palloc(sizeof(Oid));
        index->index_input_types[0] = INT4OID;
        index->index_families = (Oid *) palloc0(sizeof(Oid));
        index->index_collations = (Oid *) palloc0(sizeof(Oid));
        index->index_column_flags = (int16 *) palloc0(sizeof(int16));

        smgrcreate(RelationGetSmgr(index), MAIN_FORKNUM, false);
        if (with_meta) {
            Buffer metabuf = ReadBufferExtended(index, MAIN_FORKNUM, InvalidBlockNumber,
                                                BRM_ZERO_AND_LOCK, nullptr);
            _bt_initmetapage(BufferGetPage(metabuf), P_NONE, 0, false);
            MarkBufferDirty(metabuf);
            UnlockReleaseBuffer(metabuf);
        }
        return index;
    }

    Relation built_index()
    {
        if (built == nullptr) {
            built = make_index(92010, false);
            IndexInfo info = {};
            info.type = T_IndexInfo;
            info.num_index_attrs = info.num_key_attrs = 1;
            btbuild(table, built, &info);
        }
        return built;
    }

    std::string directory;
    TestSharedMemory *shmem;
    IndexAmRoutine methods = {};
    TableAmRoutine table_methods = {};
    Relation table = nullptr;
    Relation built = nullptr;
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
Build1M(benchmark::State &state)
{
    Oid oid = 92001;
    for (auto _ : state) {
        Relation index = setup().make_index(oid++, false);
        IndexInfo info = {};
        info.type = T_IndexInfo;
        info.num_index_attrs = info.num_key_attrs = 1;
        btbuild(setup().table, index, &info);
        state.counters["height"] = _bt_getrootheight(index);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(Build1M)->Iterations(1)->Unit(benchmark::kMillisecond);

void
InsertOneByOne1M(benchmark::State &state)
{
    Relation index = setup().make_index(92005, true);
    for (auto _ : state) {
        for (size_t i = 0; i < bench_keys.size(); i++) {
            Datum value = Int32GetDatum(bench_keys[i]);
            bool isnull = false;
            IndexTuple tuple = index_form_tuple(RelationGetDescr(index), &value, &isnull);
            ItemPointerSet(&tuple->tid, (BlockNumber) (i / 100), (OffsetNumber) (i % 100 + 1));
            _bt_doinsert(index, tuple, UNIQUE_CHECK_NO, false, nullptr);
            pfree(tuple);
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(InsertOneByOne1M)->Iterations(1)->Unit(benchmark::kMillisecond);

void
RangeScan100k(benchmark::State &state)
{
    Relation index = setup().built_index();
    /* Keys are uniform over [0, 4M): [1M, 1.4M) holds about 100,000 of them. */
    ScanKeyData keys[2];
    ScanKeyInit(&keys[0], 1, BTGreaterEqualStrategyNumber, kInt4Ge, Int32GetDatum(kKeys));
    ScanKeyInit(&keys[1], 1, BTLessStrategyNumber, 66, Int32GetDatum(kKeys + 4 * kScanRows));
    int64 returned = 0;
    for (auto _ : state) {
        IndexScanDescriptor scan = btbeginscan(index, 2, 0);
        btrescan(scan, keys, 2, nullptr, 0);
        while (btgettuple(scan, ForwardScanDirection))
            returned++;
        btendscan(scan);
    }
    state.SetItemsProcessed(returned);
    state.counters["rows"] = (double) returned / (double) state.iterations();
}
BENCHMARK(RangeScan100k)->Unit(benchmark::kMillisecond);

} // namespace
