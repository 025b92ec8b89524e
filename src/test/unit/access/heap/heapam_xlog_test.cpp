/*
 * heapam_xlog_test.cpp
 *    Replaying the heap's records: the records of single and multi-row inserts (frozen ones
 *    setting map bits, plain ones clearing them) replayed onto an empty copy of the table
 *    rebuild every page as written (compared through heap_mask); a torn page is restored
 *    from the image the first change after a checkpoint logged; and after a crash that lost
 *    every page, replay brings back the committed rows and no uncommitted one. Also the
 *    mask itself: pages that differ only in what replay need not reproduce compare equal.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/heapam_xlog.h"
#include "access/visibilitymap.h"
#include "access/xlogreader.h"
#include "access/xlogutils.h"
#include "executor/tuptable.h"
#include "storage/freespace.h"
#include "heap_test_support.h"
#include "heap_replay_support.h"
#include "../transam/wal_test_support.h"

namespace {

constexpr TransactionId kCommittedXid = 1010;
constexpr TransactionId kUncommitted = 1011;

/* Where replay rebuilds the table: the same relation under another relation number. */
constexpr RelFileNumber kReplayOffset = 1000;

class HeapReplay : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        table_ = make_table(16900);
    }

    XLogRecPtr next_record_start()
    {
        return XactLastRecEnd == 0 ? kFirstRecord : SegmentReader::next_start(XactLastRecEnd);
    }

    /* Replays the heap records from start onto the copy; returns how many it replayed. */
    int replay_since(XLogRecPtr start)
    {
        return replay_heap_records_onto_copy(start, table_, kReplayOffset);
    }

    Relation replayed_table()
    {
        Relation copy = make_table(table_->rd_id + kReplayOffset);
        return copy;
    }

    /* The fork's block, masked as consistency checks mask it. */
    std::string masked_page(RelFileLocator locator, ForkNumber fork, BlockNumber block)
    {
        Buffer buffer = ReadBufferWithoutRelcache(locator, fork, block, BRM_NORMAL, nullptr, true);
        LockBuffer(buffer, BUF_LOCK_SHARE);
        std::string page(BufferGetPage(buffer), BLCKSZ);
        UnlockReleaseBuffer(buffer);
        if (PageIsNew(page.data()))
            return page;
        if (fork == MAIN_FORKNUM)
            heap_mask(page.data(), block);
        else
            memset(page.data(), 0, 8); /* the map page's position */
        return page;
    }

    void expect_same_pages(ForkNumber fork)
    {
        RelFileLocator copy = table_->locator;
        copy.relNumber += kReplayOffset;
        SMgrRelation original_smgr = smgropen(table_->locator, INVALID_PROC_NUMBER);
        SMgrRelation copy_smgr = smgropen(copy, INVALID_PROC_NUMBER);
        BlockNumber blocks = smgrnblocks(copy_smgr, fork);
        BlockNumber original_blocks = smgrnblocks(original_smgr, fork);
        ASSERT_GT(blocks, 0u) << fork;
        ASSERT_LE(blocks, original_blocks) << fork;
        for (BlockNumber block = 0; block < blocks; block++)
            EXPECT_EQ(masked_page(table_->locator, fork, block), masked_page(copy, fork, block))
                << "fork " << fork << " block " << block;
        /* Pages an extension added that nothing used yet are not in the log. */
        for (BlockNumber block = blocks; block < original_blocks; block++)
            EXPECT_EQ(masked_page(table_->locator, fork, block), std::string(BLCKSZ, '\0'))
                << "fork " << fork << " block " << block;
    }

    std::vector<TupleTableSlot *> make_slots(int first, int count, Size payload)
    {
        std::vector<TupleTableSlot *> slots;
        for (int i = 0; i < count; i++) {
            TupleTableSlot *slot =
                MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsHeapTuple);
            ExecStoreHeapTuple(make_row(table_, first + i, payload), slot, true);
            slots.push_back(slot);
        }
        return slots;
    }

    void drop_slots(std::vector<TupleTableSlot *> &slots)
    {
        for (TupleTableSlot *slot : slots)
            ExecDropSingleTupleTableSlot(slot);
        slots.clear();
    }

    std::string page_copy_of(Relation table, BlockNumber block)
    {
        Buffer buffer = ReadBuffer(table, block);
        LockBuffer(buffer, BUF_LOCK_SHARE);
        std::string page(BufferGetPage(buffer), BLCKSZ);
        UnlockReleaseBuffer(buffer);
        return page;
    }

    /* Free space of the table's block as a row would see it. */
    Size free_space(Relation table, BlockNumber block)
    {
        Buffer buffer = ReadBuffer(table, block);
        LockBuffer(buffer, BUF_LOCK_SHARE);
        Size space = PageGetHeapFreeSpace(BufferGetPage(buffer));
        UnlockReleaseBuffer(buffer);
        return space;
    }

    /*
     * Inserts rows into the (existing) block until an insertion leaves exactly target bytes free. Rows
     * take their aligned length and a line pointer, so the free space of a heap page is always
     * a multiple of 4; the parity of the row count decides which multiples can be reached.
     */
    void fill_block_to(Relation table, BlockNumber block, Size target)
    {
        int id = 0;
        auto insert_payload = [&](Size payload) {
            HeapTuple row = make_row(table, id++, payload);
            table->storage_handle->target_block = block;
            heap_insert(table, row, 0, 0, nullptr);
            EXPECT_EQ(ItemPointerGetBlockNumberNoCheck(&row->self), block);
        };
        while (free_space(table, block) > target + 1000)
            insert_payload(500);
        if ((free_space(table, block) - 4 - target) % 8 != 0)
            insert_payload(20);
        Size needed = free_space(table, block) - 4 - target;
        Size payload = 0;
        while (MAXALIGN(make_row(table, 0, payload)->len) < needed)
            payload++;
        ASSERT_EQ(MAXALIGN(make_row(table, 0, payload)->len), needed);
        insert_payload(payload);
        ASSERT_EQ(free_space(table, block), target);
    }

    Relation table_ = nullptr;
};

