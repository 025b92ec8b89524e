/*
 * heapam.cpp
 *    The heap's row-level operations: inserting row versions one at a time and in batches,
 *    deleting, updating and locking them, speculative insertions, in-place updates of
 *    catalog rows, and the log records that describe them.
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
 * Deletes, updates and row locks decide under the page lock whether the version may be
 * changed (HeapTupleSatisfiesUpdate), and wait for conflicting holders with no buffer lock
 * held, queued by the heavyweight tuple lock; after every wait the page is relocked and the
 * xmax read again, and any change restarts the decision. Several holders of one row are
 * stored as a multixact (compute_new_xmax_infomask). An update that leaves the page for a
 * while (to toast the row or find room elsewhere) first marks the old version locked by
 * itself, so that a failure meanwhile leaves only a lock of an aborted transaction.
 */
#include "norvex.h"

#include "access/heapam_xlog.h"
#include "access/heaptoast.h"
#include "access/hio.h"
#include "access/multixact.h"
#include "access/parallel.h"
#include "access/reloptions.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "catalog/catalog.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "qzstat.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/combocid.h"
#include "utils/datum.h"
#include "utils/guc_vars.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"

/* Replica identities of a table (relreplident). */
#define REPLICA_IDENTITY_NOTHING 'n'
#define REPLICA_IDENTITY_FULL 'f'

/* The heavyweight tuple lock of an in-place update. */
#define InplaceUpdateTupleLock ExclusiveLock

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
 * Row-lock modes and the xmax of locked and updated versions
 * ----------------------------------------------------------------
 */

/* The xmax flag bits, and those whose change means somebody else changed the row. */
#define XMAX_FLAG_BITS                                                                  \
    (HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID | HEAP_XMAX_IS_MULTI | HEAP_LOCK_MASK | \
     HEAP_XMAX_LOCK_ONLY)
#define XMAX_CHANGE_BITS (HEAP_XMAX_IS_MULTI | HEAP_LOCK_MASK | HEAP_XMAX_LOCK_ONLY)

/* What each row-lock mode takes: the heavyweight tuple lock and the multixact statuses. */
typedef struct TupleLockModeEntry
{
    LOCKMODE heavyweight;
    int lock_status;   /* when only locking */
    int update_status; /* when updating or deleting; -1: the mode cannot update */
} TupleLockModeEntry;

static const TupleLockModeEntry tuple_lock_modes[] = {
    /* key share */ {AccessShareLock, MultiXactStatusForKeyShare, -1},
    /* share */ {RowShareLock, MultiXactStatusForShare, -1},
    /* no-key exclusive */
    {ExclusiveLock, MultiXactStatusForNoKeyUpdate, MultiXactStatusNoKeyUpdate},
    /* exclusive */ {AccessExclusiveLock, MultiXactStatusForUpdate, MultiXactStatusUpdate},
};

/* The row-lock mode of each multixact member status. */
static const TupleLockMode status_lock_modes[] = {
    TupleLockKeyShare,       TupleLockShare,     TupleLockNoKeyExclusive,
    TupleLockExclusive,      TupleLockNoKeyExclusive, TupleLockExclusive,
};

static LOCKMODE
status_heavyweight_mode(MultiXactStatus status)
{
    return tuple_lock_modes[status_lock_modes[status]].heavyweight;
}

static MultiXactStatus
get_mxact_status_for_lock(TupleLockMode mode, bool is_update)
{
    int status = is_update ? tuple_lock_modes[mode].update_status
                           : tuple_lock_modes[mode].lock_status;
    if (status == -1)
        elog(ERROR, "invalid lock tuple mode %d/%s", (int) mode, is_update ? "true" : "false");
    return (MultiXactStatus) status;
}

static bool
xmax_infomask_changed(uint16 new_infomask, uint16 old_infomask)
{
    return (new_infomask & XMAX_CHANGE_BITS) != (old_infomask & XMAX_CHANGE_BITS);
}

/* The transaction that updated or deleted the version (through its multixact). */
static TransactionId
header_update_xid(const HeapTupleHeaderData *header)
{
    if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0)
        return HEAP_XMAX_IS_LOCKED_ONLY(header->infomask)
                   ? InvalidTransactionId
                   : MultiXactIdGetUpdateXid(header->xmax, header->infomask);
    return header->xmax;
}

/* The flag bits that describe a multixact's members as an xmax. */
static void
multixact_hint_bits(MultiXactId multi, uint16 *infomask, uint16 *infomask2)
{
    MultiXactMember *members;
    int count = GetMultiXactIdMembers(multi, &members, false, false);
    if (count <= 0) {
        *infomask = HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK;
        *infomask2 = 0;
        return;
    }
    int strongest = TupleLockKeyShare;
    bool has_update = false;
    uint16 bits2 = 0;
    for (int i = 0; i < count; i++) {
        MultiXactStatus status = members[i].status;
        strongest = Max(strongest, (int) status_lock_modes[status]);
        if (status == MultiXactStatusForUpdate || status == MultiXactStatusUpdate)
            bits2 |= HEAP_KEYS_UPDATED;
        if (ISUPDATE_from_mxstatus(status))
            has_update = true;
    }
    pfree(members);

    uint16 bits = HEAP_XMAX_IS_MULTI;
    switch (strongest) {
    case TupleLockExclusive:
    case TupleLockNoKeyExclusive:
        bits |= HEAP_XMAX_EXCL_LOCK;
        break;
    case TupleLockShare:
        bits |= HEAP_XMAX_SHR_LOCK;
        break;
    default:
        bits |= HEAP_XMAX_KEYSHR_LOCK;
        break;
    }
    if (!has_update)
        bits |= HEAP_XMAX_LOCK_ONLY;
    *infomask = bits;
    *infomask2 = bits2;
}

/*
 * The decision table of compute_new_xmax_infomask: what the old xmax is, in the order the
 * rows are tried, and what the new xmax becomes for it.
 */
typedef enum OldXmaxKind
{
    OLD_XMAX_INVALID,             /* no xmax */
    OLD_XMAX_MULTI_UPGRADED,      /* lock-only multixact without strength bits */
    OLD_XMAX_MULTI_ENDED,         /* multixact over, and no committed updater */
    OLD_XMAX_MULTI_LIVE,          /* any other multixact */
    OLD_XMAX_PLAIN_COMMITTED,     /* plain xid hinted committed */
    OLD_XMAX_PLAIN_RUNNING,       /* plain xid still running (ours or another's) */
    OLD_XMAX_PLAIN_UPDATER_ENDED, /* plain updater, committed after all */
    OLD_XMAX_PLAIN_ENDED,         /* anything else: it ended meanwhile */
} OldXmaxKind;

typedef enum NewXmaxRule
{
    NEW_XMAX_FRESH,           /* xmax = xid with the bits of the mode */
    NEW_XMAX_RESTART_INVALID, /* treat the old xmax as invalid */
    NEW_XMAX_EXPAND_MULTI,    /* add xid to the multixact */
    NEW_XMAX_WITH_UPDATER,    /* a new multixact of the committed updater and xid */
    NEW_XMAX_WITH_RUNNING,    /* merge with our own lock, or a new multixact with the holder */
} NewXmaxRule;

static const NewXmaxRule new_xmax_rules[] = {
    /* OLD_XMAX_INVALID */ NEW_XMAX_FRESH,
    /* OLD_XMAX_MULTI_UPGRADED */ NEW_XMAX_RESTART_INVALID,
    /* OLD_XMAX_MULTI_ENDED */ NEW_XMAX_RESTART_INVALID,
    /* OLD_XMAX_MULTI_LIVE */ NEW_XMAX_EXPAND_MULTI,
    /* OLD_XMAX_PLAIN_COMMITTED */ NEW_XMAX_WITH_UPDATER,
    /* OLD_XMAX_PLAIN_RUNNING */ NEW_XMAX_WITH_RUNNING,
    /* OLD_XMAX_PLAIN_UPDATER_ENDED */ NEW_XMAX_WITH_UPDATER,
    /* OLD_XMAX_PLAIN_ENDED */ NEW_XMAX_RESTART_INVALID,
};

static bool
xid_is_running(TransactionId xid)
{
    return TransactionIdIsCurrentTransactionId(xid) || TransactionIdIsInProgress(xid);
}

static OldXmaxKind
classify_old_xmax(TransactionId xmax, uint16 infomask)
{
    if ((infomask & HEAP_XMAX_INVALID) != 0)
        return OLD_XMAX_INVALID;
    if ((infomask & HEAP_XMAX_IS_MULTI) != 0) {
        if (HEAP_LOCKED_UPGRADED(infomask))
            return OLD_XMAX_MULTI_UPGRADED;
        bool locked_only = HEAP_XMAX_IS_LOCKED_ONLY(infomask);
        if (!MultiXactIdIsRunning(xmax, locked_only) &&
            (locked_only || !TransactionIdDidCommit(MultiXactIdGetUpdateXid(xmax, infomask))))
            return OLD_XMAX_MULTI_ENDED;
        return OLD_XMAX_MULTI_LIVE;
    }
    if ((infomask & HEAP_XMAX_COMMITTED) != 0)
        return OLD_XMAX_PLAIN_COMMITTED;
    if (xid_is_running(xmax))
        return OLD_XMAX_PLAIN_RUNNING;
    if (!HEAP_XMAX_IS_LOCKED_ONLY(infomask) && TransactionIdDidCommit(xmax))
        return OLD_XMAX_PLAIN_UPDATER_ENDED;
    return OLD_XMAX_PLAIN_ENDED;
}

/* The status a running plain xmax holds the row in; -1 for a lock without strength bits. */
static int
plain_xmax_status(uint16 infomask, uint16 infomask2)
{
    bool keys_updated = (infomask2 & HEAP_KEYS_UPDATED) != 0;
    if (!HEAP_XMAX_IS_LOCKED_ONLY(infomask))
        return keys_updated ? MultiXactStatusUpdate : MultiXactStatusNoKeyUpdate;
    switch (infomask & HEAP_LOCK_MASK) {
    case HEAP_XMAX_KEYSHR_LOCK:
        return MultiXactStatusForKeyShare;
    case HEAP_XMAX_SHR_LOCK:
        return MultiXactStatusForShare;
    case HEAP_XMAX_EXCL_LOCK:
        return keys_updated ? MultiXactStatusForUpdate : MultiXactStatusForNoKeyUpdate;
    default:
        return -1;
    }
}

