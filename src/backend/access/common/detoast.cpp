/*
 * detoast.cpp
 *    Expansion of variable-length values into their plain form, whole or sliced, and the
 *    size functions over every stored form.
 *
 * Relies on the compression methods (access/toast_compression.h) for compressed data, on
 * expanded objects for their flat form, and on the table access method of the value's
 * out-of-line table for the chunks of on-disk values.
 *
 * Invariants:
 *   - Every result is either the input itself (nothing needed doing) or a new allocation in
 *     the current memory context; intermediate copies made here are freed here.
 *   - Indirect pointers are followed until a value that is not indirect is reached; the
 *     target is never modified.
 */
#include "norvex.h"

#include "access/detoast.h"
#include "access/table.h"
#include "access/tableam.h"
#include "access/toast_compression.h"
#include "common/qz_lzcompress.h"
#include "utils/expandeddatum.h"

/* The value an indirect pointer leads to, through any chain of indirect pointers. */
static struct varlena *
indirect_target(struct varlena *value)
{
    while (VARATT_IS_EXTERNAL_INDIRECT(value)) {
        varatt_indirect redirect;
        memcpy(&redirect, VARDATA_EXTERNAL(value), sizeof(redirect));
        value = redirect.pointer;
    }
    return value;
}

/* A new copy of a value that is not an external pointer, in its own form. */
static struct varlena *
copy_value(const struct varlena *value)
{
    Size size = VARSIZE_ANY(value);
    struct varlena *copy = (struct varlena *) palloc(size);

    memcpy(copy, value, size);
    return copy;
}

/* The flat form of an expanded object, in a new buffer. */
static struct varlena *
flatten_expanded(struct varlena *value)
{
    ExpandedObjectHeader *object = DatumGetEOHP(PointerGetDatum(value));
    Size size = EOH_get_flat_size(object);
    struct varlena *result = (struct varlena *) palloc(size);

    EOH_flatten_into(object, result, size);
    return result;
}

static ToastPointer
ondisk_pointer(const struct varlena *value)
{
    ToastPointer pointer;
    VARATT_EXTERNAL_GET_POINTER(pointer, value);
    return pointer;
}

Size
varsize_any(const void *value)
{
    return VARSIZE_ANY(value);
}

Size
toast_raw_datum_size(Datum datum)
{
    struct varlena *value = (struct varlena *) DatumGetPointer(datum);

    if (VARATT_IS_EXTERNAL_ONDISK(value))
        return (Size) ondisk_pointer(value).raw_size;
    if (VARATT_IS_EXTERNAL_INDIRECT(value))
        return toast_raw_datum_size(PointerGetDatum(indirect_target(value)));
    if (VARATT_IS_EXTERNAL_EXPANDED(value))
        return EOH_get_flat_size(DatumGetEOHP(datum));
    if (VARATT_IS_COMPRESSED(value))
        return VARDATA_COMPRESSED_GET_EXTSIZE(value) + VARHDRSZ;
    if (VARATT_IS_SHORT(value))
        return VARSIZE_SHORT(value) - VARHDRSZ_SHORT + VARHDRSZ;
    return VARSIZE(value);
}

Size
toast_datum_size(Datum datum)
{
    struct varlena *value = (struct varlena *) DatumGetPointer(datum);

    if (VARATT_IS_EXTERNAL_ONDISK(value))
        return VARATT_EXTERNAL_GET_EXTSIZE(ondisk_pointer(value));
    if (VARATT_IS_EXTERNAL_INDIRECT(value))
        return toast_datum_size(PointerGetDatum(indirect_target(value)));
    if (VARATT_IS_EXTERNAL_EXPANDED(value))
        return EOH_get_flat_size(DatumGetEOHP(datum));
    return VARSIZE_ANY(value);
}

struct varlena *
detoast_external_attr(struct varlena *value)
{
    if (VARATT_IS_EXTERNAL_INDIRECT(value)) {
        struct varlena *target = indirect_target(value);
        /* An on-disk or expanded target is handled as if it had been given directly. */
        if (!VARATT_IS_EXTERNAL(target))
            return copy_value(target);
        value = target;
    }
    if (VARATT_IS_EXTERNAL_ONDISK(value))
        return toast_fetch_datum(value);
    if (VARATT_IS_EXTERNAL_EXPANDED(value))
        return flatten_expanded(value);
    return value;
}

