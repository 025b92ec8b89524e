/*
 * arrayfuncs.cpp
 *    Array values.
 *
 * PLACEHOLDER until the array subsystem exists: only the splitting of an array into its
 * element values, the building of one-dimensional arrays without nulls, and the binary
 * form (array_recv, array_send) of arrays of the fixed-width integer element types smallint,
 * integer and oid, which the catalog vector types send and receive through them. Text
 * output (array_out) is not there yet. Elements are read in storage order: null elements
 * take no space, every present element starts at its type's alignment and by-value
 * elements are stored in their type's width. Arrays of other element types are an error in
 * the building and binary routines.
 */
#include "norvex.h"

#include "access/tupmacs.h"
#include "catalog/qz_type.h"
#include "fmgr.h"
#include "libzk/zkformat.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"

/* Bytes of alignment of an alignment code. */
static Size
alignment_bytes(char align)
{
    switch (align) {
        case 'c': return 1;
        case 's': return ALIGNOF_SHORT;
        case 'i': return ALIGNOF_INT;
        case 'd': return ALIGNOF_DOUBLE;
    }
    elog(ERROR, "invalid alignment code: %d", align);
}

static Datum
fetch_element(const char *pointer, int length, bool by_value)
{
    if (!by_value)
        return PointerGetDatum(pointer);
    switch (length) {
        case 1: return CharGetDatum(*pointer);
        case 2: return Int16GetDatum(*(const int16 *) pointer);
        case 4: return Int32GetDatum(*(const int32 *) pointer);
        case 8: return Int64GetDatum(*(const int64 *) pointer);
    }
    elog(ERROR, "unsupported byval length: %d", length);
}

void
deconstruct_array(ArrayType *array, Oid element_type, int element_length,
                  bool element_by_value, char element_align, Datum **values, bool **nulls,
                  int *count)
{
    Assert(ARR_ELEMTYPE(array) == element_type);
    int total = 1;
    for (int i = 0; i < ARR_NDIM(array); i++)
        total *= ARR_DIMS(array)[i];
    if (ARR_NDIM(array) == 0)
        total = 0;

    *values = (Datum *) palloc(Max(total, 1) * sizeof(Datum));
    *count = total;
    if (nulls != nullptr)
        *nulls = (bool *) palloc0(Max(total, 1) * sizeof(bool));

    const bits8 *bitmap = ARR_NULLBITMAP(array);
    const char *pointer = ARR_DATA_PTR(array);
    Size align = alignment_bytes(element_align);
    for (int i = 0; i < total; i++) {
        if (bitmap != nullptr && (bitmap[i / 8] & (1 << (i % 8))) == 0) {
            if (nulls == nullptr)
                ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("null array element not allowed in this context"));
            (*values)[i] = (Datum) 0;
            (*nulls)[i] = true;
            continue;
        }
        pointer = (const char *) TYPEALIGN(align, pointer);
        (*values)[i] = fetch_element(pointer, element_length, element_by_value);
        if (element_length > 0)
            pointer += element_length;
        else if (element_length == -1)
            pointer += VARSIZE_ANY(pointer);
        else
            pointer += strlen(pointer) + 1;
    }
}

void
deconstruct_array_builtin(ArrayType *array, Oid element_type, Datum **values, bool **nulls,
                          int *count)
{
    switch (element_type) {
        case TEXTOID:
            deconstruct_array(array, element_type, -1, false, 'i', values, nulls, count);
            return;
        case OIDOID:
            deconstruct_array(array, element_type, 4, true, 'i', values, nulls, count);
            return;
        case CHAROID:
            deconstruct_array(array, element_type, 1, true, 'c', values, nulls, count);
            return;
        case INT2OID:
            deconstruct_array(array, element_type, 2, true, 's', values, nulls, count);
            return;
    }
    elog(ERROR, "type %u not supported by deconstruct_array_builtin()", element_type);
}

