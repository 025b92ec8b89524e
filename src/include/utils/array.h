/*
 * utils/array.h
 *    Arrays: the stored format (a 4-byte length header, the number of dimensions, the offset
 *    of the data when there is a null bitmap, the element type, then the length and lower
 *    bound of every dimension, the optional null bitmap and the aligned elements) and the
 *    routines other subsystems call.
 *
 * PLACEHOLDER until the array types exist: one-dimensional arrays of text, which setting
 * arrays are; any other element type is an error.
 */
#ifndef UTILS_ARRAY_H
#define UTILS_ARRAY_H

#include "varatt.h"

typedef struct ArrayType
{
    int32 vl_len_;    /* the length header; never read directly */
    int ndim;         /* number of dimensions */
    int32 dataoffset; /* offset of the data, or 0 when there is no null bitmap */
    Oid elemtype;
} ArrayType;

#define ARR_NDIM(a) ((a)->ndim)
#define ARR_HASNULL(a) ((a)->dataoffset != 0)
#define ARR_ELEMTYPE(a) ((a)->elemtype)
#define ARR_DIMS(a) ((int *) (((char *) (a)) + sizeof(ArrayType)))
#define ARR_LBOUND(a) ((int *) (((char *) (a)) + sizeof(ArrayType) + sizeof(int) * ARR_NDIM(a)))
#define ARR_NULLBITMAP(a)                                                        \
    (ARR_HASNULL(a) ? (bits8 *) (((char *) (a)) + sizeof(ArrayType) +           \
                                 2 * sizeof(int) * ARR_NDIM(a))                 \
                    : (bits8 *) nullptr)
#define ARR_OVERHEAD_NONULLS(ndims) MAXALIGN(sizeof(ArrayType) + 2 * sizeof(int) * (ndims))
#define ARR_OVERHEAD_WITHNULLS(ndims, nitems)                                    \
    MAXALIGN(sizeof(ArrayType) + 2 * sizeof(int) * (ndims) + ((nitems) + 7) / 8)
#define ARR_DATA_OFFSET(a) (ARR_HASNULL(a) ? (a)->dataoffset : ARR_OVERHEAD_NONULLS(ARR_NDIM(a)))
#define ARR_DATA_PTR(a) (((char *) (a)) + ARR_DATA_OFFSET(a))

/* A one-dimensional array of count values of a built-in element type, without nulls. */
ArrayType *construct_array_builtin(Datum *elems, int nelems, Oid elmtype);

/* The element values (and null flags, when wanted) of an array of a built-in type. */
void deconstruct_array_builtin(ArrayType *array, Oid elmtype, Datum **elemsp, bool **nullsp,
                               int *nelemsp);

/* Element indx[0] of a one-dimensional array; null (and 0) outside its bounds. */
Datum array_ref(ArrayType *array, int nSubscripts, int *indx, int arraytyplen, int elmlen,
                bool elmbyval, char elmalign, bool *isNull);

/* A new array with element indx[0] replaced, or appended when it is one past the end. */
ArrayType *array_set(ArrayType *array, int nSubscripts, int *indx, Datum dataValue,
                     bool isNull, int arraytyplen, int elmlen, bool elmbyval, char elmalign);

#endif /* UTILS_ARRAY_H */