struct varlena *
detoast_attr(struct varlena *value)
{
    if (VARATT_IS_EXTERNAL_ONDISK(value)) {
        struct varlena *fetched = toast_fetch_datum(value);
        if (!VARATT_IS_COMPRESSED(fetched))
            return fetched;
        struct varlena *result = toast_decompress_datum(fetched);
        pfree(fetched);
        return result;
    }
    if (VARATT_IS_EXTERNAL_INDIRECT(value)) {
        struct varlena *target = indirect_target(value);
        struct varlena *result = detoast_attr(target);
        /* The caller may free the result: never hand out the target itself. */
        return result == target ? copy_value(target) : result;
    }
    if (VARATT_IS_EXTERNAL_EXPANDED(value))
        return flatten_expanded(value);
    if (VARATT_IS_COMPRESSED(value))
        return toast_decompress_datum(value);
    if (VARATT_IS_SHORT(value)) {
        Size data_size = VARSIZE_SHORT(value) - VARHDRSZ_SHORT;
        struct varlena *result = (struct varlena *) palloc(data_size + VARHDRSZ);

        SET_VARSIZE(result, data_size + VARHDRSZ);
        memcpy(VARDATA(result), VARDATA_SHORT(value), data_size);
        return result;
    }
    return value;
}

/*
 * The compressed on-disk value, fetched only as far as the first limit bytes of data need
 * (limit < 0: whole).
 */
static struct varlena *
fetch_compressed_prefix(struct varlena *value, const ToastPointer *pointer, int32 limit)
{
    if (limit < 0)
        return toast_fetch_datum(value);
    int32 stored = (int32) VARATT_EXTERNAL_GET_EXTSIZE(*pointer);
    if (VARATT_EXTERNAL_GET_COMPRESS_METHOD(*pointer) == TOAST_QZLZ_COMPRESSION_ID)
        stored = qzlz_maximum_compressed_size(limit, stored);
    return toast_fetch_datum_slice(value, 0, stored);
}

struct varlena *
detoast_attr_slice(struct varlena *value, int32 slice_offset, int32 slice_length)
{
    if (slice_offset < 0)
        elog(ERROR, "invalid sliceoffset: %d", slice_offset);

    /* A slice whose end does not fit in 32 bits runs to the end of the data. */
    int32 limit;
    if (slice_length < 0) {
        limit = -1;
    } else if ((int64) slice_offset + slice_length > QZ_INT32_MAX) {
        slice_length = -1;
        limit = -1;
    } else {
        limit = slice_offset + slice_length;
    }

    struct varlena *preslice;
    if (VARATT_IS_EXTERNAL_INDIRECT(value))
        value = indirect_target(value);
    if (VARATT_IS_EXTERNAL_ONDISK(value)) {
        ToastPointer pointer = ondisk_pointer(value);
        if (!VARATT_EXTERNAL_IS_COMPRESSED(pointer))
            return toast_fetch_datum_slice(value, slice_offset, slice_length);
        preslice = fetch_compressed_prefix(value, &pointer, limit);
    } else if (VARATT_IS_EXTERNAL_EXPANDED(value)) {
        preslice = detoast_external_attr(value);
    } else {
        preslice = value;
    }

    struct varlena *plain = preslice;
    if (VARATT_IS_COMPRESSED(preslice)) {
        if (limit >= 0 && (uint32) limit < VARDATA_COMPRESSED_GET_EXTSIZE(preslice))
            plain = toast_decompress_datum_slice(preslice, limit);
        else
            plain = toast_decompress_datum(preslice);
        if (preslice != value)
            pfree(preslice);
    }

    int32 size = (int32) VARSIZE_ANY_EXHDR(plain);
    if (slice_offset >= size) {
        slice_offset = 0;
        slice_length = 0;
    } else if (slice_length < 0 || limit > size) {
        slice_length = size - slice_offset;
    }

    struct varlena *result = (struct varlena *) palloc(slice_length + VARHDRSZ);
    SET_VARSIZE(result, slice_length + VARHDRSZ);
    memcpy(VARDATA(result), VARDATA_ANY(plain) + slice_offset, slice_length);
    if (plain != value)
        pfree(plain);
    return result;
}

