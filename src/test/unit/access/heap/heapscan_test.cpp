/*
 * heapscan_test.cpp
 *    Heap scans: visible rows in block and offset order, forwards and backwards, in page and
 *    tuple mode; where a scan starts (limits, backward from block 0, synchronised starts);
 *    the ring and synchronisation threshold of a quarter of the pool; TID ranges; single
 *    fetches; the synchronised-scan position table; and a failing key function.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "access/relscan.h"
#include "access/syncscan.h"
#include "error_capture.h"
#include "executor/tuptable.h"
#include "heap_test_support.h"
#include "nodes/tidbitmap.h"
#include "utils/fmgrprotos.h"

namespace {

/* A page-sized row: one per page. */
constexpr Size kPagePayload = 7000;

class HeapScan : public HeapTest
{
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        table_ = make_table(16800);
        xip_ = {};
        /* Sees every transaction a test ends (each takes the next id). */
        snapshot_ = mvcc_snapshot(kLatestCompleted + 1, kLatestCompleted + 20, &xip_, 0);
    }

    /* Inserts rows with ids first.. in a transaction of their own that commits or aborts. */
    std::vector<ItemPointerData> insert_rows(int first, int count, Size payload,
                                             bool commit = true)
    {
        begin_own_transaction();
        std::vector<ItemPointerData> tids;
        for (int i = 0; i < count; i++) {
            HeapTuple row = make_row(table_, first + i, payload);
            heap_insert(table_, row, 0, 0, nullptr);
            tids.push_back(row->self);
        }
        end_own_transaction(commit);
        return tids;
    }

    /* The ids a scan returns, in order. */
    std::vector<int32> ids(TableScanDescriptor scan, ScanDirection direction)
    {
        std::vector<int32> result;
        while (HeapTuple tuple = heap_getnext(scan, direction)) {
            bool isnull;
            result.push_back(DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(table_), &isnull)));
        }
        return result;
    }

    TableScanDescriptor begin(uint32 flags = SCAN_SEQUENTIAL | SCAN_ALLOW_STRATEGY |
                                             SCAN_ALLOW_SYNC | SCAN_ALLOW_PAGEMODE,
                              Snapshot snapshot = nullptr)
    {
        return heap_beginscan(table_, snapshot != nullptr ? snapshot : &snapshot_, 0, nullptr,
                              nullptr, flags);
    }

    Relation table_ = nullptr;
    std::vector<TransactionId> xip_;
    SnapshotData snapshot_;
};

std::vector<int32>
range(int32 first, int32 last)
{
    std::vector<int32> values;
    for (int32 v = first; first <= last ? v <= last : v >= last; v += first <= last ? 1 : -1)
        values.push_back(v);
    return values;
}

/*
 * A sequential scan of a table that is not in the pool reads ahead of the row it returns:
 * blocks past the current one are already asked for, and the rows come back whole and in
 * order, forwards and backwards.
 */
TEST_F(HeapScan, ColdTablesAreReadAheadOfTheCurrentPage)
{
    insert_rows(1, 40, kPagePayload);
    ASSERT_EQ(RelationGetNumberOfBlocks(table_), 40u);
    FlushRelationBuffers(table_);
    int32 evicted, flushed, skipped;
    EvictRelUnpinnedBuffers(table_, &evicted, &flushed, &skipped);
    ASSERT_GE(evicted, 40); /* and the map pages */

    TableScanDescriptor scan = begin(SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE);
    HeapScanDescriptor heap_scan = (HeapScanDescriptor) scan;
    for (int i = 0; i < 4; i++)
        ASSERT_NE(heap_getnext(scan, ForwardScanDirection), nullptr);
    EXPECT_EQ(heap_scan->current_block, 3u);
    EXPECT_NE(heap_scan->prefetch_block, InvalidBlockNumber);
    EXPECT_GT(heap_scan->prefetch_block, heap_scan->current_block);
    std::vector<int32> rest = ids(scan, ForwardScanDirection);
    EXPECT_EQ(rest, range(5, 40));
    EXPECT_EQ(ids(scan, BackwardScanDirection), range(40, 1));
    heap_endscan(scan);
}

/*
 * A bitmap scan of a cold table reads ahead too: by the time it returns a row of one of the
 * bitmap's pages, the bitmap has been consumed past the next page. A full scan still returns
 * exactly the rows of the pages named.
 */
