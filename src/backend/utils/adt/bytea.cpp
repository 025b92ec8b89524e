/*
 * bytea.cpp
 *    The binary string type bytea: its text forms (hex and escape, chosen on output by the
 *    setting bytea_output), binary forms, comparison and sort support, and its functions:
 *    concatenation, length, substring, overlay, position, reversal, single bytes and bits,
 *    counting 1 bits, aggregation with a delimiter and conversion from and to integers.
 *
 * A bytea value is any sequence of bytes, zero bytes included, with no character encoding.
 * Relies on the hex routines of the encode code, on the detoasting routines (slices fetch
 * only the part of a stored value they need) and on the string sort support.
 *
 * Invariants:
 *  - Positions of substring, overlay and position are 1-based; byte and bit indexes of the
 *    get/set functions are 0-based. Bit n is bit n mod 8 (weight 2^(n mod 8)) of byte n / 8.
 *  - Functions never change an argument: those that change a byte work on a copy.
 *  - Comparisons free the detoasted copies they made, so long sorts do not accumulate
 *    memory; equality decides on the raw sizes before fetching anything.
 */
#include "norvex.h"

#include <cstring>

#include "access/detoast.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "common/int.h"
#include "lib/stringinfo.h"
#include "libzk/zkformat.h"
#include "nodes/miscnodes.h"
#include "port/qz_bitutils.h"
#include "utils/builtins.h"
#include "utils/bytea.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"
#include "varatt.h"

/* ----------------------------------------------------------------
 * Text forms
 * ----------------------------------------------------------------
 */

static inline bool
is_octal_digit(char c, char highest)
{
    return c >= '0' && c <= highest;
}

/* True when s starts a backslash and three octal digits of one byte's value (\000-\377). */
static inline bool
starts_octal_escape(const char *s)
{
    /* Each test stops at the terminator, so no byte past it is read. */
    return s[0] == '\\' && is_octal_digit(s[1], '3') && is_octal_digit(s[2], '7') &&
           is_octal_digit(s[3], '7');
}

/*
 * Hex form "\x..." or escape form. Only a lower-case x selects hex: "\X41" is escape form
 * and fails at its backslash.
 */
Datum
byteain(QZ_FUNCTION_ARGS)
{
    const char *input = QZ_GETARG_CSTRING(0);
    Node *escontext = fcinfo->context;
    size_t len = strlen(input);

    if (len >= 2 && input[0] == '\\' && input[1] == 'x') {
        bytea *result = (bytea *) palloc(VARHDRSZ + (len - 2) / 2);
        uint64 written = hex_decode_safe(input + 2, len - 2, VARDATA(result), escontext);

        if (SOFT_ERROR_OCCURRED(escontext))
            return (Datum) 0;
        SET_VARSIZE(result, VARHDRSZ + written);
        QZ_RETURN_BYTEA_P(result);
    }

    /* First pass: validate and count the bytes. */
    size_t count = 0;
    for (const char *s = input; *s != '\0'; count++) {
        if (s[0] != '\\')
            s++;
        else if (starts_octal_escape(s))
            s += 4;
        else if (s[1] == '\\')
            s += 2;
        else
            ereturn(escontext, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type %s", "bytea"));
    }

    /* Second pass: write them. */
    bytea *result = (bytea *) palloc(VARHDRSZ + count);
    char *p = VARDATA(result);
    for (const char *s = input; *s != '\0';) {
        if (s[0] != '\\') {
            *p++ = *s++;
        } else if (starts_octal_escape(s)) {
            *p++ = (char) (((s[1] - '0') << 6) | ((s[2] - '0') << 3) | (s[3] - '0'));
            s += 4;
        } else {
            *p++ = '\\';
            s += 2;
        }
    }
    SET_VARSIZE(result, VARHDRSZ + count);
    QZ_RETURN_BYTEA_P(result);
}

/* Printable ASCII other than the backslash stands for itself in the escape output form. */
static inline bool
escape_output_plain(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x7E && byte != '\\';
}

static char *
bytea_escape_output(const unsigned char *data, size_t len)
{
    /* Counted first, terminator included, so that one allocation serves. */
    uint64 size = 1;
    for (size_t i = 0; i < len; i++)
        size += data[i] == '\\' ? 2 : escape_output_plain(data[i]) ? 1 : 4;
    if (size > MEMCTX_MAX_ALLOC_SIZE)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("result of bytea output conversion is too large"));

    char *result = (char *) palloc(size);
    char *p = result;
    for (size_t i = 0; i < len; i++) {
        unsigned char byte = data[i];
        if (byte == '\\') {
            *p++ = '\\';
            *p++ = '\\';
        } else if (escape_output_plain(byte)) {
            *p++ = (char) byte;
        } else {
            p[0] = '\\';
            p[1] = (char) ('0' + (byte >> 6));
            p[2] = (char) ('0' + ((byte >> 3) & 7));
            p[3] = (char) ('0' + (byte & 7));
            p += 4;
        }
    }
    *p = '\0';
    return result;
}