void
compute_new_xmax_infomask(TransactionId xmax, uint16 old_infomask, uint16 old_infomask2,
                          TransactionId xid, TupleLockMode mode, bool is_update,
                          TransactionId *result_xmax, uint16 *result_infomask,
                          uint16 *result_infomask2)
{
    for (;;) {
        OldXmaxKind kind = classify_old_xmax(xmax, old_infomask);
        uint16 infomask = 0;
        uint16 infomask2 = 0;

        switch (new_xmax_rules[kind]) {
        case NEW_XMAX_FRESH:
            if (is_update) {
                if (mode == TupleLockExclusive)
                    infomask2 = HEAP_KEYS_UPDATED;
            } else {
                switch (mode) {
                case TupleLockKeyShare:
                    infomask = HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK;
                    break;
                case TupleLockShare:
                    infomask = HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_SHR_LOCK;
                    break;
                case TupleLockNoKeyExclusive:
                    infomask = HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK;
                    break;
                case TupleLockExclusive:
                    infomask = HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK;
                    infomask2 = HEAP_KEYS_UPDATED;
                    break;
                default:
                    elog(ERROR, "invalid lock mode");
                }
            }
            *result_xmax = xid;
            *result_infomask = infomask;
            *result_infomask2 = infomask2;
            return;

        case NEW_XMAX_RESTART_INVALID:
            old_infomask = (uint16) ((old_infomask & ~XMAX_FLAG_BITS) | HEAP_XMAX_INVALID);
            continue;

        case NEW_XMAX_EXPAND_MULTI: {
            MultiXactStatus status = get_mxact_status_for_lock(mode, is_update);
            MultiXactId multi = MultiXactIdExpand(xmax, xid, status);
            multixact_hint_bits(multi, &infomask, &infomask2);
            *result_xmax = multi;
            *result_infomask = infomask;
            *result_infomask2 = infomask2;
            return;
        }

        case NEW_XMAX_WITH_UPDATER: {
            MultiXactStatus old_status = (old_infomask2 & HEAP_KEYS_UPDATED) != 0
                                             ? MultiXactStatusUpdate
                                             : MultiXactStatusNoKeyUpdate;
            MultiXactId multi = MultiXactIdCreate(xmax, old_status, xid,
                                                  get_mxact_status_for_lock(mode, is_update));
            multixact_hint_bits(multi, &infomask, &infomask2);
            *result_xmax = multi;
            *result_infomask = infomask;
            *result_infomask2 = infomask2;
            return;
        }

        case NEW_XMAX_WITH_RUNNING: {
            int old_status = plain_xmax_status(old_infomask, old_infomask2);
            if (old_status < 0) {
                elog(WARNING, "LOCK_ONLY found for Xid in progress %u", xmax);
                old_infomask = (uint16) ((old_infomask & ~XMAX_FLAG_BITS) | HEAP_XMAX_INVALID);
                continue;
            }
            if (xmax == xid) {
                /* Our own lock: one xid holding the stronger of the two modes. */
                TupleLockMode old_mode = status_lock_modes[old_status];
                if (old_mode > mode)
                    mode = old_mode;
                old_infomask = (uint16) ((old_infomask & ~XMAX_FLAG_BITS) | HEAP_XMAX_INVALID);
                continue;
            }
            MultiXactId multi = MultiXactIdCreate(xmax, (MultiXactStatus) old_status, xid,
                                                  get_mxact_status_for_lock(mode, is_update));
            multixact_hint_bits(multi, &infomask, &infomask2);
            *result_xmax = multi;
            *result_infomask = infomask;
            *result_infomask2 = infomask2;
            return;
        }
        }
    }
}

/* The record's form of the xmax bits. */
static uint8
compute_infobits(uint16 infomask, uint16 infomask2)
{
    return (uint8) (((infomask & HEAP_XMAX_IS_MULTI) != 0 ? XLHL_XMAX_IS_MULTI : 0) |
                    ((infomask & HEAP_XMAX_LOCK_ONLY) != 0 ? XLHL_XMAX_LOCK_ONLY : 0) |
                    ((infomask & HEAP_XMAX_EXCL_LOCK) != 0 ? XLHL_XMAX_EXCL_LOCK : 0) |
                    ((infomask & HEAP_XMAX_KEYSHR_LOCK) != 0 ? XLHL_XMAX_KEYSHR_LOCK : 0) |
                    ((infomask2 & HEAP_KEYS_UPDATED) != 0 ? XLHL_KEYS_UPDATED : 0));
}

/* Takes the heavyweight tuple lock that queues waiters for a row; false: skipped. */
static bool
heap_acquire_tuplock(Relation relation, ItemPointer tid, TupleLockMode mode,
                     TupleWaitPolicy wait_policy, bool *have_tuple_lock)
{
    if (*have_tuple_lock)
        return true;
    LOCKMODE heavyweight = tuple_lock_modes[mode].heavyweight;
    switch (wait_policy) {
    case TupleWaitBlock:
        LockTuple(relation, tid, heavyweight);
        break;
    case TupleWaitSkip:
        if (!ConditionalLockTuple(relation, tid, heavyweight, false))
            return false;
        break;
    case TupleWaitError:
        if (!ConditionalLockTuple(relation, tid, heavyweight, log_lock_failures))
            ereport(ERROR, errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                    errmsg("could not obtain lock on row in relation \"%s\"",
                           RelationGetRelationName(relation)));
        break;
    }
    *have_tuple_lock = true;
    return true;
}

/*
 * Whether some member of the multixact holds the row in a mode that conflicts with mode;
 * *current_is_member (when given) tells whether this transaction is a member.
 */
static bool
multixact_conflicts_with(MultiXactId multi, uint16 infomask, TupleLockMode mode,
                         bool *current_is_member)
{
    if (HEAP_LOCKED_UPGRADED(infomask))
        return false;
    MultiXactMember *members;
    int count = GetMultiXactIdMembers(multi, &members, false, HEAP_XMAX_IS_LOCKED_ONLY(infomask));
    LOCKMODE wanted = tuple_lock_modes[mode].heavyweight;
    bool result = false;
    for (int i = 0; i < count; i++) {
        if (result && (current_is_member == nullptr || *current_is_member))
            break;
        TransactionId member = members[i].xid;
        if (TransactionIdIsCurrentTransactionId(member)) {
            if (current_is_member != nullptr)
                *current_is_member = true;
            continue;
        }
        if (result)
            continue;
        if (!DoLockModesConflict(status_heavyweight_mode(members[i].status), wanted))
            continue;
        if (ISUPDATE_from_mxstatus(members[i].status)) {
            if (TransactionIdDidAbort(member))
                continue;
        } else if (!TransactionIdIsInProgress(member)) {
            continue;
        }
        result = true;
    }
    if (count > 0)
        pfree(members);
    return result;
}

/*
 * Waits for every member whose status conflicts with status. Conditionally: false at the
 * first member that would make it wait. *remaining (when given) counts the members still
 * holding the row without conflicting.
 */
static bool
multixact_wait_internal(MultiXactId multi, MultiXactStatus status, uint16 infomask,
                        bool conditional, bool log_failure, Relation relation, ItemPointer tid,
                        XactWaitOperation operation, int *remaining)
{
    int still_there = 0;
    bool result = true;
    if (HEAP_LOCKED_UPGRADED(infomask)) {
        if (remaining != nullptr)
            *remaining = 0;
        return true;
    }
    MultiXactMember *members;
    int count = GetMultiXactIdMembers(multi, &members, false, HEAP_XMAX_IS_LOCKED_ONLY(infomask));
    LOCKMODE wanted = status_heavyweight_mode(status);
    for (int i = 0; i < count; i++) {
        TransactionId member = members[i].xid;
        if (TransactionIdIsCurrentTransactionId(member)) {
            still_there++;
            continue;
        }
        if (!DoLockModesConflict(status_heavyweight_mode(members[i].status), wanted)) {
            if (remaining != nullptr && TransactionIdIsInProgress(member))
                still_there++;
            continue;
        }
        if (conditional) {
            if (!ConditionalXactLockTableWait(member, log_failure)) {
                result = false;
                break;
            }
        } else {
            XactLockTableWait(member, relation, tid, operation);
        }
    }
    if (count > 0)
        pfree(members);
    if (remaining != nullptr)
        *remaining = still_there;
    return result;
}

static void
multixact_wait(MultiXactId multi, MultiXactStatus status, uint16 infomask, Relation relation,
               ItemPointer tid, XactWaitOperation operation, int *remaining)
{
    multixact_wait_internal(multi, status, infomask, false, false, relation, tid, operation,
                            remaining);
}

static bool
multixact_wait_conditional(MultiXactId multi, MultiXactStatus status, uint16 infomask,
                           Relation relation, bool log_failure)
{
    return multixact_wait_internal(multi, status, infomask, true, log_failure, relation,
                                   nullptr, XLTW_None, nullptr);
}

/* After a wait for a plain xmax: hint what became of it. */
static void
update_xmax_hint_bits(HeapTupleHeaderData *header, Buffer buffer, TransactionId xid)
{
    if ((header->infomask & (HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID)) != 0)
        return;
    if (!HEAP_XMAX_IS_LOCKED_ONLY(header->infomask) && TransactionIdDidCommit(xid))
        HeapTupleSetHintBits(header, buffer, HEAP_XMAX_COMMITTED, xid);
    else
        HeapTupleSetHintBits(header, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
}

/* Notes on the page that a row on it may become prunable after xid ends. */
static void
page_set_prunable(Page page, TransactionId xid)
{
    PageHeaderData *header = (PageHeaderData *) page;
    if (!TransactionIdIsValid(header->prune_xid) || TransactionIdPrecedes(xid, header->prune_xid))
        header->prune_xid = xid;
}

static void
set_cmax(HeapTupleHeaderData *header, CommandId cmax, bool is_combo)
{
    header->cid = cmax;
    if (is_combo)
        header->infomask |= HEAP_COMBOCID;
    else
        header->infomask &= (uint16) ~HEAP_COMBOCID;
}

static void
fill_failure(TableModifyFailure *failure, TableModifyResult result,
             const HeapTupleHeaderData *header)
{
    failure->ctid = header->ctid;
    failure->xmax = header_update_xid(header);
    failure->cmax = result == ModifySelfModified ? HeapTupleHeaderGetCmax(header)
                                                 : InvalidCommandId;
    failure->traversed = false;
}

/* Makes sure the map page of an all-visible page is pinned, relocking the page if needed. */
static void
pin_map_page_if_needed(Relation relation, Buffer buffer, Buffer *vm_buffer)
{
    if (!BufferIsValid(*vm_buffer) && PageIsAllVisible(BufferGetPage(buffer))) {
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
        visibilitymap_pin(relation, BufferGetBlockNumber(buffer), vm_buffer);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
    }
}

/* ----------------------------------------------------------------
 * Replica identity of changed rows
 * ----------------------------------------------------------------
 */

static HeapTuple
heap_extract_replica_identity(Relation relation, HeapTuple tuple, bool key_required,
                              bool *copied)
{
    *copied = false;
    if (!RelationIsLogicallyLogged(relation))
        return nullptr;
    char identity = relation->class_row->relreplident;
    if (identity == REPLICA_IDENTITY_NOTHING)
        return nullptr;
    TupleDesc desc = RelationGetDescr(relation);
    if (identity == REPLICA_IDENTITY_FULL) {
        if (HeapTupleHasExternal(tuple)) {
            *copied = true;
            return toast_flatten_tuple(tuple, desc);
        }
        return tuple;
    }
    if (!key_required)
        return nullptr;
    Bitmapset *columns = RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_IDENTITY_KEY);
    if (columns == nullptr)
        return nullptr;
    int count = desc->attribute_count;
    Datum *values = (Datum *) palloc(count * sizeof(Datum));
    bool *isnull = (bool *) palloc(count * sizeof(bool));
    heap_deform_tuple(tuple, desc, values, isnull);
    for (int i = 0; i < count; i++) {
        if (!bms_is_member(i + 1 - FirstLowInvalidHeapAttributeNumber, columns))
            isnull[i] = true;
    }
    HeapTuple key = heap_form_tuple(desc, values, isnull);
    *copied = true;
    pfree(values);
    pfree(isnull);
    bms_free(columns);
    if (HeapTupleHasExternal(key)) {
        HeapTuple flat = toast_flatten_tuple(key, desc);
        heap_freetuple(key);
        key = flat;
    }
    return key;
}

