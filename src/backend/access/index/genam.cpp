/*
 * genam.cpp
 *    Support of index access methods (the generic scan descriptor, key descriptions for
 *    error details, conflict horizons of deleted entries) and catalog scans.
 *
 * A catalog scan reads a catalog through one of its indexes when the caller allows it, the
 * setting ignore_system_indexes is off and this process is not rebuilding that index;
 * otherwise it scans the catalog sequentially with the same keys, and returns the same
 * rows in another order. The caller's keys name catalog columns; on the index path they are
 * converted to index columns, and a key on a column the index does not have is an error.
 *
 * While logical decoding reads an in-progress transaction, bsysscan marks that a catalog
 * scan runs, the only table access allowed then; every row returned is followed by a check
 * that the decoded transaction has not aborted meanwhile, since its catalog rows may then
 * be gone.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup_details.h"
#include "access/relscan.h"
#include "access/tableam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/qz_index.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/procarray.h"
#include "utils/acl.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/rls.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"

/* ----------------------------------------------------------------
 * The generic index scan descriptor
 * ----------------------------------------------------------------
 */

IndexScanDescriptor
RelationGetIndexScan(Relation index_relation, int key_count, int orderby_count)
{
    IndexScanDescriptor scan = (IndexScanDescriptor) palloc0(sizeof(IndexScanDescData));

    scan->index_relation = index_relation;
    scan->snapshot = InvalidSnapshot;
    scan->key_count = key_count;
    scan->orderby_count = orderby_count;
    if (key_count > 0)
        scan->keys = (ScanKey) palloc(key_count * sizeof(ScanKeyData));
    if (orderby_count > 0)
        scan->orderby_keys = (ScanKey) palloc(orderby_count * sizeof(ScanKeyData));

    /* Entries marked dead on the primary may still be needed by a standby's snapshots. */
    scan->started_in_recovery = TransactionStartedDuringRecovery();
    scan->ignore_killed_tuples = !scan->started_in_recovery;
    ItemPointerSet(&scan->heap_tid, InvalidBlockNumber, InvalidOffsetNumber);
    return scan;
}

void
IndexScanEnd(IndexScanDescriptor scan)
{
    if (scan->keys != nullptr)
        pfree(scan->keys);
    if (scan->orderby_keys != nullptr)
        pfree(scan->orderby_keys);
    pfree(scan);
}

/* ----------------------------------------------------------------
 * Index keys in error details
 * ----------------------------------------------------------------
 */

/*
 * Whether the current user may see the key values of the index: not when row-level security
 * applies to the table, nor when the user lacks SELECT on the table and on some key column
 * (an expression column counts as one the user cannot read).
 */
static bool
key_values_visible(Relation index_relation)
{
    Oid table_id = index_relation->index_row->indrelid;

    if (check_enable_rls(table_id, InvalidOid, true) == ROW_SECURITY_ON)
        return false;
    if (qz_class_aclcheck(table_id, GetUserId(), ACL_SELECT) == ACLCHECK_OK)
        return true;
    for (int i = 0; i < IndexRelationGetNumberOfKeyAttributes(index_relation); i++) {
        AttrNumber attnum = index_relation->index_row->indkey.values[i];
        if (attnum == InvalidAttrNumber ||
            qz_attribute_aclcheck(table_id, attnum, GetUserId(), ACL_SELECT) != ACLCHECK_OK)
            return false;
    }
    return true;
}

char *
BuildIndexValueDescription(Relation index_relation, const Datum *values, const bool *isnull)
{
    if (!key_values_visible(index_relation))
        return nullptr;

    StringInfoData text;
    initStringInfo(&text);
    appendStringInfo(&text, "(%s)=(",
                     qz_get_indexdef_columns(RelationGetRelid(index_relation), true));

    /* Only key columns: INCLUDE columns are not part of what made the key collide. */
    for (int i = 0; i < IndexRelationGetNumberOfKeyAttributes(index_relation); i++) {
        const char *value;
        if (isnull[i]) {
            value = "null";
        } else {
            Oid output_function;
            bool is_varlena;
            getTypeOutputInfo(index_relation->index_input_types[i], &output_function,
                              &is_varlena);
            value = OidOutputFunctionCall(output_function, values[i]);
        }
        if (i > 0)
            appendStringInfoString(&text, ", ");
        appendStringInfoString(&text, value);
    }
    appendStringInfoChar(&text, ')');
    return text.data;
}

