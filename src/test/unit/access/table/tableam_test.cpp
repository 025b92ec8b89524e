/*
 * tableam_test.cpp
 *    The table access-method wrappers over a small in-memory access method whose relations
 *    have real files: the setting default_table_access_method, slot kinds, the refusal of
 *    table access during logical decoding outside catalog scans, TID checks, the "simple"
 *    modifications, parallel scans with and without a serialised snapshot, and the sizes
 *    and size estimates of block-based tables.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <string>

#include "../am_test_support.h"
#include "../xact_test_support.h"
#include "../../storage/storage_test_support.h"
#include "access/xact.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

namespace {

class TableAmTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool initialised = false;
        if (!initialised) {
            InitFileAccess();
            smgrinit();
            InitSync();
            InitializeGUCOptions();
            initialised = true;
        }
    }

    void SetUp() override
    {
        ASSERT_EQ(mkdir("base", 0700), 0);
        context_ = AllocSetContextCreate(TopMemoryContext, "tableam test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        table_ = make_memory_table(71001, "t", 1, &storage_);
        placeholder_relcache_add(table_);
        add_family(table_, {{10}});
        add_family(table_, {{20}});
        add_family(table_, {}, true);
    }

    void TearDown() override
    {
        CheckXidAlive = InvalidTransactionId;
        bsysscan = false;
        set_in_transaction(false);
        MyDatabaseId = InvalidOid;
        release_storage(table_);
        smgrdestroyall();
        AtEOXact_Files(false);
        memory_tables.clear();
        placeholder_relcache_clear();
        placeholder_catalog_clear();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    /* A real transaction of a process with shared memory, made on first use. */
    void set_in_transaction(bool in_transaction)
    {
        if (in_transaction && session_ == nullptr)
            session_ = std::make_unique<TransactionSession>();
        if (session_ == nullptr)
            return;
        MemoryContext context = CurrentMemoryContext;
        if (in_transaction && !IsTransactionState())
            StartTransactionCommand();
        else if (!in_transaction)
            AbortOutOfAnyTransaction();
        MemoryContextSwitchTo(context);
    }

    /* Gives the fork of the relation that many (zeroed) blocks. */
    static void make_fork(Relation relation, ForkNumber fork, int blocks)
    {
        SMgrRelation storage = RelationGetSmgr(relation);
        smgrcreate(storage, fork, false);
        if (blocks > 0)
            smgrzeroextend(storage, fork, 0, blocks, true);
    }

    ScratchWorkDir scratch_;
    MemoryContext context_;
    MemoryContext saved_;
    MemoryTable storage_;
    Relation table_;
    std::unique_ptr<TransactionSession> session_;
};

/* ----------------------------------------------------------------
 * The setting
 * ----------------------------------------------------------------
 */

struct SettingCase
{
    std::string value;
    bool in_database_transaction;
    GucSource source;
    const char *detail; /* null: accepted */
};

TEST_F(TableAmTest, DefaultTableAccessMethodSetting)
{
    const SettingCase cases[] = {
        {"", false, QZC_S_SESSION, "\"default_table_access_method\" cannot be empty."},
        {std::string(63, 'm'), false, QZC_S_SESSION, nullptr},
        {std::string(64, 'm'), false, QZC_S_SESSION,
         "\"default_table_access_method\" is too long (maximum 63 characters)."},
        /* Without a database transaction the name cannot be looked up: taken as it is. */
        {"nosuch", false, QZC_S_SESSION, nullptr},
        {"heap", true, QZC_S_SESSION, nullptr},
        {"nosuch", true, QZC_S_SESSION, "Table access method \"nosuch\" does not exist."},
        {"", true, QZC_S_TEST, "\"default_table_access_method\" cannot be empty."},
    };
    for (const SettingCase &c : cases) {
        SCOPED_TRACE("\"" + c.value + "\"");
        set_in_transaction(c.in_database_transaction);
        MyDatabaseId = c.in_database_transaction ? 5 : InvalidOid;
        ErrorData *error = capture_error([&] {
            set_config_option("default_table_access_method", c.value.c_str(), QZC_USERSET,
                              c.source, ACTION_SET, false, ERROR, false);
        });
        if (c.detail == nullptr) {
            EXPECT_EQ(error, nullptr) << error->message;
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error->detail, c.detail) << error->message;
        }
    }
}

