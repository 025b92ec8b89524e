/*
 * arrayfuncs.cpp
 *    Array values: building them from element values and splitting them back, the null
 *    bitmap and element-data routines every array operation stands on, and the text and
 *    binary input and output functions shared by all array types.
 *
 * Relies on the element type's properties (length, by-value flag, alignment code) that the
 * caller passes or that the I/O functions cache per call site (ArrayElemIOCache), and on
 * the dimension arithmetic of arrayutils.cpp for every limit check.
 *
 * Invariants kept by every constructor here:
 *  - the size is computed in one pass over the elements and the value allocated zeroed
 *    once, so padding and bitmap bits past the last element are zero;
 *  - an array without elements is the 16-byte empty array, never a dimension of length 0;
 *  - a bitmap is present only when some element is null (the readers accept an all-set
 *    bitmap too), and the data offset is 0 exactly when there is none;
 *  - stored variable-length elements are detoasted, with full 4-byte headers.
 *
 * Build states accumulate elements or sub-arrays in a context of their own and finish them
 * with the same constructors, so their results keep these invariants too.
 *
 * PLACEHOLDER for array_ref and array_set only, until element and slice fetch and
 * assignment exist: they serve one-dimensional arrays with one subscript, which the
 * setting arrays use.
 */
#include "norvex.h"

#include <cctype>

#include "access/transam.h"
#include "access/tupmacs.h"
#include "catalog/qz_type.h"
#include "common/int.h"
#include "fmgr.h"
#include "libzk/zkformat.h"
#include "parser/scansup.h"
#include "port/qz_bitutils.h"
#include "port/qz_strings.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"

/* ----------------------------------------------------------------
 * Element data
 * ----------------------------------------------------------------
 */

/* The length of the element stored at pointer (header or terminator included). */
static inline Size
stored_length(const char *pointer, int typlen)
{
    if (typlen > 0)
        return (Size) typlen;
    if (typlen == -1)
        return VARSIZE_ANY(pointer);
    return strlen(pointer) + 1;
}

int
array_store_element(Datum value, int typlen, bool typbyval, char typalign, char *dest)
{
    int length;
    if (typbyval) {
        store_att_byval(dest, value, typlen);
        length = typlen;
    } else if (typlen > 0) {
        memcpy(dest, DatumGetPointer(value), typlen);
        length = typlen;
    } else {
        Assert(typlen == -1 || typlen == -2);
        length = (int) att_addlength_datum(0, typlen, value);
        memcpy(dest, DatumGetPointer(value), length);
    }
    return (int) array_align(length, typalign);
}

char *
array_skip_elements(char *start, int offset, const bits8 *nullbitmap, int nitems, int typlen,
                    bool typbyval, char typalign)
{
    (void) typbyval;
    /* Fixed-length elements without nulls: constant time. */
    if (typlen > 0 && nullbitmap == nullptr)
        return start + (Size) nitems * array_align(typlen, typalign);

    char *pointer = start;
    for (int i = 0; i < nitems; i++) {
        if (array_bitmap_isnull(nullbitmap, offset + i))
            continue;
        pointer += array_align(stored_length(pointer, typlen), typalign);
    }
    return pointer;
}

int
array_elements_size(char *start, int offset, const bits8 *nullbitmap, int nitems, int typlen,
                    bool typbyval, char typalign)
{
    char *end = array_skip_elements(start, offset, nullbitmap, nitems, typlen, typbyval,
                                    typalign);
    return (int) (end - start);
}

int
array_copy_elements(char *dest, int nitems, char *start, int offset, const bits8 *nullbitmap,
                    int typlen, bool typbyval, char typalign)
{
    int size = array_elements_size(start, offset, nullbitmap, nitems, typlen, typbyval,
                                   typalign);
    memcpy(dest, start, size);
    return size;
}

void
array_bitmap_copy(bits8 *destbitmap, int destoffset, const bits8 *srcbitmap, int srcoffset,
                  int nitems)
{
    if (nitems <= 0)
        return;
    bits8 *dest = destbitmap + destoffset / 8;
    int dest_mask = 1 << (destoffset % 8);
    int dest_byte = *dest;
    const bits8 *src = srcbitmap != nullptr ? srcbitmap + srcoffset / 8 : nullptr;
    int src_mask = 1 << (srcoffset % 8);

    while (nitems-- > 0) {
        bool present = src == nullptr || (*src & src_mask) != 0;
        if (present)
            dest_byte |= dest_mask;
        else
            dest_byte &= ~dest_mask;
        dest_mask <<= 1;
        if (dest_mask == 0x100) {
            *dest++ = (bits8) dest_byte;
            dest_mask = 1;
            dest_byte = nitems > 0 ? *dest : 0;
        }
        if (src != nullptr) {
            src_mask <<= 1;
            if (src_mask == 0x100) {
                src++;
                src_mask = 1;
            }
        }
    }
    /* The partial last byte keeps the destination bits outside the run. */
    if (dest_mask != 1)
        *dest = (bits8) dest_byte;
}

/* ----------------------------------------------------------------
 * Construction
 * ----------------------------------------------------------------
 */

ArrayType *
construct_empty_array(Oid elmtype)
{
    ArrayType *result = (ArrayType *) palloc0(sizeof(ArrayType));
    SET_VARSIZE(result, sizeof(ArrayType));
    result->ndim = 0;
    result->dataoffset = 0;
    result->elemtype = elmtype;
    return result;
}

ArrayType *
make_array_shell(int ndims, const int *dims, const int *lbs, Size nbytes, Oid elmtype,
                 int dataoffset)
{
    ArrayType *result = (ArrayType *) palloc0(nbytes);
    SET_VARSIZE(result, nbytes);
    result->ndim = ndims;
    result->dataoffset = dataoffset;
    result->elemtype = elmtype;
    memcpy(ARR_DIMS(result), dims, ndims * sizeof(int));
    memcpy(ARR_LBOUND(result), lbs, ndims * sizeof(int));
    return result;
}

void
CopyArrayEls(ArrayType *array, Datum *values, bool *nulls, int nitems, int typlen,
             bool typbyval, char typalign, bool freedata)
{
    char *pointer = ARR_DATA_PTR(array);
    bits8 *bitmap = ARR_NULLBITMAP(array);
    int bitval = 0;
    int bitmask = 1;

    if (typbyval)
        freedata = false;
    for (int i = 0; i < nitems; i++) {
        if (nulls != nullptr && nulls[i]) {
            if (bitmap == nullptr)
                elog(ERROR, "null array element where not supported");
            /* The bit stays clear. */
        } else {
            bitval |= bitmask;
            pointer += array_store_element(values[i], typlen, typbyval, typalign, pointer);
            if (freedata)
                pfree(DatumGetPointer(values[i]));
        }
        if (bitmap != nullptr) {
            bitmask <<= 1;
            if (bitmask == 0x100) {
                *bitmap++ = (bits8) bitval;
                bitval = 0;
                bitmask = 1;
            }
        }
    }
    if (bitmap != nullptr && bitmask != 1)
        *bitmap = (bits8) bitval;
}

