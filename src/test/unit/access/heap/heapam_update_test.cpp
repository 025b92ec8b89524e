/*
 * heapam_update_test.cpp
 *    Deleting, updating and locking heap rows in one process: the xmax decision table, the
 *    outcomes reported for rows others changed (updated with the successor's TID, deleted,
 *    changed by this command), heap-only updates and when they are not possible, what a
 *    locker leaves in xmax (one xid, merged modes, a multixact of both holders), speculative
 *    insertions confirmed and killed, and in-place updates of unchanged length.
 *
 * Other transactions are prepared-transaction entries holding an id (running) or ids below
 * kLatestCompleted whose fate the test writes in the commit log (ended).
 */
#include <gtest/gtest.h>

#include <vector>

#include "norvex.h"

#include "nodes/bitmapset.h"
#include "access/multixact.h"
#include "access/heaptoast.h"
#include "error_capture.h"
#include "heap_test_support.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "utils/relcache.h"

namespace {

constexpr TransactionId kUpdEndedCommitted = 900;
constexpr TransactionId kUpdEndedAborted = 901;
constexpr TransactionId kUpdRunning = 1500;
constexpr TransactionId kUpdRunning2 = 1501;

class HeapModify : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        BootStrapMultiXact();
        SetMultiXactIdLimit(FirstMultiXactId, 1, false);
        table_ = make_table(17100);
        TransactionIdCommitTree(kUpdEndedCommitted, 0, nullptr);
        TransactionIdAbortTree(kUpdEndedAborted, 0, nullptr);
    }

    void TearDown() override
    {
        placeholder_relcache_clear();
        HeapTest::TearDown();
    }

    ItemPointerData insert(int32 id, Size payload = 4, CommandId cid = 0)
    {
        HeapTuple row = make_row(table_, id, payload);
        heap_insert(table_, row, cid, 0, nullptr);
        ItemPointerData tid = row->self;
        heap_freetuple(row);
        return tid;
    }

    /* A copy of the stored header of the row at tid. */
    HeapTupleHeaderData header_at(ItemPointerData tid)
    {
        Buffer buffer = ReadBuffer(table_, ItemPointerGetBlockNumberNoCheck(&tid));
        LockBuffer(buffer, BUF_LOCK_SHARE);
        Page page = BufferGetPage(buffer);
        HeapTupleHeaderData header = *(HeapTupleHeader) PageGetItem(
            page, PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&tid)));
        UnlockReleaseBuffer(buffer);
        return header;
    }

    Size free_space(BlockNumber block)
    {
        Buffer buffer = ReadBuffer(table_, block);
        Size free = PageGetHeapFreeSpace(BufferGetPage(buffer));
        ReleaseBuffer(buffer);
        return free;
    }

    uint16 page_flags(BlockNumber block)
    {
        Buffer buffer = ReadBuffer(table_, block);
        uint16 flags = page_header(BufferGetPage(buffer))->flags;
        ReleaseBuffer(buffer);
        return flags;
    }

    /* Overwrites the xmax fields of the stored row, as another transaction would leave them. */
    void set_xmax(ItemPointerData tid, TransactionId xmax, uint16 bits, uint16 bits2 = 0)
    {
        Buffer buffer = ReadBuffer(table_, ItemPointerGetBlockNumberNoCheck(&tid));
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        Page page = BufferGetPage(buffer);
        HeapTupleHeader header = (HeapTupleHeader) PageGetItem(
            page, PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&tid)));
        header->xmax = xmax;
        header->infomask = (uint16) ((header->infomask & ~0x1CD0) | bits);
        header->infomask2 = (uint16) ((header->infomask2 & ~HEAP_KEYS_UPDATED) | bits2);
        MarkBufferDirty(buffer);
        UnlockReleaseBuffer(buffer);
    }

    TableModifyResult update(ItemPointerData tid, int32 id, Size payload, CommandId cid,
                             ItemPointerData *new_tid = nullptr, IndexUpdateNeed *need = nullptr,
                             TableModifyFailure *failure = nullptr)
    {
        HeapTuple row = make_row(table_, id, payload);
        TableModifyFailure ignored;
        TupleLockMode mode;
        IndexUpdateNeed ignored_need;
        TableModifyResult result =
            heap_update(table_, &tid, row, cid, nullptr, true, failure ? failure : &ignored, &mode,
                        need ? need : &ignored_need);
        if (new_tid != nullptr)
            *new_tid = row->self;
        heap_freetuple(row);
        return result;
    }

    /* An index of column 1 of the table, for the column sets of updates. */
    void add_index_on(Oid oid, int column, bool unique)
    {
        MemoryContext saved = MemoryContextSwitchTo(context_);
        Relation index = (Relation) palloc0(sizeof(RelationData));
        index->rd_id = oid;
        index->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
        index->class_row->oid = oid;
        index->class_row->relkind = RELKIND_INDEX;
        FormData_qz_index *row = (FormData_qz_index *) palloc0(sizeof(FormData_qz_index) + 2);
        row->indexrelid = oid;
        row->indrelid = table_->rd_id;
        row->indnatts = row->indnkeyatts = 1;
        row->indisunique = row->indimmediate = unique;
        row->indisvalid = row->indisready = row->indislive = true;
        row->indkey.ndim = 1;
        row->indkey.dim1 = 1;
        row->indkey.values[0] = (int16) column;
        index->index_row = row;
        placeholder_relcache_add(index);
        table_->index_oids = lappend_oid(table_->index_oids, oid);
        table_->index_oids_valid = true;
        table_->class_row->relhasindex = true;
        /* The column sets the relation cache would derive from this hand-built index. */
        int member = column - FirstLowInvalidHeapAttributeNumber;
        table_->hot_blocking_column_set = bms_add_member(table_->hot_blocking_column_set, member);
        if (unique)
            table_->key_column_set = bms_add_member(table_->key_column_set, member);
        table_->column_sets_valid = true;
        MemoryContextSwitchTo(saved);
    }

    std::vector<std::pair<TransactionId, MultiXactStatus>> members_of(MultiXactId multi)
    {
        MultiXactMember *members;
        int count = GetMultiXactIdMembers(multi, &members, false, false);
        std::vector<std::pair<TransactionId, MultiXactStatus>> result;
        for (int i = 0; i < count; i++)
            result.push_back({members[i].xid, members[i].status});
        std::sort(result.begin(), result.end());
        if (count > 0)
            pfree(members);
        return result;
    }

    Relation table_ = nullptr;
};

