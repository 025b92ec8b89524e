/*
 * float.cpp
 *    The floating-point types real and double precision: text and binary input and output,
 *    the checked arithmetic operators, the NaN-aware comparisons with their B-tree and sort
 *    support, conversions between the widths, rounding, width_bucket and the window-frame
 *    range tests.
 *
 * Relies on the C library's decimal conversions (strtod, strtof) for input, the shortest
 * exact decimal output and %g formatting of the common code for output, and the binary
 * message routines of the protocol layer. Built without floating-point contraction or fast
 * math: every operation is rounded to its type before the next, so results do not depend on
 * the compiler's choice of instructions.
 *
 * Invariants:
 *  - Arithmetic never turns finite, non-zero operands silently into an infinity or a zero
 *    (the checked operations of utils/float.h raise instead).
 *  - Every comparison, sort comparator and range test uses one total order in which NaN is
 *    greater than everything and equal to itself.
 */
#include "norvex.h"

#include <cctype>
#include <cfloat>

#include "common/shortest_dec.h"
#include "libzk/zkformat.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/sortsupport.h"

/* ----------------------------------------------------------------
 * Errors
 * ----------------------------------------------------------------
 */
void
float_overflow_error(void)
{
    ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
            errmsg("value out of range: overflow"));
    qz_unreachable();
}

void
float_underflow_error(void)
{
    ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
            errmsg("value out of range: underflow"));
    qz_unreachable();
}