/*
 * The data bytes of the elements, detoasting variable-length values in place; sets
 * *hasnulls. Returns -1 after a soft error reported into escontext.
 */
static int32
element_data_size(Datum *values, const bool *nulls, int nitems, int typlen, char typalign,
                  bool *hasnulls, struct Node *escontext)
{
    Size nbytes = 0;
    *hasnulls = false;
    for (int i = 0; i < nitems; i++) {
        if (nulls != nullptr && nulls[i]) {
            *hasnulls = true;
            continue;
        }
        if (typlen == -1)
            values[i] = PointerGetDatum(QZ_DETOAST_DATUM(values[i]));
        nbytes = att_addlength_datum(nbytes, typlen, values[i]);
        nbytes = array_align(nbytes, typalign);
        /* Checked at every step, so that the running sum cannot overflow. */
        if (!MemoryContextAllocSizeIsValid(nbytes))
            ereturn(escontext, -1, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array size exceeds the maximum allowed (%d)",
                           (int) MEMCTX_MAX_ALLOC_SIZE));
    }
    return (int32) nbytes;
}

/* An array laid out as construct_md_array does, from values already sized. */
static ArrayType *
build_array(Datum *values, bool *nulls, int nitems, int ndims, const int *dims, const int *lbs,
            Oid elmtype, int elmlen, bool elmbyval, char elmalign, int32 nbytes, bool hasnulls,
            bool freedata)
{
    int32 dataoffset;
    Size total;
    if (hasnulls) {
        dataoffset = (int32) ARR_OVERHEAD_WITHNULLS(ndims, nitems);
        total = (Size) nbytes + dataoffset;
    } else {
        dataoffset = 0;
        total = (Size) nbytes + ARR_OVERHEAD_NONULLS(ndims);
    }
    ArrayType *result = make_array_shell(ndims, dims, lbs, total, elmtype, dataoffset);
    CopyArrayEls(result, values, nulls, nitems, elmlen, elmbyval, elmalign, freedata);
    return result;
}

ArrayType *
construct_md_array(Datum *values, bool *nulls, int ndims, int *dims, int *lbs, Oid elmtype,
                   int elmlen, bool elmbyval, char elmalign)
{
    if (ndims < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid number of dimensions: %d", ndims));
    if (ndims > MAXDIM)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", ndims,
                       MAXDIM));

    int nelems = ArrayGetNItems(ndims, dims);
    ArrayCheckBounds(ndims, dims, lbs);
    if (nelems == 0)
        return construct_empty_array(elmtype);

    bool hasnulls;
    int32 nbytes = element_data_size(values, nulls, nelems, elmlen, elmalign, &hasnulls,
                                     nullptr);
    return build_array(values, nulls, nelems, ndims, dims, lbs, elmtype, elmlen, elmbyval,
                       elmalign, nbytes, hasnulls, false);
}

ArrayType *
construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval, char elmalign)
{
    int dims[1] = {nelems};
    int lbs[1] = {1};
    return construct_md_array(elems, nullptr, 1, dims, lbs, elmtype, elmlen, elmbyval, elmalign);
}

/* Properties of the element types that catalog-free code builds and reads arrays of. */
struct BuiltinElementType
{
    Oid type;
    int16 length;
    bool by_value;
    char align;
    bool deconstruct;
};

static const BuiltinElementType builtin_element_types[] = {
    {CHAROID, 1, true, 'c', true},
    {NAMEOID, NAMEDATALEN, false, 'c', false},
    {INT8OID, 8, true, 'd', false},
    {INT2OID, 2, true, 's', true},
    {INT4OID, 4, true, 'i', true},
    {TEXTOID, -1, false, 'i', true},
    {OIDOID, 4, true, 'i', true},
    {TIDOID, 6, false, 's', true},
    {XIDOID, 4, true, 'i', false},
    {FLOAT4OID, 4, true, 'i', false},
    {FLOAT8OID, 8, true, 'd', true},
    {REGTYPEOID, 4, true, 'i', false},
    {CSTRINGOID, -2, false, 'c', true},
};

static const BuiltinElementType *
builtin_element_type(Oid type)
{
    for (const BuiltinElementType &entry : builtin_element_types)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

ArrayType *
construct_array_builtin(Datum *elems, int nelems, Oid elmtype)
{
    const BuiltinElementType *entry = builtin_element_type(elmtype);
    if (entry == nullptr)
        elog(ERROR, "type %u not supported by construct_array_builtin()", elmtype);
    return construct_array(elems, nelems, elmtype, entry->length, entry->by_value, entry->align);
}

/* ----------------------------------------------------------------
 * Deconstruction
 * ----------------------------------------------------------------
 */

void
deconstruct_array(ArrayType *array, Oid elmtype, int elmlen, bool elmbyval, char elmalign,
                  Datum **values, bool **nulls, int *nelems)
{
    Assert(ARR_ELEMTYPE(array) == elmtype);
    (void) elmtype;
    int count = ArrayGetNItems(ARR_NDIM(array), ARR_DIMS(array));

    *values = (Datum *) palloc(Max(count, 1) * sizeof(Datum));
    if (nulls != nullptr)
        *nulls = (bool *) palloc0(Max(count, 1) * sizeof(bool));
    *nelems = count;

    const char *pointer = ARR_DATA_PTR(array);
    const bits8 *bitmap = ARR_NULLBITMAP(array);
    int bitmask = 1;
    for (int i = 0; i < count; i++) {
        if (bitmap != nullptr && (*bitmap & bitmask) == 0) {
            (*values)[i] = (Datum) 0;
            if (nulls == nullptr)
                ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("null array element not allowed in this context"));
            (*nulls)[i] = true;
        } else {
            (*values)[i] = fetch_att(pointer, elmbyval, elmlen);
            pointer += array_align(stored_length(pointer, elmlen), elmalign);
        }
        if (bitmap != nullptr) {
            bitmask <<= 1;
            if (bitmask == 0x100) {
                bitmap++;
                bitmask = 1;
            }
        }
    }
}

void
deconstruct_array_builtin(ArrayType *array, Oid elmtype, Datum **values, bool **nulls,
                          int *nelems)
{
    const BuiltinElementType *entry = builtin_element_type(elmtype);
    if (entry == nullptr || !entry->deconstruct)
        elog(ERROR, "type %u not supported by deconstruct_array_builtin()", elmtype);
    deconstruct_array(array, elmtype, entry->length, entry->by_value, entry->align, values,
                      nulls, nelems);
}

