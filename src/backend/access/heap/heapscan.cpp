/*
 * heapscan.cpp
 *    Reading heap tables: sequential, TID-range and bitmap scans, fetching one version by
 *    its TID, walking heap-only chains and following update chains.
 *
 * A scan holds a pin on its current page between calls. In page-at-a-time mode (MVCC
 * snapshots) the visible line pointers of a page are collected once under a share lock and
 * then returned without it; an all-visible page (unless the snapshot was taken during
 * recovery) skips the per-row visibility tests. In tuple-at-a-time mode each row is judged
 * under the share lock, which is dropped before the row is returned.
 *
 * Sequential and TID-range scans read their blocks through a read stream, which asks the
 * block-order callbacks below for blocks ahead of the page being returned and reads them
 * in larger requests (through the scan's buffer ring when it has one); prefetch_block is
 * the last block handed to the stream, current_block the one being returned. Other scans
 * read one block at a time.
 *
 * Invariants: interrupts are checked once per page; a scan is not inited after begin,
 * rescan and end of scan, and the first block request inits it.
 */
#include "norvex.h"

#include "access/heapam.h"
#include "access/relscan.h"
#include "access/syncscan.h"
#include "access/subtrans.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "qzstat.h"
#include "storage/bufmgr.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "storage/read_stream.h"
#include "utils/guc_vars.h"
#include "utils/snapmgr.h"

/* ----------------------------------------------------------------
 * Set-up
 * ----------------------------------------------------------------
 */

static void heap_scan_begin_stream(HeapScanDescriptor scan);

static void
heap_scan_init(HeapScanDescriptor scan, ScanKey keys, bool keep_start_block)
{
    Relation relation = scan->base.relation;
    ParallelBlockTableScanDescriptor parallel =
        (ParallelBlockTableScanDescriptor) scan->base.parallel_scan;

    scan->block_count = parallel != nullptr ? parallel->block_count
                                            : RelationGetNumberOfBlocks(relation);

    /* Rings and synchronised starts pay off only for tables larger than a quarter pool. */
    bool large =
        !RelationUsesLocalBuffers(relation) && scan->block_count > (BlockNumber) (NBuffers / 4);
    bool allow_sync = large && (scan->base.flags & SCAN_ALLOW_SYNC) != 0;
    if (large && (scan->base.flags & SCAN_ALLOW_STRATEGY) != 0) {
        if (scan->strategy == nullptr)
            scan->strategy = GetAccessStrategy(BAS_BULKREAD);
    } else if (scan->strategy != nullptr) {
        FreeAccessStrategy(scan->strategy);
        scan->strategy = nullptr;
    }

    if (parallel != nullptr) {
        if (parallel->base.sync_scan)
            scan->base.flags |= SCAN_ALLOW_SYNC;
        else
            scan->base.flags &= ~SCAN_ALLOW_SYNC;
    } else if (keep_start_block) {
        if (allow_sync && synchronize_seqscans)
            scan->base.flags |= SCAN_ALLOW_SYNC;
        else
            scan->base.flags &= ~SCAN_ALLOW_SYNC;
    } else if (allow_sync && synchronize_seqscans) {
        scan->start_block = ss_get_location(relation, scan->block_count);
    } else {
        scan->base.flags &= ~SCAN_ALLOW_SYNC;
        scan->start_block = 0;
    }

    scan->blocks_left = InvalidBlockNumber;
    scan->inited = false;
    scan->current_tuple.data = nullptr;
    ItemPointerSet(&scan->current_tuple.self, InvalidBlockNumber, InvalidOffsetNumber);
    scan->current_buffer = InvalidBuffer;
    scan->current_block = InvalidBlockNumber;
    scan->visible_index = 0;
    scan->visible_count = 0;
    scan->direction = ForwardScanDirection;
    scan->prefetch_block = InvalidBlockNumber;

    if (keys != nullptr && scan->base.key_count > 0)
        memcpy(scan->base.keys, keys, scan->base.key_count * sizeof(ScanKeyData));
    if ((scan->base.flags & SCAN_SEQUENTIAL) != 0)
        qzstat_count_heap_scan(relation);
}

