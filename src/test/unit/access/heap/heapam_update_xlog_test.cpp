/*
 * heapam_update_xlog_test.cpp
 *    Replaying the records of deletes, updates, row locks, speculative insertions and
 *    in-place updates: replayed onto an empty copy of the table they rebuild every page as
 *    written (compared through heap_mask); the update record takes a prefix or suffix from
 *    the old version only when at least 3 bytes are shared, and replay rebuilds the exact
 *    bytes from it; and after a crash in the middle of a run of changes, replay brings back
 *    every committed change and none of the uncommitted ones.
 *
 * The crash is simulated: no page reaches the copy before replay, the records are read back
 * from the log files, decoded, and replayed in order.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <map>

#include "access/heapam_xlog.h"
#include "access/multixact.h"
#include "access/visibilitymap.h"
#include "access/xlogreader.h"
#include "access/xlogutils.h"
#include "executor/tuptable.h"
#include "utils/varlena.h"
#include "heap_test_support.h"
#include "heap_replay_support.h"
#include "../transam/wal_test_support.h"

namespace {

constexpr RelFileNumber kUpdReplayOffset = 1000;

class HeapChangeReplay : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        BootStrapMultiXact();
        SetMultiXactIdLimit(FirstMultiXactId, 1, false);
        table_ = make_table(17300);
    }

    XLogRecPtr next_record_start()
    {
        return XactLastRecEnd == 0 ? kFirstRecord : SegmentReader::next_start(XactLastRecEnd);
    }

    /* The records since start, decoded; heap and heap2 ones only. */
    std::vector<ReadRecord> heap_records_since(XLogRecPtr start)
    {
        XLogRecPtr end = GetXLogInsertRecPtr();
        XLogFlush(end);
        std::vector<ReadRecord> records;
        SegmentReader reader;
        EXPECT_EQ(reader.read_all(start, end, &records), "");
        return records;
    }

    int replay_since(XLogRecPtr start)
    {
        return replay_heap_records_onto_copy(start, table_, kUpdReplayOffset);
    }

    /* Kind (info & 0x70) and flags byte of every heap update record since start. */
    std::vector<std::pair<uint8, std::vector<uint16>>> update_records_since(XLogRecPtr start)
    {
        std::vector<std::pair<uint8, std::vector<uint16>>> result;
        for (const ReadRecord &raw : heap_records_since(start)) {
            DecodedTestRecord decoded(raw);
            EXPECT_TRUE(decoded.valid()) << decoded.error();
            XLogReaderState *state = decoded.reader();
            uint8 kind = XLogRecGetInfo(state) & XLOG_HEAP_OPMASK;
            if (XLogRecGetRmid(state) != RM_HEAP_ID ||
                (kind != XLOG_HEAP_UPDATE && kind != XLOG_HEAP_HOT_UPDATE))
                continue;
            uint8 flags = (uint8) XLogRecGetData(state)[7];
            Size length;
            const char *data = XLogRecGetBlockData(state, 0, &length);
            uint16 prefix = 0;
            uint16 suffix = 0;
            if (flags & XLH_UPDATE_PREFIX_FROM_OLD) {
                memcpy(&prefix, data, 2);
                data += 2;
            }
            if (flags & XLH_UPDATE_SUFFIX_FROM_OLD)
                memcpy(&suffix, data, 2);
            result.push_back({kind, {prefix, suffix}});
        }
        return result;
    }

    Relation replayed_table() { return make_table(table_->rd_id + kUpdReplayOffset); }

    std::string masked_page(RelFileLocator locator, BlockNumber block)
    {
        Buffer buffer =
            ReadBufferWithoutRelcache(locator, MAIN_FORKNUM, block, BRM_NORMAL, nullptr, true);
        LockBuffer(buffer, BUF_LOCK_SHARE);
        std::string page(BufferGetPage(buffer), BLCKSZ);
        UnlockReleaseBuffer(buffer);
        if (!PageIsNew(page.data()))
            heap_mask(page.data(), block);
        return page;
    }

    void expect_same_pages()
    {
        RelFileLocator copy = table_->locator;
        copy.relNumber += kUpdReplayOffset;
        BlockNumber blocks = smgrnblocks(smgropen(copy, INVALID_PROC_NUMBER), MAIN_FORKNUM);
        ASSERT_GT(blocks, 0u);
        for (BlockNumber block = 0; block < blocks; block++)
            EXPECT_EQ(masked_page(table_->locator, block), masked_page(copy, block))
                << "block " << block;
    }

    /* A row (id, text) with the text given byte for byte. */
    HeapTuple row_of(int32 id, const std::string &text)
    {
        Datum values[2] = {Int32GetDatum(id), PointerGetDatum(cstring_to_text(text.c_str()))};
        bool nulls[2] = {false, false};
        return heap_form_tuple(RelationGetDescr(table_), values, nulls);
    }

    ItemPointerData insert(HeapTuple row, CommandId cid = 0)
    {
        heap_insert(table_, row, cid, 0, nullptr);
        return row->self;
    }

    /* Rows visible to a snapshot taken after every transaction so far: id -> text. */
    std::map<int32, std::string> visible_rows(Relation relation)
    {
        std::vector<TransactionId> xip;
        TransactionId next = XidFromFullTransactionId(TransamVariables->nextFullXid);
        SnapshotData snapshot = mvcc_snapshot(next, next, &xip);
        TableScanDescriptor scan = heap_beginscan(relation, &snapshot, 0, nullptr, nullptr,
                                                  SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE);
        std::map<int32, std::string> rows;
        while (HeapTuple tuple = heap_getnext(scan, ForwardScanDirection)) {
            bool isnull;
            int32 id = DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(relation), &isnull));
            Datum value = heap_getattr(tuple, 2, RelationGetDescr(relation), &isnull);
            EXPECT_EQ(rows.count(id), 0u) << "two visible versions of row " << id;
            rows[id] = text_to_cstring((const struct varlena *) DatumGetPointer(value));
        }
        heap_endscan(scan);
        return rows;
    }

    Relation table_ = nullptr;
};