/* A database or role default being stored may name a method that is created later. */
TEST_F(TableAmTest, UnknownMethodFromTheTestSourceIsOnlyANotice)
{
    set_in_transaction(true);
    MyDatabaseId = 5;
    int saved_min_messages = log_min_messages;
    log_min_messages = NOTICE;
    ReportCapture capture(NOTICE);

    ErrorData *error = capture_error([] {
        /* 0 would mean the value was refused. */
        EXPECT_NE(set_config_option("default_table_access_method", "columnar", QZC_USERSET,
                                    QZC_S_TEST, ACTION_SET, false, ERROR, false),
                  0);
    });
    log_min_messages = saved_min_messages;
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(capture.at_least(NOTICE).size(), 1u);
    EXPECT_TRUE(capture.has(NOTICE, "table access method \"columnar\" does not exist"));
    EXPECT_EQ(capture.reports()[0].sqlstate, ERRCODE_UNDEFINED_OBJECT);
}

/* ----------------------------------------------------------------
 * Slots and row access
 * ----------------------------------------------------------------
 */

TEST_F(TableAmTest, SlotKinds)
{
    EXPECT_EQ(table_slot_callbacks(table_), &TTSOpsHeapTuple);
    Relation foreign = make_relation(71002, "f", RELKIND_FOREIGN_TABLE, {KIND_INT4});
    EXPECT_EQ(table_slot_callbacks(foreign), &TTSOpsHeapTuple);
    Relation view = make_relation(71003, "v", RELKIND_VIEW, {KIND_INT4});
    EXPECT_EQ(table_slot_callbacks(view), &TTSOpsVirtual);

    List *slots = NIL;
    TupleTableSlot *first = table_slot_create(table_, &slots);
    TupleTableSlot *second = table_slot_create(view, &slots);
    ASSERT_EQ(list_length(slots), 2);
    EXPECT_EQ(linitial(slots), first);
    EXPECT_EQ(llast(slots), second);
    EXPECT_EQ(first->tupdesc, RelationGetDescr(table_));
    EXPECT_EQ(second->ops, &TTSOpsVirtual);
}

TEST_F(TableAmTest, ScanStampsTheTableOnEachRow)
{
    SnapshotData snapshot = {SNAPSHOT_MVCC};
    TableScanDescriptor scan = table_beginscan(table_, &snapshot, 0, nullptr);
    EXPECT_EQ(scan->flags, 0x1C1u);
    TupleTableSlot *slot = table_slot_create(table_, nullptr);
    std::vector<int32> values;
    while (table_scan_getnextslot(scan, ForwardScanDirection, slot)) {
        EXPECT_EQ(slot->tableoid, 71001u);
        values.push_back(int4_column(ExecFetchSlotHeapTuple(slot, false, nullptr),
                                     RelationGetDescr(table_)));
    }
    EXPECT_EQ(values, (std::vector<int32>{10, 20}));
    table_endscan(scan);

    scan = table_beginscan_strat(table_, &snapshot, 0, nullptr, false, true);
    EXPECT_EQ(scan->flags, (uint32) (SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE | SCAN_ALLOW_SYNC));
    table_endscan(scan);
}

/*
 * While logical decoding reads an in-progress transaction, table rows may be read only
 * inside a catalog scan.
 */
