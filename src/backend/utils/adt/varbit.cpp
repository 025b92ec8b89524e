/*
 * varbit.cpp
 *    The bit-string types bit(n) (exactly n bits) and bit varying(n) (at most n bits): type
 *    modifiers, text and binary forms, length coercion, comparison, the bitwise operators
 *    and shifts, concatenation, substring, overlay and position, single-bit access, bit
 *    counting and the conversions from and to int4 and int8.
 *
 * Both types share one stored layout (utils/varbit.h) and, but for the length rules of
 * input, receive and coercion, every function.
 *
 * Invariants:
 *  - The padding bits of the last data byte are zero in every value this file returns;
 *    comparison, equality, position and bit counting read whole bytes and rely on it.
 *  - The type modifier is the declared length itself; 0 or less means none.
 *  - Bits are moved a byte at a time: whole bytes are copied where the bit offsets agree,
 *    otherwise each result byte is assembled from two neighbouring source bytes.
 */
#include "norvex.h"

#include "common/int.h"
#include "libzk/zkformat.h"
#include "mb/qz_wchar.h"
#include "nodes/expr_nodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "port/qz_bitutils.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/varbit.h"

/* The largest length a bit(n) or bit varying(n) may declare. */
static constexpr int32 MAX_DECLARED_BITS = 10 * 1024 * 1024 * 8;

/* A new value of bitlen bits, all zero. */
static BitStringValue *
bitstring_make_zeroed(int32 bitlen)
{
    int size = VARBITTOTALLEN(bitlen);
    BitStringValue *result = (BitStringValue *) palloc0(size);

    SET_VARSIZE(result, size);
    VARBITLEN(result) = bitlen;
    return result;
}

/* A new value of bitlen bits whose data bytes the caller fills completely. */
static BitStringValue *
bitstring_make(int32 bitlen)
{
    int size = VARBITTOTALLEN(bitlen);
    BitStringValue *result = (BitStringValue *) palloc(size);

    SET_VARSIZE(result, size);
    VARBITLEN(result) = bitlen;
    return result;
}

/* Clears the bits of the last data byte past the bit length. */
static inline void
bitstring_clear_padding(BitStringValue *value)
{
    int pad = VARBITPAD(value);

    if (pad > 0)
        *(VARBITEND(value) - 1) &= (bits8) (BITMASK << pad);
}

/* ----------------------------------------------------------------
 * Type modifiers
 * ----------------------------------------------------------------
 */

static int32
anybit_typmodin(ArrayType *typmod_array, const char *type_name)
{
    int count;
    int32 *typmods = ArrayGetIntegerTypmods(typmod_array, &count);

    if (count != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid type modifier"));
    if (typmods[0] < 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("length for type %s must be at least 1", type_name));
    if (typmods[0] > MAX_DECLARED_BITS)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("length for type %s cannot exceed %d", type_name, MAX_DECLARED_BITS));
    return typmods[0];
}

static char *
anybit_typmodout(int32 typmod)
{
    constexpr size_t buffer_size = 64;
    char *result = (char *) palloc(buffer_size);

    if (typmod >= 0)
        qz_snprintf(result, buffer_size, "(%d)", (int) typmod);
    else
        result[0] = '\0';
    return result;
}

Datum
bittypmodin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(anybit_typmodin(QZ_GETARG_ARRAYTYPE_P(0), "bit"));
}

Datum
bittypmodout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(anybit_typmodout(QZ_GETARG_INT32(0)));
}

Datum
varbittypmodin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(anybit_typmodin(QZ_GETARG_ARRAYTYPE_P(0), "varbit"));
}

Datum
varbittypmodout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(anybit_typmodout(QZ_GETARG_INT32(0)));
}

/* ----------------------------------------------------------------
 * Text and binary forms
 * ----------------------------------------------------------------
 */

/*
 * Checks a bit length against the declared one: bit(n) wants exactly n bits, bit varying(n)
 * at most n. False after a soft error.
 */