/*
 * Every kind the inserts write (INSERT with and without the init bit, MULTI_INSERT frozen
 * and not, VISIBLE) replays to the same pages and the same map bits.
 */
TEST_F(HeapReplay, InsertRecordsRebuildEveryPageAndTheMap)
{
    XLogRecPtr start = next_record_start();
    begin_own_transaction(kCommittedXid);
    for (int i = 0; i < 30; i++)
        heap_insert(table_, make_row(table_, i, 50 + i), 0, 0, nullptr);
    std::vector<TupleTableSlot *> plain = make_slots(200, 40, 120);
    heap_multi_insert(table_, plain.data(), (int) plain.size(), 1, 0, nullptr);
    std::vector<TupleTableSlot *> frozen = make_slots(100, 30, 900);
    BulkInsertState bulk = GetBulkInsertState();
    heap_multi_insert(table_, frozen.data(), (int) frozen.size(), 0, INSERT_FROZEN, bulk);
    FreeBulkInsertState(bulk);

    /* The frozen rows filled fresh pages that are now all-visible and all-frozen. */
    std::vector<BlockNumber> frozen_blocks;
    Buffer map = InvalidBuffer;
    for (BlockNumber block = 0; block < RelationGetNumberOfBlocks(table_); block++) {
        if (visibilitymap_get_status(table_, block, &map) == VISIBILITYMAP_VALID_BITS)
            frozen_blocks.push_back(block);
    }
    ASSERT_GE(frozen_blocks.size(), 2u);

    /* A row onto one of them clears its bits. */
    HeapTuple late = make_row(table_, 999, 10);
    table_->storage_handle->target_block = frozen_blocks[0];
    heap_insert(table_, late, 2, 0, nullptr);
    ASSERT_EQ(ItemPointerGetBlockNumberNoCheck(&late->self), frozen_blocks[0]);

    Relation copy = replayed_table();
    EXPECT_GT(replay_since(start), 10);
    expect_same_pages(MAIN_FORKNUM);
    expect_same_pages(VISIBILITYMAP_FORKNUM);

    EXPECT_EQ(visibilitymap_get_status(copy, frozen_blocks[0], &map), 0);
    EXPECT_EQ(visibilitymap_get_status(copy, frozen_blocks[1], &map), VISIBILITYMAP_VALID_BITS);
    ReleaseBuffer(map);
    drop_slots(frozen);
    drop_slots(plain);
}

