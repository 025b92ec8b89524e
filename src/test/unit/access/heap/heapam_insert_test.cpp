/*
 * heapam_insert_test.cpp
 *    Storing rows: the row-size limit (refused before any change), the free space a row asks
 *    for under a fillfactor, the insert and multi-insert records (init-page bit, last-record
 *    flag, offsets), frozen multi-inserts marking pages all-visible and all-frozen, and
 *    inserts clearing a page's all-visible state together with its map bits.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/heapam_xlog.h"
#include "access/reloptions.h"
#include "access/visibilitymap.h"
#include "access/xlogrecord.h"
#include "error_capture.h"
#include "executor/tuptable.h"
#include "forked_child.h"
#include "heap_test_support.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "utils/timeout.h"
#include "../transam/wal_test_support.h"

namespace {

constexpr TransactionId kOwn = 1010;

/* A record's kind and main data as the log holds them. */
struct LoggedRecord
{
    RmgrId rmid;
    uint8 info;
    std::string main_data;
    bool will_init = false;
};

LoggedRecord
parse_record(const ReadRecord &record)
{
    const char *bytes = record.bytes.data();
    const XLogRecord *header = record.header();
    LoggedRecord parsed;
    parsed.rmid = header->rmid;
    parsed.info = header->info & XLINFO_RMGR_MASK;
    uint32 position = SizeOfXLogRecord;
    uint32 main_length = 0;
    for (;;) {
        uint8 id = (uint8) bytes[position];
        if (id == BLOCK_ID_DATA_SHORT) {
            main_length = (uint8) bytes[position + 1];
            break;
        }
        if (id == BLOCK_ID_DATA_LONG) {
            memcpy(&main_length, bytes + position + 1, sizeof(uint32));
            break;
        }
        if (id == BLOCK_ID_ORIGIN) {
            position += SizeOfXLogOrigin;
            continue;
        }
        if (id == BLOCK_ID_TOPLEVEL_XID) {
            position += SizeOfXLogTopLevelXid;
            continue;
        }
        uint8 fork_flags = (uint8) bytes[position + 1];
        if (fork_flags & BLOCKREF_WILL_INIT)
            parsed.will_init = true;
        position += sizeof(XLogBlockHeader);
        if (fork_flags & BLOCKREF_HAS_IMAGE)
            position += SizeOfXLogImageHeader;
        if (!(fork_flags & BLOCKREF_SAME_REL))
            position += sizeof(RelFileLocator);
        position += sizeof(BlockNumber);
    }
    parsed.main_data = record.bytes.substr(header->total_length - main_length, main_length);
    return parsed;
}

class HeapInsert : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        begin_own_transaction(kOwn);
        table_ = make_table(16500);
    }

    /* The heap records written since start, flushed and read back. */
    std::vector<LoggedRecord> heap_records_since(XLogRecPtr start)
    {
        XLogFlush(XactLastRecEnd);
        std::vector<ReadRecord> records;
        SegmentReader reader;
        EXPECT_EQ(reader.read_all(start, XactLastRecEnd, &records), "");
        std::vector<LoggedRecord> parsed;
        for (const ReadRecord &record : records) {
            LoggedRecord one = parse_record(record);
            if (one.rmid == RM_HEAP_ID || one.rmid == RM_HEAP2_ID)
                parsed.push_back(one);
        }
        return parsed;
    }

    XLogRecPtr next_record_start()
    {
        return XactLastRecEnd == 0 ? kFirstRecord : SegmentReader::next_start(XactLastRecEnd);
    }

    /* Gives the table a fillfactor (an options record with only that set). */
    void set_fillfactor(int fillfactor)
    {
        StandardRelOptions *options = (StandardRelOptions *) palloc0(sizeof(StandardRelOptions));
        SET_VARSIZE(options, sizeof(StandardRelOptions));
        options->fillfactor = fillfactor;
        table_->storage_options = (struct varlena *) options;
    }

    BlockNumber insert_row(Size payload, int options = 0)
    {
        HeapTuple row = make_row(table_, 1, payload);
        heap_insert(table_, row, 0, options, nullptr);
        return ItemPointerGetBlockNumberNoCheck(&row->self);
    }

    std::vector<TupleTableSlot *> make_slots(int count, Size payload)
    {
        std::vector<TupleTableSlot *> slots;
        for (int i = 0; i < count; i++) {
            TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsHeapTuple);
            ExecStoreHeapTuple(make_row(table_, i, payload), slot, true);
            slots.push_back(slot);
        }
        return slots;
    }

    Relation table_ = nullptr;
};

