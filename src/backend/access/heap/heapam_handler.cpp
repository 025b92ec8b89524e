/*
 * heapam_handler.cpp
 *    The heap's table access-method routine table, and the thin adapters between the
 *    generic slot-based interface and the heap's row-level routines.
 *
 * The table is one static constant; slots the heap cannot serve yet are null and reached
 * only by operations that do not exist yet (storage creation and copying, vacuum, CLUSTER,
 * ANALYZE sampling, index validation, TABLESAMPLE).
 * Bitmap scans read their pages through a read stream fed by the bitmap.
 *
 * Invariant: every buffer pinned here is either handed to a slot (which keeps its own pin)
 * or released on every return path; errors leave pins to the resource owner.
 */
#include "norvex.h"

#include "access/heapam.h"
#include "access/heaptoast.h"
#include "access/tableam.h"
#include "access/multixact.h"
#include "access/relscan.h"
#include "catalog/catalog.h"
#include "catalog/index.h"
#include "catalog/storage.h"
#include "executor/tuptable.h"
#include "nodes/execnodes.h"
#include "nodes/qz_list.h"
#include "utils/backend_status.h"
#include "utils/memutils.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "qzstat.h"
#include "storage/bufmgr.h"
#include "storage/read_stream.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "utils/guc_vars.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/combocid.h"
#include "utils/snapmgr.h"

/* ----------------------------------------------------------------
 * Index fetches
 * ----------------------------------------------------------------
 */

typedef struct HeapIndexFetchData
{
    IndexFetchTableData base;
    Buffer current_buffer; /* pin of the last fetched TID's page, 0 when none */
} HeapIndexFetchData;

static const TTSOps *
heapam_slot_callbacks(Relation relation)
{
    return &TTSOpsBufferHeapTuple;
}

static IndexFetchDescriptor
heapam_index_fetch_begin(Relation relation)
{
    HeapIndexFetchData *fetch = (HeapIndexFetchData *) palloc0(sizeof(HeapIndexFetchData));
    fetch->base.relation = relation;
    return &fetch->base;
}

static void
heapam_index_fetch_reset(IndexFetchDescriptor base)
{
    HeapIndexFetchData *fetch = (HeapIndexFetchData *) base;
    if (BufferIsValid(fetch->current_buffer)) {
        ReleaseBuffer(fetch->current_buffer);
        fetch->current_buffer = InvalidBuffer;
    }
}

static void
heapam_index_fetch_end(IndexFetchDescriptor base)
{
    heapam_index_fetch_reset(base);
    pfree(base);
}

static bool
heapam_index_fetch_tuple(IndexFetchDescriptor base, ItemPointer tid, Snapshot snapshot,
                         TupleTableSlot *slot, bool *call_again, bool *all_dead)
{
    HeapIndexFetchData *fetch = (HeapIndexFetchData *) base;
    Relation relation = base->relation;
    BufferHeapSlot *buffer_slot = (BufferHeapSlot *) slot;

    if (!*call_again) {
        Buffer previous = fetch->current_buffer;
        fetch->current_buffer =
            ReleaseAndReadBuffer(previous, relation, ItemPointerGetBlockNumberNoCheck(tid));
        if (fetch->current_buffer != previous)
            heap_page_prune_opt(relation, fetch->current_buffer);
    }

    HeapTupleData tuple;
    LockBuffer(fetch->current_buffer, BUF_LOCK_SHARE);
    bool found = heap_hot_search_buffer(tid, relation, fetch->current_buffer, snapshot, &tuple,
                                        all_dead, !*call_again);
    tuple.self = *tid;
    LockBuffer(fetch->current_buffer, BUF_LOCK_UNLOCK);

    if (!found) {
        *call_again = false;
        return false;
    }
    /* Non-MVCC snapshots may see several members of one chain. */
    *call_again = !IsMVCCSnapshot(snapshot);
    slot->tableoid = RelationGetRelid(relation);
    ExecStoreBufferHeapTuple(&tuple, &buffer_slot->base.base, fetch->current_buffer);
    return true;
}

/* ----------------------------------------------------------------
 * Single versions
 * ----------------------------------------------------------------
 */