/* Main data continuation of a record carrying an old key: its fragment header and bytes. */
static void
register_old_key(HeapTuple old_key, char *fragment)
{
    fragment[0] = (char) (old_key->data->infomask2 & 0xFF);
    fragment[1] = (char) (old_key->data->infomask2 >> 8);
    fragment[2] = (char) (old_key->data->infomask & 0xFF);
    fragment[3] = (char) (old_key->data->infomask >> 8);
    fragment[4] = (char) old_key->data->hoff;
    XLogRegisterData(fragment, SizeOfHeapHeader);
    XLogRegisterData((char *) old_key->data + SizeofHeapTupleHeader,
                     old_key->len - SizeofHeapTupleHeader);
}

/* ----------------------------------------------------------------
 * Deletion
 * ----------------------------------------------------------------
 */

TableModifyResult
heap_delete(Relation relation, ItemPointer tid, CommandId cid, Snapshot crosscheck, bool wait,
            TableModifyFailure *failure, bool changing_part)
{
    TransactionId xid = GetCurrentTransactionId();
    if (IsInParallelMode())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot delete tuples during a parallel operation"));

    BlockNumber block = ItemPointerGetBlockNumberNoCheck(tid);
    Buffer buffer = ReadBuffer(relation, block);
    Page page = BufferGetPage(buffer);
    Buffer vm_buffer = InvalidBuffer;
    if (PageIsAllVisible(page))
        visibilitymap_pin(relation, block, &vm_buffer);
    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);

    OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(tid);
    if (offset > PageGetMaxOffsetNumber(page) || !ItemIdIsNormal(PageGetItemId(page, offset))) {
        /* Pruned away: gone as if deleted by a transaction long over. */
        UnlockReleaseBuffer(buffer);
        if (BufferIsValid(vm_buffer))
            ReleaseBuffer(vm_buffer);
        failure->ctid = *tid;
        failure->xmax = InvalidTransactionId;
        failure->cmax = InvalidCommandId;
        failure->traversed = false;
        return ModifyDeleted;
    }
    ItemId item = PageGetItemId(page, offset);
    HeapTupleData tuple;
    tuple.table_oid = RelationGetRelid(relation);
    tuple.data = (HeapTupleHeader) PageGetItem(page, item);
    tuple.len = item->length;
    tuple.self = *tid;
    HeapTupleHeaderData *header = tuple.data;
    bool have_tuple_lock = false;
    TableModifyResult result;

    for (;;) {
        pin_map_page_if_needed(relation, buffer, &vm_buffer);
        result = HeapTupleSatisfiesUpdate(&tuple, cid, buffer);
        if (result == ModifyInvisible) {
            UnlockReleaseBuffer(buffer);
            if (BufferIsValid(vm_buffer))
                ReleaseBuffer(vm_buffer);
            ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("attempted to delete invisible tuple"));
        }
        if (result == ModifyBeingModified && wait) {
            TransactionId xwait = header->xmax;
            uint16 infomask = header->infomask;
            if ((infomask & HEAP_XMAX_IS_MULTI) != 0) {
                bool current_is_member = false;
                if (multixact_conflicts_with(xwait, infomask, TupleLockExclusive,
                                             &current_is_member)) {
                    LockBuffer(buffer, BUF_LOCK_UNLOCK);
                    if (!current_is_member)
                        heap_acquire_tuplock(relation, &tuple.self, TupleLockExclusive,
                                             TupleWaitBlock, &have_tuple_lock);
                    multixact_wait(xwait, MultiXactStatusUpdate, infomask, relation,
                                   &tuple.self, XLTW_Delete, nullptr);
                    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
                    if ((!BufferIsValid(vm_buffer) && PageIsAllVisible(page)) ||
                        xmax_infomask_changed(header->infomask, infomask) ||
                        header->xmax != xwait)
                        continue;
                }
            } else if (!TransactionIdIsCurrentTransactionId(xwait)) {
                LockBuffer(buffer, BUF_LOCK_UNLOCK);
                heap_acquire_tuplock(relation, &tuple.self, TupleLockExclusive, TupleWaitBlock,
                                     &have_tuple_lock);
                XactLockTableWait(xwait, relation, &tuple.self, XLTW_Delete);
                LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
                if ((!BufferIsValid(vm_buffer) && PageIsAllVisible(page)) ||
                    xmax_infomask_changed(header->infomask, infomask) || header->xmax != xwait)
                    continue;
                update_xmax_hint_bits(header, buffer, xwait);
            }
            if ((header->infomask & HEAP_XMAX_INVALID) != 0 ||
                HEAP_XMAX_IS_LOCKED_ONLY(header->infomask) || HeapTupleHeaderIsOnlyLocked(header))
                result = ModifyOk;
            else if (!ItemPointerEquals(&tuple.self, &header->ctid))
                result = ModifyUpdated;
            else
                result = ModifyDeleted;
        }
        break;
    }

    if (crosscheck != nullptr && result == ModifyOk &&
        !HeapTupleSatisfiesVisibility(&tuple, crosscheck, buffer))
        result = ModifyUpdated;

    if (result != ModifyOk) {
        fill_failure(failure, result, header);
        UnlockReleaseBuffer(buffer);
        if (have_tuple_lock)
            UnlockTuple(relation, &tuple.self, tuple_lock_modes[TupleLockExclusive].heavyweight);
        if (BufferIsValid(vm_buffer))
            ReleaseBuffer(vm_buffer);
        return result;
    }

    CheckForSerializableConflictIn(relation, tid, block);
    CommandId cmax = cid;
    bool is_combo;
    HeapTupleHeaderAdjustCmax(header, &cmax, &is_combo);
    bool old_key_copied;
    HeapTuple old_key = heap_extract_replica_identity(relation, &tuple, true, &old_key_copied);
    MultiXactIdSetOldestMember();
    TransactionId new_xmax;
    uint16 new_infomask;
    uint16 new_infomask2;
    compute_new_xmax_infomask(header->xmax, header->infomask, header->infomask2, xid,
                              TupleLockExclusive, true, &new_xmax, &new_infomask,
                              &new_infomask2);

    START_CRIT_SECTION();
    page_set_prunable(page, xid);
    bool all_visible_cleared = false;
    if (PageIsAllVisible(page)) {
        all_visible_cleared = true;
        PageClearAllVisible(page);
        visibilitymap_clear(relation, block, vm_buffer, VISIBILITYMAP_VALID_BITS);
    }
    header->infomask &= (uint16) ~(XMAX_FLAG_BITS | HEAP_MOVED);
    header->infomask2 &= (uint16) ~(HEAP_KEYS_UPDATED | HEAP_HOT_UPDATED);
    header->infomask |= new_infomask;
    header->infomask2 |= new_infomask2;
    header->xmax = new_xmax;
    set_cmax(header, cmax, is_combo);
    if (changing_part)
        ItemPointerSet(&header->ctid, MovedPartitionsBlockNumber, MovedPartitionsOffsetNumber);
    else
        header->ctid = tuple.self;
    MarkBufferDirty(buffer);

    if (RelationNeedsWAL(relation)) {
        if (RelationIsAccessibleInLogicalDecoding(relation))
            heap_log_new_command_ids(relation, &tuple);
        uint8 flags = 0;
        if (all_visible_cleared)
            flags |= XLH_DELETE_ALL_VISIBLE_CLEARED;
        if (changing_part)
            flags |= XLH_DELETE_IS_PARTITION_MOVE;
        if (old_key != nullptr)
            flags |= relation->class_row->relreplident == REPLICA_IDENTITY_FULL
                         ? XLH_DELETE_CONTAINS_OLD_TUPLE
                         : XLH_DELETE_CONTAINS_OLD_KEY;
        char main_data[SizeOfHeapDelete];
        memcpy(main_data, &new_xmax, 4);
        memcpy(main_data + 4, &offset, 2);
        main_data[6] = (char) compute_infobits(header->infomask, header->infomask2);
        main_data[7] = (char) flags;
        char key_fragment[SizeOfHeapHeader];
        XLogBeginInsert();
        XLogRegisterData(main_data, SizeOfHeapDelete);
        XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
        if (old_key != nullptr)
            register_old_key(old_key, key_fragment);
        XLogSetRecordFlags(XLREC_INCLUDE_ORIGIN);
        XLogRecPtr lsn = XLogInsert(RM_HEAP_ID, XLOG_HEAP_DELETE);
        PageSetLSN(page, lsn);
    }
    END_CRIT_SECTION();

    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    if (BufferIsValid(vm_buffer))
        ReleaseBuffer(vm_buffer);
    char relkind = relation->class_row->relkind;
    if ((relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW) && HeapTupleHasExternal(&tuple))
        heap_toast_delete(relation, &tuple, false);
    CacheInvalidateHeapTuple(relation, &tuple, nullptr);
    ReleaseBuffer(buffer);
    if (have_tuple_lock)
        UnlockTuple(relation, &tuple.self, tuple_lock_modes[TupleLockExclusive].heavyweight);
    qzstat_count_heap_delete(relation);
    if (old_key_copied)
        heap_freetuple(old_key);
    return ModifyOk;
}

void
simple_heap_delete(Relation relation, ItemPointer tid)
{
    TableModifyFailure failure;
    TableModifyResult result =
        heap_delete(relation, tid, GetCurrentCommandId(true), nullptr, true, &failure, false);
    switch (result) {
    case ModifyOk:
        break;
    case ModifySelfModified:
        elog(ERROR, "tuple already updated by self");
    case ModifyUpdated:
        elog(ERROR, "tuple concurrently updated");
    case ModifyDeleted:
        elog(ERROR, "tuple concurrently deleted");
    default:
        elog(ERROR, "unrecognized heap_delete status: %u", (unsigned) result);
    }
}

/* ----------------------------------------------------------------
 * Update
 * ----------------------------------------------------------------
 */

static bool
heap_columns_equal(int attnum, Datum value1, bool isnull1, Datum value2, bool isnull2,
                   TupleDesc desc)
{
    if (isnull1 != isnull2)
        return false;
    if (isnull1)
        return true;
    if (attnum <= 0)
        return DatumGetUInt32(value1) == DatumGetUInt32(value2);
    const FormData_qz_attribute *attribute = TupleDescAttr(desc, attnum - 1);
    return datumIsEqual(value1, value2, attribute->attbyval, attribute->attlen);
}

/*
 * The columns of interesting whose values differ between the versions; sets
 * *identity_has_external when an unchanged identity column is stored out of line.
 */