/*
 * Every record kind a change writes (DELETE, UPDATE with and without the init bit,
 * HOT_UPDATE, LOCK, CONFIRM, a killed speculative insertion, INPLACE) replays to the same
 * pages.
 */
TEST_F(HeapChangeReplay, ChangeRecordsRebuildEveryPage)
{
    XLogRecPtr start = next_record_start();
    begin_own_transaction();
    std::vector<ItemPointerData> tids;
    for (int i = 0; i < 40; i++)
        tids.push_back(insert(row_of(i, std::string(150, 'a' + i % 20))));
    end_own_transaction(true);

    begin_own_transaction();
    TableModifyFailure failure;
    TupleLockMode mode;
    IndexUpdateNeed need;
    for (int i = 0; i < 10; i++) {
        HeapTuple row = row_of(i, std::string(150, 'z'));
        ASSERT_EQ(heap_update(table_, &tids[i], row, 0, nullptr, true, &failure, &mode, &need),
                  ModifyOk);
    }
    for (int i = 10; i < 15; i++)
        ASSERT_EQ(heap_delete(table_, &tids[i], 0, nullptr, true, &failure, false), ModifyOk);
    for (int i = 15; i < 20; i++) {
        HeapTupleData tuple;
        tuple.self = tids[i];
        Buffer buffer;
        ASSERT_EQ(heap_lock_tuple(table_, &tuple, 0, (TupleLockMode) (i % 4), TupleWaitBlock,
                                  false, &buffer, &failure),
                  ModifyOk);
        ReleaseBuffer(buffer);
    }
    /* Rows too wide for the page's room move, the first one onto a fresh page. */
    for (int i = 20; i < 24; i++) {
        HeapTuple row = row_of(i, std::string(3000, 'w'));
        ASSERT_EQ(heap_update(table_, &tids[i], row, 0, nullptr, true, &failure, &mode, &need),
                  ModifyOk);
        EXPECT_NE(ItemPointerGetBlockNumberNoCheck(&row->self), 0u);
    }
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsHeapTuple);
    ExecStoreHeapTuple(row_of(100, "confirmed"), slot, true);
    table_->table_methods->tuple_insert_speculative(table_, slot, 0, 0, nullptr, 5);
    table_->table_methods->tuple_complete_speculative(table_, slot, 5, true);
    ExecStoreHeapTuple(row_of(101, "killed"), slot, true);
    table_->table_methods->tuple_insert_speculative(table_, slot, 0, 0, nullptr, 6);
    table_->table_methods->tuple_complete_speculative(table_, slot, 6, false);
    ExecDropSingleTupleTableSlot(slot);
    end_own_transaction(true);

    /* An in-place overwrite of a row of the same length. */
    begin_own_transaction();
    Buffer buffer = ReadBuffer(table_, ItemPointerGetBlockNumberNoCheck(&tids[30]));
    HeapTupleData old_tuple;
    old_tuple.self = tids[30];
    old_tuple.table_oid = RelationGetRelid(table_);
    Page page = BufferGetPage(buffer);
    ItemId item = PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&tids[30]));
    old_tuple.data = (HeapTupleHeader) PageGetItem(page, item);
    old_tuple.len = item->length;
    ASSERT_TRUE(heap_inplace_lock(table_, &old_tuple, buffer, [](void *) {}, nullptr));
    heap_inplace_update_and_unlock(table_, &old_tuple, row_of(30, std::string(150, 'Q')), buffer);
    ReleaseBuffer(buffer);
    end_own_transaction(true);

    replayed_table();
    EXPECT_GT(replay_since(start), 70);
    expect_same_pages();
}