static bool
heapam_fetch_row_version(Relation relation, ItemPointer tid, Snapshot snapshot,
                         TupleTableSlot *slot)
{
    HeapTupleData tuple;
    Buffer buffer;

    tuple.self = *tid;
    if (!heap_fetch(relation, snapshot, &tuple, &buffer, false))
        return false;
    slot->tableoid = RelationGetRelid(relation);
    ExecStoreBufferHeapTuple(&tuple, slot, buffer);
    /* The slot took its own pin. */
    ReleaseBuffer(buffer);
    return true;
}

static bool
heapam_tuple_tid_valid(TableScanDescriptor base, ItemPointer tid)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;
    return ItemPointerGetOffsetNumberNoCheck(tid) != InvalidOffsetNumber &&
           ItemPointerGetBlockNumberNoCheck(tid) < scan->block_count;
}

static bool
heapam_tuple_satisfies_snapshot(Relation relation, TupleTableSlot *slot, Snapshot snapshot)
{
    BufferHeapSlot *buffer_slot = (BufferHeapSlot *) slot;

    LockBuffer(buffer_slot->buffer, BUF_LOCK_SHARE);
    bool visible =
        HeapTupleSatisfiesVisibility(buffer_slot->base.tuple, snapshot, buffer_slot->buffer);
    LockBuffer(buffer_slot->buffer, BUF_LOCK_UNLOCK);
    return visible;
}

/* ----------------------------------------------------------------
 * Inserts
 * ----------------------------------------------------------------
 */

static void
heapam_tuple_insert(Relation relation, TupleTableSlot *slot, CommandId cid, int options,
                    BulkInsertState bulk_state)
{
    bool should_free;
    HeapTuple tuple = ExecFetchSlotHeapTuple(slot, false, &should_free);

    slot->tableoid = RelationGetRelid(relation);
    tuple->table_oid = slot->tableoid;
    heap_insert(relation, tuple, cid, options, bulk_state);
    slot->tid = tuple->self;
    if (should_free)
        heap_freetuple(tuple);
}

static void
heapam_tuple_insert_speculative(Relation relation, TupleTableSlot *slot, CommandId cid,
                                int options, BulkInsertState bulk_state, uint32 speculative_token)
{
    bool should_free;
    HeapTuple tuple = ExecFetchSlotHeapTuple(slot, false, &should_free);

    slot->tableoid = RelationGetRelid(relation);
    tuple->table_oid = slot->tableoid;
    /* The ctid carries the token until the insertion is confirmed. */
    ItemPointerSet(&tuple->data->ctid, speculative_token, SpecTokenOffsetNumber);
    heap_insert(relation, tuple, cid, options | INSERT_SPECULATIVE, bulk_state);
    slot->tid = tuple->self;
    if (should_free)
        heap_freetuple(tuple);
}

static void
heapam_tuple_complete_speculative(Relation relation, TupleTableSlot *slot,
                                  uint32 speculative_token, bool succeeded)
{
    if (succeeded)
        heap_finish_speculative(relation, &slot->tid);
    else
        heap_abort_speculative(relation, &slot->tid);
}

/* ----------------------------------------------------------------
 * Deletes, updates and row locks
 * ----------------------------------------------------------------
 */

/* The version's updater: through its multixact when it has one. */
static TransactionId
update_xid_or_raw(const HeapTupleHeaderData *header)
{
    if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0)
        return HeapTupleGetUpdateXid(header);
    return header->xmax;
}

/* ----------------------------------------------------------------
 * Index builds
 * ----------------------------------------------------------------
 */

/* Progress parameters of index builds: blocks to scan and blocks scanned. */
#define INDEX_BUILD_PROGRESS_BLOCKS_TOTAL 15
#define INDEX_BUILD_PROGRESS_BLOCKS_DONE 16

/* Blocks of the scan passed so far, counting a wrapped synchronised start. */
static BlockNumber
index_build_blocks_done(HeapScanDescriptor hscan)
{
    if (hscan->current_block == InvalidBlockNumber)
        return 0;
    BlockNumber start = hscan->start_block;
    if (hscan->current_block > start)
        return hscan->current_block - start;
    return hscan->current_block + hscan->block_count - start;
}

