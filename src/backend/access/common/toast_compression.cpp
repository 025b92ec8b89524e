/*
 * toast_compression.cpp
 *    The compression methods of variable-length values: choosing one for a value, and
 *    wrapping qzlz and lz4 so that they produce and consume the compressed value form.
 *
 * Relies on the built-in LZ routines (common/qz_lzcompress.h) and on the lz4 library;
 * partial lz4 decompression is used only when the loaded library is 1.8.3 or later.
 *
 * Invariants:
 *   - A compressed value is kept only when it is more than 2 bytes smaller than the data it
 *     replaces, header included, so compression never makes a value larger.
 *   - Decompression trusts nothing in its input: data that does not decode, or does not fit
 *     the uncompressed size its header announces, is reported as corrupt (XX001), and
 *     neither method reads beyond the compressed bytes or writes beyond that size.
 */
#include "norvex.h"

#include <lz4.h>

#include "access/detoast.h"
#include "access/toast_compression.h"
#include "common/qz_lzcompress.h"

int default_toast_compression = TOAST_QZLZ_COMPRESSION;

/* The first library version that decompresses a prefix correctly. */
#define LZ4_PARTIAL_DECOMPRESSION_VERSION 10803

char
CompressionNameToMethod(const char *name)
{
    if (strcmp(name, "qzlz") == 0)
        return TOAST_QZLZ_COMPRESSION;
    if (strcmp(name, "lz4") == 0)
        return TOAST_LZ4_COMPRESSION;
    return InvalidCompressionMethod;
}

const char *
GetCompressionMethodName(char code)
{
    switch (code) {
        case TOAST_QZLZ_COMPRESSION:
            return "qzlz";
        case TOAST_LZ4_COMPRESSION:
            return "lz4";
        default:
            elog(ERROR, "invalid compression method %c", code);
    }
}

struct varlena *
toast_compress_datum(struct varlena *value, char code)
{
    Assert(!VARATT_IS_EXTERNAL(value));
    Assert(!VARATT_IS_COMPRESSED(value));
    int32 size = (int32) VARSIZE_ANY_EXHDR(value);
    struct varlena *compressed;
    ToastCompressionId id;

    if (!CompressionMethodIsValid(code))
        code = (char) default_toast_compression;

    switch (code) {
        case TOAST_QZLZ_COMPRESSION:
            compressed = qzlz_compress_datum(value);
            id = TOAST_QZLZ_COMPRESSION_ID;
            break;
        case TOAST_LZ4_COMPRESSION:
            compressed = lz4_compress_datum(value);
            id = TOAST_LZ4_COMPRESSION_ID;
            break;
        default:
            elog(ERROR, "invalid compression method %c", code);
    }
    if (compressed == nullptr)
        return nullptr;

    if ((int32) VARSIZE(compressed) < size - 2) {
        ((varattrib_4b *) compressed)->va_compressed.va_tcinfo =
            (uint32) size | ((uint32) id << VARLENA_EXTSIZE_BITS);
        return compressed;
    }
    pfree(compressed);
    return nullptr;
}

struct varlena *
qzlz_compress_datum(const struct varlena *value)
{
    int32 size = (int32) VARSIZE_ANY_EXHDR(value);

    if (size < QZLZ_strategy_default->min_input_size ||
        size > QZLZ_strategy_default->max_input_size)
        return nullptr;

    struct varlena *result =
        (struct varlena *) palloc(QZLZ_MAX_OUTPUT(size) + VARHDRSZ_COMPRESSED);
    int32 length = qzlz_compress(VARDATA_ANY(value), size, VARDATA_4B_C(result),
                                 QZLZ_strategy_default);
    if (length < 0) {
        pfree(result);
        return nullptr;
    }
    SET_VARSIZE_COMPRESSED(result, length + VARHDRSZ_COMPRESSED);
    return result;
}