TEST_F(HeapScan, BitmapScansReadTheirPagesAhead)
{
    insert_rows(1, 40, kPagePayload);
    ASSERT_EQ(RelationGetNumberOfBlocks(table_), 40u);
    const std::vector<BlockNumber> pages = {3, 11, 20, 31, 35, 39};
    TupleTableSlot *slot =
        MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsBufferHeapTuple);

    for (bool whole : {false, true}) {
        FlushRelationBuffers(table_);
        int32 evicted, flushed, skipped;
        EvictRelUnpinnedBuffers(table_, &evicted, &flushed, &skipped);
        TidBitmap *bitmap = tbm_create(64 * 1024, nullptr);
        for (BlockNumber page : pages)
            tbm_add_page(bitmap, page);
        TableScanDescriptor scan = heap_beginscan(table_, &snapshot_, 0, nullptr, nullptr,
                                                  SCAN_BITMAP | SCAN_ALLOW_PAGEMODE);
        scan->kind_state.bitmap_iterator = tbm_begin_iterate(bitmap, nullptr, InvalidDsaPointer);
        bool recheck;
        uint64 lossy = 0;
        uint64 exact = 0;
        std::vector<int32> seen;
        while (scan->relation->table_methods->scan_bitmap_next_tuple(scan, slot, &recheck,
                                                                      &lossy, &exact)) {
            slot_ensureallattrs(slot);
            seen.push_back(DatumGetInt32(slot->values[0]));
            if (!whole && seen.size() == 2)
                break;
        }
        if (whole) {
            EXPECT_EQ(seen, std::vector<int32>({4, 12, 21, 32, 36, 40}));
            EXPECT_EQ(lossy, pages.size());
        } else {
            /* Returning the row of page 11, the stream has already taken page 20 or later. */
            ASSERT_EQ(seen, std::vector<int32>({4, 12}));
            TidBitmapPageResult next;
            bool more = tbm_iterate(&scan->kind_state.bitmap_iterator, &next);
            EXPECT_TRUE(!more || next.blockno > 20) << next.blockno;
        }
        tbm_end_iterate(&scan->kind_state.bitmap_iterator);
        heap_endscan(scan);
        tbm_free(bitmap);
    }
    ExecDropSingleTupleTableSlot(slot);
}

/*
 * Only versions the snapshot sees come back, in block and offset order, the same in page
 * and tuple mode and (reversed) backwards; a scan at its end starts over when called again.
 */
TEST_F(HeapScan, VisibleRowsInOrderInBothModesAndDirections)
{
    insert_rows(1, 300, 40);
    insert_rows(1000, 5, 40, false);
    insert_rows(301, 20, 40);
    ASSERT_GT(RelationGetNumberOfBlocks(table_), 1u);
    std::vector<int32> expected = range(1, 320);

    for (uint32 mode : {(uint32) SCAN_ALLOW_PAGEMODE, 0u}) {
        TableScanDescriptor scan = begin(SCAN_SEQUENTIAL | mode);
        EXPECT_EQ(ids(scan, ForwardScanDirection), expected) << mode;
        EXPECT_EQ(ids(scan, ForwardScanDirection), expected) << "again " << mode;
        heap_rescan(scan, nullptr, false, false, false, false);
        std::vector<int32> backward(expected.rbegin(), expected.rend());
        EXPECT_EQ(ids(scan, BackwardScanDirection), backward) << mode;
        heap_endscan(scan);
    }

    /* A snapshot taken before any of the transactions sees nothing. */
    std::vector<TransactionId> xip;
    SnapshotData blind = mvcc_snapshot(kLatestCompleted + 1, kLatestCompleted + 1, &xip, 0);
    TableScanDescriptor scan = begin(SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE, &blind);
    EXPECT_TRUE(ids(scan, ForwardScanDirection).empty());
    heap_endscan(scan);
}

/* Turning around mid-scan continues from the current row. */
TEST_F(HeapScan, DirectionChangesContinueFromTheCurrentRow)
{
    insert_rows(1, 3, kPagePayload);
    for (uint32 mode : {(uint32) SCAN_ALLOW_PAGEMODE, 0u}) {
        TableScanDescriptor scan = begin(SCAN_SEQUENTIAL | mode);
        std::vector<int32> seen;
        for (ScanDirection direction : {ForwardScanDirection, ForwardScanDirection,
                                        ForwardScanDirection, BackwardScanDirection,
                                        BackwardScanDirection, ForwardScanDirection}) {
            HeapTuple tuple = heap_getnext(scan, direction);
            ASSERT_NE(tuple, nullptr);
            bool isnull;
            seen.push_back(DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(table_), &isnull)));
        }
        EXPECT_EQ(seen, (std::vector<int32>{1, 2, 3, 2, 1, 2})) << mode;
        heap_endscan(scan);
    }
}