/*
 * Feeds every row that belongs in the new index to the callback. With the "any" snapshot
 * each version is judged against the oldest transaction still running, so that versions
 * some snapshot may still see are indexed too (not counted as alive) and rows of
 * transactions in progress are waited for when uniqueness must be checked. Heap-only
 * versions are indexed under the TID of their chain's root, where an index scan starts.
 */
static double
heapam_index_build_range_scan(Relation table, Relation index, IndexInfo *index_info,
                              bool allow_sync, bool any_visible, bool progress,
                              BlockNumber start_block, BlockNumber block_count,
                              IndexBuildCallback callback, void *callback_state,
                              TableScanDescriptor scan)
{
    bool checking_uniqueness = index_info->unique;
    bool is_system = IsSystemRelation(table);
    double rows = 0;
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    OffsetNumber root_offsets[MaxHeapTuplesPerPage];
    BlockNumber root_block = InvalidBlockNumber;
    BlockNumber previous_done = InvalidBlockNumber;
    Snapshot snapshot;
    bool need_unregister = false;

    if (index_info->expressions != NIL || index_info->predicate != NIL)
        elog(ERROR, "index expressions are not supported yet");

    MemoryContext row_context = AllocSetContextCreate(CurrentMemoryContext,
                                                      "index build row", MEMCTX_SIZES_DEFAULT);
    TupleTableSlot *slot = table_slot_create(table, nullptr);

    TransactionId oldest_xmin = InvalidTransactionId;
    if (!IsBootstrapProcessingMode() && !index_info->concurrent)
        oldest_xmin = GetOldestNonRemovableTransactionId(table);

    if (scan == nullptr) {
        if (TransactionIdIsValid(oldest_xmin)) {
            snapshot = SnapshotAny;
        } else {
            snapshot = RegisterSnapshot(GetTransactionSnapshot());
            need_unregister = true;
        }
        uint32 flags = SCAN_SEQUENTIAL | SCAN_ALLOW_STRATEGY | SCAN_ALLOW_PAGEMODE;
        if (allow_sync)
            flags |= SCAN_ALLOW_SYNC;
        scan = heap_beginscan(table, snapshot, 0, nullptr, nullptr, flags);
    } else {
        snapshot = scan->snapshot;
    }
    HeapScanDescriptor hscan = (HeapScanDescriptor) scan;

    if (progress) {
        BlockNumber total = hscan->block_count;
        if (scan->parallel_scan != nullptr)
            total = ((ParallelBlockTableScanDescData *) scan->parallel_scan)->block_count;
        qzstat_progress_update_param(INDEX_BUILD_PROGRESS_BLOCKS_TOTAL, total);
    }
    if (!allow_sync)
        heap_setscanlimits(scan, start_block, block_count);

    HeapTuple heap_tuple;
    while ((heap_tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        CHECK_FOR_INTERRUPTS();

        if (progress) {
            BlockNumber done = index_build_blocks_done(hscan);
            if (done != previous_done) {
                qzstat_progress_update_param(INDEX_BUILD_PROGRESS_BLOCKS_DONE, done);
                previous_done = done;
            }
        }

        /* The root map is computed under the pin that keeps pruning away from the page. */
        if (hscan->current_block != root_block) {
            LockBuffer(hscan->current_buffer, BUF_LOCK_SHARE);
            heap_get_root_tuples(BufferGetPage(hscan->current_buffer), root_offsets);
            LockBuffer(hscan->current_buffer, BUF_LOCK_UNLOCK);
            root_block = hscan->current_block;
        }

        bool tuple_is_alive;
        if (snapshot == SnapshotAny) {
            bool index_it = false;
            for (;;) {
                HeapTupleHeaderData *header = heap_tuple->data;
                TransactionId xwait;
                LockBuffer(hscan->current_buffer, BUF_LOCK_SHARE);
                HeapTupleVacuumStatus status =
                    HeapTupleSatisfiesVacuum(heap_tuple, oldest_xmin, hscan->current_buffer);
                bool hot_updated = HeapTupleHeaderIsHotUpdated(header);
                switch (status) {
                    case TupleDead:
                        index_it = false;
                        tuple_is_alive = false;
                        break;
                    case TupleLive:
                        index_it = true;
                        tuple_is_alive = true;
                        rows += 1;
                        break;
                    case TupleRecentlyDead:
                        /* Its successor in the chain gets the entry; the chain is broken. */
                        if (hot_updated) {
                            index_it = false;
                            index_info->broken_hot_chain = true;
                        } else {
                            index_it = true;
                        }
                        tuple_is_alive = false;
                        break;
                    case TupleInsertInProgress:
                        index_it = true;
                        tuple_is_alive = true;
                        if (any_visible) {
                            rows += 1;
                            break;
                        }
                        xwait = HeapTupleHeaderGetXmin(header);
                        if (TransactionIdIsCurrentTransactionId(xwait)) {
                            rows += 1;
                            break;
                        }
                        if (!is_system)
                            elog(WARNING, "concurrent insert in progress within table \"%s\"",
                                 RelationGetRelationName(table));
                        if (checking_uniqueness) {
                            LockBuffer(hscan->current_buffer, BUF_LOCK_UNLOCK);
                            XactLockTableWait(xwait, table, &heap_tuple->self,
                                              XLTW_InsertIndexUnique);
                            CHECK_FOR_INTERRUPTS();
                            continue;
                        }
                        break;
                    case TupleDeleteInProgress:
                        tuple_is_alive = false;
                        if (any_visible) {
                            index_it = true;
                            rows += 1;
                            break;
                        }
                        xwait = update_xid_or_raw(header);
                        if (TransactionIdIsCurrentTransactionId(xwait)) {
                            index_it = !hot_updated;
                            if (hot_updated)
                                index_info->broken_hot_chain = true;
                            break;
                        }
                        if (!is_system)
                            elog(WARNING, "concurrent delete in progress within table \"%s\"",
                                 RelationGetRelationName(table));
                        if (checking_uniqueness || hot_updated) {
                            LockBuffer(hscan->current_buffer, BUF_LOCK_UNLOCK);
                            XactLockTableWait(xwait, table, &heap_tuple->self,
                                              XLTW_InsertIndexUnique);
                            CHECK_FOR_INTERRUPTS();
                            continue;
                        }
                        index_it = true;
                        rows += 1;
                        break;
                    default:
                        LockBuffer(hscan->current_buffer, BUF_LOCK_UNLOCK);
                        elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
                }
                LockBuffer(hscan->current_buffer, BUF_LOCK_UNLOCK);
                break;
            }
            if (!index_it)
                continue;
        } else {
            tuple_is_alive = true;
            rows += 1;
        }

        MemoryContextReset(row_context);
        MemoryContext old = MemoryContextSwitchTo(row_context);
        ExecStoreBufferHeapTuple(heap_tuple, slot, hscan->current_buffer);
        FormIndexDatum(index_info, slot, nullptr, values, isnull);

        if (HeapTupleHeaderIsHeapOnly(heap_tuple->data)) {
            OffsetNumber offnum = ItemPointerGetOffsetNumberNoCheck(&heap_tuple->self);
            BlockNumber block = ItemPointerGetBlockNumberNoCheck(&heap_tuple->self);
            /* Under a weaker lock the chain may have grown since the map was made. */
            if (root_offsets[offnum - 1] == 0) {
                LockBuffer(hscan->current_buffer, BUF_LOCK_SHARE);
                heap_get_root_tuples(BufferGetPage(hscan->current_buffer), root_offsets);
                LockBuffer(hscan->current_buffer, BUF_LOCK_UNLOCK);
            }
            OffsetNumber root = root_offsets[offnum - 1];
            if (root < FirstOffsetNumber || root > MaxHeapTuplesPerPage)
                ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg_internal("failed to find parent tuple for heap-only tuple at "
                                        "(%u,%u) in table \"%s\"",
                                        block, offnum, RelationGetRelationName(table)));
            ItemPointerData tid;
            ItemPointerSet(&tid, block, root);
            callback(index, &tid, values, isnull, tuple_is_alive, callback_state);
        } else {
            callback(index, &heap_tuple->self, values, isnull, tuple_is_alive, callback_state);
        }
        MemoryContextSwitchTo(old);
    }

    if (progress)
        qzstat_progress_update_param(INDEX_BUILD_PROGRESS_BLOCKS_DONE, hscan->block_count);
    table_endscan(scan);
    if (need_unregister)
        UnregisterSnapshot(snapshot);
    ExecDropSingleTupleTableSlot(slot);
    MemoryContextDelete(row_context);
    index_info->expression_states = NIL;
    index_info->predicate_state = nullptr;
    return rows;
}