bool
array_contains_nulls(ArrayType *array)
{
    if (!ARR_HASNULL(array))
        return false;
    int nelems = ArrayGetNItems(ARR_NDIM(array), ARR_DIMS(array));
    const bits8 *bitmap = ARR_NULLBITMAP(array);

    /* Whole bytes first, then the bits of the last partial byte. */
    for (; nelems >= 8; nelems -= 8, bitmap++)
        if (*bitmap != 0xFF)
            return true;
    for (int bitmask = 1; nelems > 0; nelems--, bitmask <<= 1)
        if ((*bitmap & bitmask) == 0)
            return true;
    return false;
}

/* ----------------------------------------------------------------
 * Element access for setting arrays
 * ----------------------------------------------------------------
 */

Datum
array_ref(ArrayType *array, int nSubscripts, int *indx, int arraytyplen, int elmlen,
          bool elmbyval, char elmalign, bool *isNull)
{
    Assert(nSubscripts == 1 && ARR_NDIM(array) <= 1);
    (void) nSubscripts;
    (void) arraytyplen;
    *isNull = true;
    if (ARR_NDIM(array) != 1)
        return (Datum) 0;
    int position = indx[0] - ARR_LBOUND(array)[0];
    if (position < 0 || position >= ARR_DIMS(array)[0])
        return (Datum) 0;
    const bits8 *bitmap = ARR_NULLBITMAP(array);
    if (array_bitmap_isnull(bitmap, position))
        return (Datum) 0;
    char *pointer = array_skip_elements(ARR_DATA_PTR(array), 0, bitmap, position, elmlen,
                                        elmbyval, elmalign);
    *isNull = false;
    return fetch_att(pointer, elmbyval, elmlen);
}

ArrayType *
array_set(ArrayType *array, int nSubscripts, int *indx, Datum dataValue, bool isNull,
          int arraytyplen, int elmlen, bool elmbyval, char elmalign)
{
    Assert(nSubscripts == 1 && ARR_NDIM(array) <= 1);
    (void) nSubscripts;
    (void) arraytyplen;
    Datum *elems;
    bool *nulls;
    int nelems;

    deconstruct_array(array, ARR_ELEMTYPE(array), elmlen, elmbyval, elmalign, &elems, &nulls,
                      &nelems);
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

    int dims[1] = {nelems};
    int lbs[1] = {lbound};
    ArrayType *result = construct_md_array(elems, nulls, 1, dims, lbs, ARR_ELEMTYPE(array),
                                           elmlen, elmbyval, elmalign);
    pfree(elems);
    pfree(nulls);
    return result;
}

/* ----------------------------------------------------------------
 * Element type I/O cache
 * ----------------------------------------------------------------
 */

/*
 * The cache of the call's lookup record for the element type, filled when it describes
 * another type. Without a lookup record (a direct call) the caller's local cache serves
 * this call alone. An element type without the wanted binary function is an error, raised
 * before anything is cached.
 */
static ArrayElemIOCache *
element_io_cache(FunctionCallRecord *fcinfo, Oid element_type, IOFuncSelector which,
                 ArrayElemIOCache *local)
{
    FunctionLookup *lookup = fcinfo->lookup;
    ArrayElemIOCache *cache = local;
    MemoryContext context = CurrentMemoryContext;

    if (lookup != nullptr) {
        if (lookup->memory_context != nullptr)
            context = lookup->memory_context;
        if (lookup->extra == nullptr) {
            cache = (ArrayElemIOCache *) MemoryContextAllocZero(context, sizeof(ArrayElemIOCache));
            cache->element_type = ~element_type;
            lookup->extra = cache;
        }
        cache = (ArrayElemIOCache *) lookup->extra;
    } else {
        local->element_type = ~element_type;
    }
    if (cache->element_type == element_type)
        return cache;

    int16 length;
    bool by_value;
    char alignment;
    char delimiter;
    Oid io_param;
    Oid io_function;
    get_type_io_data(element_type, which, &length, &by_value, &alignment, &delimiter, &io_param,
                     &io_function);
    if (!OidIsValid(io_function)) {
        if (which == IOFunc_receive)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("no binary input function available for type %s",
                           format_type_be(element_type)));
        if (which == IOFunc_send)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("no binary output function available for type %s",
                           format_type_be(element_type)));
        elog(ERROR, "type %u has no text I/O function", element_type);
    }

    /* Unfilled until the lookup below has succeeded. */
    cache->element_type = ~element_type;
    fmgr_info_cxt(io_function, &cache->function, context);
    cache->length = length;
    cache->by_value = by_value;
    cache->alignment = alignment;
    cache->delimiter = delimiter;
    cache->io_param = io_param;
    cache->io_function = io_function;
    cache->element_type = element_type;
    return cache;
}

/* ----------------------------------------------------------------
 * Text input
 * ----------------------------------------------------------------
 */

typedef enum ArrayToken
{
    ATOK_LEVEL_START,
    ATOK_LEVEL_END,
    ATOK_DELIM,
    ATOK_ELEM,
    ATOK_ELEM_NULL,
    ATOK_ERROR,
} ArrayToken;

/* The malformed-literal error with a detail, reported softly; evaluates to false. */
#define MALFORMED(escontext, origStr, ...)                                              \
    do {                                                                                \
        errsave(escontext, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),                \
                errmsg("malformed array literal: \"%s\"", origStr), errdetail(__VA_ARGS__)); \
    } while (0)

static bool
skip_white_space(const char **cursor)
{
    while (scanner_isspace(**cursor))
        (*cursor)++;
    return true;
}

/*
 * A signed 32-bit decimal bound at the cursor. With no sign or digit there, *result is 0
 * and the cursor stays, which the caller takes for "no bound".
 */
static bool
ReadDimensionInt(const char **cursor, int *result, const char *origStr,
                 struct Node *escontext)
{
    const char *p = *cursor;
    *result = 0;
    if (!isdigit((unsigned char) *p) && *p != '-' && *p != '+')
        return true;

    errno = 0;
    char *end;
    long value = strtol(p, &end, 10);
    (void) origStr;
    if (errno == ERANGE || value < QZ_INT32_MIN || value > QZ_INT32_MAX)
        ereturn(escontext, false, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("array bound is out of integer range"));
    *result = (int) value;
    *cursor = end;
    return true;
}

/*
 * The dimension decoration: items "[upper]" or "[lower:upper]". On return the cursor stands
 * at the first character that is neither white space nor "[".
 */