/* The largest row is 8160 bytes after alignment; one byte more is refused untouched. */
TEST_F(HeapInsert, RowSizeLimitIsCheckedBeforeAnyChange)
{
    /* Rows are 32 bytes plus the payload. */
    EXPECT_EQ(insert_row(8160 - 32), 0u);
    EXPECT_EQ(RelationGetNumberOfBlocks(table_), 1u);

    XLogRecPtr before = XactLastRecEnd;
    ErrorData *error = capture_error([&] { insert_row(8161 - 32); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "row is too big: size 8168, maximum size 8160");
    EXPECT_EQ(error->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
    EXPECT_EQ(RelationGetNumberOfBlocks(table_), 1u);
    EXPECT_EQ(XactLastRecEnd, before);

    /* The next insert works. */
    EXPECT_EQ(insert_row(10), 1u);
}

/*
 * Under fillfactor 10 (a 7372-byte reserve) a row asks for its length plus the reserve,
 * capped at 8016 bytes: a page with that much free space takes it, one with 8 bytes less
 * does not (the row goes to a new page).
 */
TEST_F(HeapInsert, FillfactorReserveIsCappedAtWhatCountsAsAnEmptyPage)
{
    set_fillfactor(10);
    struct Case
    {
        const char *name;
        Size first_row;  /* leaves 8160 - MAXALIGN(first_row) bytes free */
        Size second_row;
        bool same_page;
    };
    const Case cases[] = {
        {"1000-byte row, 8016 free", 144, 1000, true},
        {"1000-byte row, 8008 free", 152, 1000, false},
        {"104-byte row, 7480 free", 680, 104, true},
        {"104-byte row, 7472 free", 688, 104, false},
    };
    Oid oid = 16600;
    for (const Case &c : cases) {
        table_ = make_table(oid++);
        set_fillfactor(10);
        BlockNumber first = insert_row(c.first_row - 32);
        ASSERT_EQ(first, 0u) << c.name;
        BlockNumber second = insert_row(c.second_row - 32);
        EXPECT_EQ(second == first, c.same_page) << c.name;
    }
}

/* The only row of a fresh page is logged with the init-page bit; the next one is not. */
TEST_F(HeapInsert, InsertRecordsCarryOffsetFlagsAndInitBit)
{
    XLogRecPtr start = next_record_start();
    insert_row(10);
    insert_row(10);
    std::vector<LoggedRecord> records = heap_records_since(start);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].rmid, RM_HEAP_ID);
    EXPECT_EQ(records[0].info, XLOG_HEAP_INSERT | XLOG_HEAP_INIT_PAGE);
    EXPECT_TRUE(records[0].will_init);
    EXPECT_EQ(records[1].info, XLOG_HEAP_INSERT);
    ASSERT_EQ(records[1].main_data.size(), (size_t) SizeOfHeapInsert);
    OffsetNumber offset;
    memcpy(&offset, records[1].main_data.data(), sizeof(offset));
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(records[1].main_data[2], 0);
}

/*
 * A multi-insert writes one record per page; only the last carries flag 0x02. Frozen rows
 * into empty pages mark them all-visible and all-frozen, and the pages are logged as
 * rebuilt (no offsets).
 */
