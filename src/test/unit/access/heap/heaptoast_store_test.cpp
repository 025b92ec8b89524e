/*
 * heaptoast_store_test.cpp
 *    Storing long values out of line and reading them back: chunk boundaries, the toaster's
 *    choices for default and plain storage, slices that read only their chunks, updates
 *    that keep or replace a stored value, deletes that remove it, and damaged chunk rows
 *    that are reported as corruption instead of returned.
 *
 * The toast table is a hand-made heap relation (chunk_id oid, chunk_seq int4, chunk_data
 * bytea) with a small in-memory index on (chunk_id, chunk_seq) that keeps its entries in
 * key order and answers any scan keys on its two columns; it counts the entries it returns.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <random>
#include <tuple>

#include "access/amapi.h"
#include "access/detoast.h"
#include "access/genam.h"
#include "access/heaptoast.h"
#include "access/relscan.h"
#include "access/reloptions.h"
#include "access/toast_internals.h"
#include "error_capture.h"
#include "fmgr.h"
#include "heap_test_support.h"
#include "nodes/qz_list.h"
#include "utils/relcache.h"

namespace {

const ColumnKind kToastOidColumn = {"oid", 26, 4, true, 'i', 'p'};
const ColumnKind kToastByteaColumn = {"bytea", 17, -1, false, 'i', 'p'};
const ColumnKind kToastExternalText = {"text external", 25, -1, false, 'i', 'e'};
const ColumnKind kToastMainText = {"text main", 25, -1, false, 'i', 'm'};

constexpr Oid kStoreTable = 17500;
constexpr Oid kStoreToast = 17501;
constexpr Oid kStoreToastIndex = 17502;

struct ChunkIndexEntry
{
    Oid value_id;
    int32 sequence;
    ItemPointerData tid;
};

/* The in-memory index of the toast table and what it returned. */
std::vector<ChunkIndexEntry> chunk_entries;
int chunk_entries_returned = 0;
bool chunk_index_fails = false;

bool
chunk_index_insert(Relation index, Datum *values, bool *isnull, ItemPointer heap_tid,
                   Relation heap, IndexUniqueCheck check_unique, bool index_unchanged,
                   struct IndexInfo *index_info)
{
    if (chunk_index_fails)
        elog(ERROR, "chunk index insertion failed");
    ChunkIndexEntry entry = {DatumGetObjectId(values[0]), DatumGetInt32(values[1]), *heap_tid};
    auto position = std::upper_bound(chunk_entries.begin(), chunk_entries.end(), entry,
                                     [](const ChunkIndexEntry &a, const ChunkIndexEntry &b) {
                                         return std::tie(a.value_id, a.sequence) <
                                                std::tie(b.value_id, b.sequence);
                                     });
    chunk_entries.insert(position, entry);
    return true;
}

IndexScanDescriptor
chunk_index_beginscan(Relation index, int key_count, int orderby_count)
{
    IndexScanDescriptor scan = RelationGetIndexScan(index, key_count, orderby_count);
    scan->am_state = palloc0(sizeof(long));
    *(long *) scan->am_state = -1;
    return scan;
}

void
chunk_index_rescan(IndexScanDescriptor scan, ScanKey keys, int key_count, ScanKey orderby_keys,
                   int orderby_count)
{
    if (keys != nullptr && key_count > 0)
        memcpy(scan->keys, keys, key_count * sizeof(ScanKeyData));
    *(long *) scan->am_state = -1;
}

bool
chunk_index_gettuple(IndexScanDescriptor scan, ScanDirection direction)
{
    long *position = (long *) scan->am_state;
    for (long i = *position + 1; i < (long) chunk_entries.size(); i++) {
        const ChunkIndexEntry &entry = chunk_entries[i];
        bool matches = true;
        for (int k = 0; k < scan->key_count && matches; k++) {
            Datum column = scan->keys[k].attno == 1 ? ObjectIdGetDatum(entry.value_id)
                                                    : Int32GetDatum(entry.sequence);
            matches = DatumGetBool(FunctionCall2Coll(&scan->keys[k].function,
                                                     scan->keys[k].collation, column,
                                                     scan->keys[k].argument));
        }
        if (!matches)
            continue;
        *position = i;
        scan->heap_tid = entry.tid;
        scan->recheck = false;
        chunk_entries_returned++;
        return true;
    }
    *position = (long) chunk_entries.size();
    return false;
}