static bool
ReadArrayDimensions(const char **cursor, int *ndim_out, int *dims, int *lbounds,
                    const char *origStr, struct Node *escontext)
{
    const char *p = *cursor;
    int ndim = 0;

    for (;;) {
        skip_white_space(&p);
        if (*p != '[')
            break;
        p++;
        if (ndim >= MAXDIM)
            ereturn(escontext, false, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("number of array dimensions exceeds the maximum allowed (%d)",
                           MAXDIM));

        const char *before = p;
        int upper;
        if (!ReadDimensionInt(&p, &upper, origStr, escontext))
            return false;
        if (p == before) {
            MALFORMED(escontext, origStr,
                      "\"[\" must introduce explicitly-specified array dimensions.");
            return false;
        }
        int lower = 1;
        if (*p == ':') {
            p++;
            lower = upper;
            before = p;
            if (!ReadDimensionInt(&p, &upper, origStr, escontext))
                return false;
            if (p == before) {
                MALFORMED(escontext, origStr, "Missing array dimension value.");
                return false;
            }
        }
        if (*p != ']') {
            MALFORMED(escontext, origStr, "Missing \"%s\" after array dimensions.", "]");
            return false;
        }
        p++;

        if (upper < lower)
            ereturn(escontext, false, errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                    errmsg("upper bound cannot be less than lower bound"));
        /* The upper bound plus one must stay representable. */
        if (upper == QZ_INT32_MAX)
            ereturn(escontext, false, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array upper bound is too large: %d", upper));
        int32 length;
        if (qz_sub_s32_overflow(upper, lower, &length) ||
            qz_add_s32_overflow(length, 1, &length))
            ereturn(escontext, false, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array size exceeds the maximum allowed (%d)", MAX_ARRAY_ELEMENTS));
        dims[ndim] = length;
        lbounds[ndim] = lower;
        ndim++;
    }
    *cursor = p;
    *ndim_out = ndim;
    return true;
}

/*
 * The next token of the braced contents; an element's text (de-quoted and unescaped) is
 * left in elembuf.
 */
static ArrayToken
ReadArrayToken(const char **cursor, StringInfo elembuf, char delim, const char *origStr,
               struct Node *escontext)
{
    const char *p = *cursor;
    resetStringInfo(elembuf);
    skip_white_space(&p);

    switch (*p) {
        case '\0':
            goto ending_error;
        case '{':
            *cursor = p + 1;
            return ATOK_LEVEL_START;
        case '}':
            *cursor = p + 1;
            return ATOK_LEVEL_END;
        case '"':
            p++;
            for (;;) {
                char c = *p;
                if (c == '\0')
                    goto ending_error;
                if (c == '\\') {
                    p++;
                    if (*p == '\0')
                        goto ending_error;
                    appendStringInfoChar(elembuf, *p++);
                } else if (c == '"') {
                    p++;
                    break;
                } else {
                    appendStringInfoChar(elembuf, *p++);
                }
            }
            /* Only white space may separate the closing quote from what follows. */
            skip_white_space(&p);
            if (*p == delim || *p == '{' || *p == '}') {
                *cursor = p;
                return ATOK_ELEM;
            }
            if (*p == '\0')
                goto ending_error;
            MALFORMED(escontext, origStr, "Incorrectly quoted array element.");
            return ATOK_ERROR;
        default:
            break;
    }
    if (*p == delim) {
        *cursor = p + 1;
        return ATOK_DELIM;
    }

    /* An unquoted element: trailing white space that is not escaped is dropped. */
    {
        bool has_escapes = false;
        int kept_length = 0;
        for (;;) {
            char c = *p;
            if (c == '\0')
                goto ending_error;
            if (c == '\\') {
                p++;
                if (*p == '\0')
                    goto ending_error;
                appendStringInfoChar(elembuf, *p++);
                kept_length = elembuf->length;
                has_escapes = true;
                continue;
            }
            if (c == '"') {
                MALFORMED(escontext, origStr, "Incorrectly quoted array element.");
                return ATOK_ERROR;
            }
            if (c == '{') {
                MALFORMED(escontext, origStr, "Unexpected \"%c\" character.", '{');
                return ATOK_ERROR;
            }
            if (c == delim || c == '}')
                break;
            appendStringInfoChar(elembuf, c);
            if (!scanner_isspace(c))
                kept_length = elembuf->length;
            p++;
        }
        elembuf->length = kept_length;
        elembuf->data[kept_length] = '\0';
        *cursor = p;
        if (Array_nulls && !has_escapes && qz_strcasecmp(elembuf->data, "NULL") == 0)
            return ATOK_ELEM_NULL;
        return ATOK_ELEM;
    }

ending_error:
    MALFORMED(escontext, origStr, "Unexpected end of input.");
    return ATOK_ERROR;
}

/* A shape mismatch; the detail depends on whether the dimensions were given. */
static void
dimension_error(bool decorated, const char *origStr, struct Node *escontext)
{
    if (decorated)
        MALFORMED(escontext, origStr, "Specified array dimensions do not match array contents.");
    else
        MALFORMED(escontext, origStr,
                  "Multidimensional arrays must have sub-arrays with matching dimensions.");
}

/*
 * The braced contents from the cursor (at "{") to after the matching "}". Every element is
 * converted by the input function; dims entries still -1 are learned from the first
 * sub-array of each level, and every later one must match.
 */
static bool
ReadArrayStr(const char **cursor, FunctionLookup *inputproc, Oid typioparam, int32 typmod,
             char typdelim, int *ndim_p, int *dims, int *nitems_p, Datum **values_p,
             bool **nulls_p, const char *origStr, struct Node *escontext)
{
    const char *p = *cursor;
    int ndim = *ndim_p;
    bool decorated = ndim > 0;
    bool ndim_frozen = decorated;
    bool expect_delim = false;
    int nest_level = 0;
    int nelems[MAXDIM];
    int maxitems = 16;
    int nitems = 0;
    Datum *values = (Datum *) palloc(maxitems * sizeof(Datum));
    bool *nulls = (bool *) palloc(maxitems * sizeof(bool));
    StringInfoData elembuf;
    initStringInfo(&elembuf);

    do {
        ArrayToken token = ReadArrayToken(&p, &elembuf, typdelim, origStr, escontext);
        switch (token) {
            case ATOK_LEVEL_START:
                if (expect_delim) {
                    MALFORMED(escontext, origStr, "Unexpected \"%c\" character.", '{');
                    return false;
                }
                if (nest_level >= MAXDIM)
                    ereturn(escontext, false, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("number of array dimensions exceeds the maximum allowed (%d)",
                                   MAXDIM));
                nelems[nest_level] = 0;
                nest_level++;
                if (nest_level > ndim) {
                    if (ndim_frozen) {
                        dimension_error(decorated, origStr, escontext);
                        return false;
                    }
                    ndim = nest_level;
                }
                break;

            case ATOK_LEVEL_END:
                /* "{}" is an empty level; a delimiter right before "}" is not allowed. */
                if (nelems[nest_level - 1] > 0 && !expect_delim) {
                    MALFORMED(escontext, origStr, "Unexpected \"%c\" character.", '}');
                    return false;
                }
                nest_level--;
                if (nest_level > 0)
                    nelems[nest_level - 1]++;
                if (dims[nest_level] < 0) {
                    dims[nest_level] = nelems[nest_level];
                } else if (dims[nest_level] != nelems[nest_level]) {
                    dimension_error(decorated, origStr, escontext);
                    return false;
                }
                expect_delim = true;
                break;

            case ATOK_DELIM:
                if (!expect_delim) {
                    MALFORMED(escontext, origStr, "Unexpected \"%c\" character.", typdelim);
                    return false;
                }
                expect_delim = false;
                break;

            case ATOK_ELEM:
            case ATOK_ELEM_NULL:
                if (expect_delim) {
                    MALFORMED(escontext, origStr, "Unexpected array element.");
                    return false;
                }
                if (nitems >= maxitems) {
                    if (maxitems >= MAX_ARRAY_ELEMENTS)
                        ereturn(escontext, false, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                                errmsg("array size exceeds the maximum allowed (%d)",
                                       MAX_ARRAY_ELEMENTS));
                    maxitems = Min(maxitems * 2, MAX_ARRAY_ELEMENTS);
                    values = (Datum *) repalloc(values, maxitems * sizeof(Datum));
                    nulls = (bool *) repalloc(nulls, maxitems * sizeof(bool));
                }
                if (!InputFunctionCallSafe(inputproc,
                                           token == ATOK_ELEM_NULL ? nullptr : elembuf.data,
                                           typioparam, typmod, escontext, &values[nitems]))
                    return false;
                nulls[nitems] = token == ATOK_ELEM_NULL;
                nitems++;
                /* Elements sit only at the innermost level, which is now fixed. */
                ndim_frozen = true;
                if (nest_level != ndim) {
                    dimension_error(decorated, origStr, escontext);
                    return false;
                }
                nelems[nest_level - 1]++;
                expect_delim = true;
                break;

            case ATOK_ERROR:
                return false;
        }
    } while (nest_level > 0);

    pfree(elembuf.data);
    *cursor = p;
    *ndim_p = ndim;
    *nitems_p = nitems;
    *values_p = values;
    *nulls_p = nulls;
    return true;
}

Datum
array_in(QZ_FUNCTION_ARGS)
{
    const char *string = QZ_GETARG_CSTRING(0);
    Oid element_type = QZ_GETARG_OID(1);
    int32 typmod = QZ_GETARG_INT32(2);
    struct Node *escontext = fcinfo->context;
    ArrayElemIOCache local;
    ArrayElemIOCache *cache = element_io_cache(fcinfo, element_type, IOFunc_input, &local);

    int ndim;
    int dims[MAXDIM];
    int lbounds[MAXDIM];
    for (int i = 0; i < MAXDIM; i++) {
        dims[i] = -1; /* not known yet */
        lbounds[i] = 1;
    }

    const char *p = string;
    if (!ReadArrayDimensions(&p, &ndim, dims, lbounds, string, escontext))
        QZ_RETURN_NULL();
    if (ndim == 0) {
        if (*p != '{') {
            MALFORMED(escontext, string,
                      "Array value must start with \"{\" or dimension information.");
            QZ_RETURN_NULL();
        }
    } else {
        if (*p != '=') {
            MALFORMED(escontext, string, "Missing \"%s\" after array dimensions.", "=");
            QZ_RETURN_NULL();
        }
        p++;
        skip_white_space(&p);
        if (*p != '{') {
            MALFORMED(escontext, string, "Array contents must start with \"{\".");
            QZ_RETURN_NULL();
        }
    }

    int nitems;
    Datum *values;
    bool *nulls;
    if (!ReadArrayStr(&p, &cache->function, cache->io_param, typmod, cache->delimiter, &ndim,
                      dims, &nitems, &values, &nulls, string, escontext))
        QZ_RETURN_NULL();

    skip_white_space(&p);
    if (*p != '\0') {
        MALFORMED(escontext, string, "Junk after closing right brace.");
        QZ_RETURN_NULL();
    }

    if (nitems == 0) {
        pfree(values);
        pfree(nulls);
        QZ_RETURN_ARRAYTYPE_P(construct_empty_array(element_type));
    }

    bool hasnulls;
    int32 nbytes = element_data_size(values, nulls, nitems, cache->length, cache->alignment,
                                     &hasnulls, escontext);
    if (nbytes < 0)
        QZ_RETURN_NULL();
    ArrayType *result = build_array(values, nulls, nitems, ndim, dims, lbounds, element_type,
                                    cache->length, cache->by_value, cache->alignment, nbytes,
                                    hasnulls, true);
    pfree(values);
    pfree(nulls);
    QZ_RETURN_ARRAYTYPE_P(result);
}

/* ----------------------------------------------------------------
 * Text output
 * ----------------------------------------------------------------
 */

/* Whether an element's text must be quoted; *escapes counts the characters to escape. */
static bool
element_needs_quotes(const char *text, char delim, int *escapes)
{
    bool quote = text[0] == '\0' || qz_strcasecmp(text, "NULL") == 0;
    *escapes = 0;
    for (const char *p = text; *p != '\0'; p++) {
        char c = *p;
        if (c == '"' || c == '\\') {
            quote = true;
            (*escapes)++;
        } else if (c == '{' || c == '}' || c == delim || scanner_isspace(c)) {
            quote = true;
        }
    }
    return quote;
}

Datum
array_out(QZ_FUNCTION_ARGS)
{
    ArrayType *array = QZ_GETARG_ARRAYTYPE_P(0);
    Oid element_type = ARR_ELEMTYPE(array);
    ArrayElemIOCache local;
    ArrayElemIOCache *cache = element_io_cache(fcinfo, element_type, IOFunc_output, &local);
    char delim = cache->delimiter;
    int ndim = ARR_NDIM(array);
    const int *dims = ARR_DIMS(array);
    const int *lbounds = ARR_LBOUND(array);
    int nitems = ArrayGetNItems(ndim, dims);

    if (nitems == 0)
        QZ_RETURN_CSTRING(pstrdup("{}"));

    /* The decoration, needed when some lower bound is not 1. */
    /* Per dimension "[lower:upper]" with two signed 32-bit numbers, then "=". */
    char decoration[MAXDIM * (2 * 12 + 3) + 2];
    int decoration_length = 0;
    bool needs_decoration = false;
    for (int i = 0; i < ndim; i++)
        needs_decoration |= lbounds[i] != 1;
    if (needs_decoration) {
        for (int i = 0; i < ndim; i++) {
            decoration[decoration_length++] = '[';
            decoration_length += qz_ltoa(lbounds[i], decoration + decoration_length);
            decoration[decoration_length++] = ':';
            decoration_length += qz_ltoa(lbounds[i] + dims[i] - 1, decoration + decoration_length);
            decoration[decoration_length++] = ']';
        }
        decoration[decoration_length++] = '=';
        decoration[decoration_length] = '\0';
    }

    /* Convert every element once, measuring the exact output as we go. */
    char **texts = (char **) palloc(nitems * sizeof(char *));
    bool *quoted = (bool *) palloc(nitems * sizeof(bool));
    static char null_text[] = "NULL";
    Size length = 0;
    const char *pointer = ARR_DATA_PTR(array);
    const bits8 *bitmap = ARR_NULLBITMAP(array);
    for (int i = 0; i < nitems; i++) {
        if (array_bitmap_isnull(bitmap, i)) {
            texts[i] = null_text;
            quoted[i] = false;
            length += 4;
        } else {
            Datum value = fetch_att(pointer, cache->by_value, cache->length);
            pointer += array_align(stored_length(pointer, cache->length), cache->alignment);
            texts[i] = OutputFunctionCall(&cache->function, value);
            int escapes;
            quoted[i] = element_needs_quotes(texts[i], delim, &escapes);
            length += strlen(texts[i]) + escapes + (quoted[i] ? 2 : 0);
        }
        length += 1; /* the delimiter, or the terminator after the last element */
    }
    /* 1 + d0 + d0*d1 + ... brace pairs. */
    Size braces = 1;
    Size level_count = 1;
    for (int i = 0; i < ndim - 1; i++) {
        level_count *= dims[i];
        braces += level_count;
    }
    length += 2 * braces + decoration_length;

    char *result = (char *) palloc(length);
    char *out = result;
    memcpy(out, decoration, decoration_length);
    out += decoration_length;
    *out++ = '{';

    int subscripts[MAXDIM] = {0};
    int opened_from = 0;
    int k = 0;
    do {
        for (int i = opened_from; i < ndim - 1; i++)
            *out++ = '{';
        if (quoted[k]) {
            *out++ = '"';
            for (const char *c = texts[k]; *c != '\0'; c++) {
                if (*c == '"' || *c == '\\')
                    *out++ = '\\';
                *out++ = *c;
            }
            *out++ = '"';
        } else {
            size_t text_length = strlen(texts[k]);
            memcpy(out, texts[k], text_length);
            out += text_length;
        }
        if (texts[k] != null_text)
            pfree(texts[k]);
        k++;

        /* Advance the subscripts from the last dimension, closing each level that wraps. */
        int i;
        for (i = ndim - 1; i >= 0; i--) {
            if (++subscripts[i] < dims[i]) {
                *out++ = delim;
                break;
            }
            subscripts[i] = 0;
            *out++ = '}';
        }
        if (i < 0)
            break;
        /* The levels inside the one that advanced start again here. */
        opened_from = i;
    } while (true);
    *out = '\0';
    Assert((Size) (out - result) + 1 == length);

    pfree(texts);
    pfree(quoted);
    QZ_RETURN_CSTRING(result);
}

/* ----------------------------------------------------------------
 * Binary input and output
 * ----------------------------------------------------------------
 */

void
ReadArrayBinary(StringInfo buf, int nitems, FunctionLookup *receiveproc, Oid typioparam,
                int32 typmod, int typlen, bool typbyval, char typalign, Datum *values,
                bool *nulls, bool *hasnulls, int32 *nbytes)
{
    (void) typbyval;
    for (int i = 0; i < nitems; i++) {
        int32 itemlen = (int32) zk_getmsgint(buf, 4);
        if (itemlen < -1 || itemlen > buf->length - buf->cursor)
            ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                    errmsg("insufficient data left in message"));
        if (itemlen == -1) {
            /* A non-strict receive function still sees the null. */
            values[i] = ReceiveFunctionCall(receiveproc, nullptr, typioparam, typmod);
            nulls[i] = true;
            continue;
        }

        /* A read-only view of the element's bytes, with a cursor of its own. */
        StringInfoData element;
        element.data = buf->data + buf->cursor;
        element.length = itemlen;
        element.capacity = itemlen;
        element.cursor = 0;
        buf->cursor += itemlen;

        values[i] = ReceiveFunctionCall(receiveproc, &element, typioparam, typmod);
        nulls[i] = false;
        if (element.cursor != itemlen)
            ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                    errmsg("improper binary format in array element %d", i + 1));
    }
    *nbytes = element_data_size(values, nulls, nitems, typlen, typalign, hasnulls, nullptr);
}