static bool
bitstring_length_fits(int32 bitlen, int32 typmod, bool is_varying, Node *escontext)
{
    if (typmod <= 0)
        return true;
    if (!is_varying && bitlen != typmod)
        ereturn(escontext, false, errcode(ERRCODE_STRING_DATA_LENGTH_MISMATCH),
                errmsg("bit string length %d does not match type bit(%d)", bitlen, typmod));
    if (is_varying && bitlen > typmod)
        ereturn(escontext, false, errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                errmsg("bit string too long for type bit varying(%d)", typmod));
    return true;
}

/* "b" or "B" then binary digits, "x" or "X" then hexadecimal digits, or binary digits. */
static Datum
bitstring_in(const char *input, int32 typmod, bool is_varying, Node *escontext)
{
    const char *digits = input;
    bool is_hex = false;

    if (*digits == 'b' || *digits == 'B') {
        digits++;
    } else if (*digits == 'x' || *digits == 'X') {
        is_hex = true;
        digits++;
    }

    size_t digit_count = strlen(digits);
    int32 bitlen;
    if (is_hex) {
        if (digit_count > (size_t) VARBITMAXLEN / 4)
            ereturn(escontext, (Datum) 0, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("bit string length exceeds the maximum allowed (%d)", VARBITMAXLEN));
        bitlen = (int32) digit_count * 4;
    } else {
        if (digit_count > (size_t) VARBITMAXLEN)
            ereturn(escontext, (Datum) 0, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("bit string length exceeds the maximum allowed (%d)", VARBITMAXLEN));
        bitlen = (int32) digit_count;
    }

    /* The length rule comes before any digit is looked at. */
    if (!bitstring_length_fits(bitlen, typmod, is_varying, escontext))
        return (Datum) 0;

    BitStringValue *result = bitstring_make_zeroed(bitlen);
    bits8 *out = VARBITS(result);
    if (!is_hex) {
        bits8 bit = 0x80;
        for (const char *cursor = digits; *cursor != '\0'; cursor++) {
            if (*cursor == '1')
                *out |= bit;
            else if (*cursor != '0')
                ereturn(escontext, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("\"%.*s\" is not a valid binary digit", qz_mblen_cstr(cursor),
                               cursor));
            bit >>= 1;
            if (bit == 0) {
                bit = 0x80;
                out++;
            }
        }
    } else {
        bool high_half = true;
        for (const char *cursor = digits; *cursor != '\0'; cursor++) {
            int value;
            if (*cursor >= '0' && *cursor <= '9')
                value = *cursor - '0';
            else if (*cursor >= 'A' && *cursor <= 'F')
                value = *cursor - 'A' + 10;
            else if (*cursor >= 'a' && *cursor <= 'f')
                value = *cursor - 'a' + 10;
            else
                ereturn(escontext, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("\"%.*s\" is not a valid hexadecimal digit",
                               qz_mblen_cstr(cursor), cursor));
            if (high_half) {
                *out = (bits8) (value << 4);
            } else {
                *out |= (bits8) value;
                out++;
            }
            high_half = !high_half;
        }
    }
    QZ_RETURN_BITSTRING_P(result);
}

Datum
bit_in(QZ_FUNCTION_ARGS)
{
    return bitstring_in(QZ_GETARG_CSTRING(0), QZ_GETARG_INT32(2), false, fcinfo->context);
}

Datum
varbit_in(QZ_FUNCTION_ARGS)
{
    return bitstring_in(QZ_GETARG_CSTRING(0), QZ_GETARG_INT32(2), true, fcinfo->context);
}

static char *
bitstring_out(const BitStringValue *value)
{
    int32 bitlen = VARBITLEN(value);
    char *result = (char *) palloc((size_t) bitlen + 1);
    const bits8 *data = VARBITS(value);
    int32 whole_bytes = bitlen / BITS_PER_BYTE;
    char *out = result;

    for (int32 i = 0; i < whole_bytes; i++) {
        bits8 byte = data[i];
        for (int bit = 7; bit >= 0; bit--)
            *out++ = (byte >> bit) & 1 ? '1' : '0';
    }
    for (int32 i = whole_bytes * BITS_PER_BYTE; i < bitlen; i++)
        *out++ = (data[whole_bytes] >> (7 - i % BITS_PER_BYTE)) & 1 ? '1' : '0';
    *out = '\0';
    return result;
}