TableScanDescriptor
heap_beginscan(Relation relation, Snapshot snapshot, int key_count, ScanKey keys,
               ParallelTableScanDescriptor parallel_scan, uint32 flags)
{
    relation->ref_count++;

    HeapScanDescriptor scan = (HeapScanDescriptor) palloc0(sizeof(HeapScanDescData));
    scan->base.relation = relation;
    scan->base.snapshot = snapshot;
    scan->base.key_count = key_count;
    scan->base.flags = flags;
    scan->base.parallel_scan = parallel_scan;
    scan->strategy = nullptr;

    /* Page mode needs a snapshot whose answer cannot change while the page is unlocked. */
    if (snapshot == nullptr || !IsMVCCSnapshot(snapshot))
        scan->base.flags &= ~SCAN_ALLOW_PAGEMODE;

    if ((flags & (SCAN_SEQUENTIAL | SCAN_SAMPLE)) != 0)
        PredicateLockRelation(relation, snapshot);

    if (parallel_scan != nullptr)
        scan->parallel_worker_data =
            (ParallelBlockScanWorkerData *) palloc0(sizeof(ParallelBlockScanWorkerData));
    if (key_count > 0)
        scan->base.keys = (ScanKey) palloc(key_count * sizeof(ScanKeyData));

    heap_scan_init(scan, keys, false);
    heap_scan_begin_stream(scan);
    return &scan->base;
}

static void
release_current_buffer(HeapScanDescriptor scan)
{
    if (BufferIsValid(scan->current_buffer)) {
        ReleaseBuffer(scan->current_buffer);
        scan->current_buffer = InvalidBuffer;
    }
}

void
heap_rescan(TableScanDescriptor base, ScanKey keys, bool set_params, bool allow_strategy,
            bool allow_sync, bool allow_pagemode)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;

    if (set_params) {
        uint32 cleared = SCAN_ALLOW_STRATEGY | SCAN_ALLOW_SYNC | SCAN_ALLOW_PAGEMODE;
        base->flags &= ~cleared;
        if (allow_strategy)
            base->flags |= SCAN_ALLOW_STRATEGY;
        if (allow_sync)
            base->flags |= SCAN_ALLOW_SYNC;
        if (allow_pagemode && base->snapshot != nullptr && IsMVCCSnapshot(base->snapshot))
            base->flags |= SCAN_ALLOW_PAGEMODE;
    }
    release_current_buffer(scan);
    if (scan->read_stream != nullptr)
        read_stream_reset(scan->read_stream);
    BufferAccessStrategy previous_strategy = scan->strategy;
    heap_scan_init(scan, keys, true);
    /* The stream reads through the strategy it was given: a new ring needs a new stream. */
    if (scan->read_stream != nullptr && scan->strategy != previous_strategy) {
        read_stream_end(scan->read_stream);
        scan->read_stream = nullptr;
        heap_scan_begin_stream(scan);
    }
}

void
heap_endscan(TableScanDescriptor base)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;

    release_current_buffer(scan);
    if (scan->read_stream != nullptr)
        read_stream_end(scan->read_stream);
    base->relation->ref_count--;
    if (base->keys != nullptr)
        pfree(base->keys);
    if (scan->strategy != nullptr)
        FreeAccessStrategy(scan->strategy);
    if (scan->parallel_worker_data != nullptr)
        pfree(scan->parallel_worker_data);
    if ((base->flags & SCAN_TEMP_SNAPSHOT) != 0)
        UnregisterSnapshot(base->snapshot);
    pfree(scan);
}

void
heap_setscanlimits(TableScanDescriptor base, BlockNumber start_block, BlockNumber block_count)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;
    scan->start_block = start_block;
    scan->blocks_left = block_count;
}