/*
 * Where the first block comes from: a fresh backward scan from block 0 starts at the last
 * block; with a limit of N blocks at (start + N - 1) mod block count.
 */
TEST_F(HeapScan, StartBlocksOfLimitedAndBackwardScans)
{
    insert_rows(0, 6, kPagePayload);
    ASSERT_EQ(RelationGetNumberOfBlocks(table_), 6u);
    struct Case
    {
        const char *name;
        BlockNumber start;
        BlockNumber limit; /* InvalidBlockNumber: none */
        ScanDirection direction;
        std::vector<int32> expected;
    };
    const Case cases[] = {
        {"whole, forward", 0, InvalidBlockNumber, ForwardScanDirection, {0, 1, 2, 3, 4, 5}},
        {"whole, backward", 0, InvalidBlockNumber, BackwardScanDirection, {5, 4, 3, 2, 1, 0}},
        {"from 4, forward wraps", 4, InvalidBlockNumber, ForwardScanDirection, {4, 5, 0, 1, 2, 3}},
        {"from 4, backward", 4, InvalidBlockNumber, BackwardScanDirection, {3, 2, 1, 0, 5, 4}},
        {"3 from 2", 2, 3, ForwardScanDirection, {2, 3, 4}},
        {"3 from 2, backward", 2, 3, BackwardScanDirection, {4, 3, 2}},
        {"3 from 5, backward wraps", 5, 3, BackwardScanDirection, {1, 0, 5}},
        {"no blocks", 0, 0, ForwardScanDirection, {}},
    };
    for (const Case &c : cases) {
        TableScanDescriptor scan = begin(SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE);
        heap_setscanlimits(scan, c.start, c.limit);
        EXPECT_EQ(ids(scan, c.direction), c.expected) << c.name;
        heap_endscan(scan);
    }
}

/*
 * A table of exactly NBuffers / 4 blocks gets no ring and no synchronised start; one block
 * more gets both. A synchronised scan starts where the last report put it.
 */
TEST_F(HeapScan, RingsAndSynchronisedStartsOnlyAboveAQuarterOfThePool)
{
    insert_rows(0, NBuffers / 4, kPagePayload);
    TableScanDescriptor scan = begin();
    HeapScanDescriptor heap = (HeapScanDescriptor) scan;
    EXPECT_EQ(heap->strategy, nullptr);
    EXPECT_EQ(scan->flags & SCAN_ALLOW_SYNC, 0u);
    heap_endscan(scan);

    insert_rows(NBuffers / 4, 1, kPagePayload);
    ss_report_location(table_, 16);
    scan = begin();
    heap = (HeapScanDescriptor) scan;
    EXPECT_NE(heap->strategy, nullptr);
    EXPECT_EQ(scan->flags & SCAN_ALLOW_SYNC, (uint32) SCAN_ALLOW_SYNC);
    EXPECT_EQ(heap->start_block, 16u);
    std::vector<int32> seen = ids(scan, ForwardScanDirection);
    ASSERT_EQ(seen.size(), (size_t) (NBuffers / 4 + 1));
    EXPECT_EQ(seen.front(), 16);
    heap_endscan(scan);

    /* Without the options, neither. */
    scan = begin(SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE);
    heap = (HeapScanDescriptor) scan;
    EXPECT_EQ(heap->strategy, nullptr);
    EXPECT_EQ(heap->start_block, 0u);
    heap_endscan(scan);
}

TEST_F(HeapScan, SynchronisedScanPositionsAreReportedEvery16thBlockAndEvictedLeastRecent)
{
    Relation other = make_table(16801);
    /* Reports off the 16-block grid change nothing. */
    ss_report_location(table_, 32);
    ss_report_location(table_, 33);
    EXPECT_EQ(ss_get_location(table_, 100), 32u);
    /* A position at or beyond the (shrunk) table's end gives block 0. */
    EXPECT_EQ(ss_get_location(table_, 32), 0u);
    EXPECT_EQ(ss_get_location(other, 100), 0u);

    /* 20 other relations push the first one out. */
    for (Oid oid = 1; oid <= 20; oid++) {
        RelationData stand_in = *other;
        stand_in.locator.relNumber = 30000 + oid;
        ss_report_location(&stand_in, 48);
    }
    EXPECT_EQ(ss_get_location(table_, 100), 0u);
}

