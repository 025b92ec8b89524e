/*
 * utils/array.h
 *    The stored form of array values (ArrayType), the object-identifier and 16-bit integer
 *    vectors of the catalogs, and the routines that split arrays into element values.
 *
 * PLACEHOLDER until the array subsystem exists: the layout, its accessors and the splitting
 * routines the runtime core uses, the building, reading and replacing of elements of
 * one-dimensional text arrays (setting arrays), and the reading of type-modifier arrays.
 * Layout of an array value (native byte order): the 4-byte length header, the dimension
 * count, the data offset (0 without a null bitmap), the element type, then per dimension its
 * length and its lower bound, the optional null bitmap (a set bit means present), and the
 * element data from an 8-byte boundary.
 */
#ifndef UTILS_ARRAY_H
#define UTILS_ARRAY_H

#include "fmgr.h"

#define MAXDIM 6
#define MAX_ARRAY_DIMS MAXDIM

typedef struct ArrayType
{
    int32 vl_len_;    /* length header; do not touch directly */
    int ndim;         /* number of dimensions, 0 to 6 */
    int32 dataoffset; /* 0 when there is no null bitmap */
    Oid elemtype;     /* element type */
} ArrayType;

#define ARR_SIZE(a) VARSIZE(a)
#define ARR_NDIM(a) ((a)->ndim)
#define ARR_HASNULL(a) ((a)->dataoffset != 0)
#define ARR_ELEMTYPE(a) ((a)->elemtype)
#define ARR_DIMS(a) ((int *) (((char *) (a)) + sizeof(ArrayType)))
#define ARR_LBOUND(a) ((int *) (((char *) (a)) + sizeof(ArrayType) + sizeof(int) * ARR_NDIM(a)))
#define ARR_NULLBITMAP(a) \
    (ARR_HASNULL(a) ? (bits8 *) (((char *) (a)) + sizeof(ArrayType) + 2 * sizeof(int) * ARR_NDIM(a)) \
                    : (bits8 *) nullptr)
#define ARR_OVERHEAD_NONULLS(ndims) MAXALIGN(sizeof(ArrayType) + 2 * sizeof(int) * (ndims))
#define ARR_OVERHEAD_WITHNULLS(ndims, nitems) \
    MAXALIGN(sizeof(ArrayType) + 2 * sizeof(int) * (ndims) + ((nitems) + 7) / 8)
#define ARR_DATA_OFFSET(a) (ARR_HASNULL(a) ? (a)->dataoffset : ARR_OVERHEAD_NONULLS(ARR_NDIM(a)))
#define ARR_DATA_PTR(a) (((char *) (a)) + ARR_DATA_OFFSET(a))

#define DatumGetArrayTypeP(X) ((ArrayType *) QZ_DETOAST_DATUM(X))
#define DatumGetArrayTypePCopy(X) ((ArrayType *) QZ_DETOAST_DATUM_COPY(X))
#define QZ_GETARG_ARRAYTYPE_P(n) DatumGetArrayTypeP(QZ_GETARG_DATUM(n))
#define QZ_RETURN_ARRAYTYPE_P(x) QZ_RETURN_POINTER(x)

/* The one-dimensional, null-free vectors stored in fixed-width catalog columns. */
typedef struct int2vector
{
    int32 vl_len_;
    int ndim;         /* always 1 */
    int32 dataoffset; /* always 0 */
    Oid elemtype;
    int dim1;
    int lbound1;
    int16 values[];
} int2vector;

typedef struct oidvector
{
    int32 vl_len_;
    int ndim;         /* always 1 */
    int32 dataoffset; /* always 0 */
    Oid elemtype;
    int dim1;
    int lbound1;
    Oid values[];
} oidvector;

/*
 * Splits a one-dimensional array into element values and null flags, allocated in the
 * current memory context; nulls may be null only for an array without nulls.
 */
void deconstruct_array(ArrayType *array, Oid element_type, int element_length,
                       bool element_by_value, char element_align, Datum **values,
                       bool **nulls, int *count);
/* The same for the built-in element types text, oid, int2 and "char", which need no catalog. */
void deconstruct_array_builtin(ArrayType *array, Oid element_type, Datum **values,
                               bool **nulls, int *count);

/*
 * A one-dimensional array of nelems values (no nulls) of any element type, described by its
 * length, by-value flag and alignment code.
 */
ArrayType *construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval,
                           char elmalign);
/*
 * A one-dimensional array of count values of a built-in element type (text, name, int2, oid
 * or "char"), without nulls.
 */
ArrayType *construct_array_builtin(Datum *elems, int nelems, Oid elmtype);

/* Element indx[0] of a one-dimensional text array; null (and 0) outside its bounds. */
Datum array_ref(ArrayType *array, int nSubscripts, int *indx, int arraytyplen, int elmlen,
                bool elmbyval, char elmalign, bool *isNull);

/* A new text array with element indx[0] replaced, or appended when it is one past the end. */
ArrayType *array_set(ArrayType *array, int nSubscripts, int *indx, Datum dataValue,
                     bool isNull, int arraytyplen, int elmlen, bool elmbyval, char elmalign);

/*
 * The integers of a type-modifier array (one-dimensional cstring[] without nulls), newly
 * allocated, and their count.
 */
int32 *ArrayGetIntegerTypmods(ArrayType *arr, int *n);

#endif /* UTILS_ARRAY_H */