static Bitmapset *
heap_modified_columns(Relation relation, const Bitmapset *interesting,
                      const Bitmapset *identity_columns, HeapTuple old_tuple,
                      HeapTuple new_tuple, bool *identity_has_external)
{
    TupleDesc desc = RelationGetDescr(relation);
    Bitmapset *modified = nullptr;
    int member = -1;
    *identity_has_external = false;
    while ((member = bms_next_member(interesting, member)) >= 0) {
        int attnum = member + FirstLowInvalidHeapAttributeNumber;
        if (attnum == 0 || (attnum < 0 && attnum != TableOidAttributeNumber)) {
            modified = bms_add_member(modified, member);
            continue;
        }
        bool old_null;
        bool new_null;
        Datum old_value = heap_getattr(old_tuple, attnum, desc, &old_null);
        Datum new_value = heap_getattr(new_tuple, attnum, desc, &new_null);
        if (!heap_columns_equal(attnum, old_value, old_null, new_value, new_null, desc)) {
            modified = bms_add_member(modified, member);
            continue;
        }
        if (attnum < 0 || old_null || TupleDescAttr(desc, attnum - 1)->attlen != -1)
            continue;
        if (VARATT_IS_EXTERNAL((struct varlena *) DatumGetPointer(old_value)) &&
            bms_is_member(member, identity_columns))
            *identity_has_external = true;
    }
    return modified;
}

/* Writes the record of an update; its position goes to both pages. */
static XLogRecPtr
heap_log_update_record(Relation relation, Buffer old_buffer, Buffer new_buffer,
                       HeapTuple old_tuple, HeapTuple new_tuple, HeapTuple old_key,
                       bool old_cleared, bool new_cleared)
{
    bool need_tuple_data = RelationIsLogicallyLogged(relation);
    uint8 info = HeapTupleHeaderIsHeapOnly(new_tuple->data) ? XLOG_HEAP_HOT_UPDATE
                                                             : XLOG_HEAP_UPDATE;
    uint16 prefix = 0;
    uint16 suffix = 0;

    if (old_buffer == new_buffer && !need_tuple_data && !XLogCheckBufferNeedsBackup(new_buffer)) {
        const char *old_data = (const char *) old_tuple->data + old_tuple->data->hoff;
        Size old_length = old_tuple->len - old_tuple->data->hoff;
        const char *new_data = (const char *) new_tuple->data + new_tuple->data->hoff;
        Size new_length = new_tuple->len - new_tuple->data->hoff;
        Size shorter = Min(old_length, new_length);
        Size i = 0;
        while (i < shorter && old_data[i] == new_data[i])
            i++;
        prefix = i >= 3 ? (uint16) i : 0;
        Size j = 0;
        while (j < shorter - prefix &&
               old_data[old_length - j - 1] == new_data[new_length - j - 1])
            j++;
        suffix = j >= 3 ? (uint16) j : 0;
    }

    uint8 flags = 0;
    if (old_cleared)
        flags |= XLH_UPDATE_OLD_ALL_VISIBLE_CLEARED;
    if (new_cleared)
        flags |= XLH_UPDATE_NEW_ALL_VISIBLE_CLEARED;
    if (prefix > 0)
        flags |= XLH_UPDATE_PREFIX_FROM_OLD;
    if (suffix > 0)
        flags |= XLH_UPDATE_SUFFIX_FROM_OLD;
    if (need_tuple_data) {
        flags |= XLH_UPDATE_CONTAINS_NEW_TUPLE;
        if (old_key != nullptr)
            flags |= relation->class_row->relreplident == REPLICA_IDENTITY_FULL
                         ? XLH_UPDATE_CONTAINS_OLD_TUPLE
                         : XLH_UPDATE_CONTAINS_OLD_KEY;
    }

    Page new_page = BufferGetPage(new_buffer);
    OffsetNumber new_offset = ItemPointerGetOffsetNumberNoCheck(&new_tuple->self);
    bool init = new_offset == FirstOffsetNumber && PageGetMaxOffsetNumber(new_page) == FirstOffsetNumber;
    if (init)
        info |= XLOG_HEAP_INIT_PAGE;

    char main_data[SizeOfHeapUpdate];
    TransactionId old_xmax = old_tuple->data->xmax;
    OffsetNumber old_offset = ItemPointerGetOffsetNumberNoCheck(&old_tuple->self);
    TransactionId new_xmax = new_tuple->data->xmax;
    memcpy(main_data, &old_xmax, 4);
    memcpy(main_data + 4, &old_offset, 2);
    main_data[6] = (char) compute_infobits(old_tuple->data->infomask, old_tuple->data->infomask2);
    main_data[7] = (char) flags;
    memcpy(main_data + 8, &new_xmax, 4);
    memcpy(main_data + 12, &new_offset, 2);

    uint8 buffer_flags = REGBLK_STANDARD;
    if (init)
        buffer_flags |= REGBLK_WILL_INIT;
    if (need_tuple_data)
        buffer_flags |= REGBLK_KEEP_DATA;

    XLogBeginInsert();
    XLogRegisterData(main_data, SizeOfHeapUpdate);
    XLogRegisterBuffer(0, new_buffer, buffer_flags);
    if (old_buffer != new_buffer)
        XLogRegisterBuffer(1, old_buffer, REGBLK_STANDARD);

    uint16 lengths[2];
    int length_count = 0;
    if (prefix > 0)
        lengths[length_count++] = prefix;
    if (suffix > 0)
        lengths[length_count++] = suffix;
    if (length_count > 0)
        XLogRegisterBufData(0, (char *) lengths, length_count * sizeof(uint16));

    const HeapTupleHeaderData *header = new_tuple->data;
    char fragment[SizeOfHeapHeader];
    memcpy(fragment, &header->infomask2, 2);
    memcpy(fragment + 2, &header->infomask, 2);
    fragment[4] = (char) header->hoff;
    XLogRegisterBufData(0, fragment, SizeOfHeapHeader);
    const char *bytes = (const char *) header;
    if (prefix == 0) {
        XLogRegisterBufData(0, bytes + SizeofHeapTupleHeader,
                            new_tuple->len - SizeofHeapTupleHeader - suffix);
    } else {
        if (header->hoff > SizeofHeapTupleHeader)
            XLogRegisterBufData(0, bytes + SizeofHeapTupleHeader,
                                header->hoff - SizeofHeapTupleHeader);
        XLogRegisterBufData(0, bytes + header->hoff + prefix,
                            new_tuple->len - header->hoff - prefix - suffix);
    }

    char key_fragment[SizeOfHeapHeader];
    if (need_tuple_data && old_key != nullptr)
        register_old_key(old_key, key_fragment);
    XLogSetRecordFlags(XLREC_INCLUDE_ORIGIN);
    return XLogInsert(RM_HEAP_ID, info);
}

/* Logs that the version at offset is locked with the header's current xmax. */
static XLogRecPtr
log_heap_lock(Buffer buffer, OffsetNumber offset, const HeapTupleHeaderData *header,
              uint8 flags, RmgrId rmid, uint8 info)
{
    char main_data[SizeOfHeapLock];
    TransactionId xmax = header->xmax;
    memcpy(main_data, &xmax, 4);
    memcpy(main_data + 4, &offset, 2);
    main_data[6] = (char) compute_infobits(header->infomask, header->infomask2);
    main_data[7] = (char) flags;
    XLogBeginInsert();
    XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
    XLogRegisterData(main_data, SizeOfHeapLock);
    return XLogInsert(rmid, info);
}

