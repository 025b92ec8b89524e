/*
 * toast_internals.cpp
 *    Saving and deleting out-of-line values as chunk rows (value id, chunk number, bytes) of
 *    a table's toast table, and the index bookkeeping they need.
 *
 * Relies on the heap for the chunk rows, on the toast table's valid index (the first one
 * marked valid) for finding them in order, and on the toast snapshot for which versions a
 * reader sees.
 *
 * Invariants: every chunk but a value's last holds exactly TOAST_MAX_CHUNK_SIZE bytes, and
 * chunk numbers run from 0 without gaps; a value's chunks are written with one command id,
 * so they become visible together.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/table.h"
#include "access/toast_internals.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"

/* Equality of the chunk_id column (oid). */
#define TOAST_OID_EQUAL_FUNCTION ((Oid) 184)

Snapshot
get_toast_snapshot(void)
{
    if (!HaveRegisteredOrActiveSnapshot())
        elog(ERROR, "cannot fetch toast data without an active snapshot");
    return &SnapshotToastData;
}

int
toast_open_indexes(Relation toast_relation, LOCKMODE lock, Relation **indexes, int *count)
{
    List *index_list = RelationGetIndexList(toast_relation);
    *count = list_length(index_list);
    *indexes = (Relation *) palloc(Max(*count, 1) * sizeof(Relation));
    int i = 0;
    ListCell *cell;
    foreach (cell, index_list)
        (*indexes)[i++] = index_open(lfirst_oid(cell), lock);
    list_free(index_list);

    for (i = 0; i < *count; i++) {
        if ((*indexes)[i]->index_row->indisvalid)
            return i;
    }
    elog(ERROR, "no valid index found for toast relation with Oid %u",
         RelationGetRelid(toast_relation));
}

void
toast_close_indexes(Relation *indexes, int count, LOCKMODE lock)
{
    for (int i = 0; i < count; i++)
        index_close(indexes[i], lock);
    pfree(indexes);
}

Oid
toast_get_valid_index(Oid toast_oid, LOCKMODE lock)
{
    Relation toast = table_open(toast_oid, lock);
    Relation *indexes;
    int count;
    int valid = toast_open_indexes(toast, lock, &indexes, &count);
    Oid result = RelationGetRelid(indexes[valid]);
    toast_close_indexes(indexes, count, NoLock);
    table_close(toast, NoLock);
    return result;
}

bool
toast_value_id_in_use(Relation toast_relation, Oid value_id)
{
    Relation *indexes;
    int count;
    int valid = toast_open_indexes(toast_relation, RowExclusiveLock, &indexes, &count);
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, TOAST_OID_EQUAL_FUNCTION,
                ObjectIdGetDatum(value_id));
    /* Dead chunk rows not removed yet still hold the id. */
    SystableScanDesc scan = systable_beginscan(toast_relation, RelationGetRelid(indexes[valid]),
                                               true, SnapshotAny, 1, &key);
    bool in_use = systable_getnext(scan) != nullptr;
    systable_endscan(scan);
    toast_close_indexes(indexes, count, RowExclusiveLock);
    return in_use;
}

bool
toast_value_id_in_use_by_oid(Oid toast_oid, Oid value_id)
{
    Relation toast = table_open(toast_oid, AccessShareLock);
    bool in_use = toast_value_id_in_use(toast, value_id);
    table_close(toast, AccessShareLock);
    return in_use;
}

