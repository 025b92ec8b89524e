/*
 * storage_crash_test.cpp
 *    Under wal_level minimal a table created in the transaction that fills it is not logged
 *    row by row: commit makes it durable instead, by logging its pages when it is small or
 *    by syncing its file. Either way its rows must be there after a crash right after the
 *    commit, with none of its buffers written out by anything else.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <set>

#include "access/heapam.h"
#include "catalog/storage.h"
#include "utils/guc_vars.h"
#include "utils/snapmgr.h"
#include "../access/heap/heap_test_support.h"
#include "../access/transam/crash_restart_support.h"

namespace {

class MinimalLogCrashTest : public CrashRestartTest
{
protected:
    void SetUp() override
    {
        CrashRestartTest::SetUp();
        saved_level_ = wal_level;
        saved_threshold_ = wal_skip_threshold;
        context_ = AllocSetContextCreate(TopMemoryContext, "minimal log crash test",
                                         MEMCTX_SIZES_DEFAULT);
    }

    void TearDown() override
    {
        forget_table();
        CrashRestartTest::TearDown();
        wal_level = saved_level_;
        wal_skip_threshold = saved_threshold_;
        MemoryContextDelete(context_);
    }

    /* An entry for the table in this test's memory, as the relation cache would give. */
    Relation table_entry(Oid oid)
    {
        MemoryContext saved = MemoryContextSwitchTo(context_);
        Relation relation = (Relation) palloc0(sizeof(RelationData));
        relation->rd_id = oid;
        relation->rd_att = make_desc({KIND_INT4, KIND_TEXT_PLAIN});
        relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        relation->class_row->relkind = RELKIND_RELATION;
        relation->class_row->relpersistence = RELPERSISTENCE_PERMANENT;
        relation->owner_proc = INVALID_PROC_NUMBER;
        relation->locator = {DEFAULTTABLESPACE_OID, kCrashDatabase, oid};
        relation->table_methods = GetHeapamTableAmRoutine();
        MemoryContextSwitchTo(saved);
        table_ = relation;
        return relation;
    }

    /* The storage handle goes before the segment does. */
    void forget_table()
    {
        if (table_ != nullptr && table_->storage_handle != nullptr)
            smgrunpin(table_->storage_handle);
        table_ = nullptr;
    }

    std::set<int32> rows_of(Relation relation)
    {
        std::set<int32> ids;
        StartTransactionCommand();
        TransactionId next = XidFromFullTransactionId(TransamVariables->nextFullXid);
        SnapshotData snapshot = {};
        snapshot.snapshot_type = SNAPSHOT_MVCC;
        snapshot.xmin = next;
        snapshot.xmax = next;
        TableScanDescriptor scan =
            heap_beginscan(relation, &snapshot, 0, nullptr, nullptr, SCAN_SEQUENTIAL);
        while (HeapTuple tuple = heap_getnext(scan, ForwardScanDirection)) {
            bool isnull;
            ids.insert(
                DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(relation), &isnull)));
        }
        heap_endscan(scan);
        CommitTransactionCommand();
        return ids;
    }

    int saved_level_ = 0;
    int saved_threshold_ = 0;
    MemoryContext context_ = nullptr;
    Relation table_ = nullptr;
};

TEST_F(MinimalLogCrashTest, TableCreatedAndFilledInOneTransactionSurvivesACrashAfterCommit)
{
    wal_level = WAL_LEVEL_MINIMAL;
    /* A small table is logged page by page at commit; with threshold 0 its file is synced. */
    for (int threshold : {1024 * 1024, 0}) {
        Oid oid = threshold > 0 ? 22001 : 22002;
        wal_skip_threshold = threshold;
        restart();
        Relation table = table_entry(oid);

        StartTransactionCommand();
        (void) GetCurrentTransactionId();
        RelationCreateStorage(table->locator, RELPERSISTENCE_PERMANENT, true);
        ASSERT_FALSE(RelationNeedsWAL(table));
        std::set<int32> expected;
        for (int32 id = 0; id < 400; id++) {
            Datum values[2] = {Int32GetDatum(id),
                               PointerGetDatum(make_varlena(VARHDRSZ + 40, "r"))};
            bool nulls[2] = {false, false};
            simple_heap_insert(table, heap_form_tuple(RelationGetDescr(table), values, nulls));
            expected.insert(id);
        }
        CommitTransactionCommand();

        forget_table();
        crash();
        restart();
        table = table_entry(oid);
        EXPECT_EQ(rows_of(table), expected) << "threshold " << threshold;
        forget_table();
    }
}

}  // namespace