void
chunk_index_endscan(IndexScanDescriptor scan)
{
    pfree(scan->am_state);
}

class ToastStore : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        chunk_entries.clear();
        chunk_entries_returned = 0;
        chunk_index_fails = false;
        MemoryContext saved = MemoryContextSwitchTo(context_);
        methods_ = IndexAmRoutine{};
        methods_.type = T_IndexAmRoutine;
        methods_.amcanorder = true;
        methods_.aminsert = chunk_index_insert;
        methods_.ambeginscan = chunk_index_beginscan;
        methods_.amrescan = chunk_index_rescan;
        methods_.amgettuple = chunk_index_gettuple;
        methods_.amendscan = chunk_index_endscan;

        toast_ = make_heap(kStoreToast, "qz_toast_17500", RELKIND_TOASTVALUE,
                           {kToastOidColumn, KIND_INT4, kToastByteaColumn});
        Relation index = (Relation) palloc0(sizeof(RelationData));
        index->rd_id = kStoreToastIndex;
        index->rd_att = make_desc({kToastOidColumn, KIND_INT4});
        index->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        index->class_row->oid = kStoreToastIndex;
        namestrcpy(&index->class_row->relname, "qz_toast_17500_index");
        index->class_row->relkind = RELKIND_INDEX;
        index->lock_identity.relId = kStoreToastIndex;
        index->lock_identity.dbId = kHeapDatabase;
        FormData_qz_index *row = (FormData_qz_index *) palloc0(sizeof(FormData_qz_index) + 4);
        row->indexrelid = kStoreToastIndex;
        row->indrelid = kStoreToast;
        row->indnatts = row->indnkeyatts = 2;
        row->indisunique = row->indimmediate = true;
        row->indisvalid = row->indisready = row->indislive = true;
        row->indkey.ndim = 1;
        row->indkey.dim1 = 2;
        row->indkey.values[0] = 1;
        row->indkey.values[1] = 2;
        index->index_row = row;
        index->index_context = context_;
        index->index_methods = &methods_;
        index->index_support_procs = (Oid *) palloc0(sizeof(Oid) * 2);
        index->index_support_lookups = (FunctionLookup *) palloc0(sizeof(FunctionLookup) * 2);
        placeholder_relcache_add(index);
        toast_->index_oids = lappend_oid(toast_->index_oids, kStoreToastIndex);
        toast_->index_oids_valid = true;

        table_ = make_heap(kStoreTable, "wide", RELKIND_RELATION, {KIND_INT4, KIND_TEXT});
        table_->class_row->reltoastrelid = kStoreToast;
        MemoryContextSwitchTo(saved);

        PushActiveSnapshot(GetTransactionSnapshot());
        begin_own_transaction();
    }

    void TearDown() override
    {
        placeholder_relcache_clear();
        HeapTest::TearDown();
    }

    Relation make_heap(Oid oid, const char *name, char relkind,
                       const std::vector<ColumnKind> &kinds)
    {
        Relation relation = (Relation) palloc0(sizeof(RelationData));
        relation->rd_id = oid;
        relation->rd_att = make_desc(kinds);
        relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        relation->class_row->oid = oid;
        namestrcpy(&relation->class_row->relname, name);
        relation->class_row->relkind = relkind;
        relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
        relation->class_row->relnatts = (int16) kinds.size();
        relation->owner_proc = INVALID_PROC_NUMBER;
        relation->locator = {DEFAULTTABLESPACE_OID, kHeapDatabase, oid};
        relation->lock_identity.relId = oid;
        relation->lock_identity.dbId = kHeapDatabase;
        relation->index_oids_valid = true;
        relation->table_methods = GetHeapamTableAmRoutine();
        smgrcreate(RelationGetSmgr(relation), MAIN_FORKNUM, false);
        placeholder_relcache_add(relation);
        tables_.push_back(relation);
        return relation;
    }

    /* A text value of length bytes that does not compress. */
    static struct varlena *noise(Size length, uint32 seed = 1)
    {
        std::mt19937 random(seed);
        struct varlena *value = (struct varlena *) palloc(VARHDRSZ + length);
        SET_VARSIZE(value, VARHDRSZ + length);
        for (Size i = 0; i < length; i++)
            VARDATA(value)[i] = (char) ('!' + random() % 90);
        return value;
    }

    /* Chunk rows of the value visible to this transaction, by number: their data lengths. */
    std::vector<int32> chunks_of(Oid value_id, bool include_deleted = false)
    {
        std::vector<int32> lengths;
        TableScanDescriptor scan = heap_beginscan(toast_, include_deleted ? SnapshotAny
                                                                          : SnapshotSelf,
                                                  0, nullptr, nullptr, SCAN_SEQUENTIAL);
        while (HeapTuple row = heap_getnext(scan, ForwardScanDirection)) {
            bool isnull;
            TupleDesc desc = RelationGetDescr(toast_);
            if (DatumGetObjectId(heap_getattr(row, 1, desc, &isnull)) != value_id)
                continue;
            int32 number = DatumGetInt32(heap_getattr(row, 2, desc, &isnull));
            struct varlena *data = (struct varlena *) DatumGetPointer(heap_getattr(row, 3, desc, &isnull));
            if ((int32) lengths.size() <= number)
                lengths.resize(number + 1, -1);
            lengths[number] = (int32) VARSIZE_ANY_EXHDR(data);
        }
        heap_endscan(scan);
        return lengths;
    }

    static ToastPointer pointer_of(Datum value)
    {
        ToastPointer pointer;
        EXPECT_TRUE(VARATT_IS_EXTERNAL_ONDISK(DatumGetPointer(value)));
        VARATT_EXTERNAL_GET_POINTER(pointer, DatumGetPointer(value));
        return pointer;
    }

    /* The stored row's column 2 as it lies in the page. */
    Datum stored_value(ItemPointerData tid, Relation relation = nullptr)
    {
        relation = relation ? relation : table_;
        HeapTupleData tuple;
        tuple.self = tid;
        Buffer buffer;
        EXPECT_TRUE(heap_fetch(relation, SnapshotSelf, &tuple, &buffer, false));
        bool isnull;
        Datum value = heap_getattr(&tuple, 2, RelationGetDescr(relation), &isnull);
        Datum copy = PointerGetDatum(palloc(VARSIZE_ANY(DatumGetPointer(value))));
        memcpy(DatumGetPointer(copy), DatumGetPointer(value), VARSIZE_ANY(DatumGetPointer(value)));
        ReleaseBuffer(buffer);
        return copy;
    }

    ItemPointerData insert_wide(int32 id, struct varlena *value, Relation relation = nullptr)
    {
        relation = relation ? relation : table_;
        Datum values[2] = {Int32GetDatum(id), PointerGetDatum(value)};
        bool nulls[2] = {false, false};
        HeapTuple row = heap_form_tuple(RelationGetDescr(relation), values, nulls);
        heap_insert(relation, row, GetCurrentCommandId(true), 0, nullptr);
        CommandCounterIncrement();
        return row->self;
    }

    /* Writes one chunk row by hand, as a damaged table might hold it. */
    void write_chunk(Oid value_id, int32 number, Size length)
    {
        struct varlena *data = noise(length, number + 7);
        Datum values[3] = {ObjectIdGetDatum(value_id), Int32GetDatum(number), PointerGetDatum(data)};
        bool nulls[3] = {false, false, false};
        HeapTuple row = heap_form_tuple(RelationGetDescr(toast_), values, nulls);
        heap_insert(toast_, row, GetCurrentCommandId(true), 0, nullptr);
        chunk_index_insert(nullptr, values, nulls, &row->self, toast_, UNIQUE_CHECK_NO, false,
                           nullptr);
    }

    /* An on-disk pointer to value_id holding stored plain bytes. */
    struct varlena *pointer_to(Oid value_id, int32 stored)
    {
        ToastPointer pointer = {stored + VARHDRSZ, (uint32) stored, value_id, kStoreToast};
        struct varlena *result = (struct varlena *) palloc(VARHDRSZ_EXTERNAL + sizeof(pointer));
        SET_VARTAG_1B_E(result, VARTAG_ONDISK);
        memcpy(VARDATA_EXTERNAL(result), &pointer, sizeof(pointer));
        return result;
    }

    IndexAmRoutine methods_;
    Relation toast_ = nullptr;
    Relation table_ = nullptr;
};