TableModifyResult
heap_update(Relation relation, ItemPointer old_tid, HeapTuple new_tuple, CommandId cid,
            Snapshot crosscheck, bool wait, TableModifyFailure *failure,
            TupleLockMode *lock_mode, IndexUpdateNeed *update_indexes)
{
    TransactionId xid = GetCurrentTransactionId();
    if (IsInParallelMode())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot update tuples during a parallel operation"));

    Bitmapset *hot_columns = RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_HOT_BLOCKING);
    Bitmapset *summarized_columns =
        RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_SUMMARIZED);
    Bitmapset *key_columns = RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_KEY);
    Bitmapset *identity_columns =
        RelationGetIndexAttrBitmap(relation, INDEX_ATTR_BITMAP_IDENTITY_KEY);
    Bitmapset *interesting = bms_union(hot_columns, summarized_columns);
    interesting = bms_add_members(interesting, key_columns);
    interesting = bms_add_members(interesting, identity_columns);

    BlockNumber block = ItemPointerGetBlockNumberNoCheck(old_tid);
    Buffer buffer = ReadBuffer(relation, block);
    Page page = BufferGetPage(buffer);
    Buffer vm_buffer = InvalidBuffer;
    Buffer vm_buffer_new = InvalidBuffer;
    if (PageIsAllVisible(page))
        visibilitymap_pin(relation, block, &vm_buffer);
    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);

    OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(old_tid);
    if (offset > PageGetMaxOffsetNumber(page) || !ItemIdIsNormal(PageGetItemId(page, offset))) {
        UnlockReleaseBuffer(buffer);
        if (BufferIsValid(vm_buffer))
            ReleaseBuffer(vm_buffer);
        failure->ctid = *old_tid;
        failure->xmax = InvalidTransactionId;
        failure->cmax = InvalidCommandId;
        failure->traversed = false;
        *update_indexes = IndexUpdateNone;
        bms_free(hot_columns);
        bms_free(summarized_columns);
        bms_free(key_columns);
        bms_free(identity_columns);
        bms_free(interesting);
        return ModifyDeleted;
    }

    ItemId item = PageGetItemId(page, offset);
    HeapTupleData old_tuple;
    old_tuple.table_oid = RelationGetRelid(relation);
    old_tuple.data = (HeapTupleHeader) PageGetItem(page, item);
    old_tuple.len = item->length;
    old_tuple.self = *old_tid;
    HeapTupleHeaderData *old_header = old_tuple.data;
    new_tuple->table_oid = RelationGetRelid(relation);

    bool identity_has_external;
    Bitmapset *modified = heap_modified_columns(relation, interesting, identity_columns,
                                                &old_tuple, new_tuple, &identity_has_external);

    bool key_intact;
    MultiXactStatus mxact_status;
    if (bms_overlap(modified, key_columns)) {
        *lock_mode = TupleLockExclusive;
        mxact_status = MultiXactStatusUpdate;
        key_intact = false;
    } else {
        *lock_mode = TupleLockNoKeyExclusive;
        mxact_status = MultiXactStatusNoKeyUpdate;
        key_intact = true;
        MultiXactIdSetOldestMember();
    }

    bool have_tuple_lock = false;
    bool lockers_seen = false;
    bool locker_remains = false;
    TableModifyResult result;
    for (;;) {
        lockers_seen = false;
        locker_remains = false;
        result = HeapTupleSatisfiesUpdate(&old_tuple, cid, buffer);
        if (result == ModifyInvisible) {
            UnlockReleaseBuffer(buffer);
            if (BufferIsValid(vm_buffer))
                ReleaseBuffer(vm_buffer);
            ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("attempted to update invisible tuple"));
        }
        if (result == ModifyBeingModified && wait) {
            TransactionId xwait = old_header->xmax;
            uint16 infomask = old_header->infomask;
            bool can_continue = false;
            if ((infomask & HEAP_XMAX_IS_MULTI) != 0) {
                bool current_is_member = false;
                if (multixact_conflicts_with(xwait, infomask, *lock_mode, &current_is_member)) {
                    LockBuffer(buffer, BUF_LOCK_UNLOCK);
                    if (!current_is_member)
                        heap_acquire_tuplock(relation, &old_tuple.self, *lock_mode,
                                             TupleWaitBlock, &have_tuple_lock);
                    int remaining;
                    multixact_wait(xwait, mxact_status, infomask, relation, &old_tuple.self,
                                   XLTW_Update, &remaining);
                    lockers_seen = true;
                    locker_remains = remaining > 0;
                    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
                    if (xmax_infomask_changed(old_header->infomask, infomask) ||
                        old_header->xmax != xwait)
                        continue;
                }
                TransactionId update_xid = HEAP_XMAX_IS_LOCKED_ONLY(old_header->infomask)
                                               ? InvalidTransactionId
                                               : HeapTupleGetUpdateXid(old_header);
                if (!TransactionIdIsValid(update_xid) || TransactionIdDidAbort(update_xid))
                    can_continue = true;
            } else if (TransactionIdIsCurrentTransactionId(xwait) ||
                       (key_intact && HEAP_XMAX_IS_LOCKED_ONLY(infomask) &&
                        (infomask & HEAP_LOCK_MASK) == HEAP_XMAX_KEYSHR_LOCK)) {
                lockers_seen = true;
                locker_remains = true;
                can_continue = true;
            } else {
                LockBuffer(buffer, BUF_LOCK_UNLOCK);
                heap_acquire_tuplock(relation, &old_tuple.self, *lock_mode, TupleWaitBlock,
                                     &have_tuple_lock);
                XactLockTableWait(xwait, relation, &old_tuple.self, XLTW_Update);
                lockers_seen = true;
                LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
                if (xmax_infomask_changed(old_header->infomask, infomask) ||
                    old_header->xmax != xwait)
                    continue;
                update_xmax_hint_bits(old_header, buffer, xwait);
                if ((old_header->infomask & HEAP_XMAX_INVALID) != 0)
                    can_continue = true;
            }
            if (can_continue)
                result = ModifyOk;
            else if (!ItemPointerEquals(&old_tuple.self, &old_header->ctid))
                result = ModifyUpdated;
            else
                result = ModifyDeleted;
        }

        if (crosscheck != nullptr && result == ModifyOk &&
            !HeapTupleSatisfiesVisibility(&old_tuple, crosscheck, buffer))
            result = ModifyUpdated;

        if (result != ModifyOk) {
            fill_failure(failure, result, old_header);
            UnlockReleaseBuffer(buffer);
            if (have_tuple_lock)
                UnlockTuple(relation, &old_tuple.self, tuple_lock_modes[*lock_mode].heavyweight);
            if (BufferIsValid(vm_buffer))
                ReleaseBuffer(vm_buffer);
            *update_indexes = IndexUpdateNone;
            bms_free(hot_columns);
            bms_free(summarized_columns);
            bms_free(key_columns);
            bms_free(identity_columns);
            bms_free(modified);
            bms_free(interesting);
            return result;
        }
        if (!BufferIsValid(vm_buffer) && PageIsAllVisible(page)) {
            LockBuffer(buffer, BUF_LOCK_UNLOCK);
            visibilitymap_pin(relation, block, &vm_buffer);
            LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
            continue;
        }
        break;
    }

    /* The old version's xmax as an updated row. */
    TransactionId xmax_old_tuple;
    uint16 infomask_old_tuple;
    uint16 infomask2_old_tuple;
    compute_new_xmax_infomask(old_header->xmax, old_header->infomask, old_header->infomask2,
                              xid, *lock_mode, true, &xmax_old_tuple, &infomask_old_tuple,
                              &infomask2_old_tuple);

    /* The new version keeps the lockers that still hold the row. */
    TransactionId xmax_new_tuple;
    uint16 infomask_new_tuple = 0;
    uint16 infomask2_new_tuple = 0;
    if ((old_header->infomask & HEAP_XMAX_INVALID) != 0 ||
        HEAP_LOCKED_UPGRADED(old_header->infomask) || (lockers_seen && !locker_remains) ||
        old_header->xmax == InvalidTransactionId) {
        xmax_new_tuple = InvalidTransactionId;
        infomask_new_tuple = HEAP_XMAX_INVALID;
    } else {
        xmax_new_tuple = old_header->xmax;
        if ((old_header->infomask & HEAP_XMAX_IS_MULTI) != 0)
            multixact_hint_bits(xmax_new_tuple, &infomask_new_tuple, &infomask2_new_tuple);
        else
            infomask_new_tuple = HEAP_XMAX_KEYSHR_LOCK | HEAP_XMAX_LOCK_ONLY;
    }

    HeapTupleHeaderData *new_header = new_tuple->data;
    new_header->infomask &= (uint16) ~HEAP_XACT_MASK;
    new_header->infomask2 &= (uint16) ~HEAP2_XACT_MASK;
    new_header->xmin = xid;
    new_header->cid = cid;
    new_header->infomask |= HEAP_UPDATED | infomask_new_tuple;
    new_header->infomask2 |= infomask2_new_tuple;
    new_header->xmax = xmax_new_tuple;

    CommandId cmax = cid;
    bool is_combo;
    HeapTupleHeaderAdjustCmax(old_header, &cmax, &is_combo);

    char relkind = relation->class_row->relkind;
    bool need_toast = (relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW) &&
                      (HeapTupleHasExternal(&old_tuple) || HeapTupleHasExternal(new_tuple) ||
                       new_tuple->len > TOAST_TUPLE_THRESHOLD);
    Size free_space = PageGetHeapFreeSpace(page);
    Size new_size = MAXALIGN(new_tuple->len);
    HeapTuple stored = new_tuple;
    Buffer new_buffer;

    if (need_toast || new_size > free_space) {
        /* Leave the page for a while: mark the old version locked by us meanwhile. */
        TransactionId xmax_lock_old_tuple;
        uint16 infomask_lock_old_tuple;
        uint16 infomask2_lock_old_tuple;
        compute_new_xmax_infomask(old_header->xmax, old_header->infomask, old_header->infomask2,
                                  xid, *lock_mode, false, &xmax_lock_old_tuple,
                                  &infomask_lock_old_tuple, &infomask2_lock_old_tuple);
        START_CRIT_SECTION();
        old_header->infomask &= (uint16) ~(XMAX_FLAG_BITS | HEAP_MOVED);
        old_header->infomask2 &= (uint16) ~(HEAP_KEYS_UPDATED | HEAP_HOT_UPDATED);
        old_header->infomask |= infomask_lock_old_tuple;
        old_header->infomask2 |= infomask2_lock_old_tuple;
        old_header->xmax = xmax_lock_old_tuple;
        set_cmax(old_header, cmax, is_combo);
        old_header->ctid = old_tuple.self;
        bool cleared_all_frozen = false;
        if (PageIsAllVisible(page) &&
            visibilitymap_clear(relation, block, vm_buffer, VISIBILITYMAP_ALL_FROZEN))
            cleared_all_frozen = true;
        MarkBufferDirty(buffer);
        if (RelationNeedsWAL(relation)) {
            XLogRecPtr lsn = log_heap_lock(buffer, offset, old_header,
                                           cleared_all_frozen ? XLH_LOCK_ALL_FROZEN_CLEARED : 0,
                                           RM_HEAP_ID, XLOG_HEAP_LOCK);
            PageSetLSN(page, lsn);
        }
        END_CRIT_SECTION();
        LockBuffer(buffer, BUF_LOCK_UNLOCK);

        if (need_toast) {
            stored = heap_toast_insert_or_update(relation, new_tuple, &old_tuple, 0);
            new_size = MAXALIGN(stored->len);
        }
        for (;;) {
            if (new_size > free_space) {
                new_buffer = RelationGetBufferForTuple(relation, stored->len, buffer, 0, nullptr,
                                                       &vm_buffer_new, &vm_buffer, 0);
                break;
            }
            if (!BufferIsValid(vm_buffer) && PageIsAllVisible(page))
                visibilitymap_pin(relation, block, &vm_buffer);
            LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
            free_space = PageGetHeapFreeSpace(page);
            if (new_size > free_space || (!BufferIsValid(vm_buffer) && PageIsAllVisible(page))) {
                LockBuffer(buffer, BUF_LOCK_UNLOCK);
                continue;
            }
            new_buffer = buffer;
            break;
        }
    } else {
        new_buffer = buffer;
    }

    CheckForSerializableConflictIn(relation, &old_tuple.self, block);

    bool use_hot = false;
    bool summarized_update = false;
    if (new_buffer == buffer) {
        if (!bms_overlap(modified, hot_columns)) {
            use_hot = true;
            summarized_update = bms_overlap(modified, summarized_columns);
        }
    } else {
        ((PageHeaderData *) page)->flags |= PD_PAGE_FULL;
    }

    bool old_key_copied;
    HeapTuple old_key = heap_extract_replica_identity(
        relation, &old_tuple, bms_overlap(modified, identity_columns) || identity_has_external,
        &old_key_copied);

    START_CRIT_SECTION();
    page_set_prunable(page, xid);
    if (use_hot) {
        old_header->infomask2 |= HEAP_HOT_UPDATED;
        stored->data->infomask2 |= HEAP_ONLY_TUPLE;
        new_header->infomask2 |= HEAP_ONLY_TUPLE;
    } else {
        old_header->infomask2 &= (uint16) ~HEAP_HOT_UPDATED;
        stored->data->infomask2 &= (uint16) ~HEAP_ONLY_TUPLE;
        new_header->infomask2 &= (uint16) ~HEAP_ONLY_TUPLE;
    }
    RelationPutHeapTuple(relation, new_buffer, stored, false);

    old_header->infomask &= (uint16) ~(XMAX_FLAG_BITS | HEAP_MOVED);
    old_header->infomask2 &= (uint16) ~HEAP_KEYS_UPDATED;
    old_header->infomask |= infomask_old_tuple;
    old_header->infomask2 |= infomask2_old_tuple;
    old_header->xmax = xmax_old_tuple;
    set_cmax(old_header, cmax, is_combo);
    old_header->ctid = stored->self;

    bool old_cleared = false;
    bool new_cleared = false;
    if (PageIsAllVisible(page)) {
        old_cleared = true;
        PageClearAllVisible(page);
        visibilitymap_clear(relation, block, vm_buffer, VISIBILITYMAP_VALID_BITS);
    }
    Page new_page = BufferGetPage(new_buffer);
    if (new_buffer != buffer && PageIsAllVisible(new_page)) {
        new_cleared = true;
        PageClearAllVisible(new_page);
        visibilitymap_clear(relation, BufferGetBlockNumber(new_buffer), vm_buffer_new,
                            VISIBILITYMAP_VALID_BITS);
    }
    if (new_buffer != buffer)
        MarkBufferDirty(new_buffer);
    MarkBufferDirty(buffer);

    if (RelationNeedsWAL(relation)) {
        if (RelationIsAccessibleInLogicalDecoding(relation)) {
            heap_log_new_command_ids(relation, &old_tuple);
            heap_log_new_command_ids(relation, stored);
        }
        XLogRecPtr lsn = heap_log_update_record(relation, buffer, new_buffer, &old_tuple, stored,
                                                old_key, old_cleared, new_cleared);
        if (new_buffer != buffer)
            PageSetLSN(new_page, lsn);
        PageSetLSN(page, lsn);
    }
    END_CRIT_SECTION();

    if (new_buffer != buffer)
        LockBuffer(new_buffer, BUF_LOCK_UNLOCK);
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    CacheInvalidateHeapTuple(relation, &old_tuple, stored);
    if (new_buffer != buffer)
        ReleaseBuffer(new_buffer);
    ReleaseBuffer(buffer);
    if (BufferIsValid(vm_buffer_new))
        ReleaseBuffer(vm_buffer_new);
    if (BufferIsValid(vm_buffer))
        ReleaseBuffer(vm_buffer);
    if (have_tuple_lock)
        UnlockTuple(relation, &old_tuple.self, tuple_lock_modes[*lock_mode].heavyweight);
    qzstat_count_heap_update(relation, use_hot, new_buffer != buffer);

    if (stored != new_tuple) {
        new_tuple->self = stored->self;
        heap_freetuple(stored);
    }
    if (use_hot)
        *update_indexes = summarized_update ? IndexUpdateSummarizing : IndexUpdateNone;
    else
        *update_indexes = IndexUpdateAll;
    if (old_key_copied)
        heap_freetuple(old_key);
    bms_free(hot_columns);
    bms_free(summarized_columns);
    bms_free(key_columns);
    bms_free(identity_columns);
    bms_free(modified);
    bms_free(interesting);
    return ModifyOk;
}