Datum
bit_out(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(bitstring_out(QZ_GETARG_BITSTRING_P(0)));
}

Datum
varbit_out(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(bitstring_out(QZ_GETARG_BITSTRING_P(0)));
}

/* The bit length as a big-endian int32, then the data bytes. */
static BitStringValue *
bitstring_recv(StringInfo buffer, int32 typmod, bool is_varying)
{
    int32 bitlen = (int32) zk_getmsgint(buffer, sizeof(int32));

    if (bitlen < 0 || bitlen > VARBITMAXLEN)
        ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                errmsg("invalid length in external bit string"));
    bitstring_length_fits(bitlen, typmod, is_varying, nullptr);

    BitStringValue *result = bitstring_make(bitlen);
    zk_copymsgbytes(buffer, VARBITS(result), VARBITBYTES(result));
    /* A peer may send set padding bits; every operation here needs them clear. */
    bitstring_clear_padding(result);
    return result;
}

Datum
bit_recv(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(
        bitstring_recv((StringInfo) QZ_GETARG_POINTER(0), QZ_GETARG_INT32(2), false));
}

Datum
varbit_recv(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(
        bitstring_recv((StringInfo) QZ_GETARG_POINTER(0), QZ_GETARG_INT32(2), true));
}

static bytea *
bitstring_send(const BitStringValue *value)
{
    StringInfoData buffer;

    zk_begintypsend(&buffer);
    zk_sendint32(&buffer, VARBITLEN(value));
    zk_sendbytes(&buffer, VARBITS(value), VARBITBYTES(value));
    return zk_endtypsend(&buffer);
}

Datum
bit_send(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(bitstring_send(QZ_GETARG_BITSTRING_P(0)));
}

Datum
varbit_send(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(bitstring_send(QZ_GETARG_BITSTRING_P(0)));
}

/* ----------------------------------------------------------------
 * Length coercion
 * ----------------------------------------------------------------
 */

/* The first bitlen bits of value, padded with zero bits when value is shorter. */
static BitStringValue *
bitstring_resize(const BitStringValue *value, int32 bitlen)
{
    BitStringValue *result = bitstring_make_zeroed(bitlen);

    memcpy(VARBITS(result), VARBITS(value), Min(VARBITBYTES(result), VARBITBYTES(value)));
    bitstring_clear_padding(result);
    return result;
}

Datum
bit(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);
    int32 length = QZ_GETARG_INT32(1);
    bool is_explicit = QZ_GETARG_BOOL(2);

    if (length <= 0 || length > VARBITMAXLEN || length == VARBITLEN(value))
        QZ_RETURN_BITSTRING_P(value);
    if (!is_explicit)
        ereport(ERROR, errcode(ERRCODE_STRING_DATA_LENGTH_MISMATCH),
                errmsg("bit string length %d does not match type bit(%d)", VARBITLEN(value),
                       length));
    QZ_RETURN_BITSTRING_P(bitstring_resize(value, length));
}

Datum
varbit(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);
    int32 length = QZ_GETARG_INT32(1);
    bool is_explicit = QZ_GETARG_BOOL(2);

    if (length <= 0 || length >= VARBITLEN(value))
        QZ_RETURN_BITSTRING_P(value);
    if (!is_explicit)
        ereport(ERROR, errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                errmsg("bit string too long for type bit varying(%d)", length));
    QZ_RETURN_BITSTRING_P(bitstring_resize(value, length));
}

/*
 * A coercion to a length no shorter than the source's declared one (or to no length at
 * all) cannot change the value: the planner may replace the call by a relabeling.
 */
