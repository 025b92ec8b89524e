/*
 * indextuple.cpp
 *    The general index entry format: forming entries (external values fetched inline, large
 *    ones compressed), splitting them into values, single-column access with cached
 *    offsets, truncation to a key prefix and copying.
 *
 * Relies on the row format's placement and column walk (access/htup_details.h,
 * access/tupdeform.h), on detoasting for external values and on the compression methods.
 *
 * Invariants:
 *   - An entry never holds an external pointer: forming fetches every one inline.
 *   - An entry's size is a multiple of 8 and fits the 13-bit size field; a larger one is
 *     refused (54000) and never returned.
 *   - Temporary fetched and compressed values are freed before forming returns.
 */
#include "norvex.h"

#include "access/detoast.h"
#include "access/htup_details.h"
#include "access/itup.h"
#include "access/toast_compression.h"
#include "access/tupdeform.h"

/* Keys larger than this (total size) are offered to compression. */
#define TOAST_INDEX_TARGET 510

IndexTuple
index_form_tuple(TupleDesc desc, const Datum *values, const bool *isnull)
{
    return index_form_tuple_context(desc, values, isnull, CurrentMemoryContext);
}

/*
 * The value to store for column i: fetched inline when external, compressed when large
 * and its storage allows. *is_copy says whether the result is a temporary to free.
 */
static Datum
storable_value(TupleDesc desc, int i, Datum value, bool *is_copy)
{
    struct varlena *pointer = (struct varlena *) DatumGetPointer(value);
    const FormData_qz_attribute *attribute = TupleDescAttr(desc, i);

    *is_copy = false;
    if (VARATT_IS_EXTERNAL(pointer)) {
        pointer = detoast_external_attr(pointer);
        *is_copy = true;
    }
    if (!VARATT_IS_EXTENDED(pointer) && VARSIZE(pointer) > TOAST_INDEX_TARGET &&
        (attribute->attstorage == 'x' || attribute->attstorage == 'm')) {
        struct varlena *compressed = toast_compress_datum(pointer, attribute->attcompression);
        if (compressed != nullptr) {
            if (*is_copy)
                pfree(pointer);
            pointer = compressed;
            *is_copy = true;
        }
    }
    return PointerGetDatum(pointer);
}

IndexTuple
index_form_tuple_context(TupleDesc desc, const Datum *values, const bool *isnull,
                         MemoryContext context)
{
    int count = desc->attribute_count;
    if (count > INDEX_MAX_KEYS)
        ereport(ERROR, errcode(ERRCODE_TOO_MANY_COLUMNS),
                errmsg("number of index columns (%d) exceeds limit (%d)", count,
                       INDEX_MAX_KEYS));

    Datum stored_values[INDEX_MAX_KEYS];
    bool is_copy[INDEX_MAX_KEYS];
    bool has_nulls = false;

    for (int i = 0; i < count; i++) {
        stored_values[i] = values[i];
        is_copy[i] = false;
        if (isnull[i]) {
            has_nulls = true;
            continue;
        }
        if (TupleDescCompactAttr(desc, i)->attlen == -1)
            stored_values[i] = storable_value(desc, i, values[i], &is_copy[i]);
    }

    uint16 info = has_nulls ? INDEX_NULL_MASK : 0;
    Size header_size = IndexInfoFindDataOffset(info);
    Size data_size = heap_compute_data_size(desc, stored_values, isnull);
    Size size = MAXALIGN(header_size + data_size);

    char *entry = (char *) MemoryContextAllocZero(context, size);
    uint16 fill_flags = 0;
    heap_fill_tuple(desc, stored_values, isnull, entry + header_size, data_size, &fill_flags,
                    has_nulls ? (bits8 *) entry + sizeof(IndexTupleData) : nullptr);
    Assert((fill_flags & HEAP_HASEXTERNAL) == 0);

    for (int i = 0; i < count; i++) {
        if (is_copy[i])
            pfree(DatumGetPointer(stored_values[i]));
    }

    if (size > INDEX_SIZE_LIMIT) {
        pfree(entry);
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("index row requires %zu bytes, maximum size is %zu", size,
                       (Size) INDEX_SIZE_LIMIT));
    }

    if (fill_flags & HEAP_HASVARWIDTH)
        info |= INDEX_VAR_MASK;
    info |= (uint16) size;
    ((IndexTuple) entry)->info = info;
    return (IndexTuple) entry;
}

void
index_deform_tuple_internal(TupleDesc desc, Datum *values, bool *isnull, const char *data,
                            const bits8 *bitmap, bool has_nulls)
{
    deform_columns(desc, data, has_nulls ? bitmap : nullptr, desc->attribute_count, values,
                   isnull);
}

void
index_deform_tuple(IndexTuple entry, TupleDesc desc, Datum *values, bool *isnull)
{
    const char *data = (const char *) entry + IndexInfoFindDataOffset(entry->info);

    index_deform_tuple_internal(desc, values, isnull, data,
                                (const bits8 *) entry + sizeof(IndexTupleData),
                                IndexTupleHasNulls(entry));
}

Datum
nocache_index_getattr(IndexTuple entry, int attnum, TupleDesc desc)
{
    const char *data = (const char *) entry + IndexInfoFindDataOffset(entry->info);
    const bits8 *bitmap =
        IndexTupleHasNulls(entry) ? (const bits8 *) entry + sizeof(IndexTupleData) : nullptr;

    Assert(attnum > 0 && attnum <= desc->attribute_count);
    return fetch_column(desc, data, bitmap, IndexTupleHasVarwidths(entry), attnum - 1);
}

IndexTuple
index_truncate_tuple(TupleDesc desc, IndexTuple entry, int keep_count)
{
    Assert(keep_count > 0 && keep_count <= desc->attribute_count);
    if (keep_count == desc->attribute_count)
        return CopyIndexTuple(entry);

    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    TupleDesc truncated = CreateTupleDescTruncatedCopy(desc, keep_count);

    index_deform_tuple(entry, truncated, values, isnull);
    IndexTuple result = index_form_tuple(truncated, values, isnull);
    result->tid = entry->tid;
    FreeTupleDesc(truncated);
    Assert(IndexTupleSize(result) <= IndexTupleSize(entry));
    return result;
}

IndexTuple
CopyIndexTuple(IndexTuple entry)
{
    Size size = IndexTupleSize(entry);
    IndexTuple copy = (IndexTuple) palloc(size);

    memcpy(copy, entry, size);
    return copy;
}
