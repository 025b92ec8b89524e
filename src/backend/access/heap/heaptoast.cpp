/*
 * heaptoast.cpp
 *    The heap's side of out-of-line values: the toaster that compresses and moves the long
 *    values of a row about to be stored, deleting a row's stored values, fetching a range
 *    of a value's chunks, and flattening rows whose values are external pointers (the copies
 *    are self-contained, so they outlive the table or memory the pointers lead to).
 *
 * Relies on the row format (access/htup_details.h) to split and form rows, on the toaster
 * steps (access/toast_helper.h) and on the chunk storage (access/toast_internals.h).
 *
 * Invariants: the caller's values and rows are never modified; every temporary copy made
 * here is freed before returning (after an ERROR they go with the memory context). A chunk
 * read back is checked for its number and length before any byte of it is copied, so a
 * damaged value is reported, never returned.
 */
#include "norvex.h"

#include "access/detoast.h"
#include "access/heaptoast.h"
#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup_details.h"
#include "access/reloptions.h"
#include "access/toast_helper.h"
#include "access/toast_internals.h"
#include "utils/rel.h"

/* Column values and null flags of a row being rebuilt, with the copies to free. */
typedef struct FlatteningState
{
    Datum *values;
    bool *isnull;
    bool *is_copy;
} FlatteningState;

static void
begin_flattening(FlatteningState *state, int count)
{
    /* One block of count entries each; at least one byte so that palloc accepts it. */
    state->values = (Datum *) palloc(Max(count, 1) * sizeof(Datum));
    state->isnull = (bool *) palloc(Max(count, 1) * sizeof(bool));
    state->is_copy = (bool *) palloc0(Max(count, 1) * sizeof(bool));
}

/*
 * Replaces each non-null variable-length value for which should_replace holds by the
 * result of replace (a new copy).
 */
static void
replace_values(FlatteningState *state, TupleDesc desc, bool (*should_replace)(const void *),
               struct varlena *(*replace)(struct varlena *))
{
    for (int i = 0; i < desc->attribute_count; i++) {
        if (state->isnull[i] || TupleDescCompactAttr(desc, i)->attlen != -1)
            continue;
        struct varlena *value = (struct varlena *) DatumGetPointer(state->values[i]);
        if (!should_replace(value))
            continue;
        state->values[i] = PointerGetDatum(replace(value));
        state->is_copy[i] = true;
    }
}

static void
end_flattening(FlatteningState *state, int count)
{
    for (int i = 0; i < count; i++) {
        if (state->is_copy[i])
            pfree(DatumGetPointer(state->values[i]));
    }
    pfree(state->values);
    pfree(state->isnull);
    pfree(state->is_copy);
}

static bool
is_external(const void *value)
{
    return VARATT_IS_EXTERNAL(value);
}

static bool
is_external_or_compressed(const void *value)
{
    return VARATT_IS_EXTERNAL(value) || VARATT_IS_COMPRESSED(value);
}

HeapTuple
toast_build_flattened_tuple(TupleDesc desc, const Datum *values, const bool *isnull)
{
    int count = desc->attribute_count;
    FlatteningState state;

    begin_flattening(&state, count);
    memcpy(state.values, values, count * sizeof(Datum));
    memcpy(state.isnull, isnull, count * sizeof(bool));
    replace_values(&state, desc, is_external, detoast_external_attr);
    HeapTuple tuple = heap_form_tuple(desc, state.values, state.isnull);
    end_flattening(&state, count);
    return tuple;
}

HeapTuple
toast_flatten_tuple(HeapTuple tuple, TupleDesc desc)
{
    int count = desc->attribute_count;
    FlatteningState state;

    begin_flattening(&state, count);
    heap_deform_tuple(tuple, desc, state.values, state.isnull);
    replace_values(&state, desc, is_external, detoast_external_attr);
    HeapTuple result = heap_form_tuple(desc, state.values, state.isnull);
    end_flattening(&state, count);

    /* The copy stands for the same row version. */
    HeapTupleHeader source = tuple->data;
    HeapTupleHeader header = result->data;
    result->self = tuple->self;
    result->table_oid = tuple->table_oid;
    header->xmin = source->xmin;
    header->xmax = source->xmax;
    header->cid = source->cid;
    header->ctid = source->ctid;
    header->infomask = (uint16) ((header->infomask & ~HEAP_XACT_MASK) |
                                 (source->infomask & HEAP_XACT_MASK));
    header->infomask2 = (uint16) ((header->infomask2 & ~HEAP2_XACT_MASK) |
                                  (source->infomask2 & HEAP2_XACT_MASK));
    return result;
}