Datum
varbit_support(QZ_FUNCTION_ARGS)
{
    Node *request = (Node *) QZ_GETARG_POINTER(0);

    if (!IsA(request, SimplifySupportRequest))
        QZ_RETURN_POINTER(nullptr);

    FuncExpr *call = ((SimplifySupportRequest *) request)->fcall;
    if (list_length(call->args) < 2)
        QZ_RETURN_POINTER(nullptr);

    Node *length_argument = (Node *) list_nth(call->args, 1);
    if (!IsA(length_argument, Const) || ((Const *) length_argument)->constisnull)
        QZ_RETURN_POINTER(nullptr);

    Node *source = (Node *) linitial(call->args);
    int32 new_length = DatumGetInt32(((Const *) length_argument)->constvalue);
    int32 old_typmod = exprTypmod(source);

    if (new_length <= 0 || (old_typmod > 0 && new_length >= old_typmod))
        QZ_RETURN_POINTER(relabel_to_typmod(source, new_length));
    QZ_RETURN_POINTER(nullptr);
}

/* ----------------------------------------------------------------
 * Comparison
 * ----------------------------------------------------------------
 */

/* Byte order over the common bytes, then the shorter string first. */
static int32
bit_string_compare(const BitStringValue *left, const BitStringValue *right)
{
    int common_bytes = Min(VARBITBYTES(left), VARBITBYTES(right));
    int32 result = memcmp(VARBITS(left), VARBITS(right), common_bytes);

    if (result != 0)
        return result;
    if (VARBITLEN(left) != VARBITLEN(right))
        return VARBITLEN(left) < VARBITLEN(right) ? -1 : 1;
    return 0;
}

/* The two arguments in the 4-byte form; the copies are freed by bitstring_free_args. */
#define BITSTRING_ARGS_2()                             \
    BitStringValue *left = QZ_GETARG_BITSTRING_P(0); \
    BitStringValue *right = QZ_GETARG_BITSTRING_P(1)

static inline void
bitstring_free_args(QZ_FUNCTION_ARGS, BitStringValue *left, BitStringValue *right)
{
    QZ_FREE_IF_COPY(left, 0);
    QZ_FREE_IF_COPY(right, 1);
}

static bool
bitstring_equal(const BitStringValue *left, const BitStringValue *right)
{
    /* Different lengths decide at once, before any byte is read. */
    if (VARBITLEN(left) != VARBITLEN(right))
        return false;
    return memcmp(VARBITS(left), VARBITS(right), VARBITBYTES(left)) == 0;
}

Datum
biteq(QZ_FUNCTION_ARGS)
{
    BITSTRING_ARGS_2();
    bool result = bitstring_equal(left, right);

    bitstring_free_args(fcinfo, left, right);
    QZ_RETURN_BOOL(result);
}

Datum
bitne(QZ_FUNCTION_ARGS)
{
    BITSTRING_ARGS_2();
    bool result = !bitstring_equal(left, right);

    bitstring_free_args(fcinfo, left, right);
    QZ_RETURN_BOOL(result);
}

Datum
bitlt(QZ_FUNCTION_ARGS)
{
    BITSTRING_ARGS_2();
    bool result = bit_string_compare(left, right) < 0;

    bitstring_free_args(fcinfo, left, right);
    QZ_RETURN_BOOL(result);
}

Datum
bitle(QZ_FUNCTION_ARGS)
{
    BITSTRING_ARGS_2();
    bool result = bit_string_compare(left, right) <= 0;

    bitstring_free_args(fcinfo, left, right);
    QZ_RETURN_BOOL(result);
}

Datum
bitgt(QZ_FUNCTION_ARGS)
{
    BITSTRING_ARGS_2();
    bool result = bit_string_compare(left, right) > 0;

    bitstring_free_args(fcinfo, left, right);
    QZ_RETURN_BOOL(result);
}

Datum
bitge(QZ_FUNCTION_ARGS)
{
    BITSTRING_ARGS_2();
    bool result = bit_string_compare(left, right) >= 0;

    bitstring_free_args(fcinfo, left, right);
    QZ_RETURN_BOOL(result);
}

Datum
bitcmp(QZ_FUNCTION_ARGS)
{
    BITSTRING_ARGS_2();
    int32 result = bit_string_compare(left, right);

    bitstring_free_args(fcinfo, left, right);
    QZ_RETURN_INT32(result);
}

/* ----------------------------------------------------------------
 * Bitwise operators and shifts
 * ----------------------------------------------------------------
 */

typedef enum BitwiseOperation
{
    BITWISE_AND,
    BITWISE_OR,
    BITWISE_XOR,
} BitwiseOperation;