static TableModifyResult
heapam_tuple_delete(Relation relation, ItemPointer tid, CommandId cid, Snapshot snapshot,
                    Snapshot crosscheck, bool wait, TableModifyFailure *failure,
                    bool changing_partition)
{
    return heap_delete(relation, tid, cid, crosscheck, wait, failure, changing_partition);
}

static TableModifyResult
heapam_tuple_update(Relation relation, ItemPointer old_tid, TupleTableSlot *slot, CommandId cid,
                    Snapshot snapshot, Snapshot crosscheck, bool wait,
                    TableModifyFailure *failure, TupleLockMode *lock_mode,
                    IndexUpdateNeed *update_indexes)
{
    bool should_free;
    HeapTuple tuple = ExecFetchSlotHeapTuple(slot, true, &should_free);

    slot->tableoid = RelationGetRelid(relation);
    tuple->table_oid = slot->tableoid;
    TableModifyResult result = heap_update(relation, old_tid, tuple, cid, crosscheck, wait,
                                           failure, lock_mode, update_indexes);
    slot->tid = tuple->self;
    if (result != ModifyOk)
        *update_indexes = IndexUpdateNone;
    if (should_free)
        heap_freetuple(tuple);
    return result;
}

static TableModifyResult
heapam_tuple_lock(Relation relation, ItemPointer tid, Snapshot snapshot, TupleTableSlot *slot,
                  CommandId cid, TupleLockMode mode, TupleWaitPolicy wait_policy, uint8 flags,
                  TableModifyFailure *failure)
{
    HeapTupleData tuple_data;
    HeapTuple tuple = &tuple_data;
    bool follow_updates = (flags & TUPLE_LOCK_FLAG_LOCK_UPDATE_IN_PROGRESS) != 0;
    Buffer buffer;

    failure->traversed = false;
    tuple->self = *tid;
    TableModifyResult result = heap_lock_tuple(relation, tuple, cid, mode, wait_policy,
                                               follow_updates, &buffer, failure);
    while (result == ModifyUpdated && (flags & TUPLE_LOCK_FLAG_FIND_LAST_VERSION) != 0) {
        ReleaseBuffer(buffer);
        if (ItemPointerEquals(&failure->ctid, &tuple->self))
            return ModifyDeleted;
        ItemPointerData next = failure->ctid;
        TransactionId prior_xmax = failure->xmax;
        failure->traversed = true;
        SnapshotData dirty;
        InitDirtySnapshot(dirty);

        /* The newest version the dirty snapshot sees along the chain, pinned in buffer. */
        HeapTupleData version;
        for (;;) {
            if (ItemPointerGetBlockNumberNoCheck(&next) == MovedPartitionsBlockNumber &&
                ItemPointerGetOffsetNumberNoCheck(&next) == MovedPartitionsOffsetNumber)
                ereport(ERROR, errcode(ERRCODE_SERIALIZATION_FAILURE),
                        errmsg("tuple to be locked was already moved to another partition due "
                               "to concurrent update"));
            version.self = next;
            if (heap_fetch(relation, &dirty, &version, &buffer, true)) {
                if (!TransactionIdEquals(HeapTupleHeaderGetXmin(version.data), prior_xmax)) {
                    ReleaseBuffer(buffer);
                    return ModifyDeleted;
                }
                if (TransactionIdIsValid(dirty.xmin))
                    ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                            errmsg("t_xmin %u is uncommitted in tuple (%u,%u) to be updated in "
                                   "table \"%s\"",
                                   dirty.xmin, ItemPointerGetBlockNumberNoCheck(&version.self),
                                   ItemPointerGetOffsetNumberNoCheck(&version.self),
                                   RelationGetRelationName(relation)));
                if (TransactionIdIsValid(dirty.xmax)) {
                    ReleaseBuffer(buffer);
                    switch (wait_policy) {
                    case TupleWaitBlock:
                        XactLockTableWait(dirty.xmax, relation, &version.self, XLTW_FetchUpdated);
                        break;
                    case TupleWaitSkip:
                        if (!ConditionalXactLockTableWait(dirty.xmax, false))
                            return ModifyWouldBlock;
                        break;
                    case TupleWaitError:
                        if (!ConditionalXactLockTableWait(dirty.xmax, log_lock_failures))
                            ereport(ERROR, errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                                    errmsg("could not obtain lock on row in relation \"%s\"",
                                           RelationGetRelationName(relation)));
                        break;
                    }
                    continue;
                }
                break;
            }
            if (version.data == nullptr)
                return ModifyDeleted;
            if (TransactionIdEquals(HeapTupleHeaderGetXmin(version.data), prior_xmax) &&
                !ItemPointerEquals(&version.self, &version.data->ctid)) {
                next = version.data->ctid;
                prior_xmax = update_xid_or_raw(version.data);
                ReleaseBuffer(buffer);
                continue;
            }
            ReleaseBuffer(buffer);
            return ModifyDeleted;
        }

        /* A later command of this transaction created it. */
        if (TransactionIdIsCurrentTransactionId(prior_xmax) &&
            HeapTupleHeaderGetCmin(version.data) >= cid) {
            failure->xmax = prior_xmax;
            failure->cmax = HeapTupleHeaderGetCmin(version.data);
            ReleaseBuffer(buffer);
            return ModifySelfModified;
        }
        ReleaseBuffer(buffer);
        tuple->self = next;
        result = heap_lock_tuple(relation, tuple, cid, mode, wait_policy, follow_updates, &buffer,
                                 failure);
    }

    slot->tableoid = RelationGetRelid(relation);
    tuple->table_oid = slot->tableoid;
    ExecStoreBufferHeapTuple(tuple, slot, buffer);
    /* The slot took its own pin. */
    ReleaseBuffer(buffer);
    return result;
}

