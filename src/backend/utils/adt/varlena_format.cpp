/*
 * varlena_format.cpp
 *    The format function: a string built from a format string and values of any type, with
 *    the conversions s (the value's text), I (quoted as an identifier when needed) and L
 *    (quoted as a string literal), values taken in order or by position, and widths given
 *    in the format or taken from a value. The values may come as one VARIADIC array.
 *
 * A conversion reads
 *     % [position $] [- ...] [width | * [position $]] type
 * with values numbered from 1 (the format itself is argument 0). After a value taken by
 * position the next value taken in order is the one after it.
 *
 * Invariant: the type character is checked before any value is fetched, and every number in
 * a conversion is checked for 32-bit overflow as it is read.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "mb/qz_wchar.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/varlena.h"

/* Flags of a conversion. */
#define FORMAT_FLAG_MINUS 0x0001 /* left-justify within the width */

static void
format_unterminated_error(void)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("unterminated format() type specifier"),
            errhint("For a single \"%%\" use \"%%%%\"."));
}

static void
format_argument_zero_error(void)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("format specifies argument 0, but arguments are numbered from 1"));
}

static void
format_number_range_error(void)
{
    ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
            errmsg("number is out of range"));
}

/* Steps past one byte of a conversion, which must not end there. */
static inline void
format_advance(const char **cursor, const char *end)
{
    if (++(*cursor) >= end)
        format_unterminated_error();
}

/* Reads decimal digits at the cursor into value; false when there are none. */
static bool
text_format_parse_digits(const char **cursor, const char *end, int *value)
{
    bool found = false;
    int result = 0;

    while (**cursor >= '0' && **cursor <= '9') {
        int digit = **cursor - '0';
        if (result > (INT32_MAX - digit) / 10)
            format_number_range_error();
        result = result * 10 + digit;
        format_advance(cursor, end);
        found = true;
    }
    *value = result;
    return found;
}

/*
 * Parses a conversion from just after its '%' up to its type character, whose address it
 * returns. Positions are -1 when not given; a width position of 0 means the next value.
 */
static const char *
text_format_parse_format(const char *start, const char *end, int *position, int *width_position,
                         int *flags, int *width)
{
    const char *cursor = start;
    int number;

    *position = -1;
    *width_position = -1;
    *flags = 0;
    *width = 0;

    if (text_format_parse_digits(&cursor, end, &number)) {
        if (*cursor != '$') {
            /* Leading digits without '$' are the width. */
            *width = number;
            return cursor;
        }
        if (number == 0)
            format_argument_zero_error();
        *position = number;
        format_advance(&cursor, end);
    }

    while (*cursor == '-') {
        *flags |= FORMAT_FLAG_MINUS;
        format_advance(&cursor, end);
    }

    if (*cursor == '*') {
        format_advance(&cursor, end);
        if (text_format_parse_digits(&cursor, end, &number)) {
            if (*cursor != '$')
                ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("width argument position must be ended by \"$\""));
            if (number == 0)
                format_argument_zero_error();
            *width_position = number;
            format_advance(&cursor, end);
        } else {
            *width_position = 0;
        }
    } else if (text_format_parse_digits(&cursor, end, &number)) {
        *width = number;
    }
    return cursor;
}

/*
 * Appends the string padded with spaces to width characters: on the right when
 * left-justified (the flag, or a negative width), else on the left. Never cut.
 */
static void
text_format_append_string(StringInfo buffer, const char *string, int flags, int width)
{
    bool left_justify = (flags & FORMAT_FLAG_MINUS) != 0;

    if (width == 0) {
        appendStringInfoString(buffer, string);
        return;
    }
    if (width < 0) {
        if (width == INT32_MIN)
            format_number_range_error();
        width = -width;
        left_justify = true;
    }

    int length = qz_mbstrlen(string);
    if (left_justify) {
        appendStringInfoString(buffer, string);
        if (length < width)
            appendStringInfoSpaces(buffer, width - length);
    } else {
        if (length < width)
            appendStringInfoSpaces(buffer, width - length);
        appendStringInfoString(buffer, string);
    }
}

static void
text_format_string_conversion(StringInfo buffer, char type, FunctionLookup *output,
                              Datum value, bool is_null, int flags, int width)
{
    if (is_null) {
        if (type == 's')
            text_format_append_string(buffer, "", flags, width);
        else if (type == 'L')
            text_format_append_string(buffer, "NULL", flags, width);
        else
            ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                    errmsg("null values cannot be formatted as an SQL identifier"));
        return;
    }

    char *string = OutputFunctionCall(output, value);
    if (type == 'I') {
        text_format_append_string(buffer, quote_identifier(string), flags, width);
    } else if (type == 'L') {
        char *quoted = quote_literal_cstr(string);
        text_format_append_string(buffer, quoted, flags, width);
        pfree(quoted);
    } else {
        text_format_append_string(buffer, string, flags, width);
    }
    pfree(string);
}

/* The values of one call: the call's own arguments, or the elements of a VARIADIC array. */
typedef struct FormatValues
{
    int limit; /* value numbers run from 1 to limit - 1 */
    Datum *elements;
    bool *element_nulls;
    Oid element_type; /* 0 when the values are the call's arguments */
} FormatValues;

