/*
 * heapam_crash_test.cpp
 *    Heap changes through a real crash: the test process runs committed, rolled-back and
 *    still-running inserts, updates and deletes on a table, dies with none of its data pages
 *    written, and start-up recovery rebuilds the table from the log. Every committed change
 *    is there afterwards and none of the others; a second crash, after the end-of-recovery
 *    checkpoint wrote the pages out, replays onto pages that are on disk. Speculative
 *    insertions: a confirmed one points to itself and a killed or unfinished one is
 *    invisible, before and after recovery.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <fstream>
#include <map>

#include "access/transam.h"
#include "executor/tuptable.h"
#include "utils/varlena.h"
#include "heap_test_support.h"
#include "../transam/crash_restart_support.h"

namespace {

constexpr Oid kCrashTableOid = 17500;

class HeapCrashRecovery : public CrashRestartTest
{
protected:
    void SetUp() override
    {
        CrashRestartTest::SetUp();
        tables_context_ =
            AllocSetContextCreate(TopMemoryContext, "heap crash test", MEMCTX_SIZES_DEFAULT);
    }

    void TearDown() override
    {
        close_table();
        CrashRestartTest::TearDown();
        MemoryContextDelete(tables_context_);
    }

    /* The table as a session of the running server sees it. */
    void open_table()
    {
        MemoryContext saved = MemoryContextSwitchTo(tables_context_);
        table_ = build_heap_table(kCrashTableOid);
        MemoryContextSwitchTo(saved);
    }

    /* The handle must go before the segment does. */
    void close_table()
    {
        if (table_ != nullptr && table_->storage_handle != nullptr)
            smgrunpin(table_->storage_handle);
        table_ = nullptr;
    }

    XLogRecPtr crash_with_table()
    {
        close_table();
        return crash();
    }

    /*
     * Blocks of the table's file as the disk holds them that carry data. Extension writes
     * zeroed blocks at once, so the file can be longer than this.
     */
    static int written_table_pages()
    {
        std::string path = "base/5/" + std::to_string(kCrashTableOid);
        std::ifstream file(path, std::ios::binary);
        EXPECT_TRUE(file.good()) << path;
        std::string block(BLCKSZ, '\0');
        int written = 0;
        while (file.read(block.data(), BLCKSZ))
            written += block.find_first_not_of('\0') != std::string::npos;
        return written;
    }

    HeapTuple row_of(int32 id, const std::string &text)
    {
        Datum values[2] = {Int32GetDatum(id), PointerGetDatum(cstring_to_text(text.c_str()))};
        bool nulls[2] = {false, false};
        return heap_form_tuple(RelationGetDescr(table_), values, nulls);
    }

    ItemPointerData insert(int32 id, const std::string &text)
    {
        HeapTuple row = row_of(id, text);
        heap_insert(table_, row, 0, 0, nullptr);
        return row->self;
    }

    /* Replaces the version at *tid and moves *tid to the new one. */
    void update(ItemPointerData *tid, int32 id, const std::string &text)
    {
        TableModifyFailure failure;
        TupleLockMode mode;
        IndexUpdateNeed need;
        HeapTuple row = row_of(id, text);
        ASSERT_EQ(heap_update(table_, tid, row, 0, nullptr, true, &failure, &mode, &need),
                  ModifyOk)
            << "row " << id;
        *tid = row->self;
    }

    void lock(ItemPointerData tid, TupleLockMode mode)
    {
        TableModifyFailure failure;
        HeapTupleData tuple;
        tuple.self = tid;
        Buffer buffer;
        ASSERT_EQ(heap_lock_tuple(table_, &tuple, 0, mode, TupleWaitBlock, false, &buffer,
                                  &failure),
                  ModifyOk);
        ReleaseBuffer(buffer);
    }

    void remove(ItemPointerData tid)
    {
        TableModifyFailure failure;
        ASSERT_EQ(heap_delete(table_, &tid, 0, nullptr, true, &failure, false), ModifyOk);
    }

    /* Rows a snapshot taken now sees: id -> text. Runs in its own transaction. */
    std::map<int32, std::string> visible_rows()
    {
        std::map<int32, std::string> rows;
        StartTransactionCommand();
        TransactionId next = XidFromFullTransactionId(TransamVariables->nextFullXid);
        SnapshotData snapshot = {};
        snapshot.snapshot_type = SNAPSHOT_MVCC;
        snapshot.xmin = next;
        snapshot.xmax = next;
        TableScanDescriptor scan = heap_beginscan(table_, &snapshot, 0, nullptr, nullptr,
                                                  SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE);
        while (HeapTuple tuple = heap_getnext(scan, ForwardScanDirection)) {
            bool isnull;
            int32 id = DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(table_), &isnull));
            Datum value = heap_getattr(tuple, 2, RelationGetDescr(table_), &isnull);
            EXPECT_EQ(rows.count(id), 0u) << "two visible versions of row " << id;
            rows[id] = text_to_cstring((const struct varlena *) DatumGetPointer(value));
        }
        heap_endscan(scan);
        CommitTransactionCommand();
        return rows;
    }

    /* The header of the item at tid, copied out of its page, in a transaction of its own. */
    HeapTupleHeaderData header_at(ItemPointerData tid)
    {
        StartTransactionCommand();
        Buffer buffer = ReadBuffer(table_, ItemPointerGetBlockNumberNoCheck(&tid));
        LockBuffer(buffer, BUF_LOCK_SHARE);
        Page page = BufferGetPage(buffer);
        ItemId item = PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&tid));
        HeapTupleHeaderData header = {};
        if (ItemIdIsNormal(item))
            memcpy(&header, PageGetItem(page, item), sizeof(header));
        UnlockReleaseBuffer(buffer);
        CommitTransactionCommand();
        return header;
    }

    bool committed(TransactionId xid) { return TransactionIdDidCommit(xid); }

    MemoryContext tables_context_ = nullptr;
    Relation table_ = nullptr;
};