Datum
toast_flatten_tuple_to_datum(HeapTupleHeader header, uint32 length, TupleDesc desc)
{
    int count = desc->attribute_count;
    HeapTupleData source;
    FlatteningState state;

    source.len = length;
    ItemPointerSet(&source.self, InvalidBlockNumber, InvalidOffsetNumber);
    source.table_oid = InvalidOid;
    source.data = header;

    begin_flattening(&state, count);
    heap_deform_tuple(&source, desc, state.values, state.isnull);
    replace_values(&state, desc, is_external_or_compressed, detoast_attr);

    bool has_nulls = false;
    for (int i = 0; i < count; i++)
        has_nulls |= state.isnull[i];

    Size header_size = SizeofHeapTupleHeader;
    if (has_nulls)
        header_size += BITMAPLEN(count);
    header_size = MAXALIGN(header_size);
    Size data_size = heap_compute_data_size(desc, state.values, state.isnull);
    Size total = header_size + data_size;

    HeapTupleHeader result = (HeapTupleHeader) palloc0(total);
    memcpy(result, header, SizeofHeapTupleHeader);
    HeapTupleHeaderSetNatts(result, count);
    result->hoff = (uint8) header_size;
    HeapTupleHeaderSetDatumLength(result, total);
    HeapTupleHeaderSetTypeId(result, desc->row_type);
    HeapTupleHeaderSetTypMod(result, desc->row_typmod);
    heap_fill_tuple(desc, state.values, state.isnull, (char *) result + header_size, data_size,
                    &result->infomask, has_nulls ? result->null_bitmap : nullptr);

    end_flattening(&state, count);
    return PointerGetDatum(result);
}

/* Row data above this is squeezed by the last pass, which may move 'm' values too. */
#define TOAST_TUPLE_LAST_PASS_TARGET 8160

/* The data size of the state's current values. */
static Size
state_data_size(TupleDesc desc, ToastTupleState *state)
{
    return heap_compute_data_size(desc, state->values, state->isnull);
}