Datum
byteaout(QZ_FUNCTION_ARGS)
{
    bytea *value = QZ_GETARG_BYTEA_PP(0);
    const char *data = VARDATA_ANY(value);
    size_t len = VARSIZE_ANY_EXHDR(value);

    switch (bytea_output) {
        case BYTEA_OUTPUT_HEX: {
            /* A value of half the largest allocation or more fails in palloc. */
            char *result = (char *) palloc(len * 2 + 3);
            result[0] = '\\';
            result[1] = 'x';
            uint64 written = hex_encode(data, len, result + 2);
            result[2 + written] = '\0';
            QZ_RETURN_CSTRING(result);
        }
        case BYTEA_OUTPUT_ESCAPE:
            QZ_RETURN_CSTRING(bytea_escape_output((const unsigned char *) data, len));
        default:
            elog(ERROR, "unrecognized \"bytea_output\" setting: %d", bytea_output);
    }
    QZ_RETURN_CSTRING(nullptr); /* not reached */
}

/* ----------------------------------------------------------------
 * Binary forms and length
 * ----------------------------------------------------------------
 */

/* Everything left in the message is the value. */
Datum
bytearecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    int nbytes = buf->length - buf->cursor;
    bytea *result = (bytea *) palloc(VARHDRSZ + nbytes);

    SET_VARSIZE(result, VARHDRSZ + nbytes);
    zk_copymsgbytes(buf, VARDATA(result), nbytes);
    QZ_RETURN_BYTEA_P(result);
}

/* The data bytes are the wire form: a plain copy with the 4-byte header is the answer. */
Datum
byteasend(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(QZ_GETARG_BYTEA_P_COPY(0));
}

/* Read from the header or the pointer: nothing is fetched or decompressed. */
Datum
byteaoctetlen(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32((int32) (toast_raw_datum_size(QZ_GETARG_DATUM(0)) - VARHDRSZ));
}

/* ----------------------------------------------------------------
 * Concatenation, substring, overlay, position, reversal
 * ----------------------------------------------------------------
 */

/* A new value of first's bytes then second's. */
static bytea *
bytea_catenate(const bytea *first, const bytea *second)
{
    /* Neither length can be negative; a corrupt one counts as empty rather than overrun. */
    int64 len1 = Max((int64) VARSIZE_ANY_EXHDR(first), 0);
    int64 len2 = Max((int64) VARSIZE_ANY_EXHDR(second), 0);
    /* Above the largest allocation palloc refuses the request. */
    bytea *result = (bytea *) palloc(VARHDRSZ + len1 + len2);

    SET_VARSIZE(result, VARHDRSZ + len1 + len2);
    memcpy(VARDATA(result), VARDATA_ANY(first), len1);
    memcpy(VARDATA(result) + len1, VARDATA_ANY(second), len2);
    return result;
}

Datum
byteacat(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(bytea_catenate(QZ_GETARG_BYTEA_PP(0), QZ_GETARG_BYTEA_PP(1)));
}

static bytea *
empty_bytea(void)
{
    bytea *result = (bytea *) palloc(VARHDRSZ);

    SET_VARSIZE(result, VARHDRSZ);
    return result;
}

/*
 * count bytes from 1-based position start (all the rest when count_not_given), with the
 * SQL rules for positions before the first byte. Only the needed slice of a stored value
 * is fetched.
 */
static bytea *
bytea_substring(Datum value, int32 start, int32 count, bool count_not_given)
{
    int32 first = Max(start, 1);
    int32 slice_length;

    if (count_not_given) {
        slice_length = -1;
    } else {
        if (count < 0)
            ereport(ERROR, errcode(ERRCODE_SUBSTRING_ERROR),
                    errmsg("negative substring length not allowed"));
        int32 end;
        if (qz_add_s32_overflow(start, count, &end)) {
            slice_length = -1;
        } else {
            if (end < 1)
                return empty_bytea();
            slice_length = end - first;
        }
    }
    return (bytea *) QZ_DETOAST_DATUM_SLICE(value, first - 1, slice_length);
}