static BitStringValue *
bitstring_bitwise(const BitStringValue *left, const BitStringValue *right,
                  BitwiseOperation operation)
{
    static const char *const names[] = {"AND", "OR", "XOR"};

    if (VARBITLEN(left) != VARBITLEN(right))
        ereport(ERROR, errcode(ERRCODE_STRING_DATA_LENGTH_MISMATCH),
                errmsg("cannot %s bit strings of different sizes", names[operation]));

    BitStringValue *result = bitstring_make(VARBITLEN(left));
    const bits8 *a = VARBITS(left);
    const bits8 *b = VARBITS(right);
    bits8 *out = VARBITS(result);
    int bytes = VARBITBYTES(left);

    /* Zero padding bits stay zero under all three operations. */
    switch (operation) {
    case BITWISE_AND:
        for (int i = 0; i < bytes; i++)
            out[i] = a[i] & b[i];
        break;
    case BITWISE_OR:
        for (int i = 0; i < bytes; i++)
            out[i] = a[i] | b[i];
        break;
    case BITWISE_XOR:
        for (int i = 0; i < bytes; i++)
            out[i] = a[i] ^ b[i];
        break;
    }
    return result;
}

Datum
bit_and(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(
        bitstring_bitwise(QZ_GETARG_BITSTRING_P(0), QZ_GETARG_BITSTRING_P(1), BITWISE_AND));
}

Datum
bit_or(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(
        bitstring_bitwise(QZ_GETARG_BITSTRING_P(0), QZ_GETARG_BITSTRING_P(1), BITWISE_OR));
}

Datum
bitxor(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(
        bitstring_bitwise(QZ_GETARG_BITSTRING_P(0), QZ_GETARG_BITSTRING_P(1), BITWISE_XOR));
}

Datum
bitnot(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);
    BitStringValue *result = bitstring_make(VARBITLEN(value));
    const bits8 *in = VARBITS(value);
    bits8 *out = VARBITS(result);

    for (int i = 0; i < VARBITBYTES(value); i++)
        out[i] = (bits8) ~in[i];
    bitstring_clear_padding(result);
    QZ_RETURN_BITSTRING_P(result);
}

/* Bits move towards the start; zeros fill in at the end. count is 0 or more. */
static BitStringValue *
bitstring_shift_left(const BitStringValue *value, int32 count)
{
    BitStringValue *result = bitstring_make(VARBITLEN(value));
    bits8 *out = VARBITS(result);
    int bytes = VARBITBYTES(value);

    if (count >= VARBITLEN(value)) {
        memset(out, 0, bytes);
        return result;
    }

    int byte_shift = count / BITS_PER_BYTE;
    int bit_shift = count % BITS_PER_BYTE;
    const bits8 *in = VARBITS(value) + byte_shift;
    int kept = bytes - byte_shift;

    if (bit_shift == 0) {
        memcpy(out, in, kept);
    } else {
        for (int i = 0; i < kept; i++) {
            int next = i + 1 < kept ? in[i + 1] : 0;
            out[i] = (bits8) ((in[i] << bit_shift) | (next >> (BITS_PER_BYTE - bit_shift)));
        }
    }
    /* Zero padding bits of the source arrive as the zero padding of the result. */
    memset(out + kept, 0, byte_shift);
    return result;
}

/* Bits move towards the end; zeros fill in at the start. count is 0 or more. */
static BitStringValue *
bitstring_shift_right(const BitStringValue *value, int32 count)
{
    BitStringValue *result = bitstring_make(VARBITLEN(value));
    bits8 *out = VARBITS(result);
    int bytes = VARBITBYTES(value);

    if (count >= VARBITLEN(value)) {
        memset(out, 0, bytes);
        return result;
    }

    int byte_shift = count / BITS_PER_BYTE;
    int bit_shift = count % BITS_PER_BYTE;
    const bits8 *in = VARBITS(value);
    int kept = bytes - byte_shift;

    memset(out, 0, byte_shift);
    out += byte_shift;
    if (bit_shift == 0) {
        memcpy(out, in, kept);
    } else {
        for (int i = 0; i < kept; i++) {
            int previous = i > 0 ? in[i - 1] : 0;
            out[i] =
                (bits8) ((in[i] >> bit_shift) | (previous << (BITS_PER_BYTE - bit_shift)));
        }
    }
    bitstring_clear_padding(result);
    return result;
}