/* ----------------------------------------------------------------
 * Bitmap scans
 * ----------------------------------------------------------------
 */

/*
 * Moves the scan to the bitmap's next page and records which of its rows the snapshot sees
 * in visible_offsets; false when the bitmap is exhausted.
 */
static bool
heapam_bitmap_next_block(HeapScanDescriptor scan, bool *recheck, uint64 *lossy_pages,
                         uint64 *exact_pages)
{
    Relation relation = scan->base.relation;
    Snapshot snapshot = scan->base.snapshot;

    scan->visible_index = 0;
    scan->visible_count = 0;
    if (BufferIsValid(scan->current_buffer)) {
        ReleaseBuffer(scan->current_buffer);
        scan->current_buffer = InvalidBuffer;
    }

    /* The stream reads the bitmap's pages ahead; each comes with its bitmap entry. */
    void *per_buffer_data;
    Buffer buffer = read_stream_next_buffer(scan->read_stream, &per_buffer_data);
    if (!BufferIsValid(buffer))
        return false;
    const TidBitmapPageResult &entry = *(const TidBitmapPageResult *) per_buffer_data;
    OffsetNumber offsets[MaxHeapTuplesPerPage];
    int32 listed = entry.lossy ? -1 : tbm_extract_page_tuple(&entry, offsets, MaxHeapTuplesPerPage);
    *recheck = entry.recheck;

    scan->current_buffer = buffer;
    scan->current_block = entry.blockno;
    heap_page_prune_opt(relation, buffer);
    LockBuffer(buffer, BUF_LOCK_SHARE);
    Page page = BufferGetPage(buffer);
    uint32 count = 0;

    if (!entry.lossy) {
        for (int32 i = 0; i < listed; i++) {
            ItemPointerData tid;
            ItemPointerSet(&tid, entry.blockno, offsets[i]);
            HeapTupleData tuple;
            if (heap_hot_search_buffer(&tid, relation, buffer, snapshot, &tuple, nullptr, true))
                scan->visible_offsets[count++] = ItemPointerGetOffsetNumberNoCheck(&tid);
        }
    } else {
        for (OffsetNumber offset = FirstOffsetNumber; offset <= PageGetMaxOffsetNumber(page);
             offset++) {
            ItemId item = PageGetItemId(page, offset);
            if (!ItemIdIsNormal(item))
                continue;
            HeapTupleData tuple;
            tuple.data = (HeapTupleHeader) PageGetItem(page, item);
            tuple.len = item->length;
            tuple.table_oid = RelationGetRelid(relation);
            ItemPointerSet(&tuple.self, entry.blockno, offset);
            bool visible = HeapTupleSatisfiesVisibility(&tuple, snapshot, buffer);
            if (visible) {
                scan->visible_offsets[count++] = offset;
                PredicateLockTID(relation, &tuple.self, snapshot,
                                 HeapTupleHeaderGetXmin(tuple.data));
            }
            HeapCheckForSerializableConflictOut(visible, relation, &tuple, buffer, snapshot);
        }
    }
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    scan->visible_count = count;
    if (entry.lossy)
        (*lossy_pages)++;
    else
        (*exact_pages)++;
    return true;
}