Datum
bytea_substr(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(
        bytea_substring(QZ_GETARG_DATUM(0), QZ_GETARG_INT32(1), QZ_GETARG_INT32(2), false));
}

Datum
bytea_substr_no_len(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(bytea_substring(QZ_GETARG_DATUM(0), QZ_GETARG_INT32(1), -1, true));
}

/* value with count bytes from 1-based position start replaced by replacement. */
static bytea *
bytea_overlay(bytea *value, bytea *replacement, int32 start, int32 count)
{
    if (start <= 0)
        ereport(ERROR, errcode(ERRCODE_SUBSTRING_ERROR),
                errmsg("negative substring length not allowed"));
    int32 after;
    if (qz_add_s32_overflow(start, count, &after))
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("integer out of range"));

    bytea *head = bytea_substring(PointerGetDatum(value), 1, start - 1, false);
    bytea *tail = bytea_substring(PointerGetDatum(value), after, -1, true);
    bytea *joined = bytea_catenate(head, replacement);
    bytea *result = bytea_catenate(joined, tail);

    pfree(head);
    pfree(tail);
    pfree(joined);
    return result;
}

Datum
byteaoverlay(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(bytea_overlay(QZ_GETARG_BYTEA_PP(0), QZ_GETARG_BYTEA_PP(1),
                                    QZ_GETARG_INT32(2), QZ_GETARG_INT32(3)));
}

Datum
byteaoverlay_no_len(QZ_FUNCTION_ARGS)
{
    bytea *replacement = QZ_GETARG_BYTEA_PP(1);

    QZ_RETURN_BYTEA_P(bytea_overlay(QZ_GETARG_BYTEA_PP(0), replacement, QZ_GETARG_INT32(2),
                                    (int32) VARSIZE_ANY_EXHDR(replacement)));
}

/* The 1-based position of the first occurrence of needle, 1 for an empty one, 0 if none. */
Datum
byteapos(QZ_FUNCTION_ARGS)
{
    bytea *haystack = QZ_GETARG_BYTEA_PP(0);
    bytea *needle = QZ_GETARG_BYTEA_PP(1);
    size_t haystack_len = VARSIZE_ANY_EXHDR(haystack);
    size_t needle_len = VARSIZE_ANY_EXHDR(needle);

    if (needle_len == 0)
        QZ_RETURN_INT32(1);
    if (needle_len > haystack_len)
        QZ_RETURN_INT32(0);

    /* The library's search finds the same first occurrence without quadratic worst cases. */
    const char *start = VARDATA_ANY(haystack);
    const char *found = (const char *) memmem(start, haystack_len, VARDATA_ANY(needle),
                                              needle_len);
    QZ_RETURN_INT32(found == nullptr ? 0 : (int32) (found - start) + 1);
}

Datum
bytea_reverse(QZ_FUNCTION_ARGS)
{
    bytea *value = QZ_GETARG_BYTEA_PP(0);
    const char *data = VARDATA_ANY(value);
    size_t len = VARSIZE_ANY_EXHDR(value);
    bytea *result = (bytea *) palloc(VARHDRSZ + len);
    char *p = VARDATA(result);

    SET_VARSIZE(result, VARHDRSZ + len);
    for (size_t i = 0; i < len; i++)
        p[i] = data[len - 1 - i];
    QZ_RETURN_BYTEA_P(result);
}

/* ----------------------------------------------------------------
 * Single bytes and bits
 * ----------------------------------------------------------------
 */

static void
check_byte_index(int32 index, int len)
{
    if (index < 0 || index >= len)
        ereport(ERROR, errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                errmsg("index %d out of valid range, 0..%d", index, len - 1));
}

static void
check_bit_index(int64 index, int len)
{
    int64 bits = (int64) len * 8;

    if (index < 0 || index >= bits)
        ereport(ERROR, errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                errmsg("index %lld out of valid range, 0..%lld", (long long) index,
                       (long long) (bits - 1)));
}

Datum
byteaGetByte(QZ_FUNCTION_ARGS)
{
    bytea *value = QZ_GETARG_BYTEA_PP(0);
    int32 index = QZ_GETARG_INT32(1);

    check_byte_index(index, (int) VARSIZE_ANY_EXHDR(value));
    QZ_RETURN_INT32(((const unsigned char *) VARDATA_ANY(value))[index]);
}

