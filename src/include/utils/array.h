/*
 * utils/array.h
 *    The stored form of array values (ArrayType), the limits on arrays, the arithmetic over
 *    dimensions, bounds and subscripts, the routines that build arrays from element values
 *    and split them back, the null-bitmap routines, the per-call-site cache of an element
 *    type's I/O properties, and the object-identifier and 16-bit integer vectors of the
 *    catalogs.
 *
 * Layout of an array value (native byte order): the 4-byte length header, the dimension
 * count (0 to 6; 0 is the empty array), the data offset (0 without a null bitmap, else the
 * offset of the element data), the element type, then per dimension its length and after
 * them per dimension its lower bound, the optional null bitmap (one bit per element, a set
 * bit means present), zero padding, and the element data from an 8-byte boundary. Null
 * elements take no data; every present element starts at its type's alignment.
 *
 * Invariants of every array built by these routines: every dimension length is at least 1
 * (an array without elements is the 16-byte empty array), the element count is at most
 * MAX_ARRAY_ELEMENTS, and lower bound plus length fits in a signed 32-bit integer.
 */
#ifndef UTILS_ARRAY_H
#define UTILS_ARRAY_H

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "utils/memutils.h"

struct Node;

#define MAXDIM 6
#define MAX_ARRAY_DIMS MAXDIM
/* The largest single allocation divided by the width of a Datum. */
#define MAX_ARRAY_ELEMENTS ((int) (MEMCTX_MAX_ALLOC_SIZE / sizeof(Datum)))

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
#define QZ_GETARG_ARRAYTYPE_P_COPY(n) DatumGetArrayTypePCopy(QZ_GETARG_DATUM(n))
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
 * What array functions keep of their element type in their lookup record's extra slot, in
 * the record's memory context, so that later calls with the same element type skip the
 * catalogs. element_type is filled last: a value that cannot match (the complement of the
 * type being looked up) marks the cache unfilled, also after a lookup that failed halfway.
 */
typedef struct ArrayElemIOCache
{
    Oid element_type;
    int16 length;
    bool by_value;
    char alignment;
    char delimiter;
    Oid io_param;
    Oid io_function;         /* input, output, receive or send, depending on the user */
    FunctionLookup function; /* io_function, looked up */
} ArrayElemIOCache;

/* ----------------------------------------------------------------
 * Dimension arithmetic (arrayutils.cpp)
 * ----------------------------------------------------------------
 */

/* The element count of the dimensions; 0 for ndim <= 0. The Safe form returns -1 after a
 * soft error reported into escontext. */
int ArrayGetNItems(int ndim, const int *dims);
int ArrayGetNItemsSafe(int ndim, const int *dims, struct Node *escontext);
/* Checks that lower bound plus length of every dimension fits in 32 bits. */
void ArrayCheckBounds(int ndim, const int *dims, const int *lbounds);
bool ArrayCheckBoundsSafe(int ndim, const int *dims, const int *lbounds,
                          struct Node *escontext);
/* The row-major element number of a subscript tuple; no range check. */
int ArrayGetOffset(int n, const int *dims, const int *lbounds, const int *subscripts);
/* span[i] = end[i] - start[i] + 1. */
void mda_get_range(int n, int *span, const int *start, const int *end);
/* The stride of each dimension of a slice of the given range. */
void mda_get_prod(int n, const int *range, int *prod);
/* Elements to skip when subscript j advances by one and all later ones wrap. */
void mda_get_offset_values(int n, int *dist, const int *prod, const int *span);
/* Advances curr like an odometer; the leftmost changed position, or -1 after wrapping. */
int mda_next_tuple(int n, int *curr, const int *span);

/* The integers of a type-modifier array (one-dimensional cstring[] without nulls). */
int32 *ArrayGetIntegerTypmods(ArrayType *arr, int *n);

/* ----------------------------------------------------------------
 * Construction and deconstruction (arrayfuncs.cpp)
 * ----------------------------------------------------------------
 */

/*
 * An array of the given shape; nulls may be null (no nulls). Variable-length entries of
 * values are replaced by their detoasted forms. Any shape without elements gives the empty
 * array.
 */