/* TID ranges are clipped to the table, and a maximum below the minimum scans nothing. */
TEST_F(HeapScan, TidRangeScansClipAndSkipRowsOutsideTheRange)
{
    std::vector<ItemPointerData> tids = insert_rows(0, 400, 40);
    BlockNumber blocks = RelationGetNumberOfBlocks(table_);
    ASSERT_GE(blocks, 2u);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsBufferHeapTuple);

    struct Case
    {
        const char *name;
        ItemPointerData min;
        ItemPointerData max;
        int first;
        int last; /* indexes into tids; last < first: none */
    };
    ItemPointerData far;
    ItemPointerSet(&far, 5000, 1);
    ItemPointerData zero;
    ItemPointerSet(&zero, 0, 0);
    const Case cases[] = {
        {"middle", tids[10], tids[300], 10, 300},
        {"beyond the end", tids[250], far, 250, 399},
        {"max below min", tids[300], tids[10], 1, 0},
        {"whole", zero, far, 0, 399},
    };
    for (const Case &c : cases) {
        for (ScanDirection direction : {ForwardScanDirection, BackwardScanDirection}) {
            TableScanDescriptor scan =
                heap_beginscan(table_, &snapshot_, 0, nullptr, nullptr,
                               SCAN_TID_RANGE | SCAN_ALLOW_PAGEMODE);
            ItemPointerData min = c.min;
            ItemPointerData max = c.max;
            heap_set_tidrange(scan, &min, &max);
            std::vector<ItemPointerData> seen;
            while (heap_getnextslot_tidrange(scan, direction, slot))
                seen.push_back(slot->tid);
            std::vector<ItemPointerData> expected;
            for (int i = c.first; i <= c.last; i++)
                expected.push_back(tids[i]);
            if (direction == BackwardScanDirection)
                std::reverse(expected.begin(), expected.end());
            ASSERT_EQ(seen.size(), expected.size()) << c.name << " " << direction;
            for (size_t i = 0; i < seen.size(); i++)
                EXPECT_TRUE(ItemPointerEquals(&seen[i], &expected[i])) << c.name << " " << i;
            heap_endscan(scan);
        }
    }
    ExecDropSingleTupleTableSlot(slot);
}

/* An invisible version fetched with keep_buffer comes back filled, with its page pinned. */
TEST_F(HeapScan, FetchKeepsTheBufferOfAnInvisibleVersionWhenAsked)
{
    std::vector<ItemPointerData> visible = insert_rows(1, 1, 40);
    std::vector<ItemPointerData> aborted = insert_rows(2, 1, 40, false);

    HeapTupleData tuple;
    Buffer buffer;
    tuple.self = visible[0];
    EXPECT_TRUE(heap_fetch(table_, &snapshot_, &tuple, &buffer, false));
    EXPECT_TRUE(BufferIsValid(buffer));
    ReleaseBuffer(buffer);

    tuple.self = aborted[0];
    EXPECT_FALSE(heap_fetch(table_, &snapshot_, &tuple, &buffer, true));
    EXPECT_TRUE(BufferIsValid(buffer));
    EXPECT_NE(tuple.data, nullptr);
    ReleaseBuffer(buffer);

    EXPECT_FALSE(heap_fetch(table_, &snapshot_, &tuple, &buffer, false));
    EXPECT_EQ(buffer, InvalidBuffer);
    EXPECT_EQ(tuple.data, nullptr);

    /* A line pointer beyond the page's last is no error, just nothing. */
    ItemPointerSet(&tuple.self, 0, 200);
    EXPECT_FALSE(heap_fetch(table_, &snapshot_, &tuple, &buffer, true));
    EXPECT_EQ(buffer, InvalidBuffer);
}

/* The rows of a slot scan keep their page pinned through the slot alone. */
TEST_F(HeapScan, SlotsHoldTheirOwnPin)
{
    insert_rows(1, 2, kPagePayload);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsBufferHeapTuple);
    TableScanDescriptor scan = begin(SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE);
    ASSERT_TRUE(heap_getnextslot(scan, ForwardScanDirection, slot));
    heap_endscan(scan);
    /* The scan is gone; the slot's row is still readable. */
    slot_ensureallattrs(slot);
    EXPECT_EQ(DatumGetInt32(slot->values[0]), 1);
    ExecDropSingleTupleTableSlot(slot);
}

/*
 * A bitmap scan returns the visible rows the bitmap names: on an exact page only the listed
 * ones, on a lossy page every visible row (to be rechecked); pages past the table's end are
 * passed over.
 */