Datum
array_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    Oid expected_type = QZ_GETARG_OID(1);
    int32 typmod = QZ_GETARG_INT32(2);

    int ndim = (int32) zk_getmsgint(buf, 4);
    if (ndim < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                errmsg("invalid number of dimensions: %d", ndim));
    if (ndim > MAXDIM)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", ndim,
                       MAXDIM));
    int32 flags = (int32) zk_getmsgint(buf, 4);
    if (flags != 0 && flags != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                errmsg("invalid array flags"));

    /* A user-defined element type may have another OID on the sending side. */
    Oid element_type = zk_getmsgint(buf, 4);
    if (element_type != expected_type) {
        if (element_type < FirstGenbkiObjectId && expected_type < FirstGenbkiObjectId)
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("binary data has array element type %u (%s) instead of expected %u "
                           "(%s)",
                           element_type,
                           format_type_extended(element_type, -1, FORMAT_TYPE_ALLOW_INVALID),
                           expected_type,
                           format_type_extended(expected_type, -1, FORMAT_TYPE_ALLOW_INVALID)));
        element_type = expected_type;
    }

    int dims[MAXDIM];
    int lbounds[MAXDIM];
    for (int i = 0; i < ndim; i++) {
        dims[i] = (int32) zk_getmsgint(buf, 4);
        lbounds[i] = (int32) zk_getmsgint(buf, 4);
    }
    int nitems = ArrayGetNItems(ndim, dims);
    ArrayCheckBounds(ndim, dims, lbounds);

    ArrayElemIOCache local;
    ArrayElemIOCache *cache = element_io_cache(fcinfo, element_type, IOFunc_receive, &local);
    if (nitems == 0)
        QZ_RETURN_ARRAYTYPE_P(construct_empty_array(element_type));

    Datum *values = (Datum *) palloc(nitems * sizeof(Datum));
    bool *nulls = (bool *) palloc(nitems * sizeof(bool));
    bool hasnulls;
    int32 nbytes;
    ReadArrayBinary(buf, nitems, &cache->function, cache->io_param, typmod, cache->length,
                    cache->by_value, cache->alignment, values, nulls, &hasnulls, &nbytes);

    ArrayType *result = build_array(values, nulls, nitems, ndim, dims, lbounds, element_type,
                                    cache->length, cache->by_value, cache->alignment, nbytes,
                                    hasnulls, true);
    pfree(values);
    pfree(nulls);
    QZ_RETURN_ARRAYTYPE_P(result);
}