/* A negative count shifts the other way; the bound keeps its negation in range. */
static int32
bitstring_reverse_count(int32 count)
{
    if (count < -VARBITMAXLEN)
        count = -VARBITMAXLEN;
    return -count;
}

Datum
bitshiftleft(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);
    int32 count = QZ_GETARG_INT32(1);

    if (count < 0)
        QZ_RETURN_BITSTRING_P(bitstring_shift_right(value, bitstring_reverse_count(count)));
    QZ_RETURN_BITSTRING_P(bitstring_shift_left(value, count));
}

Datum
bitshiftright(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);
    int32 count = QZ_GETARG_INT32(1);

    if (count < 0)
        QZ_RETURN_BITSTRING_P(bitstring_shift_left(value, bitstring_reverse_count(count)));
    QZ_RETURN_BITSTRING_P(bitstring_shift_right(value, count));
}

/* ----------------------------------------------------------------
 * Concatenation, substring, overlay and position
 * ----------------------------------------------------------------
 */

static BitStringValue *
bit_catenate(const BitStringValue *first, const BitStringValue *second)
{
    int32 first_length = VARBITLEN(first);
    int32 second_length = VARBITLEN(second);

    if (first_length > VARBITMAXLEN - second_length)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("bit string length exceeds the maximum allowed (%d)", VARBITMAXLEN));

    BitStringValue *result = bitstring_make_zeroed(first_length + second_length);
    int first_bytes = VARBITBYTES(first);
    memcpy(VARBITS(result), VARBITS(first), first_bytes);

    int first_pad = VARBITPAD(first);
    const bits8 *in = VARBITS(second);
    int second_bytes = VARBITBYTES(second);
    if (first_pad == 0) {
        memcpy(VARBITS(result) + first_bytes, in, second_bytes);
        return result;
    }

    /*
     * Each byte of the second value straddles two result bytes: its high bits fill the
     * padding of the byte before, its low bits start the next one.
     */
    bits8 *out = VARBITS(result) + first_bytes - 1;
    bits8 *end = VARBITEND(result);
    for (int i = 0; i < second_bytes; i++) {
        *out |= (bits8) (in[i] >> (BITS_PER_BYTE - first_pad));
        out++;
        if (out < end)
            *out = (bits8) (in[i] << first_pad);
    }
    return result;
}

Datum
bitcat(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(bit_catenate(QZ_GETARG_BITSTRING_P(0), QZ_GETARG_BITSTRING_P(1)));
}

/* Bits start to start + count - 1 (1-based), clipped to the value; all from start on when
 * count_not_given. */
static BitStringValue *
bitsubstring(const BitStringValue *value, int32 start, int32 count, bool count_not_given)
{
    int32 bitlen = VARBITLEN(value);
    int32 first = Max(start, 1);
    int32 end;

    if (count_not_given) {
        end = bitlen + 1;
    } else if (count < 0) {
        ereport(ERROR, errcode(ERRCODE_SUBSTRING_ERROR),
                errmsg("negative substring length not allowed"));
    } else {
        int32 sum;
        end = qz_add_s32_overflow(start, count, &sum) ? bitlen + 1 : Min(sum, bitlen + 1);
    }

    if (first > bitlen || first >= end)
        return bitstring_make_zeroed(0);

    BitStringValue *result = bitstring_make(end - first);
    bits8 *out = VARBITS(result);
    int bytes = VARBITBYTES(result);
    const bits8 *in = VARBITS(value) + (first - 1) / BITS_PER_BYTE;
    const bits8 *in_end = VARBITEND(value);
    int bit_shift = (first - 1) % BITS_PER_BYTE;

    if (bit_shift == 0) {
        memcpy(out, in, bytes);
    } else {
        for (int i = 0; i < bytes; i++) {
            int next = in + i + 1 < in_end ? in[i + 1] : 0;
            out[i] = (bits8) ((in[i] << bit_shift) | (next >> (BITS_PER_BYTE - bit_shift)));
        }
    }
    bitstring_clear_padding(result);
    return result;
}