/*
 * Committed inserts, updates (in place on the page and onto other pages, twice over one
 * row, over a rolled-back delete) and deletes come back; a rolled-back transaction's and
 * those of the one running at the crash (with its row locks) do not. Then once more after
 * the pages reached the disk.
 */
TEST_F(HeapCrashRecovery, CommittedChangesSurviveAndOthersDoNot)
{
    restart();
    open_table();
    std::map<int32, ItemPointerData> tids;
    std::map<int32, std::string> expected;

    StartTransactionCommand();
    for (int i = 0; i < 200; i++) {
        expected[i] = "v0-" + std::to_string(i);
        tids[i] = insert(i, expected[i]);
    }
    CommitTransactionCommand();

    StartTransactionCommand();
    TransactionId committed_xid = GetCurrentTransactionId();
    for (int i = 0; i < 80; i++) {
        /* Every fourth row grows past what its page has left and moves. */
        expected[i] = "v1-" + std::to_string(i) + std::string(i % 4 == 0 ? 600 : 0, '+');
        update(&tids[i], i, expected[i]);
    }
    for (int i = 80; i < 120; i++) {
        remove(tids[i]);
        expected.erase(i);
    }
    for (int i = 200; i < 230; i++) {
        expected[i] = "new-" + std::to_string(i);
        tids[i] = insert(i, expected[i]);
    }
    CommitTransactionCommand();

    StartTransactionCommand();
    TransactionId rolled_back_xid = GetCurrentTransactionId();
    for (int i = 120; i < 140; i++) {
        ItemPointerData tid = tids[i];
        update(&tid, i, "rolled back");
    }
    for (int i = 140; i < 150; i++)
        remove(tids[i]);
    for (int i = 300; i < 310; i++)
        insert(i, "rolled back");
    AbortCurrentTransaction();

    /* Second versions, and rows whose last change was rolled back. */
    StartTransactionCommand();
    for (int i = 0; i < 10; i++) {
        expected[i] = "v2-" + std::to_string(i);
        update(&tids[i], i, expected[i]);
    }
    for (int i = 120; i < 125; i++) {
        expected[i] = "after rollback " + std::to_string(i);
        update(&tids[i], i, expected[i]);
    }
    for (int i = 140; i < 145; i++) {
        remove(tids[i]);
        expected.erase(i);
    }
    CommitTransactionCommand();

    /* Running at the crash, its records on disk. */
    StartTransactionCommand();
    TransactionId running_xid = GetCurrentTransactionId();
    for (int i = 150; i < 170; i++) {
        ItemPointerData tid = tids[i];
        update(&tid, i, "running at the crash");
    }
    for (int i = 170; i < 180; i++)
        remove(tids[i]);
    for (int i = 400; i < 410; i++)
        insert(i, "running at the crash");
    for (int i = 180; i < 190; i++)
        lock(tids[i], (TupleLockMode) (i % 4));
    XLogFlush(GetXLogInsertRecPtr());

    /* Nothing but the log reached the disk: no page of the table holds data. */
    EXPECT_EQ(written_table_pages(), 0);
    crash_with_table();

    std::vector<std::string> lines = restart_and_report();
    bool redone = false;
    for (const std::string &line : lines)
        redone |= line.rfind("redo done at ", 0) == 0;
    EXPECT_TRUE(redone);
    open_table();
    EXPECT_EQ(visible_rows(), expected);
    EXPECT_TRUE(committed(committed_xid));
    EXPECT_FALSE(committed(rolled_back_xid));
    EXPECT_FALSE(committed(running_xid));

    /* The end-of-recovery checkpoint wrote the rebuilt pages out. */
    EXPECT_GT(written_table_pages(), 0);

    /*
     * Work goes on over the rebuilt pages, also over rows the dead transaction changed or
     * locked (it no longer runs: nothing waits for it), and survives the next crash too.
     */
    StartTransactionCommand();
    for (int i = 20; i < 40; i++) {
        expected[i] = "v3-" + std::to_string(i) + std::string(i % 2 * 300, '*');
        update(&tids[i], i, expected[i]);
    }
    for (int i : {150, 151, 170, 171, 180, 181}) {
        expected[i] = "over a dead change " + std::to_string(i);
        update(&tids[i], i, expected[i]);
    }
    for (int i : {160, 175, 182, 183, 184, 185, 186, 187, 188, 189}) {
        remove(tids[i]);
        expected.erase(i);
    }
    expected[500] = "after recovery";
    insert(500, expected[500]);
    CommitTransactionCommand();
    StartTransactionCommand();
    for (int i = 190; i < 200; i++) {
        ItemPointerData tid = tids[i];
        update(&tid, i, "running at the second crash");
    }
    crash_with_table();

    restart();
    open_table();
    EXPECT_EQ(visible_rows(), expected);
}