struct varlena *
lz4_compress_datum(const struct varlena *value)
{
    int32 size = (int32) VARSIZE_ANY_EXHDR(value);
    int32 bound = LZ4_compressBound(size);

    struct varlena *result = (struct varlena *) palloc(bound + VARHDRSZ_COMPRESSED);
    int32 length = LZ4_compress_default(VARDATA_ANY(value), VARDATA_4B_C(result), size, bound);
    if (length <= 0)
        elog(ERROR, "lz4 compression failed");
    if (length > size) {
        pfree(result);
        return nullptr;
    }
    SET_VARSIZE_COMPRESSED(result, length + VARHDRSZ_COMPRESSED);
    return result;
}

static void
report_corrupt(const char *method)
{
    ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
            errmsg_internal("compressed %s data is corrupt", method));
}

/* The number of compressed bytes; a header too short to hold the info word is corrupt. */
static int32
compressed_length(const struct varlena *value, const char *method)
{
    if (VARSIZE(value) < (uint32) VARHDRSZ_COMPRESSED)
        report_corrupt(method);
    return (int32) (VARSIZE(value) - VARHDRSZ_COMPRESSED);
}

struct varlena *
qzlz_decompress_datum(const struct varlena *value)
{
    int32 length = compressed_length(value, "qzlz");
    int32 raw_size = (int32) VARDATA_COMPRESSED_GET_EXTSIZE(value);

    struct varlena *result = (struct varlena *) palloc(raw_size + VARHDRSZ);
    int32 produced =
        qzlz_decompress(VARDATA_4B_C(value), length, VARDATA(result), raw_size, true);
    if (produced < 0) {
        pfree(result);
        report_corrupt("qzlz");
    }
    SET_VARSIZE(result, produced + VARHDRSZ);
    return result;
}

struct varlena *
qzlz_decompress_datum_slice(const struct varlena *value, int32 slice_length)
{
    int32 length = compressed_length(value, "qzlz");

    struct varlena *result = (struct varlena *) palloc(slice_length + VARHDRSZ);
    int32 produced =
        qzlz_decompress(VARDATA_4B_C(value), length, VARDATA(result), slice_length, false);
    if (produced < 0) {
        pfree(result);
        report_corrupt("qzlz");
    }
    SET_VARSIZE(result, produced + VARHDRSZ);
    return result;
}

struct varlena *
lz4_decompress_datum(const struct varlena *value)
{
    int32 length = compressed_length(value, "lz4");
    int32 raw_size = (int32) VARDATA_COMPRESSED_GET_EXTSIZE(value);

    struct varlena *result = (struct varlena *) palloc(raw_size + VARHDRSZ);
    int32 produced = LZ4_decompress_safe(VARDATA_4B_C(value), VARDATA(result), length, raw_size);
    if (produced < 0) {
        pfree(result);
        report_corrupt("lz4");
    }
    SET_VARSIZE(result, produced + VARHDRSZ);
    return result;
}

struct varlena *
lz4_decompress_datum_slice(const struct varlena *value, int32 slice_length)
{
    if (LZ4_versionNumber() < LZ4_PARTIAL_DECOMPRESSION_VERSION)
        return lz4_decompress_datum(value);

    int32 length = compressed_length(value, "lz4");
    struct varlena *result = (struct varlena *) palloc(slice_length + VARHDRSZ);
    int32 produced = LZ4_decompress_safe_partial(VARDATA_4B_C(value), VARDATA(result), length,
                                                 slice_length, slice_length);
    if (produced < 0) {
        pfree(result);
        report_corrupt("lz4");
    }
    SET_VARSIZE(result, produced + VARHDRSZ);
    return result;
}

ToastCompressionId
toast_get_compression_id(struct varlena *value)
{
    if (VARATT_IS_EXTERNAL_ONDISK(value)) {
        ToastPointer pointer;
        VARATT_EXTERNAL_GET_POINTER(pointer, value);
        if (VARATT_EXTERNAL_IS_COMPRESSED(pointer))
            return (ToastCompressionId) VARATT_EXTERNAL_GET_COMPRESS_METHOD(pointer);
        return TOAST_INVALID_COMPRESSION_ID;
    }
    if (VARATT_IS_COMPRESSED(value))
        return (ToastCompressionId) VARDATA_COMPRESSED_GET_COMPRESS_METHOD(value);
    return TOAST_INVALID_COMPRESSION_ID;
}