static bool
heapam_scan_bitmap_next_tuple(TableScanDescriptor base, TupleTableSlot *slot, bool *recheck,
                              uint64 *lossy_pages, uint64 *exact_pages)
{
    HeapScanDescriptor scan = (HeapScanDescriptor) base;

    /* A page with no visible rows is simply passed over. */
    while (scan->visible_index >= scan->visible_count) {
        if (!heapam_bitmap_next_block(scan, recheck, lossy_pages, exact_pages))
            return false;
    }
    Page page = BufferGetPage(scan->current_buffer);
    OffsetNumber offset = scan->visible_offsets[scan->visible_index++];
    ItemId item = PageGetItemId(page, offset);
    HeapTuple tuple = &scan->current_tuple;
    tuple->data = (HeapTupleHeader) PageGetItem(page, item);
    tuple->len = item->length;
    tuple->table_oid = RelationGetRelid(base->relation);
    ItemPointerSet(&tuple->self, scan->current_block, offset);
    qzstat_count_heap_fetch(base->relation);
    ExecStoreBufferHeapTuple(tuple, slot, scan->current_buffer);
    return true;
}

/* ----------------------------------------------------------------
 * Size
 * ----------------------------------------------------------------
 */

/* Per-row overhead (aligned header and line pointer) and usable bytes of a page. */
#define HEAP_OVERHEAD_BYTES_PER_TUPLE (MAXALIGN(SizeofHeapTupleHeader) + sizeof(ItemIdData))
#define HEAP_USABLE_BYTES_PER_PAGE (BLCKSZ - SizeOfPageHeaderData)