/*
 * The decision table of the new xmax, row by row: what an old xmax (none, ours, another
 * running transaction's, an ended one's, a multixact) becomes when this transaction locks or
 * updates the row.
 */
TEST_F(HeapModify, NewXmaxDecisionTable)
{
    TransactionId me = begin_own_transaction();
    QZPROC *other = start_other_transaction(0, kUpdRunning);
    MultiXactIdSetOldestMember();

    struct Case
    {
        const char *name;
        TransactionId old_xmax;
        uint16 old_bits;
        uint16 old_bits2;
        TupleLockMode mode;
        bool is_update;
        bool want_multi;          /* the result is a new multixact */
        TransactionId want_xmax;  /* when not a multixact */
        uint16 want_bits;
        uint16 want_bits2;
    };
    const uint16 LOCKED = HEAP_XMAX_LOCK_ONLY;
    const Case cases[] = {
        {"none, key share", 0, HEAP_XMAX_INVALID, 0, TupleLockKeyShare, false, false, me,
         LOCKED | HEAP_XMAX_KEYSHR_LOCK, 0},
        {"none, share", 0, HEAP_XMAX_INVALID, 0, TupleLockShare, false, false, me,
         LOCKED | HEAP_XMAX_SHR_LOCK, 0},
        {"none, no-key exclusive", 0, HEAP_XMAX_INVALID, 0, TupleLockNoKeyExclusive, false,
         false, me, LOCKED | HEAP_XMAX_EXCL_LOCK, 0},
        {"none, exclusive", 0, HEAP_XMAX_INVALID, 0, TupleLockExclusive, false, false, me,
         LOCKED | HEAP_XMAX_EXCL_LOCK, HEAP_KEYS_UPDATED},
        {"none, key-changing update", 0, HEAP_XMAX_INVALID, 0, TupleLockExclusive, true, false,
         me, 0, HEAP_KEYS_UPDATED},
        {"none, update", 0, HEAP_XMAX_INVALID, 0, TupleLockNoKeyExclusive, true, false, me, 0, 0},
        {"our key share, then share: merged", me, LOCKED | HEAP_XMAX_KEYSHR_LOCK, 0,
         TupleLockShare, false, false, me, LOCKED | HEAP_XMAX_SHR_LOCK, 0},
        {"our exclusive, then key share: stronger kept", me, LOCKED | HEAP_XMAX_EXCL_LOCK,
         HEAP_KEYS_UPDATED, TupleLockKeyShare, false, false, me, LOCKED | HEAP_XMAX_EXCL_LOCK,
         HEAP_KEYS_UPDATED},
        {"ended locker", kUpdEndedCommitted, LOCKED | HEAP_XMAX_EXCL_LOCK, 0, TupleLockShare,
         false, false, me, LOCKED | HEAP_XMAX_SHR_LOCK, 0},
        {"aborted updater", kUpdEndedAborted, 0, 0, TupleLockExclusive, true, false, me, 0,
         HEAP_KEYS_UPDATED},
        {"upgraded multixact without strength", 7, HEAP_XMAX_IS_MULTI | LOCKED, 0,
         TupleLockKeyShare, false, false, me, LOCKED | HEAP_XMAX_KEYSHR_LOCK, 0},
        {"running key-share locker, share", kUpdRunning, LOCKED | HEAP_XMAX_KEYSHR_LOCK, 0,
         TupleLockShare, false, true, 0, HEAP_XMAX_IS_MULTI | LOCKED | HEAP_XMAX_SHR_LOCK, 0},
        {"running key-share locker, update", kUpdRunning, LOCKED | HEAP_XMAX_KEYSHR_LOCK, 0,
         TupleLockNoKeyExclusive, true, true, 0, HEAP_XMAX_IS_MULTI | HEAP_XMAX_EXCL_LOCK, 0},
        {"committed updater, key share", kUpdEndedCommitted, HEAP_XMAX_COMMITTED, 0,
         TupleLockKeyShare, false, true, 0, HEAP_XMAX_IS_MULTI | HEAP_XMAX_EXCL_LOCK, 0},
    };
    for (const Case &c : cases) {
        TransactionId xmax;
        uint16 bits;
        uint16 bits2;
        compute_new_xmax_infomask(c.old_xmax, c.old_bits, c.old_bits2, me, c.mode, c.is_update,
                                  &xmax, &bits, &bits2);
        if (c.want_multi) {
            EXPECT_NE(xmax, me) << c.name;
            EXPECT_EQ(members_of(xmax).size(), 2u) << c.name;
        } else {
            EXPECT_EQ(xmax, c.want_xmax) << c.name;
        }
        EXPECT_EQ(bits, c.want_bits) << c.name;
        EXPECT_EQ(bits2, c.want_bits2) << c.name;
    }

    /* A running multixact grows by our membership. */
    start_other_transaction(1, kUpdRunning2);
    MultiXactId running = MultiXactIdCreate(kUpdRunning, MultiXactStatusForShare, kUpdRunning2,
                                            MultiXactStatusForKeyShare);
    TransactionId xmax;
    uint16 bits;
    uint16 bits2;
    compute_new_xmax_infomask(running, HEAP_XMAX_IS_MULTI | LOCKED | HEAP_XMAX_SHR_LOCK, 0, me,
                              TupleLockKeyShare, false, &xmax, &bits, &bits2);
    EXPECT_EQ(members_of(xmax).size(), 3u);
    EXPECT_EQ(bits, HEAP_XMAX_IS_MULTI | LOCKED | HEAP_XMAX_SHR_LOCK);
    end_other_transaction(other, false);
}

