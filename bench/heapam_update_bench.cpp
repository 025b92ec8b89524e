/*
 * heapam_update_bench.cpp
 *    Changing heap rows on their hot paths, over a real segment, a real log and real
 *    relation files.
 *
 *  - HeapOnlyUpdate: heap_update of a frozen row whose page has room, changing a column no
 *    index covers, so the new version is heap-only (the UPDATE is a HOT_UPDATE record).
 *    Batches of 80 rows on a fresh page are loaded outside the timing; items per second is
 *    updates.
 *  - LockUncontendedRow: heap_lock_tuple FOR UPDATE of a frozen row nobody holds.
 *  - StoreAndFetch1MB: a 1 MB value that does not compress stored out of line
 *    (toast_save_datum: 526 chunk rows and index entries) and read back whole.
 */
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "norvex.h"

#include "bench_storage.h"
#include "heap_bench_support.h"
#include "../src/test/unit/support/test_shmem.h"
#include "access/amapi.h"
#include "access/clog.h"
#include "access/detoast.h"
#include "access/genam.h"
#include "access/heapam.h"
#include "access/multixact.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/htup_details.h"
#include "access/relscan.h"
#include "access/toast_internals.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "catalog/qz_type.h"
#include "common/dirutils.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc_vars.h"
#include "utils/portal.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