TEST_F(TableAmTest, DecodingAllowsOnlyCatalogScans)
{
    SnapshotData snapshot = {SNAPSHOT_MVCC};
    TableScanDescriptor scan = table_beginscan(table_, &snapshot, 0, nullptr);
    TupleTableSlot *slot = table_slot_create(table_, nullptr);
    IndexFetchDescriptor fetch = table_index_fetch_begin(table_);
    ItemPointerData tid = family_tid(0);
    bool call_again = false;

    struct Case
    {
        const char *message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"unexpected table_scan_getnextslot call during logical decoding",
         [&] { table_scan_getnextslot(scan, ForwardScanDirection, slot); }},
        {"unexpected table_index_fetch_tuple call during logical decoding",
         [&] { table_index_fetch_tuple(fetch, &tid, &snapshot, slot, &call_again, nullptr); }},
        {"unexpected table_tuple_get_latest_tid call during logical decoding",
         [&] { table_tuple_get_latest_tid(scan, &tid); }},
    };
    for (const Case &c : cases) {
        CheckXidAlive = 1000;
        bsysscan = false;
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, c.message);

        bsysscan = true;
        call_again = false;
        EXPECT_EQ(capture_error(c.call), nullptr) << c.message;
    }
    table_index_fetch_end(fetch);
    table_endscan(scan);
}

/* A TID that cannot exist is refused before the access method follows it. */
TEST_F(TableAmTest, LatestTidChecksTheTidFirst)
{
    SnapshotData snapshot = {SNAPSHOT_MVCC};
    TableScanDescriptor scan = table_beginscan_tid(table_, &snapshot);
    EXPECT_EQ(scan->flags, (uint32) SCAN_TID);

    struct Case
    {
        BlockNumber block;
        OffsetNumber offset;
        const char *message; /* null: followed */
    };
    const Case cases[] = {
        {0, 0, "tid (0, 0) is not valid for relation \"t\""},
        {1, 1, "tid (1, 1) is not valid for relation \"t\""},
        {0, 4, "tid (0, 4) is not valid for relation \"t\""},
        {0, 3, nullptr},
    };
    for (const Case &c : cases) {
        ItemPointerData tid;
        ItemPointerSet(&tid, c.block, c.offset);
        int calls = storage_.latest_tid_calls;
        ErrorData *error = capture_error([&] { table_tuple_get_latest_tid(scan, &tid); });
        if (c.message == nullptr) {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(storage_.latest_tid_calls, calls + 1);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error->message, c.message);
            EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
            EXPECT_EQ(storage_.latest_tid_calls, calls);
        }
    }
    table_endscan(scan);
}

TEST_F(TableAmTest, FetchCheckTellsWhetherAnyVersionIsVisible)
{
    SnapshotData snapshot = {SNAPSHOT_MVCC};
    int ends = storage_.fetch_ends;

    ItemPointerData tid = family_tid(1);
    bool all_dead = true;
    EXPECT_TRUE(table_index_fetch_tuple_check(table_, &tid, &snapshot, &all_dead));

    tid = family_tid(2);
    all_dead = false;
    EXPECT_FALSE(table_index_fetch_tuple_check(table_, &tid, &snapshot, &all_dead));
    EXPECT_TRUE(all_dead);
    EXPECT_EQ(storage_.fetch_ends, ends + 2);
}

TEST_F(TableAmTest, SimpleModificationsRaiseOnEveryFailure)
{
    struct Case
    {
        TableModifyResult result;
        const char *delete_message; /* null: no error */
        const char *update_message;
    };
    const Case cases[] = {
        {ModifyOk, nullptr, nullptr},
        {ModifySelfModified, "tuple already updated by self", "tuple already updated by self"},
        {ModifyUpdated, "tuple concurrently updated", "tuple concurrently updated"},
        {ModifyDeleted, "tuple concurrently deleted", "tuple concurrently deleted"},
        {ModifyBeingModified, "unrecognized table_tuple_delete status: 5",
         "unrecognized table_tuple_update status: 5"},
        {ModifyWouldBlock, "unrecognized table_tuple_delete status: 6",
         "unrecognized table_tuple_update status: 6"},
    };
    SnapshotData snapshot = {SNAPSHOT_MVCC};
    TupleTableSlot *slot = table_slot_create(table_, nullptr);
    for (const Case &c : cases) {
        storage_.modify_result = c.result;
        ItemPointerData tid = family_tid(0);

        ErrorData *error =
            capture_error([&] { simple_table_tuple_delete(table_, &tid, &snapshot); });
        if (c.delete_message == nullptr) {
            EXPECT_EQ(error, nullptr);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error->message, c.delete_message);
        }

        IndexUpdateNeed need = IndexUpdateSummarizing;
        error = capture_error(
            [&] { simple_table_tuple_update(table_, &tid, slot, &snapshot, &need); });
        if (c.update_message == nullptr) {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(need, IndexUpdateAll);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error->message, c.update_message);
            EXPECT_EQ(need, IndexUpdateNone);
        }
    }

    /* An insert gets the row its address. */
    slot_clear(slot);
    slot->values[0] = Int32GetDatum(30);
    slot->isnull[0] = false;
    ExecStoreVirtualTuple(slot);
    simple_table_tuple_insert(table_, slot);
    EXPECT_EQ(ItemPointerGetOffsetNumberNoCheck(&slot->tid), 4);
    EXPECT_EQ(storage_.families.size(), 4u);
}