static void
heapam_estimate_rel_size(Relation relation, int32 *attr_widths, BlockNumber *pages,
                         double *tuples, double *all_visible_fraction)
{
    table_block_relation_estimate_size(relation, attr_widths, pages, tuples,
                                       all_visible_fraction, HEAP_OVERHEAD_BYTES_PER_TUPLE,
                                       HEAP_USABLE_BYTES_PER_PAGE);
}

static bool
heapam_relation_needs_toast_table(Relation relation)
{
    TupleDesc desc = RelationGetDescr(relation);
    int32 data_length = 0;
    bool maximum_unknown = false;
    bool has_toastable = false;

    for (int i = 0; i < desc->attribute_count; i++) {
        FormData_qz_attribute *attribute = TupleDescAttr(desc, i);
        if (attribute->attisdropped || attribute->attgenerated == 'v')
            continue;
        switch (attribute->attalign) {
        case 'i':
            data_length = TYPEALIGN(4, data_length);
            break;
        case 'd':
            data_length = TYPEALIGN(8, data_length);
            break;
        case 'c':
            break;
        default:
            data_length = TYPEALIGN(2, data_length);
            break;
        }
        if (attribute->attlen > 0) {
            data_length += attribute->attlen;
        } else {
            int32 maximum = type_maximum_size(attribute->atttypid, attribute->atttypmod);
            if (maximum < 0)
                maximum_unknown = true;
            else
                data_length += maximum;
            if (attribute->attstorage != 'p')
                has_toastable = true;
        }
    }
    if (!has_toastable)
        return false;
    if (maximum_unknown)
        return true;
    int32 header_length = SizeofHeapTupleHeader + BITMAPLEN(desc->attribute_count);
    return MAXALIGN(data_length) + MAXALIGN(header_length) > TOAST_TUPLE_THRESHOLD;
}