Datum
array_send(QZ_FUNCTION_ARGS)
{
    ArrayType *array = QZ_GETARG_ARRAYTYPE_P(0);
    Oid element_type = ARR_ELEMTYPE(array);
    ArrayElemIOCache local;
    ArrayElemIOCache *cache = element_io_cache(fcinfo, element_type, IOFunc_send, &local);
    int ndim = ARR_NDIM(array);
    const int *dims = ARR_DIMS(array);
    int nitems = ArrayGetNItems(ndim, dims);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint32(&buf, (uint32) ndim);
    zk_sendint32(&buf, ARR_HASNULL(array) ? 1 : 0);
    zk_sendint32(&buf, element_type);
    for (int i = 0; i < ndim; i++) {
        zk_sendint32(&buf, (uint32) dims[i]);
        zk_sendint32(&buf, (uint32) ARR_LBOUND(array)[i]);
    }

    const char *pointer = ARR_DATA_PTR(array);
    const bits8 *bitmap = ARR_NULLBITMAP(array);
    for (int i = 0; i < nitems; i++) {
        if (array_bitmap_isnull(bitmap, i)) {
            zk_sendint32(&buf, (uint32) -1);
            continue;
        }
        Datum value = fetch_att(pointer, cache->by_value, cache->length);
        pointer += array_align(stored_length(pointer, cache->length), cache->alignment);
        bytea *sent = SendFunctionCall(&cache->function, value);
        zk_sendint32(&buf, VARSIZE(sent) - VARHDRSZ);
        zk_sendbytes(&buf, VARDATA(sent), VARSIZE(sent) - VARHDRSZ);
        pfree(sent);
    }
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Build states
 * ----------------------------------------------------------------
 */

/* Switches to a context for a scope and back, also when an ERROR unwinds through it. */
class ArrayContextSwitch
{
public:
    explicit ArrayContextSwitch(MemoryContext context) : saved_(MemoryContextSwitchTo(context)) {}
    ~ArrayContextSwitch() { MemoryContextSwitchTo(saved_); }
    ArrayContextSwitch(const ArrayContextSwitch &) = delete;
    ArrayContextSwitch &operator=(const ArrayContextSwitch &) = delete;

private:
    MemoryContext saved_;
};

ArrayAccumState *
initArrayResult(Oid element_type, MemoryContext rcontext, bool subcontext)
{
    /* A private context can afford a larger first allocation. */
    return initArrayResultWithSize(element_type, rcontext, subcontext, subcontext ? 64 : 8);
}

ArrayAccumState *
initArrayResultWithSize(Oid element_type, MemoryContext rcontext, bool subcontext, int initsize)
{
    int16 length;
    bool by_value;
    char alignment;
    get_typlenbyvalalign(element_type, &length, &by_value, &alignment);

    MemoryContext context = rcontext;
    if (subcontext)
        context = AllocSetContextCreate(rcontext, "accumArrayResult", MEMCTX_SIZES_DEFAULT);
    ArrayAccumState *astate =
        (ArrayAccumState *) MemoryContextAlloc(context, sizeof(ArrayAccumState));
    astate->context = context;
    astate->private_context = subcontext;
    astate->allocated = Max(initsize, 1);
    astate->values = (Datum *) MemoryContextAlloc(context, astate->allocated * sizeof(Datum));
    astate->nulls = (bool *) MemoryContextAlloc(context, astate->allocated * sizeof(bool));
    astate->count = 0;
    astate->element_type = element_type;
    astate->length = length;
    astate->by_value = by_value;
    astate->alignment = alignment;
    return astate;
}

ArrayAccumState *
accumArrayResult(ArrayAccumState *astate, Datum dvalue, bool disnull, Oid element_type,
                 MemoryContext rcontext)
{
    if (astate == nullptr)
        astate = initArrayResult(element_type, rcontext, true);
    Assert(astate->element_type == element_type);

    if (astate->count >= astate->allocated) {
        Size capacity = (Size) astate->allocated * 2;
        if (capacity * sizeof(Datum) > MEMCTX_MAX_ALLOC_SIZE)
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array size exceeds the maximum allowed (%d)",
                           (int) MEMCTX_MAX_ALLOC_SIZE));
        astate->values = (Datum *) repalloc(astate->values, capacity * sizeof(Datum));
        astate->nulls = (bool *) repalloc(astate->nulls, capacity * sizeof(bool));
        /* Only now are both arrays as large as the state says. */
        astate->allocated = (int) capacity;
    }

    /* The state keeps its own copy of a by-reference value, always detoasted. */
    if (!disnull && !astate->by_value) {
        ArrayContextSwitch in_state(astate->context);
        if (astate->length == -1)
            dvalue = PointerGetDatum(qz_detoast_datum_copy((struct varlena *) DatumGetPointer(dvalue)));
        else
            dvalue = datumCopy(dvalue, astate->by_value, astate->length);
    }
    astate->values[astate->count] = disnull ? (Datum) 0 : dvalue;
    astate->nulls[astate->count] = disnull;
    astate->count++;
    return astate;
}

