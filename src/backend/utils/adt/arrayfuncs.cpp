/*
 * arrayfuncs.cpp
 *    Arrays.
 *
 * PLACEHOLDER until the array types exist: one-dimensional arrays of text in the stored
 * format, built whole and taken apart whole. Elements are aligned to 4 bytes, as text is.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "utils/array.h"

static void
require_text(Oid elmtype)
{
    if (elmtype != TEXTOID)
        elog(ERROR, "type %u not supported by construct_array_builtin()", elmtype);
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
construct_array_builtin(Datum *elems, int nelems, Oid elmtype)
{
    require_text(elmtype);
    return construct_text_array(elems, nullptr, nelems);
}

void
deconstruct_array_builtin(ArrayType *array, Oid elmtype, Datum **elemsp, bool **nullsp,
                          int *nelemsp)
{
    require_text(elmtype);
    Assert(ARR_ELEMTYPE(array) == TEXTOID && ARR_NDIM(array) <= 1);

    int nelems = ARR_NDIM(array) == 0 ? 0 : ARR_DIMS(array)[0];
    Datum *elems = (Datum *) palloc(sizeof(Datum) * (nelems > 0 ? nelems : 1));
    bool *nulls = (bool *) palloc0(sizeof(bool) * (nelems > 0 ? nelems : 1));
    bits8 *bitmap = ARR_NULLBITMAP(array);
    char *data = ARR_DATA_PTR(array);
    Size offset = 0;

    for (int i = 0; i < nelems; i++) {
        if (bitmap != nullptr && (bitmap[i / 8] & (1 << (i % 8))) == 0) {
            if (nullsp == nullptr)
                ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("null array element not allowed in this context"));
            nulls[i] = true;
            elems[i] = (Datum) 0;
            continue;
        }
        offset = INTALIGN(offset);
        elems[i] = PointerGetDatum(data + offset);
        offset += VARSIZE(data + offset);
    }
    *elemsp = elems;
    if (nullsp != nullptr)
        *nullsp = nulls;
    else
        pfree(nulls);
    *nelemsp = nelems;
}

Datum
array_ref(ArrayType *array, int nSubscripts, int *indx, int arraytyplen, int elmlen,
          bool elmbyval, char elmalign, bool *isNull)
{
    Assert(nSubscripts == 1);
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
    Assert(nSubscripts == 1);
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