/*
 * A confirmed speculative insertion points to itself; a killed one, and one whose
 * transaction was running at the crash, are invisible. Recovery keeps it so.
 */
TEST_F(HeapCrashRecovery, SpeculativeInsertionsAfterRecovery)
{
    restart();
    open_table();
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsHeapTuple);

    StartTransactionCommand();
    ItemPointerData plain = insert(1, "plain");
    ExecStoreHeapTuple(row_of(2, "confirmed"), slot, false);
    table_tuple_insert_speculative(table_, slot, 0, 0, nullptr, 5);
    table_tuple_complete_speculative(table_, slot, 5, true);
    ItemPointerData confirmed = slot->tid;
    ExecStoreHeapTuple(row_of(3, "killed"), slot, false);
    table_tuple_insert_speculative(table_, slot, 0, 0, nullptr, 6);
    table_tuple_complete_speculative(table_, slot, 6, false);
    ItemPointerData killed = slot->tid;
    CommitTransactionCommand();

    auto check = [&](const char *when) {
        const std::map<int32, std::string> expected = {{1, "plain"}, {2, "confirmed"}};
        EXPECT_EQ(visible_rows(), expected) << when;
        HeapTupleHeaderData header = header_at(confirmed);
        EXPECT_TRUE(ItemPointerEquals(&header.ctid, &confirmed)) << when;
        header = header_at(plain);
        EXPECT_TRUE(ItemPointerEquals(&header.ctid, &plain)) << when;
        /* A killed insertion has no inserting transaction left: no snapshot sees it. */
        header = header_at(killed);
        EXPECT_EQ(header.xmin, InvalidTransactionId) << when;
    };
    check("before the crash");

    /* Inserted, neither confirmed nor killed, when the process dies. */
    StartTransactionCommand();
    ExecStoreHeapTuple(row_of(4, "unfinished"), slot, false);
    table_tuple_insert_speculative(table_, slot, 0, 0, nullptr, 7);
    ItemPointerData unfinished = slot->tid;
    XLogFlush(GetXLogInsertRecPtr());
    ExecDropSingleTupleTableSlot(slot);

    EXPECT_EQ(written_table_pages(), 0);
    crash_with_table();

    restart();
    open_table();
    check("after recovery");
    HeapTupleHeaderData header = header_at(unfinished);
    EXPECT_FALSE(TransactionIdDidCommit(header.xmin));
}

} // namespace
