/*
 * genam_test.cpp
 *    Catalog scans over a memory catalog with a memory index: the index path and the
 *    sequential path (ignore_system_indexes, an index being rebuilt, or none allowed) return
 *    the same rows; keys are converted to index columns and a key the index cannot answer
 *    fails on the index path only; ordered scans warn and keep the index; lossy indexes are
 *    refused; logical decoding marks catalog scans and stops one whose transaction aborted;
 *    an ERROR inside the index leaves a scan that still ends cleanly; in-place updates that
 *    find no row; and the key descriptions of error details.
 */
#include <gtest/gtest.h>

#include "../../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../am_test_support.h"
#include "../../storage/storage_test_support.h"
#include "access/clog.h"
#include "access/genam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_type.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "storage/sync.h"
#include "storage/lmgr.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "test_shmem.h"

namespace {

constexpr Oid CATALOG = 73001;
constexpr Oid CATALOG_INDEX = 73002;

class CatalogScanTest : public testing::Test
{
protected:
    void SetUp() override
    {
        locks_ = std::make_unique<LockSession>();
        context_ = AllocSetContextCreate(TopMemoryContext, "genam test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        methods_ = memory_index_methods();
        catalog_ = make_memory_table(CATALOG, "catalog", 3, &catalog_storage_);
        placeholder_relcache_add(catalog_);
        /* (identifier, group, payload) rows; the index is on the group column. */
        for (int32 row = 0; row < 12; row++)
            add_family(catalog_, {{row, row % 3, 100 + row}});
        index_ = make_index_relation(CATALOG_INDEX, "catalog_group_index", catalog_, {2},
                                     &methods_);
        placeholder_relcache_add(index_);
        memory_indexes[CATALOG_INDEX] = &index_storage_;
        build_memory_index(index_, catalog_, 2);
    }

    void TearDown() override
    {
        IgnoreSystemIndexes = false;
        CheckXidAlive = InvalidTransactionId;
        bsysscan = false;
        ResetReindexState(0);
        memory_tables.clear();
        memory_indexes.clear();
        placeholder_relcache_clear();
        placeholder_catalog_clear();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
        locks_.reset();
    }

    /* The identifiers of the rows a catalog scan with one key on column attno returns. */
    std::vector<int32> scan_rows(AttrNumber attno, int32 value, bool index_ok = true)
    {
        ScanKeyData key = int4_key(attno, value);
        SystableScanDesc scan =
            systable_beginscan(catalog_, CATALOG_INDEX, index_ok, &snapshot_, 1, &key);
        std::vector<int32> rows;
        while (HeapTuple tuple = systable_getnext(scan))
            rows.push_back(int4_column(tuple, RelationGetDescr(catalog_)));
        systable_endscan(scan);
        return rows;
    }

    /* Nothing of a scan is left over: no index reference, no index lock. */
    void expect_nothing_held()
    {
        EXPECT_EQ(index_->ref_count, 0);
        EXPECT_FALSE(CheckRelationOidLockedByMe(CATALOG_INDEX, AccessShareLock, true));
    }

    std::unique_ptr<LockSession> locks_;
    MemoryContext context_;
    MemoryContext saved_;
    IndexAmRoutine methods_;
    MemoryTable catalog_storage_;
    MemoryIndex index_storage_;
    Relation catalog_;
    Relation index_;
    SnapshotData snapshot_ = {SNAPSHOT_MVCC};
};

std::vector<int32>
sorted(std::vector<int32> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

TEST_F(CatalogScanTest, IndexAndSequentialPathsReturnTheSameRows)
{
    std::vector<int32> through_index = scan_rows(2, 1);
    EXPECT_EQ(sorted(through_index), (std::vector<int32>{1, 4, 7, 10}));
    EXPECT_EQ(index_storage_.rescans, 1);
    expect_nothing_held();

    /* Each reason to avoid the index gives the same rows from a sequential scan. */
    IgnoreSystemIndexes = true;
    EXPECT_EQ(sorted(scan_rows(2, 1)), sorted(through_index));
    IgnoreSystemIndexes = false;

    EXPECT_EQ(sorted(scan_rows(2, 1, false)), sorted(through_index));

    SetReindexProcessing(CATALOG, CATALOG_INDEX);
    EXPECT_EQ(sorted(scan_rows(2, 1)), sorted(through_index));
    ResetReindexState(GetCurrentTransactionNestLevel());

    EXPECT_EQ(index_storage_.rescans, 1);
    EXPECT_EQ(catalog_storage_.scans_ended, 3);
    expect_nothing_held();
}

/*
 * Keys name catalog columns: the index path converts them to index columns, and a column
 * the index does not have is an error there only.
 */
TEST_F(CatalogScanTest, KeyOnAColumnTheIndexDoesNotHave)
{
    ErrorData *error = capture_error([&] { scan_rows(3, 105); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "column is not in index");
    expect_nothing_held();

    IgnoreSystemIndexes = true;
    EXPECT_EQ(scan_rows(3, 105), (std::vector<int32>{5}));

    /* An INCLUDE column of the index is not a key column either. */
    IgnoreSystemIndexes = false;
    /* The row was made for one column: give it room for a second. */
    index_->index_row = (FormData_qz_index *) repalloc(
        index_->index_row, sizeof(FormData_qz_index) + 2 * sizeof(int16));
    index_->index_row->indnatts = 2;
    index_->index_row->indkey.values[1] = 3;
    index_->index_row->indkey.dim1 = 2;
    error = capture_error([&] { scan_rows(3, 105); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "column is not in index");
}

TEST_F(CatalogScanTest, OrderedScanAlwaysUsesTheIndex)
{
    ScanKeyData key = int4_key(2, 2);
    auto rows = [&](ScanDirection direction) {
        SystableScanDesc scan = systable_beginscan_ordered(catalog_, index_, &snapshot_, 1, &key);
        std::vector<int32> result;
        while (HeapTuple tuple = systable_getnext_ordered(scan, direction))
            result.push_back(int4_column(tuple, RelationGetDescr(catalog_)));
        systable_endscan_ordered(scan);
        return result;
    };
    EXPECT_EQ(rows(ForwardScanDirection), (std::vector<int32>{2, 5, 8, 11}));
    EXPECT_EQ(rows(BackwardScanDirection), (std::vector<int32>{11, 8, 5, 2}));
    /* The caller's index stays open; the scan's own reference is gone. */
    EXPECT_EQ(index_->ref_count, 0);

    IgnoreSystemIndexes = true;
    int saved_min_messages = log_min_messages;
    log_min_messages = WARNING;
    {
        ReportCapture capture(WARNING);
        EXPECT_EQ(rows(ForwardScanDirection), (std::vector<int32>{2, 5, 8, 11}));
        EXPECT_TRUE(capture.has(WARNING,
                                "using index \"catalog_group_index\" despite IgnoreSystemIndexes"));
    }
    log_min_messages = saved_min_messages;
    IgnoreSystemIndexes = false;

    SetReindexProcessing(CATALOG, CATALOG_INDEX);
    ErrorData *error = capture_error([&] { rows(ForwardScanDirection); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "cannot access index \"catalog_group_index\" while it is being reindexed");
    EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);

    ScanKeyData bad_key = int4_key(1, 2);
    ResetReindexState(GetCurrentTransactionNestLevel());
    error = capture_error([&] {
        systable_beginscan_ordered(catalog_, index_, &snapshot_, 1, &bad_key);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "column is not in index");
    EXPECT_EQ(index_->ref_count, 0);
}

TEST_F(CatalogScanTest, LossyIndexConditionsAreRefused)
{
    index_storage_.recheck = true;
    ScanKeyData key = int4_key(2, 0);
    SystableScanDesc scan = systable_beginscan(catalog_, CATALOG_INDEX, true, &snapshot_, 1, &key);
    ErrorData *error = capture_error([&] { systable_getnext(scan); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "system catalog scans with lossy index conditions are not implemented");
    systable_endscan(scan);
    expect_nothing_held();
}

/* An ERROR inside the index access method leaves a scan that still ends cleanly. */
TEST_F(CatalogScanTest, ErrorInsideTheIndexThenEnd)
{
    ScanKeyData key = int4_key(2, 0);
    SystableScanDesc scan = systable_beginscan(catalog_, CATALOG_INDEX, true, &snapshot_, 1, &key);
    ASSERT_NE(systable_getnext(scan), nullptr);
    index_storage_.fail_in_gettuple = true;
    ErrorData *error = capture_error([&] { systable_getnext(scan); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "memory index scan failed");
    systable_endscan(scan);
    expect_nothing_held();

    index_storage_.fail_in_gettuple = false;
    EXPECT_EQ(sorted(scan_rows(2, 0)), (std::vector<int32>{0, 3, 6, 9}));
}

/*
 * While logical decoding reads an in-progress transaction, catalog scans mark themselves
 * (the only table access allowed then) and stop when that transaction has aborted.
 */
TEST_F(CatalogScanTest, LogicalDecodingOfAnAbortedTransaction)
{
    CheckXidAlive = 2; /* a committed identifier: decoding goes on */
    ScanKeyData key = int4_key(2, 0);
    for (bool index_ok : {true, false}) {
        SystableScanDesc scan =
            systable_beginscan(catalog_, CATALOG_INDEX, index_ok, &snapshot_, 1, &key);
        EXPECT_TRUE(bsysscan);
        EXPECT_NE(systable_getnext(scan), nullptr);
        systable_endscan(scan);
        EXPECT_FALSE(bsysscan);
    }

    /*
     * The commit log records 1000 as aborted, and the process array answers that 1000, long
     * completed, no longer runs; it is not this process's transaction.
     */
    TransamVariables->latestCompletedFullXid = FullTransactionIdFromU64(2000);
    ScratchWorkDir workdir;
    ASSERT_EQ(mkdir("qz_xact", 0700), 0);
    static bool sync_ready = false;
    if (!sync_ready) {
        InitSync();
        sync_ready = true;
    }
    BootStrapCLOG();
    TransactionIdAbortTree(1000, 0, nullptr);

    CheckXidAlive = 1000;
    SystableScanDesc scan = systable_beginscan(catalog_, CATALOG_INDEX, true, &snapshot_, 1, &key);
    ErrorData *error = capture_error([&] { systable_getnext(scan); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "transaction aborted during system catalog scan");
    EXPECT_EQ(error->sqlstate, ERRCODE_TRANSACTION_ROLLBACK);
    systable_endscan(scan);
    EXPECT_FALSE(bsysscan);
    expect_nothing_held();
}

TEST_F(CatalogScanTest, InPlaceUpdateOfAMissingRow)
{
    ScanKeyData key = int4_key(2, 7);
    HeapTuple old_tuple = (HeapTuple) 1;
    void *state = (void *) 1;
    systable_inplace_update_begin(catalog_, CATALOG_INDEX, true, &snapshot_, 1, &key, &old_tuple,
                                  &state);
    EXPECT_EQ(old_tuple, nullptr);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(index_storage_.endscans, 1);
    expect_nothing_held();
}

/* ----------------------------------------------------------------
 * Key descriptions
 * ----------------------------------------------------------------
 */

class IndexValueDescriptionTest : public CatalogScanTest
{
protected:
    void SetUp() override
    {
        CatalogScanTest::SetUp();
        const PlaceholderTypeRow int4_row = {.oid = INT4OID, .name = "integer", .typlen = 4,
                                             .typbyval = true, .typtype = 'b',
                                             .typisdefined = true, .typoutput = 43};
        placeholder_catalog_add_type(&int4_row);
        TupleDesc desc = RelationGetDescr(catalog_);
        namestrcpy(&TupleDescAttr(desc, 0)->attname, "id");
        namestrcpy(&TupleDescAttr(desc, 1)->attname, "Group");
        namestrcpy(&TupleDescAttr(desc, 2)->attname, "payload");
        pair_ = make_index_relation(73003, "pair", catalog_, {2, 1, 3}, &methods_, 2);
        pair_->index_input_types = (Oid *) palloc(3 * sizeof(Oid));
        for (int i = 0; i < 3; i++)
            pair_->index_input_types[i] = INT4OID;
        placeholder_relcache_add(pair_);
    }
    void TearDown() override
    {
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        CatalogScanTest::TearDown();
    }
    Relation pair_;
};

TEST_F(IndexValueDescriptionTest, KeyColumnsAndValues)
{
    /* The privilege check looks the index's table up. */
    CatalogFixture catalogs;
    catalogs.add_row(CLASS_LAYOUT, catalog_->class_row, sizeof(FormData_qz_class));
    SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
    Datum values[3] = {Int32GetDatum(7), Int32GetDatum(-3), Int32GetDatum(99)};
    bool nulls[3] = {false, false, false};

    /* Only key columns; names quoted as identifiers. */
    EXPECT_STREQ(BuildIndexValueDescription(pair_, values, nulls), "(\"Group\", id)=(7, -3)");
    nulls[1] = true;
    EXPECT_STREQ(BuildIndexValueDescription(pair_, values, nulls), "(\"Group\", id)=(7, null)");
}

/* qz_attribute up to attacl, for the column privilege checks. */
const CatalogLayout GENAM_ATTRIBUTE_LAYOUT = {
    1249,
    "qz_attribute",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_INT2, KIND_INT2, KIND_INT4, KIND_INT2, KIND_BOOL,
     KIND_CHAR, KIND_CHAR, KIND_CHAR, KIND_BOOL, KIND_BOOL, KIND_BOOL, KIND_CHAR, KIND_CHAR,
     KIND_BOOL, KIND_BOOL, KIND_INT2, KIND_OID, KIND_INT2, KIND_TEXT_PLAIN}};

/* A user without SELECT on the table or its key columns sees no values. */
TEST_F(IndexValueDescriptionTest, HiddenFromUsersWithoutPrivilege)
{
    /* The privilege checks look the index's table and its key columns up. */
    CatalogFixture catalogs;
    FormData_qz_class table_row = *catalog_->class_row;
    table_row.relowner = BOOTSTRAP_SUPERUSERID;
    catalogs.add_row(CLASS_LAYOUT, &table_row, sizeof(table_row));
    for (int i = 0; i < 3; i++) {
        FormData_qz_attribute column = *TupleDescAttr(RelationGetDescr(catalog_), i);
        column.attrelid = RelationGetRelid(catalog_);
        /* No column privileges granted: attacl and what precedes it are null. */
        catalogs.add_partial_row(GENAM_ATTRIBUTE_LAYOUT, &column, sizeof(column), 20);
    }
    Datum values[3] = {Int32GetDatum(7), Int32GetDatum(-3), Int32GetDatum(99)};
    bool nulls[3] = {false, false, false};

    SetUserIdAndSecContext(FirstNormalObjectId + 1, 0);
    EXPECT_EQ(BuildIndexValueDescription(pair_, values, nulls), nullptr);

    /* An expression column is never readable column by column. */
    pair_->index_row->indkey.values[1] = 0;
    EXPECT_EQ(BuildIndexValueDescription(pair_, values, nulls), nullptr);
}

} // namespace