/* ----------------------------------------------------------------
 * Conflict horizon of deleted index entries
 * ----------------------------------------------------------------
 */

TransactionId
index_compute_xid_horizon_for_tuples(Relation index_relation, Relation heap_relation,
                                     Buffer index_buffer, OffsetNumber *item_offsets, int count)
{
    Page page = BufferGetPage(index_buffer);
    IndexDeleteRequest request;

    /* The entries are being deleted already: the heap only reports what they removed. */
    request.index_relation = index_relation;
    request.index_block = BufferGetBlockNumber(index_buffer);
    request.bottom_up = false;
    request.bottom_up_free_space = 0;
    request.count = 0;
    request.tids = (IndexDeleteTid *) palloc(Max(count, 1) * sizeof(IndexDeleteTid));
    request.status = (IndexDeleteStatus *) palloc(Max(count, 1) * sizeof(IndexDeleteStatus));

    for (int i = 0; i < count; i++) {
        ItemId item = PageGetItemId(page, item_offsets[i]);
        IndexTuple tuple = (IndexTuple) PageGetItem(page, item);

        request.tids[i].tid = tuple->tid;
        request.tids[i].id = (int16) i;
        request.status[i].index_offset = item_offsets[i];
        request.status[i].known_deletable = true;
        request.status[i].promising = false;
        request.status[i].free_space = 0;
        request.count++;
    }

    TransactionId horizon = table_index_delete_tuples(heap_relation, &request);
    pfree(request.tids);
    pfree(request.status);
    return horizon;
}

/* ----------------------------------------------------------------
 * Catalog scans
 * ----------------------------------------------------------------
 */

/*
 * A copy of the keys with each catalog column number replaced by its position among the
 * index's key columns; null when some key's column is not one of them.
 */
static ScanKey
keys_for_index(Relation index_relation, int key_count, const ScanKeyData *keys)
{
    const FormData_qz_index *index_row = index_relation->index_row;
    int column_count = IndexRelationGetNumberOfKeyAttributes(index_relation);
    ScanKey index_keys = (ScanKey) palloc(Max(key_count, 1) * sizeof(ScanKeyData));

    memcpy(index_keys, keys, key_count * sizeof(ScanKeyData));
    for (int i = 0; i < key_count; i++) {
        int column = 0;
        while (column < column_count && index_row->indkey.values[column] != keys[i].attno)
            column++;
        if (column == column_count) {
            pfree(index_keys);
            return nullptr;
        }
        index_keys[i].attno = (AttrNumber) (column + 1);
    }
    return index_keys;
}

/* Starts the index scan of a catalog scan with the converted keys. */
static void
begin_index_path(SystableScanDesc scan, Snapshot snapshot, int key_count, ScanKey index_keys)
{
    scan->index_scan = index_beginscan(scan->heap_relation, scan->index_relation, snapshot,
                                       nullptr, key_count, 0);
    index_rescan(scan->index_scan, index_keys, key_count, nullptr, 0);
}

/* The descriptor of a new catalog scan, with its slot and, without a caller's, a snapshot. */
static SystableScanDesc
new_catalog_scan(Relation heap_relation, Relation index_relation, Snapshot *snapshot)
{
    SystableScanDesc scan = (SystableScanDesc) palloc0(sizeof(SysScanDescData));

    scan->heap_relation = heap_relation;
    scan->index_relation = index_relation;
    scan->slot = table_slot_create(heap_relation, nullptr);
    if (*snapshot == nullptr) {
        *snapshot = RegisterSnapshot(GetCatalogSnapshot(RelationGetRelid(heap_relation)));
        scan->snapshot = *snapshot;
    }
    return scan;
}