/* Builds a one-dimensional text array; nulls may be null for an array without nulls. */
static ArrayType *
construct_text_array(Datum *elems, const bool *nulls, int nelems)
{
    bool hasnulls = false;
    Size datasize = 0;

    for (int i = 0; i < nelems; i++) {
        if (nulls != nullptr && nulls[i]) {
            hasnulls = true;
            continue;
        }
        datasize = INTALIGN(datasize) + VARSIZE(DatumGetPointer(elems[i]));
    }

    int ndim = nelems > 0 ? 1 : 0;
    Size dataoffset = hasnulls ? ARR_OVERHEAD_WITHNULLS(ndim, nelems) : 0;
    Size overhead = hasnulls ? dataoffset : ARR_OVERHEAD_NONULLS(ndim);
    Size total = overhead + datasize;
    ArrayType *result = (ArrayType *) palloc0(total);

    SET_VARSIZE(result, total);
    result->ndim = ndim;
    result->dataoffset = (int32) dataoffset;
    result->elemtype = TEXTOID;
    if (ndim == 0)
        return result;
    ARR_DIMS(result)[0] = nelems;
    ARR_LBOUND(result)[0] = 1;

    bits8 *bitmap = ARR_NULLBITMAP(result);
    char *data = ARR_DATA_PTR(result);
    Size offset = 0;
    for (int i = 0; i < nelems; i++) {
        if (nulls != nullptr && nulls[i])
            continue;
        if (bitmap != nullptr)
            bitmap[i / 8] |= (bits8) (1 << (i % 8)); /* a set bit marks a value */
        offset = INTALIGN(offset);
        Size size = VARSIZE(DatumGetPointer(elems[i]));
        memcpy(data + offset, DatumGetPointer(elems[i]), size);
        offset += size;
    }
    return result;
}

ArrayType *
construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval, char elmalign)
{
    Size align = alignment_bytes(elmalign);
    /* Stored elements carry full 4-byte headers: short or compressed values are expanded. */
    Datum *stored = elems;
    if (elmlen == -1) {
        stored = (Datum *) palloc(Max(nelems, 1) * sizeof(Datum));
        for (int i = 0; i < nelems; i++)
            stored[i] = PointerGetDatum(
                qz_detoast_datum((struct varlena *) DatumGetPointer(elems[i])));
    }
    Size datasize = 0;
    for (int i = 0; i < nelems; i++)
        datasize = att_addlength_datum(TYPEALIGN(align, datasize), elmlen, stored[i]);

    int ndim = nelems > 0 ? 1 : 0;
    Size overhead = ARR_OVERHEAD_NONULLS(ndim);
    Size total = overhead + datasize;
    ArrayType *result = (ArrayType *) palloc0(total);
    SET_VARSIZE(result, total);
    result->ndim = ndim;
    result->dataoffset = 0;
    result->elemtype = elmtype;
    if (ndim == 0)
        return result;
    ARR_DIMS(result)[0] = nelems;
    ARR_LBOUND(result)[0] = 1;

    char *data = ARR_DATA_PTR(result);
    Size offset = 0;
    for (int i = 0; i < nelems; i++) {
        offset = TYPEALIGN(align, offset);
        if (elmbyval)
            store_att_byval(data + offset, stored[i], elmlen);
        else if (elmlen == -1)
            memcpy(data + offset, DatumGetPointer(stored[i]), VARSIZE(DatumGetPointer(stored[i])));
        else if (elmlen == -2)
            strcpy(data + offset, DatumGetCString(stored[i]));
        else
            memcpy(data + offset, DatumGetPointer(stored[i]), elmlen);
        offset = att_addlength_datum(offset, elmlen, stored[i]);
    }
    if (stored != elems)
        pfree(stored);
    return result;
}

ArrayType *
construct_array_builtin(Datum *elems, int nelems, Oid elmtype)
{
    if (elmtype == TEXTOID)
        return construct_text_array(elems, nullptr, nelems);
    if (elmtype == NAMEOID)
        return construct_array(elems, nelems, elmtype, NAMEDATALEN, false, 'c');
    if (elmtype == INT2OID)
        return construct_array(elems, nelems, elmtype, 2, true, 's');
    if (elmtype == OIDOID)
        return construct_array(elems, nelems, elmtype, 4, true, 'i');
    if (elmtype == CHAROID)
        return construct_array(elems, nelems, elmtype, 1, true, 'c');
    elog(ERROR, "type %u not supported by construct_array_builtin()", elmtype);
}