void
simple_heap_update(Relation relation, ItemPointer old_tid, HeapTuple new_tuple,
                   IndexUpdateNeed *update_indexes)
{
    TableModifyFailure failure;
    TupleLockMode lock_mode;
    TableModifyResult result = heap_update(relation, old_tid, new_tuple, GetCurrentCommandId(true),
                                           nullptr, true, &failure, &lock_mode, update_indexes);
    switch (result) {
    case ModifyOk:
        break;
    case ModifySelfModified:
        elog(ERROR, "tuple already updated by self");
    case ModifyUpdated:
        elog(ERROR, "tuple concurrently updated");
    case ModifyDeleted:
        elog(ERROR, "tuple concurrently deleted");
    default:
        elog(ERROR, "unrecognized heap_update status: %u", (unsigned) result);
    }
}

/* ----------------------------------------------------------------
 * Row locks
 * ----------------------------------------------------------------
 */

/*
 * Whether a holder of the row in status conflicts with xid taking mode on version; sets
 * *needs_wait for a running holder that conflicts.
 */
static TableModifyResult
lock_conflict_test(MultiXactStatus status, TransactionId holder, TupleLockMode mode,
                   HeapTuple version, bool *needs_wait)
{
    MultiXactStatus wanted = get_mxact_status_for_lock(mode, false);
    bool conflicts = DoLockModesConflict(status_heavyweight_mode(status),
                                         status_heavyweight_mode(wanted));
    *needs_wait = false;
    if (TransactionIdIsCurrentTransactionId(holder))
        return ModifySelfModified;
    if (TransactionIdIsInProgress(holder)) {
        *needs_wait = conflicts;
        return ModifyOk;
    }
    if (TransactionIdDidAbort(holder))
        return ModifyOk;
    if (TransactionIdDidCommit(holder)) {
        if (!ISUPDATE_from_mxstatus(status) || !conflicts)
            return ModifyOk;
        return ItemPointerEquals(&version->self, &version->data->ctid) ? ModifyDeleted
                                                                       : ModifyUpdated;
    }
    return ModifyOk;
}

/* The status a plain xmax holds the version in, for chain locking. */
static MultiXactStatus
plain_holder_status(uint16 infomask, uint16 infomask2)
{
    bool keys_updated = (infomask2 & HEAP_KEYS_UPDATED) != 0;
    if (HEAP_XMAX_IS_LOCKED_ONLY(infomask)) {
        switch (infomask & HEAP_LOCK_MASK) {
        case HEAP_XMAX_KEYSHR_LOCK:
            return MultiXactStatusForKeyShare;
        case HEAP_XMAX_SHR_LOCK:
            return MultiXactStatusForShare;
        case HEAP_XMAX_EXCL_LOCK:
            return keys_updated ? MultiXactStatusForUpdate : MultiXactStatusForNoKeyUpdate;
        default:
            elog(ERROR, "invalid lock status in tuple");
        }
    }
    return keys_updated ? MultiXactStatusUpdate : MultiXactStatusNoKeyUpdate;
}

/* Locks the versions after the first along the update chain that starts at tid. */
static TableModifyResult
heap_lock_updated_tuple_rec(Relation relation, TransactionId prior_xmax, ItemPointer tid,
                            TransactionId xid, TupleLockMode mode)
{
    ItemPointerData current = *tid;
    Buffer vm_buffer = InvalidBuffer;
    TableModifyResult result = ModifyOk;

    for (;;) {
        HeapTupleData version;
        Buffer buffer;
        version.self = current;
        if (!heap_fetch(relation, SnapshotAny, &version, &buffer, false)) {
            result = ModifyOk;
            break;
        }

    relock:
        CHECK_FOR_INTERRUPTS();
        if (PageIsAllVisible(BufferGetPage(buffer)))
            visibilitymap_pin(relation, ItemPointerGetBlockNumberNoCheck(&current), &vm_buffer);
        LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
        if (!BufferIsValid(vm_buffer) && PageIsAllVisible(BufferGetPage(buffer))) {
            LockBuffer(buffer, BUF_LOCK_UNLOCK);
            goto relock;
        }
        HeapTupleHeaderData *header = version.data;
        if ((TransactionIdIsValid(prior_xmax) &&
             !TransactionIdEquals(HeapTupleHeaderGetXmin(header), prior_xmax)) ||
            HeapTupleHeaderXminInvalid(header) ||
            (!HeapTupleHeaderXminCommitted(header) &&
             TransactionIdDidAbort(HeapTupleHeaderGetXmin(header)))) {
            UnlockReleaseBuffer(buffer);
            result = ModifyOk;
            break;
        }

        bool skip_to_next = false;
        if ((header->infomask & HEAP_XMAX_INVALID) == 0) {
            TransactionId raw_xmax = header->xmax;
            if ((header->infomask & HEAP_XMAX_IS_MULTI) != 0) {
                MultiXactMember *members;
                int count = GetMultiXactIdMembers(raw_xmax, &members, false,
                                                  HEAP_XMAX_IS_LOCKED_ONLY(header->infomask));
                bool waited = false;
                for (int i = 0; i < count; i++) {
                    bool needs_wait;
                    result = lock_conflict_test(members[i].status, members[i].xid, mode, &version,
                                                &needs_wait);
                    if (result == ModifySelfModified) {
                        result = ModifyOk;
                        skip_to_next = true;
                        break;
                    }
                    if (needs_wait) {
                        TransactionId member = members[i].xid;
                        pfree(members);
                        count = 0;
                        LockBuffer(buffer, BUF_LOCK_UNLOCK);
                        XactLockTableWait(member, relation, &version.self, XLTW_LockUpdated);
                        waited = true;
                        break;
                    }
                    if (result != ModifyOk)
                        break;
                }
                if (count > 0)
                    pfree(members);
                if (waited)
                    goto relock;
                if (result != ModifyOk) {
                    UnlockReleaseBuffer(buffer);
                    break;
                }
            } else {
                MultiXactStatus status = plain_holder_status(header->infomask, header->infomask2);
                bool needs_wait;
                result = lock_conflict_test(status, raw_xmax, mode, &version, &needs_wait);
                if (result == ModifySelfModified) {
                    result = ModifyOk;
                    skip_to_next = true;
                } else if (needs_wait) {
                    LockBuffer(buffer, BUF_LOCK_UNLOCK);
                    XactLockTableWait(raw_xmax, relation, &version.self, XLTW_LockUpdated);
                    goto relock;
                } else if (result != ModifyOk) {
                    UnlockReleaseBuffer(buffer);
                    break;
                }
            }
        }

        if (!skip_to_next) {
            TransactionId new_xmax;
            uint16 new_infomask;
            uint16 new_infomask2;
            compute_new_xmax_infomask(header->xmax, header->infomask, header->infomask2, xid,
                                      mode, false, &new_xmax, &new_infomask, &new_infomask2);
            bool cleared_all_frozen = false;
            if (PageIsAllVisible(BufferGetPage(buffer)) &&
                visibilitymap_clear(relation, BufferGetBlockNumber(buffer), vm_buffer,
                                    VISIBILITYMAP_ALL_FROZEN))
                cleared_all_frozen = true;
            START_CRIT_SECTION();
            header->xmax = new_xmax;
            header->infomask &= (uint16) ~XMAX_FLAG_BITS;
            header->infomask2 &= (uint16) ~HEAP_KEYS_UPDATED;
            header->infomask |= new_infomask;
            header->infomask2 |= new_infomask2;
            MarkBufferDirty(buffer);
            if (RelationNeedsWAL(relation)) {
                XLogRecPtr lsn = log_heap_lock(buffer, ItemPointerGetOffsetNumberNoCheck(&version.self),
                                               header,
                                               cleared_all_frozen ? XLH_LOCK_ALL_FROZEN_CLEARED : 0,
                                               RM_HEAP2_ID, XLOG_HEAP2_LOCK_UPDATED);
                PageSetLSN(BufferGetPage(buffer), lsn);
            }
            END_CRIT_SECTION();
        }

        /* The next version, if this one was updated. */
        if ((header->infomask & HEAP_XMAX_INVALID) != 0 ||
            (ItemPointerGetBlockNumberNoCheck(&header->ctid) == MovedPartitionsBlockNumber &&
             ItemPointerGetOffsetNumberNoCheck(&header->ctid) == MovedPartitionsOffsetNumber) ||
            ItemPointerEquals(&version.self, &header->ctid) ||
            HeapTupleHeaderIsOnlyLocked(header)) {
            UnlockReleaseBuffer(buffer);
            result = ModifyOk;
            break;
        }
        prior_xmax = header_update_xid(header);
        current = header->ctid;
        UnlockReleaseBuffer(buffer);
    }
    if (BufferIsValid(vm_buffer))
        ReleaseBuffer(vm_buffer);
    return result;
}

static TableModifyResult
heap_lock_updated_chain(Relation relation, uint16 infomask, TransactionId raw_xmax,
                        ItemPointer ctid, TransactionId xid, TupleLockMode mode)
{
    if (ItemPointerGetBlockNumberNoCheck(ctid) == MovedPartitionsBlockNumber &&
        ItemPointerGetOffsetNumberNoCheck(ctid) == MovedPartitionsOffsetNumber)
        return ModifyOk;
    MultiXactIdSetOldestMember();
    TransactionId prior = (infomask & HEAP_XMAX_IS_MULTI) != 0
                              ? MultiXactIdGetUpdateXid(raw_xmax, infomask)
                              : raw_xmax;
    return heap_lock_updated_tuple_rec(relation, prior, ctid, xid, mode);
}

