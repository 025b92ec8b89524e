/*
 * arrayfuncs.cpp
 *    Array values.
 *
 * PLACEHOLDER until the array subsystem exists: only the splitting of an array into its
 * element values. Elements are read in storage order: null elements take no space, every
 * present element starts at its type's alignment and by-value elements are stored in their
 * type's width.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "utils/array.h"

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
    }
    elog(ERROR, "type %u not supported by deconstruct_array_builtin()", element_type);
}