Datum
array_ref(ArrayType *array, int nSubscripts, int *indx, int arraytyplen, int elmlen,
          bool elmbyval, char elmalign, bool *isNull)
{
    Assert(nSubscripts == 1 && ARR_NDIM(array) <= 1);
    Datum *elems;
    bool *nulls;
    int nelems;

    deconstruct_array_builtin(array, ARR_ELEMTYPE(array), &elems, &nulls, &nelems);
    int lbound = ARR_NDIM(array) == 0 ? 1 : ARR_LBOUND(array)[0];
    int position = indx[0] - lbound;
    Datum result = (Datum) 0;

    *isNull = true;
    if (position >= 0 && position < nelems && !nulls[position]) {
        *isNull = false;
        result = elems[position];
    }
    pfree(elems);
    pfree(nulls);
    return result;
}

ArrayType *
array_set(ArrayType *array, int nSubscripts, int *indx, Datum dataValue, bool isNull,
          int arraytyplen, int elmlen, bool elmbyval, char elmalign)
{
    Assert(nSubscripts == 1 && ARR_NDIM(array) <= 1);
    if (ARR_ELEMTYPE(array) != TEXTOID)
        elog(ERROR, "type %u not supported by array_set()", ARR_ELEMTYPE(array));
    Datum *elems;
    bool *nulls;
    int nelems;

    deconstruct_array_builtin(array, ARR_ELEMTYPE(array), &elems, &nulls, &nelems);
    int lbound = ARR_NDIM(array) == 0 ? 1 : ARR_LBOUND(array)[0];
    int position = indx[0] - lbound;

    if (position < 0 || position > nelems)
        ereport(ERROR, errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                errmsg("array subscript out of range"));
    if (position == nelems) {
        elems = (Datum *) repalloc(elems, sizeof(Datum) * (nelems + 1));
        nulls = (bool *) repalloc(nulls, sizeof(bool) * (nelems + 1));
        nelems++;
    }
    elems[position] = dataValue;
    nulls[position] = isNull;

    ArrayType *result = construct_text_array(elems, nulls, nelems);
    pfree(elems);
    pfree(nulls);
    return result;
}

/* ----------------------------------------------------------------
 * Binary form
 * ----------------------------------------------------------------
 */

/* Bytes of the element types whose binary form is here: big-endian fixed-width integers. */
static int
binary_element_width(Oid element_type)
{
    switch (element_type) {
        case INT2OID:
            return 2;
        case INT4OID:
        case OIDOID:
            return 4;
    }
    elog(ERROR, "type %u not supported by the array binary form yet", element_type);
}