/* ----------------------------------------------------------------
 * Parallel scans
 * ----------------------------------------------------------------
 */

TEST_F(TableAmTest, ParallelScanWithoutASnapshot)
{
    make_fork(table_, MAIN_FORKNUM, 7);

    Size size = table_parallelscan_estimate(table_, SnapshotAny);
    EXPECT_EQ(size, sizeof(ParallelBlockTableScanDescData));
    ParallelBlockTableScanDescriptor shared =
        (ParallelBlockTableScanDescriptor) palloc0(size);
    table_parallelscan_initialize(table_, &shared->base, SnapshotAny);

    EXPECT_TRUE(shared->base.snapshot_any);
    EXPECT_EQ(shared->base.snapshot_offset, sizeof(ParallelBlockTableScanDescData));
    EXPECT_TRUE(RelFileLocatorEquals(shared->base.locator, table_->locator));
    EXPECT_EQ(shared->block_count, 7u);
    /* A small table is not worth synchronising with other scans. */
    EXPECT_FALSE(shared->base.sync_scan);
    EXPECT_EQ(shared->start_block, InvalidBlockNumber);
    EXPECT_EQ(shared->allocated, 0u);

    TableScanDescriptor scan = table_beginscan_parallel(table_, &shared->base);
    EXPECT_EQ(scan->snapshot, SnapshotAny);
    EXPECT_EQ(scan->flags, 0x1C1u);
    EXPECT_EQ(scan->parallel_scan, &shared->base);
    table_endscan(scan);
}

TEST_F(TableAmTest, ParallelScanCarriesItsSnapshot)
{
    /* A restored snapshot lives in the transaction and is registered with its owner. */
    set_in_transaction(true);
    make_fork(table_, MAIN_FORKNUM, 2);
    TransactionId running[] = {1005, 1007};
    SnapshotData snapshot = {SNAPSHOT_MVCC};
    snapshot.xmin = 1000;
    snapshot.xmax = 1010;
    snapshot.xip = running;
    snapshot.xcnt = 2;
    snapshot.curcid = 4;

    Size size = table_parallelscan_estimate(table_, &snapshot);
    EXPECT_EQ(size, sizeof(ParallelBlockTableScanDescData) + 24 + 2 * sizeof(TransactionId));
    ParallelTableScanDescriptor shared = (ParallelTableScanDescriptor) palloc0(size);
    table_parallelscan_initialize(table_, shared, &snapshot);
    EXPECT_FALSE(shared->snapshot_any);

    TableScanDescriptor scan = table_beginscan_parallel(table_, shared);
    Snapshot restored = scan->snapshot;
    ASSERT_NE(restored, &snapshot);
    EXPECT_EQ(restored->xmin, 1000u);
    EXPECT_EQ(restored->xmax, 1010u);
    ASSERT_EQ(restored->xcnt, 2u);
    EXPECT_EQ(restored->xip[1], 1007u);
    EXPECT_EQ(restored->curcid, 4u);
    /* The scan registered the snapshot it restored and gives it back at the end. */
    EXPECT_EQ(scan->flags, 0x3C1u);
    EXPECT_EQ(restored->regd_count, 1u);
    EXPECT_TRUE(HaveRegisteredOrActiveSnapshot());
    table_endscan(scan);
    EXPECT_FALSE(HaveRegisteredOrActiveSnapshot()) << "unregistered (and freed) at the end";

    /* A rescan starts handing out blocks again from the chosen start. */
    ParallelBlockTableScanDescriptor block_scan = (ParallelBlockTableScanDescriptor) shared;
    ParallelBlockScanWorkerData worker;
    table_block_parallelscan_startblock_init(table_, &worker, block_scan);
    EXPECT_EQ(table_block_parallelscan_nextpage(table_, &worker, block_scan), 0u);
    table_parallelscan_reinitialize(table_, shared);
    EXPECT_EQ(block_scan->allocated, 0u);
    EXPECT_EQ(block_scan->start_block, 0u);
}

