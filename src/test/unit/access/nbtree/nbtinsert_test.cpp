/*
 * nbtinsert_test.cpp
 *    B-tree insertion through the real buffer pool and log: the meta page and first root,
 *    page splits and new levels checked by a walk of the whole tree, uniqueness against a
 *    memory table, the size limit, the fill of pages left by splits, a randomized workload
 *    whose every key is found again, the rightmost-leaf fast path, and an insertion that
 *    fails between a split and its downlink.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/mman.h>

#include <algorithm>
#include <map>
#include <random>

#include "miscadmin.h"
#include "nbtree_test_support.h"
#include "error_capture.h"
#include "forked_child.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"
#include "../../storage/storage_test_support.h"
#include "../transam/wal_test_support.h"
#include "../../utils/cache/catalog_test_support.h"

namespace {

/* The (resource manager, info) of every record written so far. */
std::vector<std::pair<int, int>>
logged_records()
{
    XLogRecPtr end = GetXLogInsertRecPtr();
    XLogFlush(end);
    SegmentReader reader;
    std::vector<ReadRecord> records;
    reader.read_all(kFirstRecord, end, &records);
    std::vector<std::pair<int, int>> kinds;
    for (const ReadRecord &record : records)
        kinds.emplace_back(record.header()->rmid, record.header()->info & 0xF0);
    return kinds;
}

int
count_records(int info)
{
    int count = 0;
    for (const auto &[rmid, kind] : logged_records())
        count += rmid == RM_BTREE_ID && kind == info;
    return count;
}

/* Whether the leaf the key descends to holds exactly that key and TID. */
bool
find_entry(Relation index, IndexTuple tuple)
{
    BTInsertionKey key = _bt_mkscankey(index, tuple);
    Buffer buffer;
    BTDescentStack stack = _bt_search(index, nullptr, key, &buffer, BT_READ);
    bool found = false;
    if (buffer != InvalidBuffer) {
        OffsetNumber offset = _bt_binsrch_page(index, key, buffer);
        Page page = BufferGetPage(buffer);
        if (offset <= PageGetMaxOffsetNumber(page)) {
            IndexTuple item = (IndexTuple) PageGetItem(page, PageGetItemId(page, offset));
            found = _bt_compare(index, key, page, offset) == 0 &&
                    ItemPointerEquals(&item->tid, &tuple->tid);
        }
        _bt_relbuf(index, buffer);
    }
    _bt_freestack(stack);
    pfree(key);
    return found;
}

using BTreeInsertTest = BTreeTest;

/* ----------------------------------------------------------------
 * Layout
 * ----------------------------------------------------------------
 */

TEST_F(BTreeInsertTest, MetaPageBytesAndTheFirstRoot)
{
    Relation index = make_btree(81101, "i", {1});
    std::vector<char> meta = page_copy(index, BTREE_METAPAGE);
    const unsigned char *bytes = (const unsigned char *) meta.data();
    /* The magic number and version as stored, little-endian. */
    EXPECT_EQ(std::vector<unsigned char>(bytes + 24, bytes + 32),
              (std::vector<unsigned char>{0x62, 0x31, 0x05, 0x00, 0x04, 0x00, 0x00, 0x00}));
    EXPECT_EQ(BTPageGetMeta(meta.data())->root, (BlockNumber) 0);
    EXPECT_EQ(page_header(meta.data())->lower, 72);
    EXPECT_EQ(page_header(meta.data())->special, BLCKSZ - 16);
    EXPECT_EQ(BTPageGetSpecial(meta.data())->flags, BTPAGE_META);

    /* An empty index: a search finds no page and writes nothing. */
    BTInsertionKey key = _bt_mkscankey(index, nullptr);
    Buffer buffer = 123;
    EXPECT_EQ(_bt_search(index, nullptr, key, &buffer, BT_READ), nullptr);
    EXPECT_EQ(buffer, InvalidBuffer);
    bool heapkeyspace, allequalimage;
    _bt_metaversion(index, &heapkeyspace, &allequalimage);
    EXPECT_TRUE(heapkeyspace);
    EXPECT_EQ(index->method_cache, nullptr) << "an index without a root is not cached";

    insert(index, {7}, 0, 1);
    BTMetaData after = meta_of(index);
    EXPECT_EQ(after.root, (BlockNumber) 1);
    EXPECT_EQ(after.fastroot, (BlockNumber) 1);
    EXPECT_EQ(after.level, 0u);
    std::vector<char> root = page_copy(index, 1);
    EXPECT_EQ(BTPageGetSpecial(root.data())->flags, BTPAGE_LEAF | BTPAGE_ROOT);
    EXPECT_EQ(count_records(XLOG_BTREE_NEWROOT), 1);
    EXPECT_EQ(count_records(XLOG_BTREE_INSERT_LEAF), 1);
}