/* Any new value is accepted; its low 8 bits are stored. */
Datum
byteaSetByte(QZ_FUNCTION_ARGS)
{
    bytea *result = QZ_GETARG_BYTEA_P_COPY(0);
    int32 index = QZ_GETARG_INT32(1);
    int32 new_byte = QZ_GETARG_INT32(2);

    check_byte_index(index, (int) (VARSIZE(result) - VARHDRSZ));
    ((unsigned char *) VARDATA(result))[index] = (unsigned char) new_byte;
    QZ_RETURN_BYTEA_P(result);
}

Datum
byteaGetBit(QZ_FUNCTION_ARGS)
{
    bytea *value = QZ_GETARG_BYTEA_PP(0);
    int64 index = QZ_GETARG_INT64(1);

    check_bit_index(index, (int) VARSIZE_ANY_EXHDR(value));
    unsigned char byte = ((const unsigned char *) VARDATA_ANY(value))[index / 8];
    QZ_RETURN_INT32((byte >> (index % 8)) & 1);
}

Datum
byteaSetBit(QZ_FUNCTION_ARGS)
{
    bytea *result = QZ_GETARG_BYTEA_P_COPY(0);
    int64 index = QZ_GETARG_INT64(1);
    int32 new_bit = QZ_GETARG_INT32(2);

    check_bit_index(index, (int) (VARSIZE(result) - VARHDRSZ));
    if (new_bit != 0 && new_bit != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("new bit must be 0 or 1"));

    unsigned char *byte = (unsigned char *) VARDATA(result) + index / 8;
    unsigned char mask = (unsigned char) (1 << (index % 8));
    *byte = new_bit ? (unsigned char) (*byte | mask) : (unsigned char) (*byte & ~mask);
    QZ_RETURN_BYTEA_P(result);
}

Datum
bytea_bit_count(QZ_FUNCTION_ARGS)
{
    bytea *value = QZ_GETARG_BYTEA_PP(0);

    QZ_RETURN_INT64((int64) qz_popcount(VARDATA_ANY(value), (int) VARSIZE_ANY_EXHDR(value)));
}

/* ----------------------------------------------------------------
 * Comparison
 * ----------------------------------------------------------------
 */

/* Unsigned bytes over the common prefix; then the shorter value is the smaller. */
static int
bytea_compare(const bytea *left, const bytea *right)
{
    size_t left_len = VARSIZE_ANY_EXHDR(left);
    size_t right_len = VARSIZE_ANY_EXHDR(right);
    int result = memcmp(VARDATA_ANY(left), VARDATA_ANY(right), Min(left_len, right_len));

    if (result != 0)
        return result;
    return (left_len > right_len) - (left_len < right_len);
}

static int
bytea_compare_args(FunctionCallRecord *fcinfo)
{
    bytea *left = QZ_GETARG_BYTEA_PP(0);
    bytea *right = QZ_GETARG_BYTEA_PP(1);
    int result = bytea_compare(left, right);

    QZ_FREE_IF_COPY(left, 0);
    QZ_FREE_IF_COPY(right, 1);
    return result;
}

Datum
byteaeq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(varlena_arguments_bytes_equal(fcinfo));
}

Datum
byteane(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!varlena_arguments_bytes_equal(fcinfo));
}

Datum
bytealt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bytea_compare_args(fcinfo) < 0);
}

Datum
byteale(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bytea_compare_args(fcinfo) <= 0);
}

Datum
byteagt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bytea_compare_args(fcinfo) > 0);
}

Datum
byteage(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bytea_compare_args(fcinfo) >= 0);
}

Datum
byteacmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(bytea_compare_args(fcinfo));
}

/* On equal values both return the second argument. */
Datum
bytea_larger(QZ_FUNCTION_ARGS)
{
    bytea *left = QZ_GETARG_BYTEA_PP(0);
    bytea *right = QZ_GETARG_BYTEA_PP(1);

    QZ_RETURN_BYTEA_P(bytea_compare(left, right) > 0 ? left : right);
}

Datum
bytea_smaller(QZ_FUNCTION_ARGS)
{
    bytea *left = QZ_GETARG_BYTEA_PP(0);
    bytea *right = QZ_GETARG_BYTEA_PP(1);

    QZ_RETURN_BYTEA_P(bytea_compare(left, right) < 0 ? left : right);
}

/* bytea sorts in byte order: the string sort support under the C collation. */
Datum
bytea_sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);
    MemoryContext old_context = MemoryContextSwitchTo(ssup->memoryContext);

    varstr_sortsupport(ssup, BYTEAOID, C_COLLATION_OID);
    MemoryContextSwitchTo(old_context);
    QZ_RETURN_VOID();
}