/* 1,996 data bytes make one chunk; 1,997 make a full one and a 1-byte one. */
TEST_F(ToastStore, ChunkBoundaries)
{
    struct Case
    {
        Size length;
        std::vector<int32> chunks;
    };
    const Case cases[] = {
        {1, {1}},
        {1996, {1996}},
        {1997, {1996, 1}},
        {3992, {1996, 1996}},
        {5000, {1996, 1996, 1008}},
    };
    for (const Case &c : cases) {
        struct varlena *value = noise(c.length);
        Datum pointer = toast_save_datum(table_, PointerGetDatum(value), nullptr, 0);
        ToastPointer fields = pointer_of(pointer);
        EXPECT_EQ(fields.raw_size, (int32) (c.length + VARHDRSZ));
        EXPECT_EQ(VARATT_EXTERNAL_GET_EXTSIZE(fields), c.length);
        EXPECT_EQ(fields.toast_relation, kStoreToast);
        EXPECT_EQ(chunks_of(fields.value_id), c.chunks) << c.length;

        struct varlena *back = detoast_attr((struct varlena *) DatumGetPointer(pointer));
        ASSERT_EQ(VARSIZE(back), VARSIZE(value));
        EXPECT_EQ(memcmp(back, value, VARSIZE(value)), 0) << c.length;
    }
}