TEST_F(BTreeInsertTest, RootSplitMakesATwoLevelTreeWithAnEightByteMinusInfinity)
{
    Relation index = make_btree(81102, "i", {1});
    int count = 0;
    while (meta_of(index).level == 0)
        insert(index, {count++}, 0, (OffsetNumber) (count % 200 + 1));

    BTMetaData meta = meta_of(index);
    EXPECT_EQ(meta.level, 1u);
    EXPECT_EQ(meta.fastroot, meta.root);
    std::vector<char> root = page_copy(index, meta.root);
    Page page = root.data();
    EXPECT_EQ(BTPageGetSpecial(page)->flags, BTPAGE_ROOT);
    ASSERT_EQ(PageGetMaxOffsetNumber(page), 2);
    ItemId first = PageGetItemId(page, 1);
    EXPECT_EQ(first->length, 8u);
    IndexTuple minus_infinity = (IndexTuple) PageGetItem(page, first);
    EXPECT_EQ(minus_infinity->info, 0x2008);
    EXPECT_EQ(count_records(XLOG_BTREE_SPLIT_R) + count_records(XLOG_BTREE_SPLIT_L), 1);
    EXPECT_EQ(count_records(XLOG_BTREE_NEWROOT), 2);

    TreeShape shape = check_tree(index);
    EXPECT_EQ(shape.levels[0].size(), 2u);
    EXPECT_EQ(shape.leaf_keys.size(), (size_t) count);
    /* The right leaf of a rightmost split has no high key. */
    std::vector<char> right = page_copy(index, shape.levels[0][1]);
    EXPECT_TRUE(P_RIGHTMOST(BTPageGetSpecial(right.data())));
}

/* ----------------------------------------------------------------
 * Splits
 * ----------------------------------------------------------------
 */

double
average(const std::vector<double> &values, size_t skip_last)
{
    double sum = 0;
    size_t count = values.size() - skip_last;
    for (size_t i = 0; i < count; i++)
        sum += values[i];
    return sum / (double) count;
}

/* Ascending keys leave every leaf but the last at the fill factor, internal pages at 70 %. */
TEST_F(BTreeInsertTest, AscendingInsertionsFillPagesToTheFillFactors)
{
    Relation index = make_btree(81103, "i", {1});
    const int count = 160000;
    for (int i = 0; i < count; i++)
        insert(index, {i}, (BlockNumber) (i / 100), (OffsetNumber) (i % 100 + 1));

    TreeShape shape = check_tree(index);
    ASSERT_GE(shape.levels.size(), 3u) << "internal pages must have split";
    EXPECT_EQ(shape.leaf_keys.size(), (size_t) count);
    EXPECT_NEAR(average(shape.leaf_fill, 1), 0.90, 0.02);
    /* The internal pages below the root, the rightmost of each level excluded. */
    std::vector<double> level1;
    for (size_t i = 0; i + 1 < shape.levels[1].size(); i++) {
        std::vector<char> copy = page_copy(index, shape.levels[1][i]);
        level1.push_back(1.0 - (double) PageGetExactFreeSpace(copy.data()) /
                                   (BLCKSZ - SizeOfPageHeaderData - sizeof(BTPageSpecial)));
    }
    EXPECT_NEAR(average(level1, 0), 0.70, 0.02);
}

TEST_F(BTreeInsertTest, OneValueFillsLeavesToNinetySixPercent)
{
    Relation index = make_btree(81104, "i", {1});
    for (int i = 0; i < 6000; i++)
        insert(index, {42}, (BlockNumber) (i / 100), (OffsetNumber) (i % 100 + 1));
    TreeShape shape = check_tree(index);
    ASSERT_GE(shape.leaf_fill.size(), 3u);
    EXPECT_NEAR(average(shape.leaf_fill, 1), 0.96, 0.015);
}