/* ----------------------------------------------------------------
 * Aggregation with a delimiter
 * ----------------------------------------------------------------
 */

/*
 * The aggregate's state: a buffer in the aggregate's memory. Its cursor holds the length of
 * the delimiter put before the first value, which the final function skips.
 */
static StringInfo
bytea_string_agg_state(FunctionCallRecord *fcinfo)
{
    MemoryContext agg_context;

    if (!AggCheckCallContext(fcinfo, &agg_context))
        elog(ERROR, "bytea_string_agg_transfn called in non-aggregate context");

    MemoryContext old_context = MemoryContextSwitchTo(agg_context);
    StringInfo state = makeStringInfo();
    MemoryContextSwitchTo(old_context);
    return state;
}

Datum
bytea_string_agg_transfn(QZ_FUNCTION_ARGS)
{
    StringInfo state = QZ_ARGISNULL(0) ? nullptr : (StringInfo) QZ_GETARG_POINTER(0);

    if (!QZ_ARGISNULL(1)) {
        bytea *value = QZ_GETARG_BYTEA_PP(1);
        bool is_first = state == nullptr;

        if (is_first)
            state = bytea_string_agg_state(fcinfo);
        if (!QZ_ARGISNULL(2)) {
            bytea *delimiter = QZ_GETARG_BYTEA_PP(2);
            appendBinaryStringInfo(state, VARDATA_ANY(delimiter),
                                   (int) VARSIZE_ANY_EXHDR(delimiter));
            if (is_first)
                state->cursor = (int) VARSIZE_ANY_EXHDR(delimiter);
        }
        appendBinaryStringInfo(state, VARDATA_ANY(value), (int) VARSIZE_ANY_EXHDR(value));
    }

    if (state == nullptr)
        QZ_RETURN_NULL();
    QZ_RETURN_POINTER(state);
}

Datum
bytea_string_agg_finalfn(QZ_FUNCTION_ARGS)
{
    if (QZ_ARGISNULL(0))
        QZ_RETURN_NULL();

    StringInfo state = (StringInfo) QZ_GETARG_POINTER(0);
    int len = state->length - state->cursor;
    bytea *result = (bytea *) palloc(VARHDRSZ + len);

    SET_VARSIZE(result, VARHDRSZ + len);
    memcpy(VARDATA(result), state->data + state->cursor, len);
    QZ_RETURN_BYTEA_P(result);
}

/* ----------------------------------------------------------------
 * Integers: big-endian two's complement
 * ----------------------------------------------------------------
 */

Datum
int2_bytea(QZ_FUNCTION_ARGS)
{
    return int2send(fcinfo);
}

Datum
int4_bytea(QZ_FUNCTION_ARGS)
{
    return int4send(fcinfo);
}

Datum
int8_bytea(QZ_FUNCTION_ARGS)
{
    return int8send(fcinfo);
}

/*
 * The first argument's bytes read big-endian into an unsigned accumulator: a value shorter
 * than the integer is zero-extended, the empty one gives 0. *too_long is set when it has
 * more than width bytes.
 */
static uint64
bytea_big_endian(FunctionCallRecord *fcinfo, size_t width, bool *too_long)
{
    bytea *value = QZ_GETARG_BYTEA_PP(0);
    size_t len = VARSIZE_ANY_EXHDR(value);
    const unsigned char *data = (const unsigned char *) VARDATA_ANY(value);
    uint64 result = 0;

    *too_long = len > width;
    if (*too_long)
        return 0;
    for (size_t i = 0; i < len; i++)
        result = (result << 8) | data[i];
    return result;
}

Datum
bytea_int2(QZ_FUNCTION_ARGS)
{
    bool too_long;
    uint64 bits = bytea_big_endian(fcinfo, sizeof(int16), &too_long);

    if (too_long)
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("smallint out of range"));
    QZ_RETURN_INT16((int16) (uint16) bits);
}

Datum
bytea_int4(QZ_FUNCTION_ARGS)
{
    bool too_long;
    uint64 bits = bytea_big_endian(fcinfo, sizeof(int32), &too_long);

    if (too_long)
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("integer out of range"));
    QZ_RETURN_INT32((int32) (uint32) bits);
}

Datum
bytea_int8(QZ_FUNCTION_ARGS)
{
    bool too_long;
    uint64 bits = bytea_big_endian(fcinfo, sizeof(int64), &too_long);

    if (too_long)
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("bigint out of range"));
    QZ_RETURN_INT64((int64) bits);
}