TableModifyResult
heap_lock_tuple(Relation relation, HeapTuple tuple, CommandId cid, TupleLockMode mode,
                TupleWaitPolicy wait_policy, bool follow_updates, Buffer *buffer,
                TableModifyFailure *failure)
{
    ItemPointerData tid = tuple->self;
    BlockNumber block = ItemPointerGetBlockNumberNoCheck(&tid);
    *buffer = ReadBuffer(relation, block);
    Page page = BufferGetPage(*buffer);
    Buffer vm_buffer = InvalidBuffer;
    if (PageIsAllVisible(page))
        visibilitymap_pin(relation, block, &vm_buffer);
    LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);

    ItemId item = PageGetItemId(page, ItemPointerGetOffsetNumberNoCheck(&tid));
    tuple->data = (HeapTupleHeader) PageGetItem(page, item);
    tuple->len = item->length;
    tuple->table_oid = RelationGetRelid(relation);
    HeapTupleHeaderData *header = tuple->data;
    bool first_time = true;
    bool skip_tuple_lock = false;
    bool have_tuple_lock = false;
    TableModifyResult result;

    for (;;) {
        result = HeapTupleSatisfiesUpdate(tuple, cid, *buffer);
        if (result == ModifyInvisible) {
            LockBuffer(*buffer, BUF_LOCK_UNLOCK);
            goto out_unlocked;
        }
        if (result == ModifyBeingModified || result == ModifyUpdated || result == ModifyDeleted) {
            TransactionId xwait = header->xmax;
            uint16 infomask = header->infomask;
            uint16 infomask2 = header->infomask2;
            ItemPointerData ctid = header->ctid;
            LockBuffer(*buffer, BUF_LOCK_UNLOCK);

            if (first_time) {
                first_time = false;
                if ((infomask & HEAP_XMAX_IS_MULTI) != 0) {
                    MultiXactMember *members;
                    int count = GetMultiXactIdMembers(xwait, &members, false,
                                                      HEAP_XMAX_IS_LOCKED_ONLY(infomask));
                    bool held = false;
                    for (int i = 0; i < count; i++) {
                        if (!TransactionIdIsCurrentTransactionId(members[i].xid))
                            continue;
                        if (status_lock_modes[members[i].status] >= mode) {
                            held = true;
                            break;
                        }
                        skip_tuple_lock = true;
                    }
                    if (count > 0)
                        pfree(members);
                    if (held) {
                        result = ModifyOk;
                        goto out_unlocked;
                    }
                } else if (TransactionIdIsCurrentTransactionId(xwait)) {
                    bool held = false;
                    uint16 strength = infomask & HEAP_LOCK_MASK;
                    switch (mode) {
                    case TupleLockKeyShare:
                        held = true;
                        break;
                    case TupleLockShare:
                        held = strength == HEAP_XMAX_SHR_LOCK || strength == HEAP_XMAX_EXCL_LOCK;
                        break;
                    case TupleLockNoKeyExclusive:
                        held = strength == HEAP_XMAX_EXCL_LOCK;
                        break;
                    case TupleLockExclusive:
                        held = strength == HEAP_XMAX_EXCL_LOCK &&
                               (infomask2 & HEAP_KEYS_UPDATED) != 0;
                        break;
                    }
                    if (held) {
                        result = ModifyOk;
                        goto out_unlocked;
                    }
                }
            }

            bool require_sleep = true;
            if (mode == TupleLockKeyShare) {
                if ((infomask2 & HEAP_KEYS_UPDATED) == 0) {
                    bool updated = !HEAP_XMAX_IS_LOCKED_ONLY(infomask);
                    if (follow_updates && updated && !ItemPointerEquals(&tuple->self, &ctid)) {
                        TableModifyResult chain = heap_lock_updated_chain(
                            relation, infomask, xwait, &ctid, GetCurrentTransactionId(), mode);
                        if (chain != ModifyOk) {
                            result = chain;
                            LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                            goto failed;
                        }
                    }
                    LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                    if (!HeapTupleHeaderIsOnlyLocked(header) &&
                        ((header->infomask2 & HEAP_KEYS_UPDATED) != 0 || !updated))
                        continue;
                    require_sleep = false;
                }
            } else if (mode == TupleLockShare) {
                if (HEAP_XMAX_IS_LOCKED_ONLY(infomask) &&
                    (infomask & HEAP_LOCK_MASK) != HEAP_XMAX_EXCL_LOCK) {
                    LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                    if (!HEAP_XMAX_IS_LOCKED_ONLY(header->infomask) ||
                        (header->infomask & HEAP_LOCK_MASK) == HEAP_XMAX_EXCL_LOCK)
                        continue;
                    require_sleep = false;
                }
            } else if (mode == TupleLockNoKeyExclusive) {
                bool no_conflict =
                    (infomask & HEAP_XMAX_IS_MULTI) != 0
                        ? !multixact_conflicts_with(xwait, infomask, mode, nullptr)
                        : HEAP_XMAX_IS_LOCKED_ONLY(infomask) &&
                              (infomask & HEAP_LOCK_MASK) == HEAP_XMAX_KEYSHR_LOCK;
                if (no_conflict) {
                    LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                    if (xmax_infomask_changed(header->infomask, infomask) ||
                        !TransactionIdEquals(header->xmax, xwait))
                        continue;
                    require_sleep = false;
                }
            }

            if (require_sleep && (infomask & HEAP_XMAX_IS_MULTI) == 0 &&
                TransactionIdIsCurrentTransactionId(xwait)) {
                LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                if (xmax_infomask_changed(header->infomask, infomask) ||
                    !TransactionIdEquals(header->xmax, xwait))
                    continue;
                require_sleep = false;
            }

            if (require_sleep && (result == ModifyUpdated || result == ModifyDeleted)) {
                LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                goto failed;
            }

            if (require_sleep) {
                if (!skip_tuple_lock &&
                    !heap_acquire_tuplock(relation, &tuple->self, mode, wait_policy,
                                          &have_tuple_lock)) {
                    result = ModifyWouldBlock;
                    LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                    goto failed;
                }
                if ((infomask & HEAP_XMAX_IS_MULTI) != 0) {
                    MultiXactStatus status = get_mxact_status_for_lock(mode, false);
                    if (status >= MultiXactStatusNoKeyUpdate)
                        elog(ERROR, "invalid lock mode in heap_lock_tuple");
                    switch (wait_policy) {
                    case TupleWaitBlock:
                        multixact_wait(xwait, status, infomask, relation, &tuple->self, XLTW_Lock,
                                       nullptr);
                        break;
                    case TupleWaitSkip:
                        if (!multixact_wait_conditional(xwait, status, infomask, relation, false)) {
                            result = ModifyWouldBlock;
                            LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                            goto failed;
                        }
                        break;
                    case TupleWaitError:
                        if (!multixact_wait_conditional(xwait, status, infomask, relation,
                                                        log_lock_failures))
                            ereport(ERROR, errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                                    errmsg("could not obtain lock on row in relation \"%s\"",
                                           RelationGetRelationName(relation)));
                        break;
                    }
                } else {
                    switch (wait_policy) {
                    case TupleWaitBlock:
                        XactLockTableWait(xwait, relation, &tuple->self, XLTW_Lock);
                        break;
                    case TupleWaitSkip:
                        if (!ConditionalXactLockTableWait(xwait, false)) {
                            result = ModifyWouldBlock;
                            LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                            goto failed;
                        }
                        break;
                    case TupleWaitError:
                        if (!ConditionalXactLockTableWait(xwait, log_lock_failures))
                            ereport(ERROR, errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                                    errmsg("could not obtain lock on row in relation \"%s\"",
                                           RelationGetRelationName(relation)));
                        break;
                    }
                }
                if (follow_updates && !HEAP_XMAX_IS_LOCKED_ONLY(infomask) &&
                    !ItemPointerEquals(&tuple->self, &ctid)) {
                    TableModifyResult chain = heap_lock_updated_chain(
                        relation, infomask, xwait, &ctid, GetCurrentTransactionId(), mode);
                    if (chain != ModifyOk) {
                        result = chain;
                        LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                        goto failed;
                    }
                }
                LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
                if (xmax_infomask_changed(header->infomask, infomask) ||
                    !TransactionIdEquals(header->xmax, xwait))
                    continue;
                if ((infomask & HEAP_XMAX_IS_MULTI) == 0)
                    update_xmax_hint_bits(header, *buffer, xwait);
            }

            if (!require_sleep || (header->infomask & HEAP_XMAX_INVALID) != 0 ||
                HEAP_XMAX_IS_LOCKED_ONLY(header->infomask) || HeapTupleHeaderIsOnlyLocked(header))
                result = ModifyOk;
            else if (!ItemPointerEquals(&tuple->self, &header->ctid))
                result = ModifyUpdated;
            else
                result = ModifyDeleted;
        }

    failed:
        if (result != ModifyOk) {
            fill_failure(failure, result, header);
            LockBuffer(*buffer, BUF_LOCK_UNLOCK);
            goto out_unlocked;
        }

        if (!BufferIsValid(vm_buffer) && PageIsAllVisible(page)) {
            LockBuffer(*buffer, BUF_LOCK_UNLOCK);
            visibilitymap_pin(relation, block, &vm_buffer);
            LockBuffer(*buffer, BUF_LOCK_EXCLUSIVE);
            continue;
        }
        break;
    }

    {
        MultiXactIdSetOldestMember();
        TransactionId new_xmax;
        uint16 new_infomask;
        uint16 new_infomask2;
        compute_new_xmax_infomask(header->xmax, header->infomask, header->infomask2,
                                  GetCurrentTransactionId(), mode, false, &new_xmax,
                                  &new_infomask, &new_infomask2);

        START_CRIT_SECTION();
        header->infomask &= (uint16) ~XMAX_FLAG_BITS;
        header->infomask2 &= (uint16) ~HEAP_KEYS_UPDATED;
        header->infomask |= new_infomask;
        header->infomask2 |= new_infomask2;
        if (HEAP_XMAX_IS_LOCKED_ONLY(new_infomask)) {
            header->infomask2 &= (uint16) ~HEAP_HOT_UPDATED;
            header->ctid = tuple->self;
        }
        header->xmax = new_xmax;
        bool cleared_all_frozen = false;
        if (PageIsAllVisible(page) &&
            visibilitymap_clear(relation, block, vm_buffer, VISIBILITYMAP_ALL_FROZEN))
            cleared_all_frozen = true;
        MarkBufferDirty(*buffer);
        if (RelationNeedsWAL(relation)) {
            XLogRecPtr lsn = log_heap_lock(*buffer, ItemPointerGetOffsetNumberNoCheck(&tuple->self),
                                           header,
                                           cleared_all_frozen ? XLH_LOCK_ALL_FROZEN_CLEARED : 0,
                                           RM_HEAP_ID, XLOG_HEAP_LOCK);
            PageSetLSN(page, lsn);
        }
        END_CRIT_SECTION();
        result = ModifyOk;
        LockBuffer(*buffer, BUF_LOCK_UNLOCK);
    }