Datum
toast_save_datum(Relation relation, Datum value, struct varlena *old_external, int options)
{
    struct varlena *input = (struct varlena *) DatumGetPointer(value);
    CommandId cid = GetCurrentCommandId(true);
    Relation toast = table_open(relation->class_row->reltoastrelid, RowExclusiveLock);
    TupleDesc toast_desc = RelationGetDescr(toast);
    Relation *indexes;
    int index_count;
    int valid = toast_open_indexes(toast, RowExclusiveLock, &indexes, &index_count);

    /* What is stored, and how the pointer describes it. */
    ToastPointer pointer;
    const char *data;
    int32 remaining;
    if (VARATT_IS_SHORT(input)) {
        data = VARDATA_SHORT(input);
        remaining = (int32) (VARSIZE_SHORT(input) - VARHDRSZ_SHORT);
        pointer.raw_size = remaining + VARHDRSZ;
        pointer.stored_info = (uint32) remaining;
    } else if (VARATT_IS_COMPRESSED(input)) {
        data = VARDATA(input);
        remaining = (int32) (VARSIZE(input) - VARHDRSZ);
        pointer.raw_size = (int32) (VARDATA_COMPRESSED_GET_EXTSIZE(input) + VARHDRSZ);
        pointer.stored_info = (uint32) remaining |
                              ((uint32) VARDATA_COMPRESSED_GET_COMPRESS_METHOD(input)
                               << VARLENA_EXTSIZE_BITS);
    } else {
        data = VARDATA(input);
        remaining = (int32) (VARSIZE(input) - VARHDRSZ);
        pointer.raw_size = (int32) VARSIZE(input);
        pointer.stored_info = (uint32) remaining;
    }

    Oid rewrite_toast = relation->toast_override;
    pointer.toast_relation = OidIsValid(rewrite_toast) ? rewrite_toast : RelationGetRelid(toast);
    if (!OidIsValid(rewrite_toast)) {
        pointer.value_id = GetNewOidWithIndex(toast, RelationGetRelid(indexes[valid]), 1);
    } else {
        pointer.value_id = InvalidOid;
        if (old_external != nullptr && VARATT_IS_EXTERNAL_ONDISK(old_external)) {
            ToastPointer old_pointer;
            VARATT_EXTERNAL_GET_POINTER(old_pointer, old_external);
            if (old_pointer.toast_relation == rewrite_toast) {
                pointer.value_id = old_pointer.value_id;
                /* Already copied by an earlier version of the row: only point to it. */
                if (toast_value_id_in_use(toast, pointer.value_id))
                    remaining = 0;
            }
        }
        if (!OidIsValid(pointer.value_id)) {
            do {
                pointer.value_id = GetNewOidWithIndex(toast, RelationGetRelid(indexes[valid]), 1);
            } while (toast_value_id_in_use_by_oid(rewrite_toast, pointer.value_id));
        }
    }

    /* One chunk row at a time, formed in a buffer reused for every chunk. */
    struct varlena *chunk = (struct varlena *) palloc(TOAST_MAX_CHUNK_SIZE + VARHDRSZ);
    Datum values[3];
    bool isnull[3] = {false, false, false};
    int32 sequence = 0;
    while (remaining > 0) {
        CHECK_FOR_INTERRUPTS();
        int32 size = Min(remaining, TOAST_MAX_CHUNK_SIZE);
        SET_VARSIZE(chunk, size + VARHDRSZ);
        memcpy(VARDATA(chunk), data, size);
        values[0] = ObjectIdGetDatum(pointer.value_id);
        values[1] = Int32GetDatum(sequence);
        values[2] = PointerGetDatum(chunk);
        HeapTuple row = heap_form_tuple(toast_desc, values, isnull);
        heap_insert(toast, row, cid, options, nullptr);
        for (int i = 0; i < index_count; i++) {
            if (!indexes[i]->index_row->indisready)
                continue;
            index_insert(indexes[i], values, isnull, &row->self, toast,
                         indexes[i]->index_row->indisunique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NO,
                         false, nullptr);
        }
        heap_freetuple(row);
        sequence++;
        remaining -= size;
        data += size;
    }
    pfree(chunk);

    toast_close_indexes(indexes, index_count, NoLock);
    table_close(toast, NoLock);

    struct varlena *result = (struct varlena *) palloc(VARHDRSZ_EXTERNAL + sizeof(ToastPointer));
    SET_VARTAG_1B_E(result, VARTAG_ONDISK);
    memcpy(VARDATA_EXTERNAL(result), &pointer, sizeof(ToastPointer));
    return PointerGetDatum(result);
}

void
toast_delete_datum(Relation relation, Datum value, bool is_speculative)
{
    struct varlena *input = (struct varlena *) DatumGetPointer(value);
    if (!VARATT_IS_EXTERNAL_ONDISK(input))
        return;
    ToastPointer pointer;
    VARATT_EXTERNAL_GET_POINTER(pointer, input);

    Relation toast = table_open(pointer.toast_relation, RowExclusiveLock);
    Relation *indexes;
    int index_count;
    int valid = toast_open_indexes(toast, RowExclusiveLock, &indexes, &index_count);
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, TOAST_OID_EQUAL_FUNCTION,
                ObjectIdGetDatum(pointer.value_id));
    SystableScanDesc scan =
        systable_beginscan_ordered(toast, indexes[valid], get_toast_snapshot(), 1, &key);
    HeapTuple row;
    while ((row = systable_getnext_ordered(scan, ForwardScanDirection)) != nullptr) {
        if (is_speculative)
            heap_abort_speculative(toast, &row->self);
        else
            simple_heap_delete(toast, &row->self);
    }
    systable_endscan_ordered(scan);
    toast_close_indexes(indexes, index_count, NoLock);
    table_close(toast, NoLock);
}