SystableScanDesc
systable_beginscan(Relation heap_relation, Oid index_id, bool index_ok, Snapshot snapshot,
                   int key_count, ScanKey keys)
{
    Relation index_relation = nullptr;
    ScanKey index_keys = nullptr;

    if (index_ok && !IgnoreSystemIndexes && !ReindexIsProcessingIndex(index_id)) {
        index_relation = index_open(index_id, AccessShareLock);
        index_keys = keys_for_index(index_relation, key_count, keys);
        if (index_keys == nullptr) {
            index_close(index_relation, AccessShareLock);
            elog(ERROR, "column is not in index");
        }
    }

    SystableScanDesc scan = new_catalog_scan(heap_relation, index_relation, &snapshot);
    if (index_relation != nullptr) {
        begin_index_path(scan, snapshot, key_count, index_keys);
        pfree(index_keys);
    } else {
        /* A catalog is small: a buffer ring is fine, joining other scans is not worth it. */
        scan->table_scan = table_beginscan_strat(heap_relation, snapshot, key_count, keys, true,
                                                 false);
    }

    if (TransactionIdIsValid(CheckXidAlive))
        bsysscan = true;
    return scan;
}

/* The heap tuple the slot holds after a successful fetch. */
static HeapTuple
fetched_tuple(SystableScanDesc scan)
{
    return ExecFetchSlotHeapTuple(scan->slot, false, nullptr);
}

/* Catalog keys are exact: an index that can only say "maybe" cannot serve them. */
static void
check_no_recheck(SystableScanDesc scan)
{
    if (scan->index_scan->recheck)
        elog(ERROR, "system catalog scans with lossy index conditions are not implemented");
}

HeapTuple
systable_getnext(SystableScanDesc scan)
{
    HeapTuple tuple = nullptr;

    if (scan->index_relation != nullptr) {
        if (index_getnext_slot(scan->index_scan, ForwardScanDirection, scan->slot)) {
            tuple = fetched_tuple(scan);
            check_no_recheck(scan);
        }
    } else if (table_scan_getnextslot(scan->table_scan, ForwardScanDirection, scan->slot)) {
        tuple = fetched_tuple(scan);
    }

    HandleConcurrentAbort();
    return tuple;
}

bool
systable_recheck_tuple(SystableScanDesc scan, HeapTuple tuple)
{
    Snapshot fresh = RegisterSnapshot(GetCatalogSnapshot(RelationGetRelid(scan->heap_relation)));
    bool result = table_tuple_satisfies_snapshot(scan->heap_relation, scan->slot, fresh);

    UnregisterSnapshot(fresh);
    HandleConcurrentAbort();
    return result;
}

void
systable_endscan(SystableScanDesc scan)
{
    if (scan->slot != nullptr) {
        ExecDropSingleTupleTableSlot(scan->slot);
        scan->slot = nullptr;
    }
    if (scan->index_relation != nullptr) {
        index_endscan(scan->index_scan);
        index_close(scan->index_relation, AccessShareLock);
    } else {
        table_endscan(scan->table_scan);
    }
    if (scan->snapshot != nullptr)
        UnregisterSnapshot(scan->snapshot);
    if (TransactionIdIsValid(CheckXidAlive))
        bsysscan = false;
    pfree(scan);
}

SystableScanDesc
systable_beginscan_ordered(Relation heap_relation, Relation index_relation, Snapshot snapshot,
                           int key_count, ScanKey keys)
{
    if (ReindexIsProcessingIndex(RelationGetRelid(index_relation)))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot access index \"%s\" while it is being reindexed",
                       RelationGetRelationName(index_relation)));
    /* An ordered scan has no sequential fallback: the caller needs the index's order. */
    if (IgnoreSystemIndexes)
        elog(WARNING, "using index \"%s\" despite IgnoreSystemIndexes",
             RelationGetRelationName(index_relation));

    ScanKey index_keys = keys_for_index(index_relation, key_count, keys);
    if (index_keys == nullptr)
        elog(ERROR, "column is not in index");

    SystableScanDesc scan = new_catalog_scan(heap_relation, index_relation, &snapshot);
    begin_index_path(scan, snapshot, key_count, index_keys);
    pfree(index_keys);

    if (TransactionIdIsValid(CheckXidAlive))
        bsysscan = true;
    return scan;
}