Datum
bitsubstr(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(bitsubstring(QZ_GETARG_BITSTRING_P(0), QZ_GETARG_INT32(1),
                                       QZ_GETARG_INT32(2), false));
}

Datum
bitsubstr_no_len(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(bitsubstring(QZ_GETARG_BITSTRING_P(0), QZ_GETARG_INT32(1), -1, true));
}

static BitStringValue *
bit_overlay(const BitStringValue *value, const BitStringValue *replacement, int32 start,
            int32 count)
{
    int32 after;

    if (start <= 0)
        ereport(ERROR, errcode(ERRCODE_SUBSTRING_ERROR),
                errmsg("negative substring length not allowed"));
    if (qz_add_s32_overflow(start, count, &after))
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("integer out of range"));

    BitStringValue *head = bitsubstring(value, 1, start - 1, false);
    BitStringValue *tail = bitsubstring(value, after, -1, true);
    BitStringValue *joined = bit_catenate(head, replacement);
    BitStringValue *result = bit_catenate(joined, tail);

    pfree(head);
    pfree(tail);
    pfree(joined);
    return result;
}

Datum
bitoverlay(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(bit_overlay(QZ_GETARG_BITSTRING_P(0), QZ_GETARG_BITSTRING_P(1),
                                      QZ_GETARG_INT32(2), QZ_GETARG_INT32(3)));
}

Datum
bitoverlay_no_len(QZ_FUNCTION_ARGS)
{
    BitStringValue *replacement = QZ_GETARG_BITSTRING_P(1);

    QZ_RETURN_BITSTRING_P(bit_overlay(QZ_GETARG_BITSTRING_P(0), replacement,
                                      QZ_GETARG_INT32(2), VARBITLEN(replacement)));
}

/* The 8 bits of value starting at bit offset `bit` (0-based); bits past the data read 0. */
static inline bits8
bitstring_byte_at(const BitStringValue *value, int64 bit)
{
    int64 byte = bit / BITS_PER_BYTE;
    int shift = (int) (bit % BITS_PER_BYTE);
    const bits8 *data = VARBITS(value);
    int bytes = VARBITBYTES(value);

    if (shift == 0)
        return data[byte];
    int next = byte + 1 < bytes ? data[byte + 1] : 0;
    return (bits8) ((data[byte] << shift) | (next >> (BITS_PER_BYTE - shift)));
}

Datum
bitposition(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);
    BitStringValue *pattern = QZ_GETARG_BITSTRING_P(1);
    int32 value_length = VARBITLEN(value);
    int32 pattern_length = VARBITLEN(pattern);

    if (value_length == 0 || pattern_length > value_length)
        QZ_RETURN_INT32(0);
    if (pattern_length == 0)
        QZ_RETURN_INT32(1);

    const bits8 *pattern_bits = VARBITS(pattern);
    int pattern_bytes = VARBITBYTES(pattern);
    /* The pattern's padding bits take no part in the comparison. */
    bits8 last_mask = (bits8) (BITMASK << VARBITPAD(pattern));

    /*
     * Candidates start at most value_length - pattern_length bits in, so every bit the
     * masks keep lies within the value and its padding is never compared.
     */
    for (int64 start = 0; start <= value_length - pattern_length; start++) {
        bool is_match = true;
        for (int i = 0; i < pattern_bytes && is_match; i++) {
            bits8 mask = i == pattern_bytes - 1 ? last_mask : BITMASK;
            bits8 found = bitstring_byte_at(value, start + (int64) i * BITS_PER_BYTE);
            is_match = ((found ^ pattern_bits[i]) & mask) == 0;
        }
        if (is_match)
            QZ_RETURN_INT32((int32) start + 1);
    }
    QZ_RETURN_INT32(0);
}

/* ----------------------------------------------------------------
 * Single bits and counting
 * ----------------------------------------------------------------
 */

