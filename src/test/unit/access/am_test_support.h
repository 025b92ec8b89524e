/*
 * am_test_support.h
 *    Hand-built relations and two small in-memory access methods for the tests of relation
 *    opening, the table and index access-method wrappers and catalog scans.
 *
 * The memory table keeps its rows as row families (a list of versions, like an update
 * chain): a family with no visible version is missing, and may be dead to everybody. Its
 * TIDs are (0, n) for the n-th family. The memory index keeps (int4 key, TID) entries in key
 * order and answers keys on its first column. Both record what the wrappers asked of them,
 * and can be told to raise an ERROR from inside a callback.
 *
 * Relations, descriptors and rows are built in the current memory context; the relation
 * cache holds the entries until placeholder_relcache_clear.
 */
#ifndef TEST_AM_TEST_SUPPORT_H
#define TEST_AM_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access/amapi.h"
#include "access/htup_details.h"
#include "access/tableam.h"
#include "common/tuple_test_support.h"
#include "nodes/qz_list.h"
#include "nodes/tidbitmap.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "test_shmem.h"

/* ----------------------------------------------------------------
 * Relations
 * ----------------------------------------------------------------
 */

/* A relation-cache entry of the kind, with a catalog row and a descriptor of the columns. */
inline Relation
make_relation(Oid oid, const char *name, char relkind, const std::vector<ColumnKind> &columns,
              char persistence = RELPERSISTENCE_PERMANENT)
{
    Relation relation = (Relation) palloc0(sizeof(RelationData));
    relation->rd_id = oid;
    relation->rd_att = make_desc(columns);
    relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
    relation->class_row->oid = oid;
    namestrcpy(&relation->class_row->relname, name);
    relation->class_row->relkind = relkind;
    relation->class_row->relpersistence = persistence;
    relation->class_row->relnatts = (int16) columns.size();
    relation->class_row->reltuples = -1;
    relation->lock_identity.relId = oid;
    relation->owner_proc = INVALID_PROC_NUMBER;
    /* In the default tablespace of database 5, should a test give it files. */
    relation->locator = {1663, 5, oid};
    relation->index_oids_valid = true;
    return relation;
}

/* A plain index of the table's columns (table column numbers, key columns first). */
inline Relation
make_index_relation(Oid oid, const char *name, Relation table, const std::vector<int> &columns,
                    IndexAmRoutine *methods, int key_count = -1,
                    char relkind = RELKIND_INDEX)
{
    std::vector<ColumnKind> kinds;
    for (size_t i = 0; i < columns.size(); i++)
        kinds.push_back(KIND_INT4);
    Relation index = make_relation(oid, name, relkind, kinds);

    int count = (int) columns.size();
    FormData_qz_index *row =
        (FormData_qz_index *) palloc0(sizeof(FormData_qz_index) + count * sizeof(int16));
    row->indexrelid = oid;
    row->indrelid = table != nullptr ? table->rd_id : InvalidOid;
    row->indnatts = (int16) count;
    row->indnkeyatts = (int16) (key_count < 0 ? count : key_count);
    row->indisvalid = row->indisready = row->indislive = true;
    row->indkey.ndim = 1;
    row->indkey.dim1 = count;
    for (int i = 0; i < count; i++)
        row->indkey.values[i] = (int16) columns[i];
    index->index_row = row;
    index->index_context = CurrentMemoryContext;
    index->index_methods = methods;

    int support_count = methods != nullptr ? methods->amsupport : 0;
    index->index_support_procs = (Oid *) palloc0(Max(count * support_count, 1) * sizeof(Oid));
    index->index_support_lookups = (FunctionLookup *) palloc0(
        Max(count * support_count, 1) * sizeof(FunctionLookup));
    if (table != nullptr)
        table->index_oids = lappend_oid(table->index_oids, oid);
    return index;
}

/* Lets go of the relation's storage, as the relation cache does when it drops an entry. */
inline void
release_storage(Relation relation)
{
    if (relation->storage_handle != nullptr) {
        smgrunpin(relation->storage_handle);
        relation->storage_handle = nullptr;
    }
}

/* ----------------------------------------------------------------
 * The memory table
 * ----------------------------------------------------------------
 */

struct MemoryRowFamily
{
    std::vector<HeapTuple> versions;  /* visible versions, oldest first */
    std::vector<HeapTuple> invisible; /* versions no snapshot sees */
    bool all_dead = false;            /* no version is visible to anybody */
};