TEST_F(HeapInsert, FrozenMultiInsertFillsPagesAndMarksThemFrozen)
{
    XLogRecPtr start = next_record_start();
    /* 1000-byte rows: 8 fit on a page, so 20 rows take 3 pages. */
    std::vector<TupleTableSlot *> slots = make_slots(20, 1000 - 32);
    BulkInsertState bulk = GetBulkInsertState();
    heap_multi_insert(table_, slots.data(), (int) slots.size(), 0, INSERT_FROZEN, bulk);
    FreeBulkInsertState(bulk);

    EXPECT_EQ(RelationGetNumberOfBlocks(table_), 3u);
    for (size_t i = 0; i < slots.size(); i++)
        EXPECT_EQ(ItemPointerGetBlockNumberNoCheck(&slots[i]->tid), i / 8) << i;

    std::vector<LoggedRecord> records = heap_records_since(start);
    std::vector<LoggedRecord> multi;
    for (const LoggedRecord &record : records) {
        if (record.rmid == RM_HEAP2_ID &&
            (record.info & XLOG_HEAP_OPMASK) == XLOG_HEAP2_MULTI_INSERT)
            multi.push_back(record);
    }
    ASSERT_EQ(multi.size(), 3u);
    for (size_t i = 0; i < multi.size(); i++) {
        EXPECT_EQ(multi[i].info, XLOG_HEAP2_MULTI_INSERT | XLOG_HEAP_INIT_PAGE) << i;
        ASSERT_EQ(multi[i].main_data.size(), (size_t) SizeOfHeapMultiInsert) << i;
        uint8 flags = (uint8) multi[i].main_data[0];
        EXPECT_EQ(flags & XLH_INSERT_LAST_IN_MULTI, i == 2 ? XLH_INSERT_LAST_IN_MULTI : 0) << i;
        EXPECT_EQ(flags & XLH_INSERT_ALL_FROZEN_SET, XLH_INSERT_ALL_FROZEN_SET) << i;
        EXPECT_EQ(flags & XLH_INSERT_ALL_VISIBLE_CLEARED, 0) << i;
    }

    Buffer vm_buffer = InvalidBuffer;
    for (BlockNumber block = 0; block < 3; block++) {
        EXPECT_EQ(visibilitymap_get_status(table_, block, &vm_buffer),
                  VISIBILITYMAP_ALL_VISIBLE | VISIBILITYMAP_ALL_FROZEN)
            << block;
        Buffer buffer = ReadBuffer(table_, block);
        EXPECT_TRUE(PageIsAllVisible(BufferGetPage(buffer))) << block;
        ReleaseBuffer(buffer);
    }
    ReleaseBuffer(vm_buffer);

    /* A plain insert onto an all-visible page clears the page flag and its map bits. */
    XLogRecPtr before_insert = next_record_start();
    HeapTuple row = make_row(table_, 99, 10);
    heap_insert(table_, row, 0, 0, nullptr);
    BlockNumber block = ItemPointerGetBlockNumberNoCheck(&row->self);
    vm_buffer = InvalidBuffer;
    EXPECT_EQ(visibilitymap_get_status(table_, block, &vm_buffer), 0);
    ReleaseBuffer(vm_buffer);
    std::vector<LoggedRecord> insert = heap_records_since(before_insert);
    ASSERT_EQ(insert.size(), 1u);
    EXPECT_EQ(insert[0].main_data[2] & XLH_INSERT_ALL_VISIBLE_CLEARED,
              XLH_INSERT_ALL_VISIBLE_CLEARED);

    for (TupleTableSlot *slot : slots)
        ExecDropSingleTupleTableSlot(slot);
}

/*
 * Non-frozen multi-insert into a page that already has rows logs the offsets it used; with
 * a fillfactor of 50 a page stops taking rows once its free space is below the row's
 * aligned size plus 4096.
 */