/* Two values only: the cut lands between the groups, so each leaf holds one value. */
TEST_F(BTreeInsertTest, ManyDuplicatesCutBetweenTheGroups)
{
    Relation index = make_btree(81105, "i", {1});
    for (int i = 0; i < 300; i++) {
        insert(index, {1}, (BlockNumber) i, 1);
        insert(index, {2}, (BlockNumber) i, 1);
    }
    TreeShape shape = check_tree(index);
    ASSERT_EQ(shape.levels[0].size(), 2u);
    std::vector<char> left = page_copy(index, shape.levels[0][0]);
    IndexTuple high_key =
        (IndexTuple) PageGetItem(left.data(), PageGetItemId(left.data(), P_HIKEY));
    CheckKey key = key_of(index, high_key);
    EXPECT_EQ(key.value, 2);
    EXPECT_FALSE(key.has_tid) << "the value alone separates the halves";
    EXPECT_EQ(IndexTupleSize(high_key), 16u);
}

/* A page whose high key and new tuple leave no legal cut on either side. */
TEST_F(BTreeInsertTest, NoLegalCutIsAnError)
{
    Relation index = make_btree(81108, "i", {1});
    alignas(8) char page[BLCKSZ];
    _bt_pageinit(page, BLCKSZ);
    BTPageGetSpecial(page)->flags = BTPAGE_LEAF;
    BTPageGetSpecial(page)->right_link = 99;
    auto sized = [](uint16 size) {
        IndexTuple tuple = (IndexTuple) palloc0(size);
        tuple->info = size;
        return tuple;
    };
    ASSERT_EQ(PageAddItem(page, sized(4000), 4000, P_HIKEY, false, false), P_HIKEY);
    ASSERT_EQ(PageAddItem(page, sized(2000), 2000, P_FIRSTKEY, false, false), P_FIRSTKEY);

    bool new_on_left;
    ErrorData *error =
        capture_error([&] { _bt_findsplitloc(index, page, 3, 4200, sized(4200), &new_on_left); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "could not find a feasible split point for index \"i\"");
}

/* A randomized workload with many duplicates; the whole tree is checked and every entry found. */
TEST_F(BTreeInsertTest, RandomKeysWithDuplicatesKeepTheTreeSound)
{
    Relation index = make_btree(81106, "i", {1});
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int32> values(-5000, 5000);
    std::vector<std::pair<int32, ItemPointerData>> inserted;
    const int count = 200000;
    for (int i = 0; i < count; i++) {
        int32 value = values(random);
        ItemPointerData tid;
        ItemPointerSet(&tid, (BlockNumber) (random() % 100000), (OffsetNumber) (random() % 200 + 1));
        IndexTuple tuple = make_tuple(index, {value}, ItemPointerGetBlockNumberNoCheck(&tid),
                                      ItemPointerGetOffsetNumberNoCheck(&tid));
        _bt_doinsert(index, tuple, UNIQUE_CHECK_NO, false, table_);
        pfree(tuple);
        inserted.emplace_back(value, tid);
    }

    TreeShape shape = check_tree(index);
    ASSERT_EQ(shape.leaf_keys.size(), (size_t) count);
    std::sort(inserted.begin(), inserted.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return ItemPointerCompare(&a.second, &b.second) < 0;
    });
    int missing = 0;
    for (int i = 0; i < count; i++) {
        const CheckKey &key = shape.leaf_keys[i];
        if (key.value != inserted[i].first || !ItemPointerEquals(&key.tid, &inserted[i].second))
            missing++;
    }
    EXPECT_EQ(missing, 0) << "leaf entries differ from what was inserted";

    int not_found = 0;
    for (int i = 0; i < count; i += 7) {
        IndexTuple tuple =
            make_tuple(index, {inserted[i].first}, ItemPointerGetBlockNumberNoCheck(&inserted[i].second),
                       ItemPointerGetOffsetNumberNoCheck(&inserted[i].second));
        not_found += !find_entry(index, tuple);
        pfree(tuple);
    }
    EXPECT_EQ(not_found, 0);
}