/*
 * The toaster on insert: a 9,000-byte text of default storage that does not compress moves
 * out of line and reads back whole; one that compresses stays inline, compressed; with
 * plain storage the row stays too big for a page and is refused.
 */
TEST_F(ToastStore, WideValuesOnInsert)
{
    struct varlena *wide = noise(9000);
    ItemPointerData tid = insert_wide(1, wide);
    Datum stored = stored_value(tid);
    ASSERT_TRUE(VARATT_IS_EXTERNAL_ONDISK(DatumGetPointer(stored)));
    EXPECT_EQ(chunks_of(pointer_of(stored).value_id).size(), 5u);
    struct varlena *back = detoast_attr((struct varlena *) DatumGetPointer(stored));
    ASSERT_EQ(VARSIZE(back), VARSIZE(wide));
    EXPECT_EQ(memcmp(back, wide, VARSIZE(wide)), 0);

    ItemPointerData squeezed = insert_wide(2, make_varlena(VARHDRSZ + 9000, "abc"));
    stored = stored_value(squeezed);
    EXPECT_TRUE(VARATT_IS_COMPRESSED(DatumGetPointer(stored)));
    back = detoast_attr((struct varlena *) DatumGetPointer(stored));
    EXPECT_EQ(VARSIZE(back), (uint32) (VARHDRSZ + 9000));

    /* External storage is never compressed, only moved. */
    Relation external = make_heap(17510, "ext", RELKIND_RELATION, {KIND_INT4, kToastExternalText});
    external->class_row->reltoastrelid = kStoreToast;
    stored = stored_value(insert_wide(3, make_varlena(VARHDRSZ + 9000, "abc"), external), external);
    ASSERT_TRUE(VARATT_IS_EXTERNAL_ONDISK(DatumGetPointer(stored)));
    EXPECT_FALSE(VARATT_EXTERNAL_IS_COMPRESSED(pointer_of(stored)));

    Relation plain = make_heap(17511, "plain", RELKIND_RELATION, {KIND_TEXT_PLAIN});
    plain->class_row->reltoastrelid = kStoreToast;
    Datum values[1] = {PointerGetDatum(noise(9000))};
    bool nulls[1] = {false};
    HeapTuple row = heap_form_tuple(RelationGetDescr(plain), values, nulls);
    ErrorData *error = capture_error([&] { heap_insert(plain, row, 0, 0, nullptr); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "row is too big: size 9032, maximum size 8160");
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}

/* A slice in the middle of a value reads only the chunks that hold it. */
TEST_F(ToastStore, SlicesReadOnlyTheirChunks)
{
    struct varlena *value = noise(20000);
    Datum pointer = toast_save_datum(table_, PointerGetDatum(value), nullptr, 0);
    struct Case
    {
        int32 offset;
        int32 length;
        int chunks;
    };
    const Case cases[] = {
        {5000, 100, 1},      /* inside chunk 2 */
        {1990, 10, 2},       /* across chunks 0 and 1 */
        {0, 1996, 1},        /* exactly chunk 0 */
        {19900, 500, 2},     /* chunks 9 and 10, clipped to the end */
        {3000, 8000, 5},     /* chunks 1 to 5 */
    };
    for (const Case &c : cases) {
        chunk_entries_returned = 0;
        struct varlena *slice = detoast_attr_slice((struct varlena *) DatumGetPointer(pointer),
                                                   c.offset, c.length);
        int32 expected_length = std::min(c.length, 20000 - c.offset);
        ASSERT_EQ((int32) VARSIZE(slice) - VARHDRSZ, expected_length) << c.offset;
        EXPECT_EQ(memcmp(VARDATA(slice), VARDATA(value) + c.offset, expected_length), 0)
            << c.offset;
        EXPECT_EQ(chunk_entries_returned, c.chunks) << c.offset;
    }
}

/*
 * An update that keeps the stored value points to the same chunks and deletes none; one
 * that changes it stores new chunks and deletes the old; deleting the row deletes them.
 */
TEST_F(ToastStore, UpdatesKeepOrReplaceStoredValues)
{
    ItemPointerData tid = insert_wide(1, noise(6000));
    Datum first = stored_value(tid);
    Oid first_id = pointer_of(first).value_id;
    std::vector<int32> first_chunks = chunks_of(first_id);
    ASSERT_EQ(first_chunks.size(), 4u);

    /* Only the id changes: the row carries the same pointer over. */
    Datum values[2] = {Int32GetDatum(2), first};
    bool nulls[2] = {false, false};
    HeapTuple row = heap_form_tuple(RelationGetDescr(table_), values, nulls);
    TableModifyFailure failure;
    TupleLockMode mode;
    IndexUpdateNeed need;
    ASSERT_EQ(heap_update(table_, &tid, row, GetCurrentCommandId(true), nullptr, true, &failure,
                          &mode, &need),
              ModifyOk);
    CommandCounterIncrement();
    ItemPointerData second_tid = row->self;
    Datum second = stored_value(second_tid);
    EXPECT_EQ(memcmp(DatumGetPointer(second), DatumGetPointer(first), VARSIZE_ANY(DatumGetPointer(first))), 0);
    EXPECT_EQ(chunks_of(first_id), first_chunks) << "no chunk of the kept value was deleted";

    /* A new value: new chunks, and the old ones are gone. */
    Datum replaced[2] = {Int32GetDatum(2), PointerGetDatum(noise(5000, 9))};
    row = heap_form_tuple(RelationGetDescr(table_), replaced, nulls);
    ASSERT_EQ(heap_update(table_, &second_tid, row, GetCurrentCommandId(true), nullptr, true,
                          &failure, &mode, &need),
              ModifyOk);
    CommandCounterIncrement();
    ItemPointerData third_tid = row->self;
    Oid third_id = pointer_of(stored_value(third_tid)).value_id;
    EXPECT_NE(third_id, first_id);
    EXPECT_TRUE(chunks_of(first_id).empty());
    EXPECT_EQ(chunks_of(third_id).size(), 3u);

    ASSERT_EQ(heap_delete(table_, &third_tid, GetCurrentCommandId(true), nullptr, true, &failure,
                          false),
              ModifyOk);
    CommandCounterIncrement();
    EXPECT_TRUE(chunks_of(third_id).empty());
    EXPECT_EQ(chunks_of(third_id, true).size(), 3u) << "deleted rows, not removed ones";
}

/*
 * Damaged chunk rows are reported as corruption (XX001) and never returned: a missing
 * chunk, a chunk with the wrong number, and chunks of the wrong length. The next fetch of a
 * sound value works.
 */
TEST_F(ToastStore, DamagedChunksAreReported)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<int32, Size>> chunks; /* number, data length */
        const char *message;
    };
    const Case cases[] = {
        {"missing last chunk", {{0, 1996}}, "missing chunk number 1 for toast value %u in %s"},
        {"missing middle chunk", {{0, 1996}, {2, 1004}},
         "unexpected chunk number 2 (expected 1) for toast value %u in %s"},
        {"wrong number", {{0, 1996}, {5, 1004}},
         "unexpected chunk number 5 (expected 1) for toast value %u in %s"},
        {"short last chunk", {{0, 1996}, {1, 1003}},
         "unexpected chunk size 1003 (expected 1004) in chunk 1 of 2 for toast value %u in %s"},
        {"long first chunk", {{0, 1997}, {1, 1004}},
         "unexpected chunk size 1997 (expected 1996) in chunk 0 of 2 for toast value %u in %s"},
        {"extra chunk", {{0, 1996}, {1, 1004}, {2, 10}},
         "unexpected chunk number 2 (out of range 0..1) for toast value %u in %s"},
    };
    Oid value_id = 40000;
    for (const Case &c : cases) {
        value_id++;
        for (const auto &[number, length] : c.chunks)
            write_chunk(value_id, number, length);
        CommandCounterIncrement();
        struct varlena *pointer = pointer_to(value_id, 3000);
        ErrorData *error = capture_error([&] { detoast_attr(pointer); });
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->sqlstate, ERRCODE_DATA_CORRUPTED) << c.name;
        char expected[256];
        snprintf(expected, sizeof(expected), c.message, value_id, "qz_toast_17500");
        EXPECT_STREQ(error->message, expected) << c.name;
        end_own_transaction(false);
        PushActiveSnapshot(GetTransactionSnapshot());
        begin_own_transaction();
    }

    /* A sound value still reads back. */
    struct varlena *value = noise(3000);
    Datum pointer = toast_save_datum(table_, PointerGetDatum(value), nullptr, 0);
    CommandCounterIncrement();
    struct varlena *back = detoast_attr((struct varlena *) DatumGetPointer(pointer));
    EXPECT_EQ(memcmp(back, value, VARSIZE(value)), 0);
}