/* Rows changed by others or by this command are reported, never changed again. */
TEST_F(HeapModify, OutcomesForRowsChangedElsewhere)
{
    begin_own_transaction();
    ItemPointerData kept = insert(1);
    ItemPointerData updated = insert(2);
    ItemPointerData deleted = insert(3);
    end_own_transaction(true);

    begin_own_transaction();
    ItemPointerData successor;
    ASSERT_EQ(update(updated, 2, 8, 0, &successor), ModifyOk);
    TableModifyFailure failure;
    ASSERT_EQ(heap_delete(table_, &deleted, 0, nullptr, true, &failure, false), ModifyOk);
    TransactionId changer = GetCurrentTransactionId();

    /* The same command already changed them. */
    ASSERT_EQ(update(updated, 2, 9, 0, nullptr, nullptr, &failure), ModifySelfModified);
    EXPECT_EQ(failure.cmax, 0u);
    EXPECT_TRUE(ItemPointerEquals(&failure.ctid, &successor));
    end_own_transaction(true);

    begin_own_transaction();
    EXPECT_EQ(update(updated, 2, 9, 0, nullptr, nullptr, &failure), ModifyUpdated);
    EXPECT_TRUE(ItemPointerEquals(&failure.ctid, &successor));
    EXPECT_EQ(failure.xmax, changer);
    EXPECT_EQ(failure.cmax, InvalidCommandId);
    EXPECT_EQ(heap_delete(table_, &deleted, 0, nullptr, true, &failure, false), ModifyDeleted);
    EXPECT_TRUE(ItemPointerEquals(&failure.ctid, &deleted));

    ErrorData *error = capture_error([&] { simple_heap_delete(table_, &updated); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "tuple concurrently updated");
    end_own_transaction(false);

    /* A row inserted by a later command is invisible to the deleting one. */
    begin_own_transaction();
    ItemPointerData later = insert(4, 4, 5);
    error = capture_error([&] { heap_delete(table_, &later, 2, nullptr, true, &failure, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "attempted to delete invisible tuple");
    EXPECT_EQ(error->sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
    end_own_transaction(false);

    /* After the aborts, the untouched row can still be deleted; the delete leaves its xmax. */
    TransactionId deleter = begin_own_transaction();
    EXPECT_EQ(heap_delete(table_, &kept, 0, nullptr, true, &failure, false), ModifyOk);
    HeapTupleHeaderData header = header_at(kept);
    EXPECT_EQ(header.xmax, deleter);
    EXPECT_EQ(header.infomask & 0x1CD0, 0);
    EXPECT_NE(header.infomask2 & HEAP_KEYS_UPDATED, 0);
    EXPECT_TRUE(ItemPointerEquals(&header.ctid, &kept));
}

/* What an index build scan handed to its callback. */
struct BuildScanEntry
{
    ItemPointerData tid;
    int32 key;
    bool alive;
};

void
build_scan_collect(Relation index, ItemPointer tid, Datum *values, bool *isnull, bool alive,
                   void *state)
{
    auto *entries = static_cast<std::vector<BuildScanEntry> *>(state);
    /* A key of -2 in the list asks the next call to fail, as a failing index build would. */
    if (!entries->empty() && entries->back().key == -2)
        elog(ERROR, "index build callback failed");
    entries->push_back({*tid, isnull[0] ? -1 : DatumGetInt32(values[0]), alive});
}

/*
 * An index build sees an update chain once, under its root's TID (where index scans start
 * following the chain), with the values of the surviving version; versions no one can see
 * any more are left out.
 */
TEST_F(HeapModify, IndexBuildScanIndexesChainsUnderTheirRoot)
{
    add_index_on(17101, 1, true);
    begin_own_transaction();
    ItemPointerData root = insert(1, 100);
    ItemPointerData other = insert(2);
    ItemPointerData middle;
    ItemPointerData last;
    ASSERT_EQ(update(root, 1, 120, 1, &middle), ModifyOk);
    ASSERT_EQ(update(middle, 1, 130, 2, &last), ModifyOk);
    ASSERT_NE(header_at(last).infomask2 & HEAP_ONLY_TUPLE, 0);
    end_own_transaction(true);
    begin_own_transaction();

    /* The root map: both heap-only versions lead back to the chain's first line pointer. */
    Buffer buffer = ReadBuffer(table_, 0);
    OffsetNumber roots[MaxHeapTuplesPerPage];
    heap_get_root_tuples(BufferGetPage(buffer), roots);
    ReleaseBuffer(buffer);
    OffsetNumber root_offset = ItemPointerGetOffsetNumberNoCheck(&root);
    EXPECT_EQ(roots[root_offset - 1], root_offset);
    EXPECT_EQ(roots[ItemPointerGetOffsetNumberNoCheck(&middle) - 1], root_offset);
    EXPECT_EQ(roots[ItemPointerGetOffsetNumberNoCheck(&last) - 1], root_offset);
    EXPECT_EQ(roots[ItemPointerGetOffsetNumberNoCheck(&other) - 1],
              ItemPointerGetOffsetNumberNoCheck(&other));

    /* A row this transaction inserted counts as alive too. */
    ItemPointerData own = insert(3);

    /* Made anew in each transaction: it lives in the transaction's memory. */
    auto index_info_on_id = [] {
        IndexInfo *made = makeIndexInfo(1, 1, 403, NIL, NIL, false, false, true, false, false,
                                        false);
        made->index_attr_numbers[0] = 1;
        return made;
    };
    IndexInfo *info = index_info_on_id();
    std::vector<BuildScanEntry> entries;
    double rows = table_->table_methods->index_build_range_scan(
        table_, nullptr, info, true, false, false, 0, InvalidBlockNumber, build_scan_collect,
        &entries, nullptr);
    EXPECT_EQ(rows, 3);
    ASSERT_EQ(entries.size(), 3u);
    /* In page order: the chain is met at its surviving version, after "other". */
    const ItemPointerData expected_tids[] = {other, root, own};
    const int32 expected_keys[] = {2, 1, 3};
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_TRUE(ItemPointerEquals(&entries[i].tid, &expected_tids[i])) << i;
        EXPECT_EQ(entries[i].key, expected_keys[i]) << i;
        EXPECT_TRUE(entries[i].alive) << i;
    }

    /* A failing callback ends the scan; after the abort the next build sees every row. */
    end_own_transaction(true);
    begin_own_transaction();
    std::vector<BuildScanEntry> failing = {{root, -2, true}};
    info = index_info_on_id();
    ErrorData *error = capture_error([&] {
        table_->table_methods->index_build_range_scan(table_, nullptr, info, true, false, false,
                                                      0, InvalidBlockNumber, build_scan_collect,
                                                      &failing, nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "index build callback failed");
    end_own_transaction(false);
    begin_own_transaction();
    entries.clear();
    info = index_info_on_id();
    rows = table_->table_methods->index_build_range_scan(table_, nullptr, info, true, false,
                                                         false, 0, InvalidBlockNumber,
                                                         build_scan_collect, &entries, nullptr);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(entries.size(), 3u);
}

/*
 * Heap-only updates: only when no indexed column changed and the page has room; a row that
 * must move makes the update a plain one and marks the old page full.
 */
TEST_F(HeapModify, HeapOnlyUpdatesAndTheirLimits)
{
    add_index_on(17101, 1, true);
    begin_own_transaction();
    ItemPointerData row = insert(1, 100);
    ItemPointerData next;
    IndexUpdateNeed need;
    HeapTupleHeaderData header;

    /* Payload only: heap-only on the same page. */
    ASSERT_EQ(update(row, 1, 120, 1, &next, &need), ModifyOk);
    EXPECT_EQ(need, IndexUpdateNone);
    EXPECT_EQ(ItemPointerGetBlockNumberNoCheck(&next), ItemPointerGetBlockNumberNoCheck(&row));
    EXPECT_NE(header_at(row).infomask2 & HEAP_HOT_UPDATED, 0);
    EXPECT_NE(header_at(next).infomask2 & HEAP_ONLY_TUPLE, 0);
    EXPECT_TRUE(ItemPointerEquals(&(header = header_at(row)).ctid, &next));
    EXPECT_EQ(header_at(next).infomask & HEAP_UPDATED, HEAP_UPDATED);

    /* The indexed column: a plain update, and new index entries. */
    ItemPointerData third;
    ASSERT_EQ(update(next, 2, 120, 2, &third, &need), ModifyOk);
    EXPECT_EQ(need, IndexUpdateAll);
    EXPECT_EQ(header_at(next).infomask2 & HEAP_HOT_UPDATED, 0);
    EXPECT_EQ(header_at(third).infomask2 & HEAP_ONLY_TUPLE, 0);
    /* Keys changed: the update took the exclusive mode. */
    EXPECT_NE(header_at(next).infomask2 & HEAP_KEYS_UPDATED, 0);

    /* Fill the page, then grow the row: it moves, is not heap-only, and the page is full. */
    while (free_space(0) > 600)
        insert(99, 400);
    ItemPointerData moved;
    ASSERT_EQ(update(third, 2, 1000, 3, &moved, &need), ModifyOk);
    EXPECT_NE(ItemPointerGetBlockNumberNoCheck(&moved), ItemPointerGetBlockNumberNoCheck(&third));
    EXPECT_EQ(need, IndexUpdateAll);
    EXPECT_EQ(header_at(moved).infomask2 & HEAP_ONLY_TUPLE, 0);
    EXPECT_NE(page_flags(ItemPointerGetBlockNumberNoCheck(&third)) & PD_PAGE_FULL, 0);
    EXPECT_TRUE(ItemPointerEquals(&(header = header_at(third)).ctid, &moved));
}

/*
 * Row locks of one transaction: a weaker or equal lock it already holds returns at once; a
 * stronger one merges into its own xid; beside another running holder the xmax becomes a
 * multixact of both, each in its own mode.
 */
TEST_F(HeapModify, LocksLeaveOneXidOrAMultixactOfTheHolders)
{
    TransactionId me = begin_own_transaction();
    ItemPointerData tid = insert(1);
    end_own_transaction(true);
    me = begin_own_transaction();

    HeapTupleData tuple;
    tuple.self = tid;
    Buffer buffer;
    TableModifyFailure failure;
    ASSERT_EQ(heap_lock_tuple(table_, &tuple, 0, TupleLockKeyShare, TupleWaitBlock, false,
                              &buffer, &failure),
              ModifyOk);
    ReleaseBuffer(buffer);
    EXPECT_EQ(header_at(tid).xmax, me);
    EXPECT_EQ(header_at(tid).infomask & 0x1CD0, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK);

    ASSERT_EQ(heap_lock_tuple(table_, &tuple, 0, TupleLockExclusive, TupleWaitBlock, false,
                              &buffer, &failure),
              ModifyOk);
    ReleaseBuffer(buffer);
    HeapTupleHeaderData header = header_at(tid);
    EXPECT_EQ(header.xmax, me) << "no multixact for a single holder";
    EXPECT_EQ(header.infomask & 0x1CD0, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK);
    EXPECT_NE(header.infomask2 & HEAP_KEYS_UPDATED, 0);

    /* Already held in a stronger mode: nothing changes. */
    XLogRecPtr before = XactLastRecEnd;
    ASSERT_EQ(heap_lock_tuple(table_, &tuple, 0, TupleLockShare, TupleWaitBlock, false, &buffer,
                              &failure),
              ModifyOk);
    ReleaseBuffer(buffer);
    EXPECT_EQ(XactLastRecEnd, before);
    end_own_transaction(true);

    /* Another transaction holds it in share mode; we add ours: two sharers. */
    QZPROC *other = start_other_transaction(0, kUpdRunning);
    set_xmax(tid, kUpdRunning, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_SHR_LOCK);
    me = begin_own_transaction();
    ASSERT_EQ(heap_lock_tuple(table_, &tuple, 0, TupleLockShare, TupleWaitBlock, false, &buffer,
                              &failure),
              ModifyOk);
    ReleaseBuffer(buffer);
    header = header_at(tid);
    ASSERT_NE(header.infomask & HEAP_XMAX_IS_MULTI, 0);
    EXPECT_EQ(header.infomask & 0x1CD0,
              HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_SHR_LOCK);
    auto members = members_of(header.xmax);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0], std::make_pair(me, MultiXactStatusForShare));
    EXPECT_EQ(members[1], std::make_pair(kUpdRunning, MultiXactStatusForShare));

    /* An update that keeps the keys does not wait for key-share holders and keeps them. */
    end_own_transaction(true);
    set_xmax(tid, kUpdRunning, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK);
    begin_own_transaction();
    ItemPointerData next;
    ASSERT_EQ(update(tid, 1, 10, 0, &next), ModifyOk);
    header = header_at(next);
    EXPECT_EQ(header.xmax, kUpdRunning);
    EXPECT_EQ(header.infomask & 0x1CD0, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK);
    end_own_transaction(true);
    end_other_transaction(other, true);
}

/*
 * A confirmed speculative insertion points to itself; a killed one is invisible to every
 * snapshot at once and is logged as a delete of a speculative row.
 */
TEST_F(HeapModify, SpeculativeInsertionConfirmedOrKilled)
{
    begin_own_transaction();
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsHeapTuple);
    ExecStoreHeapTuple(make_row(table_, 1), slot, true);
    const TableAmRoutine *methods = table_->table_methods;
    methods->tuple_insert_speculative(table_, slot, 0, 0, nullptr, 77);
    ItemPointerData confirmed = slot->tid;
    HeapTupleHeaderData header = header_at(confirmed);
    EXPECT_TRUE(HeapTupleHeaderIsSpeculative(&header));
    EXPECT_EQ(ItemPointerGetBlockNumberNoCheck(&header.ctid), 77u);
    methods->tuple_complete_speculative(table_, slot, 77, true);
    header = header_at(confirmed);
    EXPECT_TRUE(ItemPointerEquals(&header.ctid, &confirmed));

    ExecStoreHeapTuple(make_row(table_, 2), slot, true);
    methods->tuple_insert_speculative(table_, slot, 0, 0, nullptr, 78);
    ItemPointerData killed = slot->tid;
    methods->tuple_complete_speculative(table_, slot, 78, false);
    header = header_at(killed);
    EXPECT_EQ(header.xmin, InvalidTransactionId);
    EXPECT_TRUE(ItemPointerEquals(&header.ctid, &killed));

    HeapTupleData tuple;
    tuple.self = killed;
    Buffer buffer;
    EXPECT_FALSE(heap_fetch(table_, SnapshotSelf, &tuple, &buffer, false));
    tuple.self = confirmed;
    EXPECT_TRUE(heap_fetch(table_, SnapshotSelf, &tuple, &buffer, false));
    ReleaseBuffer(buffer);

    /* Only speculative rows of this transaction can be killed. */
    ErrorData *error = capture_error([&] { heap_abort_speculative(table_, &confirmed); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "attempted to kill a non-speculative tuple");
    ExecDropSingleTupleTableSlot(slot);
}

static void
count_release(void *argument)
{
    (*(int *) argument)++;
}

/* In-place updates overwrite the data of a row of unchanged length only. */
TEST_F(HeapModify, InPlaceUpdateKeepsTheLength)
{
    begin_own_transaction();
    ItemPointerData tid = insert(1, 20);
    end_own_transaction(true);
    begin_own_transaction();

    Buffer buffer;
    HeapTupleData old_tuple;
    auto read_row = [&] {
        buffer = ReadBuffer(table_, ItemPointerGetBlockNumberNoCheck(&tid));
        old_tuple.self = tid;
        old_tuple.table_oid = RelationGetRelid(table_);
        Page page = BufferGetPage(buffer);
        ItemId item = PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&tid));
        old_tuple.data = (HeapTupleHeader) PageGetItem(page, item);
        old_tuple.len = item->length;
    };
    int releases = 0;

    /* A longer header makes the data shorter though the total length is the same. */
    Datum values[2] = {Int32GetDatum(5), PointerGetDatum(make_varlena(VARHDRSZ + 20, "y"))};
    bool nulls[2] = {false, false};
    HeapTuple same = heap_form_tuple(RelationGetDescr(table_), values, nulls);
    HeapTuple longer_header = heap_copytuple(same);
    longer_header->data->hoff = (uint8) (longer_header->data->hoff + 8);

    read_row();
    ASSERT_TRUE(heap_inplace_lock(table_, &old_tuple, buffer, count_release, &releases));
    ErrorData *error = capture_error(
        [&] { heap_inplace_update_and_unlock(table_, &old_tuple, longer_header, buffer); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "wrong tuple length");
    end_own_transaction(false);

    begin_own_transaction();
    /* The first tuple and its value went with the aborted transaction's memory. */
    values[1] = PointerGetDatum(make_varlena(VARHDRSZ + 20, "y"));
    same = heap_form_tuple(RelationGetDescr(table_), values, nulls);
    read_row();
    ASSERT_TRUE(heap_inplace_lock(table_, &old_tuple, buffer, count_release, &releases));
    heap_inplace_update_and_unlock(table_, &old_tuple, same, buffer);
    EXPECT_EQ(releases, 0);
    bool isnull;
    EXPECT_EQ(DatumGetInt32(heap_getattr(&old_tuple, 1, RelationGetDescr(table_), &isnull)), 5);
    ReleaseBuffer(buffer);
}

/*
 * A delete that moves the row to another partition leaves the moved marker in ctid; an
 * update of a row whose line pointer was pruned away reports it deleted, by nobody.
 */
TEST_F(HeapModify, MovedRowsAndPrunedItems)
{
    begin_own_transaction();
    ItemPointerData moved = insert(1);
    ItemPointerData pruned = insert(2);
    end_own_transaction(true);

    begin_own_transaction();
    TableModifyFailure failure;
    ASSERT_EQ(heap_delete(table_, &moved, 0, nullptr, true, &failure, true), ModifyOk);
    HeapTupleHeaderData header = header_at(moved);
    EXPECT_EQ(ItemPointerGetBlockNumberNoCheck(&header.ctid), MovedPartitionsBlockNumber);
    EXPECT_EQ(ItemPointerGetOffsetNumberNoCheck(&header.ctid), MovedPartitionsOffsetNumber);

    Buffer buffer = ReadBuffer(table_, ItemPointerGetBlockNumberNoCheck(&pruned));
    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
    ItemIdSetUnused(PageGetItemId(BufferGetPage(buffer), ItemPointerGetOffsetNumberNoCheck(&pruned)));
    MarkBufferDirty(buffer);
    UnlockReleaseBuffer(buffer);
    ASSERT_EQ(update(pruned, 2, 4, 0, nullptr, nullptr, &failure), ModifyDeleted);
    EXPECT_EQ(failure.xmax, InvalidTransactionId);
    EXPECT_TRUE(ItemPointerEquals(&failure.ctid, &pruned));
}

/*
 * Locking through the table access method with "find last version": a row updated by a
 * committed transaction is followed to its newest version, which is locked; a deleted one
 * is reported deleted.
 */
TEST_F(HeapModify, TableLockFindsTheLastVersion)
{
    begin_own_transaction();
    ItemPointerData row = insert(1);
    ItemPointerData gone = insert(2);
    end_own_transaction(true);
    begin_own_transaction();
    ItemPointerData second;
    ItemPointerData third;
    ASSERT_EQ(update(row, 1, 10, 0, &second), ModifyOk);
    ASSERT_EQ(update(second, 1, 20, 1, &third), ModifyOk);
    TableModifyFailure failure;
    ASSERT_EQ(heap_delete(table_, &gone, 0, nullptr, true, &failure, false), ModifyOk);
    end_own_transaction(true);

    TransactionId me = begin_own_transaction();
    TupleTableSlot *slot =
        MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsBufferHeapTuple);
    EXPECT_EQ(table_tuple_lock(table_, &row, nullptr, slot, 0, TupleLockExclusive,
                               TupleWaitBlock, TUPLE_LOCK_FLAG_FIND_LAST_VERSION, &failure),
              ModifyOk);
    EXPECT_TRUE(failure.traversed);
    EXPECT_TRUE(ItemPointerEquals(&slot->tid, &third));
    EXPECT_EQ(header_at(third).xmax, me);

    /* Without the flag the caller hears of the update. */
    EXPECT_EQ(table_tuple_lock(table_, &row, nullptr, slot, 0, TupleLockExclusive,
                               TupleWaitBlock, 0, &failure),
              ModifyUpdated);
    EXPECT_TRUE(ItemPointerEquals(&failure.ctid, &second));
    EXPECT_EQ(table_tuple_lock(table_, &gone, nullptr, slot, 0, TupleLockExclusive,
                               TupleWaitBlock, TUPLE_LOCK_FLAG_FIND_LAST_VERSION, &failure),
              ModifyDeleted);
    ExecDropSingleTupleTableSlot(slot);
}

} // namespace