ArrayType *construct_md_array(Datum *values, bool *nulls, int ndims, int *dims, int *lbs,
                              Oid elmtype, int elmlen, bool elmbyval, char elmalign);
/* A one-dimensional array with lower bound 1 and no nulls. */
ArrayType *construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval,
                           char elmalign);
/* The same for the element types whose properties are known without the catalogs. */
ArrayType *construct_array_builtin(Datum *elems, int nelems, Oid elmtype);
/* The 16-byte array without elements. */
ArrayType *construct_empty_array(Oid elmtype);

/*
 * Splits an array into element values and null flags, allocated in the current memory
 * context; nulls may be null only for an array without null elements. By-reference values
 * point into the array.
 */
void deconstruct_array(ArrayType *array, Oid elmtype, int elmlen, bool elmbyval, char elmalign,
                       Datum **values, bool **nulls, int *nelems);
void deconstruct_array_builtin(ArrayType *array, Oid elmtype, Datum **values, bool **nulls,
                               int *nelems);

bool array_contains_nulls(ArrayType *array);

/*
 * Fills the data area and null bitmap of an array whose header, dimensions and bounds are
 * set and whose size was computed from the same values; freedata frees each copied
 * by-reference value.
 */
void CopyArrayEls(ArrayType *array, Datum *values, bool *nulls, int nitems, int typlen,
                  bool typbyval, char typalign, bool freedata);

/* A zeroed array of nbytes with its header, dimensions and lower bounds filled in. */
ArrayType *make_array_shell(int ndims, const int *dims, const int *lbs, Size nbytes,
                            Oid elmtype, int dataoffset);

/* ----------------------------------------------------------------
 * Null bitmaps and element data (arrayfuncs.cpp)
 * ----------------------------------------------------------------
 */

/* Copies nitems bits; a null source counts as all set. Other destination bits stay. */
void array_bitmap_copy(bits8 *destbitmap, int destoffset, const bits8 *srcbitmap,
                       int srcoffset, int nitems);

/* Whether element k is null by the bitmap (never without a bitmap). */
static inline bool
array_bitmap_isnull(const bits8 *bitmap, int k)
{
    return bitmap != nullptr && (bitmap[k / 8] & (1 << (k % 8))) == 0;
}

static inline void
array_bitmap_set(bits8 *bitmap, int k, bool isnull)
{
    if (isnull)
        bitmap[k / 8] &= (bits8) ~(1 << (k % 8));
    else
        bitmap[k / 8] |= (bits8) (1 << (k % 8));
}

/* The offset rounded up to the alignment code 'c', 's', 'i' or 'd'. */
static inline Size
array_align(Size offset, char typalign)
{
    switch (typalign) {
        case 'c': return offset;
        case 's': return SHORTALIGN(offset);
        case 'i': return INTALIGN(offset);
        default: return DOUBLEALIGN(offset);
    }
}

/* Writes one element at dest; the bytes used, rounded up to the alignment. */
int array_store_element(Datum value, int typlen, bool typbyval, char typalign, char *dest);
/* Past nitems elements starting at data pointer start and element number offset. */
char *array_skip_elements(char *start, int offset, const bits8 *nullbitmap, int nitems,
                          int typlen, bool typbyval, char typalign);
/* The bytes those elements occupy. */
int array_elements_size(char *start, int offset, const bits8 *nullbitmap, int nitems,
                        int typlen, bool typbyval, char typalign);
/* Copies those bytes to dest and returns their count. */
int array_copy_elements(char *dest, int nitems, char *start, int offset,
                        const bits8 *nullbitmap, int typlen, bool typbyval, char typalign);

/* ----------------------------------------------------------------
 * Element access that setting arrays use (arrayfuncs.cpp)
 * ----------------------------------------------------------------
 */

/* Element indx[0] of a one-dimensional array; null (and 0) outside its bounds. */
Datum array_ref(ArrayType *array, int nSubscripts, int *indx, int arraytyplen, int elmlen,
                bool elmbyval, char elmalign, bool *isNull);