struct MemoryTable
{
    std::vector<MemoryRowFamily> families;
    bool visible_to_fresh_snapshot = true; /* tuple_satisfies_snapshot's answer */
    TableModifyResult modify_result = ModifyOk;
    int fetch_resets = 0;
    int fetch_ends = 0;
    int latest_tid_calls = 0;
    int scans_ended = 0;
    bool fail_in_getnext = false;
    std::function<void()> before_getnext; /* run at each row request of a scan, when set */
};

inline std::map<Oid, MemoryTable *> memory_tables;

inline MemoryTable *
memory_table_of(Relation relation)
{
    return memory_tables.at(RelationGetRelid(relation));
}

inline ItemPointerData
family_tid(size_t family)
{
    ItemPointerData tid;
    ItemPointerSet(&tid, 0, (OffsetNumber) (family + 1));
    return tid;
}

/*
 * Adds a family of int4 rows (one version per value list) to the memory table; a dead
 * family's versions are visible to nobody.
 */
inline void
add_family(Relation relation, const std::vector<std::vector<int32>> &versions,
           bool all_dead = false)
{
    MemoryTable *table = memory_table_of(relation);
    MemoryRowFamily family;
    TupleDesc desc = RelationGetDescr(relation);
    for (const std::vector<int32> &columns : versions) {
        std::vector<Datum> values;
        for (int32 value : columns)
            values.push_back(Int32GetDatum(value));
        bool isnull[64] = {};
        HeapTuple tuple = heap_form_tuple(desc, values.data(), isnull);
        tuple->self = family_tid(table->families.size());
        tuple->table_oid = RelationGetRelid(relation);
        (all_dead ? family.invisible : family.versions).push_back(tuple);
    }
    family.all_dead = all_dead;
    table->families.push_back(family);
}

struct MemoryTableScan
{
    TableScanDescData base;
    long position; /* family index of the last row returned; -1 before the first */
};

/* Whether the row matches every scan key (keys name table columns). */
inline bool
row_matches_keys(HeapTuple tuple, TupleDesc desc, int key_count, ScanKey keys)
{
    for (int i = 0; i < key_count; i++) {
        bool isnull;
        Datum value = heap_getattr(tuple, keys[i].attno, desc, &isnull);
        if (isnull || (keys[i].flags & SK_ISNULL) != 0)
            return false;
        if (!DatumGetBool(
                FunctionCall2Coll(&keys[i].function, keys[i].collation, value, keys[i].argument)))
            return false;
    }
    return true;
}

inline const TTSOps *
memory_slot_callbacks(Relation relation)
{
    return &TTSOpsHeapTuple;
}

inline TableScanDescriptor
memory_scan_begin(Relation relation, Snapshot snapshot, int key_count, ScanKey keys,
                  ParallelTableScanDescriptor parallel_scan, uint32 flags)
{
    MemoryTableScan *scan = (MemoryTableScan *) palloc0(sizeof(MemoryTableScan));
    scan->base.relation = relation;
    scan->base.snapshot = snapshot;
    scan->base.key_count = key_count;
    /* A copy, as the heap makes: callers may build their keys in a frame that has returned. */
    if (key_count > 0) {
        scan->base.keys = (ScanKey) palloc(key_count * sizeof(ScanKeyData));
        memcpy(scan->base.keys, keys, key_count * sizeof(ScanKeyData));
    }
    scan->base.flags = flags;
    scan->base.parallel_scan = parallel_scan;
    scan->position = -1;
    return &scan->base;
}

inline void
memory_scan_end(TableScanDescriptor scan)
{
    memory_table_of(scan->relation)->scans_ended++;
    if ((scan->flags & SCAN_TEMP_SNAPSHOT) != 0)
        UnregisterSnapshot(scan->snapshot);
    if (scan->keys != nullptr)
        pfree(scan->keys);
    pfree(scan);
}

inline bool
memory_scan_getnextslot(TableScanDescriptor base, ScanDirection direction, TupleTableSlot *slot)
{
    MemoryTableScan *scan = (MemoryTableScan *) base;
    MemoryTable *table = memory_table_of(base->relation);
    if (table->before_getnext)
        table->before_getnext();
    if (table->fail_in_getnext)
        elog(ERROR, "memory table scan failed");
    long step = ScanDirectionIsBackward(direction) ? -1 : 1;
    long count = (long) table->families.size();
    if (scan->position < 0 && step < 0)
        scan->position = count;
    for (long i = scan->position + step; i >= 0 && i < count; i += step) {
        const MemoryRowFamily &family = table->families[i];
        if (family.versions.empty())
            continue;
        HeapTuple tuple = family.versions.back();
        if (!row_matches_keys(tuple, RelationGetDescr(base->relation), base->key_count,
                              base->keys))
            continue;
        scan->position = i;
        ExecStoreHeapTuple(tuple, slot, false);
        return true;
    }
    scan->position = step > 0 ? count : -1;
    slot_clear(slot);
    return false;
}