/* Ever-increasing keys reach the cached rightmost leaf without descending once cached. */
TEST_F(BTreeInsertTest, AscendingKeysUseTheRightmostLeafCache)
{
    Relation index = make_btree(81107, "i", {1});
    int value = 0;
    while (meta_of(index).level < 2)
        insert(index, {value++}, 0, 1);
    insert(index, {value++}, 0, 1);
    BlockNumber cached = RelationGetSmgr(index)->target_block;
    ASSERT_NE(cached, InvalidBlockNumber);
    std::vector<char> leaf = page_copy(index, cached);
    EXPECT_TRUE(P_RIGHTMOST(BTPageGetSpecial(leaf.data())));
    EXPECT_TRUE(P_ISLEAF(BTPageGetSpecial(leaf.data())));

    /* A key that belongs elsewhere gives up the cache and still lands right. */
    insert(index, {-1}, 0, 1);
    EXPECT_EQ(RelationGetSmgr(index)->target_block, InvalidBlockNumber);
    check_tree(index);
}

/* ----------------------------------------------------------------
 * Uniqueness
 * ----------------------------------------------------------------
 */

class BTreeUniqueTest : public BTreeTest
{
protected:
    void SetUp() override
    {
        BTreeTest::SetUp();
        /* The key is shown to those who may read the table. */
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        /*
         * Whether the key may be shown is read from the table's catalog row, in the
         * transaction the catalog fixture opens.
         */
        InitProcessPhase2();
        InitLockManagerAccess();
        catalogs_ = std::make_unique<CatalogFixture>();
        FormData_qz_class class_row = {};
        class_row.oid = RelationGetRelid(table_);
        namestrcpy(&class_row.relname, "t");
        class_row.relkind = RELKIND_RELATION;
        catalogs_->add_row(CLASS_LAYOUT, &class_row, sizeof(class_row));
    }

    void TearDown() override
    {
        catalogs_.reset();
        BTreeTest::TearDown();
    }

    /* Adds a row (id, b) to the table and returns its TID. */
    ItemPointerData add_row(int32 id, bool all_dead = false)
    {
        add_family(table_, {{id, 0}}, all_dead);
        return family_tid(table_storage_.families.size() - 1);
    }

    bool insert_checked(Relation index, std::vector<int32> values, ItemPointerData tid,
                        IndexUniqueCheck mode = UNIQUE_CHECK_YES, std::vector<bool> nulls = {})
    {
        IndexTuple tuple = make_tuple(index, values, ItemPointerGetBlockNumberNoCheck(&tid),
                                      ItemPointerGetOffsetNumberNoCheck(&tid), nulls);
        return _bt_doinsert(index, tuple, mode, false, table_);
    }

    std::unique_ptr<CatalogFixture> catalogs_;
};