/* ----------------------------------------------------------------
 * Block order
 * ----------------------------------------------------------------
 */

/* The next block of a serial scan, or InvalidBlockNumber at the end. */
static BlockNumber
heap_scan_stream_next_serial(HeapScanDescriptor scan)
{
    bool forward = scan->direction == ForwardScanDirection;
    BlockNumber block;

    if (!scan->inited) {
        scan->inited = true;
        if (scan->block_count == 0 || scan->blocks_left == 0) {
            block = InvalidBlockNumber;
        } else if (forward) {
            block = scan->start_block;
        } else {
            /* A backward scan cannot report positions others would join. */
            scan->base.flags &= ~SCAN_ALLOW_SYNC;
            if (scan->blocks_left != InvalidBlockNumber)
                block = (scan->start_block + scan->blocks_left - 1) % scan->block_count;
            else if (scan->start_block > 0)
                block = scan->start_block - 1;
            else
                block = scan->block_count - 1;
        }
    } else if (scan->prefetch_block == InvalidBlockNumber) {
        block = InvalidBlockNumber;
    } else if (forward) {
        block = scan->prefetch_block + 1;
        if (block >= scan->block_count)
            block = 0;
        if ((scan->base.flags & SCAN_ALLOW_SYNC) != 0)
            ss_report_location(scan->base.relation, block);
        if (block == scan->start_block) {
            block = InvalidBlockNumber;
        } else if (scan->blocks_left != InvalidBlockNumber) {
            if (--scan->blocks_left == 0)
                block = InvalidBlockNumber;
        }
    } else {
        block = scan->prefetch_block;
        if (block == scan->start_block) {
            block = InvalidBlockNumber;
        } else if (scan->blocks_left != InvalidBlockNumber && --scan->blocks_left == 0) {
            block = InvalidBlockNumber;
        } else {
            if (block == 0)
                block = scan->block_count;
            block--;
        }
    }
    scan->prefetch_block = block;
    return block;
}

static BlockNumber
heap_scan_stream_next_parallel(HeapScanDescriptor scan)
{
    Relation relation = scan->base.relation;
    ParallelBlockTableScanDescriptor parallel =
        (ParallelBlockTableScanDescriptor) scan->base.parallel_scan;

    if (!scan->inited) {
        scan->inited = true;
        table_block_parallelscan_startblock_init(relation, scan->parallel_worker_data, parallel);
    }
    BlockNumber block =
        table_block_parallelscan_nextpage(relation, scan->parallel_worker_data, parallel);
    scan->prefetch_block = block;
    return block;
}

static BlockNumber
heap_scan_stream_next(read_stream *stream, void *callback_private_data, void *per_buffer_data)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) callback_private_data;
    return scan->base.parallel_scan != nullptr ? heap_scan_stream_next_parallel(scan)
                                               : heap_scan_stream_next_serial(scan);
}

/*
 * The blocks of a bitmap scan, in bitmap order: each one's bitmap entry travels with its
 * buffer as the per-buffer data. Entries beyond the table's size at scan start are passed
 * over, except in serializable transactions, whose reads of them must still be checked.
 */
static BlockNumber
bitmap_heap_stream_next(read_stream *stream, void *callback_private_data, void *per_buffer_data)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) callback_private_data;
    TidBitmapPageResult *entry = (TidBitmapPageResult *) per_buffer_data;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        if (!tbm_iterate(&scan->base.kind_state.bitmap_iterator, entry))
            return InvalidBlockNumber;
        if (entry->blockno < scan->block_count || XactIsoLevel == XACT_SERIALIZABLE)
            return entry->blockno;
    }
}