namespace {

constexpr int kPoolBuffers = 4096;

/* One segment, log, pool and transaction for the whole program, in a scratch directory. */
struct Heap
{
    Heap()
    {
        directory = start_transaction_bench("heap_update_bench", kPoolBuffers, &shmem);
        BootStrapMultiXact();
        SetMultiXactIdLimit(FirstMultiXactId, 1, false);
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



/*
 * 80 frozen rows on a fresh page, loaded outside the timing (with room left for a new
 * version of each); their TIDs.
 */
std::vector<ItemPointerData>
load_batch(Relation table, int first)
{
    std::vector<ItemPointerData> tids;
    BlockNumber filled = InvalidBlockNumber;
    /* Rows go to the last page until it is full; the batch starts on the next one. */
    while (tids.size() < 80) {
        HeapTuple row = make_row(first + (int) tids.size());
        heap_insert(table, row, 0, INSERT_FROZEN, nullptr);
        BlockNumber block = ItemPointerGetBlockNumberNoCheck(&row->self);
        if (filled == InvalidBlockNumber)
            filled = block;
        if (block != filled)
            tids.push_back(row->self);
        heap_freetuple(row);
    }
    return tids;
}

void
HeapOnlyUpdate(benchmark::State &state)
{
    heap();
    Relation table = make_table();
    HeapTuple row = make_row(7);
    HeapTupleHeaderData saved = *row->data;
    std::vector<ItemPointerData> tids;
    size_t next = 0;
    int loaded = 0;
    int64 hot = 0;
    for (auto _ : state) {
        if (next == tids.size()) {
            state.PauseTiming();
            tids = load_batch(table, loaded);
            loaded += 80;
            next = 0;
            state.ResumeTiming();
        }
        *row->data = saved;
        TableModifyFailure failure;
        TupleLockMode mode;
        IndexUpdateNeed need;
        if (heap_update(table, &tids[next++], row, 1, nullptr, true, &failure, &mode, &need) !=
            ModifyOk)
            abort();
        hot += HeapTupleHeaderIsHeapOnly(row->data) ? 1 : 0;
    }
    if (hot != (int64) state.iterations())
        abort();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HeapOnlyUpdate);

void
LockUncontendedRow(benchmark::State &state)
{
    heap();
    Relation table = make_table();
    std::vector<ItemPointerData> tids;
    size_t next = 0;
    int loaded = 0;
    for (auto _ : state) {
        if (next == tids.size()) {
            state.PauseTiming();
            tids = load_batch(table, loaded);
            loaded += 80;
            next = 0;
            state.ResumeTiming();
        }
        HeapTupleData tuple;
        tuple.self = tids[next++];
        Buffer buffer;
        TableModifyFailure failure;
        if (heap_lock_tuple(table, &tuple, 1, TupleLockExclusive, TupleWaitBlock, false, &buffer,
                            &failure) != ModifyOk)
            abort();
        ReleaseBuffer(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LockUncontendedRow);

/* ----------------------------------------------------------------
 * A toast table with a small in-memory index on (chunk_id, chunk_seq)
 * ----------------------------------------------------------------
 */

struct ChunkEntry
{
    Oid value_id;
    int32 sequence;
    ItemPointerData tid;
};

std::vector<ChunkEntry> chunk_index;

bool
chunk_insert(Relation index, Datum *values, bool *isnull, ItemPointer heap_tid, Relation heap,
             IndexUniqueCheck check_unique, bool index_unchanged, struct IndexInfo *index_info)
{
    ChunkEntry entry = {DatumGetObjectId(values[0]), DatumGetInt32(values[1]), *heap_tid};
    auto position = std::upper_bound(chunk_index.begin(), chunk_index.end(), entry,
                                     [](const ChunkEntry &a, const ChunkEntry &b) {
                                         return std::tie(a.value_id, a.sequence) <
                                                std::tie(b.value_id, b.sequence);
                                     });
    chunk_index.insert(position, entry);
    return true;
}

IndexScanDescriptor
chunk_beginscan(Relation index, int key_count, int orderby_count)
{
    IndexScanDescriptor scan = RelationGetIndexScan(index, key_count, orderby_count);
    scan->am_state = palloc0(sizeof(long));
    return scan;
}

void
chunk_rescan(IndexScanDescriptor scan, ScanKey keys, int key_count, ScanKey orderby_keys,
             int orderby_count)
{
    if (keys != nullptr && key_count > 0)
        memcpy(scan->keys, keys, key_count * sizeof(ScanKeyData));
    /* Start at the first entry of the value (column 1 equality is always the first key). */
    Oid value_id = DatumGetObjectId(scan->keys[0].argument);
    auto first = std::lower_bound(chunk_index.begin(), chunk_index.end(), value_id,
                                  [](const ChunkEntry &a, Oid id) { return a.value_id < id; });
    *(long *) scan->am_state = (long) (first - chunk_index.begin()) - 1;
}

bool
chunk_gettuple(IndexScanDescriptor scan, ScanDirection direction)
{
    long *position = (long *) scan->am_state;
    long i = *position + 1;
    if (i >= (long) chunk_index.size() ||
        chunk_index[i].value_id != DatumGetObjectId(scan->keys[0].argument))
        return false;
    *position = i;
    scan->heap_tid = chunk_index[i].tid;
    scan->recheck = false;
    return true;
}

void
chunk_endscan(IndexScanDescriptor scan)
{
    pfree(scan->am_state);
}

TupleDesc
desc_of(std::vector<std::tuple<Oid, int16, bool, char>> columns)
{
    TupleDesc made = CreateTemplateTupleDesc((int) columns.size());
    for (int i = 0; i < (int) columns.size(); i++) {
        FormData_qz_attribute *attribute = TupleDescAttr(made, i);
        memset(attribute, 0, sizeof(*attribute));
        qz_snprintf(NameStr(attribute->attname), NAMEDATALEN, "c%d", i + 1);
        attribute->atttypid = std::get<0>(columns[i]);
        attribute->attlen = std::get<1>(columns[i]);
        attribute->attnum = (int16) (i + 1);
        attribute->atttypmod = -1;
        attribute->attbyval = std::get<2>(columns[i]);
        attribute->attalign = 'i';
        attribute->attstorage = std::get<3>(columns[i]);
        attribute->attislocal = true;
        populate_compact_attribute(made, i);
    }
    return made;
}

void
StoreAndFetch1MB(benchmark::State &state)
{
    heap();
    static IndexAmRoutine methods = [] {
        IndexAmRoutine made = {};
        made.type = T_IndexAmRoutine;
        made.amcanorder = true;
        made.aminsert = chunk_insert;
        made.ambeginscan = chunk_beginscan;
        made.amrescan = chunk_rescan;
        made.amgettuple = chunk_gettuple;
        made.amendscan = chunk_endscan;
        return made;
    }();
    Relation table = make_table();
    Relation toast = make_table();
    toast->rd_att = desc_of({{OIDOID, 4, true, 'p'}, {INT4OID, 4, true, 'p'}, {BYTEAOID, -1, false, 'p'}});
    toast->class_row->relkind = RELKIND_TOASTVALUE;
    toast->class_row->oid = toast->rd_id;
    toast->lock_identity.relId = toast->rd_id;
    table->class_row->reltoastrelid = toast->rd_id;

    Relation index = (Relation) palloc0(sizeof(RelationData));
    index->rd_id = toast->rd_id + 50000;
    index->rd_att = desc_of({{OIDOID, 4, true, 'p'}, {INT4OID, 4, true, 'p'}});
    index->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
    index->class_row->relkind = RELKIND_INDEX;
    index->lock_identity.relId = index->rd_id;
    FormData_qz_index *row = (FormData_qz_index *) palloc0(sizeof(FormData_qz_index) + 4);
    row->indexrelid = index->rd_id;
    row->indnatts = row->indnkeyatts = 2;
    row->indisvalid = row->indisready = row->indislive = true;
    row->indkey.ndim = 1;
    row->indkey.dim1 = 2;
    row->indkey.values[0] = 1;
    row->indkey.values[1] = 2;
    index->index_row = row;
    index->index_context = CurrentMemoryContext;
    index->index_methods = &methods;
    index->index_support_procs = (Oid *) palloc0(sizeof(Oid) * 2);
    index->index_support_lookups = (FunctionLookup *) palloc0(sizeof(FunctionLookup) * 2);
    toast->index_oids = lappend_oid(nullptr, index->rd_id);
    toast->index_oids_valid = true;
    placeholder_relcache_add(toast);
    placeholder_relcache_add(index);

    constexpr Size kValue = 1024 * 1024;
    struct varlena *value = (struct varlena *) palloc(VARHDRSZ + kValue);
    SET_VARSIZE(value, VARHDRSZ + kValue);
    std::mt19937 random(5);
    for (Size i = 0; i < kValue; i++)
        VARDATA(value)[i] = (char) random();

    SnapshotData snapshot = {};
    snapshot.snapshot_type = SNAPSHOT_MVCC;
    snapshot.xmin = snapshot.xmax = 1000000;
    PushActiveSnapshot(&snapshot);
    CommandCounterIncrement();
    for (auto _ : state) {
        Datum pointer = toast_save_datum(table, PointerGetDatum(value), nullptr, 0);
        struct varlena *back = detoast_attr((struct varlena *) DatumGetPointer(pointer));
        if (VARSIZE(back) != VARSIZE(value) || memcmp(back, value, VARSIZE(value)) != 0)
            abort();
        pfree(back);
        pfree(DatumGetPointer(pointer));
    }
    PopActiveSnapshot();
    state.SetBytesProcessed(state.iterations() * (int64) kValue);
}
BENCHMARK(StoreAndFetch1MB)->Unit(benchmark::kMillisecond);

} // namespace