struct varlena *
toast_decompress_datum(struct varlena *value)
{
    int id = (int) VARDATA_COMPRESSED_GET_COMPRESS_METHOD(value);

    switch (id) {
        case TOAST_QZLZ_COMPRESSION_ID:
            return qzlz_decompress_datum(value);
        case TOAST_LZ4_COMPRESSION_ID:
            return lz4_decompress_datum(value);
        default:
            elog(ERROR, "invalid compression method id %d", id);
    }
}

struct varlena *
toast_decompress_datum_slice(struct varlena *value, int32 slice_length)
{
    /* A slice as long as the whole value is a full decompression, with its checks. */
    if ((uint32) slice_length >= VARDATA_COMPRESSED_GET_EXTSIZE(value))
        return toast_decompress_datum(value);

    int id = (int) VARDATA_COMPRESSED_GET_COMPRESS_METHOD(value);
    switch (id) {
        case TOAST_QZLZ_COMPRESSION_ID:
            return qzlz_decompress_datum_slice(value, slice_length);
        case TOAST_LZ4_COMPRESSION_ID:
            return lz4_decompress_datum_slice(value, slice_length);
        default:
            elog(ERROR, "invalid compression method id %d", id);
    }
}

/* A new 4-byte-header value of data_size bytes, marked compressed when stored so. */
static struct varlena *
new_fetched_value(int32 data_size, bool compressed)
{
    struct varlena *result = (struct varlena *) palloc(data_size + VARHDRSZ);

    if (compressed)
        SET_VARSIZE_COMPRESSED(result, data_size + VARHDRSZ);
    else
        SET_VARSIZE(result, data_size + VARHDRSZ);
    return result;
}

/* Reads length stored bytes from offset of the pointer's value into result's data. */
static void
fetch_chunks(const ToastPointer *pointer, int32 offset, int32 length, struct varlena *result)
{
    Relation relation = table_open(pointer->toast_relation, AccessShareLock);

    table_relation_fetch_toast_slice(relation, pointer->value_id,
                                     (int32) VARATT_EXTERNAL_GET_EXTSIZE(*pointer), offset,
                                     length, result);
    table_close(relation, AccessShareLock);
}

struct varlena *
toast_fetch_datum(struct varlena *value)
{
    if (!VARATT_IS_EXTERNAL_ONDISK(value))
        elog(ERROR, "toast_fetch_datum shouldn't be called for non-ondisk datums");

    ToastPointer pointer = ondisk_pointer(value);
    int32 stored = (int32) VARATT_EXTERNAL_GET_EXTSIZE(pointer);
    struct varlena *result = new_fetched_value(stored, VARATT_EXTERNAL_IS_COMPRESSED(pointer));

    if (stored > 0)
        fetch_chunks(&pointer, 0, stored, result);
    return result;
}

struct varlena *
toast_fetch_datum_slice(struct varlena *value, int32 slice_offset, int32 slice_length)
{
    if (!VARATT_IS_EXTERNAL_ONDISK(value))
        elog(ERROR, "toast_fetch_datum_slice shouldn't be called for non-ondisk datums");

    ToastPointer pointer = ondisk_pointer(value);
    int32 stored = (int32) VARATT_EXTERNAL_GET_EXTSIZE(pointer);
    bool compressed = VARATT_EXTERNAL_IS_COMPRESSED(pointer);

    /* Compressed values are only sliced from offset 0. */
    Assert(!compressed || slice_offset == 0);
    if (slice_offset >= stored) {
        slice_offset = 0;
        slice_length = 0;
    }
    /* Room for the compression info word, which the stored bytes begin with. */
    if (compressed && slice_length > 0)
        slice_length += (int32) sizeof(uint32);
    if ((int64) slice_offset + slice_length > stored || slice_length < 0)
        slice_length = stored - slice_offset;

    struct varlena *result = new_fetched_value(slice_length, compressed);
    if (slice_length > 0)
        fetch_chunks(&pointer, slice_offset, slice_length, result);
    return result;
}