TEST_F(BTreeUniqueTest, DuplicateRaisesTheViolationWithTheKey)
{
    Relation index = make_btree(81201, "ui", {1}, -1, true);
    EXPECT_TRUE(insert_checked(index, {1}, add_row(1)));
    EXPECT_TRUE(insert_checked(index, {2}, add_row(2)));

    ErrorData *error = capture_error([&] {
        insert_checked(index, {1}, add_row(1));
        ADD_FAILURE() << "the duplicate was accepted";
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_UNIQUE_VIOLATION);
    EXPECT_EQ(std::string(error->message), "duplicate key value violates unique constraint \"ui\"");
    EXPECT_EQ(std::string(error->detail), "Key (id)=(1) already exists.");
    abort_and_continue();

    /* The failed insertion left the tree as it was, and the next one works. */
    EXPECT_TRUE(insert_checked(index, {3}, add_row(3)));
    EXPECT_EQ(check_tree(index).leaf_keys.size(), 3u);
}

bool
failing_fetch(IndexFetchDescriptor fetch, ItemPointer tid, Snapshot snapshot,
              TupleTableSlot *slot, bool *call_again, bool *all_dead)
{
    elog(ERROR, "table fetch failed");
}

/* An ERROR from the table while equal keys are judged leaves no lock and no change behind. */
TEST_F(BTreeUniqueTest, TableErrorDuringTheCheckLeavesTheIndexUsable)
{
    Relation index = make_btree(81206, "ui", {1}, -1, true);
    for (int i = 0; i < 500; i++)
        EXPECT_TRUE(insert_checked(index, {i}, add_row(i)));

    table_methods_.index_fetch_tuple = failing_fetch;
    ErrorData *error = capture_error([&] { insert_checked(index, {250}, add_row(250)); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "table fetch failed");
    abort_and_continue();

    table_methods_.index_fetch_tuple = memory_index_fetch_tuple;
    EXPECT_TRUE(insert_checked(index, {1000}, add_row(1000)));
    EXPECT_EQ(check_tree(index).leaf_keys.size(), 501u);
}

TEST_F(BTreeUniqueTest, NullsNeverConflictUnlessNotDistinct)
{
    Relation index = make_btree(81202, "ui", {1, 2}, -1, true);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(insert_checked(index, {5, 0}, add_row(5), UNIQUE_CHECK_YES, {false, true}));
    EXPECT_EQ(check_tree(index).leaf_keys.size(), 3u);

    Relation strict = make_btree(81203, "nd", {1, 2}, -1, true);
    strict->index_row->indnullsnotdistinct = true;
    EXPECT_TRUE(insert_checked(strict, {5, 0}, add_row(5), UNIQUE_CHECK_YES, {false, true}));
    ErrorData *raised = capture_error([&] {
        insert_checked(strict, {5, 0}, add_row(5), UNIQUE_CHECK_YES, {false, true});
    });
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->sqlstate, ERRCODE_UNIQUE_VIOLATION);
    abort_and_continue();
}

/* A row dead to everybody does not conflict; its entry is marked dead as a hint. */
TEST_F(BTreeUniqueTest, DeadRowsDoNotConflictAndAreMarked)
{
    Relation index = make_btree(81204, "ui", {1}, -1, true);
    EXPECT_TRUE(insert_checked(index, {1}, add_row(1, true)));
    EXPECT_TRUE(insert_checked(index, {1}, add_row(1)));
    std::vector<char> leaf = page_copy(index, meta_of(index).root);
    Page page = leaf.data();
    int dead = 0;
    for (OffsetNumber o = 1; o <= PageGetMaxOffsetNumber(page); o++) {
        ItemId item = PageGetItemId(page, o);
        dead += ItemIdIsDead(item);
        /* A dead mark is only a hint: searches still compare against the entry. */
        ASSERT_EQ(item->length, 16u) << o;
        IndexTuple tuple = (IndexTuple) PageGetItem(page, item);
        bool isnull;
        EXPECT_EQ(DatumGetInt32(index_getattr(tuple, 1, RelationGetDescr(index), &isnull)), 1);
    }
    EXPECT_EQ(dead, 1);
    EXPECT_TRUE(P_HAS_GARBAGE(BTPageGetSpecial(page)));
}

TEST_F(BTreeUniqueTest, PartialModeReportsWithoutRaisingAndExistingRechecks)
{
    Relation index = make_btree(81205, "ui", {1}, -1, true);
    ItemPointerData first = add_row(1);
    EXPECT_TRUE(insert_checked(index, {1}, first));
    ItemPointerData second = add_row(1);
    EXPECT_FALSE(insert_checked(index, {1}, second, UNIQUE_CHECK_PARTIAL));
    EXPECT_EQ(check_tree(index).leaf_keys.size(), 2u) << "the entry is still inserted";

    /* The recheck of an entry that is there passes over itself and meets the other row. */
    ErrorData *raised = capture_error([&] {
        insert_checked(index, {1}, second, UNIQUE_CHECK_EXISTING);
    });
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->sqlstate, ERRCODE_UNIQUE_VIOLATION);
    abort_and_continue();

    /* An entry that is not in the index at all. */
    ErrorData *error = capture_error([&] {
        insert_checked(index, {9}, add_row(9), UNIQUE_CHECK_EXISTING);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message), "failed to re-find tuple within index \"ui\"");
    abort_and_continue();
    EXPECT_EQ(check_tree(index).leaf_keys.size(), 2u);
}