TEST_F(HeapInsert, MultiInsertKeepsTheFillfactorReserveFree)
{
    set_fillfactor(50);
    insert_row(10);
    XLogRecPtr start = next_record_start();
    std::vector<TupleTableSlot *> slots = make_slots(10, 1000 - 32);
    heap_multi_insert(table_, slots.data(), (int) slots.size(), 0, 0, nullptr);

    /* Page 0: 8160 - 48 = 8112 free; rows go in while free >= 1000 + 4096. */
    int on_first = 0;
    for (TupleTableSlot *slot : slots)
        on_first += ItemPointerGetBlockNumberNoCheck(&slot->tid) == 0;
    EXPECT_EQ(on_first, 4);

    std::vector<LoggedRecord> records = heap_records_since(start);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].info, XLOG_HEAP2_MULTI_INSERT);
    uint16 count;
    memcpy(&count, records[0].main_data.data() + 2, sizeof(count));
    EXPECT_EQ(count, 4);
    ASSERT_EQ(records[0].main_data.size(), (size_t) SizeOfHeapMultiInsert + 4 * 2);
    OffsetNumber offset;
    memcpy(&offset, records[0].main_data.data() + 4, sizeof(offset));
    EXPECT_EQ(offset, 2);
    for (TupleTableSlot *slot : slots)
        ExecDropSingleTupleTableSlot(slot);
}

/*
 * Processes queued for the table's extension lock make one extension serve them too: with
 * two of them (one extending, one waiting) the requested pages are tripled, up to 64. The
 * first new page is kept for the caller's row; the others go to the free-space map empty.
 */
class HeapExtension : public HeapInsert
{
protected:
    /* Enough that a process may pin 64 new pages at once. */
    int buffer_count() const override { return 4096; }
};

TEST_F(HeapExtension, TwoQueuedExtendersTripleTheExtension)
{
    InitializeTimeouts();
    RegisterTimeout(TIMEOUT_DEADLOCK, CheckDeadLockAlert);
    struct ExtensionCase
    {
        int rows; /* page-sized rows of one multi-insert: the pages it asks for */
        BlockNumber expected_blocks;
    };
    Oid oid = 16600;
    for (ExtensionCase extension : {ExtensionCase{1, 3}, ExtensionCase{30, 64}}) {
        table_ = make_table(oid++);
        auto start_extender = [&](bool holds) {
            return std::make_unique<ForkedChild>([&, holds](ForkedChild &parent) {
                become_forked_server_process();
                InitProcessPhase2();
                InitLockManagerAccess();
                InitializeTimeouts();
                RegisterTimeout(TIMEOUT_DEADLOCK, CheckDeadLockAlert);
                CurrentResourceOwner = ResourceOwnerCreate(nullptr, "extender");
                if (!holds) {
                    parent.send(1);
                    LockRelationForExtension(table_, ExclusiveLock);
                    UnlockRelationForExtension(table_, ExclusiveLock);
                    return 0;
                }
                LockRelationForExtension(table_, ExclusiveLock);
                parent.send(1);
                /* Until the test's process queues behind the other two. */
                for (int tries = 0; RelationExtensionLockWaiterCount(table_) < 3 && tries < 2000;
                     tries++)
                    qz_usleep(5 * 1000);
                UnlockRelationForExtension(table_, ExclusiveLock);
                return 0;
            });
        };
        std::unique_ptr<ForkedChild> holder = start_extender(true);
        EXPECT_EQ(holder->receive(), 1u);
        std::unique_ptr<ForkedChild> waiter = start_extender(false);
        EXPECT_EQ(waiter->receive(), 1u);
        for (int tries = 0; RelationExtensionLockWaiterCount(table_) < 2 && tries < 1000; tries++)
            qz_usleep(5 * 1000);
        ASSERT_EQ(RelationExtensionLockWaiterCount(table_), 2);

        std::vector<TupleTableSlot *> slots = make_slots(extension.rows, 7000);
        heap_multi_insert(table_, slots.data(), (int) slots.size(), 0, 0, nullptr);
        EXPECT_EQ(holder->wait(), 0);
        EXPECT_EQ(waiter->wait(), 0);

        EXPECT_EQ(RelationGetNumberOfBlocks(table_), extension.expected_blocks) << extension.rows;
        /* Pages the rows did not take wait in the map, empty. */
        for (BlockNumber block = (BlockNumber) extension.rows; block < extension.expected_blocks;
             block++)
            EXPECT_GE(GetRecordedFreeSpace(table_, block), (Size) 8000) << "block " << block;
        for (TupleTableSlot *slot : slots)
            ExecDropSingleTupleTableSlot(slot);
    }
}

} // namespace
