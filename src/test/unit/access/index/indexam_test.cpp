/*
 * indexam_test.cpp
 *    The index wrappers over a small in-memory index access method: the hint that the entry
 *    returned last points at dead rows only (given on the next call, cleared after it, never
 *    in a recovery transaction), fetching several versions of one row family without moving
 *    the index, the presence checks and the reindex check that comes before them, bitmaps,
 *    ORDER BY distances, the cache of support procedures with operator-class options,
 *    parallel scan descriptors, routine lookups, and scans that survive an ERROR inside the
 *    access method.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../am_test_support.h"
#include "../xact_test_support.h"
#include "../../utils/cache/catalog_test_support.h"
#include "access/genam.h"
#include "access/reloptions.h"
#include "catalog/index.h"
#include "catalog/qz_am.h"
#include "catalog/qz_type.h"
#include "error_capture.h"
#include "nodes/expr_nodes.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace {

class IndexAmTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "indexam test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        /*
         * Access-method lookups read the (empty unless a test fills them) catalogs, inside
         * the transaction the catalog fixture opens.
         */
        session_ = std::make_unique<TransactionSession>();
        catalogs_ = std::make_unique<CatalogFixture>();
        methods_ = memory_index_methods();
        table_ = make_memory_table(72001, "t", 1, &table_storage_);
        placeholder_relcache_add(table_);
        add_family(table_, {{10}});
        add_family(table_, {{20}}, true); /* dead to everybody */
        add_family(table_, {{30}});
        index_ = make_index_relation(72002, "i", table_, {1}, &methods_);
        placeholder_relcache_add(index_);
        memory_indexes[72002] = &index_storage_;
        build_memory_index(index_, table_, 1);
    }

    void TearDown() override
    {
        ResetReindexState(0);
        catalogs_.reset();
        memory_tables.clear();
        memory_indexes.clear();
        placeholder_relcache_clear();
        placeholder_catalog_clear();
        session_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    /* The first column of every row a fresh scan returns, in the direction. */
    std::vector<int32> scan_all(ScanDirection direction = ForwardScanDirection,
                                IndexScanDescriptor *kept = nullptr)
    {
        IndexScanDescriptor scan = index_beginscan(table_, index_, &snapshot_, nullptr, 0, 0);
        index_rescan(scan, nullptr, 0, nullptr, 0);
        TupleTableSlot *slot = table_slot_create(table_, nullptr);
        std::vector<int32> values;
        while (index_getnext_slot(scan, direction, slot))
            values.push_back(int4_column(ExecFetchSlotHeapTuple(slot, false, nullptr),
                                         RelationGetDescr(table_)));
        if (kept != nullptr)
            *kept = scan;
        else
            index_endscan(scan);
        return values;
    }

    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<TransactionSession> session_;
    std::unique_ptr<CatalogFixture> catalogs_;
    IndexAmRoutine methods_;
    MemoryTable table_storage_;
    MemoryIndex index_storage_;
    Relation table_;
    Relation index_;
    SnapshotData snapshot_ = {SNAPSHOT_MVCC};
};

/* ----------------------------------------------------------------
 * The kill hint and row families
 * ----------------------------------------------------------------
 */

TEST_F(IndexAmTest, DeadEntryIsHintedOnTheNextCallOnly)
{
    EXPECT_EQ(scan_all(), (std::vector<int32>{10, 30}));
    /* Calls: 10 (no hint), 20 (no hint), 30 (hint about 20), end (no hint). */
    EXPECT_EQ(index_storage_.kill_hints, (std::vector<bool>{false, false, true, false}));
    EXPECT_FALSE(index_storage_.entries[0].killed);
    EXPECT_TRUE(index_storage_.entries[1].killed);
    EXPECT_FALSE(index_storage_.entries[2].killed);

    /* The next scan skips the marked entry without fetching its rows. */
    index_storage_.kill_hints.clear();
    EXPECT_EQ(scan_all(), (std::vector<int32>{10, 30}));
    EXPECT_EQ(index_storage_.kill_hints, (std::vector<bool>{false, false, false}));
}