/*
 * The first change of a page after a checkpoint logs the page's image: replay restores a
 * page torn on disk from it, and applies later records on top.
 */
TEST_F(HeapReplay, TornPageIsRestoredFromItsImage)
{
    begin_own_transaction(kCommittedXid);
    for (int i = 0; i < 10; i++)
        heap_insert(table_, make_row(table_, i, 100), 0, 0, nullptr);

    /* A checkpoint: its redo position is past the page's last change. */
    XLogBeginInsert();
    XLogRegisterData("c", 1);
    XLogRecPtr checkpoint = XLogInsert(20, 0x10);
    XLogCtl->insert_redo = checkpoint;
    XLogCtl->redo = checkpoint;
    XLogCtl->full_page_writes = true;

    XLogRecPtr start = next_record_start();
    for (int i = 10; i < 15; i++)
        heap_insert(table_, make_row(table_, i, 100), 0, 0, nullptr);

    /* The copy of the page on disk is torn: half old garbage. */
    Relation copy = replayed_table();
    alignas(8) char torn[BLCKSZ];
    memset(torn, 0x5A, sizeof(torn));
    PageInit(torn, BLCKSZ, 0);
    memset(torn + BLCKSZ / 2, 0xA5, BLCKSZ / 2);
    smgrextend(RelationGetSmgr(copy), MAIN_FORKNUM, 0, torn, true);

    EXPECT_EQ(replay_since(start), 5);
    expect_same_pages(MAIN_FORKNUM);
}

/*
 * A crash before any page was written: 1,000 committed rows and 10 of a transaction that
 * never committed. Replay of the log rebuilds the table, and a scan sees the 1,000.
 */
TEST_F(HeapReplay, AfterACrashReplayBringsBackTheCommittedRows)
{
    XLogRecPtr start = next_record_start();
    begin_own_transaction(kCommittedXid);
    for (int i = 0; i < 1000; i++)
        heap_insert(table_, make_row(table_, i, 20), 0, 0, nullptr);
    end_own_transaction(true);
    begin_own_transaction(kUncommitted);
    for (int i = 0; i < 10; i++)
        heap_insert(table_, make_row(table_, 5000 + i, 20), 0, 0, nullptr);
    /* It never commits: it ends as a crash leaves it, without its rows counting. */
    end_own_transaction(false);

    Relation copy = replayed_table();
    EXPECT_EQ(replay_since(start), 1010);

    std::vector<TransactionId> xip;
    SnapshotData snapshot = mvcc_snapshot(kLatestCompleted + 20, kLatestCompleted + 20, &xip);
    TableScanDescriptor scan = heap_beginscan(copy, &snapshot, 0, nullptr, nullptr,
                                              SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE);
    int rows = 0;
    int32 highest = -1;
    while (HeapTuple tuple = heap_getnext(scan, ForwardScanDirection)) {
        bool isnull;
        highest = std::max(highest, DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(copy),
                                                               &isnull)));
        rows++;
    }
    heap_endscan(scan);
    EXPECT_EQ(rows, 1000);
    EXPECT_EQ(highest, 999);
}

/* Replaying a record twice changes nothing the second time (the page is already newer). */
TEST_F(HeapReplay, ReplayingAgainLeavesPagesAlone)
{
    XLogRecPtr start = next_record_start();
    begin_own_transaction(kCommittedXid);
    for (int i = 0; i < 5; i++)
        heap_insert(table_, make_row(table_, i, 20), 0, 0, nullptr);
    replayed_table();
    EXPECT_EQ(replay_since(start), 5);
    EXPECT_EQ(replay_since(start), 5);
    expect_same_pages(MAIN_FORKNUM);
}

/*
 * Replay records a page in the free-space map when an insertion leaves it less than a fifth
 * free (under 1,638 bytes): 1,636 bytes are recorded, 1,640 are not. A heap-only update
 * never records its page; an ordinary one on the same page does.
 */