static Oid
heapam_relation_toast_am(Relation relation)
{
    return relation->class_row->relam;
}

/*
 * New storage for the relation: the main fork (removed if the transaction aborts) and, for
 * an unlogged table, an init fork that a crash restart copies over the main fork. No row
 * in the new files is older than the oldest running transaction.
 */
static void
heapam_relation_set_new_filelocator(Relation relation, const RelFileLocator *locator,
                                    char persistence, TransactionId *frozen_xid,
                                    MultiXactId *minimum_multixact)
{
    *frozen_xid = RecentXmin;
    *minimum_multixact = GetOldestMultiXactId();

    SMgrRelation storage = RelationCreateStorage(*locator, persistence, true);
    if (persistence == RELPERSISTENCE_UNLOGGED) {
        smgrcreate(storage, INIT_FORKNUM, false);
        log_smgrcreate(locator, INIT_FORKNUM);
    }
    smgrclose(storage);
}

/* Empties the table in place: no new file, and no way back if the transaction aborts. */
static void
heapam_relation_nontransactional_truncate(Relation relation)
{
    RelationTruncate(relation, 0);
}

/* ----------------------------------------------------------------
 * The routine table
 * ----------------------------------------------------------------
 */

static const TableAmRoutine heapam_methods = [] {
    TableAmRoutine methods = {};
    methods.type = T_TableAmRoutine;
    methods.slot_callbacks = heapam_slot_callbacks;
    methods.scan_begin = heap_beginscan;
    methods.scan_end = heap_endscan;
    methods.scan_rescan = heap_rescan;
    methods.scan_getnextslot = heap_getnextslot;
    methods.scan_set_tidrange = heap_set_tidrange;
    methods.scan_getnextslot_tidrange = heap_getnextslot_tidrange;
    methods.parallelscan_estimate = table_block_parallelscan_estimate;
    methods.parallelscan_initialize = table_block_parallelscan_initialize;
    methods.parallelscan_reinitialize = table_block_parallelscan_reinitialize;
    methods.index_fetch_begin = heapam_index_fetch_begin;
    methods.index_fetch_reset = heapam_index_fetch_reset;
    methods.index_fetch_end = heapam_index_fetch_end;
    methods.index_fetch_tuple = heapam_index_fetch_tuple;
    methods.tuple_fetch_row_version = heapam_fetch_row_version;
    methods.tuple_tid_valid = heapam_tuple_tid_valid;
    methods.tuple_get_latest_tid = heap_get_latest_tid;
    methods.tuple_satisfies_snapshot = heapam_tuple_satisfies_snapshot;
    methods.tuple_insert = heapam_tuple_insert;
    methods.tuple_insert_speculative = heapam_tuple_insert_speculative;
    methods.tuple_complete_speculative = heapam_tuple_complete_speculative;
    methods.multi_insert = heap_multi_insert;
    methods.tuple_delete = heapam_tuple_delete;
    methods.tuple_update = heapam_tuple_update;
    methods.tuple_lock = heapam_tuple_lock;
    methods.relation_set_new_filelocator = heapam_relation_set_new_filelocator;
    methods.relation_nontransactional_truncate = heapam_relation_nontransactional_truncate;
    methods.relation_size = table_block_relation_size;
    methods.relation_needs_toast_table = heapam_relation_needs_toast_table;
    methods.relation_toast_am = heapam_relation_toast_am;
    methods.relation_fetch_toast_slice = heap_fetch_toast_slice;
    methods.relation_estimate_size = heapam_estimate_rel_size;
    methods.scan_bitmap_next_tuple = heapam_scan_bitmap_next_tuple;
    methods.index_build_range_scan = heapam_index_build_range_scan;
    return methods;
}();

const TableAmRoutine *
GetHeapamTableAmRoutine(void)
{
    return &heapam_methods;
}

Datum
heap_tableam_handler(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_POINTER(&heapam_methods);
}