static void
heap_scan_begin_stream(HeapScanDescriptor scan)
{
    if ((scan->base.flags & SCAN_BITMAP) != 0) {
        scan->read_stream = read_stream_begin_relation(
            READ_STREAM_USE_BATCHING, scan->strategy, scan->base.relation, MAIN_FORKNUM,
            bitmap_heap_stream_next, scan, sizeof(TidBitmapPageResult));
        return;
    }
    if ((scan->base.flags & (SCAN_SEQUENTIAL | SCAN_TID_RANGE)) == 0)
        return;
    scan->read_stream = read_stream_begin_relation(
        READ_STREAM_SEQUENTIAL | READ_STREAM_USE_BATCHING, scan->strategy, scan->base.relation,
        MAIN_FORKNUM, heap_scan_stream_next, scan, 0);
}

/* Moves the scan to its next page (pinned in current_buffer), or to none at the end. */
static void
heap_scan_next_buffer(HeapScanDescriptor scan, ScanDirection direction)
{
    release_current_buffer(scan);
    CHECK_FOR_INTERRUPTS();

    /*
     * A change of direction restarts the block order from the current block; the blocks
     * the stream read ahead in the old direction are dropped.
     */
    if (direction != scan->direction) {
        scan->prefetch_block = scan->current_block;
        if (scan->read_stream != nullptr)
            read_stream_reset(scan->read_stream);
        scan->direction = direction;
    }

    if (scan->read_stream != nullptr) {
        scan->current_buffer = read_stream_next_buffer(scan->read_stream, nullptr);
        if (BufferIsValid(scan->current_buffer))
            scan->current_block = BufferGetBlockNumber(scan->current_buffer);
        return;
    }
    BlockNumber block = heap_scan_stream_next(nullptr, scan, nullptr);
    if (block == InvalidBlockNumber)
        return;
    scan->current_buffer = ReadBufferExtended(scan->base.relation, MAIN_FORKNUM, block,
                                              BRM_NORMAL, scan->strategy);
    scan->current_block = block;
}

/* ----------------------------------------------------------------
 * Rows of a page
 * ----------------------------------------------------------------
 */

static bool
heap_scan_key_test(HeapTuple tuple, TupleDesc desc, int key_count, ScanKey keys)
{
    for (int i = 0; i < key_count; i++) {
        ScanKey key = &keys[i];
        if ((key->flags & SK_ISNULL) != 0)
            return false;
        bool isnull;
        Datum value = heap_getattr(tuple, key->attno, desc, &isnull);
        if (isnull)
            return false;
        Datum result = FunctionCall2Coll(&key->function, key->collation, value, key->argument);
        if (!DatumGetBool(result))
            return false;
    }
    return true;
}

static void
fill_tuple(HeapTuple tuple, Relation relation, Page page, BlockNumber block,
           OffsetNumber offset)
{
    ItemId item = PageGetItemId(page, offset);
    tuple->data = (HeapTupleHeader) PageGetItem(page, item);
    tuple->len = item->length;
    tuple->table_oid = RelationGetRelid(relation);
    ItemPointerSet(&tuple->self, block, offset);
}

void
heap_prepare_pagescan(TableScanDescriptor base)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;
    Buffer buffer = scan->current_buffer;
    Snapshot snapshot = base->snapshot;
    Relation relation = base->relation;

    heap_page_prune_opt(relation, buffer);

    LockBuffer(buffer, BUF_LOCK_SHARE);
    Page page = BufferGetPage(buffer);
    bool all_visible = PageIsAllVisible(page) && !snapshot->takenDuringRecovery;
    bool check_serializable = CheckForSerializableConflictOutNeeded(relation, snapshot);
    OffsetNumber last = PageGetMaxOffsetNumber(page);
    uint32 count = 0;

    for (OffsetNumber offset = FirstOffsetNumber; offset <= last; offset++) {
        if (!ItemIdIsNormal(PageGetItemId(page, offset)))
            continue;
        if (all_visible && !check_serializable) {
            scan->visible_offsets[count++] = offset;
            continue;
        }
        HeapTupleData tuple;
        fill_tuple(&tuple, relation, page, scan->current_block, offset);
        bool visible = all_visible || HeapTupleSatisfiesVisibility(&tuple, snapshot, buffer);
        if (check_serializable)
            HeapCheckForSerializableConflictOut(visible, relation, &tuple, buffer, snapshot);
        if (visible)
            scan->visible_offsets[count++] = offset;
    }
    scan->visible_count = count;
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
}

