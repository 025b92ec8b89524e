/*
 * heaptoast.cpp
 *    Flattening rows whose variable-length values are external pointers: the copies are
 *    self-contained, so they outlive the table (or the memory) the pointers lead to.
 *
 * Relies on the row format (access/htup_details.h) to split and form rows and on the
 * detoasting routines to fetch, follow and expand values.
 *
 * Invariant: the caller's values and rows are never modified; every temporary copy made
 * here is freed before returning (after an ERROR they go with the memory context).
 *
 * PLACEHOLDER for storing long values out of line, which arrives with the out-of-line
 * storage: until then a row keeps its inline form, and a row too long for a page is refused
 * when a page is sought for it.
 */
#include "norvex.h"

#include "access/detoast.h"
#include "access/heaptoast.h"
#include "access/htup_details.h"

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

HeapTuple
heap_toast_insert_or_update(Relation relation, HeapTuple tuple, HeapTuple old_tuple,
                            int options)
{
    return tuple;
}