HeapTuple
systable_getnext_ordered(SystableScanDesc scan, ScanDirection direction)
{
    HeapTuple tuple = nullptr;

    if (index_getnext_slot(scan->index_scan, direction, scan->slot)) {
        tuple = fetched_tuple(scan);
        check_no_recheck(scan);
    }
    HandleConcurrentAbort();
    return tuple;
}

void
systable_endscan_ordered(SystableScanDesc scan)
{
    if (scan->slot != nullptr) {
        ExecDropSingleTupleTableSlot(scan->slot);
        scan->slot = nullptr;
    }
    /* The index stays open: it is the caller's. */
    index_endscan(scan->index_scan);
    if (scan->snapshot != nullptr)
        UnregisterSnapshot(scan->snapshot);
    if (TransactionIdIsValid(CheckXidAlive))
        bsysscan = false;
    pfree(scan);
}

void
HandleConcurrentAbort(void)
{
    if (TransactionIdIsValid(CheckXidAlive) && !TransactionIdIsInProgress(CheckXidAlive) &&
        !TransactionIdDidCommit(CheckXidAlive))
        ereport(ERROR, errcode(ERRCODE_TRANSACTION_ROLLBACK),
                errmsg("transaction aborted during system catalog scan"));
}

/* ----------------------------------------------------------------
 * In-place update of a catalog row
 * ----------------------------------------------------------------
 */

/* The buffer that holds the slot's row, when the slot keeps one pinned. */
static Buffer
slot_buffer(TupleTableSlot *slot)
{
    if (slot->ops == &TTSOpsBufferHeapTuple)
        return ((BufferHeapSlot *) slot)->buffer;
    return InvalidBuffer;
}

static void
end_scan_callback(void *scan)
{
    systable_endscan((SystableScanDesc) scan);
}

/* Gives up after this many rows that changed while being locked. */
#define INPLACE_UPDATE_MAX_RETRIES 10000

void
systable_inplace_update_begin(Relation relation, Oid index_id, bool index_ok,
                              Snapshot snapshot, int key_count, const ScanKeyData *keys,
                              HeapTuple *old_tuple, void **state)
{
    int retries = 0;
    SystableScanDesc scan;
    HeapTuple tuple;

    if (IsInParallelMode())
        ereport(ERROR, errcode(ERRCODE_INVALID_TRANSACTION_STATE),
                errmsg("cannot update tuples during a parallel operation"));

    /* Each attempt scans with fresh copies: an access method may change the keys it gets. */
    ScanKey scan_keys = (ScanKey) palloc(Max(key_count, 1) * sizeof(ScanKeyData));
    do {
        CHECK_FOR_INTERRUPTS();
        if (retries++ > INPLACE_UPDATE_MAX_RETRIES)
            elog(ERROR, "giving up after too many tries to overwrite row");

        memcpy(scan_keys, keys, key_count * sizeof(ScanKeyData));
        scan = systable_beginscan(relation, index_id, index_ok, snapshot, key_count, scan_keys);
        tuple = systable_getnext(scan);
        if (tuple == nullptr) {
            systable_endscan(scan);
            pfree(scan_keys);
            *old_tuple = nullptr;
            *state = nullptr;
            return;
        }
        /* When the row changed meanwhile, the lock routine has ended the scan: retry. */
    } while (!heap_inplace_lock(scan->heap_relation, tuple, slot_buffer(scan->slot),
                                end_scan_callback, scan));

    /* scan_keys stay with the scan, which the caller ends through finish or cancel. */
    *old_tuple = heap_copytuple(tuple);
    *state = scan;
}

void
systable_inplace_update_finish(void *state, HeapTuple tuple)
{
    SystableScanDesc scan = (SystableScanDesc) state;
    HeapTuple old_tuple = fetched_tuple(scan);

    heap_inplace_update_and_unlock(scan->heap_relation, old_tuple, tuple,
                                   slot_buffer(scan->slot));
    systable_endscan(scan);
}

void
systable_inplace_update_cancel(void *state)
{
    SystableScanDesc scan = (SystableScanDesc) state;
    HeapTuple old_tuple = fetched_tuple(scan);

    heap_inplace_unlock(scan->heap_relation, old_tuple, slot_buffer(scan->slot));
    systable_endscan(scan);
}
