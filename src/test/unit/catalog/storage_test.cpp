/*
 * storage_test.cpp
 *    Relation files and transactions: files created or dropped by a transaction exist
 *    afterwards exactly as its outcome says, the commit and abort records list only
 *    non-temporary files, relations created under wal_level minimal are pending until
 *    commit, truncation shrinks the files, and the storage records replay.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/stat.h>

#include "../access/heap/heap_test_support.h"
#include "access/subtrans.h"
#include "access/xlog.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "catalog/storage.h"
#include "catalog/storage_xlog.h"
#include "../access/transam/wal_test_support.h"

namespace {

class RelationStorageTest : public HeapTest
{
protected:
    /*
     * Whether the main-fork file of a relation number in the test database exists, once
     * the unlinks that wait for the next checkpoint (of dropped permanent files) are done.
     */
    static bool storage_file_exists(RelFileNumber number, ProcNumber proc = INVALID_PROC_NUMBER)
    {
        process_sync_requests_without_fsync();

        RelPathStr path =
            GetRelationPath(kHeapDatabase, DEFAULTTABLESPACE_OID, number, proc, MAIN_FORKNUM);
        struct stat st;
        return stat(path.str, &st) == 0;
    }

    static RelFileLocator locator_of(RelFileNumber number)
    {
        return {DEFAULTTABLESPACE_OID, kHeapDatabase, number};
    }

    /* A relation entry enough for RelationDropStorage and RelationTruncate. */
    Relation entry_for(RelFileNumber number, char persistence = RELPERSISTENCE_PERMANENT)
    {
        MemoryContext saved = MemoryContextSwitchTo(context_);
        Relation relation = (Relation) palloc0(sizeof(RelationData));
        relation->rd_id = number;
        relation->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        relation->class_row->relkind = RELKIND_RELATION;
        relation->class_row->relpersistence = persistence;
        relation->locator = locator_of(number);
        relation->owner_proc =
            persistence == RELPERSISTENCE_TEMP ? MyProcNumber : INVALID_PROC_NUMBER;
        MemoryContextSwitchTo(saved);
        return relation;
    }
};

TEST_F(RelationStorageTest, TransactionOutcomeDecidesWhichFilesRemain)
{
    struct Case
    {
        bool create;
        bool drop;
        bool commit;
        bool file_remains;
    };
    const Case cases[] = {
        {true, false, true, true},   /* created and committed */
        {true, false, false, false}, /* created, then aborted */
        {true, true, true, false},   /* created and dropped, committed */
        {true, true, false, false},  /* created and dropped, aborted */
        {false, true, true, false},  /* an older file dropped, committed */
        {false, true, false, true},  /* an older file dropped, aborted */
    };
    RelFileNumber number = 20000;
    for (const Case &c : cases) {
        number++;
        begin_own_transaction();
        if (!c.create)
            smgrcreate(smgropen(locator_of(number), INVALID_PROC_NUMBER), MAIN_FORKNUM, false);
        else
            RelationCreateStorage(locator_of(number), RELPERSISTENCE_PERMANENT, true);
        ASSERT_TRUE(storage_file_exists(number));
        if (c.drop) {
            RelationDropStorage(entry_for(number));
            /* Nothing is removed before the transaction ends. */
            EXPECT_TRUE(storage_file_exists(number));
        }
        end_own_transaction(c.commit);
        EXPECT_EQ(storage_file_exists(number), c.file_remains)
            << "create " << c.create << " drop " << c.drop << " commit " << c.commit;
    }
}

/*
 * In a subtransaction: a file it created goes at once when it aborts, and is the parent's
 * when it commits; a file it dropped goes only with the top-level commit.
 */
TEST_F(RelationStorageTest, SubtransactionOutcomeDecidesWhichFilesRemain)
{
    struct Case
    {
        const char *name;
        bool create;      /* else an older file is dropped */
        bool sub_commits;
        bool top_commits;
        bool after_sub;   /* the file exists once the subtransaction ended */
        bool file_remains;
    };
    const Case cases[] = {
        {"created, subtransaction aborted", true, false, true, false, false},
        {"created, subtransaction committed, top level aborted", true, true, false, true, false},
        {"created, both committed", true, true, true, true, true},
        {"dropped, both committed", false, true, true, true, false},
        {"dropped, subtransaction committed, top level aborted", false, true, false, true, true},
        {"dropped, subtransaction aborted", false, false, true, true, true},
    };
    BootStrapSUBTRANS(); /* subtransaction ids record their parents */
    RelFileNumber number = 22000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        number++;
        begin_own_transaction();
        if (!c.create)
            smgrcreate(smgropen(locator_of(number), INVALID_PROC_NUMBER), MAIN_FORKNUM, false);

        BeginInternalSubTransaction(nullptr);
        (void) GetCurrentTransactionId(); /* as the catalog rows of the change would */
        if (c.create)
            RelationCreateStorage(locator_of(number), RELPERSISTENCE_PERMANENT, true);
        else
            RelationDropStorage(entry_for(number));
        if (c.sub_commits)
            ReleaseCurrentSubTransaction();
        else
            RollbackAndReleaseCurrentSubTransaction();
        EXPECT_EQ(storage_file_exists(number), c.after_sub);

        end_own_transaction(c.top_commits);
        EXPECT_EQ(storage_file_exists(number), c.file_remains);
    }
}

