/*
 * heapam.cpp
 *    The heap's row-level operations: inserting row versions one at a time and in batches,
 *    and the log records that describe them.
 *
 * An insert prepares the header (transaction fields, command id), finds a page with room
 * (hio.cpp), and, in one critical section, places the version, clears the page's
 * all-visible state and writes the log record whose position becomes the page's LSN.
 *
 * Invariants:
 *  - everything that can fail (finding a page, pinning map pages, the row-size check)
 *    happens before the critical section: an error inside it is a panic;
 *  - a page loses its all-visible flag together with its map bits, under the page lock;
 *  - the log record of a change is inserted before the page lock is released, and replay
 *    rebuilds the page from it exactly (up to heap_mask).
 *
 * PLACEHOLDER for the in-place update of catalog rows, which is built with row updates: no
 * catalog row can be locked for an in-place update yet.
 * PLACEHOLDER for the updates and deletions of catalog rows (simple_heap_update and
 * simple_heap_delete), built with row updates: they raise an error.
 */
#include "norvex.h"

#include "access/heapam_xlog.h"
#include "access/heaptoast.h"
#include "access/hio.h"
#include "access/parallel.h"
#include "access/reloptions.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "catalog/catalog.h"
#include "miscadmin.h"
#include "qzstat.h"
#include "storage/bufmgr.h"
#include "storage/predicate.h"
#include "utils/combocid.h"
#include "utils/guc_vars.h"
#include "utils/inval.h"

/* ----------------------------------------------------------------
 * Which relations log what
 * ----------------------------------------------------------------
 */

static bool
relation_is_user_catalog_table(Relation relation)
{
    char relkind = relation->class_row->relkind;
    return (relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW) &&
           relation->storage_options != nullptr &&
           ((const StandardRelOptions *) relation->storage_options)->user_catalog_table;
}

bool
RelationIsAccessibleInLogicalDecoding(Relation relation)
{
    return wal_level >= WAL_LEVEL_LOGICAL && RelationNeedsWAL(relation) &&
           (IsCatalogRelationOid(RelationGetRelid(relation)) ||
            relation_is_user_catalog_table(relation));
}

bool
RelationIsLogicallyLogged(Relation relation)
{
    return wal_level >= WAL_LEVEL_LOGICAL &&
           relation->class_row->relpersistence == RELPERSISTENCE_PERMANENT &&
           relation->class_row->relkind != RELKIND_FOREIGN_TABLE &&
           !IsCatalogRelationOid(RelationGetRelid(relation));
}

/* ----------------------------------------------------------------
 * Preparing a new version
 * ----------------------------------------------------------------
 */

HeapTuple
heap_prepare_insert(Relation relation, HeapTuple tuple, TransactionId xid, CommandId cid,
                    int options)
{
    if (ParallelWorkerNumber >= 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot insert tuples in a parallel worker"));

    HeapTupleHeaderData *header = tuple->data;
    header->infomask &= (uint16) ~HEAP_XACT_MASK;
    header->infomask2 &= (uint16) ~HEAP2_XACT_MASK;
    header->infomask |= HEAP_XMAX_INVALID;
    header->xmin = xid;
    if ((options & INSERT_FROZEN) != 0)
        header->infomask |= HEAP_XMIN_FROZEN;
    header->cid = cid;
    header->xmax = InvalidTransactionId;
    tuple->table_oid = RelationGetRelid(relation);

    char relkind = relation->class_row->relkind;
    if ((relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW) &&
        (HeapTupleHasExternal(tuple) || tuple->len > TOAST_TUPLE_THRESHOLD))
        return heap_toast_insert_or_update(relation, tuple, nullptr, options);
    return tuple;
}

/* ----------------------------------------------------------------
 * Log records
 * ----------------------------------------------------------------
 */

XLogRecPtr
heap_log_new_command_ids(Relation relation, HeapTuple tuple)
{
    const HeapTupleHeaderData *header = tuple->data;
    xl_heap_new_cid record;

    record.top_xid = GetTopTransactionId();
    if ((header->infomask & HEAP_COMBOCID) != 0) {
        record.cmin = HeapTupleHeaderGetCmin(header);
        record.cmax = HeapTupleHeaderGetCmax(header);
        record.combocid = header->cid;
    } else {
        record.combocid = InvalidCommandId;
        bool only_locked = (header->infomask & HEAP_XMAX_INVALID) != 0 ||
                           (header->infomask & HEAP_XMAX_LOCK_ONLY) != 0 ||
                           (header->infomask & (HEAP_XMAX_IS_MULTI | HEAP_LOCK_MASK)) ==
                               HEAP_XMAX_EXCL_LOCK;
        if (only_locked) {
            record.cmin = header->cid;
            record.cmax = InvalidCommandId;
        } else {
            record.cmin = InvalidCommandId;
            record.cmax = header->cid;
        }
    }
    record.target_locator = relation->locator;
    record.target_tid = tuple->self;

    XLogBeginInsert();
    XLogRegisterData(&record, SizeOfHeapNewCid);
    return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_NEW_CID);
}