HeapTuple
heap_toast_insert_or_update(Relation relation, HeapTuple tuple, HeapTuple old_tuple,
                            int options)
{
    TupleDesc desc = RelationGetDescr(relation);
    int count = desc->attribute_count;
    if (count > MaxTupleAttributeNumber)
        elog(ERROR, "too many columns to toast: %d", count);

    ToastTupleState state;
    state.relation = relation;
    state.values = (Datum *) palloc(Max(count, 1) * sizeof(Datum));
    state.isnull = (bool *) palloc(Max(count, 1) * sizeof(bool));
    state.columns = (ToastColumnState *) palloc0(Max(count, 1) * sizeof(ToastColumnState));
    heap_deform_tuple(tuple, desc, state.values, state.isnull);
    if (old_tuple != nullptr) {
        state.old_values = (Datum *) palloc(Max(count, 1) * sizeof(Datum));
        state.old_isnull = (bool *) palloc(Max(count, 1) * sizeof(bool));
        heap_deform_tuple(old_tuple, desc, state.old_values, state.old_isnull);
    } else {
        state.old_values = nullptr;
        state.old_isnull = nullptr;
    }
    toast_tuple_init(&state);

    Size header_length = SizeofHeapTupleHeader;
    if ((state.flags & TOAST_HAS_NULLS) != 0)
        header_length += BITMAPLEN(count);
    header_length = MAXALIGN(header_length);
    Size target = relation->storage_options != nullptr
                      ? (Size) ((const StandardRelOptions *) relation->storage_options)
                            ->toast_tuple_target
                      : (Size) TOAST_TUPLE_THRESHOLD;
    Size limit = target > header_length ? target - header_length : 0;
    int pass_options = options & ~INSERT_SPECULATIVE;
    bool has_toast_table = OidIsValid(relation->class_row->reltoastrelid);

    /* Pass 1: compress 'x' values biggest first, moving each out at once if still too big. */
    while (state_data_size(desc, &state) > limit) {
        int biggest = toast_tuple_find_biggest_attribute(&state, true, false);
        if (biggest < 0)
            break;
        if (TupleDescAttr(desc, biggest)->attstorage == 'x')
            toast_tuple_try_compression(&state, biggest);
        else
            state.columns[biggest].column_flags |= TOASTCOL_INCOMPRESSIBLE;
        if ((Size) state.columns[biggest].size > limit && has_toast_table)
            toast_tuple_externalize(&state, biggest, pass_options);
    }
    /* Pass 2: move 'x' and 'e' values out, biggest first. */
    while (has_toast_table && state_data_size(desc, &state) > limit) {
        int biggest = toast_tuple_find_biggest_attribute(&state, false, false);
        if (biggest < 0)
            break;
        toast_tuple_externalize(&state, biggest, pass_options);
    }
    /* Pass 3: compress 'm' values. */
    while (state_data_size(desc, &state) > limit) {
        int biggest = toast_tuple_find_biggest_attribute(&state, true, true);
        if (biggest < 0)
            break;
        toast_tuple_try_compression(&state, biggest);
    }
    /* Pass 4: move 'm' values out only as far as a page needs. */
    limit = TOAST_TUPLE_LAST_PASS_TARGET - header_length;
    while (has_toast_table && state_data_size(desc, &state) > limit) {
        int biggest = toast_tuple_find_biggest_attribute(&state, false, true);
        if (biggest < 0)
            break;
        toast_tuple_externalize(&state, biggest, pass_options);
    }

    HeapTuple result = tuple;
    if ((state.flags & TOAST_NEEDS_CHANGE) != 0) {
        HeapTupleHeaderData *old_header = tuple->data;
        Size new_header_length = SizeofHeapTupleHeader;
        bool has_nulls = (state.flags & TOAST_HAS_NULLS) != 0;
        if (has_nulls)
            new_header_length += BITMAPLEN(count);
        new_header_length = MAXALIGN(new_header_length);
        Size data_length = state_data_size(desc, &state);
        Size total = new_header_length + data_length;

        result = (HeapTuple) palloc0(HEAPTUPLESIZE + total);
        result->data = (HeapTupleHeader) ((char *) result + HEAPTUPLESIZE);
        result->len = (uint32) total;
        result->self = tuple->self;
        result->table_oid = tuple->table_oid;
        HeapTupleHeaderData *header = result->data;
        memcpy(header, old_header, SizeofHeapTupleHeader);
        header->infomask2 = (uint16) ((old_header->infomask2 & ~HEAP_NATTS_MASK) | count);
        header->hoff = (uint8) new_header_length;
        heap_fill_tuple(desc, state.values, state.isnull, (char *) header + new_header_length,
                        data_length, &header->infomask,
                        has_nulls ? header->null_bitmap : nullptr);
    }

    toast_tuple_cleanup(&state);
    pfree(state.values);
    pfree(state.isnull);
    pfree(state.columns);
    if (state.old_values != nullptr) {
        pfree(state.old_values);
        pfree(state.old_isnull);
    }
    return result;
}

void
heap_toast_delete(Relation relation, HeapTuple tuple, bool is_speculative)
{
    TupleDesc desc = RelationGetDescr(relation);
    int count = desc->attribute_count;
    Datum *values = (Datum *) palloc(Max(count, 1) * sizeof(Datum));
    bool *isnull = (bool *) palloc(Max(count, 1) * sizeof(bool));
    heap_deform_tuple(tuple, desc, values, isnull);
    toast_delete_external(relation, values, isnull, is_speculative);
    pfree(values);
    pfree(isnull);
}