static void
end_of_scan(HeapScanDescriptor scan)
{
    release_current_buffer(scan);
    /* A further call starts over from the initial block. */
    if (scan->read_stream != nullptr)
        read_stream_reset(scan->read_stream);
    scan->current_block = InvalidBlockNumber;
    scan->prefetch_block = InvalidBlockNumber;
    scan->current_tuple.data = nullptr;
    scan->inited = false;
}

/* Tuple-at-a-time: each row judged under the page's share lock. */
static void
heap_scan_next_tuple(HeapScanDescriptor scan, ScanDirection direction)
{
    HeapTuple tuple = &scan->current_tuple;
    Relation relation = scan->base.relation;
    Snapshot snapshot = scan->base.snapshot;
    bool forward = ScanDirectionIsForward(direction);
    int offset;
    int last;

    if (scan->inited && BufferIsValid(scan->current_buffer)) {
        LockBuffer(scan->current_buffer, BUF_LOCK_SHARE);
        Page page = BufferGetPage(scan->current_buffer);
        last = PageGetMaxOffsetNumber(page);
        offset = forward ? scan->current_offset + 1 : Min(last, scan->current_offset - 1);
    } else {
        goto next_page;
    }

    for (;;) {
        {
            Buffer buffer = scan->current_buffer;
            Page page = BufferGetPage(buffer);
            for (; forward ? offset <= last : offset >= FirstOffsetNumber;
                 offset += forward ? 1 : -1) {
                if (!ItemIdIsNormal(PageGetItemId(page, (OffsetNumber) offset)))
                    continue;
                fill_tuple(tuple, relation, page, scan->current_block, (OffsetNumber) offset);
                bool visible = HeapTupleSatisfiesVisibility(tuple, snapshot, buffer);
                HeapCheckForSerializableConflictOut(visible, relation, tuple, buffer, snapshot);
                if (!visible)
                    continue;
                if (scan->base.key_count > 0 &&
                    !heap_scan_key_test(tuple, RelationGetDescr(relation), scan->base.key_count,
                                        scan->base.keys))
                    continue;
                LockBuffer(buffer, BUF_LOCK_UNLOCK);
                scan->current_offset = (OffsetNumber) offset;
                return;
            }
            LockBuffer(buffer, BUF_LOCK_UNLOCK);
        }

    next_page:
        heap_scan_next_buffer(scan, direction);
        if (!BufferIsValid(scan->current_buffer)) {
            end_of_scan(scan);
            return;
        }
        LockBuffer(scan->current_buffer, BUF_LOCK_SHARE);
        last = PageGetMaxOffsetNumber(BufferGetPage(scan->current_buffer));
        offset = forward ? FirstOffsetNumber : last;
    }
}

/* Page-at-a-time: rows come from the visible offsets collected per page; no lock held. */
static void
heap_scan_next_tuple_pagemode(HeapScanDescriptor scan, ScanDirection direction)
{
    HeapTuple tuple = &scan->current_tuple;
    Relation relation = scan->base.relation;
    bool forward = ScanDirectionIsForward(direction);
    int64 index;

    if (scan->inited && BufferIsValid(scan->current_buffer)) {
        index = (int64) scan->visible_index + (forward ? 1 : -1);
    } else {
        goto next_page;
    }

    for (;;) {
        {
            Page page = BufferGetPage(scan->current_buffer);
            for (; index >= 0 && index < (int64) scan->visible_count; index += forward ? 1 : -1) {
                fill_tuple(tuple, relation, page, scan->current_block,
                           scan->visible_offsets[index]);
                if (scan->base.key_count > 0 &&
                    !heap_scan_key_test(tuple, RelationGetDescr(relation), scan->base.key_count,
                                        scan->base.keys))
                    continue;
                scan->visible_index = (uint32) index;
                return;
            }
        }

    next_page:
        heap_scan_next_buffer(scan, direction);
        if (!BufferIsValid(scan->current_buffer)) {
            end_of_scan(scan);
            return;
        }
        heap_prepare_pagescan(&scan->base);
        index = forward ? 0 : (int64) scan->visible_count - 1;
    }
}