Datum
makeArrayResult(ArrayAccumState *astate, MemoryContext rcontext)
{
    int ndims = astate->count > 0 ? 1 : 0;
    int dims[1] = {astate->count};
    int lbs[1] = {1};
    return makeMdArrayResult(astate, ndims, dims, lbs, rcontext, astate->private_context);
}

Datum
makeMdArrayResult(ArrayAccumState *astate, int ndims, int *dims, int *lbs,
                  MemoryContext rcontext, bool release)
{
    ArrayType *result;
    {
        ArrayContextSwitch in_result(rcontext);
        result = construct_md_array(astate->values, astate->nulls, ndims, dims, lbs,
                                    astate->element_type, astate->length, astate->by_value,
                                    astate->alignment);
    }
    if (release) {
        Assert(astate->private_context);
        MemoryContextDelete(astate->context);
    }
    return PointerGetDatum(result);
}

ArrayAccumArrState *
initArrayResultArr(Oid array_type, Oid element_type, MemoryContext rcontext, bool subcontext)
{
    if (!OidIsValid(element_type)) {
        element_type = get_element_type(array_type);
        if (!OidIsValid(element_type))
            ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("data type %s is not an array type", format_type_be(array_type)));
    }

    MemoryContext context = rcontext;
    if (subcontext)
        context = AllocSetContextCreate(rcontext, "accumArrayResultArr", MEMCTX_SIZES_DEFAULT);
    ArrayAccumArrState *astate =
        (ArrayAccumArrState *) MemoryContextAllocZero(context, sizeof(ArrayAccumArrState));
    astate->context = context;
    astate->private_context = subcontext;
    astate->array_type = array_type;
    astate->element_type = element_type;
    return astate;
}

/* The capacity after growing to hold needed: at least double, as Size to avoid overflow. */
static Size
grown_capacity(Size current, Size needed)
{
    return Max(current * 2, needed);
}

