/*
 * arrayutils.cpp
 *    Small services over array values that other types use.
 *
 * PLACEHOLDER until the array subsystem exists: only the reading of type-modifier arrays
 * (the cstring[] that a type's modifier input function receives) into integers. Elements are
 * read as plain decimal integers with optional blanks and sign.
 */
#include "norvex.h"

#include <cctype>

#include "catalog/qz_type.h"
#include "common/string.h"
#include "utils/array.h"

/* One element as an integer; syntax and range errors as integer input reports them. */
static int32
typmod_element_value(const char *text)
{
    char *end;

    errno = 0;
    long value = strtol(text, &end, 10);
    bool has_digits = end != text && isdigit((unsigned char) end[-1]);
    while (isspace((unsigned char) *end))
        end++;
    if (!has_digits || *end != '\0')
        ereport(ERROR, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", "integer", text));
    if (errno == ERANGE || value < QZ_INT32_MIN || value > QZ_INT32_MAX)
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("value \"%s\" is out of range for type %s", text, "integer"));
    return (int32) value;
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

    Datum *values;
    bool *nulls;
    deconstruct_array(arr, CSTRINGOID, -2, false, 'c', &values, &nulls, n);
    for (int i = 0; i < *n; i++) {
        if (nulls[i])
            ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                    errmsg("typmod array must not contain nulls"));
    }

    int32 *result = (int32 *) palloc(Max(*n, 1) * sizeof(int32));
    for (int i = 0; i < *n; i++)
        result[i] = typmod_element_value(DatumGetCString(values[i]));
    pfree(values);
    pfree(nulls);
    return result;
}