/*
 * A row inserted by a transaction that another process keeps open: the memory table reports
 * its inserter to a dirty snapshot while the transaction runs, and afterwards the row is
 * alive or dead to everybody by the transaction's outcome, which that process publishes.
 */
struct PendingRow
{
    TransactionId xid;
    ItemPointerData tid;
    volatile int *committed; /* shared with the holder */
};

PendingRow pending_row;

bool
fetch_with_pending_row(IndexFetchDescriptor fetch, ItemPointer tid, Snapshot snapshot,
                       TupleTableSlot *slot, bool *call_again, bool *all_dead)
{
    if (!ItemPointerEquals(tid, &pending_row.tid))
        return memory_index_fetch_tuple(fetch, tid, snapshot, slot, call_again, all_dead);
    *call_again = false;
    if (TransactionIdIsInProgress(pending_row.xid)) {
        snapshot->xmin = pending_row.xid;
        return true;
    }
    if (*pending_row.committed)
        return true;
    *all_dead = true;
    return false;
}

class BTreeUniqueWaitTest : public BTreeUniqueTest
{
protected:
    void SetUp() override
    {
        BTreeUniqueTest::SetUp();
        InitializeTimeouts();
        RegisterTimeout(TIMEOUT_DEADLOCK, CheckDeadLockAlert);
        table_methods_.index_fetch_tuple = fetch_with_pending_row;
        committed_ = (volatile int *) mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE,
                                           MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE((void *) committed_, MAP_FAILED);
    }

    void TearDown() override
    {
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        munmap((void *) committed_, sizeof(int));
        BTreeUniqueTest::TearDown();
    }

    /*
     * Another process runs transaction xid, which inserted key 1 at the pending row, and
     * ends it after a pause; this process inserts key 1 meanwhile.
     */
    ErrorData *insert_beside_open_transaction(TransactionId xid, bool commit, double *waited)
    {
        TransamVariables->latestCompletedFullXid = FullTransactionIdFromEpochAndXid(0, xid);
        Relation index = make_btree(81501 + (commit ? 1 : 0), "ui", {1}, -1, true);
        pending_row = {xid, add_row(1), committed_};
        *committed_ = 0;
        insert_checked(index, {1}, pending_row.tid, UNIQUE_CHECK_NO);

        ForkedChild holder([&](ForkedChild &parent) {
            become_forked_server_process();
            InitProcessPhase2();
            InitLockManagerAccess();
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "holder");
            LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
            MyProc->xid = xid;
            ProcGlobal->xids[MyProc->denseIndex] = xid;
            LWLockRelease(ProcArrayLock);
            XactLockTableInsert(xid);
            parent.send(1);
            qz_usleep(300 * 1000);
            /* The outcome is known before the transaction leaves the process array. */
            *committed_ = commit ? 1 : 0;
            LWLockAcquire(ProcArrayLock, LWMODE_EXCLUSIVE);
            MyProc->xid = InvalidTransactionId;
            ProcGlobal->xids[MyProc->denseIndex] = InvalidTransactionId;
            LWLockRelease(ProcArrayLock);
            XactLockTableDelete(xid);
            return 0;
        });
        EXPECT_EQ(holder.receive(), 1u);

        TimestampTz start = GetCurrentTimestamp();
        ErrorData *error = capture_error([&] { insert_checked(index, {1}, add_row(1)); });
        *waited = (double) (GetCurrentTimestamp() - start) / 1000.0;
        EXPECT_EQ(holder.wait(), 0);
        abort_and_continue();
        return error;
    }

    volatile int *committed_ = nullptr;
};

TEST_F(BTreeUniqueWaitTest, UncommittedDuplicateIsWaitedForAndItsCommitConflicts)
{
    double waited;
    ErrorData *error = insert_beside_open_transaction(900, true, &waited);
    EXPECT_GE(waited, 200.0) << "the insertion did not wait for the other transaction";
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "duplicate key value violates unique constraint \"ui\"");
}

TEST_F(BTreeUniqueWaitTest, UncommittedDuplicateThatAbortsLetsTheInsertionThrough)
{
    double waited;
    ErrorData *error = insert_beside_open_transaction(901, false, &waited);
    EXPECT_GE(waited, 200.0) << "the insertion did not wait for the other transaction";
    EXPECT_EQ(error, nullptr) << error->message;
}