XLogRecPtr
log_heap_visible(Relation relation, Buffer heap_buffer, Buffer map_buffer,
                 TransactionId snapshot_conflict_horizon, uint8 flags)
{
    char data[SizeOfHeapVisible];
    uint8 logged_flags = flags;
    if (RelationIsAccessibleInLogicalDecoding(relation))
        logged_flags |= VISIBILITYMAP_XLOG_CATALOG_REL;
    memcpy(data, &snapshot_conflict_horizon, sizeof(TransactionId));
    data[4] = (char) logged_flags;

    XLogBeginInsert();
    XLogRegisterData(data, SizeOfHeapVisible);
    XLogRegisterBuffer(0, map_buffer, 0);
    if (BufferIsValid(heap_buffer)) {
        uint8 heap_flags = REGBLK_STANDARD;
        if (!XLogHintBitIsNeeded())
            heap_flags |= REGBLK_NO_IMAGE;
        XLogRegisterBuffer(1, heap_buffer, heap_flags);
    }
    return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_VISIBLE);
}

/* The fragment header of a stored tuple: the two flag words and hoff. */
static void
fill_fragment_header(const HeapTupleHeaderData *header, xl_heap_header *fragment)
{
    fragment->infomask2 = header->infomask2;
    fragment->infomask = header->infomask;
    fragment->hoff = header->hoff;
}

static XLogRecPtr
log_heap_insert(Relation relation, Buffer buffer, HeapTuple tuple, int options,
                bool all_visible_cleared)
{
    Page page = BufferGetPage(buffer);
    OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(&tuple->self);
    uint8 info = XLOG_HEAP_INSERT;
    uint8 buffer_flags = REGBLK_STANDARD;
    uint8 flags = 0;

    if (RelationIsAccessibleInLogicalDecoding(relation))
        heap_log_new_command_ids(relation, tuple);

    /* The only tuple of a fresh page: replay rebuilds the page instead of reading it. */
    if (offset == FirstOffsetNumber && PageGetMaxOffsetNumber(page) == FirstOffsetNumber) {
        info |= XLOG_HEAP_INIT_PAGE;
        buffer_flags |= REGBLK_WILL_INIT;
    }
    if (all_visible_cleared)
        flags |= XLH_INSERT_ALL_VISIBLE_CLEARED;
    if ((options & INSERT_SPECULATIVE) != 0)
        flags |= XLH_INSERT_IS_SPECULATIVE;
    if (RelationIsLogicallyLogged(relation) && (options & INSERT_NO_LOGICAL) == 0) {
        flags |= XLH_INSERT_CONTAINS_NEW_TUPLE;
        buffer_flags |= REGBLK_KEEP_DATA;
        if (relation->class_row->relkind == RELKIND_TOASTVALUE)
            flags |= XLH_INSERT_ON_TOAST_RELATION;
    }

    char main_data[SizeOfHeapInsert];
    memcpy(main_data, &offset, sizeof(OffsetNumber));
    main_data[2] = (char) flags;
    char fragment[SizeOfHeapHeader];
    xl_heap_header header;
    fill_fragment_header(tuple->data, &header);
    memcpy(fragment, &header.infomask2, 2);
    memcpy(fragment + 2, &header.infomask, 2);
    fragment[4] = (char) header.hoff;

    XLogBeginInsert();
    XLogRegisterData(main_data, SizeOfHeapInsert);
    XLogRegisterBuffer(0, buffer, buffer_flags);
    XLogRegisterBufData(0, fragment, SizeOfHeapHeader);
    XLogRegisterBufData(0, (char *) tuple->data + SizeofHeapTupleHeader,
                        tuple->len - SizeofHeapTupleHeader);
    XLogSetRecordFlags(XLREC_INCLUDE_ORIGIN);
    return XLogInsert(RM_HEAP_ID, info);
}