struct MemoryFetch
{
    IndexFetchTableData base;
    size_t next_version; /* the version of the current family the next call returns */
};

inline IndexFetchDescriptor
memory_index_fetch_begin(Relation relation)
{
    MemoryFetch *fetch = (MemoryFetch *) palloc0(sizeof(MemoryFetch));
    fetch->base.relation = relation;
    return &fetch->base;
}

inline void
memory_index_fetch_reset(IndexFetchDescriptor fetch)
{
    memory_table_of(fetch->relation)->fetch_resets++;
}

inline void
memory_index_fetch_end(IndexFetchDescriptor fetch)
{
    memory_table_of(fetch->relation)->fetch_ends++;
    pfree(fetch);
}

/*
 * Returns the family's versions one by one while *call_again is kept set (several versions
 * may be visible to a non-MVCC snapshot); a family without visible versions reports whether
 * it is dead to everybody.
 */
inline bool
memory_index_fetch_tuple(IndexFetchDescriptor base, ItemPointer tid, Snapshot snapshot,
                         TupleTableSlot *slot, bool *call_again, bool *all_dead)
{
    MemoryFetch *fetch = (MemoryFetch *) base;
    MemoryTable *table = memory_table_of(base->relation);
    size_t family_index = ItemPointerGetOffsetNumberNoCheck(tid) - 1;
    EXPECT_LT(family_index, table->families.size());
    const MemoryRowFamily &family = table->families[family_index];

    if (!*call_again)
        fetch->next_version = 0;
    if (fetch->next_version < family.versions.size()) {
        ExecStoreHeapTuple(family.versions[fetch->next_version++], slot, false);
        *call_again = fetch->next_version < family.versions.size();
        return true;
    }
    *call_again = false;
    if (all_dead != nullptr)
        *all_dead = family.all_dead;
    return false;
}

inline bool
memory_tuple_tid_valid(TableScanDescriptor scan, ItemPointer tid)
{
    OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(tid);
    return ItemPointerGetBlockNumberNoCheck(tid) == 0 && offset > 0 &&
           offset <= memory_table_of(scan->relation)->families.size();
}

inline void
memory_tuple_get_latest_tid(TableScanDescriptor scan, ItemPointer tid)
{
    memory_table_of(scan->relation)->latest_tid_calls++;
}

inline bool
memory_tuple_satisfies_snapshot(Relation relation, TupleTableSlot *slot, Snapshot snapshot)
{
    return memory_table_of(relation)->visible_to_fresh_snapshot;
}

inline void
memory_tuple_insert(Relation relation, TupleTableSlot *slot, CommandId cid, int options,
                    struct BulkInsertStateData *bulk_state)
{
    MemoryTable *table = memory_table_of(relation);
    MemoryRowFamily family;
    HeapTuple tuple = ExecFetchSlotHeapTuple(slot, false, nullptr);
    family.versions.push_back(heap_copytuple(tuple));
    slot->tid = family_tid(table->families.size());
    slot->tableoid = RelationGetRelid(relation);
    table->families.push_back(family);
}

inline TableModifyResult
memory_tuple_delete(Relation relation, ItemPointer tid, CommandId cid, Snapshot snapshot,
                    Snapshot crosscheck, bool wait, TableModifyFailure *failure,
                    bool changing_partition)
{
    return memory_table_of(relation)->modify_result;
}

inline TableModifyResult
memory_tuple_update(Relation relation, ItemPointer old_tid, TupleTableSlot *slot, CommandId cid,
                    Snapshot snapshot, Snapshot crosscheck, bool wait,
                    TableModifyFailure *failure, TupleLockMode *lock_mode,
                    IndexUpdateNeed *update_indexes)
{
    TableModifyResult result = memory_table_of(relation)->modify_result;
    *update_indexes = result == ModifyOk ? IndexUpdateAll : IndexUpdateNone;
    return result;
}