static void
format_fetch_value(FunctionCallRecord *fcinfo, const FormatValues *values, int number,
                   Datum *value, bool *is_null, Oid *type)
{
    if (number >= values->limit)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("too few arguments for format()"));
    if (OidIsValid(values->element_type)) {
        *value = values->elements[number - 1];
        *is_null = values->element_nulls[number - 1];
        *type = values->element_type;
        return;
    }
    *value = QZ_GETARG_DATUM(number);
    *is_null = QZ_ARGISNULL(number);
    *type = get_fn_expr_argtype(fcinfo->lookup, number);
    if (!OidIsValid(*type))
        elog(ERROR, "could not determine data type of format() input");
}

/* Points lookup at the output function of type unless it already serves that type. */
static void
format_output_lookup(Oid type, Oid *looked_up_type, FunctionLookup *lookup)
{
    if (type == *looked_up_type)
        return;
    Oid output_function;
    bool is_varlena;
    getTypeOutputInfo(type, &output_function, &is_varlena);
    *looked_up_type = InvalidOid;
    fmgr_info(output_function, lookup);
    *looked_up_type = type;
}

/* The width a value gives: its integer value, or its text read as an integer. */
static int
format_width_value(Datum value, bool is_null, Oid type, Oid *looked_up_type,
                   FunctionLookup *lookup)
{
    if (is_null)
        return 0;
    if (type == INT4OID)
        return DatumGetInt32(value);
    if (type == INT2OID)
        return DatumGetInt16(value);
    format_output_lookup(type, looked_up_type, lookup);
    char *string = OutputFunctionCall(lookup, value);
    int width = qz_strtoint32(string);
    pfree(string);
    return width;
}

static void
format_collect_values(FunctionCallRecord *fcinfo, FormatValues *values)
{
    values->limit = QZ_NARGS();
    values->elements = nullptr;
    values->element_nulls = nullptr;
    values->element_type = InvalidOid;
    if (QZ_NARGS() < 2 || !get_fn_expr_variadic(fcinfo->lookup))
        return;

    /* The variadic part came as one array: its elements are the values. */
    if (QZ_ARGISNULL(1)) {
        values->limit = 1;
        return;
    }
    ArrayType *array = QZ_GETARG_ARRAYTYPE_P(1);
    Oid element_type = ARR_ELEMTYPE(array);
    int16 length;
    bool by_value;
    char alignment;
    int count;
    get_typlenbyvalalign(element_type, &length, &by_value, &alignment);
    deconstruct_array(array, element_type, length, by_value, alignment, &values->elements,
                      &values->element_nulls, &count);
    values->element_type = element_type;
    values->limit = count + 1;
}

static text *
format_text(FunctionCallRecord *fcinfo)
{
    text *format = QZ_GETARG_TEXT_PP(0);
    const char *cursor = VARDATA_ANY(format);
    const char *end = cursor + VARSIZE_ANY_EXHDR(format);

    FormatValues values;
    format_collect_values(fcinfo, &values);

    StringInfoData buffer;
    initStringInfo(&buffer);
    appendStringInfoSpaces(&buffer, VARHDRSZ); /* room for the header */

    FunctionLookup value_output = {};
    Oid value_output_type = InvalidOid;
    FunctionLookup width_output = {};
    Oid width_output_type = InvalidOid;
    int next_value = 1;

    for (; cursor < end; cursor++) {
        if (*cursor != '%') {
            appendStringInfoChar(&buffer, *cursor);
            continue;
        }
        format_advance(&cursor, end);
        if (*cursor == '%') {
            appendStringInfoChar(&buffer, '%');
            continue;
        }

        int position, width_position, flags, width;
        cursor = text_format_parse_format(cursor, end, &position, &width_position, &flags,
                                          &width);
        if (*cursor != 's' && *cursor != 'I' && *cursor != 'L')
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("unrecognized format() type specifier \"%.*s\"",
                           qz_mblen_range(cursor, end), cursor),
                    errhint("For a single \"%%\" use \"%%%%\"."));

        Datum value;
        bool is_null;
        Oid type;
        if (width_position >= 0) {
            if (width_position > 0)
                next_value = width_position;
            format_fetch_value(fcinfo, &values, next_value++, &value, &is_null, &type);
            width = format_width_value(value, is_null, type, &width_output_type, &width_output);
        }

        if (position > 0)
            next_value = position;
        format_fetch_value(fcinfo, &values, next_value++, &value, &is_null, &type);
        format_output_lookup(type, &value_output_type, &value_output);
        text_format_string_conversion(&buffer, *cursor, &value_output, value, is_null, flags,
                                      width);
    }

    if (values.elements != nullptr) {
        pfree(values.elements);
        pfree(values.element_nulls);
    }
    SET_VARSIZE(buffer.data, buffer.length);
    return (text *) buffer.data;
}

Datum
text_format(QZ_FUNCTION_ARGS)
{
    if (QZ_ARGISNULL(0))
        QZ_RETURN_NULL();
    QZ_RETURN_TEXT_P(format_text(fcinfo));
}

Datum
text_format_nv(QZ_FUNCTION_ARGS)
{
    return text_format(fcinfo);
}