/*
 * The toaster's passes by column storage, toast table and target: what form a single wide
 * value ends up in (inline as given, inline compressed, out of line) or the row refused.
 */
TEST_F(ToastStore, ToasterPassesByStorage)
{
    enum Form { PLAIN, COMPRESSED, MOVED, TOO_BIG };
    struct Case
    {
        const char *name;
        ColumnKind column;
        bool toast_table;
        int32 target; /* toast_tuple_target; 0: no storage options */
        bool compressible;
        Size length;
        Form form;
    };
    const Case cases[] = {
        {"default, small", KIND_TEXT, true, 0, false, 1900, PLAIN},
        {"default, target 128, below the insert threshold", KIND_TEXT, true, 128, false, 300,
         PLAIN},
        {"no toast table, compressible", KIND_TEXT, false, 0, true, 9000, COMPRESSED},
        {"no toast table, incompressible", KIND_TEXT, false, 0, false, 9000, TOO_BIG},
        {"external, compressible", kToastExternalText, true, 0, true, 3000, MOVED},
        {"main, compressible", kToastMainText, true, 0, true, 9000, COMPRESSED},
        {"main, incompressible but fits a page", kToastMainText, true, 0, false, 5000, PLAIN},
        {"main, incompressible", kToastMainText, true, 0, false, 9000, MOVED},
        {"24 bytes at target 128 with more beside", KIND_TEXT, true, 128, false, 20, PLAIN},
    };
    Oid oid = 17600;
    for (const Case &c : cases) {
        Relation relation = make_heap(oid++, "passes", RELKIND_RELATION, {KIND_INT4, c.column});
        relation->class_row->reltoastrelid = c.toast_table ? kStoreToast : InvalidOid;
        if (c.target > 0) {
            StandardRelOptions *options = (StandardRelOptions *) palloc0(sizeof(StandardRelOptions));
            SET_VARSIZE(options, sizeof(StandardRelOptions));
            options->fillfactor = 100;
            options->toast_tuple_target = c.target;
            relation->storage_options = (struct varlena *) options;
        }
        struct varlena *value = c.compressible ? make_varlena(VARHDRSZ + c.length, "abc")
                                               : noise(c.length);
        if (c.form == TOO_BIG) {
            ErrorData *error = capture_error([&] { insert_wide(1, value, relation); });
            ASSERT_NE(error, nullptr) << c.name;
            EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED) << c.name;
            continue;
        }
        Datum stored = stored_value(insert_wide(1, value, relation), relation);
        const struct varlena *form = (const struct varlena *) DatumGetPointer(stored);
        Form got = VARATT_IS_EXTERNAL_ONDISK(form) ? MOVED
                   : VARATT_IS_COMPRESSED(form)    ? COMPRESSED
                                                   : PLAIN;
        EXPECT_EQ(got, c.form) << c.name;
        struct varlena *back = detoast_attr((struct varlena *) DatumGetPointer(stored));
        EXPECT_EQ(VARSIZE(back), VARSIZE(value)) << c.name;
        EXPECT_EQ(memcmp(VARDATA(back), VARDATA(value), c.length), 0) << c.name;
    }

    /*
     * A row over the threshold is toasted down to the target: at 128 the second, smaller
     * value moves too; at the default target it stays.
     */
    for (int32 target : {0, 128}) {
        Relation relation = make_heap(oid++, "two", RELKIND_RELATION,
                                      {KIND_INT4, KIND_TEXT, KIND_TEXT});
        relation->class_row->reltoastrelid = kStoreToast;
        if (target > 0) {
            StandardRelOptions *options = (StandardRelOptions *) palloc0(sizeof(StandardRelOptions));
            SET_VARSIZE(options, sizeof(StandardRelOptions));
            options->fillfactor = 100;
            options->toast_tuple_target = target;
            relation->storage_options = (struct varlena *) options;
        }
        Datum values[3] = {Int32GetDatum(1), PointerGetDatum(noise(2500)),
                           PointerGetDatum(noise(300, 3))};
        bool nulls[3] = {false, false, false};
        HeapTuple row = heap_form_tuple(RelationGetDescr(relation), values, nulls);
        heap_insert(relation, row, GetCurrentCommandId(true), 0, nullptr);
        CommandCounterIncrement();
        HeapTupleData tuple;
        tuple.self = row->self;
        Buffer buffer;
        ASSERT_TRUE(heap_fetch(relation, SnapshotSelf, &tuple, &buffer, false));
        bool isnull;
        EXPECT_TRUE(VARATT_IS_EXTERNAL_ONDISK(
            DatumGetPointer(heap_getattr(&tuple, 2, RelationGetDescr(relation), &isnull))));
        EXPECT_EQ(VARATT_IS_EXTERNAL_ONDISK(DatumGetPointer(
                      heap_getattr(&tuple, 3, RelationGetDescr(relation), &isnull))),
                  target == 128)
            << target;
        ReleaseBuffer(buffer);
    }
}

