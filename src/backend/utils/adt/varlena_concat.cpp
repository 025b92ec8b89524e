/*
 * varlena_concat.cpp
 *    Rendering values as text and joining them: concatenation of any number of values of
 *    any type with or without a separator, joining an array's elements with a delimiter
 *    (null elements skipped or shown as a given text), and integers as digits in bases 2, 8
 *    and 16.
 *
 * Values are rendered by their type's output function. The lookups are cached on the call
 * site's extra pointer in the call site's memory context, so a scan looks each type up once.
 *
 * Invariants:
 * - A cache hung on a call site is complete: it is filled before it is hung (concatenation)
 *   or records its element type only after every lookup for that type succeeded (array
 *   joining), so an ERROR during a lookup leaves a cache the next call can trust.
 * - A call without a call site (no lookup record) caches nothing.
 */
#include "norvex.h"

#include "access/tupmacs.h"
#include "catalog/qz_type.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/varlena.h"

/* Where a call site's caches live: its own context, or the current one without a site. */
static MemoryContext
call_site_context(FunctionCallRecord *fcinfo)
{
    return fcinfo->lookup != nullptr ? fcinfo->lookup->memory_context : CurrentMemoryContext;
}

/* The buffer as a text value; the buffer began with room for the header. */
static text *
buffer_to_text(StringInfo buffer)
{
    SET_VARSIZE(buffer->data, buffer->length);
    return (text *) buffer->data;
}

static void
begin_text_buffer(StringInfo buffer)
{
    initStringInfo(buffer);
    appendStringInfoSpaces(buffer, VARHDRSZ);
}

/* ----------------------------------------------------------------
 * Joining array elements
 * ----------------------------------------------------------------
 */

/* A call site's cache of the element type of the arrays it joins. */
typedef struct ArrayJoinCache
{
    Oid element_type; /* the type the rest describes */
    int16 length;
    bool by_value;
    char alignment;
    FunctionLookup output;
} ArrayJoinCache;

static ArrayJoinCache *
array_join_cache(FunctionCallRecord *fcinfo, Oid element_type)
{
    ArrayJoinCache *cache =
        fcinfo->lookup != nullptr ? (ArrayJoinCache *) fcinfo->lookup->extra : nullptr;
    if (cache == nullptr) {
        cache = (ArrayJoinCache *) MemoryContextAllocZero(call_site_context(fcinfo),
                                                          sizeof(ArrayJoinCache));
        /* Differs from the type at hand, so the lookups below run at once. */
        cache->element_type = ~element_type;
        if (fcinfo->lookup != nullptr)
            fcinfo->lookup->extra = cache;
    }
    if (cache->element_type != element_type) {
        /* Describes no type until every lookup below has succeeded. */
        cache->element_type = ~element_type;
        char delimiter;
        Oid io_param;
        Oid output_function;
        get_type_io_data(element_type, IOFunc_output, &cache->length, &cache->by_value,
                         &cache->alignment, &delimiter, &io_param, &output_function);
        fmgr_info_cxt(output_function, &cache->output, call_site_context(fcinfo));
        cache->element_type = element_type;
    }
    return cache;
}

/*
 * The elements of a detoasted array in storage order, as text, with the delimiter between
 * them. A null element is shown as null_string, or left out (with its delimiter) when that
 * is null.
 */
static text *
array_join_elements(FunctionCallRecord *fcinfo, ArrayType *array, const char *delimiter,
                    const char *null_string)
{
    int count = ArrayGetNItems(ARR_NDIM(array), ARR_DIMS(array));
    if (count == 0)
        return cstring_to_text("");

    ArrayJoinCache *cache = array_join_cache(fcinfo, ARR_ELEMTYPE(array));
    StringInfoData buffer;
    begin_text_buffer(&buffer);
    bool appended = false;
    const char *pointer = ARR_DATA_PTR(array);
    const bits8 *bitmap = ARR_NULLBITMAP(array);
    for (int i = 0; i < count; i++) {
        const char *element_text;
        char *output = nullptr;
        if (array_bitmap_isnull(bitmap, i)) {
            if (null_string == nullptr)
                continue;
            element_text = null_string;
        } else {
            Datum value = fetch_att(pointer, cache->by_value, cache->length);
            /* Element sizes are padded to the alignment, so offsets stay aligned. */
            pointer += array_align(att_addlength_pointer(0, cache->length, pointer),
                                   cache->alignment);
            output = OutputFunctionCall(&cache->output, value);
            element_text = output;
        }
        if (appended)
            appendStringInfoString(&buffer, delimiter);
        appendStringInfoString(&buffer, element_text);
        appended = true;
        if (output != nullptr)
            pfree(output);
    }
    return buffer_to_text(&buffer);
}

Datum
array_to_text(QZ_FUNCTION_ARGS)
{
    ArrayType *array = QZ_GETARG_ARRAYTYPE_P(0);
    char *delimiter = text_to_cstring(QZ_GETARG_TEXT_PP(1));

    QZ_RETURN_TEXT_P(array_join_elements(fcinfo, array, delimiter, nullptr));
}