ArrayAccumArrState *
accumArrayResultArr(ArrayAccumArrState *astate, Datum dvalue, bool disnull, Oid array_type,
                    MemoryContext rcontext)
{
    if (disnull)
        ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                errmsg("cannot accumulate null arrays"));

    /* Detoasted in the caller's context, freed at the end when that made a copy. */
    ArrayType *input = DatumGetArrayTypeP(dvalue);
    if (astate == nullptr)
        astate = initArrayResultArr(array_type, InvalidOid, rcontext, true);
    Assert(astate->array_type == array_type);

    int ndims = ARR_NDIM(input);
    const int *dims = ARR_DIMS(input);
    const int *lbs = ARR_LBOUND(input);
    int nitems = ArrayGetNItems(ndims, dims);
    const char *data = ARR_DATA_PTR(input);
    int ndatabytes = (int) (ARR_SIZE(input) - ARR_DATA_OFFSET(input));

    /* Every check comes before the state changes, so a refused input leaves it as it was. */
    if (astate->ndims == 0) {
        if (ndims == 0)
            ereport(ERROR, errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                    errmsg("cannot accumulate empty arrays"));
        if (ndims + 1 > MAXDIM)
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)",
                           ndims + 1, MAXDIM));
        int capacity = (int) qz_nextpower2_32((uint32) Max(1024, ndatabytes + 1));
        astate->data = (char *) MemoryContextAlloc(astate->context, capacity);
        astate->data_capacity = capacity;
        astate->ndims = ndims + 1;
        astate->dims[0] = 0;
        astate->lbs[0] = 1;
        for (int i = 0; i < ndims; i++) {
            astate->dims[i + 1] = dims[i];
            astate->lbs[i + 1] = lbs[i];
        }
    } else {
        bool same_shape = astate->ndims == ndims + 1;
        for (int i = 0; same_shape && i < ndims; i++)
            same_shape = astate->dims[i + 1] == dims[i] && astate->lbs[i + 1] == lbs[i];
        if (!same_shape)
            ereport(ERROR, errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                    errmsg("cannot accumulate arrays of different dimensionality"));
        Size needed = (Size) astate->data_used + ndatabytes;
        if (needed > (Size) astate->data_capacity) {
            Size capacity = grown_capacity(astate->data_capacity, needed);
            astate->data = (char *) repalloc(astate->data, capacity);
            astate->data_capacity = (int) Min(capacity, (Size) QZ_INT32_MAX);
        }
    }

    /* Data areas are multiples of every element's alignment, so plain appending keeps it. */
    memcpy(astate->data + astate->data_used, data, ndatabytes);
    astate->data_used += ndatabytes;

    /* No bitmap until some input has one; then earlier elements are all present. */
    if (astate->nullbitmap != nullptr || ARR_HASNULL(input)) {
        int total = astate->element_count + nitems;
        if (astate->nullbitmap == nullptr) {
            int capacity = (int) qz_nextpower2_32((uint32) Max(256, total + 1));
            astate->nullbitmap =
                (bits8 *) MemoryContextAlloc(astate->context, (capacity + 7) / 8);
            astate->bitmap_capacity = capacity;
            array_bitmap_copy(astate->nullbitmap, 0, nullptr, 0, astate->element_count);
        } else if (astate->bitmap_capacity < total) {
            Size capacity = grown_capacity(astate->bitmap_capacity, total);
            astate->nullbitmap = (bits8 *) repalloc(astate->nullbitmap, (capacity + 7) / 8);
            astate->bitmap_capacity = (int) capacity;
        }
        array_bitmap_copy(astate->nullbitmap, astate->element_count, ARR_NULLBITMAP(input), 0,
                          nitems);
    }

    astate->element_count += nitems;
    astate->dims[0] += 1;
    if ((void *) input != DatumGetPointer(dvalue))
        pfree(input);
    return astate;
}

Datum
makeArrayResultArr(ArrayAccumArrState *astate, MemoryContext rcontext, bool release)
{
    ArrayType *result;
    {
        ArrayContextSwitch in_result(rcontext);
        if (astate->ndims == 0) {
            result = construct_empty_array(astate->element_type);
        } else {
            (void) ArrayGetNItems(astate->ndims, astate->dims);
            ArrayCheckBounds(astate->ndims, astate->dims, astate->lbs);
            int dataoffset;
            Size nbytes;
            if (astate->nullbitmap != nullptr) {
                dataoffset = (int) ARR_OVERHEAD_WITHNULLS(astate->ndims, astate->element_count);
                nbytes = (Size) dataoffset + astate->data_used;
            } else {
                dataoffset = 0;
                nbytes = ARR_OVERHEAD_NONULLS(astate->ndims) + astate->data_used;
            }
            result = make_array_shell(astate->ndims, astate->dims, astate->lbs, nbytes,
                                      astate->element_type, dataoffset);
            memcpy(ARR_DATA_PTR(result), astate->data, astate->data_used);
            if (astate->nullbitmap != nullptr)
                array_bitmap_copy(ARR_NULLBITMAP(result), 0, astate->nullbitmap, 0,
                                  astate->element_count);
        }
    }
    if (release) {
        Assert(astate->private_context);
        MemoryContextDelete(astate->context);
    }
    return PointerGetDatum(result);
}

ArrayAccumAnyState *
initArrayResultAny(Oid input_type, MemoryContext rcontext, bool subcontext)
{
    ArrayAccumAnyState *astate;
    /* A type that has an array type is a scalar; anything else must be an array. */
    if (OidIsValid(get_array_type(input_type))) {
        ArrayAccumState *scalar = initArrayResult(input_type, rcontext, subcontext);
        astate = (ArrayAccumAnyState *) MemoryContextAlloc(scalar->context,
                                                           sizeof(ArrayAccumAnyState));
        astate->scalar_state = scalar;
        astate->array_state = nullptr;
    } else {
        ArrayAccumArrState *array = initArrayResultArr(input_type, InvalidOid, rcontext,
                                                       subcontext);
        astate = (ArrayAccumAnyState *) MemoryContextAlloc(array->context,
                                                           sizeof(ArrayAccumAnyState));
        astate->scalar_state = nullptr;
        astate->array_state = array;
    }
    return astate;
}

ArrayAccumAnyState *
accumArrayResultAny(ArrayAccumAnyState *astate, Datum dvalue, bool disnull, Oid input_type,
                    MemoryContext rcontext)
{
    if (astate == nullptr)
        astate = initArrayResultAny(input_type, rcontext, true);
    if (astate->scalar_state != nullptr)
        (void) accumArrayResult(astate->scalar_state, dvalue, disnull, input_type, rcontext);
    else
        (void) accumArrayResultArr(astate->array_state, dvalue, disnull, input_type, rcontext);
    return astate;
}

Datum
makeArrayResultAny(ArrayAccumAnyState *astate, MemoryContext rcontext, bool release)
{
    if (astate->scalar_state != nullptr) {
        ArrayAccumState *scalar = astate->scalar_state;
        int ndims = scalar->count > 0 ? 1 : 0;
        int dims[1] = {scalar->count};
        int lbs[1] = {1};
        return makeMdArrayResult(scalar, ndims, dims, lbs, rcontext, release);
    }
    return makeArrayResultArr(astate->array_state, rcontext, release);
}