inline const TableAmRoutine memory_table_methods = [] {
    TableAmRoutine methods = {};
    methods.type = T_TableAmRoutine;
    methods.slot_callbacks = memory_slot_callbacks;
    methods.scan_begin = memory_scan_begin;
    methods.scan_end = memory_scan_end;
    methods.scan_getnextslot = memory_scan_getnextslot;
    methods.parallelscan_estimate = table_block_parallelscan_estimate;
    methods.parallelscan_initialize = table_block_parallelscan_initialize;
    methods.parallelscan_reinitialize = table_block_parallelscan_reinitialize;
    methods.index_fetch_begin = memory_index_fetch_begin;
    methods.index_fetch_reset = memory_index_fetch_reset;
    methods.index_fetch_end = memory_index_fetch_end;
    methods.index_fetch_tuple = memory_index_fetch_tuple;
    methods.tuple_tid_valid = memory_tuple_tid_valid;
    methods.tuple_get_latest_tid = memory_tuple_get_latest_tid;
    methods.tuple_satisfies_snapshot = memory_tuple_satisfies_snapshot;
    methods.tuple_insert = memory_tuple_insert;
    methods.tuple_delete = memory_tuple_delete;
    methods.tuple_update = memory_tuple_update;
    methods.relation_size = table_block_relation_size;
    return methods;
}();

/* A table of int4 columns served by the memory table access method. */
inline Relation
make_memory_table(Oid oid, const char *name, int column_count, MemoryTable *storage)
{
    Relation relation = make_relation(oid, name, RELKIND_RELATION,
                                      std::vector<ColumnKind>(column_count, KIND_INT4));
    relation->table_methods = &memory_table_methods;
    memory_tables[oid] = storage;
    return relation;
}

/* ----------------------------------------------------------------
 * The memory index
 * ----------------------------------------------------------------
 */

struct MemoryIndexEntry
{
    int32 key;
    ItemPointerData tid;
    bool killed;
};

struct MemoryIndex
{
    std::vector<MemoryIndexEntry> entries; /* in key order */
    std::vector<bool> kill_hints;          /* kill_prior_tuple as seen by each amgettuple */
    int gettuple_calls = 0;
    int rescans = 0;
    int endscans = 0;
    bool recheck = false;        /* ask for a recheck of every result */
    bool fail_in_gettuple = false;
    bool fail_in_rescan = false;
};

inline std::map<Oid, MemoryIndex *> memory_indexes;

inline MemoryIndex *
memory_index_of(Relation index)
{
    return memory_indexes.at(RelationGetRelid(index));
}

/* Indexes column column_number of every visible family of the memory table. */
inline void
build_memory_index(Relation index, Relation table, int column_number)
{
    MemoryIndex *storage = memory_index_of(index);
    MemoryTable *rows = memory_table_of(table);
    storage->entries.clear();
    for (size_t i = 0; i < rows->families.size(); i++) {
        const MemoryRowFamily &family = rows->families[i];
        bool isnull;
        /* A dead family keeps its entry: the index does not know it is dead. */
        const std::vector<HeapTuple> &versions =
            family.versions.empty() ? family.invisible : family.versions;
        int32 key = versions.empty()
                        ? (int32) (1000 + i)
                        : DatumGetInt32(heap_getattr(versions.back(), column_number,
                                                     RelationGetDescr(table), &isnull));
        storage->entries.push_back({key, family_tid(i), false});
    }
    std::stable_sort(storage->entries.begin(), storage->entries.end(),
                     [](const MemoryIndexEntry &a, const MemoryIndexEntry &b) {
                         return a.key < b.key;
                     });
}

struct MemoryIndexScan
{
    long position;      /* entry of the last result; -1 before the first */
    long last_returned; /* the entry a kill hint refers to */
};

inline IndexScanDescriptor
memory_ambeginscan(Relation index, int key_count, int orderby_count)
{
    IndexScanDescriptor scan = RelationGetIndexScan(index, key_count, orderby_count);
    MemoryIndexScan *state = (MemoryIndexScan *) palloc0(sizeof(MemoryIndexScan));
    state->position = -1;
    state->last_returned = -1;
    scan->am_state = state;
    return scan;
}

inline void
memory_amrescan(IndexScanDescriptor scan, ScanKey keys, int key_count, ScanKey orderby_keys,
                int orderby_count)
{
    MemoryIndex *storage = memory_index_of(scan->index_relation);
    storage->rescans++;
    if (storage->fail_in_rescan)
        elog(ERROR, "memory index rescan failed");
    if (keys != nullptr && key_count > 0)
        memcpy(scan->keys, keys, key_count * sizeof(ScanKeyData));
    MemoryIndexScan *state = (MemoryIndexScan *) scan->am_state;
    state->position = -1;
    state->last_returned = -1;
}

inline bool
memory_entry_matches(IndexScanDescriptor scan, const MemoryIndexEntry &entry)
{
    for (int i = 0; i < scan->key_count; i++) {
        EXPECT_EQ(scan->keys[i].attno, 1) << "the memory index answers its first column only";
        if (!DatumGetBool(FunctionCall2Coll(&scan->keys[i].function, scan->keys[i].collation,
                                            Int32GetDatum(entry.key), scan->keys[i].argument)))
            return false;
    }
    return true;
}