/*
 * An update whose toasting fails (here the toast index raises) leaves the old version
 * locked by an aborted transaction only: the next transaction reads it whole and updates
 * it.
 */
TEST_F(ToastStore, FailedToastingLeavesTheOldVersionUsable)
{
    struct varlena *value = noise(100);
    std::string original(VARDATA(value), VARSIZE(value) - VARHDRSZ);
    ItemPointerData tid = insert_wide(1, value);
    PopActiveSnapshot();
    end_own_transaction(true);
    PushActiveSnapshot(GetTransactionSnapshot());
    begin_own_transaction();

    Datum values[2] = {Int32GetDatum(1), PointerGetDatum(noise(6000, 4))};
    bool nulls[2] = {false, false};
    HeapTuple row = heap_form_tuple(RelationGetDescr(table_), values, nulls);
    TableModifyFailure failure;
    TupleLockMode mode;
    IndexUpdateNeed need;
    chunk_index_fails = true;
    ErrorData *error = capture_error([&] {
        heap_update(table_, &tid, row, GetCurrentCommandId(true), nullptr, true, &failure, &mode,
                    &need);
    });
    chunk_index_fails = false;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(chunk_entries.size(), 0u);
    EXPECT_STREQ(error->message, "chunk index insertion failed");
    end_own_transaction(false);

    PushActiveSnapshot(GetTransactionSnapshot());
    begin_own_transaction();
    Datum stored = stored_value(tid);
    EXPECT_EQ(std::string(VARDATA_ANY(DatumGetPointer(stored)), VARSIZE_ANY_EXHDR(DatumGetPointer(stored))),
              original);
    values[1] = PointerGetDatum(noise(6000, 4));
    row = heap_form_tuple(RelationGetDescr(table_), values, nulls);
    ASSERT_EQ(heap_update(table_, &tid, row, GetCurrentCommandId(true), nullptr, true, &failure,
                          &mode, &need),
              ModifyOk);
    CommandCounterIncrement();
    EXPECT_TRUE(VARATT_IS_EXTERNAL_ONDISK(DatumGetPointer(stored_value(row->self))));
}

} // namespace