Datum
array_to_text_null(QZ_FUNCTION_ARGS)
{
    if (QZ_ARGISNULL(0) || QZ_ARGISNULL(1))
        QZ_RETURN_NULL();

    ArrayType *array = QZ_GETARG_ARRAYTYPE_P(0);
    char *delimiter = text_to_cstring(QZ_GETARG_TEXT_PP(1));
    char *null_string = QZ_ARGISNULL(2) ? nullptr : text_to_cstring(QZ_GETARG_TEXT_PP(2));

    QZ_RETURN_TEXT_P(array_join_elements(fcinfo, array, delimiter, null_string));
}

/* ----------------------------------------------------------------
 * Concatenation
 * ----------------------------------------------------------------
 */

/*
 * Output-function lookups for the arguments from first_argument on, one per argument
 * position, complete before the call site keeps it.
 */
static FunctionLookup *
build_concat_foutcache(FunctionCallRecord *fcinfo, int first_argument)
{
    MemoryContext context = call_site_context(fcinfo);
    FunctionLookup *cache =
        (FunctionLookup *) MemoryContextAllocZero(context, sizeof(FunctionLookup) * QZ_NARGS());

    for (int i = first_argument; i < QZ_NARGS(); i++) {
        Oid type = get_fn_expr_argtype(fcinfo->lookup, i);
        if (!OidIsValid(type))
            elog(ERROR, "could not determine data type of concat() input");
        Oid output_function;
        bool is_varlena;
        getTypeOutputInfo(type, &output_function, &is_varlena);
        fmgr_info_cxt(output_function, &cache[i], context);
    }
    if (fcinfo->lookup != nullptr)
        fcinfo->lookup->extra = cache;
    return cache;
}

/*
 * The arguments from first_argument on, rendered and joined with the separator; NULL
 * arguments are skipped. Null (SQL NULL result) only for an explicit VARIADIC NULL array.
 */
static text *
concat_with_separator(const char *separator, int first_argument, FunctionCallRecord *fcinfo)
{
    if (get_fn_expr_variadic(fcinfo->lookup)) {
        /* The variadic part is one array, the last argument. */
        Assert(QZ_NARGS() == first_argument + 1);
        if (QZ_ARGISNULL(first_argument))
            return nullptr;
        ArrayType *array = QZ_GETARG_ARRAYTYPE_P(first_argument);
        return array_join_elements(fcinfo, array, separator, nullptr);
    }

    FunctionLookup *cache =
        fcinfo->lookup != nullptr ? (FunctionLookup *) fcinfo->lookup->extra : nullptr;
    if (cache == nullptr)
        cache = build_concat_foutcache(fcinfo, first_argument);

    StringInfoData buffer;
    begin_text_buffer(&buffer);
    bool appended = false;
    for (int i = first_argument; i < QZ_NARGS(); i++) {
        if (QZ_ARGISNULL(i))
            continue;
        if (appended)
            appendStringInfoString(&buffer, separator);
        char *output = OutputFunctionCall(&cache[i], QZ_GETARG_DATUM(i));
        appendStringInfoString(&buffer, output);
        pfree(output);
        appended = true;
    }
    return buffer_to_text(&buffer);
}

Datum
text_concat(QZ_FUNCTION_ARGS)
{
    text *result = concat_with_separator("", 0, fcinfo);

    if (result == nullptr)
        QZ_RETURN_NULL();
    QZ_RETURN_TEXT_P(result);
}

Datum
text_concat_ws(QZ_FUNCTION_ARGS)
{
    if (QZ_ARGISNULL(0))
        QZ_RETURN_NULL();

    char *separator = text_to_cstring(QZ_GETARG_TEXT_PP(0));
    text *result = concat_with_separator(separator, 1, fcinfo);
    if (result == nullptr)
        QZ_RETURN_NULL();
    QZ_RETURN_TEXT_P(result);
}

/* ----------------------------------------------------------------
 * Integers in bases 2, 8 and 16
 * ----------------------------------------------------------------
 */

static text *
integer_to_base_text(uint64 value, int base)
{
    static const char digits[] = "0123456789abcdef";
    char buffer[64];
    char *end = buffer + sizeof(buffer);
    char *start = end;

    /* 64 binary digits fill the buffer exactly; every other base needs fewer. */
    do {
        *--start = digits[value % (uint64) base];
        value /= (uint64) base;
    } while (value != 0 && start > buffer);
    return cstring_to_text_with_len(start, (int) (end - start));
}

/* The 32-bit forms show the argument's bit pattern, so negatives give two's complement. */
Datum
to_hex32(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(integer_to_base_text(QZ_GETARG_UINT32(0), 16));
}

Datum
to_hex64(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(integer_to_base_text((uint64) QZ_GETARG_INT64(0), 16));
}

Datum
to_oct32(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(integer_to_base_text(QZ_GETARG_UINT32(0), 8));
}

Datum
to_oct64(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(integer_to_base_text((uint64) QZ_GETARG_INT64(0), 8));
}

Datum
to_bin32(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(integer_to_base_text(QZ_GETARG_UINT32(0), 2));
}

Datum
to_bin64(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(integer_to_base_text((uint64) QZ_GETARG_INT64(0), 2));
}