/*
 * The update record keeps only what the old version does not already hold: a shared prefix
 * or suffix of at least 3 data bytes; replay puts the exact bytes back.
 */
TEST_F(HeapChangeReplay, UpdatePrefixAndSuffixNeedThreeEqualBytes)
{
    struct Case
    {
        const char *name;
        int32 old_id;
        const char *old_text;
        int32 new_id;
        const char *new_text;
        uint16 prefix;
        uint16 suffix;
    };
    /* Data: id (4 bytes), then the text's 4-byte header (plain storage) and its bytes. */
    const Case cases[] = {
        {"last byte differs", 7, "aaaaaaaa", 7, "aaaaaaab", 15, 0},
        {"1 equal trailing byte", 8, "aaaaaaaa", 8, "aaaaaaba", 14, 0},
        {"2 equal trailing bytes", 9, "aaaaaaaa", 9, "aaaaabaa", 13, 0},
        {"3 equal trailing bytes", 10, "aaaaaaaa", 10, "aaaabaaa", 12, 3},
        {"first byte differs", 0x01020304, "aaaaaaaa", 0x01020305, "aaaaaaaa", 0, 15},
        {"1 equal leading byte", 0x01020304, "aaaaaaaa", 0x01020404, "aaaaaaaa", 0, 14},
        {"2 equal leading bytes", 0x01020304, "aaaaaaaa", 0x01030304, "aaaaaaaa", 0, 13},
        {"3 equal leading bytes", 0x01020304, "aaaaaaaa", 0x02020304, "aaaaaaaa", 3, 12},
        {"longer new version", 11, "aaaaaaaa", 11, "aaaaaaaaaaaa", 4, 8},
    };
    begin_own_transaction();
    std::vector<ItemPointerData> tids;
    for (const Case &c : cases)
        tids.push_back(insert(row_of(c.old_id, c.old_text)));
    end_own_transaction(true);

    XLogRecPtr start = next_record_start();
    begin_own_transaction();
    TableModifyFailure failure;
    TupleLockMode mode;
    IndexUpdateNeed need;
    for (size_t i = 0; i < std::size(cases); i++) {
        HeapTuple row = row_of(cases[i].new_id, cases[i].new_text);
        ASSERT_EQ(heap_update(table_, &tids[i], row, 0, nullptr, true, &failure, &mode, &need),
                  ModifyOk);
    }
    end_own_transaction(true);

    auto records = update_records_since(start);
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(records[i].first, XLOG_HEAP_HOT_UPDATE) << cases[i].name;
        EXPECT_EQ(records[i].second[0], cases[i].prefix) << cases[i].name;
        EXPECT_EQ(records[i].second[1], cases[i].suffix) << cases[i].name;
    }

    /* The copy starts from the inserted rows, then replays the updates. */
    Relation copy = replayed_table();
    replay_since(kFirstRecord);
    expect_same_pages();
    std::map<int32, std::string> rows = visible_rows(copy);
    for (const Case &c : cases)
        EXPECT_EQ(rows[c.new_id], c.new_text) << c.name;
}

