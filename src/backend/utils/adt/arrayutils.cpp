/*
 * arrayutils.cpp
 *    Arithmetic over array dimensions, bounds and subscripts, and the reading of
 *    type-modifier arrays.
 *
 * Every array routine counts elements and checks bounds here, so the limits hold in one
 * place: no dimension is negative, the element count fits MAX_ARRAY_ELEMENTS (which keeps
 * an array of Datums within one allocation), and no dimension's upper bound plus one
 * overflows a signed 32-bit integer. Subscript arithmetic is row-major: the last subscript
 * varies fastest.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "common/int.h"
#include "utils/array.h"
#include "utils/builtins.h"

int
ArrayGetNItems(int ndim, const int *dims)
{
    return ArrayGetNItemsSafe(ndim, dims, nullptr);
}

int
ArrayGetNItemsSafe(int ndim, const int *dims, struct Node *escontext)
{
    if (ndim <= 0)
        return 0;
    int32 count = 1;
    for (int i = 0; i < ndim; i++) {
        if (dims[i] < 0)
            ereturn(escontext, -1, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array size exceeds the maximum allowed (%d)", MAX_ARRAY_ELEMENTS));
        /* The product must survive truncation to 32 bits unchanged. */
        int64 product = (int64) count * (int64) dims[i];
        count = (int32) product;
        if ((int64) count != product)
            ereturn(escontext, -1, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array size exceeds the maximum allowed (%d)", MAX_ARRAY_ELEMENTS));
    }
    if (count > MAX_ARRAY_ELEMENTS)
        ereturn(escontext, -1, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("array size exceeds the maximum allowed (%d)", MAX_ARRAY_ELEMENTS));
    return count;
}

void
ArrayCheckBounds(int ndim, const int *dims, const int *lbounds)
{
    (void) ArrayCheckBoundsSafe(ndim, dims, lbounds, nullptr);
}

bool
ArrayCheckBoundsSafe(int ndim, const int *dims, const int *lbounds, struct Node *escontext)
{
    for (int i = 0; i < ndim; i++) {
        int32 sum;
        if (qz_add_s32_overflow(dims[i], lbounds[i], &sum))
            ereturn(escontext, false, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array lower bound is too large: %d", lbounds[i]));
    }
    return true;
}

int
ArrayGetOffset(int n, const int *dims, const int *lbounds, const int *subscripts)
{
    int offset = 0;
    int scale = 1;
    for (int i = n - 1; i >= 0; i--) {
        offset += (subscripts[i] - lbounds[i]) * scale;
        scale *= dims[i];
    }
    return offset;
}

void
mda_get_range(int n, int *span, const int *start, const int *end)
{
    for (int i = 0; i < n; i++)
        span[i] = end[i] - start[i] + 1;
}

void
mda_get_prod(int n, const int *range, int *prod)
{
    if (n <= 0)
        return;
    prod[n - 1] = 1;
    for (int i = n - 2; i >= 0; i--)
        prod[i] = prod[i + 1] * range[i + 1];
}

void
mda_get_offset_values(int n, int *dist, const int *prod, const int *span)
{
    if (n <= 0)
        return;
    dist[n - 1] = 0;
    for (int j = n - 2; j >= 0; j--) {
        dist[j] = prod[j] - 1;
        for (int i = j + 1; i < n; i++)
            dist[j] -= (span[i] - 1) * prod[i];
    }
}

int
mda_next_tuple(int n, int *curr, const int *span)
{
    if (n <= 0)
        return -1;
    curr[n - 1] = (curr[n - 1] + 1) % span[n - 1];
    int i;
    for (i = n - 1; i > 0 && curr[i] == 0; i--)
        curr[i - 1] = (curr[i - 1] + 1) % span[i - 1];
    if (i > 0)
        return i;
    return curr[0] != 0 ? 0 : -1;
}

int32 *
ArrayGetIntegerTypmods(ArrayType *arr, int *n)
{
    if (ARR_ELEMTYPE(arr) != CSTRINGOID)
        ereport(ERROR, errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                errmsg("typmod array must be type cstring[]"));
    if (ARR_NDIM(arr) != 1)
        ereport(ERROR, errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                errmsg("typmod array must be one-dimensional"));
    if (array_contains_nulls(arr))
        ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                errmsg("typmod array must not contain nulls"));

    Datum *values;
    deconstruct_array_builtin(arr, CSTRINGOID, &values, nullptr, n);

    int32 *result = (int32 *) palloc(Max(*n, 1) * sizeof(int32));
    for (int i = 0; i < *n; i++)
        result[i] = qz_strtoint32(DatumGetCString(values[i]));
    pfree(values);
    return result;
}
