/*
 * heapam_bench.cpp
 *    Heap rows on their hot paths, over a real segment, a real log and real relation files.
 *
 *  - InsertOneRow: heap_insert of a 40-byte row per iteration (page search through the
 *    remembered target block, placement, the INSERT record).
 *  - MultiInsert1000Rows: heap_multi_insert of 1,000 formed rows per iteration (one record
 *    per page); rows per second is the items rate.
 *  - SeqScanAllVisibleCached: a sequential scan of a table that fits in the pool and whose
 *    pages are all-visible, so no row is judged on its own; rows per second is the items rate.
 */
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "norvex.h"

#include "bench_storage.h"
#include "heap_bench_support.h"
#include "../src/test/unit/support/test_shmem.h"
#include "access/clog.h"
#include "access/heapam.h"
#include "access/htup_details.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "catalog/qz_type.h"
#include "common/dirutils.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc_vars.h"
#include "utils/portal.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

namespace {

constexpr int kPoolBuffers = 4096;

/* One segment, log, pool and transaction for the whole program, in a scratch directory. */
struct Heap
{
    Heap()
    {
        directory = start_transaction_bench("heap_bench", kPoolBuffers, &shmem);
        /* One transaction for the whole program: it writes every row. */
        StartTransactionCommand();
    }

    std::string directory;
    TestSharedMemory *shmem;
};

Heap &
heap()
{
    static Heap *instance = new Heap();
    return *instance;
}


void
InsertOneRow(benchmark::State &state)
{
    heap();
    Relation table = make_table();
    HeapTuple row = make_row(1);
    HeapTupleHeaderData saved = *row->data;
    for (auto _ : state) {
        *row->data = saved;
        heap_insert(table, row, 0, 0, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InsertOneRow);

void
MultiInsert1000Rows(benchmark::State &state)
{
    heap();
    Relation table = make_table();
    std::vector<TupleTableSlot *> slots;
    std::vector<HeapTupleHeaderData> saved;
    for (int i = 0; i < 1000; i++) {
        TupleTableSlot *slot = MakeSingleTupleTableSlot(row_desc(), &TTSOpsHeapTuple);
        HeapTuple row = make_row(i);
        saved.push_back(*row->data);
        ExecStoreHeapTuple(row, slot, true);
        slots.push_back(slot);
    }
    BulkInsertState bulk = GetBulkInsertState();
    for (auto _ : state) {
        for (size_t i = 0; i < slots.size(); i++)
            *((HeapSlot *) slots[i])->tuple->data = saved[i];
        heap_multi_insert(table, slots.data(), (int) slots.size(), 0, 0, bulk);
    }
    FreeBulkInsertState(bulk);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(MultiInsert1000Rows);

void
SeqScanAllVisibleCached(benchmark::State &state)
{
    heap();
    Relation table = make_table();
    /* 200,000 rows frozen into all-visible pages: about 1,200 pages, a third of the pool. */
    constexpr int kRows = 200000;
    std::vector<TupleTableSlot *> slots;
    for (int i = 0; i < 1000; i++) {
        slots.push_back(MakeSingleTupleTableSlot(row_desc(), &TTSOpsHeapTuple));
        ExecStoreHeapTuple(make_row(i), slots.back(), true);
    }
    BulkInsertState bulk = GetBulkInsertState();
    for (int done = 0; done < kRows; done += 1000) {
        for (TupleTableSlot *slot : slots)
            ((HeapSlot *) slot)->tuple->data->infomask &= (uint16) ~HEAP_XACT_MASK;
        heap_multi_insert(table, slots.data(), (int) slots.size(), 0, INSERT_FROZEN, bulk);
    }
    FreeBulkInsertState(bulk);

    SnapshotData snapshot = {};
    snapshot.snapshot_type = SNAPSHOT_MVCC;
    snapshot.xmin = snapshot.xmax = 2000;
    for (auto _ : state) {
        TableScanDescriptor scan = heap_beginscan(table, &snapshot, 0, nullptr, nullptr,
                                                  SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE);
        int64 rows = 0;
        while (heap_getnext(scan, ForwardScanDirection) != nullptr)
            rows++;
        heap_endscan(scan);
        if (rows != kRows)
            abort();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SeqScanAllVisibleCached);

} // namespace