/* ----------------------------------------------------------------
 * Size limit
 * ----------------------------------------------------------------
 */

TEST_F(BTreeInsertTest, EntrySizeLimitDependsOnTheVersion)
{
    Relation index = make_btree(81301, "i", {1});
    alignas(8) char page[BLCKSZ];
    _bt_pageinit(page, BLCKSZ);
    BTPageGetSpecial(page)->flags = BTPAGE_LEAF;
    IndexTuple big = (IndexTuple) palloc0(2712);
    big->info = 2705;
    ItemPointerSet(&big->tid, 3, 4);

    /* Version 3 has no heap TID in its keys: 2,712 bytes fit. */
    _bt_check_third_page(index, table_, false, page, big);

    ErrorData *error = capture_error([&] {
        _bt_check_third_page(index, table_, true, page, big);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_EQ(std::string(error->message), "index row size 2712 exceeds btree version 4 maximum 2704 for "
                               "index \"i\"");
    EXPECT_EQ(std::string(error->detail), "Index row references tuple (3,4) in relation \"t\".");
    EXPECT_EQ(std::string(error->hint), "Values larger than 1/3 of a buffer page cannot be indexed.\n"
                            "Consider a function index of an MD5 hash of the value, or use full "
                            "text indexing.");

    BTPageGetSpecial(page)->flags = 0;
    big->info = 2713;
    error = capture_error([&] { _bt_check_third_page(index, table_, false, page, big); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "cannot insert oversized tuple of size 2720 on internal page of index \"i\"");
}

/* ----------------------------------------------------------------
 * Interrupted splits
 * ----------------------------------------------------------------
 */

/*
 * The root leaf splits, but the new root cannot get a buffer: the split stays incomplete,
 * searches still find every key through the right link, and the next insertion that
 * reaches the left page finishes the split.
 */
TEST_F(BTreeInsertTest, SplitLeftWithoutDownlinkIsFinishedByTheNextInsertion)
{
    Relation index = make_btree(81401, "i", {1});
    int count = 0;
    /* Fill the root leaf until one more entry splits it. */
    do {
        insert(index, {count * 2}, 0, 1);
        count++;
    } while (PageGetFreeSpace(page_copy(index, 1).data()) >= 16);

    /*
     * Pin every buffer, then free two: the leaf takes one, the split's new page the other,
     * and the new root finds none.
     */
    Relation filler = make_btree(81402, "filler", {1});
    std::vector<Buffer> pins;
    ErrorData *full = capture_error([&] {
        for (;;)
            pins.push_back(ReadBufferExtended(filler, MAIN_FORKNUM, InvalidBlockNumber,
                                              BRM_NORMAL, nullptr));
    });
    ASSERT_NE(full, nullptr);
    ASSERT_GT(pins.size(), 2u);
    for (int i = 0; i < 2; i++) {
        ReleaseBuffer(pins.back());
        pins.pop_back();
    }

    ErrorData *error = capture_error([&] {
        insert(index, {1}, 0, 1);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message), "no unpinned buffers available");
    for (Buffer b : pins)
        ReleaseBuffer(b);
    abort_and_continue();

    std::vector<char> left = page_copy(index, 1);
    ASSERT_TRUE(P_INCOMPLETE_SPLIT(BTPageGetSpecial(left.data())));
    EXPECT_EQ(meta_of(index).level, 0u) << "no new root yet";
    for (int i = 0; i <= count; i++) {
        IndexTuple tuple = make_tuple(index, {i == count ? 1 : i * 2}, 0, 1);
        EXPECT_TRUE(find_entry(index, tuple)) << "key " << (i == count ? 1 : i * 2);
        pfree(tuple);
    }

    ReportCapture reports(DEBUG1);
    insert(index, {-1}, 0, 1);
    bool finished = false;
    for (const CapturedReport &report : reports.reports())
        finished |= report.message == "finishing incomplete split of 1/2";
    EXPECT_TRUE(finished);
    EXPECT_EQ(meta_of(index).level, 1u);
    TreeShape shape = check_tree(index);
    EXPECT_EQ(shape.leaf_keys.size(), (size_t) count + 2);
}

} // namespace