out_unlocked:
    if (BufferIsValid(vm_buffer))
        ReleaseBuffer(vm_buffer);
    if (have_tuple_lock)
        UnlockTuple(relation, &tuple->self, tuple_lock_modes[mode].heavyweight);
    return result;
}

/* ----------------------------------------------------------------
 * Speculative insertions
 * ----------------------------------------------------------------
 */

void
heap_finish_speculative(Relation relation, ItemPointer tid)
{
    Buffer buffer = ReadBuffer(relation, ItemPointerGetBlockNumberNoCheck(tid));
    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
    Page page = BufferGetPage(buffer);
    OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(tid);
    if (offset > PageGetMaxOffsetNumber(page) || !ItemIdIsNormal(PageGetItemId(page, offset))) {
        UnlockReleaseBuffer(buffer);
        elog(ERROR, "invalid lp");
    }
    HeapTupleHeaderData *header = (HeapTupleHeader) PageGetItem(page, PageGetItemId(page, offset));

    START_CRIT_SECTION();
    MarkBufferDirty(buffer);
    header->ctid = *tid;
    if (RelationNeedsWAL(relation)) {
        XLogBeginInsert();
        XLogRegisterData(&offset, SizeOfHeapConfirm);
        XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
        XLogSetRecordFlags(XLREC_INCLUDE_ORIGIN);
        XLogRecPtr lsn = XLogInsert(RM_HEAP_ID, XLOG_HEAP_CONFIRM);
        PageSetLSN(page, lsn);
    }
    END_CRIT_SECTION();
    UnlockReleaseBuffer(buffer);
}

void
heap_abort_speculative(Relation relation, ItemPointer tid)
{
    TransactionId xid = GetCurrentTransactionId();
    BlockNumber block = ItemPointerGetBlockNumberNoCheck(tid);
    Buffer buffer = ReadBuffer(relation, block);
    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);
    Page page = BufferGetPage(buffer);
    OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(tid);
    if (offset > PageGetMaxOffsetNumber(page) || !ItemIdIsNormal(PageGetItemId(page, offset))) {
        UnlockReleaseBuffer(buffer);
        elog(ERROR, "invalid lp");
    }
    ItemId item = PageGetItemId(page, offset);
    HeapTupleData tuple;
    tuple.table_oid = RelationGetRelid(relation);
    tuple.data = (HeapTupleHeader) PageGetItem(page, item);
    tuple.len = item->length;
    tuple.self = *tid;
    HeapTupleHeaderData *header = tuple.data;

    if (header->xmin != xid) {
        UnlockReleaseBuffer(buffer);
        elog(ERROR, "attempted to kill a tuple inserted by another transaction");
    }
    if (relation->class_row->relkind != RELKIND_TOASTVALUE && !HeapTupleHeaderIsSpeculative(header)) {
        UnlockReleaseBuffer(buffer);
        elog(ERROR, "attempted to kill a non-speculative tuple");
    }

    START_CRIT_SECTION();
    TransactionId prune_hint = TransactionIdPrecedes(TransactionXmin, relation->class_row->relfrozenxid)
                                   ? relation->class_row->relfrozenxid
                                   : TransactionXmin;
    page_set_prunable(page, prune_hint);
    header->infomask &= (uint16) 0x232F;
    header->infomask2 &= (uint16) ~HEAP_KEYS_UPDATED;
    /* Invisible to everybody at once, also to those waiting on the token. */
    header->xmin = InvalidTransactionId;
    header->ctid = *tid;
    MarkBufferDirty(buffer);
    if (RelationNeedsWAL(relation)) {
        char main_data[SizeOfHeapDelete];
        memcpy(main_data, &xid, 4);
        memcpy(main_data + 4, &offset, 2);
        main_data[6] = (char) compute_infobits(header->infomask, header->infomask2);
        main_data[7] = (char) XLH_DELETE_IS_SUPER;
        XLogBeginInsert();
        XLogRegisterData(main_data, SizeOfHeapDelete);
        XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
        XLogRecPtr lsn = XLogInsert(RM_HEAP_ID, XLOG_HEAP_DELETE);
        PageSetLSN(page, lsn);
    }
    END_CRIT_SECTION();

    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    if (HeapTupleHasExternal(&tuple))
        heap_toast_delete(relation, &tuple, true);
    ReleaseBuffer(buffer);
    qzstat_count_heap_delete(relation);
}

/* ----------------------------------------------------------------
 * In-place update of catalog rows
 * ----------------------------------------------------------------
 */

bool
heap_inplace_lock(Relation relation, HeapTuple old_tuple, Buffer buffer,
                  void (*release_callback)(void *), void *callback_argument)
{
    /* Registered before any lock: building the messages may read catalogs. */
    CacheInvalidateHeapTupleInplace(relation, old_tuple);
    LockTuple(relation, &old_tuple->self, InplaceUpdateTupleLock);
    LockBuffer(buffer, BUF_LOCK_EXCLUSIVE);

    bool result = false;
    TableModifyResult status = HeapTupleSatisfiesUpdate(old_tuple, GetCurrentCommandId(false), buffer);
    HeapTupleHeaderData *header = old_tuple->data;
    if (status == ModifyInvisible || status == ModifySelfModified) {
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
        UnlockTuple(relation, &old_tuple->self, InplaceUpdateTupleLock);
        ForgetInplace_Inval();
        if (status == ModifyInvisible)
            ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("attempted to overwrite invisible tuple"));
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("tuple to be updated was already modified by an operation triggered by "
                       "the current command"));
    }
    switch (status) {
    case ModifyBeingModified: {
        TransactionId xwait = header->xmax;
        uint16 infomask = header->infomask;
        if ((infomask & HEAP_XMAX_IS_MULTI) != 0) {
            if (!multixact_conflicts_with(xwait, infomask, TupleLockNoKeyExclusive, nullptr)) {
                result = true;
                break;
            }
            LockBuffer(buffer, BUF_LOCK_UNLOCK);
            release_callback(callback_argument);
            MultiXactMember *members;
            int count = GetMultiXactIdMembers(xwait, &members, false,
                                              HEAP_XMAX_IS_LOCKED_ONLY(infomask));
            LOCKMODE wanted = tuple_lock_modes[TupleLockNoKeyExclusive].heavyweight;
            for (int i = 0; i < count; i++) {
                if (TransactionIdIsCurrentTransactionId(members[i].xid))
                    continue;
                if (DoLockModesConflict(status_heavyweight_mode(members[i].status), wanted))
                    XactLockTableWait(members[i].xid, relation, &old_tuple->self, XLTW_Update);
                else
                    (void) TransactionIdIsInProgress(members[i].xid);
            }
            if (count > 0)
                pfree(members);
            result = false;
        } else if (TransactionIdIsCurrentTransactionId(xwait) ||
                   (HEAP_XMAX_IS_LOCKED_ONLY(infomask) &&
                    (infomask & HEAP_LOCK_MASK) == HEAP_XMAX_KEYSHR_LOCK)) {
            result = true;
        } else {
            LockBuffer(buffer, BUF_LOCK_UNLOCK);
            release_callback(callback_argument);
            XactLockTableWait(xwait, relation, &old_tuple->self, XLTW_Update);
            result = false;
        }
        break;
    }
    case ModifyOk:
        result = true;
        break;
    default:
        LockBuffer(buffer, BUF_LOCK_UNLOCK);
        release_callback(callback_argument);
        result = false;
        break;
    }

    if (!result) {
        UnlockTuple(relation, &old_tuple->self, InplaceUpdateTupleLock);
        ForgetInplace_Inval();
        InvalidateCatalogSnapshot();
    }
    return result;
}

void
heap_inplace_update_and_unlock(Relation relation, HeapTuple old_tuple, HeapTuple tuple,
                               Buffer buffer)
{
    HeapTupleHeaderData *old_header = old_tuple->data;
    uint32 old_length = old_tuple->len - old_header->hoff;
    uint32 new_length = tuple->len - tuple->data->hoff;
    if (old_length != new_length || old_header->hoff != tuple->data->hoff)
        elog(ERROR, "wrong tuple length");

    InvalidationMessage *messages = nullptr;
    int message_count = 0;
    bool init_file_inval = false;
    if (XLogStandbyInfoActive())
        message_count = inplaceGetInvalidationMessages(&messages, &init_file_inval);
    PreInplace_Inval();

    Page page = BufferGetPage(buffer);
    char *destination = (char *) old_header + old_header->hoff;
    const char *source = (const char *) tuple->data + tuple->data->hoff;
    OffsetNumber offset = ItemPointerGetOffsetNumberNoCheck(&old_tuple->self);
    /* The page as it will be, for the log record (the live page changes only after it). */
    char *copy = RelationNeedsWAL(relation) ? (char *) palloc(BLCKSZ) : nullptr;

    START_CRIT_SECTION();
    MyProc->checkpointDelayFlags |= DELAY_CHKPT_START;
    if (copy != nullptr) {
        PageHeaderData *page_header_data = (PageHeaderData *) page;
        memset(copy, 0, BLCKSZ);
        memcpy(copy, page, page_header_data->lower);
        memcpy(copy + page_header_data->upper, page + page_header_data->upper,
               BLCKSZ - page_header_data->upper);
        memcpy(copy + (destination - page), source, new_length);

        char main_data[MinSizeOfHeapInplace];
        memset(main_data, 0, sizeof(main_data));
        memcpy(main_data, &offset, 2);
        memcpy(main_data + 4, &MyDatabaseId, 4);
        memcpy(main_data + 8, &MyDatabaseTableSpace, 4);
        main_data[12] = (char) init_file_inval;
        int32 count = message_count;
        memcpy(main_data + 16, &count, 4);

        RelFileLocator locator;
        ForkNumber fork;
        BlockNumber block;
        BufferGetTag(buffer, &locator, &fork, &block);
        XLogBeginInsert();
        XLogRegisterData(main_data, MinSizeOfHeapInplace);
        if (message_count > 0)
            XLogRegisterData(messages, message_count * sizeof(InvalidationMessage));
        XLogRegisterBlock(0, &locator, fork, block, copy, REGBLK_STANDARD);
        XLogRegisterBufData(0, source, new_length);
        XLogRecPtr lsn = XLogInsert(RM_HEAP_ID, XLOG_HEAP_INPLACE);
        PageSetLSN(page, lsn);
    }
    memcpy(destination, source, new_length);
    MarkBufferDirty(buffer);
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    /* Sent before the tuple lock goes, so no one acts on the old row meanwhile. */
    AtInplace_Inval();
    MyProc->checkpointDelayFlags &= ~DELAY_CHKPT_START;
    END_CRIT_SECTION();
    UnlockTuple(relation, &old_tuple->self, InplaceUpdateTupleLock);
    if (copy != nullptr)
        pfree(copy);

    AcceptInvalidationMessages();
    if (!IsBootstrapProcessingMode())
        CacheInvalidateHeapTuple(relation, tuple, nullptr);
}

void
heap_inplace_unlock(Relation relation, HeapTuple old_tuple, Buffer buffer)
{
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    UnlockTuple(relation, &old_tuple->self, InplaceUpdateTupleLock);
    ForgetInplace_Inval();
}