static void
heap_scan_step(HeapScanDescriptor scan, ScanDirection direction)
{
    if ((scan->base.flags & SCAN_ALLOW_PAGEMODE) != 0)
        heap_scan_next_tuple_pagemode(scan, direction);
    else
        heap_scan_next_tuple(scan, direction);
}

/* ----------------------------------------------------------------
 * Returning rows
 * ----------------------------------------------------------------
 */

HeapTuple
heap_getnext(TableScanDescriptor base, ScanDirection direction)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;

    if (base->relation->table_methods != GetHeapamTableAmRoutine())
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("only heap AM is supported"));
    if (TransactionIdIsValid(CheckXidAlive) && !bsysscan)
        elog(ERROR, "unexpected heap_getnext call during logical decoding");

    heap_scan_step(scan, direction);
    if (scan->current_tuple.data == nullptr)
        return nullptr;
    qzstat_count_heap_getnext(base->relation);
    return &scan->current_tuple;
}

bool
heap_getnextslot(TableScanDescriptor base, ScanDirection direction, TupleTableSlot *slot)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;

    heap_scan_step(scan, direction);
    if (scan->current_tuple.data == nullptr) {
        slot_clear(slot);
        return false;
    }
    qzstat_count_heap_getnext(base->relation);
    ExecStoreBufferHeapTuple(&scan->current_tuple, slot, scan->current_buffer);
    return true;
}

void
heap_set_tidrange(TableScanDescriptor base, ItemPointer min_tid, ItemPointer max_tid)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;

    if (scan->block_count == 0)
        return;
    ItemPointerData lowest;
    ItemPointerData highest;
    ItemPointerSet(&lowest, 0, FirstOffsetNumber);
    ItemPointerSet(&highest, scan->block_count - 1, MaxOffsetNumber);
    if (ItemPointerCompare(max_tid, &highest) < 0)
        highest = *max_tid;
    if (ItemPointerCompare(min_tid, &lowest) > 0)
        lowest = *min_tid;

    if (ItemPointerCompare(&highest, &lowest) < 0) {
        /* Nothing to scan. */
        heap_setscanlimits(base, 0, 0);
        return;
    }
    BlockNumber first = ItemPointerGetBlockNumberNoCheck(&lowest);
    heap_setscanlimits(base, first, ItemPointerGetBlockNumberNoCheck(&highest) - first + 1);
    base->kind_state.tid_range.min_tid = lowest;
    base->kind_state.tid_range.max_tid = highest;
}

bool
heap_getnextslot_tidrange(TableScanDescriptor base, ScanDirection direction,
                          TupleTableSlot *slot)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;
    const ItemPointerData *min_tid = &base->kind_state.tid_range.min_tid;
    const ItemPointerData *max_tid = &base->kind_state.tid_range.max_tid;

    for (;;) {
        heap_scan_step(scan, direction);
        if (scan->current_tuple.data == nullptr) {
            slot_clear(slot);
            return false;
        }
        /* Rows of the first and last block outside the range are skipped, or end the scan. */
        if (ItemPointerCompare(&scan->current_tuple.self, min_tid) < 0) {
            if (ScanDirectionIsBackward(direction)) {
                slot_clear(slot);
                return false;
            }
            continue;
        }
        if (ItemPointerCompare(&scan->current_tuple.self, max_tid) > 0) {
            if (ScanDirectionIsForward(direction)) {
                slot_clear(slot);
                return false;
            }
            continue;
        }
        qzstat_count_heap_getnext(base->relation);
        ExecStoreBufferHeapTuple(&scan->current_tuple, slot, scan->current_buffer);
        return true;
    }
}