/*
 * A crash in the middle of a run of updates and deletes: the committed transaction's changes
 * all come back, those of the one still running at the crash none; a confirmed speculative
 * row points to itself and a killed one stays invisible.
 */
TEST_F(HeapChangeReplay, CrashRecoversCommittedChangesOnly)
{
    XLogRecPtr start = next_record_start();
    begin_own_transaction();
    std::vector<ItemPointerData> tids;
    for (int i = 0; i < 300; i++)
        tids.push_back(insert(row_of(i, "v0-" + std::to_string(i))));
    end_own_transaction(true);

    std::map<int32, std::string> expected;
    for (int i = 0; i < 300; i++)
        expected[i] = "v0-" + std::to_string(i);

    TableModifyFailure failure;
    TupleLockMode mode;
    IndexUpdateNeed need;
    begin_own_transaction();
    for (int i = 0; i < 150; i++) {
        std::string text = "v1-" + std::to_string(i) + std::string(i % 7 * 40, '+');
        HeapTuple row = row_of(i, text);
        ASSERT_EQ(heap_update(table_, &tids[i], row, 0, nullptr, true, &failure, &mode, &need),
                  ModifyOk);
        tids[i] = row->self;
        expected[i] = text;
    }
    for (int i = 150; i < 200; i++) {
        ASSERT_EQ(heap_delete(table_, &tids[i], 0, nullptr, true, &failure, false), ModifyOk);
        expected.erase(i);
    }
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsHeapTuple);
    ExecStoreHeapTuple(row_of(1000, "spec"), slot, true);
    table_->table_methods->tuple_insert_speculative(table_, slot, 0, 0, nullptr, 9);
    table_->table_methods->tuple_complete_speculative(table_, slot, 9, true);
    ItemPointerData confirmed = slot->tid;
    expected[1000] = "spec";
    ExecStoreHeapTuple(row_of(1001, "gone"), slot, true);
    table_->table_methods->tuple_insert_speculative(table_, slot, 0, 0, nullptr, 10);
    table_->table_methods->tuple_complete_speculative(table_, slot, 10, false);
    ExecDropSingleTupleTableSlot(slot);
    end_own_transaction(true);

    /* Running at the crash: its updates and deletes must not survive. */
    begin_own_transaction();
    for (int i = 0; i < 300; i += 3) {
        if (i >= 150 && i < 200)
            continue;
        if (i % 2 == 0) {
            HeapTuple row = row_of(i, "lost");
            ASSERT_EQ(heap_update(table_, &tids[i], row, 0, nullptr, true, &failure, &mode, &need),
                      ModifyOk);
        } else {
            ASSERT_EQ(heap_delete(table_, &tids[i], 0, nullptr, true, &failure, false), ModifyOk);
        }
    }
    XLogFlush(GetXLogInsertRecPtr());
    end_own_transaction(false);

    Relation copy = replayed_table();
    EXPECT_GT(replay_since(start), 500);
    EXPECT_EQ(visible_rows(copy), expected);

    Buffer buffer = ReadBuffer(copy, ItemPointerGetBlockNumberNoCheck(&confirmed));
    Page page = BufferGetPage(buffer);
    HeapTupleHeader header = (HeapTupleHeader) PageGetItem(
        page, PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&confirmed)));
    EXPECT_TRUE(ItemPointerEquals(&header->ctid, &confirmed));
    ReleaseBuffer(buffer);
}

} // namespace