/* ----------------------------------------------------------------
 * Single inserts
 * ----------------------------------------------------------------
 */

void
heap_insert(Relation relation, HeapTuple tuple, CommandId cid, int options,
            BulkInsertState bulk_state)
{
    TransactionId xid = GetCurrentTransactionId();
    HeapTuple stored = heap_prepare_insert(relation, tuple, xid, cid, options);
    Buffer vm_buffer = InvalidBuffer;

    Buffer buffer = RelationGetBufferForTuple(relation, stored->len, InvalidBuffer, options,
                                              bulk_state, &vm_buffer, nullptr, 0);
    /* A new row only meets relation-level predicate locks. */
    CheckForSerializableConflictIn(relation, nullptr, InvalidBlockNumber);

    START_CRIT_SECTION();
    RelationPutHeapTuple(relation, buffer, stored, (options & INSERT_SPECULATIVE) != 0);
    bool all_visible_cleared = false;
    Page page = BufferGetPage(buffer);
    if (PageIsAllVisible(page)) {
        all_visible_cleared = true;
        PageClearAllVisible(page);
        visibilitymap_clear(relation, ItemPointerGetBlockNumberNoCheck(&stored->self),
                            vm_buffer, VISIBILITYMAP_VALID_BITS);
    }
    MarkBufferDirty(buffer);
    if (RelationNeedsWAL(relation)) {
        XLogRecPtr lsn = log_heap_insert(relation, buffer, stored, options, all_visible_cleared);
        PageSetLSN(page, lsn);
    }
    END_CRIT_SECTION();

    UnlockReleaseBuffer(buffer);
    if (BufferIsValid(vm_buffer))
        ReleaseBuffer(vm_buffer);

    CacheInvalidateHeapTuple(relation, stored, nullptr);
    qzstat_count_heap_insert(relation, 1);

    if (stored != tuple) {
        tuple->self = stored->self;
        heap_freetuple(stored);
    }
}

void
simple_heap_insert(Relation relation, HeapTuple tuple)
{
    heap_insert(relation, tuple, GetCurrentCommandId(true), 0, nullptr);
}

/* ----------------------------------------------------------------
 * Multi-insert
 * ----------------------------------------------------------------
 */

/* Pages the tuples from first on need, each page filled up to the reserve. */
static int
pages_needed(HeapTuple *tuples, int first, int count, Size reserve)
{
    Size page_room = BLCKSZ - SizeOfPageHeaderData - reserve;
    Size available = page_room;
    int pages = 1;
    for (int i = first; i < count; i++) {
        Size size = MAXALIGN(tuples[i]->len) + sizeof(ItemIdData);
        if (available < size) {
            pages++;
            available = page_room;
        }
        available -= size;
    }
    return pages;
}

/* Appends bytes to a growing block-data area. */
static void
append_bytes(char *area, Size *used, const void *bytes, Size length)
{
    memcpy(area + *used, bytes, length);
    *used += length;
}

