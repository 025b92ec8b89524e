/*
 * new_relfilenumber_test.cpp
 *    Giving a relation new, empty storage: the class row names the new file and forgets the
 *    old statistics, the old file goes at commit and the new one at abort; a mapped catalog
 *    changes only its map entry; binary-upgrade mode refuses without a preset number.
 */
#include <gtest/gtest.h>

#include "../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include "heap_catalog_support.h"
#include "../support/error_capture.h"
#include "catalog/catalog.h"
#include "miscadmin.h"
#include "storage/sync.h"
#include "utils/relmapper.h"

namespace {

constexpr Oid kNewFileTable = 60041;

class NewRelfilenumberTest : public HeapCatalogTest
{
protected:
    void SetUp() override
    {
        HeapCatalogTest::SetUp();
        classes_ = make_catalog(CLASS_LAYOUT);
    }

    /* A table whose class row says what its entry says, with some statistics. */
    Relation make_class_table(Oid oid, RelFileNumber relfilenode, char relkind = RELKIND_RELATION)
    {
        Relation rel = make_user_table(oid);
        rel->class_row->relkind = relkind;
        rel->class_row->relfilenode = relfilenode;
        rel->class_row->relpages = 7;
        rel->class_row->reltuples = 100;
        rel->class_row->relallvisible = 3;
        HeapTuple tuple = heap_form_class_tuple(*rel->class_row);
        CatalogTupleInsert(classes_, tuple);
        heap_freetuple(tuple);
        CommandCounterIncrement();
        return rel;
    }

    HeapTuple heap_form_class_tuple(const FormData_qz_class &row)
    {
        Size header_size = MAXALIGN(SizeofHeapTupleHeader);
        HeapTuple tuple =
            (HeapTuple) palloc0(HEAPTUPLESIZE + header_size + sizeof(FormData_qz_class));
        tuple->data = (HeapTupleHeader) ((char *) tuple + HEAPTUPLESIZE);
        tuple->len = (uint32) (header_size + sizeof(FormData_qz_class));
        HeapTupleHeaderSetNatts(tuple->data, RelationGetDescr(classes_)->attribute_count);
        tuple->data->hoff = (uint8) header_size;
        memcpy((char *) tuple->data + header_size, &row, sizeof(row));
        return tuple;
    }

    /* The class row as a fresh catalog scan sees it. */
    FormData_qz_class class_row_of(Oid oid)
    {
        FormData_qz_class row = {};
        SystableScanDesc scan =
            systable_beginscan(classes_, InvalidOid, false, nullptr, 0, nullptr);
        while (HeapTuple tuple = systable_getnext(scan))
            if (((Form_qz_class) GETSTRUCT(tuple))->oid == oid)
                row = *(Form_qz_class) GETSTRUCT(tuple);
        systable_endscan(scan);
        return row;
    }

    /* Whether the main fork of a file number of the test database exists on disk. */
    static bool file_exists(RelFileNumber number)
    {
        bool saved_fsync = enableFsync;
        enableFsync = false;
        ProcessSyncRequests();
        enableFsync = saved_fsync;
        SyncPreCheckpoint();
        SyncPostCheckpoint();
        RelPathStr path = GetRelationPath(kHeapDatabase, DEFAULTTABLESPACE_OID, number,
                                          INVALID_PROC_NUMBER, MAIN_FORKNUM);
        struct stat st;
        return stat(path.str, &st) == 0;
    }

    Relation classes_ = nullptr;
};

TEST_F(NewRelfilenumberTest, ClassRowNamesTheNewFileAndTheTransactionDecidesWhichStays)
{
    for (bool commit : {true, false}) {
        Oid oid = commit ? kNewFileTable : kNewFileTable + 1;
        /* Ids of this test only: it commits one. */
        begin_own_transaction(commit ? kLatestCompleted + 100 : kLatestCompleted + 101);
        Relation table = make_class_table(oid, oid);
        ASSERT_TRUE(file_exists(oid));

        RelationSetNewRelfilenumber(table, RELPERSISTENCE_PERMANENT);
        FormData_qz_class row = class_row_of(oid);
        RelFileNumber newnumber = row.relfilenode;
        EXPECT_NE(newnumber, oid);
        EXPECT_EQ(row.relpages, 0);
        EXPECT_EQ(row.reltuples, -1);
        EXPECT_EQ(row.relallvisible, 0);
        EXPECT_TRUE(TransactionIdIsValid(row.relfrozenxid));
        EXPECT_TRUE(file_exists(newnumber));
        EXPECT_EQ(table->new_locator_subxact, GetCurrentSubTransactionId());
        EXPECT_EQ(table->first_locator_subxact, GetCurrentSubTransactionId());

        end_own_transaction(commit);
        EXPECT_EQ(file_exists(oid), !commit) << (commit ? "commit" : "abort");
        EXPECT_EQ(file_exists(newnumber), commit) << (commit ? "commit" : "abort");
        table->new_locator_subxact = table->first_locator_subxact = 0;
    }
}

TEST_F(NewRelfilenumberTest, MappedCatalogChangesOnlyItsMapEntry)
{
    begin_own_transaction();
    Relation catalog = make_class_table(kNewFileTable, InvalidRelFileNumber);
    RelationMapUpdateMap(kNewFileTable, kNewFileTable, false, true);

    RelationSetNewRelfilenumber(catalog, RELPERSISTENCE_PERMANENT);
    RelFileNumber mapped = RelationMapOidToFilenumber(kNewFileTable, false);
    EXPECT_NE(mapped, kNewFileTable);
    EXPECT_NE(mapped, InvalidRelFileNumber);
    FormData_qz_class row = class_row_of(kNewFileTable);
    EXPECT_EQ(row.relfilenode, InvalidRelFileNumber);
    EXPECT_EQ(row.relpages, 7);
    end_own_transaction(false);
}

TEST_F(NewRelfilenumberTest, BinaryUpgradeWithoutAPresetNumberIsRefused)
{
    struct Case
    {
        char relkind;
        const char *message;
    };
    const Case cases[] = {
        {RELKIND_INDEX, "index relfilenumber value not set when in binary upgrade mode"},
        {RELKIND_RELATION, "heap relfilenumber value not set when in binary upgrade mode"},
        {RELKIND_SEQUENCE, "unexpected request for new relfilenumber in binary upgrade mode"},
    };
    begin_own_transaction();
    Relation table = make_class_table(kNewFileTable, kNewFileTable);
    IsBinaryUpgrade = true;
    for (const Case &c : cases) {
        table->class_row->relkind = c.relkind;
        ErrorData *error = capture_error(
            [&] { RelationSetNewRelfilenumber(table, RELPERSISTENCE_PERMANENT); });
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_PARAMETER_VALUE);
        EXPECT_STREQ(error->message, c.message);
    }
    IsBinaryUpgrade = false;
    /* Nothing changed. */
    EXPECT_EQ(class_row_of(kNewFileTable).relfilenode, kNewFileTable);
}

}  // namespace