Datum
array_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    Oid expected_type = QZ_GETARG_OID(1);

    int ndim = (int) zk_getmsgint(buf, 4);
    if (ndim < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                errmsg("invalid number of dimensions: %d", ndim));
    if (ndim > MAXDIM)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", ndim,
                       MAXDIM));
    int flags = (int) zk_getmsgint(buf, 4);
    if (flags != 0 && flags != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                errmsg("invalid array flags"));
    Oid element_type = (Oid) zk_getmsgint(buf, 4);
    if (element_type != expected_type) {
        if (element_type < 10000 && expected_type < 10000)
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("binary data has array element type %u (%s) instead of expected %u "
                           "(%s)",
                           element_type, format_type_be(element_type), expected_type,
                           format_type_be(expected_type)));
        element_type = expected_type;
    }

    int dims[MAXDIM];
    int lbounds[MAXDIM];
    int64 nitems = ndim > 0 ? 1 : 0;
    for (int i = 0; i < ndim; i++) {
        dims[i] = (int) zk_getmsgint(buf, 4);
        lbounds[i] = (int) zk_getmsgint(buf, 4);
        if (dims[i] < 0)
            ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                    errmsg("invalid array dimensions"));
        if ((int64) lbounds[i] + dims[i] - 1 > QZ_INT32_MAX)
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array upper bound is too large: %d", lbounds[i]));
        nitems *= dims[i];
        if (nitems > 134217727)
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array size exceeds the maximum allowed (%d)", 134217727));
    }

    int width = binary_element_width(element_type);
    if (nitems == 0) {
        ArrayType *empty = (ArrayType *) palloc0(sizeof(ArrayType));
        SET_VARSIZE(empty, sizeof(ArrayType));
        empty->elemtype = element_type;
        QZ_RETURN_ARRAYTYPE_P(empty);
    }

    /* Values and null flags first: the layout depends on whether any element is null. */
    uint32 *values = (uint32 *) palloc(nitems * sizeof(uint32));
    bool *nulls = (bool *) palloc(nitems * sizeof(bool));
    bool has_nulls = false;
    for (int64 i = 0; i < nitems; i++) {
        int length = (int) zk_getmsgint(buf, 4);
        if (length < -1 || length > buf->length - buf->cursor)
            ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                    errmsg("insufficient data left in message"));
        nulls[i] = length == -1;
        values[i] = 0;
        if (nulls[i]) {
            has_nulls = true;
            continue;
        }
        /* The element's bytes are read as a view of their own, which must be used up. */
        StringInfoData element;
        element.data = buf->data + buf->cursor;
        element.length = length;
        element.capacity = length;
        element.cursor = 0;
        buf->cursor += length;
        values[i] = zk_getmsgint(&element, width);
        if (element.cursor != length)
            ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                    errmsg("improper binary format in array element %d", (int) i + 1));
    }

    Size dataoffset = has_nulls ? ARR_OVERHEAD_WITHNULLS(ndim, nitems) : 0;
    Size overhead = has_nulls ? dataoffset : ARR_OVERHEAD_NONULLS(ndim);
    int present = 0;
    for (int64 i = 0; i < nitems; i++)
        present += nulls[i] ? 0 : 1;
    Size total = overhead + (Size) present * width;
    ArrayType *result = (ArrayType *) palloc0(total);

    SET_VARSIZE(result, total);
    result->ndim = ndim;
    result->dataoffset = (int32) dataoffset;
    result->elemtype = element_type;
    memcpy(ARR_DIMS(result), dims, ndim * sizeof(int));
    memcpy(ARR_LBOUND(result), lbounds, ndim * sizeof(int));

    bits8 *bitmap = ARR_NULLBITMAP(result);
    char *data = ARR_DATA_PTR(result);
    for (int64 i = 0; i < nitems; i++) {
        if (nulls[i])
            continue;
        if (bitmap != nullptr)
            bitmap[i / 8] |= (bits8) (1 << (i % 8));
        if (width == 2) {
            int16 value = (int16) values[i];
            memcpy(data, &value, 2);
        } else {
            memcpy(data, &values[i], 4);
        }
        data += width;
    }
    pfree(values);
    pfree(nulls);
    QZ_RETURN_ARRAYTYPE_P(result);
}

Datum
array_send(QZ_FUNCTION_ARGS)
{
    ArrayType *array = QZ_GETARG_ARRAYTYPE_P(0);
    int width = binary_element_width(ARR_ELEMTYPE(array));
    int ndim = ARR_NDIM(array);
    int64 nitems = ndim > 0 ? 1 : 0;
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint32(&buf, (uint32) ndim);
    zk_sendint32(&buf, ARR_HASNULL(array) ? 1 : 0);
    zk_sendint32(&buf, ARR_ELEMTYPE(array));
    for (int i = 0; i < ndim; i++) {
        zk_sendint32(&buf, (uint32) ARR_DIMS(array)[i]);
        zk_sendint32(&buf, (uint32) ARR_LBOUND(array)[i]);
        nitems *= ARR_DIMS(array)[i];
    }

    const bits8 *bitmap = ARR_NULLBITMAP(array);
    const char *data = ARR_DATA_PTR(array);
    for (int64 i = 0; i < nitems; i++) {
        if (bitmap != nullptr && (bitmap[i / 8] & (1 << (i % 8))) == 0) {
            zk_sendint32(&buf, (uint32) -1);
            continue;
        }
        zk_sendint32(&buf, (uint32) width);
        if (width == 2) {
            int16 value;
            memcpy(&value, data, 2);
            zk_sendint16(&buf, (uint16) value);
        } else {
            uint32 value;
            memcpy(&value, data, 4);
            zk_sendint32(&buf, value);
        }
        data += width;
    }
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* The text form of arrays is not there yet; the pseudo-types that print arrays call this. */
Datum
array_out(QZ_FUNCTION_ARGS)
{
    fmgr_builtin_not_implemented("array_out");
}