void
float_zero_divide_error(void)
{
    ereport(ERROR, errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero"));
    qz_unreachable();
}

int
is_infinite(float8 val)
{
    if (!std::isinf(val))
        return 0;
    return val > 0 ? 1 : -1;
}

/* ----------------------------------------------------------------
 * Text input
 * ----------------------------------------------------------------
 */

/*
 * The spellings of special values accepted where the C library's conversion fails, tried
 * in order as case-insensitive prefixes; negative marks -Infinity.
 */
typedef struct SpecialSpelling
{
    const char *text;
    int length;
    int kind; /* 0 NaN, 1 +Infinity, -1 -Infinity */
} SpecialSpelling;

static const SpecialSpelling SPECIAL_SPELLINGS[] = {
    {"NaN", 3, 0},       {"Infinity", 8, 1}, {"+Infinity", 9, 1}, {"-Infinity", 9, -1},
    {"inf", 3, 1},       {"+inf", 4, 1},     {"-inf", 4, -1},
};

/* The special value num starts with, or false when none matches. */
static bool
match_special(const char *num, int *kind, int *length)
{
    for (const SpecialSpelling &spelling : SPECIAL_SPELLINGS) {
        if (strncasecmp(num, spelling.text, spelling.length) == 0) {
            *kind = spelling.kind;
            *length = spelling.length;
            return true;
        }
    }
    return false;
}

/*
 * What float8in_internal and float4in_internal share after the conversion: special
 * spellings, range errors and trailing text. converted_zero_or_infinite tells whether a
 * range error produced a zero or an infinity (then out of range) rather than a denormal
 * (accepted). Returns false after a soft error; *special is -2 when no special value was
 * matched.
 */
static bool
finish_float_input(char *num, char **endptr, bool conversion_failed, bool range_error,
                   bool converted_zero_or_infinite, int *special, char **endptr_p,
                   const char *type_name, const char *range_type_name,
                   const char *orig_string, Node *escontext)
{
    *special = -2;
    if (conversion_failed) {
        int length;

        if (match_special(num, special, &length)) {
            *endptr = num + length;
        } else if (range_error) {
            if (converted_zero_or_infinite) {
                /* Quote the number as the conversion recognised it. */
                char *number_text = pstrdup(num);

                number_text[*endptr - num] = '\0';
                ereturn(escontext, false, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("\"%s\" is out of range for type %s", number_text,
                               range_type_name));
            }
        } else {
            ereturn(escontext, false, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type %s: \"%s\"", type_name,
                           orig_string));
        }
    }

    while (isspace((unsigned char) **endptr))
        (*endptr)++;
    if (endptr_p != nullptr) {
        *endptr_p = *endptr;
        return true;
    }
    if (**endptr != '\0')
        ereturn(escontext, false, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", type_name, orig_string));
    return true;
}

float8
float8in_internal(char *num, char **endptr_p, const char *type_name, const char *orig_string,
                  Node *escontext)
{
    while (isspace((unsigned char) *num))
        num++;
    if (*num == '\0')
        ereturn(escontext, 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", type_name, orig_string));

    char *endptr;
    errno = 0;
    float8 value = strtod(num, &endptr);
    bool range_error = errno == ERANGE;
    bool failed = endptr == num || errno != 0;
    int special;

    if (!finish_float_input(num, &endptr, failed, range_error,
                            value == 0.0 || std::isinf(value), &special, endptr_p, type_name,
                            "double precision", orig_string, escontext))
        return 0;
    if (special == 0)
        return get_float8_nan();
    if (special == 1)
        return get_float8_infinity();
    if (special == -1)
        return -get_float8_infinity();
    return value;
}

float4
float4in_internal(char *num, char **endptr_p, const char *type_name, const char *orig_string,
                  Node *escontext)
{
    while (isspace((unsigned char) *num))
        num++;
    if (*num == '\0')
        ereturn(escontext, 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", type_name, orig_string));

    /* Rounded once, directly to single precision. */
    char *endptr;
    errno = 0;
    float4 value = strtof(num, &endptr);
    bool range_error = errno == ERANGE;
    bool failed = endptr == num || errno != 0;
    int special;

    if (!finish_float_input(num, &endptr, failed, range_error,
                            value == 0.0f || std::isinf(value), &special, endptr_p, type_name,
                            "real", orig_string, escontext))
        return 0;
    if (special == 0)
        return get_float4_nan();
    if (special == 1)
        return get_float4_infinity();
    if (special == -1)
        return -get_float4_infinity();
    return value;
}

Datum
float4in(QZ_FUNCTION_ARGS)
{
    char *num = QZ_GETARG_CSTRING(0);

    QZ_RETURN_FLOAT4(float4in_internal(num, nullptr, "real", num, fcinfo->context));
}

Datum
float8in(QZ_FUNCTION_ARGS)
{
    char *num = QZ_GETARG_CSTRING(0);

    QZ_RETURN_FLOAT8(float8in_internal(num, nullptr, "double precision", num, fcinfo->context));
}

/* ----------------------------------------------------------------
 * Text output
 * ----------------------------------------------------------------
 */

/* Bytes of every text buffer of a float; the longest text fits with room to spare. */
#define FLOAT_TEXT_BUFFER 32

char *
float8out_internal(float8 num)
{
    char *ascii = (char *) palloc(FLOAT_TEXT_BUFFER);

    if (extra_float_digits > 0) {
        double_to_shortest_decimal_buf(num, ascii);
        return ascii;
    }
    qz_strfromd(ascii, FLOAT_TEXT_BUFFER, DBL_DIG + extra_float_digits, num);
    return ascii;
}

Datum
float4out(QZ_FUNCTION_ARGS)
{
    float4 num = QZ_GETARG_FLOAT4(0);
    char *ascii = (char *) palloc(FLOAT_TEXT_BUFFER);

    if (extra_float_digits > 0) {
        float_to_shortest_decimal_buf(num, ascii);
        QZ_RETURN_CSTRING(ascii);
    }
    qz_strfromd(ascii, FLOAT_TEXT_BUFFER, FLT_DIG + extra_float_digits, (float8) num);
    QZ_RETURN_CSTRING(ascii);
}

Datum
float8out(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(float8out_internal(QZ_GETARG_FLOAT8(0)));
}

/* ----------------------------------------------------------------
 * Binary input and output: the IEEE bit pattern in network byte order
 * ----------------------------------------------------------------
 */
Datum
float4recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_FLOAT4(zk_getmsgfloat4(buf));
}

Datum
float4send(QZ_FUNCTION_ARGS)
{
    float4 num = QZ_GETARG_FLOAT4(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendfloat4(&buf, num);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

Datum
float8recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_FLOAT8(zk_getmsgfloat8(buf));
}

Datum
float8send(QZ_FUNCTION_ARGS)
{
    float8 num = QZ_GETARG_FLOAT8(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendfloat8(&buf, num);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Unary operators, larger and smaller
 * ----------------------------------------------------------------
 */
Datum
float4abs(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4(fabsf(QZ_GETARG_FLOAT4(0)));
}

Datum
float4um(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4(-QZ_GETARG_FLOAT4(0));
}

Datum
float4up(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4(QZ_GETARG_FLOAT4(0));
}

Datum
float4larger(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4(float4_max(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float4smaller(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4(float4_min(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float8abs(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(fabs(QZ_GETARG_FLOAT8(0)));
}

Datum
float8um(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(-QZ_GETARG_FLOAT8(0));
}

Datum
float8up(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(QZ_GETARG_FLOAT8(0));
}

Datum
float8larger(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_max(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float8smaller(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_min(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

/* ----------------------------------------------------------------
 * Arithmetic: real op real, double op double, and the mixed forms in double precision
 * ----------------------------------------------------------------
 */
Datum
float4pl(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4(float4_pl(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float4mi(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4(float4_mi(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float4mul(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4(float4_mul(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float4div(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT4(float4_div(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float8pl(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_pl(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float8mi(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_mi(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float8mul(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_mul(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float8div(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_div(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float48pl(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_pl((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float48mi(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_mi((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float48mul(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_mul((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float48div(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_div((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float84pl(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_pl(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
float84mi(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_mi(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
float84mul(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_mul(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
float84div(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(float8_div(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

/* ----------------------------------------------------------------
 * Comparisons
 * ----------------------------------------------------------------
 */
int
float4_cmp_internal(float4 a, float4 b)
{
    if (unlikely(std::isnan(a)))
        return std::isnan(b) ? 0 : 1;
    if (unlikely(std::isnan(b)))
        return -1;
    if (a > b)
        return 1;
    return a < b ? -1 : 0;
}

int
float8_cmp_internal(float8 a, float8 b)
{
    if (unlikely(std::isnan(a)))
        return std::isnan(b) ? 0 : 1;
    if (unlikely(std::isnan(b)))
        return -1;
    if (a > b)
        return 1;
    return a < b ? -1 : 0;
}

Datum
float4eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float4_eq(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float4ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float4_ne(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float4lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float4_lt(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float4le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float4_le(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float4gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float4_gt(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
float4ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float4_ge(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

Datum
btfloat4cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(float4_cmp_internal(QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT4(1)));
}

static int
btfloat4_sort_comparator(Datum x, Datum y, SortSupport ssup)
{
    return float4_cmp_internal(DatumGetFloat4(x), DatumGetFloat4(y));
}

Datum
btfloat4sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);

    ssup->comparator = btfloat4_sort_comparator;
    QZ_RETURN_VOID();
}

Datum
float8eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_eq(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float8ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_ne(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float8lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_lt(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float8le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_le(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float8gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_gt(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float8ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_ge(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

Datum
btfloat8cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(float8_cmp_internal(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1)));
}

static int
btfloat8_sort_comparator(Datum x, Datum y, SortSupport ssup)
{
    return float8_cmp_internal(DatumGetFloat8(x), DatumGetFloat8(y));
}

Datum
btfloat8sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);

    ssup->comparator = btfloat8_sort_comparator;
    QZ_RETURN_VOID();
}

/* The mixed forms compare after widening the real exactly to double precision. */
Datum
float48eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_eq((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float48ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_ne((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float48lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_lt((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float48le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_le((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float48gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_gt((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float48ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_ge((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
btfloat48cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(float8_cmp_internal((float8) QZ_GETARG_FLOAT4(0), QZ_GETARG_FLOAT8(1)));
}

Datum
float84eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_eq(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
float84ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_ne(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
float84lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_lt(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
float84le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_le(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
float84gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_gt(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
float84ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float8_ge(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
btfloat84cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(float8_cmp_internal(QZ_GETARG_FLOAT8(0), (float8) QZ_GETARG_FLOAT4(1)));
}

/* ----------------------------------------------------------------
 * Conversions between the widths and rounding
 * ----------------------------------------------------------------
 */
Datum
ftod(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8((float8) QZ_GETARG_FLOAT4(0));
}

Datum
dtof(QZ_FUNCTION_ARGS)
{
    float8 num = QZ_GETARG_FLOAT8(0);
    float4 result = (float4) num;

    if (unlikely(std::isinf(result)) && !std::isinf(num))
        float_overflow_error();
    if (unlikely(result == 0.0f) && num != 0.0)
        float_underflow_error();
    QZ_RETURN_FLOAT4(result);
}

/* Half to even: the default rounding mode, which nothing in the server changes. */
Datum
dround(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(rint(QZ_GETARG_FLOAT8(0)));
}

Datum
dceil(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(ceil(QZ_GETARG_FLOAT8(0)));
}

Datum
dfloor(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(floor(QZ_GETARG_FLOAT8(0)));
}

Datum
dtrunc(QZ_FUNCTION_ARGS)
{
    float8 arg1 = QZ_GETARG_FLOAT8(0);

    QZ_RETURN_FLOAT8(arg1 >= 0 ? floor(arg1) : -floor(-arg1));
}

Datum
dsign(QZ_FUNCTION_ARGS)
{
    float8 arg1 = QZ_GETARG_FLOAT8(0);

    if (arg1 > 0)
        QZ_RETURN_FLOAT8(1.0);
    if (arg1 < 0)
        QZ_RETURN_FLOAT8(-1.0);
    QZ_RETURN_FLOAT8(0.0);
}

Datum
dpi(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_FLOAT8(M_PI);
}

/* ----------------------------------------------------------------
 * width_bucket
 * ----------------------------------------------------------------
 */

/*
 * The bucket of an operand strictly between low and high (low < high): count * (distance /
 * width), truncated, then 1-based. When the bounds are finite but their difference
 * overflows, every term is halved first.
 */
static int32
interior_bucket(float8 low, float8 high, float8 operand, int32 count)
{
    int32 result;

    if (!std::isinf(high - low))
        result = (int32) (count * ((operand - low) / (high - low)));
    else
        result = (int32) (count * ((operand / 2 - low / 2) / (high / 2 - low / 2)));

    /* The quotient may round up to 1.0. */
    if (result >= count)
        result = count - 1;
    return result + 1;
}

static int32
bucket_after_last(int32 count)
{
    int32 result;

    if (unlikely(__builtin_add_overflow(count, 1, &result)))
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("integer out of range"));
    return result;
}

Datum
width_bucket_float8(QZ_FUNCTION_ARGS)
{
    float8 operand = QZ_GETARG_FLOAT8(0);
    float8 bound1 = QZ_GETARG_FLOAT8(1);
    float8 bound2 = QZ_GETARG_FLOAT8(2);
    int32 count = QZ_GETARG_INT32(3);

    if (count <= 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                errmsg("count must be greater than zero"));
    if (std::isnan(operand) || std::isnan(bound1) || std::isnan(bound2))
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                errmsg("operand, lower bound, and upper bound cannot be NaN"));
    /* The operand may be infinite; the bounds may not. */
    if (std::isinf(bound1) || std::isinf(bound2))
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                errmsg("lower and upper bounds must be finite"));

    if (bound1 < bound2) {
        if (operand < bound1)
            QZ_RETURN_INT32(0);
        if (operand >= bound2)
            QZ_RETURN_INT32(bucket_after_last(count));
        QZ_RETURN_INT32(interior_bucket(bound1, bound2, operand, count));
    }
    if (bound1 > bound2) {
        /*
         * The mirror image, distances measured down from bound1: negating every term is
         * exact, so this computes (bound1 - operand) / (bound1 - bound2) bit for bit.
         */
        if (operand > bound1)
            QZ_RETURN_INT32(0);
        if (operand <= bound2)
            QZ_RETURN_INT32(bucket_after_last(count));
        QZ_RETURN_INT32(interior_bucket(-bound1, -bound2, -operand, count));
    }
    ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
            errmsg("lower bound cannot equal upper bound"));
    QZ_RETURN_NULL();
}

/* ----------------------------------------------------------------
 * Window-frame range tests
 * ----------------------------------------------------------------
 */

/* Whether value lies on the inner side of base plus or minus offset, in the total order. */
static bool
float_in_range(float8 val, float8 base, float8 offset, bool sub, bool less)
{
    if (std::isnan(offset) || offset < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_PRECEDING_OR_FOLLOWING_SIZE),
                errmsg("invalid preceding or following size in window function"));

    /* NaN sorts after everything, and every NaN is a peer of every other. */
    if (std::isnan(val))
        return std::isnan(base) ? true : !less;
    if (std::isnan(base))
        return less;

    /*
     * An infinite offset from an infinite base, going away from it (Infinity PRECEDING of
     * Infinity, or -Infinity FOLLOWING of -Infinity), would compute NaN; the bound is
     * meant to include every value.
     */
    if (std::isinf(offset) && std::isinf(base) && (sub ? base > 0 : base < 0))
        return true;

    float8 sum = sub ? base - offset : base + offset;
    return less ? val <= sum : val >= sum;
}

Datum
in_range_float8_float8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float_in_range(QZ_GETARG_FLOAT8(0), QZ_GETARG_FLOAT8(1), QZ_GETARG_FLOAT8(2),
                                  QZ_GETARG_BOOL(3), QZ_GETARG_BOOL(4)));
}

/* The sum is computed in double precision. */
Datum
in_range_float4_float8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(float_in_range((float8) QZ_GETARG_FLOAT4(0), (float8) QZ_GETARG_FLOAT4(1),
                                  QZ_GETARG_FLOAT8(2), QZ_GETARG_BOOL(3), QZ_GETARG_BOOL(4)));
}