/* ----------------------------------------------------------------
 * Single versions
 * ----------------------------------------------------------------
 */

bool
heap_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *out_buffer,
           bool keep_buffer)
{
    BlockNumber block = ItemPointerGetBlockNumberNoCheck(&tuple->self);
    OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(&tuple->self);
    Buffer buffer = ReadBuffer(relation, block);

    LockBuffer(buffer, BUF_LOCK_SHARE);
    Page page = BufferGetPage(buffer);
    if (offset < FirstOffsetNumber || offset > PageGetMaxOffsetNumber(page) ||
        !ItemIdIsNormal(PageGetItemId(page, offset))) {
        UnlockReleaseBuffer(buffer);
        *out_buffer = InvalidBuffer;
        tuple->data = nullptr;
        return false;
    }
    fill_tuple(tuple, relation, page, block, offset);
    bool visible = HeapTupleSatisfiesVisibility(tuple, snapshot, buffer);
    if (visible)
        PredicateLockTID(relation, &tuple->self, snapshot, HeapTupleHeaderGetXmin(tuple->data));
    HeapCheckForSerializableConflictOut(visible, relation, tuple, buffer, snapshot);
    LockBuffer(buffer, BUF_LOCK_UNLOCK);

    if (visible || keep_buffer) {
        *out_buffer = buffer;
        return visible;
    }
    ReleaseBuffer(buffer);
    *out_buffer = InvalidBuffer;
    tuple->data = nullptr;
    return false;
}

bool
heap_hot_search_buffer(ItemPointer tid, Relation relation, Buffer buffer, Snapshot snapshot,
                       HeapTuple tuple, bool *all_dead, bool first_call)
{
    Page page = BufferGetPage(buffer);
    BlockNumber block = ItemPointerGetBlockNumberNoCheck(tid);
    OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(tid);
    bool at_chain_start = first_call;
    bool skip = !first_call;
    TransactionId prior_xmax = InvalidTransactionId;
    VisibilityHorizonTest *horizon_test = nullptr;

    if (all_dead != nullptr)
        *all_dead = first_call;

    for (;;) {
        if (offset < FirstOffsetNumber || offset > PageGetMaxOffsetNumber(page))
            break;
        ItemId item = PageGetItemId(page, offset);
        if (!ItemIdIsNormal(item)) {
            /* A redirect is followed only from the chain's root. */
            if (ItemIdIsRedirected(item) && at_chain_start) {
                offset = (OffsetNumber) item->offset;
                at_chain_start = false;
                continue;
            }
            break;
        }

        fill_tuple(tuple, relation, page, block, offset);
        if (at_chain_start && HeapTupleHeaderIsHeapOnly(tuple->data))
            break;
        if (TransactionIdIsValid(prior_xmax) &&
            !TransactionIdEquals(prior_xmax, HeapTupleHeaderGetXmin(tuple->data)))
            break;

        if (!skip) {
            bool visible = HeapTupleSatisfiesVisibility(tuple, snapshot, buffer);
            HeapCheckForSerializableConflictOut(visible, relation, tuple, buffer, snapshot);
            if (visible) {
                ItemPointerSet(tid, block, offset);
                PredicateLockTID(relation, &tuple->self, snapshot,
                                 HeapTupleHeaderGetXmin(tuple->data));
                if (all_dead != nullptr)
                    *all_dead = false;
                return true;
            }
        }
        skip = false;

        if (all_dead != nullptr && *all_dead) {
            if (horizon_test == nullptr)
                horizon_test = GlobalVisTestFor(relation);
            if (!HeapTupleIsSurelyDead(tuple, horizon_test))
                *all_dead = false;
        }

        if (!HeapTupleHeaderIsHotUpdated(tuple->data))
            break;
        offset = ItemPointerGetOffsetNumberNoCheck(&tuple->data->ctid);
        at_chain_start = false;
        prior_xmax = (tuple->data->infomask & HEAP_XMAX_IS_MULTI) != 0
                         ? HeapTupleGetUpdateXid(tuple->data)
                         : tuple->data->xmax;
    }
    return false;
}