TEST_F(HeapScan, BitmapScansReturnTheVisibleRowsOfExactAndLossyPages)
{
    std::vector<ItemPointerData> tids = insert_rows(0, 4, kPagePayload / 3);
    std::vector<ItemPointerData> aborted = insert_rows(100, 1, 40, false);
    std::vector<ItemPointerData> more = insert_rows(10, 6, kPagePayload / 3);
    BlockNumber blocks = RelationGetNumberOfBlocks(table_);
    ASSERT_GE(blocks, 3u);

    BlockNumber lossy_block = ItemPointerGetBlockNumberNoCheck(&more.back());
    std::vector<int32> lossy_rows;
    for (size_t i = 0; i < more.size(); i++) {
        if (ItemPointerGetBlockNumberNoCheck(&more[i]) == lossy_block)
            lossy_rows.push_back(10 + (int32) i);
    }
    TupleTableSlot *slot =
        MakeSingleTupleTableSlot(RelationGetDescr(table_), &TTSOpsBufferHeapTuple);

    struct Case
    {
        const char *name;
        std::vector<ItemPointerData> tuples; /* exact entries */
        std::vector<BlockNumber> pages;      /* lossy entries */
        std::vector<int32> expected;
        bool recheck;
        uint64 lossy;
        uint64 exact;
    };
    const Case cases[] = {
        /* The aborted row's page counts, though it gives nothing. */
        {"exact", {tids[0], tids[2], aborted[0]}, {}, {0, 2}, false, 0, 2},
        {"lossy", {}, {lossy_block, blocks + 5}, lossy_rows, true, 1, 0},
    };
    for (const Case &c : cases) {
        TidBitmap *bitmap = tbm_create(64 * 1024, nullptr);
        tbm_add_tuples(bitmap, c.tuples.data(), (int32) c.tuples.size(), false);
        for (BlockNumber page : c.pages)
            tbm_add_page(bitmap, page);
        TableScanDescriptor scan = heap_beginscan(table_, &snapshot_, 0, nullptr, nullptr,
                                                  SCAN_BITMAP | SCAN_ALLOW_PAGEMODE);
        scan->kind_state.bitmap_iterator = tbm_begin_iterate(bitmap, nullptr, InvalidDsaPointer);
        std::vector<int32> seen;
        uint64 lossy = 0;
        uint64 exact = 0;
        bool recheck = !c.recheck;
        while (scan->relation->table_methods->scan_bitmap_next_tuple(scan, slot, &recheck,
                                                                      &lossy, &exact)) {
            slot_ensureallattrs(slot);
            seen.push_back(DatumGetInt32(slot->values[0]));
            EXPECT_EQ(recheck, c.recheck) << c.name;
        }
        EXPECT_EQ(seen, c.expected) << c.name;
        EXPECT_EQ(lossy, c.lossy) << c.name;
        EXPECT_EQ(exact, c.exact) << c.name;
        tbm_end_iterate(&scan->kind_state.bitmap_iterator);
        heap_endscan(scan);
        tbm_free(bitmap);
    }
    ExecDropSingleTupleTableSlot(slot);
}

/* A key function that raises leaves the scan usable and no page locked. */
Datum
failing_key(QZ_FUNCTION_ARGS)
{
    if (DatumGetInt32(QZ_GETARG_DATUM(0)) == 3)
        elog(ERROR, "key function failed");
    QZ_RETURN_BOOL(DatumGetInt32(QZ_GETARG_DATUM(0)) >= DatumGetInt32(QZ_GETARG_DATUM(1)));
}

TEST_F(HeapScan, KeysFilterRowsAndAFailingKeyLeavesTheScanUsable)
{
    insert_rows(1, 5, 40);
    ScanKeyData key = {};
    key.attno = 1;
    key.argument = Int32GetDatum(2);
    key.function.entry = failing_key;
    key.function.function_id = 1;
    key.function.arg_count = 2;
    key.function.is_strict = true;
    key.function.memory_context = CurrentMemoryContext;

    TableScanDescriptor scan = heap_beginscan(table_, &snapshot_, 1, &key, nullptr,
                                              SCAN_SEQUENTIAL | SCAN_ALLOW_PAGEMODE);
    HeapTuple first = heap_getnext(scan, ForwardScanDirection);
    ASSERT_NE(first, nullptr);
    ErrorData *error = capture_error([&] { heap_getnext(scan, ForwardScanDirection); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "key function failed");
    /* The page was not left locked: it can be locked exclusively. */
    Buffer buffer = ReadBuffer(table_, 0);
    EXPECT_TRUE(ConditionalLockBuffer(buffer));
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    ReleaseBuffer(buffer);
    heap_endscan(scan);
}

} // namespace