TEST_F(HeapReplay, InsertReplayRecordsPagesLeftLessThanAFifthFree)
{
    XLogRecPtr start = next_record_start();
    begin_own_transaction(kCommittedXid);
    heap_insert(table_, make_row(table_, 899, 100), 0, 0, nullptr);
    fill_block_to(table_, 0, 1640);
    /* A row too large for block 0 opens block 1. */
    heap_insert(table_, make_row(table_, 900, 2000), 0, 0, nullptr);
    ASSERT_EQ(RelationGetNumberOfBlocks(table_), 2u);
    fill_block_to(table_, 1, 1636);

    Relation copy = replayed_table();
    replay_since(start);
    EXPECT_EQ(GetRecordedFreeSpace(copy, 0), 0u);
    EXPECT_EQ(GetRecordedFreeSpace(copy, 1), 1632u) << "1,636 bytes, in 32-byte steps";

    /* Updates of the first row of block 0, logged as an update's writer logs them. */
    /* The records change only the copy: each new version takes the next offset there. */
    HeapTuple version = make_row(table_, 901, 10);
    OffsetNumber new_offset = (OffsetNumber) (PageGetMaxOffsetNumber(page_copy_of(copy, 0).data()) + 1);
    for (uint8 info : {XLOG_HEAP_HOT_UPDATE, XLOG_HEAP_UPDATE}) {
        XLogRecPtr update_start = next_record_start();
        Buffer buffer = ReadBuffer(table_, 0);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        char body[SizeOfHeapUpdate] = {};
        TransactionId xmax = kCommittedXid;
        OffsetNumber old_offset = 1;
        memcpy(body, &xmax, 4);
        memcpy(body + 4, &old_offset, 2);
        memcpy(body + 12, &new_offset, 2);
        char fragment[SizeOfHeapHeader];
        memcpy(fragment, &version->data->infomask2, 2);
        memcpy(fragment + 2, &version->data->infomask, 2);
        fragment[4] = (char) version->data->hoff;
        START_CRIT_SECTION();
        XLogBeginInsert();
        XLogRegisterData(body, SizeOfHeapUpdate);
        XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
        XLogRegisterBufData(0, fragment, SizeOfHeapHeader);
        XLogRegisterBufData(0, (char *) version->data + SizeofHeapTupleHeader,
                            (uint32) (version->len - SizeofHeapTupleHeader));
        XLogInsert(RM_HEAP_ID, info);
        END_CRIT_SECTION();
        UnlockReleaseBuffer(buffer);

        EXPECT_EQ(replay_since(update_start), 1);
        new_offset++;
        if (info == XLOG_HEAP_HOT_UPDATE)
            EXPECT_EQ(GetRecordedFreeSpace(copy, 0), 0u) << "a heap-only update";
        else
            EXPECT_GT(GetRecordedFreeSpace(copy, 0), 0u) << "an ordinary update";
    }
}

/* The mask hides hint bits, command ids, speculative tokens and alignment padding. */
TEST_F(HeapReplay, MaskHidesWhatReplayNeedNotReproduce)
{
    begin_own_transaction(kCommittedXid);
    HeapTuple row = make_row(table_, 1, 13); /* 45 bytes: 3 bytes of padding */
    heap_insert(table_, row, 7, 0, nullptr);
    Buffer buffer = ReadBuffer(table_, 0);
    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
    std::string a(BufferGetPage(buffer), BLCKSZ);
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    ReleaseBuffer(buffer);

    std::string b = a;
    Page page = b.data();
    ItemId item = PageGetItemId(page, 1);
    HeapTupleHeader header = (HeapTupleHeader) PageGetItem(page, item);
    header->infomask |= HEAP_XMIN_COMMITTED;
    header->cid = 99;
    ItemPointerSet(&header->ctid, 1234, SpecTokenOffsetNumber);
    page[item->offset + item->length] = 0x7F;
    PageSetLSN(page, 0x123456);
    page_header(page)->prune_xid = 5;

    std::string c = a;
    ItemPointerSet(&((HeapTupleHeader) PageGetItem(c.data(), PageGetItemId(c.data(), 1)))->ctid,
                   0, 1);
    heap_mask(a.data(), 0);
    heap_mask(b.data(), 0);
    EXPECT_EQ(a, b);

    /* A real difference stays. */
    std::string d = c;
    ((HeapTupleHeader) PageGetItem(d.data(), PageGetItemId(d.data(), 1)))->xmin = 5;
    heap_mask(c.data(), 0);
    heap_mask(d.data(), 0);
    EXPECT_NE(c, d);
}

} // namespace