static XLogRecPtr
log_heap_multi_insert(Buffer buffer, HeapTuple *tuples, int first, int placed, uint8 flags,
                      bool starting_empty, bool need_tuple_data, char *scratch)
{
    Size main_length = SizeOfHeapMultiInsert;
    char *main_data = scratch;
    uint16 ntuples = (uint16) placed;
    main_data[0] = (char) flags;
    main_data[1] = 0;
    memcpy(main_data + 2, &ntuples, sizeof(uint16));
    if (!starting_empty) {
        for (int i = 0; i < placed; i++) {
            OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(&tuples[first + i]->self);
            memcpy(main_data + main_length, &offset, sizeof(OffsetNumber));
            main_length += sizeof(OffsetNumber);
        }
    }

    /* Block data: each entry at an even offset. */
    char *block_data = scratch + MAXALIGN(main_length);
    Size block_length = 0;
    for (int i = 0; i < placed; i++) {
        const HeapTupleHeaderData *header = tuples[first + i]->data;
        if (block_length % 2 != 0)
            block_data[block_length++] = 0;
        uint16 data_length = (uint16) (tuples[first + i]->len - SizeofHeapTupleHeader);
        append_bytes(block_data, &block_length, &data_length, sizeof(uint16));
        append_bytes(block_data, &block_length, &header->infomask2, sizeof(uint16));
        append_bytes(block_data, &block_length, &header->infomask, sizeof(uint16));
        append_bytes(block_data, &block_length, &header->hoff, sizeof(uint8));
        append_bytes(block_data, &block_length, (const char *) header + SizeofHeapTupleHeader,
                     data_length);
    }

    uint8 buffer_flags = REGBLK_STANDARD;
    if (starting_empty)
        buffer_flags |= REGBLK_WILL_INIT;
    if (need_tuple_data)
        buffer_flags |= REGBLK_KEEP_DATA;

    XLogBeginInsert();
    XLogRegisterData(main_data, (uint32) main_length);
    XLogRegisterBuffer(0, buffer, buffer_flags);
    XLogRegisterBufData(0, block_data, (uint32) block_length);
    XLogSetRecordFlags(XLREC_INCLUDE_ORIGIN);
    uint8 info = XLOG_HEAP2_MULTI_INSERT;
    if (starting_empty)
        info |= XLOG_HEAP_INIT_PAGE;
    return XLogInsert(RM_HEAP2_ID, info);
}