static void
bitstring_check_index(const BitStringValue *value, int32 index)
{
    if (index < 0 || index >= VARBITLEN(value))
        ereport(ERROR, errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                errmsg("bit index %d out of valid range (0..%d)", index, VARBITLEN(value) - 1));
}

Datum
bitgetbit(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);
    int32 index = QZ_GETARG_INT32(1);

    bitstring_check_index(value, index);
    bits8 byte = VARBITS(value)[index / BITS_PER_BYTE];
    QZ_RETURN_INT32((byte >> (7 - index % BITS_PER_BYTE)) & 1);
}

Datum
bitsetbit(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);
    int32 index = QZ_GETARG_INT32(1);
    int32 new_bit = QZ_GETARG_INT32(2);

    bitstring_check_index(value, index);
    if (new_bit != 0 && new_bit != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("new bit must be 0 or 1"));

    BitStringValue *result = (BitStringValue *) palloc(VARSIZE(value));
    memcpy(result, value, VARSIZE(value));
    bits8 mask = (bits8) (0x80 >> (index % BITS_PER_BYTE));
    if (new_bit)
        VARBITS(result)[index / BITS_PER_BYTE] |= mask;
    else
        VARBITS(result)[index / BITS_PER_BYTE] &= (bits8) ~mask;
    QZ_RETURN_BITSTRING_P(result);
}

Datum
bitlength(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(VARBITLEN(QZ_GETARG_BITSTRING_P(0)));
}

Datum
bitoctetlength(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(VARBITBYTES(QZ_GETARG_BITSTRING_P(0)));
}

Datum
bit_bit_count(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);

    QZ_RETURN_INT64((int64) qz_popcount((const char *) VARBITS(value), VARBITBYTES(value)));
}

/* ----------------------------------------------------------------
 * Integer conversions
 * ----------------------------------------------------------------
 */

/*
 * The two's complement value right-aligned in `typmod` bits (1 when no length is given):
 * sign copies in front when that is wider than the integer, only the low bits when narrower.
 * A 32-bit integer arrives sign-extended, which gives the same bits.
 */
static BitStringValue *
bitstring_from_integer(int64 number, int32 typmod)
{
    int32 bitlen = (typmod >= 1 && typmod <= VARBITMAXLEN) ? typmod : 1;
    BitStringValue *result = bitstring_make(bitlen);
    bits8 *out = VARBITS(result);
    bits8 sign_fill = number < 0 ? BITMASK : 0;

    /* Output byte i holds the bits at positions high .. high - 7, counted from bit 0. */
    int64 high = (int64) bitlen - 1;
    for (int i = 0; i < VARBITBYTES(result); i++, high -= BITS_PER_BYTE) {
        int64 low = high - 7;
        if (low >= 64)
            out[i] = sign_fill;
        else if (low >= 0)
            out[i] = (bits8) (number >> low); /* arithmetic: sign copies above bit 63 */
        else
            out[i] = (bits8) ((uint64) number << -low); /* the last, left-aligned byte */
    }
    return result;
}

Datum
bitfromint4(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(bitstring_from_integer(QZ_GETARG_INT32(0), QZ_GETARG_INT32(1)));
}

Datum
bitfromint8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BITSTRING_P(bitstring_from_integer(QZ_GETARG_INT64(0), QZ_GETARG_INT32(1)));
}

/* The bits as an unsigned number, first bit most significant; at most 64 bits. */
static uint64
bitstring_to_unsigned(const BitStringValue *value)
{
    uint64 result = 0;
    const bits8 *data = VARBITS(value);

    for (int i = 0; i < VARBITBYTES(value); i++)
        result = (result << BITS_PER_BYTE) | data[i];
    return result >> VARBITPAD(value);
}

Datum
bittoint4(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);

    if (VARBITLEN(value) > 32)
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("integer out of range"));
    QZ_RETURN_INT32((int32) (uint32) bitstring_to_unsigned(value));
}

Datum
bittoint8(QZ_FUNCTION_ARGS)
{
    BitStringValue *value = QZ_GETARG_BITSTRING_P(0);

    if (VARBITLEN(value) > 64)
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("bigint out of range"));
    QZ_RETURN_INT64((int64) bitstring_to_unsigned(value));
}