TEST_F(IndexAmTest, RecoveryTransactionNeverHints)
{
    IndexScanDescriptor scan = index_beginscan(table_, index_, &snapshot_, nullptr, 0, 0);
    /* What a scan of a transaction started during recovery looks like. */
    scan->started_in_recovery = true;
    scan->ignore_killed_tuples = false;
    index_rescan(scan, nullptr, 0, nullptr, 0);
    TupleTableSlot *slot = table_slot_create(table_, nullptr);
    int rows = 0;
    while (index_getnext_slot(scan, ForwardScanDirection, slot))
        rows++;
    index_endscan(scan);

    EXPECT_EQ(rows, 2);
    EXPECT_EQ(index_storage_.kill_hints, (std::vector<bool>(4, false)));
    EXPECT_FALSE(index_storage_.entries[1].killed);
}

/* A rescan forgets a hint that was not delivered. */
TEST_F(IndexAmTest, RescanDropsAPendingHint)
{
    IndexScanDescriptor scan = index_beginscan(table_, index_, &snapshot_, nullptr, 0, 0);
    index_rescan(scan, nullptr, 0, nullptr, 0);
    TupleTableSlot *slot = table_slot_create(table_, nullptr);
    ASSERT_NE(index_getnext_tid(scan, ForwardScanDirection), nullptr); /* 10 */
    ASSERT_NE(index_getnext_tid(scan, ForwardScanDirection), nullptr); /* 20 */
    EXPECT_FALSE(index_fetch_heap(scan, slot));
    EXPECT_TRUE(scan->kill_prior_tuple);

    index_rescan(scan, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(scan->kill_prior_tuple);
    ASSERT_NE(index_getnext_tid(scan, ForwardScanDirection), nullptr);
    EXPECT_FALSE(index_storage_.kill_hints.back());
    EXPECT_FALSE(index_storage_.entries[1].killed);
    index_endscan(scan);
}

/*
 * A family with several versions visible to the snapshot is returned version by version
 * from one index entry: the index is not asked again until the family is exhausted.
 */
TEST_F(IndexAmTest, SeveralVersionsFromOneEntry)
{
    add_family(table_, {{40}, {41}, {42}});
    build_memory_index(index_, table_, 1);

    IndexScanDescriptor scan = index_beginscan(table_, index_, &snapshot_, nullptr, 1, 0);
    ScanKeyData key = int4_key(1, 42);
    index_rescan(scan, &key, 1, nullptr, 0);
    TupleTableSlot *slot = table_slot_create(table_, nullptr);

    std::vector<int32> values;
    std::vector<int> calls;
    while (index_getnext_slot(scan, ForwardScanDirection, slot)) {
        values.push_back(int4_column(ExecFetchSlotHeapTuple(slot, false, nullptr),
                                     RelationGetDescr(table_)));
        calls.push_back(index_storage_.gettuple_calls);
    }
    index_endscan(scan);
    EXPECT_EQ(values, (std::vector<int32>{40, 41, 42}));
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(index_storage_.gettuple_calls, 2);
}

TEST_F(IndexAmTest, ScanHoldsAReferenceAndEndsItsFetchState)
{
    IndexScanDescriptor scan;
    EXPECT_EQ(scan_all(BackwardScanDirection, &scan), (std::vector<int32>{30, 10}));
    EXPECT_EQ(index_->ref_count, 1);
    /* Running out released the heap page the fetch state may have held. */
    EXPECT_GE(table_storage_.fetch_resets, 1);
    int ends = table_storage_.fetch_ends;
    index_endscan(scan);
    EXPECT_EQ(index_->ref_count, 0);
    EXPECT_EQ(table_storage_.fetch_ends, ends + 1);
    EXPECT_EQ(index_storage_.endscans, 1);
}

/* An ERROR inside the access method leaves the scan usable and closable. */
TEST_F(IndexAmTest, ScanSurvivesAnErrorInTheAccessMethod)
{
    IndexScanDescriptor scan = index_beginscan(table_, index_, &snapshot_, nullptr, 0, 0);
    index_rescan(scan, nullptr, 0, nullptr, 0);
    TupleTableSlot *slot = table_slot_create(table_, nullptr);
    ASSERT_TRUE(index_getnext_slot(scan, ForwardScanDirection, slot));

    index_storage_.fail_in_gettuple = true;
    ErrorData *error =
        capture_error([&] { index_getnext_slot(scan, ForwardScanDirection, slot); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "memory index scan failed");

    index_storage_.fail_in_gettuple = false;
    index_rescan(scan, nullptr, 0, nullptr, 0);
    int rows = 0;
    while (index_getnext_slot(scan, ForwardScanDirection, slot))
        rows++;
    EXPECT_EQ(rows, 2);
    index_endscan(scan);
    EXPECT_EQ(index_->ref_count, 0);

    /* A begin whose access method fails takes no reference. */
    IndexAmRoutine failing = methods_;
    failing.ambeginscan = [](Relation, int, int) -> IndexScanDescriptor {
        elog(ERROR, "cannot begin");
    };
    index_->index_methods = &failing;
    error = capture_error([&] { index_beginscan(table_, index_, &snapshot_, nullptr, 0, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(index_->ref_count, 0);
}

/* ----------------------------------------------------------------
 * Presence and reindex checks
 * ----------------------------------------------------------------
 */

bool
test_aminsert(Relation, Datum *, bool *, ItemPointer, Relation, IndexUniqueCheck check, bool,
              struct IndexInfo *)
{
    return check != UNIQUE_CHECK_PARTIAL;
}

IndexVacuumResult *
test_ambulkdelete(IndexVacuumInput *, IndexVacuumResult *result, IndexBulkDeleteCallback,
                  void *)
{
    return result;
}

struct OperationCase
{
    const char *operation;
    std::function<void(IndexAmRoutine &)> remove;
    std::function<void(Relation table, Relation index, IndexScanDescriptor scan)> call;
};

TEST_F(IndexAmTest, MissingOperationsAndTheReindexCheck)
{
    methods_.aminsert = test_aminsert;
    methods_.ambulkdelete = test_ambulkdelete;
    methods_.amvacuumcleanup = [](IndexVacuumInput *, IndexVacuumResult *result) {
        return result;
    };
    methods_.ammarkpos = [](IndexScanDescriptor) {};
    methods_.amrestrpos = [](IndexScanDescriptor) {};

    static IndexVacuumInput input;
    const OperationCase cases[] = {
        {"aminsert", [](IndexAmRoutine &m) { m.aminsert = nullptr; },
         [](Relation table, Relation index, IndexScanDescriptor) {
             ItemPointerData tid = family_tid(0);
             Datum value = Int32GetDatum(1);
             bool isnull = false;
             index_insert(index, &value, &isnull, &tid, table, UNIQUE_CHECK_NO, false, nullptr);
         }},
        {"ambeginscan", [](IndexAmRoutine &m) { m.ambeginscan = nullptr; },
         [](Relation table, Relation index, IndexScanDescriptor) {
             SnapshotData snapshot = {SNAPSHOT_MVCC};
             index_beginscan_bitmap(index, &snapshot, nullptr, 0);
         }},
        {"amgettuple", [](IndexAmRoutine &m) { m.amgettuple = nullptr; },
         [](Relation, Relation, IndexScanDescriptor scan) {
             index_getnext_tid(scan, ForwardScanDirection);
         }},
        {"amgetbitmap", [](IndexAmRoutine &m) { m.amgetbitmap = nullptr; },
         [](Relation, Relation, IndexScanDescriptor scan) {
             TidBitmap *bitmap = tbm_create(64 * 1024, nullptr);
             index_getbitmap(scan, bitmap);
             tbm_free(bitmap);
         }},
        {"amrescan", [](IndexAmRoutine &m) { m.amrescan = nullptr; },
         [](Relation, Relation, IndexScanDescriptor scan) {
             index_rescan(scan, nullptr, 0, nullptr, 0);
         }},
        {"ammarkpos", [](IndexAmRoutine &m) { m.ammarkpos = nullptr; },
         [](Relation, Relation, IndexScanDescriptor scan) { index_markpos(scan); }},
        {"amrestrpos", [](IndexAmRoutine &m) { m.amrestrpos = nullptr; },
         [](Relation, Relation, IndexScanDescriptor scan) { index_restrpos(scan); }},
        {"ambulkdelete", [](IndexAmRoutine &m) { m.ambulkdelete = nullptr; },
         [](Relation table, Relation index, IndexScanDescriptor) {
             input.index = index;
             index_bulk_delete(&input, nullptr, nullptr, nullptr);
         }},
        {"amvacuumcleanup", [](IndexAmRoutine &m) { m.amvacuumcleanup = nullptr; },
         [](Relation table, Relation index, IndexScanDescriptor) {
             input.index = index;
             index_vacuum_cleanup(&input, nullptr);
         }},
    };
    for (const OperationCase &c : cases) {
        SCOPED_TRACE(c.operation);
        IndexScanDescriptor scan = index_beginscan(table_, index_, &snapshot_, nullptr, 0, 0);
        IndexAmRoutine reduced = methods_;
        c.remove(reduced);
        index_->index_methods = &reduced;

        /* With the operation, the call works. */
        index_->index_methods = &methods_;
        EXPECT_EQ(capture_error([&] { c.call(table_, index_, scan); }), nullptr);

        index_->index_methods = &reduced;
        ErrorData *error = capture_error([&] { c.call(table_, index_, scan); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message),
                  std::string("function \"") + c.operation + "\" is not defined for index \"i\"");
        EXPECT_EQ(error->sqlstate, ERRCODE_INTERNAL_ERROR);
        index_->index_methods = &methods_;
        index_endscan(scan);
    }

    /* Rebuilding the index: every wrapper that touches the index itself refuses first. */
    SetReindexProcessing(72001, 72002);
    IndexAmRoutine no_insert = methods_;
    no_insert.aminsert = nullptr;
    index_->index_methods = &no_insert;
    for (const OperationCase &c : cases) {
        if (std::string(c.operation) != "aminsert" && std::string(c.operation) != "ambeginscan" &&
            std::string(c.operation) != "ambulkdelete" &&
            std::string(c.operation) != "amvacuumcleanup")
            continue;
        SCOPED_TRACE(c.operation);
        ErrorData *error = capture_error([&] { c.call(table_, index_, nullptr); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "cannot access index \"i\" while it is being reindexed");
        EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
    }
    ErrorData *error = capture_error([&] { index_can_return(index_, 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot access index \"i\" while it is being reindexed");
    ResetReindexState(GetCurrentTransactionNestLevel());
    index_->index_methods = &methods_;
    EXPECT_FALSE(index_can_return(index_, 1));
}

TEST_F(IndexAmTest, InsertReturnsTheAccessMethodsAnswer)
{
    methods_.aminsert = test_aminsert;
    methods_.ampredlocks = false;
    ItemPointerData tid = family_tid(0);
    Datum value = Int32GetDatum(1);
    bool isnull = false;
    EXPECT_TRUE(index_insert(index_, &value, &isnull, &tid, table_, UNIQUE_CHECK_YES, false,
                             nullptr));
    EXPECT_FALSE(index_insert(index_, &value, &isnull, &tid, table_, UNIQUE_CHECK_PARTIAL,
                              false, nullptr));
    /* No clean-up operation: nothing to call. */
    index_insert_cleanup(index_, nullptr);
}

TEST_F(IndexAmTest, BitmapCountsEveryMatch)
{
    TidBitmap *bitmap = tbm_create(64 * 1024, nullptr);
    IndexScanDescriptor scan = index_beginscan_bitmap(index_, &snapshot_, nullptr, 1);
    EXPECT_EQ(scan->heap_relation, nullptr);
    EXPECT_EQ(scan->table_fetch, nullptr);

    ScanKeyData key = int4_key(1, 25, test_int4_less, BTLessStrategyNumber);
    index_rescan(scan, &key, 1, nullptr, 0);
    scan->kill_prior_tuple = true;
    EXPECT_EQ(index_getbitmap(scan, bitmap), 2);
    EXPECT_FALSE(scan->kill_prior_tuple);

    key = int4_key(1, 0, test_int4_less, BTLessStrategyNumber);
    index_rescan(scan, &key, 1, nullptr, 0);
    EXPECT_EQ(index_getbitmap(scan, bitmap), 0);
    index_endscan(scan);
    tbm_free(bitmap);
}

/* ----------------------------------------------------------------
 * ORDER BY distances
 * ----------------------------------------------------------------
 */

TEST_F(IndexAmTest, OrderByDistances)
{
    IndexScanDescriptor scan = RelationGetIndexScan(index_, 0, 3);
    Datum values[3];
    bool nulls[3];
    scan->orderby_values = values;
    scan->orderby_nulls = nulls;
    Oid types[3] = {FLOAT8OID, FLOAT4OID, INT4OID};
    IndexDistance distances[3] = {{2.5, false}, {1.25, false}, {7, false}};

    index_store_float8_orderby_distances(scan, types, distances, false);
    EXPECT_FALSE(scan->recheck_orderby);
    EXPECT_FALSE(nulls[0]);
    EXPECT_DOUBLE_EQ(DatumGetFloat8(values[0]), 2.5);
    EXPECT_FALSE(nulls[1]);
    EXPECT_FLOAT_EQ(DatumGetFloat4(values[1]), 1.25f);
    /* Another type is accepted only as a null nobody reads. */
    EXPECT_TRUE(nulls[2]);

    distances[0].isnull = true;
    types[2] = FLOAT8OID;
    index_store_float8_orderby_distances(scan, types, distances, true);
    EXPECT_TRUE(scan->recheck_orderby);
    EXPECT_TRUE(nulls[0]);
    EXPECT_FALSE(nulls[2]);

    index_store_float8_orderby_distances(scan, types, nullptr, false);
    EXPECT_TRUE(nulls[0] && nulls[1] && nulls[2]);

    types[1] = INT4OID;
    ErrorData *error =
        capture_error([&] { index_store_float8_orderby_distances(scan, types, distances, true); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "ORDER BY operator must return float8 or float4 if the distance function is "
                 "lossy");
    scan->orderby_values = nullptr;
    scan->orderby_nulls = nullptr;
    IndexScanEnd(scan);
}

/* ----------------------------------------------------------------
 * Support procedures and operator-class options
 * ----------------------------------------------------------------
 */

constexpr Oid INT4EQ_OID = 65;

TEST_F(IndexAmTest, SupportProceduresAreCachedWithClassOptions)
{
    Relation index = make_index_relation(72003, "two", table_, {1, 1}, &methods_);
    /* Column 1 has both procedures (the second is the options procedure); column 2 none. */
    index->index_support_procs[0] = INT4EQ_OID;
    index->index_support_procs[1] = INT4EQ_OID;
    bytea *options = (bytea *) palloc(VARHDRSZ + 1);
    SET_VARSIZE(options, VARHDRSZ + 1);
    index->operator_class_options = (struct varlena **) palloc0(2 * sizeof(struct varlena *));
    index->operator_class_options[0] = options;

    EXPECT_EQ(index_getprocid(index, 1, 1), INT4EQ_OID);
    EXPECT_EQ(index_getprocid(index, 2, 1), InvalidOid);

    FunctionLookup *lookup = index_getprocinfo(index, 1, 1);
    EXPECT_EQ(lookup->function_id, INT4EQ_OID);
    EXPECT_EQ(lookup->memory_context, index->index_context);
    ASSERT_TRUE(has_fn_opclass_options(lookup));
    EXPECT_EQ(get_fn_opclass_options(lookup), options);

    /* The options procedure itself never gets options attached. */
    FunctionLookup *options_lookup = index_getprocinfo(index, 1, 2);
    EXPECT_EQ(options_lookup->call_expr, nullptr);

    /* Looked up once: a changed catalog entry does not reach the cached lookup. */
    index->index_support_procs[0] = 66;
    EXPECT_EQ(index_getprocinfo(index, 1, 1), lookup);
    EXPECT_EQ(lookup->function_id, INT4EQ_OID);

    ErrorData *error = capture_error([&] { index_getprocinfo(index, 2, 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "missing support function 1 for attribute 2 of index \"two\"");
    /* A failed lookup leaves nothing behind: the next call looks again. */
    EXPECT_EQ(index->index_support_lookups[2].function_id, InvalidOid);
}

/* What the options procedure was given; the set itself lives only during the call. */
bool options_procedure_called = false;
List *seen_options = nullptr;

Datum
test_options_procedure(QZ_FUNCTION_ARGS)
{
    options_procedure_called = true;
    seen_options = ((local_relopts *) QZ_GETARG_POINTER(0))->options;
    QZ_RETURN_VOID();
}

TEST_F(IndexAmTest, OperatorClassOptions)
{
    options_procedure_called = false;
    seen_options = nullptr;
    /* Without an options procedure and without options there is nothing to parse. */
    EXPECT_EQ(index_opclass_options(index_, 1, (Datum) 0, true), nullptr);

    /* The class's options procedure registers its options in an empty set. */
    index_->index_support_procs[1] = 99999;
    FunctionLookup *cached = &index_->index_support_lookups[1];
    cached->entry = test_options_procedure;
    cached->function_id = 99999;
    cached->arg_count = 1;
    bytea *parsed = index_opclass_options(index_, 1, (Datum) 0, true);
    EXPECT_NE(parsed, nullptr);
    ASSERT_TRUE(options_procedure_called);
    EXPECT_EQ(seen_options, NIL);
}

/* ----------------------------------------------------------------
 * Parallel scans
 * ----------------------------------------------------------------
 */

Size
test_estimate_parallel(Relation, int, int)
{
    return 100;
}

void
test_init_parallel(void *target)
{
    memset(target, 0xab, 100);
}

int parallel_rescans = 0;

void
test_parallel_rescan(IndexScanDescriptor)
{
    parallel_rescans++;
}

TEST_F(IndexAmTest, ParallelScanDescriptorLayout)
{
    /* A restored snapshot lives in the (fixture's) transaction and is registered with its
     * owner. */
    ASSERT_TRUE(IsTransactionState());
    parallel_rescans = 0;
    TransactionId running[] = {1001};
    SnapshotData snapshot = {SNAPSHOT_MVCC};
    snapshot.xmin = 1000;
    snapshot.xmax = 1002;
    snapshot.xip = running;
    snapshot.xcnt = 1;

    const Size header = offsetof(ParallelIndexScanDescData, snapshot_data);
    const Size areas = MAXALIGN(header + 24 + 4);
    EXPECT_EQ(index_parallelscan_estimate(index_, 0, 0, &snapshot, false, false, 3), areas);
    EXPECT_EQ(index_parallelscan_estimate(index_, 0, 0, &snapshot, true, false, 3),
              areas + MAXALIGN(8 + 8 * 3));
    /* Without the operation, a parallel-aware scan needs no area of the method's own. */
    EXPECT_EQ(index_parallelscan_estimate(index_, 0, 0, &snapshot, false, true, 3), areas);

    methods_.amestimateparallelscan = test_estimate_parallel;
    methods_.aminitparallelscan = test_init_parallel;
    methods_.amparallelrescan = test_parallel_rescan;
    Size size = index_parallelscan_estimate(index_, 0, 0, &snapshot, true, true, 3);
    EXPECT_EQ(size, areas + MAXALIGN(8 + 8 * 3) + 100);

    ParallelIndexScanDescriptor shared = (ParallelIndexScanDescriptor) palloc(size);
    memset(shared, 0x5a, size);
    SharedIndexScanInstrumentation *instrumentation = nullptr;
    index_parallelscan_initialize(table_, index_, &snapshot, true, true, 3, &instrumentation,
                                  shared);
    EXPECT_TRUE(RelFileLocatorEquals(shared->heap_locator, table_->locator));
    EXPECT_TRUE(RelFileLocatorEquals(shared->index_locator, index_->locator));
    EXPECT_EQ(shared->instrument_offset, areas);
    EXPECT_EQ(shared->am_offset, areas + MAXALIGN(8 + 8 * 3));
    ASSERT_EQ((char *) instrumentation, (char *) shared + areas);
    EXPECT_EQ(instrumentation->worker_count, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(instrumentation->workers[i].index_searches, 0u);
    EXPECT_EQ((unsigned char) ((char *) shared)[shared->am_offset], 0xab);

    /* Without instrumentation or awareness, both offsets stay 0. */
    index_parallelscan_initialize(table_, index_, &snapshot, false, false, 3, &instrumentation,
                                  shared);
    EXPECT_EQ(shared->instrument_offset, 0u);
    EXPECT_EQ(shared->am_offset, 0u);
    EXPECT_EQ(instrumentation, nullptr);

    /* A participant restores and registers the snapshot for the life of its scan. */
    IndexScanDescriptor scan = index_beginscan_parallel(table_, index_, nullptr, 0, 0, shared);
    EXPECT_TRUE(scan->temp_snapshot);
    EXPECT_EQ(scan->parallel_scan, shared);
    Snapshot restored = scan->snapshot;
    EXPECT_EQ(restored->xmax, 1002u);
    EXPECT_EQ(restored->regd_count, 1u);
    int resets = table_storage_.fetch_resets;
    index_parallelrescan(scan);
    EXPECT_EQ(parallel_rescans, 1);
    EXPECT_EQ(table_storage_.fetch_resets, resets + 1);
    EXPECT_TRUE(HaveRegisteredOrActiveSnapshot());
    index_endscan(scan);
    EXPECT_FALSE(HaveRegisteredOrActiveSnapshot()) << "unregistered (and freed) at the end";
}

/* ----------------------------------------------------------------
 * Routine lookups
 * ----------------------------------------------------------------
 */

TEST_F(IndexAmTest, RoutineLookupsAndTranslation)
{
    /* The B-tree's five strategies are the compare types: nothing is looked up. */
    for (int strategy = 1; strategy <= 5; strategy++) {
        EXPECT_EQ(IndexAmTranslateStrategy((StrategyNumber) strategy, BTREE_AM_OID, 1976, false),
                  (CompareType) strategy);
        EXPECT_EQ(IndexAmTranslateCompareType((CompareType) strategy, BTREE_AM_OID, 1976, false),
                  (StrategyNumber) strategy);
    }

    /* Anything else asks the access method's routines, which need its catalog row. */
    ErrorData *error = capture_error([] { IndexAmTranslateStrategy(6, BTREE_AM_OID, 1976, true); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for access method 403");
    error = capture_error([] { IndexAmTranslateCompareType(COMPARE_NE, 405, 1977, true); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for access method 405");

    EXPECT_EQ(GetIndexAmRoutineByAmId(403, true), nullptr);
    error = capture_error([] { GetIndexAmRoutineByAmId(403, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for access method 403");

    error = capture_error(
        [] { DirectFunctionCall1Coll(amvalidate, InvalidOid, ObjectIdGetDatum(0)); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for operator class 0");
}

/* An access method row that is not an index method's, or has no handler, gives no routines. */
TEST_F(IndexAmTest, AccessMethodRowsWithoutIndexRoutines)
{
    auto add_method = [this](Oid id, const char *name, char type, Oid handler) {
        FormData_qz_am row = {};
        row.oid = id;
        namestrcpy(&row.amname, name);
        row.amtype = type;
        row.amhandler = handler;
        catalogs_->add_row(AM_LAYOUT, &row, sizeof(row));
    };
    add_method(2, "rows", AMTYPE_TABLE, 3);
    add_method(4, "unfinished", AMTYPE_INDEX, InvalidOid);

    struct Case
    {
        Oid am_id;
        const char *message;
    };
    const Case cases[] = {
        {2, "access method \"rows\" is not of type INDEX"},
        {4, "index access method \"unfinished\" does not have a handler"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(GetIndexAmRoutineByAmId(c.am_id, true), nullptr);
        ErrorData *error = capture_error([&] { GetIndexAmRoutineByAmId(c.am_id, false); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, c.message);
        EXPECT_EQ(error->sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
    }
}

TEST_F(IndexAmTest, GenericScanDescriptor)
{
    IndexScanDescriptor scan = RelationGetIndexScan(index_, 0, 0);
    EXPECT_EQ(scan->index_relation, index_);
    EXPECT_EQ(scan->heap_relation, nullptr);
    EXPECT_EQ(scan->keys, nullptr);
    EXPECT_EQ(scan->orderby_keys, nullptr);
    EXPECT_EQ(scan->snapshot, nullptr);
    EXPECT_FALSE(scan->kill_prior_tuple);
    EXPECT_FALSE(scan->started_in_recovery);
    EXPECT_TRUE(scan->ignore_killed_tuples);
    IndexScanEnd(scan);

    scan = RelationGetIndexScan(index_, 2, 1);
    EXPECT_NE(scan->keys, nullptr);
    EXPECT_NE(scan->orderby_keys, nullptr);
    EXPECT_EQ(scan->key_count, 2);
    EXPECT_EQ(scan->orderby_count, 1);
    IndexScanEnd(scan);
}

} // namespace