inline bool
memory_amgettuple(IndexScanDescriptor scan, ScanDirection direction)
{
    MemoryIndex *storage = memory_index_of(scan->index_relation);
    MemoryIndexScan *state = (MemoryIndexScan *) scan->am_state;

    storage->gettuple_calls++;
    storage->kill_hints.push_back(scan->kill_prior_tuple);
    if (storage->fail_in_gettuple)
        elog(ERROR, "memory index scan failed");
    /* The entry returned last points at dead rows only: mark it for later scans. */
    if (scan->kill_prior_tuple && state->last_returned >= 0)
        storage->entries[state->last_returned].killed = true;

    long step = ScanDirectionIsBackward(direction) ? -1 : 1;
    long count = (long) storage->entries.size();
    if (state->position < 0 && step < 0)
        state->position = count;
    for (long i = state->position + step; i >= 0 && i < count; i += step) {
        const MemoryIndexEntry &entry = storage->entries[i];
        if (entry.killed && scan->ignore_killed_tuples)
            continue;
        if (!memory_entry_matches(scan, entry))
            continue;
        state->position = i;
        state->last_returned = i;
        scan->heap_tid = entry.tid;
        scan->recheck = storage->recheck;
        return true;
    }
    state->position = step > 0 ? count : -1;
    state->last_returned = -1;
    return false;
}

inline int64
memory_amgetbitmap(IndexScanDescriptor scan, TidBitmap *bitmap)
{
    MemoryIndex *storage = memory_index_of(scan->index_relation);
    int64 count = 0;
    for (const MemoryIndexEntry &entry : storage->entries) {
        if (!memory_entry_matches(scan, entry))
            continue;
        tbm_add_tuples(bitmap, &entry.tid, 1, false);
        count++;
    }
    return count;
}

inline void
memory_amendscan(IndexScanDescriptor scan)
{
    memory_index_of(scan->index_relation)->endscans++;
    pfree(scan->am_state);
}

/* The memory index's routines; a test may clear operations from its own copy. */
inline IndexAmRoutine
memory_index_methods()
{
    IndexAmRoutine methods = {};
    methods.type = T_IndexAmRoutine;
    methods.amsupport = 2;
    methods.amoptsprocnum = 2;
    methods.amcanorder = true;
    methods.amcanbackward = true;
    methods.ampredlocks = true;
    methods.ambeginscan = memory_ambeginscan;
    methods.amrescan = memory_amrescan;
    methods.amgettuple = memory_amgettuple;
    methods.amgetbitmap = memory_amgetbitmap;
    methods.amendscan = memory_amendscan;
    return methods;
}

/* ----------------------------------------------------------------
 * Comparison functions for scan keys
 * ----------------------------------------------------------------
 */

inline Datum
test_int4_equal(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_INT32(0) == QZ_GETARG_INT32(1));
}

inline Datum
test_int4_less(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_INT32(0) < QZ_GETARG_INT32(1));
}

/* A key "column attno op value" with a test comparison function. */
inline ScanKeyData
int4_key(AttrNumber attno, int32 value, QzFunction comparison = test_int4_equal,
         StrategyNumber strategy = BTEqualStrategyNumber)
{
    FunctionLookup lookup = {};
    lookup.entry = comparison;
    lookup.function_id = 1; /* any valid identifier: the entry is what gets called */
    lookup.arg_count = 2;
    lookup.is_strict = true;
    ScanKeyData key;
    ScanKeyEntryInitializeWithInfo(&key, 0, attno, strategy, InvalidOid, InvalidOid, &lookup,
                                   Int32GetDatum(value));
    return key;
}

/* Column attno of a row of int4 columns. */
inline int32
int4_column(HeapTuple tuple, TupleDesc desc, int attno = 1)
{
    bool isnull;
    return DatumGetInt32(heap_getattr(tuple, attno, desc, &isnull));
}

/*
 * A session that can take heavyweight locks: a test segment, a process entry, lock access
 * and a resource owner for the locks. Everything still held is released at the end.
 */
class LockSession
{
public:
    LockSession()
    {
        shmem_.take_process_entry();
        InitLockManagerAccess();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "access test");
    }
    ~LockSession()
    {
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        ResourceOwner owner = CurrentResourceOwner;
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner);
        LWLockReleaseAll();
    }

    const std::string &directory() const { return shmem_.directory(); }

private:
    TestSharedMemory shmem_;
};

#endif /* TEST_AM_TEST_SUPPORT_H */