void
heap_fetch_toast_slice(Relation toast_relation, Oid value_id, int32 total_size,
                       int32 slice_offset, int32 slice_length, struct varlena *result)
{
    const char *name = RelationGetRelationName(toast_relation);
    TupleDesc desc = RelationGetDescr(toast_relation);
    int32 total_chunks = (total_size - 1) / TOAST_MAX_CHUNK_SIZE + 1;
    int32 first = slice_offset / TOAST_MAX_CHUNK_SIZE;
    int32 last = (slice_offset + slice_length - 1) / TOAST_MAX_CHUNK_SIZE;
    Relation *indexes;
    int index_count;
    int valid = toast_open_indexes(toast_relation, AccessShareLock, &indexes, &index_count);

    ScanKeyData keys[3];
    int key_count = 1;
    ScanKeyInit(&keys[0], 1, BTEqualStrategyNumber, (Oid) 184 /* oideq */,
                ObjectIdGetDatum(value_id));
    if (first == last) {
        ScanKeyInit(&keys[1], 2, BTEqualStrategyNumber, (Oid) 65 /* int4eq */,
                    Int32GetDatum(first));
        key_count = 2;
    } else if (first > 0 || last < total_chunks - 1) {
        ScanKeyInit(&keys[1], 2, BTGreaterEqualStrategyNumber, (Oid) 150 /* int4ge */,
                    Int32GetDatum(first));
        ScanKeyInit(&keys[2], 2, BTLessEqualStrategyNumber, (Oid) 149 /* int4le */,
                    Int32GetDatum(last));
        key_count = 3;
    }

    SystableScanDesc scan = systable_beginscan_ordered(toast_relation, indexes[valid],
                                                       get_toast_snapshot(), key_count, keys);
    int32 expected = first;
    HeapTuple row;
    while ((row = systable_getnext_ordered(scan, ForwardScanDirection)) != nullptr) {
        bool isnull;
        int32 number = DatumGetInt32(heap_getattr(row, 2, desc, &isnull));
        struct varlena *chunk = (struct varlena *) DatumGetPointer(heap_getattr(row, 3, desc, &isnull));
        const char *chunk_data;
        int32 chunk_size;
        if (isnull) {
            ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("unexpected null chunk for toast value %u in %s", value_id, name));
        } else if (!VARATT_IS_EXTENDED(chunk)) {
            chunk_size = (int32) (VARSIZE(chunk) - VARHDRSZ);
            chunk_data = VARDATA(chunk);
        } else if (VARATT_IS_SHORT(chunk)) {
            chunk_size = (int32) (VARSIZE_SHORT(chunk) - VARHDRSZ_SHORT);
            chunk_data = VARDATA_SHORT(chunk);
        } else {
            elog(ERROR, "found toasted toast chunk for toast value %u in %s", value_id, name);
        }
        if (number != expected)
            ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("unexpected chunk number %d (expected %d) for toast value %u in %s",
                           number, expected, value_id, name));
        if (number > last)
            ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("unexpected chunk number %d (out of range %d..%d) for toast value %u "
                           "in %s",
                           number, first, last, value_id, name));
        int32 expected_size = number < total_chunks - 1
                                  ? TOAST_MAX_CHUNK_SIZE
                                  : total_size - (total_chunks - 1) * TOAST_MAX_CHUNK_SIZE;
        if (chunk_size != expected_size)
            ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("unexpected chunk size %d (expected %d) in chunk %d of %d for toast "
                           "value %u in %s",
                           chunk_size, expected_size, number, total_chunks, value_id, name));
        int32 start = number == first ? slice_offset % TOAST_MAX_CHUNK_SIZE : 0;
        int32 end = number == last ? (slice_offset + slice_length - 1) % TOAST_MAX_CHUNK_SIZE
                                   : chunk_size - 1;
        memcpy(VARDATA(result) + (number * TOAST_MAX_CHUNK_SIZE - slice_offset) + start,
               chunk_data + start, end - start + 1);
        expected++;
    }
    if (expected != last + 1)
        ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg("missing chunk number %d for toast value %u in %s", expected, value_id,
                       name));
    systable_endscan_ordered(scan);
    toast_close_indexes(indexes, index_count, AccessShareLock);
}