void
heap_multi_insert(Relation relation, TupleTableSlot **slots, int count, CommandId cid,
                  int options, BulkInsertState bulk_state)
{
    TransactionId xid = GetCurrentTransactionId();
    bool need_wal = RelationNeedsWAL(relation);
    bool need_cids = RelationIsAccessibleInLogicalDecoding(relation);
    bool need_tuple_data = RelationIsLogicallyLogged(relation);
    Size reserve = RelationGetTargetPageFreeSpace(relation, HEAP_DEFAULT_FILLFACTOR);

    HeapTuple *tuples = (HeapTuple *) palloc(Max(count, 1) * sizeof(HeapTuple));
    for (int i = 0; i < count; i++) {
        HeapTuple tuple = ExecFetchSlotHeapTuple(slots[i], false, nullptr);
        slots[i]->tableoid = RelationGetRelid(relation);
        tuple->table_oid = slots[i]->tableoid;
        tuples[i] = heap_prepare_insert(relation, tuple, xid, cid, options);
    }

    CheckForSerializableConflictIn(relation, nullptr, InvalidBlockNumber);

    /* One page's record at most: main data, offsets, and a page of tuple bytes. */
    char *scratch = need_wal ? (char *) palloc(2 * BLCKSZ + MaxHeapTuplesPerPage * 12) : nullptr;
    Buffer vm_buffer = InvalidBuffer;
    int done = 0;
    int pages = 0;
    int pages_used = 0;
    bool previous_started_empty = false;

    while (done < count) {
        CHECK_FOR_INTERRUPTS();

        if (done == 0 || !previous_started_empty) {
            pages = pages_needed(tuples, done, count, reserve);
            pages_used = 0;
        } else {
            pages_used++;
        }

        Buffer buffer = RelationGetBufferForTuple(relation, tuples[done]->len, InvalidBuffer,
                                                  options, bulk_state, &vm_buffer, nullptr,
                                                  pages - pages_used);
        Page page = BufferGetPage(buffer);
        bool starting_empty = PageGetMaxOffsetNumber(page) == 0;
        bool all_frozen_set = starting_empty && (options & INSERT_FROZEN) != 0;

        START_CRIT_SECTION();
        int placed = 0;
        for (int i = done; i < count; i++) {
            if (i > done && PageGetHeapFreeSpace(page) < MAXALIGN(tuples[i]->len) + reserve)
                break;
            RelationPutHeapTuple(relation, buffer, tuples[i], false);
            if (need_wal && need_cids)
                heap_log_new_command_ids(relation, tuples[i]);
            placed++;
        }

        bool all_visible_cleared = false;
        if (PageIsAllVisible(page) && (options & INSERT_FROZEN) == 0) {
            all_visible_cleared = true;
            PageClearAllVisible(page);
            visibilitymap_clear(relation, BufferGetBlockNumber(buffer), vm_buffer,
                                VISIBILITYMAP_VALID_BITS);
        } else if (all_frozen_set) {
            PageSetAllVisible(page);
        }
        MarkBufferDirty(buffer);

        if (need_wal) {
            uint8 flags = 0;
            if (all_visible_cleared)
                flags |= XLH_INSERT_ALL_VISIBLE_CLEARED;
            if (all_frozen_set)
                flags |= XLH_INSERT_ALL_FROZEN_SET;
            if (need_tuple_data)
                flags |= XLH_INSERT_CONTAINS_NEW_TUPLE;
            if (done + placed == count)
                flags |= XLH_INSERT_LAST_IN_MULTI;
            XLogRecPtr lsn = log_heap_multi_insert(buffer, tuples, done, placed, flags,
                                                   starting_empty, need_tuple_data, scratch);
            PageSetLSN(page, lsn);
        }
        END_CRIT_SECTION();

        if (all_frozen_set)
            visibilitymap_set(relation, BufferGetBlockNumber(buffer), buffer, InvalidXLogRecPtr,
                              vm_buffer, InvalidTransactionId,
                              VISIBILITYMAP_ALL_VISIBLE | VISIBILITYMAP_ALL_FROZEN);

        UnlockReleaseBuffer(buffer);
        done += placed;
        previous_started_empty = starting_empty;
    }

    if (BufferIsValid(vm_buffer))
        ReleaseBuffer(vm_buffer);
    /* Now that every tuple is in, check again for readers that arrived meanwhile. */
    CheckForSerializableConflictIn(relation, nullptr, InvalidBlockNumber);
    if (IsCatalogRelationOid(RelationGetRelid(relation))) {
        for (int i = 0; i < count; i++)
            CacheInvalidateHeapTuple(relation, tuples[i], nullptr);
    }
    for (int i = 0; i < count; i++)
        slots[i]->tid = tuples[i]->self;
    qzstat_count_heap_insert(relation, count);

    if (scratch != nullptr)
        pfree(scratch);
    pfree(tuples);
}

/* ----------------------------------------------------------------
 * In-place update of catalog rows (built with row updates)
 * ----------------------------------------------------------------
 */

bool
heap_inplace_lock(Relation relation, HeapTuple old_tuple, Buffer buffer,
                  void (*release_callback)(void *), void *callback_argument)
{
    elog(ERROR, "in-place updates of catalog rows are not available yet");
}

void
heap_inplace_update_and_unlock(Relation relation, HeapTuple old_tuple, HeapTuple tuple,
                               Buffer buffer)
{
    elog(ERROR, "in-place updates of catalog rows are not available yet");
}

void
heap_inplace_unlock(Relation relation, HeapTuple old_tuple, Buffer buffer)
{
    elog(ERROR, "in-place updates of catalog rows are not available yet");
}

void
simple_heap_update(Relation relation, ItemPointer otid, HeapTuple tuple,
                   IndexUpdateNeed *update_indexes)
{
    elog(ERROR, "updates of catalog rows are not available yet");
}

void
simple_heap_delete(Relation relation, ItemPointer tid)
{
    elog(ERROR, "deletions of catalog rows are not available yet");
}