/* A new array with element indx[0] replaced, or appended when it is one past the end. */
ArrayType *array_set(ArrayType *array, int nSubscripts, int *indx, Datum dataValue,
                     bool isNull, int arraytyplen, int elmlen, bool elmbyval, char elmalign);

/* ----------------------------------------------------------------
 * Build states (arrayfuncs.cpp)
 *
 * A state accumulates elements, or whole sub-arrays, in a memory context of its own (a
 * private child of the result context, or the result context itself) and is finished into
 * one array in the result context. Buffers grow by doubling. The state returned by a call
 * is passed to every later call; a finishing call that releases a private context frees
 * the state with it. After a failed call the state is not used again.
 * ----------------------------------------------------------------
 */

/* Element by element. */
typedef struct ArrayAccumState
{
    MemoryContext context; /* holds the state, both arrays and copied values */
    Datum *values;
    bool *nulls;
    int allocated; /* capacity of both arrays */
    int count;     /* elements accumulated */
    Oid element_type;
    int16 length;
    bool by_value;
    char alignment;
    bool private_context; /* context was made for this state */
} ArrayAccumState;

/* Sub-array by sub-array, into an array of one more dimension. */
typedef struct ArrayAccumArrState
{
    MemoryContext context;
    char *data;         /* the sub-arrays' data areas, concatenated */
    bits8 *nullbitmap;  /* null until the first input that has a bitmap */
    int data_capacity;  /* bytes allocated for data */
    int data_used;      /* bytes of data in use */
    int bitmap_capacity; /* elements the bitmap has room for */
    int element_count;
    int ndims;          /* 0 until the first input */
    int dims[MAXDIM];   /* dims[0] counts the inputs */
    int lbs[MAXDIM];
    Oid array_type;
    Oid element_type;
    bool private_context;
} ArrayAccumArrState;

/* One of the two, chosen by the input type; exactly one pointer is set. */
typedef struct ArrayAccumAnyState
{
    ArrayAccumState *scalar_state;
    ArrayAccumArrState *array_state;
} ArrayAccumAnyState;

ArrayAccumState *initArrayResult(Oid element_type, MemoryContext rcontext, bool subcontext);
ArrayAccumState *initArrayResultWithSize(Oid element_type, MemoryContext rcontext,
                                         bool subcontext, int initsize);
/* Creates the state (with a private context) when astate is null. */
ArrayAccumState *accumArrayResult(ArrayAccumState *astate, Datum dvalue, bool disnull,
                                  Oid element_type, MemoryContext rcontext);
Datum makeArrayResult(ArrayAccumState *astate, MemoryContext rcontext);
Datum makeMdArrayResult(ArrayAccumState *astate, int ndims, int *dims, int *lbs,
                        MemoryContext rcontext, bool release);

/* element_type 0: looked up from array_type. */
ArrayAccumArrState *initArrayResultArr(Oid array_type, Oid element_type,
                                       MemoryContext rcontext, bool subcontext);
ArrayAccumArrState *accumArrayResultArr(ArrayAccumArrState *astate, Datum dvalue, bool disnull,
                                        Oid array_type, MemoryContext rcontext);
Datum makeArrayResultArr(ArrayAccumArrState *astate, MemoryContext rcontext, bool release);

ArrayAccumAnyState *initArrayResultAny(Oid input_type, MemoryContext rcontext,
                                       bool subcontext);
ArrayAccumAnyState *accumArrayResultAny(ArrayAccumAnyState *astate, Datum dvalue,
                                        bool disnull, Oid input_type, MemoryContext rcontext);
Datum makeArrayResultAny(ArrayAccumAnyState *astate, MemoryContext rcontext, bool release);

/* ----------------------------------------------------------------
 * Binary input (arrayfuncs.cpp)
 * ----------------------------------------------------------------
 */

/*
 * Reads nitems elements of the binary form through the receive function; fills values
 * and nulls, and reports whether any element is null and the bytes of their data.
 */
void ReadArrayBinary(StringInfo buf, int nitems, FunctionLookup *receiveproc, Oid typioparam,
                     int32 typmod, int typlen, bool typbyval, char typalign, Datum *values,
                     bool *nulls, bool *hasnulls, int32 *nbytes);

#endif /* UTILS_ARRAY_H */