/* ----------------------------------------------------------------
 * Sizes and size estimates
 * ----------------------------------------------------------------
 */

TEST_F(TableAmTest, RelationSizeCountsForksButNotTheInitFork)
{
    make_fork(table_, MAIN_FORKNUM, 3);
    /* The maps do not exist yet: they count nothing. */
    EXPECT_EQ(table_relation_size(table_, InvalidForkNumber), 3u * BLCKSZ);
    EXPECT_EQ(RelationGetNumberOfBlocks(table_), 3u);

    make_fork(table_, FSM_FORKNUM, 2);
    make_fork(table_, VISIBILITYMAP_FORKNUM, 1);
    make_fork(table_, INIT_FORKNUM, 5);
    EXPECT_EQ(table_relation_size(table_, MAIN_FORKNUM), 3u * BLCKSZ);
    EXPECT_EQ(table_relation_size(table_, FSM_FORKNUM), 2u * BLCKSZ);
    EXPECT_EQ(table_relation_size(table_, INIT_FORKNUM), 5u * BLCKSZ);
    EXPECT_EQ(table_relation_size(table_, InvalidForkNumber), 6u * BLCKSZ);
    EXPECT_EQ(RelationGetNumberOfBlocksInFork(table_, INIT_FORKNUM), 5u);
}

struct EstimateCase
{
    const char *what;
    int blocks;
    int32 relpages;
    float4 reltuples;
    int32 relallvisible;
    bool relhassubclass;
    BlockNumber pages;
    double tuples;
    double all_visible;
};

TEST_F(TableAmTest, SizeEstimate)
{
    /* One int4 column: 4 bytes of data and 28 of overhead, 8168 / 32 = 255 rows a page. */
    const EstimateCase cases[] = {
        {"new and never counted", 0, 0, -1, 0, false, 10, 2550, 0},
        {"counted empty", 0, 0, 0, 0, false, 0, 0, 0},
        {"never counted, with children", 0, 0, -1, 0, true, 0, 0, 0},
        {"small, never counted", 3, 0, -1, 0, false, 10, 2550, 0},
        {"counted: density from the counts", 5, 4, 1000, 2, false, 5, 1250, 0.4},
        {"all visible", 5, 4, 1000, 9, false, 5, 1250, 1},
        {"counted pages but no rows counted yet", 12, 0, 50, 0, false, 12, 3060, 0},
    };
    Oid oid = 71010;
    for (const EstimateCase &c : cases) {
        SCOPED_TRACE(c.what);
        Relation table = make_memory_table(oid++, "estimated", 1, &storage_);
        table->class_row->relpages = c.relpages;
        table->class_row->reltuples = c.reltuples;
        table->class_row->relallvisible = c.relallvisible;
        table->class_row->relhassubclass = c.relhassubclass;
        make_fork(table, MAIN_FORKNUM, c.blocks);

        int32 widths[2] = {0, 0};
        BlockNumber pages;
        double tuples;
        double all_visible;
        table_block_relation_estimate_size(table, widths, &pages, &tuples, &all_visible, 28,
                                           8168);
        EXPECT_EQ(pages, c.pages);
        EXPECT_DOUBLE_EQ(tuples, c.tuples);
        EXPECT_DOUBLE_EQ(all_visible, c.all_visible);
        /* The column widths are estimated (and handed back) only when no counts exist. */
        bool from_widths = c.pages > 0 && !(c.reltuples >= 0 && c.relpages > 0);
        EXPECT_EQ(widths[1], from_widths ? 4 : 0);
        release_storage(table);
    }
}

} // namespace