TEST_F(RelationStorageTest, CommitAndAbortRecordsListOnlySharedFiles)
{
    RelationCreateStorage(locator_of(21001), RELPERSISTENCE_PERMANENT, true);
    RelationCreateStorage(locator_of(21002), RELPERSISTENCE_TEMP, true);
    RelationCreateStorage(locator_of(21003), RELPERSISTENCE_UNLOGGED, true);
    RelationDropStorage(entry_for(21004));

    RelFileLocator *locators;
    int count = smgrGetPendingDeletes(false, &locators);
    ASSERT_EQ(count, 2);
    /* Newest first. */
    EXPECT_EQ(locators[0].relNumber, 21003u);
    EXPECT_EQ(locators[1].relNumber, 21001u);

    count = smgrGetPendingDeletes(true, &locators);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(locators[0].relNumber, 21004u);

    /* The temporary file lives under this process's number and goes with the abort. */
    EXPECT_TRUE(storage_file_exists(21002, MyProcNumber));
    end_own_transaction(false);
    EXPECT_FALSE(storage_file_exists(21002, MyProcNumber));
    EXPECT_FALSE(storage_file_exists(21001));
}

TEST_F(RelationStorageTest, PreservedStorageSurvivesTheAbort)
{
    RelationCreateStorage(locator_of(21101), RELPERSISTENCE_PERMANENT, true);
    RelationPreserveStorage(locator_of(21101), false);
    end_own_transaction(false);
    EXPECT_TRUE(storage_file_exists(21101));
}

TEST_F(RelationStorageTest, MinimalLogLevelDefersDurabilityToCommit)
{
    int saved_level = wal_level;
    int saved_threshold = wal_skip_threshold;
    wal_level = WAL_LEVEL_MINIMAL;

    /* Small relations are logged page by page, large (threshold 0: every) one synced. */
    for (int threshold : {1024 * 1024, 0}) {
        wal_skip_threshold = threshold;
        begin_own_transaction();
        Relation table = entry_for(threshold > 0 ? 21201 : 21202);
        table->rd_att = make_desc({KIND_INT4, KIND_TEXT});
        table->table_methods = GetHeapamTableAmRoutine();
        tables_.push_back(table);
        RelationCreateStorage(table->locator, RELPERSISTENCE_PERMANENT, true);
        EXPECT_TRUE(RelFileLocatorSkippingWAL(table->locator));
        EXPECT_FALSE(RelationNeedsWAL(table));
        simple_heap_insert(table, make_row(table, 1));
        XLogRecPtr before = GetXLogInsertRecPtr();
        end_own_transaction(true);
        EXPECT_FALSE(RelFileLocatorSkippingWAL(table->locator));
        XLogRecPtr after = GetXLogInsertRecPtr();
        /* A page image (8 kB) is logged only for the small relation. */
        if (threshold > 0)
            EXPECT_GT(after - before, (XLogRecPtr) 4096);
        else
            EXPECT_LT(after - before, (XLogRecPtr) 4096);
        EXPECT_TRUE(storage_file_exists(table->locator.relNumber));
    }

    wal_skip_threshold = saved_threshold;
    wal_level = saved_level;
}

TEST_F(RelationStorageTest, TruncateShrinksTheRelation)
{
    begin_own_transaction();
    Relation table = make_table(21300);
    for (int i = 0; i < 600; i++)
        simple_heap_insert(table, make_row(table, i, 100));
    ASSERT_GT(RelationGetNumberOfBlocks(table), 2u);
    XLogRecPtr before = GetXLogInsertRecPtr();
    RelationTruncate(table, 1);
    EXPECT_EQ(smgrnblocks(RelationGetSmgr(table), MAIN_FORKNUM), 1u);
    /* The truncation was logged (and flushed) first. */
    EXPECT_GT(GetXLogInsertRecPtr(), before);
    EXPECT_GE(GetFlushRecPtr(nullptr), before);
}

/* A decoded storage record of the given kind and payload. */
struct StorageRecord
{
    HandDecodedRecord decoded;
    XLogReaderState *state;

    StorageRecord(uint8 info, const void *payload, uint32 length)
    {
        decoded.record()->header.info = info;
        decoded.record()->header.rmid = RM_SMGR_ID;
        decoded.record()->main_data = (char *) payload;
        decoded.record()->main_data_len = length;
        state = decoded.reader();
    }
};

TEST_F(RelationStorageTest, ReplayOfTruncateCreatesAMissingMainFork)
{
    xl_smgr_truncate xlrec = {};
    xlrec.blkno = 0;
    xlrec.rlocator = locator_of(21400);
    xlrec.flags = SMGR_TRUNCATE_ALL;
    ASSERT_FALSE(storage_file_exists(21400));

    StorageRecord record(XLOG_SMGR_TRUNCATE, &xlrec, sizeof(xlrec));
    smgr_redo(record.state);
    EXPECT_TRUE(storage_file_exists(21400));
    EXPECT_EQ(smgrnblocks(smgropen(xlrec.rlocator, INVALID_PROC_NUMBER), MAIN_FORKNUM), 0u);

    /* Creation replays over an existing file without complaint. */
    xl_smgr_create create = {};
    create.rlocator = xlrec.rlocator;
    create.forkNum = MAIN_FORKNUM;
    StorageRecord again(XLOG_SMGR_CREATE, &create, sizeof(create));
    smgr_redo(again.state);
    EXPECT_TRUE(storage_file_exists(21400));
}

} // namespace