void
heap_get_latest_tid(TableScanDescriptor base, ItemPointer tid)
{
    Relation relation = base->relation;
    Snapshot snapshot = base->snapshot;
    ItemPointerData current = *tid;
    TransactionId prior_xmax = InvalidTransactionId;

    for (;;) {
        BlockNumber block = ItemPointerGetBlockNumberNoCheck(&current);
        OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(&current);
        Buffer buffer = ReadBuffer(relation, block);
        LockBuffer(buffer, BUF_LOCK_SHARE);
        Page page = BufferGetPage(buffer);

        if (offset < FirstOffsetNumber || offset > PageGetMaxOffsetNumber(page) ||
            !ItemIdIsNormal(PageGetItemId(page, offset))) {
            UnlockReleaseBuffer(buffer);
            return;
        }
        HeapTupleData tuple;
        fill_tuple(&tuple, relation, page, block, offset);
        if (TransactionIdIsValid(prior_xmax) &&
            !TransactionIdEquals(prior_xmax, HeapTupleHeaderGetXmin(tuple.data))) {
            UnlockReleaseBuffer(buffer);
            return;
        }
        bool visible = HeapTupleSatisfiesVisibility(&tuple, snapshot, buffer);
        HeapCheckForSerializableConflictOut(visible, relation, &tuple, buffer, snapshot);
        if (visible)
            *tid = current;

        const HeapTupleHeaderData *header = tuple.data;
        bool moved = ItemPointerGetBlockNumberNoCheck(&header->ctid) == MovedPartitionsBlockNumber &&
                     ItemPointerGetOffsetNumberNoCheck(&header->ctid) == MovedPartitionsOffsetNumber;
        if ((header->infomask & HEAP_XMAX_INVALID) != 0 || HeapTupleHeaderIsOnlyLocked(header) ||
            moved || ItemPointerEquals(&current, &header->ctid)) {
            UnlockReleaseBuffer(buffer);
            return;
        }
        current = header->ctid;
        prior_xmax = (header->infomask & HEAP_XMAX_IS_MULTI) != 0 ? HeapTupleGetUpdateXid(header)
                                                                  : header->xmax;
        UnlockReleaseBuffer(buffer);
    }
}

void
HeapCheckForSerializableConflictOut(bool visible, Relation relation, HeapTuple tuple,
                                    Buffer buffer, Snapshot snapshot)
{
    if (!CheckForSerializableConflictOutNeeded(relation, snapshot))
        return;

    TransactionId xid;
    switch (HeapTupleSatisfiesVacuum(tuple, TransactionXmin, buffer)) {
    case TupleDead:
        return;
    case TupleLive:
        if (visible)
            return;
        xid = HeapTupleHeaderGetXmin(tuple->data);
        break;
    case TupleRecentlyDead:
    case TupleDeleteInProgress:
        xid = visible ? ((tuple->data->infomask & HEAP_XMAX_IS_MULTI) != 0
                             ? HeapTupleGetUpdateXid(tuple->data)
                             : tuple->data->xmax)
                      : HeapTupleHeaderGetXmin(tuple->data);
        if (TransactionIdPrecedes(xid, TransactionXmin))
            return;
        break;
    case TupleInsertInProgress:
        xid = HeapTupleHeaderGetXmin(tuple->data);
        break;
    default:
        elog(ERROR, "unrecognized return value from HeapTupleSatisfiesVacuum: %u", 0u);
    }

    if (TransactionIdEquals(xid, GetTopTransactionIdIfAny()))
        return;
    xid = SubTransGetTopmostTransaction(xid);
    if (TransactionIdPrecedes(xid, TransactionXmin))
        return;
    CheckForSerializableConflictOut(relation, xid, snapshot);
}
