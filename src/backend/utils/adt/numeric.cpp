/*
 * numeric.cpp
 *    The exact decimal type numeric: its stored form and type modifier, the working variable
 *    with its exact digit arithmetic, text and binary input and output, the SQL operators,
 *    conversions and functions, sort support with abbreviated keys, hashing, and the inexact
 *    square root, exponential, logarithms and power.
 *
 * Every computation unpacks stored values into NumericVars (base-10000 digits in an ordinary
 * allocation, or borrowed from the stored value when only read), works on those, and packs
 * the result once at the end with make_result. Multiplication and long division work on pairs
 * of base digits (base 10^8) and defer carry propagation under a running worst-case bound, so
 * that the quadratic inner loops stay short and free of carries.
 *
 * Invariants:
 *  - A stored value carries no leading or trailing zero digits; zero has no digits, weight 0
 *    and a positive sign. make_result establishes this for every value it packs.
 *  - A NumericVar that owns its digits (buf != null) keeps one spare slot before digits, so a
 *    rounding carry out of the first digit grows the value in place.
 *  - Every routine that writes a result variable builds the new digits completely before it
 *    frees the result's old buffer, so a result may also be one of the inputs.
 *  - The arithmetic routines are only given finite values; NaN and the infinities are handled
 *    by the SQL-level functions before any digit is touched.
 *  - Equal values hash alike and abbreviate alike whatever their display scale: hashes and
 *    keys are built from the significant digits and the weight only.
 */
#include "norvex.h"

#include <cctype>
#include <cfloat>
#include <cmath>

#include "catalog/qz_type.h"
#include "common/hashfn.h"
#include "common/int.h"
#include "common/qz_prng.h"
#include "funcapi.h"
#include "lib/hyperloglog.h"
#include "libzk/zkformat.h"
#include "miscadmin.h"
#include "nodes/expr_nodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/supportnodes.h"
#include "optimizer/optimizer.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/numeric.h"
#include "utils/sortsupport.h"
#include "varatt.h"

/* ----------------------------------------------------------------
 * Constants
 * ----------------------------------------------------------------
 */
static const NumericDigit const_one_data[1] = {1};
static const NumericDigit const_two_data[1] = {2};

static const NumericVar const_zero = {0, 0, NUMERIC_POS, 0, nullptr, nullptr};
static const NumericVar const_one = {1, 0, NUMERIC_POS, 0, nullptr,
                                     (NumericDigit *) const_one_data};
static const NumericVar const_minus_one = {1, 0, NUMERIC_NEG, 0, nullptr,
                                           (NumericDigit *) const_one_data};
static const NumericVar const_two = {1, 0, NUMERIC_POS, 0, nullptr,
                                     (NumericDigit *) const_two_data};
static const NumericDigit const_zero_point_nine_data[1] = {9000};
static const NumericDigit const_one_point_one_data[2] = {1, 1000};
static const NumericVar const_zero_point_nine = {1, -1, NUMERIC_POS, 1, nullptr,
                                                 (NumericDigit *) const_zero_point_nine_data};
static const NumericVar const_one_point_one = {2, 0, NUMERIC_POS, 1, nullptr,
                                               (NumericDigit *) const_one_point_one_data};
static const NumericVar const_nan = {0, 0, NUMERIC_NAN, 0, nullptr, nullptr};
static const NumericVar const_pinf = {0, 0, NUMERIC_PINF, 0, nullptr, nullptr};
static const NumericVar const_ninf = {0, 0, NUMERIC_NINF, 0, nullptr, nullptr};

/* Indexed by the number of decimal digits kept in the last base digit. */
static const int round_powers[4] = {0, 1000, 100, 10};
static const int pow10_table[4] = {1, 10, 100, 1000};

/*
 * Worst-case bounds of the deferred carries, in units of the largest pair (10^8 - 1): a
 * product cell may grow to this many units and still take a normalising carry without
 * overflowing 64 bits (unsigned for products, signed for quotients).
 */
static const uint64 MUL_PAIR_LIMIT =
    (UINT64_MAX - UINT64_MAX / NBASE_SQR) / (NBASE_SQR - 1);
static const int64 DIV_PAIR_LIMIT =
    (INT64_MAX - INT64_MAX / NBASE_SQR - 1) / (NBASE_SQR - 1);

qz_noreturn static void
division_by_zero_error(void)
{
    ereport(ERROR, errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero"));
    qz_unreachable();
}

qz_noreturn static void
numeric_overflow_error(void)
{
    ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
            errmsg("value overflows numeric format"));
    qz_unreachable();
}

/* ----------------------------------------------------------------
 * Reading the fields of a stored value
 * ----------------------------------------------------------------
 */
static inline uint16
numeric_header(Numeric num)
{
    return num->n_header;
}

static inline bool
numeric_header_is_short(uint16 header)
{
    return (header & NUMERIC_SIGN_MASK) == NUMERIC_SHORT;
}

static inline bool
numeric_is_special(Numeric num)
{
    return (numeric_header(num) & NUMERIC_SIGN_MASK) == NUMERIC_SPECIAL;
}

/* Short values and specials have no weight word. */
static inline bool
numeric_header_is_two_bytes(uint16 header)
{
    return (header & NUMERIC_SHORT) != 0;
}

static inline int
numeric_header_size(Numeric num)
{
    return numeric_header_is_two_bytes(numeric_header(num)) ? NUMERIC_HDRSZ_SHORT
                                                             : NUMERIC_HDRSZ;
}

static inline int
numeric_ndigits(Numeric num)
{
    return (int) ((VARSIZE(num) - numeric_header_size(num)) / sizeof(NumericDigit));
}

static inline NumericDigit *
numeric_digits(Numeric num)
{
    return (NumericDigit *) ((char *) num + numeric_header_size(num));
}

static inline int
numeric_sign_word(Numeric num)
{
    uint16 header = numeric_header(num);
    if (numeric_header_is_short(header))
        return (header & NUMERIC_SHORT_SIGN_MASK) ? NUMERIC_NEG : NUMERIC_POS;
    if ((header & NUMERIC_SIGN_MASK) == NUMERIC_SPECIAL)
        return header & NUMERIC_EXT_SIGN_MASK;
    return header & NUMERIC_SIGN_MASK;
}

static inline int
numeric_dscale(Numeric num)
{
    uint16 header = numeric_header(num);
    if (numeric_header_is_two_bytes(header))
        return (header & NUMERIC_SHORT_DSCALE_MASK) >> NUMERIC_SHORT_DSCALE_SHIFT;
    return header & NUMERIC_DSCALE_MASK;
}

static inline int
numeric_weight(Numeric num)
{
    uint16 header = numeric_header(num);
    if (numeric_header_is_two_bytes(header)) {
        int weight = header & NUMERIC_SHORT_WEIGHT_MASK;
        if (header & NUMERIC_SHORT_WEIGHT_SIGN_MASK)
            weight |= ~NUMERIC_SHORT_WEIGHT_MASK;
        return weight;
    }
    int16 weight;
    memcpy(&weight, (char *) num + NUMERIC_HDRSZ_SHORT, sizeof(weight));
    return weight;
}

static inline bool
numeric_can_be_short(int dscale, int weight)
{
    return dscale <= NUMERIC_SHORT_DSCALE_MAX && weight <= NUMERIC_SHORT_WEIGHT_MAX &&
           weight >= NUMERIC_SHORT_WEIGHT_MIN;
}

bool
numeric_is_nan(Numeric num)
{
    return numeric_header(num) == NUMERIC_NAN;
}

bool
numeric_is_inf(Numeric num)
{
    return (numeric_header(num) & 0xDFFF) == NUMERIC_PINF;
}

static inline bool
numeric_is_pinf(Numeric num)
{
    return numeric_header(num) == NUMERIC_PINF;
}

static inline bool
numeric_is_ninf(Numeric num)
{
    return numeric_header(num) == NUMERIC_NINF;
}

/* ----------------------------------------------------------------
 * The type modifier
 * ----------------------------------------------------------------
 */
static inline bool
numeric_typmod_is_valid(int32 typmod)
{
    return typmod >= (int32) VARHDRSZ;
}

static inline int
numeric_typmod_precision(int32 typmod)
{
    return (int) (((uint32) (typmod - VARHDRSZ) >> 16) & 0xFFFF);
}

/* The scale is an 11-bit two's-complement field. */
static inline int
numeric_typmod_scale(int32 typmod)
{
    return (((typmod - VARHDRSZ) & 0x7FF) ^ 0x400) - 0x400;
}

static inline int32
make_numeric_typmod(int precision, int scale)
{
    return ((precision << 16) | (scale & 0x7FF)) + VARHDRSZ;
}

/* ----------------------------------------------------------------
 * Packing and unpacking
 * ----------------------------------------------------------------
 */
Numeric
make_result_opt_error(const NumericVar *var, bool *have_error)
{
    int sign = var->sign;

    if ((sign & NUMERIC_SIGN_MASK) == NUMERIC_SPECIAL) {
        if (sign != NUMERIC_NAN && sign != NUMERIC_PINF && sign != NUMERIC_NINF)
            elog(ERROR, "invalid numeric sign value 0x%x", sign);
        Numeric result = (Numeric) palloc(NUMERIC_HDRSZ_SHORT);
        SET_VARSIZE(result, NUMERIC_HDRSZ_SHORT);
        result->n_header = (uint16) sign;
        return result;
    }

    const NumericDigit *digits = var->digits;
    int ndigits = var->ndigits;
    int weight = var->weight;
    while (ndigits > 0 && *digits == 0) {
        digits++;
        weight--;
        ndigits--;
    }
    while (ndigits > 0 && digits[ndigits - 1] == 0)
        ndigits--;
    if (ndigits == 0) {
        weight = 0;
        sign = NUMERIC_POS;
    }

    Numeric result;
    int dscale = var->dscale;
    if (numeric_can_be_short(dscale, weight)) {
        int length = NUMERIC_HDRSZ_SHORT + ndigits * (int) sizeof(NumericDigit);
        result = (Numeric) palloc(length);
        SET_VARSIZE(result, length);
        result->n_header =
            (uint16) (NUMERIC_SHORT | (sign == NUMERIC_NEG ? NUMERIC_SHORT_SIGN_MASK : 0) |
                      (dscale << NUMERIC_SHORT_DSCALE_SHIFT) |
                      (weight < 0 ? NUMERIC_SHORT_WEIGHT_SIGN_MASK : 0) |
                      (weight & NUMERIC_SHORT_WEIGHT_MASK));
    } else {
        int length = NUMERIC_HDRSZ + ndigits * (int) sizeof(NumericDigit);
        result = (Numeric) palloc(length);
        SET_VARSIZE(result, length);
        result->n_header = (uint16) (sign | (dscale & NUMERIC_DSCALE_MASK));
        int16 stored_weight = (int16) weight;
        memcpy((char *) result + NUMERIC_HDRSZ_SHORT, &stored_weight, sizeof(stored_weight));
    }
    if (ndigits > 0)
        memcpy(numeric_digits(result), digits, ndigits * sizeof(NumericDigit));

    /* A weight beyond 16 bits or a dscale beyond 14 bits did not survive the packing. */
    if (numeric_weight(result) != weight || numeric_dscale(result) != dscale) {
        if (have_error != nullptr) {
            *have_error = true;
            return nullptr;
        }
        numeric_overflow_error();
    }
    return result;
}

Numeric
make_result(const NumericVar *var)
{
    return make_result_opt_error(var, nullptr);
}

void
var_from_stored(Numeric num, NumericVar *dest)
{
    dest->ndigits = numeric_ndigits(num);
    dest->weight = numeric_weight(num);
    dest->sign = numeric_sign_word(num);
    dest->dscale = numeric_dscale(num);
    dest->digits = numeric_digits(num);
    dest->buf = nullptr;
}

void
set_var_from_stored(Numeric num, NumericVar *dest)
{
    int ndigits = numeric_ndigits(num);

    alloc_var(dest, ndigits);
    dest->weight = numeric_weight(num);
    dest->sign = numeric_sign_word(num);
    dest->dscale = numeric_dscale(num);
    memcpy(dest->digits, numeric_digits(num), ndigits * sizeof(NumericDigit));
}

Numeric
copy_numeric(Numeric num)
{
    Numeric result = (Numeric) palloc(VARSIZE(num));

    memcpy(result, num, VARSIZE(num));
    return result;
}

/* ----------------------------------------------------------------
 * Forcing a value into a declared precision and scale
 * ----------------------------------------------------------------
 */
bool
apply_typmod(NumericVar *var, int32 typmod, Node *escontext)
{
    if (!numeric_typmod_is_valid(typmod))
        return true;

    int precision = numeric_typmod_precision(typmod);
    int scale = numeric_typmod_scale(typmod);
    int maxdigits = precision - scale;

    round_var(var, scale);
    if (var->dscale < 0)
        var->dscale = 0;

    /* Decimal digits before the point, counted generously first, exactly only if needed. */
    int ddigits = (var->weight + 1) * DEC_DIGITS;
    if (ddigits <= maxdigits)
        return true;
    for (int i = 0; i < var->ndigits; i++) {
        NumericDigit digit = var->digits[i];
        if (digit == 0) {
            ddigits -= DEC_DIGITS;
            continue;
        }
        if (digit < 10)
            ddigits -= 3;
        else if (digit < 100)
            ddigits -= 2;
        else if (digit < 1000)
            ddigits -= 1;
        if (ddigits > maxdigits)
            ereturn(escontext, false, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                    errmsg("numeric field overflow"),
                    errdetail("A field with precision %d, scale %d must round to an absolute "
                              "value less than %s%d.",
                              precision, scale, maxdigits ? "10^" : "",
                              maxdigits ? maxdigits : 1));
        break;
    }
    return true;
}

bool
apply_typmod_special(Numeric num, int32 typmod, Node *escontext)
{
    if (numeric_is_nan(num) || !numeric_typmod_is_valid(typmod))
        return true;
    ereturn(escontext, false, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
            errmsg("numeric field overflow"),
            errdetail("A field with precision %d, scale %d cannot hold an infinite value.",
                      numeric_typmod_precision(typmod), numeric_typmod_scale(typmod)));
}

int32
numeric_maximum_size(int32 typmod)
{
    if (!numeric_typmod_is_valid(typmod))
        return -1;
    /* The first base digit may hold a single decimal digit. */
    int precision = numeric_typmod_precision(typmod);
    return NUMERIC_HDRSZ + (precision + DEC_DIGITS + 2) / DEC_DIGITS * (int) sizeof(NumericDigit);
}

Datum
numerictypmodin(QZ_FUNCTION_ARGS)
{
    ArrayType *modifiers = QZ_GETARG_ARRAYTYPE_P(0);
    int count;
    int32 *values = ArrayGetIntegerTypmods(modifiers, &count);

    if (count != 1 && count != 2)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid NUMERIC type modifier"));
    if (values[0] < 1 || values[0] > NUMERIC_MAX_PRECISION)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("NUMERIC precision %d must be between 1 and %d", values[0],
                       NUMERIC_MAX_PRECISION));
    int scale = 0;
    if (count == 2) {
        scale = values[1];
        if (scale < NUMERIC_MIN_SCALE || scale > NUMERIC_MAX_SCALE)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("NUMERIC scale %d must be between %d and %d", scale,
                           NUMERIC_MIN_SCALE, NUMERIC_MAX_SCALE));
    }
    QZ_RETURN_INT32(make_numeric_typmod(values[0], scale));
}

Datum
numerictypmodout(QZ_FUNCTION_ARGS)
{
    int32 typmod = QZ_GETARG_INT32(0);
    char *result = (char *) palloc(64);

    if (numeric_typmod_is_valid(typmod))
        qz_snprintf(result, 64, "(%d,%d)", numeric_typmod_precision(typmod),
                 numeric_typmod_scale(typmod));
    else
        result[0] = '\0';
    QZ_RETURN_CSTRING(result);
}

/* The length coercion numeric(value, typmod). */
Datum
numeric(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);
    int32 typmod = QZ_GETARG_INT32(1);

    if (numeric_is_special(num)) {
        (void) apply_typmod_special(num, typmod, nullptr);
        QZ_RETURN_NUMERIC(copy_numeric(num));
    }
    if (!numeric_typmod_is_valid(typmod))
        QZ_RETURN_NUMERIC(copy_numeric(num));

    int precision = numeric_typmod_precision(typmod);
    int scale = numeric_typmod_scale(typmod);
    int maxdigits = precision - scale;
    int new_dscale = Max(scale, 0);
    int weight = numeric_weight(num);
    uint16 header = numeric_header(num);

    /* Enough room before the point and no digit to drop: only the dscale field changes. */
    if ((weight + 1) * DEC_DIGITS <= maxdigits && scale >= numeric_dscale(num) &&
        (!numeric_header_is_short(header) || numeric_can_be_short(new_dscale, weight))) {
        Numeric result = copy_numeric(num);
        if (numeric_header_is_short(header))
            result->n_header = (uint16) ((header & ~NUMERIC_SHORT_DSCALE_MASK) |
                                         (new_dscale << NUMERIC_SHORT_DSCALE_SHIFT));
        else
            result->n_header = (uint16) ((header & NUMERIC_SIGN_MASK) |
                                         (new_dscale & NUMERIC_DSCALE_MASK));
        QZ_RETURN_NUMERIC(result);
    }

    NumericVar var;
    init_var(&var);
    set_var_from_stored(num, &var);
    (void) apply_typmod(&var, typmod, nullptr);
    Numeric result = make_result(&var);
    free_var(&var);
    QZ_RETURN_NUMERIC(result);
}

/*
 * The planner support of the length coercion: a coercion to an unconstrained typmod, or to
 * the same scale with no less precision, cannot change the value and is dropped.
 */
Datum
numeric_support(QZ_FUNCTION_ARGS)
{
    Node *rawreq = (Node *) QZ_GETARG_POINTER(0);

    if (!IsA(rawreq, SimplifySupportRequest))
        QZ_RETURN_POINTER(nullptr);
    FuncExpr *call = ((SimplifySupportRequest *) rawreq)->fcall;
    if (call == nullptr || list_length(call->args) != 2)
        QZ_RETURN_POINTER(nullptr);

    Node *source = (Node *) linitial(call->args);
    Node *typmod_arg = (Node *) list_nth(call->args, 1);
    if (!IsA(typmod_arg, Const) || ((Const *) typmod_arg)->constisnull)
        QZ_RETURN_POINTER(nullptr);

    int32 new_typmod = DatumGetInt32(((Const *) typmod_arg)->constvalue);
    int32 old_typmod = exprTypmod(source);
    bool keeps_value =
        !numeric_typmod_is_valid(new_typmod) ||
        (numeric_typmod_is_valid(old_typmod) &&
         numeric_typmod_scale(new_typmod) == numeric_typmod_scale(old_typmod) &&
         numeric_typmod_precision(new_typmod) >= numeric_typmod_precision(old_typmod));
    if (!keeps_value)
        QZ_RETURN_POINTER(nullptr);
    QZ_RETURN_POINTER(relabel_to_typmod(source, new_typmod));
}

/* ----------------------------------------------------------------
 * The working variable
 * ----------------------------------------------------------------
 */
static inline NumericDigit *
digit_buffer_alloc(int ndigits)
{
    return (NumericDigit *) palloc((ndigits + 1) * sizeof(NumericDigit));
}

/* Gives var a new owned buffer of ndigits digits (after a zero spare slot). */
static inline void
install_digits(NumericVar *var, NumericDigit *buf, int ndigits)
{
    if (var->buf != nullptr)
        pfree(var->buf);
    buf[0] = 0;
    var->buf = buf;
    var->digits = buf + 1;
    var->ndigits = ndigits;
}

void
alloc_var(NumericVar *var, int ndigits)
{
    if (var->buf != nullptr)
        pfree(var->buf);
    var->buf = nullptr;
    install_digits(var, digit_buffer_alloc(ndigits), ndigits);
}

void
free_var(NumericVar *var)
{
    if (var->buf != nullptr)
        pfree(var->buf);
    var->buf = nullptr;
    var->digits = nullptr;
    var->sign = NUMERIC_NAN;
}

void
zero_var(NumericVar *var)
{
    if (var->buf != nullptr)
        pfree(var->buf);
    var->buf = nullptr;
    var->digits = nullptr;
    var->ndigits = 0;
    var->weight = 0;
    var->sign = NUMERIC_POS;
}

void
copy_var(const NumericVar *src, NumericVar *dest)
{
    NumericDigit *buf = digit_buffer_alloc(src->ndigits);

    if (src->ndigits > 0)
        memcpy(buf + 1, src->digits, src->ndigits * sizeof(NumericDigit));
    NumericDigit *old = dest->buf;
    *dest = *src;
    dest->buf = nullptr;
    if (old != nullptr && old != buf)
        pfree(old);
    buf[0] = 0;
    dest->buf = buf;
    dest->digits = buf + 1;
}

void
strip_var(NumericVar *var)
{
    NumericDigit *digits = var->digits;
    int ndigits = var->ndigits;

    while (ndigits > 0 && *digits == 0) {
        digits++;
        var->weight--;
        ndigits--;
    }
    while (ndigits > 0 && digits[ndigits - 1] == 0)
        ndigits--;
    if (ndigits == 0) {
        var->sign = NUMERIC_POS;
        var->weight = 0;
    }
    var->digits = digits;
    var->ndigits = ndigits;
}

/* Ends a computation: result takes buf (ndigits digits after the spare slot) and the fields. */
static void
set_result_digits(NumericVar *result, NumericDigit *buf, int ndigits, int weight, int sign,
                  int dscale)
{
    install_digits(result, buf, ndigits);
    result->weight = weight;
    result->sign = sign;
    result->dscale = dscale;
}

/* ----------------------------------------------------------------
 * Comparison
 * ----------------------------------------------------------------
 */
int
cmp_abs_digits(const NumericDigit *var1digits, int ndigits1, int weight1,
               const NumericDigit *var2digits, int ndigits2, int weight2)
{
    int i1 = 0;
    int i2 = 0;

    /* Digits of the operand with the larger weight that the other has no counterpart for. */
    while (weight1 > weight2 && i1 < ndigits1) {
        if (var1digits[i1++] != 0)
            return 1;
        weight1--;
    }
    while (weight2 > weight1 && i2 < ndigits2) {
        if (var2digits[i2++] != 0)
            return -1;
        weight2--;
    }
    if (weight1 == weight2) {
        while (i1 < ndigits1 && i2 < ndigits2) {
            int difference = var1digits[i1++] - var2digits[i2++];
            if (difference != 0)
                return difference > 0 ? 1 : -1;
        }
    }
    while (i1 < ndigits1) {
        if (var1digits[i1++] != 0)
            return 1;
    }
    while (i2 < ndigits2) {
        if (var2digits[i2++] != 0)
            return -1;
    }
    return 0;
}

int
cmp_var_digits(const NumericDigit *var1digits, int ndigits1, int weight1, int sign1,
               const NumericDigit *var2digits, int ndigits2, int weight2, int sign2)
{
    if (ndigits1 == 0) {
        if (ndigits2 == 0)
            return 0;
        return sign2 == NUMERIC_NEG ? 1 : -1;
    }
    if (ndigits2 == 0)
        return sign1 == NUMERIC_POS ? 1 : -1;
    if (sign1 == NUMERIC_POS) {
        if (sign2 == NUMERIC_NEG)
            return 1;
        return cmp_abs_digits(var1digits, ndigits1, weight1, var2digits, ndigits2, weight2);
    }
    if (sign2 == NUMERIC_POS)
        return -1;
    return cmp_abs_digits(var2digits, ndigits2, weight2, var1digits, ndigits1, weight1);
}

int
cmp_abs_var(const NumericVar *var1, const NumericVar *var2)
{
    return cmp_abs_digits(var1->digits, var1->ndigits, var1->weight, var2->digits,
                          var2->ndigits, var2->weight);
}

int
cmp_var(const NumericVar *var1, const NumericVar *var2)
{
    return cmp_var_digits(var1->digits, var1->ndigits, var1->weight, var1->sign, var2->digits,
                          var2->ndigits, var2->weight, var2->sign);
}

/* ----------------------------------------------------------------
 * Addition and subtraction
 * ----------------------------------------------------------------
 */
void
add_abs_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    int res_weight = Max(var1->weight, var2->weight) + 1;
    int res_dscale = Max(var1->dscale, var2->dscale);
    int rscale1 = var1->ndigits - var1->weight - 1;
    int rscale2 = var2->ndigits - var2->weight - 1;
    int res_rscale = Max(rscale1, rscale2);
    int res_ndigits = res_rscale + res_weight + 1;
    if (res_ndigits <= 0)
        res_ndigits = 1;

    NumericDigit *buf = digit_buffer_alloc(res_ndigits);
    NumericDigit *res_digits = buf + 1;
    int i1 = res_rscale + var1->weight + 1;
    int i2 = res_rscale + var2->weight + 1;
    int carry = 0;
    for (int i = res_ndigits - 1; i >= 0; i--) {
        i1--;
        i2--;
        if (i1 >= 0 && i1 < var1->ndigits)
            carry += var1->digits[i1];
        if (i2 >= 0 && i2 < var2->ndigits)
            carry += var2->digits[i2];
        if (carry >= NBASE) {
            res_digits[i] = (NumericDigit) (carry - NBASE);
            carry = 1;
        } else {
            res_digits[i] = (NumericDigit) carry;
            carry = 0;
        }
    }
    Assert(carry == 0);

    set_result_digits(result, buf, res_ndigits, res_weight, result->sign, res_dscale);
    strip_var(result);
}

void
subtract_abs_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    int res_weight = var1->weight;
    int res_dscale = Max(var1->dscale, var2->dscale);
    int rscale1 = var1->ndigits - var1->weight - 1;
    int rscale2 = var2->ndigits - var2->weight - 1;
    int res_rscale = Max(rscale1, rscale2);
    int res_ndigits = res_rscale + res_weight + 1;
    if (res_ndigits <= 0)
        res_ndigits = 1;

    NumericDigit *buf = digit_buffer_alloc(res_ndigits);
    NumericDigit *res_digits = buf + 1;
    int i1 = res_rscale + var1->weight + 1;
    int i2 = res_rscale + var2->weight + 1;
    int borrow = 0;
    for (int i = res_ndigits - 1; i >= 0; i--) {
        i1--;
        i2--;
        if (i1 >= 0 && i1 < var1->ndigits)
            borrow += var1->digits[i1];
        if (i2 >= 0 && i2 < var2->ndigits)
            borrow -= var2->digits[i2];
        if (borrow < 0) {
            res_digits[i] = (NumericDigit) (borrow + NBASE);
            borrow = -1;
        } else {
            res_digits[i] = (NumericDigit) borrow;
            borrow = 0;
        }
    }
    Assert(borrow == 0);

    set_result_digits(result, buf, res_ndigits, res_weight, result->sign, res_dscale);
    strip_var(result);
}

/*
 * The signed sum (negate_second false) or difference: equal signs of the effective operands
 * add magnitudes, different ones subtract the smaller magnitude from the larger.
 */
static void
add_signed(const NumericVar *var1, const NumericVar *var2, NumericVar *result,
           bool negate_second)
{
    int sign1 = var1->sign;
    int sign2 = var2->sign;
    if (negate_second)
        sign2 = sign2 == NUMERIC_POS ? NUMERIC_NEG : NUMERIC_POS;

    if (sign1 == sign2) {
        add_abs_var(var1, var2, result);
        if (result->ndigits > 0)
            result->sign = sign1;
        return;
    }
    switch (cmp_abs_var(var1, var2)) {
        case 0:
            zero_var(result);
            result->dscale = Max(var1->dscale, var2->dscale);
            break;
        case 1:
            subtract_abs_var(var1, var2, result);
            result->sign = sign1;
            break;
        default:
            subtract_abs_var(var2, var1, result);
            result->sign = sign2;
            break;
    }
    if (result->ndigits == 0)
        result->sign = NUMERIC_POS;
}

void
add_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    add_signed(var1, var2, result, false);
}

void
sub_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    add_signed(var1, var2, result, true);
}

/* ----------------------------------------------------------------
 * Multiplication
 * ----------------------------------------------------------------
 */

/*
 * The exact product when var1 has at most six digits: each result column sums at most six
 * digit products and a carry below 10^5, which fits 32 bits.
 */
static void
mul_var_small(const NumericVar *var1, const NumericVar *var2, NumericVar *result, int rscale)
{
    int ndigits1 = var1->ndigits;
    int ndigits2 = var2->ndigits;
    int res_ndigits = ndigits1 + ndigits2;
    int res_sign = var1->sign == var2->sign ? NUMERIC_POS : NUMERIC_NEG;
    NumericDigit *buf = digit_buffer_alloc(res_ndigits);
    NumericDigit *res_digits = buf + 1;
    const NumericDigit *digits1 = var1->digits;
    const NumericDigit *digits2 = var2->digits;

    /* The product of digits i and j lands in result column i + j + 1. */
    uint32 carry = 0;
    for (int column = res_ndigits - 1; column >= 1; column--) {
        uint32 term = carry;
        int first = Max(0, column - ndigits2);
        int last = Min(ndigits1 - 1, column - 1);
        for (int i = first; i <= last; i++)
            term += (uint32) digits1[i] * (uint32) digits2[column - 1 - i];
        res_digits[column] = (NumericDigit) (term % NBASE);
        carry = term / NBASE;
    }
    res_digits[0] = (NumericDigit) carry;

    set_result_digits(result, buf, res_ndigits, var1->weight + var2->weight + 1, res_sign,
                      rscale);
    strip_var(result);
}

/* Pair i of a digit array (two base digits as one base-10^8 digit; a missing digit is 0). */
static inline uint32
digit_pair(const NumericDigit *digits, int ndigits, int i)
{
    uint32 high = (uint32) digits[2 * i];
    uint32 low = 2 * i + 1 < ndigits ? (uint32) digits[2 * i + 1] : 0;
    return high * NBASE + low;
}

/* Carries every cell into the base-10^8 range, from the least significant end. */
static void
normalise_product_cells(uint64 *cells, int count)
{
    uint64 carry = 0;
    for (int c = count - 1; c >= 0; c--) {
        uint64 value = cells[c] + carry;
        carry = value / NBASE_SQR;
        cells[c] = value - carry * NBASE_SQR;
    }
    Assert(carry == 0);
}

/*
 * One row of a product: target[j] += factor * pairs[j]. The loop has no carries, so it runs
 * on vector registers; it is kept out of line with the vectoriser's dynamic cost model, which
 * the default optimisation level does not apply to loops of unknown length.
 */
__attribute__((noinline, optimize("tree-loop-vectorize", "vect-cost-model=dynamic"))) static void
multiply_add_row(uint64 *__restrict target, const uint32 *__restrict pairs, uint32 factor,
                 int count)
{
    for (int j = 0; j < count; j++)
        target[j] += (uint64) factor * pairs[j];
}

void
mul_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result, int rscale)
{
    /* The outer loop runs over the shorter operand. */
    if (var1->ndigits > var2->ndigits) {
        const NumericVar *swap = var1;
        var1 = var2;
        var2 = swap;
    }
    int na = var1->ndigits;
    int nb = var2->ndigits;

    if (na == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }
    if (na <= 6 && rscale == var1->dscale + var2->dscale) {
        mul_var_small(var1, var2, result, rscale);
        return;
    }

    int res_sign = var1->sign == var2->sign ? NUMERIC_POS : NUMERIC_NEG;
    int pa = (na + 1) / 2;
    int pb = (nb + 1) / 2;
    int rp = (na + nb) / 2 + 1;
    int offset = rp - pa - pb + 1;
    int res_weight = var1->weight + var2->weight + 1 + 2 * rp - (na + nb) - (na & 1) - (nb & 1);

    /* Pairs below what rscale needs (plus guard digits) are never computed. */
    int maxdigits = res_weight + 1 + (rscale + DEC_DIGITS - 1) / DEC_DIGITS + MUL_GUARD_DIGITS;
    rp = Min(rp, maxdigits / 2 + 1);
    if (rp <= offset) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }
    pa = Min(pa, rp - offset);
    pb = Min(pb, rp - offset);

    /* One allocation: the product cells, then var2's pairs. */
    uint64 *cells = (uint64 *) palloc(rp * sizeof(uint64) + pb * sizeof(uint32));
    uint32 *pairs2 = (uint32 *) (cells + rp);
    for (int j = 0; j < pb; j++)
        pairs2[j] = digit_pair(var2->digits, nb, j);

    /* The least significant pair of var1 sets its cells; the cells above it start at 0. */
    uint32 pair1 = digit_pair(var1->digits, na, pa - 1);
    uint64 maxdig = pair1;
    int first_cell = pa - 1 + offset;
    memset(cells, 0, first_cell * sizeof(uint64));
    int jmax = Min(pb, rp - first_cell);
    for (int j = 0; j < jmax; j++)
        cells[first_cell + j] = (uint64) pair1 * pairs2[j];

    for (int i = pa - 2; i >= 0; i--) {
        pair1 = digit_pair(var1->digits, na, i);
        if (pair1 == 0)
            continue;
        /* Invariant: every cell is at most maxdig * (10^8 - 1). */
        if (maxdig + pair1 > MUL_PAIR_LIMIT) {
            normalise_product_cells(cells, rp);
            maxdig = 1 + pair1;
        } else {
            maxdig += pair1;
        }
        multiply_add_row(cells + i + offset, pairs2, pair1, Min(pb, rp - i - offset));
    }
    normalise_product_cells(cells, rp);

    int res_ndigits = 2 * rp;
    NumericDigit *buf = digit_buffer_alloc(res_ndigits);
    NumericDigit *res_digits = buf + 1;
    for (int c = 0; c < rp; c++) {
        res_digits[2 * c] = (NumericDigit) (cells[c] / NBASE);
        res_digits[2 * c + 1] = (NumericDigit) (cells[c] % NBASE);
    }
    pfree(cells);

    set_result_digits(result, buf, res_ndigits, res_weight, res_sign, rscale);
    round_var(result, rscale);
    strip_var(result);
}

/* ----------------------------------------------------------------
 * Division
 * ----------------------------------------------------------------
 */

/* Splits value into a carry and a remainder in 0 .. 10^8 - 1 (the carry rounds down). */
static inline int64
split_signed_cell(int64 *value)
{
    int64 carry;
    if (*value < 0)
        carry = -((-*value - 1) / NBASE_SQR) - 1;
    else if (*value >= NBASE_SQR)
        carry = *value / NBASE_SQR;
    else
        return 0;
    *value -= carry * NBASE_SQR;
    return carry;
}

/*
 * The remainder of exact long division against the divisor, both as count + 1 base-10^8
 * cells (the first one signed): the remainder is adjusted by whole divisors until it lies in
 * [0, divisor), and each adjustment moves the last quotient cell by one.
 */
static void
correct_remainder(int64 *remainder, const int32 *divisor, int count, int64 *last_quotient)
{
    auto divisor_cell = [&](int i) -> int64 { return i < count ? divisor[i] : 0; };
    auto add_divisor = [&](int direction) {
        int64 carry = 0;
        for (int i = count; i > 0; i--) {
            remainder[i] += direction * divisor_cell(i) + carry;
            carry = split_signed_cell(&remainder[i]);
        }
        remainder[0] += direction * divisor_cell(0) + carry;
    };
    auto at_least_divisor = [&]() {
        for (int i = 0; i <= count; i++) {
            if (remainder[i] != divisor_cell(i))
                return remainder[i] > divisor_cell(i);
        }
        return true;
    };

    while (remainder[0] < 0) {
        add_divisor(1);
        (*last_quotient)--;
    }
    while (at_least_divisor()) {
        add_divisor(-1);
        (*last_quotient)++;
    }
}

void
div_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result, int rscale,
        bool round, bool exact)
{
    int na = var1->ndigits;
    int nb = var2->ndigits;

    if (nb == 0 || var2->digits[0] == 0)
        division_by_zero_error();
    if (nb <= 2) {
        int32 ival = var2->digits[0];
        int ival_weight = var2->weight;
        if (nb == 2) {
            ival = ival * NBASE + var2->digits[1];
            ival_weight--;
        }
        if (var2->sign == NUMERIC_NEG)
            ival = -ival;
        div_var_int(var1, ival, ival_weight, result, rscale, round);
        return;
    }
    if (na == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }
    /* Short divisors cost little either way; give them the exact quotient. */
    if (!exact && nb <= 12)
        exact = true;

    int res_sign = var1->sign == var2->sign ? NUMERIC_POS : NUMERIC_NEG;
    int res_weight = var1->weight - var2->weight + 1;
    int rn = res_weight + 1 + (rscale + DEC_DIGITS - 1) / DEC_DIGITS;
    if (rn < 1)
        rn = 1;
    if (round)
        rn++;
    if (!exact)
        rn += DIV_GUARD_DIGITS;

    int pa = (na + 1) / 2;
    int pb = (nb + 1) / 2;
    int rp = (rn + 1) / 2;
    rn = 2 * rp;
    int dp;
    if (exact) {
        /* Dividend pairs beyond these cannot change a truncated quotient of rp pairs. */
        dp = rp + pb;
    } else {
        dp = rp;
        pb = Min(pb, dp);
    }
    pa = Min(pa, dp);

    /* One allocation: dp + 1 dividend cells, the remainder cells, then the divisor pairs. */
    int remainder_cells = exact ? pb + 1 : 0;
    int64 *dividend = (int64 *) palloc((dp + 1 + remainder_cells) * sizeof(int64) +
                                       pb * sizeof(int32));
    int64 *remainder = dividend + dp + 1;
    int32 *divisor = (int32 *) (remainder + remainder_cells);
    for (int i = 0; i < pa; i++)
        dividend[i] = digit_pair(var1->digits, na, i);
    for (int i = pa; i <= dp; i++)
        dividend[i] = 0;
    for (int i = 0; i < pb; i++)
        divisor[i] = (int32) digit_pair(var2->digits, nb, i);

    double fdivisor = (double) divisor[0] * NBASE_SQR;
    if (pb > 1)
        fdivisor += (double) divisor[1];
    double fdivisor_inverse = 1.0 / fdivisor;

    auto estimate = [&](int qi) -> int64 {
        double fdividend = (double) dividend[qi] * NBASE_SQR + (double) dividend[qi + 1];
        double fquotient = fdividend * fdivisor_inverse;
        return fquotient >= 0 ? (int64) fquotient : ((int64) fquotient) - 1;
    };

    /* Invariant: every dividend cell's magnitude is at most maxdiv * (10^8 - 1). */
    int64 maxdiv = 1;
    for (int qi = 0; qi < rp; qi++) {
        int64 qdigit = estimate(qi);
        if (qdigit != 0) {
            maxdiv += qdigit < 0 ? -qdigit : qdigit;
            if (maxdiv > DIV_PAIR_LIMIT) {
                /* Only the cells earlier quotient digits touched can be out of range. */
                int64 carry = 0;
                for (int i = Min(qi + pb - 2, dp - 1); i > qi; i--) {
                    dividend[i] += carry;
                    carry = split_signed_cell(&dividend[i]);
                }
                dividend[qi] += carry;
                qdigit = estimate(qi);
                maxdiv = 1 + (qdigit < 0 ? -qdigit : qdigit);
            }
            if (qdigit != 0) {
                int istop = Min(pb, dp - qi);
                int64 *target = dividend + qi;
                for (int i = 0; i < istop; i++)
                    target[i] -= qdigit * divisor[i];
            }
        }
        /* What is left of this cell moves down; the cell now holds the quotient digit. */
        dividend[qi + 1] += dividend[qi] * NBASE_SQR;
        dividend[qi] = qdigit;
    }

    if (exact) {
        /*
         * The remainder sits in cells rp .. rp + pb - 1, the first of them also holding what
         * was left of cell rp - 1. Spread it over pb + 1 cells aligned with the divisor.
         */
        int64 carry = 0;
        for (int i = rp + pb - 1; i > rp; i--) {
            dividend[i] += carry;
            carry = split_signed_cell(&dividend[i]);
        }
        int64 lead = dividend[rp] + carry;
        int64 high = split_signed_cell(&lead);
        remainder[0] = high;
        remainder[1] = lead;
        for (int i = 1; i < pb; i++)
            remainder[i + 1] = dividend[rp + i];
        correct_remainder(remainder, divisor, pb, &dividend[rp - 1]);
    }

    NumericDigit *buf = digit_buffer_alloc(rn);
    NumericDigit *res_digits = buf + 1;
    int64 carry = 0;
    for (int i = rp - 1; i >= 0; i--) {
        int64 value = dividend[i] + carry;
        carry = split_signed_cell(&value);
        res_digits[2 * i] = (NumericDigit) (value / NBASE);
        res_digits[2 * i + 1] = (NumericDigit) (value % NBASE);
    }
    Assert(carry == 0);
    pfree(dividend);

    set_result_digits(result, buf, rn, res_weight, res_sign, rscale);
    if (round)
        round_var(result, rscale);
    else
        trunc_var(result, rscale);
    strip_var(result);
}

void
div_var_int(const NumericVar *var, int32 ival, int ival_weight, NumericVar *result,
            int rscale, bool round)
{
    if (ival == 0)
        division_by_zero_error();
    if (var->ndigits == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }

    int res_sign = (var->sign == NUMERIC_POS) == (ival > 0) ? NUMERIC_POS : NUMERIC_NEG;
    uint32 divisor = ival < 0 ? (uint32) (-(int64) ival) : (uint32) ival;
    int res_weight = var->weight - ival_weight;
    int res_ndigits = res_weight + 1 + (rscale + DEC_DIGITS - 1) / DEC_DIGITS;
    if (res_ndigits < 1)
        res_ndigits = 1;
    if (round)
        res_ndigits++;

    NumericDigit *buf = digit_buffer_alloc(res_ndigits);
    NumericDigit *res_digits = buf + 1;
    const NumericDigit *digits = var->digits;
    int ndigits = var->ndigits;

    /* 32 bits hold carry * 10000 + 9999 while the divisor is at most 429,496. */
    if (divisor <= UINT32_MAX / NBASE) {
        uint32 carry = 0;
        for (int i = 0; i < res_ndigits; i++) {
            carry = carry * NBASE + (i < ndigits ? (uint32) digits[i] : 0);
            res_digits[i] = (NumericDigit) (carry / divisor);
            carry %= divisor;
        }
    } else {
        uint64 carry = 0;
        for (int i = 0; i < res_ndigits; i++) {
            carry = carry * NBASE + (i < ndigits ? (uint64) digits[i] : 0);
            res_digits[i] = (NumericDigit) (carry / divisor);
            carry %= divisor;
        }
    }

    set_result_digits(result, buf, res_ndigits, res_weight, res_sign, rscale);
    if (round)
        round_var(result, rscale);
    else
        trunc_var(result, rscale);
    strip_var(result);
}

void
divmod_var(const NumericVar *var1, const NumericVar *var2, NumericVar *quot, NumericVar *rem)
{
    NumericVar q;
    NumericVar r;
    init_var(&q);
    init_var(&r);

    /* An approximate quotient, corrected by whole steps until the remainder fits. */
    div_var(var1, var2, &q, 0, false, false);
    mul_var(var2, &q, &r, var2->dscale);
    sub_var(var1, &r, &r);

    bool same_signs = var1->sign == var2->sign;
    while (r.ndigits != 0 && r.sign != var1->sign) {
        if (same_signs) {
            sub_var(&q, &const_one, &q);
            add_var(&r, var2, &r);
        } else {
            add_var(&q, &const_one, &q);
            sub_var(&r, var2, &r);
        }
    }
    while (cmp_abs_var(&r, var2) >= 0) {
        if (same_signs) {
            add_var(&q, &const_one, &q);
            sub_var(&r, var2, &r);
        } else {
            sub_var(&q, &const_one, &q);
            add_var(&r, var2, &r);
        }
    }

    copy_var(&q, quot);
    copy_var(&r, rem);
    free_var(&q);
    free_var(&r);
}

void
mod_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    NumericVar quotient;
    init_var(&quotient);

    div_var(var1, var2, &quotient, 0, false, true);
    mul_var(var2, &quotient, &quotient, var2->dscale);
    sub_var(var1, &quotient, result);
    free_var(&quotient);
}

void
gcd_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    int res_dscale = Max(var1->dscale, var2->dscale);

    if (cmp_abs_var(var1, var2) < 0) {
        const NumericVar *swap = var1;
        var1 = var2;
        var2 = swap;
    }
    if (cmp_abs_var(var1, var2) == 0 || var2->ndigits == 0) {
        copy_var(var1, result);
        result->sign = NUMERIC_POS;
        result->dscale = res_dscale;
        return;
    }

    NumericVar larger;
    NumericVar smaller;
    NumericVar remainder;
    init_var(&larger);
    init_var(&smaller);
    init_var(&remainder);
    copy_var(var1, &larger);
    copy_var(var2, &smaller);
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        mod_var(&larger, &smaller, &remainder);
        if (remainder.ndigits == 0)
            break;
        copy_var(&smaller, &larger);
        copy_var(&remainder, &smaller);
    }
    copy_var(&smaller, result);
    result->sign = NUMERIC_POS;
    result->dscale = res_dscale;
    free_var(&larger);
    free_var(&smaller);
    free_var(&remainder);
}

int
choose_div_scale(const NumericVar *var1, const NumericVar *var2)
{
    /* The weight and value of each operand's first nonzero digit (0 for zero). */
    int weight1 = 0;
    int firstdigit1 = 0;
    for (int i = 0; i < var1->ndigits; i++) {
        firstdigit1 = var1->digits[i];
        if (firstdigit1 != 0) {
            weight1 = var1->weight - i;
            break;
        }
    }
    int weight2 = 0;
    int firstdigit2 = 0;
    for (int i = 0; i < var2->ndigits; i++) {
        firstdigit2 = var2->digits[i];
        if (firstdigit2 != 0) {
            weight2 = var2->weight - i;
            break;
        }
    }

    /* At least NUMERIC_MIN_SIG_DIGITS significant digits, and no fewer places than given. */
    int qweight = weight1 - weight2;
    if (firstdigit1 <= firstdigit2)
        qweight--;
    int rscale = NUMERIC_MIN_SIG_DIGITS - qweight * DEC_DIGITS;
    rscale = Max(rscale, var1->dscale);
    rscale = Max(rscale, var2->dscale);
    rscale = Max(rscale, NUMERIC_MIN_DISPLAY_SCALE);
    rscale = Min(rscale, NUMERIC_MAX_DISPLAY_SCALE);
    return rscale;
}

/* ----------------------------------------------------------------
 * Rounding and truncation
 * ----------------------------------------------------------------
 */
void
round_var(NumericVar *var, int rscale)
{
    var->dscale = rscale;

    /* Decimal digits to keep, counted from the first base digit's first decimal place. */
    int di = (var->weight + 1) * DEC_DIGITS + rscale;
    if (di < 0) {
        var->ndigits = 0;
        var->weight = 0;
        var->sign = NUMERIC_POS;
        return;
    }
    int ndigits = (di + DEC_DIGITS - 1) / DEC_DIGITS;
    di %= DEC_DIGITS;
    if (!(ndigits < var->ndigits || (ndigits == var->ndigits && di > 0)))
        return;

    NumericDigit *digits = var->digits;
    int carry;
    var->ndigits = ndigits;
    if (di == 0) {
        carry = digits[ndigits] >= HALF_NBASE ? 1 : 0;
    } else {
        ndigits--;
        int power = round_powers[di];
        int extra = digits[ndigits] % power;
        digits[ndigits] = (NumericDigit) (digits[ndigits] - extra);
        carry = 0;
        if (extra >= power / 2) {
            int raised = digits[ndigits] + power;
            if (raised >= NBASE) {
                raised -= NBASE;
                carry = 1;
            }
            digits[ndigits] = (NumericDigit) raised;
        }
    }
    while (carry != 0 && ndigits > 0) {
        ndigits--;
        carry += digits[ndigits];
        if (carry >= NBASE) {
            digits[ndigits] = (NumericDigit) (carry - NBASE);
            carry = 1;
        } else {
            digits[ndigits] = (NumericDigit) carry;
            carry = 0;
        }
    }
    if (carry != 0) {
        /* The spare slot before the digits takes the carry. */
        Assert(var->buf != nullptr && var->digits > var->buf);
        var->digits--;
        var->digits[0] = 1;
        var->ndigits++;
        var->weight++;
    }
}

void
trunc_var(NumericVar *var, int rscale)
{
    var->dscale = rscale;

    int di = (var->weight + 1) * DEC_DIGITS + rscale;
    if (di <= 0) {
        var->ndigits = 0;
        var->weight = 0;
        var->sign = NUMERIC_POS;
        return;
    }
    int ndigits = (di + DEC_DIGITS - 1) / DEC_DIGITS;
    /* The last kept digit is cut even when no whole digit is dropped. */
    if (ndigits > var->ndigits)
        return;
    var->ndigits = ndigits;
    di %= DEC_DIGITS;
    if (di > 0) {
        NumericDigit *last = &var->digits[ndigits - 1];
        *last = (NumericDigit) (*last - *last % round_powers[di]);
    }
}

void
ceil_var(const NumericVar *var, NumericVar *result)
{
    NumericVar truncated;
    init_var(&truncated);
    copy_var(var, &truncated);
    trunc_var(&truncated, 0);
    if (var->sign == NUMERIC_POS && cmp_var(var, &truncated) != 0)
        add_var(&truncated, &const_one, &truncated);
    copy_var(&truncated, result);
    free_var(&truncated);
}

void
floor_var(const NumericVar *var, NumericVar *result)
{
    NumericVar truncated;
    init_var(&truncated);
    copy_var(var, &truncated);
    trunc_var(&truncated, 0);
    if (var->sign == NUMERIC_NEG && cmp_var(var, &truncated) != 0)
        sub_var(&truncated, &const_one, &truncated);
    copy_var(&truncated, result);
    free_var(&truncated);
}

/* ----------------------------------------------------------------
 * Conversions between working variables, integers and doubles
 * ----------------------------------------------------------------
 */
void
int64_to_numericvar(int64 val, NumericVar *var)
{
    /* 2^64 has 20 decimal digits: five base digits. */
    alloc_var(var, 5);
    var->dscale = 0;
    uint64 magnitude;
    if (val < 0) {
        var->sign = NUMERIC_NEG;
        magnitude = UINT64CONST(0) - (uint64) val;
    } else {
        var->sign = NUMERIC_POS;
        magnitude = (uint64) val;
    }
    if (magnitude == 0) {
        var->ndigits = 0;
        var->weight = 0;
        return;
    }
    NumericDigit *position = var->digits + 5;
    int ndigits = 0;
    do {
        position--;
        ndigits++;
        uint64 next = magnitude / NBASE;
        *position = (NumericDigit) (magnitude - next * NBASE);
        magnitude = next;
    } while (magnitude != 0);
    var->digits = position;
    var->ndigits = ndigits;
    var->weight = ndigits - 1;
}

bool
numericvar_to_int64(const NumericVar *var, int64 *result)
{
    NumericVar rounded;
    init_var(&rounded);
    copy_var(var, &rounded);
    round_var(&rounded, 0);
    strip_var(&rounded);

    bool ok = true;
    if (rounded.ndigits == 0) {
        *result = 0;
    } else {
        /* Accumulated as a negative number, which reaches the most negative value. */
        int64 value = -(int64) rounded.digits[0];
        for (int i = 1; ok && i <= rounded.weight; i++) {
            if (qz_mul_s64_overflow(value, NBASE, &value))
                ok = false;
            else if (i < rounded.ndigits &&
                     qz_sub_s64_overflow(value, rounded.digits[i], &value))
                ok = false;
        }
        if (ok && rounded.sign == NUMERIC_POS) {
            if (value == QZ_INT64_MIN)
                ok = false;
            else
                value = -value;
        }
        if (ok)
            *result = value;
    }
    free_var(&rounded);
    return ok;
}

bool
numericvar_to_int32(const NumericVar *var, int32 *result)
{
    int64 value;
    if (!numericvar_to_int64(var, &value) || value < QZ_INT32_MIN || value > QZ_INT32_MAX)
        return false;
    *result = (int32) value;
    return true;
}

bool
numericvar_to_uint64(const NumericVar *var, uint64 *result)
{
    NumericVar rounded;
    init_var(&rounded);
    copy_var(var, &rounded);
    round_var(&rounded, 0);
    strip_var(&rounded);

    bool ok = true;
    if (rounded.ndigits == 0) {
        *result = 0;
    } else if (rounded.sign == NUMERIC_NEG) {
        ok = false;
    } else {
        uint64 value = (uint64) rounded.digits[0];
        for (int i = 1; ok && i <= rounded.weight; i++) {
            if (qz_mul_u64_overflow(value, NBASE, &value))
                ok = false;
            else if (i < rounded.ndigits &&
                     qz_add_u64_overflow(value, (uint64) rounded.digits[i], &value))
                ok = false;
        }
        if (ok)
            *result = value;
    }
    free_var(&rounded);
    return ok;
}

double
numericvar_to_double_no_overflow(const NumericVar *var)
{
    char *text = var_to_text(var);
    char *end;
    double value = strtod(text, &end);

    if (*end != '\0')
        ereport(ERROR, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", "double precision", text));
    pfree(text);
    return value;
}

void
var_power_of_ten(int exp, NumericVar *result)
{
    alloc_var(result, 1);
    result->sign = NUMERIC_POS;
    result->dscale = exp < 0 ? -exp : 0;
    int weight = exp >= 0 ? exp / DEC_DIGITS : (exp + 1) / DEC_DIGITS - 1;
    result->weight = weight;
    result->digits[0] = (NumericDigit) pow10_table[exp - DEC_DIGITS * weight];
}

Numeric
int64_to_numeric(int64 val)
{
    NumericVar var;
    init_var(&var);
    int64_to_numericvar(val, &var);
    Numeric result = make_result(&var);
    free_var(&var);
    return result;
}

Numeric
int64_div_fast_to_numeric(int64 val1, int log10val2)
{
    NumericVar var;
    init_var(&var);
    int rscale = Max(log10val2, 0);
    int weight_shift = log10val2 / DEC_DIGITS;
    int partial = log10val2 % DEC_DIGITS;
    if (partial < 0) {
        partial += DEC_DIGITS;
        weight_shift--;
    }

    /* Align the value so that dividing by 10^log10val2 only moves whole base digits. */
    if (partial > 0) {
        int64 factor = pow10_table[DEC_DIGITS - partial];
        int64 scaled;
        if (unlikely(qz_mul_s64_overflow(val1, factor, &scaled))) {
            NumericVar factor_var;
            init_var(&factor_var);
            int64_to_numericvar(factor, &factor_var);
            int64_to_numericvar(val1, &var);
            mul_var(&var, &factor_var, &var, 0);
            free_var(&factor_var);
        } else {
            int64_to_numericvar(scaled, &var);
        }
        weight_shift++;
    } else {
        int64_to_numericvar(val1, &var);
    }
    var.weight -= weight_shift;
    var.dscale = rscale;
    Numeric result = make_result(&var);
    free_var(&var);
    return result;
}

/* ----------------------------------------------------------------
 * Text input
 * ----------------------------------------------------------------
 */
static inline bool
is_decimal_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* Records the syntax error of numeric input; false. */
static bool
numeric_syntax_error(const char *str, Node *escontext)
{
    ereturn(escontext, false, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
            errmsg("invalid input syntax for type %s: \"%s\"", "numeric", str));
}

static bool
numeric_overflow_soft(Node *escontext)
{
    ereturn(escontext, false, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
            errmsg("value overflows numeric format"));
}

bool
set_var_from_str(const char *str, const char *cp, NumericVar *dest, const char **endptr,
                 Node *escontext)
{
    bool have_point = false;
    int sign = NUMERIC_POS;
    int dweight = -1;
    int dscale = 0;

    if (*cp == '+') {
        cp++;
    } else if (*cp == '-') {
        sign = NUMERIC_NEG;
        cp++;
    }
    if (*cp == '.') {
        have_point = true;
        cp++;
    }
    if (!is_decimal_digit(*cp))
        return numeric_syntax_error(str, escontext);

    /*
     * The decimal digits, one byte each, after four zero bytes (the first base digit may
     * need up to three leading zeros) and with room for three trailing ones.
     */
    size_t remaining = strlen(cp);
    unsigned char local_digits[64];
    unsigned char *decdigits = remaining + 8 <= sizeof(local_digits)
                                   ? local_digits
                                   : (unsigned char *) palloc(remaining + 8);
    memset(decdigits, 0, 4);
    int count = 4;
    while (*cp != '\0') {
        if (is_decimal_digit(*cp)) {
            decdigits[count++] = (unsigned char) (*cp++ - '0');
            if (have_point)
                dscale++;
            else
                dweight++;
        } else if (*cp == '.') {
            if (have_point)
                return numeric_syntax_error(str, escontext);
            have_point = true;
            cp++;
            if (*cp == '_')
                return numeric_syntax_error(str, escontext);
        } else if (*cp == '_') {
            cp++;
            if (!is_decimal_digit(*cp))
                return numeric_syntax_error(str, escontext);
        } else {
            break;
        }
    }
    int ddigits = count - 4;
    decdigits[count] = decdigits[count + 1] = decdigits[count + 2] = 0;

    if (*cp == 'e' || *cp == 'E') {
        int64 exponent = 0;
        bool negative = false;
        cp++;
        if (*cp == '+') {
            cp++;
        } else if (*cp == '-') {
            negative = true;
            cp++;
        }
        if (!is_decimal_digit(*cp))
            return numeric_syntax_error(str, escontext);
        while (*cp != '\0') {
            if (is_decimal_digit(*cp)) {
                exponent = exponent * 10 + (*cp++ - '0');
                if (exponent > 0x3FFFFFFF)
                    return numeric_overflow_soft(escontext);
            } else if (*cp == '_') {
                cp++;
                if (!is_decimal_digit(*cp))
                    return numeric_syntax_error(str, escontext);
            } else {
                break;
            }
        }
        if (negative)
            exponent = -exponent;
        dweight += (int) exponent;
        dscale -= (int) exponent;
        if (dscale < 0)
            dscale = 0;
    }

    /* Base-10000 digits: offset zero decimals align the first given digit in its group. */
    int weight;
    if (dweight >= 0)
        weight = (dweight + 1 + DEC_DIGITS - 1) / DEC_DIGITS - 1;
    else
        weight = -((-dweight - 1) / DEC_DIGITS + 1);
    int offset = (weight + 1) * DEC_DIGITS - (dweight + 1);
    int ndigits = (ddigits + offset + DEC_DIGITS - 1) / DEC_DIGITS;

    alloc_var(dest, ndigits);
    dest->sign = sign;
    dest->weight = weight;
    dest->dscale = dscale;
    const unsigned char *source = decdigits + DEC_DIGITS - offset;
    for (int i = 0; i < ndigits; i++, source += DEC_DIGITS)
        dest->digits[i] =
            (NumericDigit) (((source[0] * 10 + source[1]) * 10 + source[2]) * 10 + source[3]);
    if (decdigits != local_digits)
        pfree(decdigits);
    strip_var(dest);
    *endptr = cp;
    return true;
}

int
hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* The value of c as a digit of base 16, 8 or 2, or -1. */
static inline int
digit_of_base(char c, int base)
{
    int value = hex_digit_value(c);
    return value < base ? value : -1;
}

/* dest := dest * multiplier + value, refusing a value beyond the largest weight. */
static bool
flush_digit_group(NumericVar *dest, int64 multiplier, int64 value, Node *escontext)
{
    NumericVar group;
    init_var(&group);
    int64_to_numericvar(multiplier, &group);
    mul_var(dest, &group, dest, 0);
    int64_to_numericvar(value, &group);
    add_var(dest, &group, dest);
    free_var(&group);
    if (dest->weight > NUMERIC_WEIGHT_MAX)
        return numeric_overflow_soft(escontext);
    return true;
}

bool
set_var_from_non_decimal_integer_str(const char *str, const char *cp, int sign, int base,
                                     NumericVar *dest, const char **endptr, Node *escontext)
{
    /* Digits gather in 64-bit groups; a full group is folded into dest. */
    int64 group_limit = QZ_INT64_MAX / base;
    int64 value = 0;
    int64 multiplier = 1;
    int digits_seen = 0;

    zero_var(dest);
    dest->dscale = 0;
    for (;;) {
        int digit = digit_of_base(*cp, base);
        if (digit >= 0) {
            if (multiplier > group_limit) {
                if (!flush_digit_group(dest, multiplier, value, escontext))
                    return false;
                value = 0;
                multiplier = 1;
            }
            value = value * base + digit;
            multiplier *= base;
            digits_seen++;
            cp++;
        } else if (*cp == '_') {
            cp++;
            if (digit_of_base(*cp, base) < 0)
                return numeric_syntax_error(str, escontext);
        } else {
            break;
        }
    }
    if (digits_seen == 0)
        return numeric_syntax_error(str, escontext);
    if (!flush_digit_group(dest, multiplier, value, escontext))
        return false;
    if (dest->ndigits > 0)
        dest->sign = sign;
    dest->dscale = 0;
    *endptr = cp;
    return true;
}

static inline const char *
skip_white_space(const char *cp)
{
    while (*cp != '\0' && isspace((unsigned char) *cp))
        cp++;
    return cp;
}

Datum
numeric_in(QZ_FUNCTION_ARGS)
{
    char *str = QZ_GETARG_CSTRING(0);
    int32 typmod = QZ_GETARG_INT32(2);
    Node *escontext = fcinfo->context;

    const char *cp = skip_white_space(str);
    const char *number_start = cp;
    int sign = NUMERIC_POS;
    if (*cp == '+') {
        cp++;
    } else if (*cp == '-') {
        sign = NUMERIC_NEG;
        cp++;
    }

    if (!is_decimal_digit(*cp) && *cp != '.') {
        /* A special word; NaN takes no sign. */
        const NumericVar *special;
        if (strncasecmp(number_start, "NaN", 3) == 0) {
            special = &const_nan;
            cp = number_start + 3;
        } else if (strncasecmp(cp, "Infinity", 8) == 0) {
            special = sign == NUMERIC_POS ? &const_pinf : &const_ninf;
            cp += 8;
        } else if (strncasecmp(cp, "inf", 3) == 0) {
            special = sign == NUMERIC_POS ? &const_pinf : &const_ninf;
            cp += 3;
        } else {
            numeric_syntax_error(str, escontext);
            return (Datum) 0;
        }
        if (*skip_white_space(cp) != '\0') {
            numeric_syntax_error(str, escontext);
            return (Datum) 0;
        }
        Numeric result = make_result(special);
        if (!apply_typmod_special(result, typmod, escontext))
            return (Datum) 0;
        QZ_RETURN_NUMERIC(result);
    }

    NumericVar value;
    init_var(&value);
    const char *end;
    int base = 10;
    if (cp[0] == '0' && (cp[1] == 'x' || cp[1] == 'X'))
        base = 16;
    else if (cp[0] == '0' && (cp[1] == 'o' || cp[1] == 'O'))
        base = 8;
    else if (cp[0] == '0' && (cp[1] == 'b' || cp[1] == 'B'))
        base = 2;
    bool parsed;
    if (base == 10) {
        parsed = set_var_from_str(str, cp, &value, &end, escontext);
        if (parsed && value.ndigits > 0)
            value.sign = sign;
    } else {
        parsed = set_var_from_non_decimal_integer_str(str, cp + 2, sign, base, &value, &end,
                                                      escontext);
    }
    if (!parsed)
        return (Datum) 0;
    if (*skip_white_space(end) != '\0') {
        numeric_syntax_error(str, escontext);
        return (Datum) 0;
    }
    if (!apply_typmod(&value, typmod, escontext))
        return (Datum) 0;

    bool overflow = false;
    Numeric result = make_result_opt_error(&value, &overflow);
    free_var(&value);
    if (overflow) {
        numeric_overflow_soft(escontext);
        return (Datum) 0;
    }
    QZ_RETURN_NUMERIC(result);
}

/* ----------------------------------------------------------------
 * Text output
 * ----------------------------------------------------------------
 */

/* Four decimal digits of a base digit, leading zeros included. */
static inline char *
write_base_digit(char *cp, NumericDigit digit)
{
    cp = qz_ultostr_zeropad(cp, (uint32) (digit / 100), 2);
    return qz_ultostr_zeropad(cp, (uint32) (digit % 100), 2);
}

char *
var_to_text(const NumericVar *var)
{
    int dscale = var->dscale;
    int size = dscale + Max((var->weight + 1) * DEC_DIGITS, 1) + 6;
    char *str = (char *) palloc(size);
    char *cp = str;

    if (var->sign == NUMERIC_NEG)
        *cp++ = '-';

    int position;
    if (var->weight < 0) {
        *cp++ = '0';
        position = var->weight + 1;
    } else {
        for (position = 0; position <= var->weight; position++) {
            NumericDigit digit = position < var->ndigits ? var->digits[position] : 0;
            /* The first group drops its leading zeros, keeping its last decimal digit. */
            if (position == 0)
                cp = qz_ultostr(cp, (uint32) digit);
            else
                cp = write_base_digit(cp, digit);
        }
    }

    if (dscale > 0) {
        *cp++ = '.';
        char *end = cp + dscale;
        /* Groups past dscale are written and then cut off: never rounded. */
        for (int written = 0; written < dscale; written += DEC_DIGITS, position++) {
            NumericDigit digit =
                position >= 0 && position < var->ndigits ? var->digits[position] : 0;
            cp = write_base_digit(cp, digit);
        }
        cp = end;
    }
    *cp = '\0';
    return str;
}

char *
var_to_text_sci(const NumericVar *var, int rscale)
{
    if (rscale < 0)
        rscale = 0;

    int exponent = 0;
    if (var->ndigits > 0) {
        NumericDigit first = var->digits[0];
        int first_digits = first >= 1000 ? 4 : first >= 100 ? 3 : first >= 10 ? 2 : 1;
        exponent = first_digits - 1 + var->weight * DEC_DIGITS;
    }

    NumericVar power;
    NumericVar significand;
    init_var(&power);
    init_var(&significand);
    var_power_of_ten(exponent, &power);
    div_var(var, &power, &significand, rscale, true, true);
    char *significand_text = var_to_text(&significand);
    free_var(&power);
    free_var(&significand);

    size_t length = strlen(significand_text) + 13;
    char *str = (char *) palloc(length);
    qz_snprintf(str, length, "%se%+03d", significand_text, exponent);
    pfree(significand_text);
    return str;
}

/* The text of a special value, or null for a finite one. */
static const char *
special_text(Numeric num)
{
    if (numeric_is_nan(num))
        return "NaN";
    if (numeric_is_pinf(num))
        return "Infinity";
    if (numeric_is_ninf(num))
        return "-Infinity";
    return nullptr;
}

Datum
numeric_out(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num))
        QZ_RETURN_CSTRING(pstrdup(special_text(num)));
    NumericVar var;
    var_from_stored(num, &var);
    QZ_RETURN_CSTRING(var_to_text(&var));
}

char *
numeric_out_sci(Numeric num, int scale)
{
    if (numeric_is_special(num))
        return pstrdup(special_text(num));
    NumericVar var;
    var_from_stored(num, &var);
    return var_to_text_sci(&var, scale);
}

char *
numeric_normalize(Numeric num)
{
    if (numeric_is_special(num))
        return pstrdup(special_text(num));
    NumericVar var;
    var_from_stored(num, &var);
    char *str = var_to_text(&var);
    if (strchr(str, '.') != nullptr) {
        size_t last = strlen(str) - 1;
        while (str[last] == '0')
            last--;
        if (str[last] == '.')
            last--;
        str[last + 1] = '\0';
    }
    return str;
}

/* ----------------------------------------------------------------
 * Binary input and output
 * ----------------------------------------------------------------
 */
Datum
numeric_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    int32 typmod = QZ_GETARG_INT32(2);
    NumericVar value;
    init_var(&value);

    int ndigits = (int) (uint16) zk_getmsgint(buf, sizeof(uint16));
    alloc_var(&value, ndigits);
    value.weight = (int16) zk_getmsgint(buf, sizeof(int16));
    value.sign = (int) (uint16) zk_getmsgint(buf, sizeof(uint16));
    if (!(value.sign == NUMERIC_POS || value.sign == NUMERIC_NEG || value.sign == NUMERIC_NAN ||
          value.sign == NUMERIC_PINF || value.sign == NUMERIC_NINF))
        ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                errmsg("invalid sign in external \"numeric\" value"));
    value.dscale = (int) (uint16) zk_getmsgint(buf, sizeof(uint16));
    if ((value.dscale & NUMERIC_DSCALE_MASK) != value.dscale)
        ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                errmsg("invalid scale in external \"numeric\" value"));
    for (int i = 0; i < ndigits; i++) {
        int digit = (int16) zk_getmsgint(buf, sizeof(NumericDigit));
        if (digit < 0 || digit >= NBASE)
            ereport(ERROR, errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                    errmsg("invalid digit in external \"numeric\" value"));
        value.digits[i] = (NumericDigit) digit;
    }

    Numeric result;
    if ((value.sign & NUMERIC_SIGN_MASK) == NUMERIC_SPECIAL) {
        result = make_result(&value);
        (void) apply_typmod_special(result, typmod, nullptr);
    } else {
        /* Digits hidden by the display scale are dropped, not rounded. */
        trunc_var(&value, value.dscale);
        (void) apply_typmod(&value, typmod, nullptr);
        result = make_result(&value);
    }
    free_var(&value);
    QZ_RETURN_NUMERIC(result);
}

Datum
numeric_send(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);
    NumericVar var;
    StringInfoData buf;

    var_from_stored(num, &var);
    zk_begintypsend(&buf);
    zk_sendint16(&buf, (uint16) var.ndigits);
    zk_sendint16(&buf, (uint16) var.weight);
    zk_sendint16(&buf, (uint16) var.sign);
    zk_sendint16(&buf, (uint16) var.dscale);
    for (int i = 0; i < var.ndigits; i++)
        zk_sendint16(&buf, (uint16) var.digits[i]);
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Comparison of stored values
 * ----------------------------------------------------------------
 */

/* The order: -Infinity < finite values < +Infinity < NaN, all NaNs equal. */
int
cmp_numeric_values(Numeric num1, Numeric num2)
{
    if (numeric_is_special(num1)) {
        if (numeric_is_nan(num1))
            return numeric_is_nan(num2) ? 0 : 1;
        if (numeric_is_pinf(num1)) {
            if (numeric_is_nan(num2))
                return -1;
            return numeric_is_pinf(num2) ? 0 : 1;
        }
        return numeric_is_ninf(num2) ? 0 : -1;
    }
    if (numeric_is_special(num2))
        return numeric_is_ninf(num2) ? 1 : -1;
    return cmp_var_digits(numeric_digits(num1), numeric_ndigits(num1), numeric_weight(num1),
                          numeric_sign_word(num1), numeric_digits(num2), numeric_ndigits(num2),
                          numeric_weight(num2), numeric_sign_word(num2));
}

/* Compares the two arguments, releasing detoasted copies. */
static int
compare_arguments(FunctionCallRecord *fcinfo)
{
    Numeric num1 = QZ_GETARG_NUMERIC(0);
    Numeric num2 = QZ_GETARG_NUMERIC(1);
    int result = cmp_numeric_values(num1, num2);

    QZ_FREE_IF_COPY(num1, 0);
    QZ_FREE_IF_COPY(num2, 1);
    return result;
}

Datum
numeric_cmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(compare_arguments(fcinfo));
}

Datum
numeric_eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(compare_arguments(fcinfo) == 0);
}

Datum
numeric_ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(compare_arguments(fcinfo) != 0);
}

Datum
numeric_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(compare_arguments(fcinfo) < 0);
}

Datum
numeric_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(compare_arguments(fcinfo) <= 0);
}

Datum
numeric_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(compare_arguments(fcinfo) > 0);
}

Datum
numeric_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(compare_arguments(fcinfo) >= 0);
}

Datum
numeric_larger(QZ_FUNCTION_ARGS)
{
    Numeric num1 = QZ_GETARG_NUMERIC(0);
    Numeric num2 = QZ_GETARG_NUMERIC(1);

    QZ_RETURN_NUMERIC(cmp_numeric_values(num1, num2) > 0 ? num1 : num2);
}

Datum
numeric_smaller(QZ_FUNCTION_ARGS)
{
    Numeric num1 = QZ_GETARG_NUMERIC(0);
    Numeric num2 = QZ_GETARG_NUMERIC(1);

    QZ_RETURN_NUMERIC(cmp_numeric_values(num1, num2) < 0 ? num1 : num2);
}

/* ----------------------------------------------------------------
 * Sort support, abbreviated keys and hashing
 *
 * An abbreviated key packs the weight and the first four base digits of a value into a
 * signed 64-bit word whose order is the reverse of the values' order: the key of a positive
 * value is negated, so larger magnitudes give smaller keys, and the comparator below inverts
 * the integer comparison. Values that tie on their keys are settled by the full comparator.
 * ----------------------------------------------------------------
 */

/* Fixed keys of the special values; a smaller key sorts later. */
static const int64 NUMERIC_ABBREV_NAN = QZ_INT64_MIN;
static const int64 NUMERIC_ABBREV_PINF = QZ_INT64_MIN + 1;
static const int64 NUMERIC_ABBREV_NINF = QZ_INT64_MAX;

/* Weights whose keys keep the digits: w + 44 fills the 7 bits below the sign bit. */
static const int NUMERIC_ABBREV_WEIGHT_BIAS = 44;
static const int NUMERIC_ABBREV_WEIGHT_TOP = 83;

/* Values and estimated distinct keys that decide whether abbreviation pays off. */
static const int64 NUMERIC_ABBREV_MIN_VALUES = 10000;
static const double NUMERIC_ABBREV_ENOUGH_DISTINCT = 100000.0;

typedef struct NumericAbbrevState
{
    /*
     * Holds a value that arrives with a 1-byte header, re-headered with a 4-byte one: the
     * largest such value (127 bytes) plus the longer header, so no allocation per value.
     */
    char *buf;
    int64 input_count;         /* values converted so far */
    bool estimating;           /* the distinct-key estimate is still being fed */
    hyperLogLogState abbr_card; /* distinct keys seen */
} NumericAbbrevState;

static int
numeric_full_cmp(Datum x, Datum y, SortSupport ssup)
{
    (void) ssup;
    Numeric nx = DatumGetNumeric(x);
    Numeric ny = DatumGetNumeric(y);
    int result = cmp_numeric_values(nx, ny);

    if ((void *) nx != DatumGetPointer(x))
        pfree(nx);
    if ((void *) ny != DatumGetPointer(y))
        pfree(ny);
    return result;
}

/* Keys compare in reverse: the smaller key sorts later. */
static int
numeric_abbrev_cmp(Datum x, Datum y, SortSupport ssup)
{
    (void) ssup;
    int64 a = DatumGetInt64(x);
    int64 b = DatumGetInt64(y);

    if (a < b)
        return 1;
    if (a > b)
        return -1;
    return 0;
}

static int64
numeric_abbrev_convert_var(const NumericVar *var, NumericAbbrevState *state)
{
    int ndigits = var->ndigits;
    int weight = var->weight;
    int64 key;

    if (ndigits == 0 || weight < -NUMERIC_ABBREV_WEIGHT_BIAS) {
        key = 0;
    } else if (weight > NUMERIC_ABBREV_WEIGHT_TOP) {
        key = QZ_INT64_MAX;
    } else {
        /* Each base digit is below 10000 < 2^14. */
        key = (int64) (weight + NUMERIC_ABBREV_WEIGHT_BIAS) << 56;
        const int shifts[4] = {42, 28, 14, 0};
        for (int i = 0; i < 4 && i < ndigits; i++)
            key |= (int64) var->digits[i] << shifts[i];
    }
    if (var->sign == NUMERIC_POS)
        key = -key;

    if (state->estimating) {
        uint32 folded = (uint32) key ^ (uint32) ((uint64) key >> 32);
        addHyperLogLog(&state->abbr_card, hash_bytes_uint32(folded));
    }
    return key;
}

static Datum
numeric_abbrev_convert(Datum original, SortSupport ssup)
{
    NumericAbbrevState *state = (NumericAbbrevState *) ssup->extra;
    struct varlena *stored = QZ_DETOAST_DATUM_PACKED(original);
    Numeric value;

    state->input_count += 1;
    if (VARATT_IS_SHORT(stored)) {
        Size payload = VARSIZE_SHORT(stored) - VARHDRSZ_SHORT;
        SET_VARSIZE(state->buf, VARHDRSZ + payload);
        memcpy(VARDATA(state->buf), VARDATA_SHORT(stored), payload);
        value = (Numeric) state->buf;
    } else {
        value = (Numeric) stored;
    }

    int64 key;
    if (numeric_is_nan(value)) {
        key = NUMERIC_ABBREV_NAN;
    } else if (numeric_is_pinf(value)) {
        key = NUMERIC_ABBREV_PINF;
    } else if (numeric_is_ninf(value)) {
        key = NUMERIC_ABBREV_NINF;
    } else {
        NumericVar var;
        var_from_stored(value, &var);
        key = numeric_abbrev_convert_var(&var, state);
    }

    if ((void *) stored != DatumGetPointer(original))
        pfree(stored);
    return Int64GetDatum(key);
}

/*
 * Gives up abbreviation when the keys are far less distinct than the number of values
 * (about one distinct key per 10000 values); once plenty of distinct keys are seen the
 * estimate stops, since abbreviation then pays whatever follows.
 */
static bool
numeric_abbrev_abort(int memtupcount, SortSupport ssup)
{
    NumericAbbrevState *state = (NumericAbbrevState *) ssup->extra;

    if (memtupcount < NUMERIC_ABBREV_MIN_VALUES || state->input_count < NUMERIC_ABBREV_MIN_VALUES ||
        !state->estimating)
        return false;

    double abbr_card = estimateHyperLogLog(&state->abbr_card);
    if (abbr_card > NUMERIC_ABBREV_ENOUGH_DISTINCT) {
        if (trace_sort)
            elog(LOG,
                 "numeric_abbrev: estimation ends at cardinality %f after %lld values (%d rows)",
                 abbr_card, (long long) state->input_count, memtupcount);
        state->estimating = false;
        return false;
    }

    double threshold = (double) state->input_count / (double) NUMERIC_ABBREV_MIN_VALUES + 0.5;
    if (abbr_card < threshold) {
        if (trace_sort)
            elog(LOG,
                 "numeric_abbrev: aborting abbreviation at cardinality %f below threshold %f "
                 "after %lld values (%d rows)",
                 abbr_card, threshold, (long long) state->input_count, memtupcount);
        return true;
    }

    if (trace_sort)
        elog(LOG, "numeric_abbrev: cardinality %f after %lld values (%d rows)", abbr_card,
             (long long) state->input_count, memtupcount);
    return false;
}

Datum
numeric_sortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);

    ssup->comparator = numeric_full_cmp;
    if (!ssup->abbreviate)
        QZ_RETURN_VOID();

    MemoryContext old_context = MemoryContextSwitchTo(ssup->memoryContext);
    NumericAbbrevState *state = (NumericAbbrevState *) palloc(sizeof(NumericAbbrevState));
    state->buf = (char *) palloc(VARATT_SHORT_MAX + VARHDRSZ + 1);
    state->input_count = 0;
    state->estimating = true;
    initHyperLogLog(&state->abbr_card, 10);
    MemoryContextSwitchTo(old_context);

    ssup->extra = state;
    ssup->fullComparator = numeric_full_cmp;
    ssup->comparator = numeric_abbrev_cmp;
    ssup->abbreviationConverter = numeric_abbrev_convert;
    ssup->abbreviationAbort = numeric_abbrev_abort;
    QZ_RETURN_VOID();
}

/*
 * The digits that decide a finite value's hash: without leading and trailing zero digits,
 * so that equal values of different scale hash alike. False for zero.
 */
static bool
numeric_hashable_digits(Numeric key, const NumericDigit **digits, int *count, int *weight)
{
    const NumericDigit *first = numeric_digits(key);
    int ndigits = numeric_ndigits(key);
    int start = 0;
    int end = ndigits;

    *weight = numeric_weight(key);
    while (start < ndigits && first[start] == 0) {
        start++;
        (*weight)--;
    }
    if (start == ndigits)
        return false;
    while (end > start && first[end - 1] == 0)
        end--;
    *digits = first + start;
    *count = end - start;
    return true;
}

Datum
hash_numeric(QZ_FUNCTION_ARGS)
{
    Numeric key = QZ_GETARG_NUMERIC(0);
    uint32 result;

    const NumericDigit *digits;
    int count;
    int weight;
    if (numeric_is_special(key)) {
        result = 0;
    } else if (!numeric_hashable_digits(key, &digits, &count, &weight)) {
        result = 0xFFFFFFFF;
    } else {
        result = hash_bytes((const unsigned char *) digits, count * (int) sizeof(NumericDigit));
        result ^= (uint32) weight;
    }
    QZ_FREE_IF_COPY(key, 0);
    QZ_RETURN_UINT32(result);
}

Datum
hash_numeric_extended(QZ_FUNCTION_ARGS)
{
    Numeric key = QZ_GETARG_NUMERIC(0);
    uint64 seed = (uint64) QZ_GETARG_INT64(1);
    uint64 result;

    const NumericDigit *digits;
    int count;
    int weight;
    if (numeric_is_special(key)) {
        result = seed;
    } else if (!numeric_hashable_digits(key, &digits, &count, &weight)) {
        result = seed - 1;
    } else {
        result = hash_bytes_extended((const unsigned char *) digits,
                                     count * (int) sizeof(NumericDigit), seed);
        result ^= (uint64) (int64) weight;
    }
    QZ_FREE_IF_COPY(key, 0);
    QZ_RETURN_INT64((int64) result);
}

/* ----------------------------------------------------------------
 * Sign functions
 * ----------------------------------------------------------------
 */

/* -1, 0 or 1; never given NaN. */
static int
numeric_sign_value(Numeric num)
{
    if (numeric_is_special(num)) {
        Assert(!numeric_is_nan(num));
        return numeric_is_pinf(num) ? 1 : -1;
    }
    if (numeric_ndigits(num) == 0)
        return 0;
    return numeric_sign_word(num) == NUMERIC_NEG ? -1 : 1;
}

Datum
numeric_abs(QZ_FUNCTION_ARGS)
{
    Numeric result = copy_numeric(QZ_GETARG_NUMERIC(0));
    uint16 header = result->n_header;

    if (numeric_header_is_short(header) || (header & NUMERIC_SIGN_MASK) == NUMERIC_SPECIAL)
        result->n_header = (uint16) (header & ~NUMERIC_SHORT_SIGN_MASK);
    else
        result->n_header = (uint16) (NUMERIC_POS | (header & NUMERIC_DSCALE_MASK));
    QZ_RETURN_NUMERIC(result);
}

Datum
numeric_uminus(QZ_FUNCTION_ARGS)
{
    Numeric result = copy_numeric(QZ_GETARG_NUMERIC(0));
    uint16 header = result->n_header;

    if (numeric_is_nan(result) || (!numeric_is_special(result) && numeric_ndigits(result) == 0))
        QZ_RETURN_NUMERIC(result);
    if (numeric_header_is_two_bytes(header))
        result->n_header = (uint16) (header ^ NUMERIC_SHORT_SIGN_MASK);
    else
        result->n_header = (uint16) (((header & NUMERIC_SIGN_MASK) == NUMERIC_POS ? NUMERIC_NEG
                                                                                : NUMERIC_POS) |
                                     (header & NUMERIC_DSCALE_MASK));
    QZ_RETURN_NUMERIC(result);
}

Datum
numeric_uplus(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(copy_numeric(QZ_GETARG_NUMERIC(0)));
}

Datum
numeric_sign(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_nan(num))
        QZ_RETURN_NUMERIC(make_result(&const_nan));
    switch (numeric_sign_value(num)) {
        case 0:
            QZ_RETURN_NUMERIC(make_result(&const_zero));
        case 1:
            QZ_RETURN_NUMERIC(make_result(&const_one));
        default:
            QZ_RETURN_NUMERIC(make_result(&const_minus_one));
    }
}

/* ----------------------------------------------------------------
 * Arithmetic operators
 * ----------------------------------------------------------------
 */

/* Packs a finite result, frees it, and reports packing overflow through have_error. */
static Numeric
finish_result(NumericVar *result, bool *have_error)
{
    Numeric packed = make_result_opt_error(result, have_error);
    free_var(result);
    return packed;
}

static Numeric
infinity_of_sign(int sign)
{
    return make_result(sign > 0 ? &const_pinf : &const_ninf);
}

/* A zero divisor: the flag when there is one, else the error. */
static Numeric
zero_divisor(bool *have_error)
{
    if (have_error == nullptr)
        division_by_zero_error();
    *have_error = true;
    return nullptr;
}

static inline bool
var_is_zero_divisor(const NumericVar *var)
{
    return var->ndigits == 0 || var->digits[0] == 0;
}

Numeric
numeric_add_opt_error(Numeric num1, Numeric num2, bool *have_error)
{
    if (numeric_is_special(num1) || numeric_is_special(num2)) {
        if (numeric_is_nan(num1) || numeric_is_nan(num2))
            return make_result(&const_nan);
        if (numeric_is_inf(num1) && numeric_is_inf(num2) &&
            numeric_is_pinf(num1) != numeric_is_pinf(num2))
            return make_result(&const_nan);
        return infinity_of_sign(numeric_is_inf(num1) ? numeric_sign_value(num1)
                                                     : numeric_sign_value(num2));
    }
    NumericVar arg1, arg2, result;
    var_from_stored(num1, &arg1);
    var_from_stored(num2, &arg2);
    init_var(&result);
    add_var(&arg1, &arg2, &result);
    return finish_result(&result, have_error);
}

Numeric
numeric_sub_opt_error(Numeric num1, Numeric num2, bool *have_error)
{
    if (numeric_is_special(num1) || numeric_is_special(num2)) {
        if (numeric_is_nan(num1) || numeric_is_nan(num2))
            return make_result(&const_nan);
        if (numeric_is_inf(num1)) {
            if (numeric_header(num1) == numeric_header(num2))
                return make_result(&const_nan);
            return copy_numeric(num1);
        }
        return infinity_of_sign(-numeric_sign_value(num2));
    }
    NumericVar arg1, arg2, result;
    var_from_stored(num1, &arg1);
    var_from_stored(num2, &arg2);
    init_var(&result);
    sub_var(&arg1, &arg2, &result);
    return finish_result(&result, have_error);
}

Numeric
numeric_mul_opt_error(Numeric num1, Numeric num2, bool *have_error)
{
    if (numeric_is_special(num1) || numeric_is_special(num2)) {
        if (numeric_is_nan(num1) || numeric_is_nan(num2))
            return make_result(&const_nan);
        /* Infinity times zero has no value. */
        int product = numeric_sign_value(num1) * numeric_sign_value(num2);
        if (product == 0)
            return make_result(&const_nan);
        return infinity_of_sign(product);
    }
    NumericVar arg1, arg2, result;
    var_from_stored(num1, &arg1);
    var_from_stored(num2, &arg2);
    init_var(&result);
    /* The exact product; a scale beyond the stored maximum is rounded to it. */
    mul_var(&arg1, &arg2, &result, arg1.dscale + arg2.dscale);
    if (result.dscale > NUMERIC_DSCALE_MAX)
        round_var(&result, NUMERIC_DSCALE_MAX);
    return finish_result(&result, have_error);
}

Numeric
numeric_div_opt_error(Numeric num1, Numeric num2, bool *have_error)
{
    if (numeric_is_special(num1) || numeric_is_special(num2)) {
        if (numeric_is_nan(num1) || numeric_is_nan(num2))
            return make_result(&const_nan);
        if (numeric_is_inf(num1)) {
            if (numeric_is_inf(num2))
                return make_result(&const_nan);
            int divisor_sign = numeric_sign_value(num2);
            if (divisor_sign == 0)
                return zero_divisor(have_error);
            return infinity_of_sign(numeric_sign_value(num1) * divisor_sign);
        }
        return make_result(&const_zero);
    }
    NumericVar arg1, arg2, result;
    var_from_stored(num1, &arg1);
    var_from_stored(num2, &arg2);
    if (have_error != nullptr && var_is_zero_divisor(&arg2))
        return zero_divisor(have_error);
    init_var(&result);
    div_var(&arg1, &arg2, &result, choose_div_scale(&arg1, &arg2), true, true);
    return finish_result(&result, have_error);
}

Datum
numeric_add(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(numeric_add_opt_error(QZ_GETARG_NUMERIC(0), QZ_GETARG_NUMERIC(1), nullptr));
}

Datum
numeric_sub(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(numeric_sub_opt_error(QZ_GETARG_NUMERIC(0), QZ_GETARG_NUMERIC(1), nullptr));
}

Datum
numeric_mul(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(numeric_mul_opt_error(QZ_GETARG_NUMERIC(0), QZ_GETARG_NUMERIC(1), nullptr));
}

Datum
numeric_div(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(numeric_div_opt_error(QZ_GETARG_NUMERIC(0), QZ_GETARG_NUMERIC(1), nullptr));
}

/* The integer quotient, truncated toward zero. */
Datum
numeric_div_trunc(QZ_FUNCTION_ARGS)
{
    Numeric num1 = QZ_GETARG_NUMERIC(0);
    Numeric num2 = QZ_GETARG_NUMERIC(1);

    if (numeric_is_special(num1) || numeric_is_special(num2))
        QZ_RETURN_NUMERIC(numeric_div_opt_error(num1, num2, nullptr));
    NumericVar arg1, arg2, result;
    var_from_stored(num1, &arg1);
    var_from_stored(num2, &arg2);
    init_var(&result);
    div_var(&arg1, &arg2, &result, 0, false, true);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

Numeric
numeric_mod_opt_error(Numeric num1, Numeric num2, bool *have_error)
{
    if (numeric_is_special(num1) || numeric_is_special(num2)) {
        if (numeric_is_nan(num1) || numeric_is_nan(num2))
            return make_result(&const_nan);
        if (numeric_is_inf(num1)) {
            if (!numeric_is_special(num2) && numeric_sign_value(num2) == 0)
                return zero_divisor(have_error);
            return make_result(&const_nan);
        }
        return copy_numeric(num1);
    }
    NumericVar arg1, arg2, result;
    var_from_stored(num1, &arg1);
    var_from_stored(num2, &arg2);
    if (have_error != nullptr && var_is_zero_divisor(&arg2))
        return zero_divisor(have_error);
    init_var(&result);
    mod_var(&arg1, &arg2, &result);
    /* Only a zero divisor goes to the flag; the remainder is never larger than the input. */
    return finish_result(&result, nullptr);
}

Datum
numeric_mod(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(numeric_mod_opt_error(QZ_GETARG_NUMERIC(0), QZ_GETARG_NUMERIC(1), nullptr));
}

Datum
numeric_inc(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num))
        QZ_RETURN_NUMERIC(copy_numeric(num));
    NumericVar arg, result;
    var_from_stored(num, &arg);
    init_var(&result);
    add_var(&arg, &const_one, &result);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

/* ----------------------------------------------------------------
 * Rounding and scale
 * ----------------------------------------------------------------
 */
Datum
numeric_round(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);
    int32 scale = QZ_GETARG_INT32(1);

    if (numeric_is_special(num))
        QZ_RETURN_NUMERIC(copy_numeric(num));
    /* Beyond these bounds every value rounds the same way. */
    scale = Max(scale, -(NUMERIC_WEIGHT_MAX + 1) * DEC_DIGITS - 1);
    scale = Min(scale, NUMERIC_DSCALE_MAX);

    NumericVar arg;
    init_var(&arg);
    set_var_from_stored(num, &arg);
    round_var(&arg, scale);
    if (scale < 0)
        arg.dscale = 0;
    QZ_RETURN_NUMERIC(finish_result(&arg, nullptr));
}

Datum
numeric_trunc(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);
    int32 scale = QZ_GETARG_INT32(1);

    if (numeric_is_special(num))
        QZ_RETURN_NUMERIC(copy_numeric(num));
    scale = Max(scale, -(NUMERIC_WEIGHT_MAX + 1) * DEC_DIGITS);
    scale = Min(scale, NUMERIC_DSCALE_MAX);

    NumericVar arg;
    init_var(&arg);
    set_var_from_stored(num, &arg);
    trunc_var(&arg, scale);
    if (scale < 0)
        arg.dscale = 0;
    QZ_RETURN_NUMERIC(finish_result(&arg, nullptr));
}

/* ceil_var or floor_var of the argument. */
static Datum
integral_part(FunctionCallRecord *fcinfo, bool ceiling)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num))
        QZ_RETURN_NUMERIC(copy_numeric(num));
    NumericVar arg, result;
    var_from_stored(num, &arg);
    init_var(&result);
    if (ceiling)
        ceil_var(&arg, &result);
    else
        floor_var(&arg, &result);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

Datum
numeric_ceil(QZ_FUNCTION_ARGS)
{
    return integral_part(fcinfo, true);
}

Datum
numeric_floor(QZ_FUNCTION_ARGS)
{
    return integral_part(fcinfo, false);
}

Datum
numeric_scale(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num))
        QZ_RETURN_NULL();
    QZ_RETURN_INT32(numeric_dscale(num));
}

/* The least display scale that shows every nonzero digit of var. */
static int
var_min_scale(const NumericVar *var)
{
    int last = var->ndigits - 1;
    while (last >= 0 && var->digits[last] == 0)
        last--;
    if (last < 0)
        return 0;
    int scale = (last - var->weight) * DEC_DIGITS;
    if (scale <= 0)
        return 0;
    for (NumericDigit digit = var->digits[last]; digit % 10 == 0; digit /= 10)
        scale--;
    return scale;
}

Datum
numeric_min_scale(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num))
        QZ_RETURN_NULL();
    NumericVar arg;
    var_from_stored(num, &arg);
    QZ_RETURN_INT32(var_min_scale(&arg));
}

Datum
numeric_trim_scale(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num))
        QZ_RETURN_NUMERIC(copy_numeric(num));
    NumericVar arg;
    var_from_stored(num, &arg);
    arg.dscale = var_min_scale(&arg);
    QZ_RETURN_NUMERIC(make_result(&arg));
}

/* ----------------------------------------------------------------
 * Greatest common divisor, least common multiple, factorial
 * ----------------------------------------------------------------
 */
Datum
numeric_gcd(QZ_FUNCTION_ARGS)
{
    Numeric num1 = QZ_GETARG_NUMERIC(0);
    Numeric num2 = QZ_GETARG_NUMERIC(1);

    if (numeric_is_special(num1) || numeric_is_special(num2))
        QZ_RETURN_NUMERIC(make_result(&const_nan));
    NumericVar arg1, arg2, result;
    var_from_stored(num1, &arg1);
    var_from_stored(num2, &arg2);
    init_var(&result);
    gcd_var(&arg1, &arg2, &result);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

Datum
numeric_lcm(QZ_FUNCTION_ARGS)
{
    Numeric num1 = QZ_GETARG_NUMERIC(0);
    Numeric num2 = QZ_GETARG_NUMERIC(1);

    if (numeric_is_special(num1) || numeric_is_special(num2))
        QZ_RETURN_NUMERIC(make_result(&const_nan));
    NumericVar arg1, arg2, result;
    var_from_stored(num1, &arg1);
    var_from_stored(num2, &arg2);
    init_var(&result);
    if (arg1.ndigits == 0 || arg2.ndigits == 0) {
        zero_var(&result);
    } else {
        /* lcm(a, b) = |b * (a / gcd(a, b))|, the quotient exact. */
        gcd_var(&arg1, &arg2, &result);
        div_var(&arg1, &result, &result, 0, false, true);
        mul_var(&arg2, &result, &result, arg2.dscale);
        result.sign = NUMERIC_POS;
    }
    result.dscale = Max(arg1.dscale, arg2.dscale);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

Datum
numeric_fac(QZ_FUNCTION_ARGS)
{
    int64 num = QZ_GETARG_INT64(0);

    if (num < 0)
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("factorial of a negative number is undefined"));
    if (num <= 1)
        QZ_RETURN_NUMERIC(make_result(&const_one));
    /* 32178! has more digits before the point than the format holds. */
    if (num > 32177)
        numeric_overflow_error();

    NumericVar product, factor;
    init_var(&product);
    init_var(&factor);
    int64_to_numericvar(num, &product);
    for (num = num - 1; num > 1; num--) {
        CHECK_FOR_INTERRUPTS();
        int64_to_numericvar(num, &factor);
        mul_var(&product, &factor, &product, 0);
    }
    free_var(&factor);
    QZ_RETURN_NUMERIC(finish_result(&product, nullptr));
}

/* ----------------------------------------------------------------
 * Square root, exponential, logarithms and power
 *
 * These results are inexact. Each routine works at a local scale a few digits beyond what
 * its result keeps, chosen from estimated weights, and rounds once at the end; the SQL
 * functions choose result scales that give at least NUMERIC_MIN_SIG_DIGITS significant
 * digits and never fewer decimal places than their inputs show.
 * ----------------------------------------------------------------
 */

static const double NUMERIC_LOG10_E = 0.434294481903252;
static const double NUMERIC_LOG10_2 = 0.301029995663981;
static const double NUMERIC_LN_10 = 2.302585092994046;

/* The most square-root steps: each roughly halves the input digits, from at most 2^31. */
static const int SQRT_MAX_STEPS = 32;

/* The next count input digits from position start as an integer; digits past the end are 0. */
static int64
sqrt_input_digits(const NumericVar *arg, int start, int count)
{
    int64 value = 0;
    for (int i = start; i < start + count; i++)
        value = value * NBASE + (i < arg->ndigits ? arg->digits[i] : 0);
    return value;
}

/* The same digits as a borrowed integer variable (weight count - 1), stripped. */
static void
sqrt_input_var(const NumericVar *arg, int start, int count, NumericVar *dest)
{
    init_var(dest);
    if (start >= arg->ndigits)
        return;
    dest->digits = arg->digits + start;
    dest->ndigits = Min(count, arg->ndigits - start);
    dest->weight = count - 1;
    strip_var(dest);
}

/* Multiplies an integer variable by NBASE^count. */
static inline void
shift_var_up(NumericVar *var, int count)
{
    if (var->ndigits > 0)
        var->weight += count;
}

/*
 * The square root by the Karatsuba recursion on integers: with the input split as
 * a3·b³ + a2·b² + a1·b + a0 (b a power of NBASE, a3 ≥ b/4), (s, r) = SqrtRem(a3·b + a2),
 * (q, u) = DivRem(r·b + a1, 2s), s = s·b + q and r = u·b + a0 − q², corrected by one when r
 * is negative. The recursion is unrolled from the innermost step outwards; steps that fit
 * 64 bits run in machine integers.
 */
void
sqrt_var(const NumericVar *arg, NumericVar *result, int rscale)
{
    int stat = cmp_var(arg, &const_zero);
    if (stat == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }
    if (stat < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                errmsg("cannot take square root of a negative number"));

    /* A borrowed view without leading zero digits; result may be arg itself. */
    NumericVar input = *arg;
    input.buf = nullptr;
    strip_var(&input);

    int res_weight =
        input.weight >= 0 ? input.weight / 2 : -((-input.weight - 1) / 2 + 1);
    /* One decimal digit beyond rscale is always computed, for the final rounding. */
    int res_ndigits;
    if (rscale + 1 >= 0)
        res_ndigits = res_weight + 1 + (rscale + DEC_DIGITS) / DEC_DIGITS;
    else
        res_ndigits = res_weight + 1 - (-rscale - 1) / DEC_DIGITS;
    res_ndigits = Max(res_ndigits, 1);
    int src_ndigits = input.weight + 1 + (res_ndigits - res_weight - 1) * 2;
    src_ndigits = Max(src_ndigits, 1);

    /* The input digit counts of the steps, outermost first. */
    int step_ndigits[SQRT_MAX_STEPS];
    int step = 0;
    step_ndigits[0] = src_ndigits;
    for (int n = src_ndigits; n > 4;) {
        int blen = n / 4;
        if (blen * 4 == n && input.digits[0] < NBASE / 4)
            blen--;
        n -= 2 * blen;
        step++;
        if (step >= SQRT_MAX_STEPS)
            elog(ERROR, "too many square-root steps for %d input digits", src_ndigits);
        step_ndigits[step] = n;
    }

    /* Innermost step: a double-precision estimate corrected by Newton's method. */
    int src_idx = step_ndigits[step];
    int64 arg_int = sqrt_input_digits(&input, 0, src_idx);
    int64 s_int = (int64) std::sqrt((double) arg_int);
    int64 r_int = arg_int - s_int * s_int;
    while (r_int < 0 || r_int > 2 * s_int) {
        s_int = (s_int + arg_int / s_int) / 2;
        r_int = arg_int - s_int * s_int;
    }

    /* Steps of at most 8 input digits keep s below 10^16 and r below 2s·b: 64 bits. */
    while (step > 0 && step_ndigits[step - 1] <= 8) {
        step--;
        int blen = (step_ndigits[step] - src_idx) / 2;
        int64 a1 = sqrt_input_digits(&input, src_idx, blen);
        src_idx += blen;
        int64 a0 = sqrt_input_digits(&input, src_idx, blen);
        src_idx += blen;
        int64 b = blen == 1 ? NBASE : NBASE_SQR;

        int64 numer = r_int * b + a1;
        int64 denom = 2 * s_int;
        int64 q = numer / denom;
        int64 u = numer - q * denom;
        s_int = s_int * b + q;
        r_int = u * b + a0 - q * q;
        if (r_int < 0) {
            r_int += s_int;
            s_int--;
            r_int += s_int;
        }
    }

    NumericVar s_var, r_var, a0_var, a1_var, q_var, u_var;
    init_var(&s_var);
    init_var(&r_var);
    init_var(&q_var);
    init_var(&u_var);
    int64_to_numericvar(s_int, &s_var);
    if (step > 0)
        int64_to_numericvar(r_int, &r_var);

    while (step > 0) {
        step--;
        int blen = (step_ndigits[step] - src_idx) / 2;
        sqrt_input_var(&input, src_idx, blen, &a1_var);
        src_idx += blen;
        sqrt_input_var(&input, src_idx, blen, &a0_var);
        src_idx += blen;

        /* q, u = divrem(r·b + a1, 2s) */
        shift_var_up(&r_var, blen);
        add_var(&r_var, &a1_var, &q_var);
        add_var(&s_var, &s_var, &u_var);
        divmod_var(&q_var, &u_var, &q_var, &u_var);

        /* s = s·b + q; u = u·b + a0; q = q² */
        shift_var_up(&s_var, blen);
        add_var(&s_var, &q_var, &s_var);
        shift_var_up(&u_var, blen);
        add_var(&u_var, &a0_var, &u_var);
        mul_var(&q_var, &q_var, &q_var, 0);

        if (step > 0) {
            sub_var(&u_var, &q_var, &r_var);
            if (r_var.sign == NUMERIC_NEG && r_var.ndigits > 0) {
                add_var(&r_var, &s_var, &r_var);
                sub_var(&s_var, &const_one, &s_var);
                add_var(&r_var, &s_var, &r_var);
            }
        } else if (cmp_var(&u_var, &q_var) < 0) {
            /* The last remainder is never needed, only whether it is negative. */
            sub_var(&s_var, &const_one, &s_var);
        }
    }

    /* s is the root times NBASE^(res_ndigits - res_weight - 1). */
    s_var.weight += res_weight - res_ndigits + 1;
    s_var.sign = NUMERIC_POS;
    copy_var(&s_var, result);
    round_var(result, rscale);
    strip_var(result);

    free_var(&s_var);
    free_var(&r_var);
    free_var(&q_var);
    free_var(&u_var);
}

/* e^arg: the argument is halved until it is at most 0.01, then the Taylor series. */
void
exp_var(const NumericVar *arg, NumericVar *result, int rscale)
{
    double val = numericvar_to_double_no_overflow(arg);

    /* Beyond this the result either cannot be stored or rounds to zero at any scale. */
    if (std::fabs(val) >= NUMERIC_MAX_RESULT_SCALE * 3) {
        if (val > 0)
            numeric_overflow_error();
        zero_var(result);
        result->dscale = rscale;
        return;
    }

    NumericVar x, elem;
    init_var(&x);
    init_var(&elem);
    copy_var(arg, &x);

    int dweight = (int) (val * NUMERIC_LOG10_E);
    int ndiv2 = 0;
    if (std::fabs(val) > 0.01) {
        do {
            ndiv2++;
            val /= 2;
        } while (std::fabs(val) > 0.01);
        div_var_int(&x, 1 << ndiv2, 0, &x, x.dscale + ndiv2, true);
    }

    /* Squaring ndiv2 times loses about ndiv2·log10(2) digits, which the series must carry. */
    int sig_digits = 1 + dweight + rscale + (int) (ndiv2 * NUMERIC_LOG10_2);
    sig_digits = Max(sig_digits, 0) + 8;
    int local_rscale = sig_digits - 1;

    add_var(&const_one, &x, result);
    mul_var(&x, &x, &elem, local_rscale);
    int term = 2;
    div_var_int(&elem, term, 0, &elem, local_rscale, true);
    while (elem.ndigits != 0) {
        CHECK_FOR_INTERRUPTS();
        add_var(result, &elem, result);
        mul_var(&elem, &x, &elem, local_rscale);
        term++;
        div_var_int(&elem, term, 0, &elem, local_rscale, true);
    }

    /* Each squaring needs fewer places as the result grows. */
    while (ndiv2-- > 0) {
        local_rscale = sig_digits - result->weight * 2 * DEC_DIGITS;
        local_rscale = Max(local_rscale, 0);
        mul_var(result, result, result, local_rscale);
    }
    round_var(result, rscale);

    free_var(&x);
    free_var(&elem);
}

/*
 * Approximate decimal weight of ln(var), for choosing scales: near 1 from var − 1, elsewhere
 * from the first two base digits and the weight.
 */
int
estimate_ln_weight(const NumericVar *var)
{
    if (cmp_var(var, &const_zero) <= 0)
        return 0;

    if (cmp_var(var, &const_zero_point_nine) >= 0 && cmp_var(var, &const_one_point_one) <= 0) {
        NumericVar x;
        init_var(&x);
        sub_var(var, &const_one, &x);
        int ln_dweight = 0;
        if (x.ndigits > 0)
            ln_dweight = x.weight * DEC_DIGITS + (int) std::log10((double) x.digits[0]);
        free_var(&x);
        return ln_dweight;
    }

    NumericVar view = *var;
    view.buf = nullptr;
    strip_var(&view);
    if (view.ndigits == 0)
        return 0;
    double digits = view.digits[0];
    int dweight = view.weight * DEC_DIGITS;
    if (view.ndigits > 1) {
        digits = digits * NBASE + view.digits[1];
        dweight -= DEC_DIGITS;
    }
    double ln_value = std::log(digits) + dweight * NUMERIC_LN_10;
    return (int) std::log10(std::fabs(ln_value));
}

/*
 * ln(arg): square roots bring the argument into (0.9, 1.1), each doubling the factor the
 * series result is multiplied by; then ln(x) = 2·atanh((x − 1)/(x + 1)) by its series.
 */
void
ln_var(const NumericVar *arg, NumericVar *result, int rscale)
{
    int stat = cmp_var(arg, &const_zero);
    if (stat == 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOGARITHM),
                errmsg("cannot take logarithm of zero"));
    if (stat < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOGARITHM),
                errmsg("cannot take logarithm of a negative number"));

    NumericVar x, xx, elem, fact;
    init_var(&x);
    init_var(&xx);
    init_var(&elem);
    init_var(&fact);
    copy_var(arg, &x);
    int64_to_numericvar(2, &fact);

    /* The square roots keep enough places for the digits the later doublings expose. */
    int nsteps = 0;
    while (cmp_var(&x, &const_zero_point_nine) <= 0) {
        sqrt_var(&x, &x, rscale - x.weight * DEC_DIGITS / 2 + 8);
        mul_var(&fact, &const_two, &fact, 0);
        nsteps++;
    }
    while (cmp_var(&x, &const_one_point_one) >= 0) {
        sqrt_var(&x, &x, rscale - x.weight * DEC_DIGITS / 2 + 8);
        mul_var(&fact, &const_two, &fact, 0);
        nsteps++;
    }

    int local_rscale = rscale + (int) ((nsteps + 1) * NUMERIC_LOG10_2) + 8;

    /* z = (x − 1)/(x + 1); ln(x) = 2(z + z³/3 + z⁵/5 + ...) */
    sub_var(&x, &const_one, result);
    add_var(&x, &const_one, &elem);
    div_var(result, &elem, result, local_rscale, true, false);
    copy_var(result, &xx);
    mul_var(result, result, &x, local_rscale);

    for (int term = 3;; term += 2) {
        CHECK_FOR_INTERRUPTS();
        mul_var(&xx, &x, &xx, local_rscale);
        div_var_int(&xx, term, 0, &elem, local_rscale, true);
        if (elem.ndigits == 0)
            break;
        add_var(result, &elem, result);
        if (elem.weight < result->weight - local_rscale * 2 / DEC_DIGITS)
            break;
    }

    mul_var(result, &fact, result, rscale);

    free_var(&x);
    free_var(&xx);
    free_var(&elem);
    free_var(&fact);
}

/* Clamps a chosen result scale to the displayable range. */
static int
clamp_result_scale(int rscale)
{
    rscale = Max(rscale, NUMERIC_MIN_DISPLAY_SCALE);
    return Min(rscale, NUMERIC_MAX_DISPLAY_SCALE);
}

/* log_base(num) = ln(num) / ln(base), each logarithm at the places the quotient needs. */
void
log_var(const NumericVar *base, const NumericVar *num, NumericVar *result)
{
    int ln_base_dweight = estimate_ln_weight(base);
    int ln_num_dweight = estimate_ln_weight(num);
    int result_dweight = ln_num_dweight - ln_base_dweight;

    int rscale = NUMERIC_MIN_SIG_DIGITS - result_dweight;
    rscale = Max(rscale, base->dscale);
    rscale = clamp_result_scale(Max(rscale, num->dscale));

    NumericVar ln_base, ln_num;
    init_var(&ln_base);
    init_var(&ln_num);
    ln_var(base, &ln_base, Max(rscale + result_dweight - ln_base_dweight + 8, 0));
    ln_var(num, &ln_num, Max(rscale + result_dweight - ln_num_dweight + 8, 0));

    /* A base of 1 has ln 0: "division by zero". */
    div_var(&ln_num, &ln_base, result, rscale, true, false);

    free_var(&ln_base);
    free_var(&ln_num);
}

/* An integral value whose last integral base digit is odd. */
static bool
var_is_odd_integer(const NumericVar *var)
{
    return var->ndigits > 0 && var->ndigits == var->weight + 1 &&
           (var->digits[var->ndigits - 1] & 1) != 0;
}

static inline bool
var_is_integral(const NumericVar *var)
{
    return var->ndigits == 0 || var->ndigits <= var->weight + 1;
}

/*
 * base^exp: integral exponents within 32 bits by repeated squaring, all others as
 * exp(ln(base)·exp), after a low-precision estimate of the result's weight.
 */
void
power_var(const NumericVar *base, const NumericVar *exp, NumericVar *result)
{
    if (var_is_integral(exp)) {
        int64 exp_value;
        if (numericvar_to_int64(exp, &exp_value) && exp_value >= QZ_INT32_MIN &&
            exp_value <= QZ_INT32_MAX) {
            power_var_int(base, (int) exp_value, exp->dscale, result);
            return;
        }
    }

    if (cmp_var(base, &const_zero) == 0) {
        zero_var(result);
        result->dscale = NUMERIC_MIN_SIG_DIGITS;
        return;
    }

    NumericVar abs_base = *base;
    abs_base.buf = nullptr;
    bool negative_result = false;
    if (base->sign == NUMERIC_NEG) {
        if (!var_is_integral(exp))
            ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                    errmsg("a negative number raised to a non-integer power yields a complex "
                           "result"));
        negative_result = var_is_odd_integer(exp);
        abs_base.sign = NUMERIC_POS;
    }

    NumericVar ln_base, ln_num;
    init_var(&ln_base);
    init_var(&ln_num);

    /* A few digits of exp·ln(base) tell the result's weight, or that it is out of range. */
    int ln_dweight = estimate_ln_weight(&abs_base);
    int local_rscale = Max(8 - ln_dweight, 0);
    ln_var(&abs_base, &ln_base, local_rscale);
    mul_var(&ln_base, exp, &ln_num, local_rscale);
    double val = numericvar_to_double_no_overflow(&ln_num);
    if (std::fabs(val) > NUMERIC_MAX_RESULT_SCALE * 3.01) {
        free_var(&ln_base);
        free_var(&ln_num);
        if (val > 0)
            numeric_overflow_error();
        zero_var(result);
        result->dscale = NUMERIC_MAX_DISPLAY_SCALE;
        return;
    }

    val *= NUMERIC_LOG10_E;
    int rscale = NUMERIC_MIN_SIG_DIGITS - (int) val;
    rscale = Max(rscale, base->dscale);
    rscale = clamp_result_scale(Max(rscale, exp->dscale));
    int sig_digits = Max(rscale + (int) val, 0);
    local_rscale = Max(sig_digits - ln_dweight + 8, 0);

    ln_var(&abs_base, &ln_base, local_rscale);
    mul_var(&ln_base, exp, &ln_num, local_rscale);
    exp_var(&ln_num, result, rscale);
    if (negative_result && result->ndigits > 0)
        result->sign = NUMERIC_NEG;

    free_var(&ln_base);
    free_var(&ln_num);
}

/* base^exp for an integral exponent by repeated squaring, at places chosen from its weight. */
void
power_var_int(const NumericVar *base, int exp, int exp_dscale, NumericVar *result)
{
    /* f estimates the result's decimal weight from the first 16 decimal digits of base. */
    double f = 0;
    if (base->ndigits != 0) {
        int p = base->weight * DEC_DIGITS;
        f = base->digits[0];
        for (int i = 1; i < base->ndigits && i * DEC_DIGITS < 16; i++) {
            f = f * NBASE + base->digits[i];
            p -= DEC_DIGITS;
        }
        f = exp * (std::log10(f) + p);
    }

    if (f > (NUMERIC_WEIGHT_MAX + 1) * DEC_DIGITS)
        numeric_overflow_error();
    if (f + 1 < -NUMERIC_MAX_DISPLAY_SCALE) {
        zero_var(result);
        result->dscale = NUMERIC_MAX_DISPLAY_SCALE;
        return;
    }

    int rscale = NUMERIC_MIN_SIG_DIGITS - (int) f;
    rscale = Max(rscale, base->dscale);
    rscale = clamp_result_scale(Max(rscale, exp_dscale));

    switch (exp) {
    case 0:
        /* Also for a zero base. */
        copy_var(&const_one, result);
        result->dscale = rscale;
        return;
    case 1:
        copy_var(base, result);
        round_var(result, rscale);
        return;
    case -1:
        div_var(&const_one, base, result, rscale, true, true);
        return;
    case 2:
        mul_var(base, base, result, rscale);
        return;
    default:
        break;
    }

    if (base->ndigits == 0) {
        if (exp < 0)
            division_by_zero_error();
        zero_var(result);
        result->dscale = rscale;
        return;
    }

    /* Places enough for the significant digits, plus the error the products accumulate. */
    int sig_digits = 1 + rscale + (int) f;
    sig_digits += (int) std::log(std::fabs((double) exp)) + 8;

    NumericVar base_prod;
    init_var(&base_prod);
    copy_var(base, &base_prod);
    uint32 mask = exp < 0 ? (uint32) (-(int64) exp) : (uint32) exp;
    if (mask & 1)
        copy_var(base, result);
    else
        copy_var(&const_one, result);

    bool underflowed = false;
    while ((mask >>= 1) > 0) {
        CHECK_FOR_INTERRUPTS();
        int local_rscale = sig_digits - 2 * base_prod.weight * DEC_DIGITS;
        local_rscale = Min(local_rscale, 2 * base_prod.dscale);
        local_rscale = Max(local_rscale, 0);
        mul_var(&base_prod, &base_prod, &base_prod, local_rscale);

        if (mask & 1) {
            local_rscale = sig_digits - (base_prod.weight + result->weight) * DEC_DIGITS;
            local_rscale = Min(local_rscale, base_prod.dscale + result->dscale);
            local_rscale = Max(local_rscale, 0);
            mul_var(&base_prod, result, result, local_rscale);
        }

        /* The estimate above can miss by a little; the stored form is the hard limit. */
        if (base_prod.weight > NUMERIC_WEIGHT_MAX || result->weight > NUMERIC_WEIGHT_MAX) {
            if (exp >= 0) {
                free_var(&base_prod);
                numeric_overflow_error();
            }
            zero_var(result);
            underflowed = true;
            break;
        }
    }
    free_var(&base_prod);

    if (exp < 0 && !underflowed)
        div_var(&const_one, result, result, rscale, true, false);
    else
        round_var(result, rscale);
}

/* ---- The SQL functions ---- */

Datum
numeric_sqrt(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num)) {
        if (numeric_is_ninf(num))
            ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                    errmsg("cannot take square root of a negative number"));
        QZ_RETURN_NUMERIC(copy_numeric(num));
    }

    NumericVar arg, result;
    var_from_stored(num, &arg);
    init_var(&result);

    /* The root's decimal weight is about 2·weight + 1 of the argument's base weight. */
    int sweight = (arg.weight + 1) * DEC_DIGITS / 2 - 1;
    int rscale = NUMERIC_MIN_SIG_DIGITS - sweight;
    rscale = clamp_result_scale(Max(rscale, arg.dscale));

    sqrt_var(&arg, &result, rscale);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

Datum
numeric_exp(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num)) {
        if (numeric_is_ninf(num))
            QZ_RETURN_NUMERIC(make_result(&const_zero));
        QZ_RETURN_NUMERIC(copy_numeric(num));
    }

    NumericVar arg, result;
    var_from_stored(num, &arg);
    init_var(&result);

    /* The result's decimal weight is about arg·log10(e); far values are settled by exp_var. */
    double val = numericvar_to_double_no_overflow(&arg) * NUMERIC_LOG10_E;
    val = Max(val, -NUMERIC_MAX_RESULT_SCALE);
    val = Min(val, NUMERIC_MAX_RESULT_SCALE);
    int rscale = NUMERIC_MIN_SIG_DIGITS - (int) val;
    rscale = clamp_result_scale(Max(rscale, arg.dscale));

    exp_var(&arg, &result, rscale);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

Datum
numeric_ln(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num)) {
        if (numeric_is_ninf(num))
            ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOGARITHM),
                    errmsg("cannot take logarithm of a negative number"));
        QZ_RETURN_NUMERIC(copy_numeric(num));
    }

    NumericVar arg, result;
    var_from_stored(num, &arg);
    init_var(&result);

    int rscale = NUMERIC_MIN_SIG_DIGITS - estimate_ln_weight(&arg);
    rscale = clamp_result_scale(Max(rscale, arg.dscale));

    ln_var(&arg, &result, rscale);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

Datum
numeric_log(QZ_FUNCTION_ARGS)
{
    Numeric base = QZ_GETARG_NUMERIC(0);
    Numeric num = QZ_GETARG_NUMERIC(1);

    if (numeric_is_special(base) || numeric_is_special(num)) {
        if (numeric_is_nan(base) || numeric_is_nan(num))
            QZ_RETURN_NUMERIC(make_result(&const_nan));
        int base_sign = numeric_sign_value(base);
        int num_sign = numeric_sign_value(num);
        if (base_sign < 0 || num_sign < 0)
            ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOGARITHM),
                    errmsg("cannot take logarithm of a negative number"));
        if (base_sign == 0 || num_sign == 0)
            ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOGARITHM),
                    errmsg("cannot take logarithm of zero"));
        if (numeric_is_pinf(base))
            QZ_RETURN_NUMERIC(make_result(numeric_is_pinf(num) ? &const_nan : &const_zero));
        QZ_RETURN_NUMERIC(make_result(&const_pinf));
    }

    NumericVar base_var, num_var, result;
    var_from_stored(base, &base_var);
    var_from_stored(num, &num_var);
    init_var(&result);
    log_var(&base_var, &num_var, &result);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

/* Integral in the sense of power: the infinities count as integral, NaN does not. */
static bool
numeric_is_integral_power(Numeric num)
{
    if (numeric_is_special(num))
        return !numeric_is_nan(num);
    NumericVar var;
    var_from_stored(num, &var);
    return var_is_integral(&var);
}

/* Compares a finite stored value with a constant. */
static int
cmp_stored_var(Numeric num, const NumericVar *constant)
{
    NumericVar var;
    var_from_stored(num, &var);
    return cmp_var(&var, constant);
}

/* base^exp when either is NaN or infinite, by the limits of the finite cases. */
static Numeric
power_of_special(Numeric base, Numeric exp)
{
    if (numeric_is_nan(base)) {
        bool exp_is_zero = !numeric_is_special(exp) && numeric_sign_value(exp) == 0;
        return make_result(exp_is_zero ? &const_one : &const_nan);
    }
    if (numeric_is_nan(exp)) {
        bool base_is_one = !numeric_is_special(base) && cmp_stored_var(base, &const_one) == 0;
        return make_result(base_is_one ? &const_one : &const_nan);
    }

    int base_sign = numeric_sign_value(base);
    int exp_sign = numeric_sign_value(exp);
    if (base_sign == 0 && exp_sign < 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                errmsg("zero raised to a negative power is undefined"));
    if (base_sign < 0 && !numeric_is_integral_power(exp))
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                errmsg("a negative number raised to a non-integer power yields a complex "
                       "result"));
    if (!numeric_is_special(base) && cmp_stored_var(base, &const_one) == 0)
        return make_result(&const_one);
    if (exp_sign == 0)
        return make_result(&const_one);
    if (base_sign == 0 && exp_sign > 0)
        return make_result(&const_zero);

    if (numeric_is_inf(exp)) {
        if (!numeric_is_special(base) && cmp_stored_var(base, &const_minus_one) == 0)
            return make_result(&const_one);
        /* An infinite base counts as larger than 1 in magnitude. */
        int abs_cmp = 1;
        if (!numeric_is_special(base)) {
            NumericVar var;
            var_from_stored(base, &var);
            abs_cmp = cmp_abs_var(&var, &const_one);
        }
        bool grows = (abs_cmp > 0 && exp_sign > 0) || (abs_cmp < 0 && exp_sign < 0);
        return make_result(grows ? &const_pinf : &const_zero);
    }

    if (numeric_is_pinf(base))
        return make_result(exp_sign > 0 ? &const_pinf : &const_zero);

    /* base is -Infinity and exp a finite nonzero integer. */
    if (exp_sign < 0)
        return make_result(&const_zero);
    NumericVar exp_var_value;
    var_from_stored(exp, &exp_var_value);
    return make_result(var_is_odd_integer(&exp_var_value) ? &const_ninf : &const_pinf);
}

Datum
numeric_power(QZ_FUNCTION_ARGS)
{
    Numeric base = QZ_GETARG_NUMERIC(0);
    Numeric exp = QZ_GETARG_NUMERIC(1);

    if (numeric_is_special(base) || numeric_is_special(exp))
        QZ_RETURN_NUMERIC(power_of_special(base, exp));

    NumericVar base_var, exp_var_value, result;
    var_from_stored(base, &base_var);
    var_from_stored(exp, &exp_var_value);

    /* Said plainly rather than as the division by zero it would become. */
    if (base_var.ndigits == 0 && exp_var_value.sign == NUMERIC_NEG &&
        exp_var_value.ndigits > 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                errmsg("zero raised to a negative power is undefined"));

    init_var(&result);
    power_var(&base_var, &exp_var_value, &result);
    QZ_RETURN_NUMERIC(finish_result(&result, nullptr));
}

/* ----------------------------------------------------------------
 * Conversions to and from integers, floating point and log positions
 * ----------------------------------------------------------------
 */
Datum
int2_numeric(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(int64_to_numeric(QZ_GETARG_INT16(0)));
}

Datum
int4_numeric(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(int64_to_numeric(QZ_GETARG_INT32(0)));
}

Datum
int8_numeric(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(int64_to_numeric(QZ_GETARG_INT64(0)));
}

/* A special value cannot become the named type. */
qz_noreturn static void
special_conversion_error(Numeric num, const char *type_name)
{
    if (numeric_is_nan(num))
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot convert NaN to %s", type_name));
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("cannot convert infinity to %s", type_name));
    qz_unreachable();
}

Datum
numeric_int2(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num))
        special_conversion_error(num, "smallint");
    NumericVar var;
    var_from_stored(num, &var);
    int64 value;
    if (!numericvar_to_int64(&var, &value) || value < QZ_INT16_MIN || value > QZ_INT16_MAX)
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("smallint out of range"));
    QZ_RETURN_INT16((int16) value);
}

int32
numeric_int4_opt_error(Numeric num, bool *have_error)
{
    if (numeric_is_special(num)) {
        if (have_error != nullptr) {
            *have_error = true;
            return 0;
        }
        special_conversion_error(num, "integer");
    }
    NumericVar var;
    var_from_stored(num, &var);
    int32 value;
    if (!numericvar_to_int32(&var, &value)) {
        if (have_error != nullptr) {
            *have_error = true;
            return 0;
        }
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("integer out of range"));
    }
    return value;
}

Datum
numeric_int4(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(numeric_int4_opt_error(QZ_GETARG_NUMERIC(0), nullptr));
}

int64
numeric_int8_opt_error(Numeric num, bool *have_error)
{
    if (numeric_is_special(num)) {
        if (have_error != nullptr) {
            *have_error = true;
            return 0;
        }
        special_conversion_error(num, "bigint");
    }
    NumericVar var;
    var_from_stored(num, &var);
    int64 value;
    if (!numericvar_to_int64(&var, &value)) {
        if (have_error != nullptr) {
            *have_error = true;
            return 0;
        }
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("bigint out of range"));
    }
    return value;
}

Datum
numeric_int8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT64(numeric_int8_opt_error(QZ_GETARG_NUMERIC(0), nullptr));
}

/* A finite double printed with digits significant digits and read back exactly. */
static Numeric
double_to_numeric(double value, int digits)
{
    if (std::isnan(value))
        return make_result(&const_nan);
    if (std::isinf(value))
        return infinity_of_sign(value > 0 ? 1 : -1);

    char text[DBL_DIG + 100];
    qz_snprintf(text, sizeof(text), "%.*g", digits, value);
    NumericVar var;
    init_var(&var);
    const char *end;
    (void) set_var_from_str(text, text, &var, &end, nullptr);
    return finish_result(&var, nullptr);
}

Datum
float4_numeric(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(double_to_numeric(QZ_GETARG_FLOAT4(0), FLT_DIG));
}

Datum
float8_numeric(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_NUMERIC(double_to_numeric(QZ_GETARG_FLOAT8(0), DBL_DIG));
}

Datum
numeric_float4(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num)) {
        if (numeric_is_pinf(num))
            QZ_RETURN_FLOAT4(get_float4_infinity());
        if (numeric_is_ninf(num))
            QZ_RETURN_FLOAT4(-get_float4_infinity());
        QZ_RETURN_FLOAT4(get_float4_nan());
    }
    char *text = DatumGetCString(DirectFunctionCall1(numeric_out, NumericGetDatum(num)));
    Datum result = DirectFunctionCall1(float4in, CStringGetDatum(text));
    pfree(text);
    return result;
}

Datum
numeric_float8(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num)) {
        if (numeric_is_pinf(num))
            QZ_RETURN_FLOAT8(get_float8_infinity());
        if (numeric_is_ninf(num))
            QZ_RETURN_FLOAT8(-get_float8_infinity());
        QZ_RETURN_FLOAT8(get_float8_nan());
    }
    char *text = DatumGetCString(DirectFunctionCall1(numeric_out, NumericGetDatum(num)));
    Datum result = DirectFunctionCall1(float8in, CStringGetDatum(text));
    pfree(text);
    return result;
}

double
numeric_float8_no_overflow(Numeric num)
{
    if (numeric_is_special(num)) {
        if (numeric_is_pinf(num))
            return get_float8_infinity();
        if (numeric_is_ninf(num))
            return -get_float8_infinity();
        return get_float8_nan();
    }
    NumericVar var;
    var_from_stored(num, &var);
    return numericvar_to_double_no_overflow(&var);
}

Datum
numeric_qz_lsn(QZ_FUNCTION_ARGS)
{
    Numeric num = QZ_GETARG_NUMERIC(0);

    if (numeric_is_special(num))
        special_conversion_error(num, "qz_lsn");
    NumericVar var;
    var_from_stored(num, &var);
    uint64 result;
    if (!numericvar_to_uint64(&var, &result))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("qz_lsn out of range"));
    return UInt64GetDatum(result);
}

/* ----------------------------------------------------------------
 * The numeric series
 * ----------------------------------------------------------------
 */
typedef struct NumericSeriesState
{
    NumericVar current;
    NumericVar stop;
    NumericVar step;
} NumericSeriesState;

/* A series bound or step must be finite. */
static void
check_series_argument(Numeric num, const char *nan_message, const char *infinity_message)
{
    if (numeric_is_nan(num))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", nan_message));
    if (numeric_is_inf(num))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("%s", infinity_message));
}

static Datum
generate_series_numeric_common(FunctionCallRecord *fcinfo)
{
    MultiCallState *state;

    if (SRF_IS_FIRSTCALL()) {
        Numeric start = QZ_GETARG_NUMERIC(0);
        Numeric stop = QZ_GETARG_NUMERIC(1);
        check_series_argument(start, "start value cannot be NaN",
                              "start value cannot be infinity");
        check_series_argument(stop, "stop value cannot be NaN", "stop value cannot be infinity");
        NumericVar step;
        step = const_one;
        if (QZ_NARGS() == 3) {
            Numeric step_num = QZ_GETARG_NUMERIC(2);
            check_series_argument(step_num, "step size cannot be NaN",
                                  "step size cannot be infinity");
            var_from_stored(step_num, &step);
            if (step.ndigits == 0)
                ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("step size cannot equal zero"));
        }

        state = SRF_FIRSTCALL_INIT();
        MemoryContext old_context = MemoryContextSwitchTo(state->multi_call_context);
        NumericSeriesState *series = (NumericSeriesState *) palloc(sizeof(NumericSeriesState));
        init_var(&series->current);
        init_var(&series->stop);
        init_var(&series->step);
        set_var_from_stored(start, &series->current);
        set_var_from_stored(stop, &series->stop);
        copy_var(&step, &series->step);
        state->user_state = series;
        MemoryContextSwitchTo(old_context);
    }

    state = SRF_PERCALL_SETUP();
    NumericSeriesState *series = (NumericSeriesState *) state->user_state;
    int position = cmp_var(&series->current, &series->stop);
    if ((series->step.sign == NUMERIC_POS && position <= 0) ||
        (series->step.sign == NUMERIC_NEG && position >= 0)) {
        Numeric result = make_result(&series->current);
        MemoryContext old_context = MemoryContextSwitchTo(state->multi_call_context);
        add_var(&series->current, &series->step, &series->current);
        MemoryContextSwitchTo(old_context);
        SRF_RETURN_NEXT(state, NumericGetDatum(result));
    }
    SRF_RETURN_DONE(state);
}

Datum
generate_series_numeric(QZ_FUNCTION_ARGS)
{
    return generate_series_numeric_common(fcinfo);
}

Datum
generate_series_step_numeric(QZ_FUNCTION_ARGS)
{
    return generate_series_numeric_common(fcinfo);
}

/*
 * The row estimate of a series whose arguments fold to constants: floor((stop - start) /
 * step) + 1, 0 when an argument is null or the direction is wrong, none otherwise.
 */
Datum
generate_series_numeric_support(QZ_FUNCTION_ARGS)
{
    Node *rawreq = (Node *) QZ_GETARG_POINTER(0);

    if (!IsA(rawreq, RowsSupportRequest))
        QZ_RETURN_POINTER(nullptr);
    RowsSupportRequest *req = (RowsSupportRequest *) rawreq;
    if (!IsA(req->node, FuncExpr))
        QZ_RETURN_POINTER(nullptr);
    List *args = ((FuncExpr *) req->node)->args;
    int count = list_length(args);
    if (count < 2 || count > 3)
        QZ_RETURN_POINTER(nullptr);

    Node *arguments[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < count; i++)
        arguments[i] = estimate_expression_value(req->root, (Node *) list_nth(args, i));
    for (int i = 0; i < count; i++) {
        if (IsA(arguments[i], Const) && ((Const *) arguments[i])->constisnull) {
            req->rows = 0;
            QZ_RETURN_POINTER(req);
        }
    }
    Numeric values[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < count; i++) {
        if (!IsA(arguments[i], Const))
            QZ_RETURN_POINTER(nullptr);
        values[i] = DatumGetNumeric(((Const *) arguments[i])->constvalue);
        if (numeric_is_special(values[i]))
            QZ_RETURN_POINTER(nullptr);
    }

    NumericVar start, stop, step, difference, quotient;
    var_from_stored(values[0], &start);
    var_from_stored(values[1], &stop);
    step = const_one;
    if (count == 3)
        var_from_stored(values[2], &step);
    if (step.ndigits == 0)
        QZ_RETURN_POINTER(nullptr);

    init_var(&difference);
    init_var(&quotient);
    sub_var(&stop, &start, &difference);
    /* A zero difference counts as positive: one row in either direction. */
    if (difference.sign != step.sign) {
        req->rows = 0;
    } else {
        if (count == 3) {
            div_var(&difference, &step, &quotient, 0, false, false);
        } else {
            copy_var(&difference, &quotient);
            trunc_var(&quotient, 0);
        }
        req->rows = floor(numericvar_to_double_no_overflow(&quotient)) + 1;
    }
    free_var(&difference);
    free_var(&quotient);
    QZ_RETURN_POINTER(req);
}

/* ----------------------------------------------------------------
 * Buckets and window-frame range tests
 * ----------------------------------------------------------------
 */

/* ((operand - bound1) * count) / (bound2 - bound1), truncated, plus one. */
static void
width_bucket_compute(const NumericVar *operand, const NumericVar *bound1,
                     const NumericVar *bound2, const NumericVar *count, NumericVar *result)
{
    NumericVar offset, width;
    init_var(&offset);
    init_var(&width);
    sub_var(operand, bound1, &offset);
    sub_var(bound2, bound1, &width);
    mul_var(&offset, count, &offset, offset.dscale + count->dscale);
    div_var(&offset, &width, result, 0, false, true);
    add_var(result, &const_one, result);
    free_var(&offset);
    free_var(&width);
}

Datum
width_bucket_numeric(QZ_FUNCTION_ARGS)
{
    Numeric operand = QZ_GETARG_NUMERIC(0);
    Numeric bound1 = QZ_GETARG_NUMERIC(1);
    Numeric bound2 = QZ_GETARG_NUMERIC(2);
    int32 count = QZ_GETARG_INT32(3);

    if (count <= 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                errmsg("count must be greater than zero"));
    if (numeric_is_nan(operand) || numeric_is_nan(bound1) || numeric_is_nan(bound2))
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                errmsg("operand, lower bound, and upper bound cannot be NaN"));
    if (numeric_is_inf(bound1) || numeric_is_inf(bound2))
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                errmsg("lower and upper bounds must be finite"));
    int bounds_order = cmp_numeric_values(bound1, bound2);
    if (bounds_order == 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                errmsg("lower bound cannot equal upper bound"));

    NumericVar count_var, result;
    init_var(&count_var);
    init_var(&result);
    int64_to_numericvar(count, &count_var);

    /* Below the first bucket is 0, beyond the last is count + 1 (which may not fit int4). */
    bool ascending = bounds_order < 0;
    int against_first = cmp_numeric_values(operand, bound1);
    int against_last = cmp_numeric_values(operand, bound2);
    if (ascending ? against_first < 0 : against_first > 0) {
        zero_var(&result);
    } else if (ascending ? against_last >= 0 : against_last <= 0) {
        add_var(&count_var, &const_one, &result);
    } else {
        NumericVar operand_var, bound1_var, bound2_var;
        var_from_stored(operand, &operand_var);
        var_from_stored(bound1, &bound1_var);
        var_from_stored(bound2, &bound2_var);
        width_bucket_compute(&operand_var, &bound1_var, &bound2_var, &count_var, &result);
    }

    int32 bucket;
    if (!numericvar_to_int32(&result, &bucket))
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("integer out of range"));
    free_var(&count_var);
    free_var(&result);
    QZ_RETURN_INT32(bucket);
}

Datum
in_range_numeric_numeric(QZ_FUNCTION_ARGS)
{
    Numeric val = QZ_GETARG_NUMERIC(0);
    Numeric base = QZ_GETARG_NUMERIC(1);
    Numeric offset = QZ_GETARG_NUMERIC(2);
    bool sub = QZ_GETARG_BOOL(3);
    bool less = QZ_GETARG_BOOL(4);

    if (numeric_is_nan(offset) || numeric_is_ninf(offset) ||
        (!numeric_is_special(offset) && numeric_sign_word(offset) == NUMERIC_NEG &&
         numeric_ndigits(offset) > 0))
        ereport(ERROR, errcode(ERRCODE_INVALID_PRECEDING_OR_FOLLOWING_SIZE),
                errmsg("invalid preceding or following size in window function"));

    /* NaN sorts after everything, so it is within any offset of NaN and of nothing else. */
    if (numeric_is_nan(val))
        QZ_RETURN_BOOL(numeric_is_nan(base) ? true : !less);
    if (numeric_is_nan(base))
        QZ_RETURN_BOOL(less);

    if (numeric_is_pinf(offset)) {
        /* base - Infinity for base +Infinity (or the sum with -Infinity) has no value. */
        if ((sub && numeric_is_pinf(base)) || (!sub && numeric_is_ninf(base)))
            QZ_RETURN_BOOL(true);
        if (sub)
            QZ_RETURN_BOOL(less ? numeric_is_ninf(val) : true);
        QZ_RETURN_BOOL(less ? true : numeric_is_pinf(val));
    }
    if (numeric_is_pinf(val))
        QZ_RETURN_BOOL(numeric_is_pinf(base) ? true : !less);
    if (numeric_is_ninf(val))
        QZ_RETURN_BOOL(numeric_is_ninf(base) ? true : less);
    if (numeric_is_ninf(base))
        QZ_RETURN_BOOL(!less);
    if (numeric_is_pinf(base))
        QZ_RETURN_BOOL(less);

    NumericVar val_var, base_var, offset_var, sum;
    var_from_stored(val, &val_var);
    var_from_stored(base, &base_var);
    var_from_stored(offset, &offset_var);
    init_var(&sum);
    if (sub)
        sub_var(&base_var, &offset_var, &sum);
    else
        add_var(&base_var, &offset_var, &sum);
    int position = cmp_var(&val_var, &sum);
    free_var(&sum);
    QZ_RETURN_BOOL(less ? position <= 0 : position >= 0);
}

/* ----------------------------------------------------------------
 * Random values
 * ----------------------------------------------------------------
 */

/* A uniform value in [rmin, rmax] with the larger of their display scales. */
static void
random_var(PrngState *state, const NumericVar *rmin, const NumericVar *rmax,
           NumericVar *result)
{
    NumericVar length;
    init_var(&length);
    sub_var(rmax, rmin, &length);
    if (length.sign == NUMERIC_NEG)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("lower bound must be less than or equal to upper bound"));
    int rscale = Max(rmin->dscale, rmax->dscale);
    if (length.ndigits == 0) {
        copy_var(rmin, result);
        result->dscale = rscale;
        free_var(&length);
        return;
    }

    /* The last digit holds only multiples of power, so that no digit passes rscale. */
    int res_ndigits = length.weight + 1 + (rscale + DEC_DIGITS - 1) / DEC_DIGITS;
    int unused_places = DEC_DIGITS * ((rscale + DEC_DIGITS - 1) / DEC_DIGITS) - rscale;
    int power = pow10_table[unused_places];

    int leading = Min(res_ndigits, 4);
    uint64 leading_bound = 0;
    for (int i = 0; i < leading; i++)
        leading_bound = leading_bound * NBASE + (i < length.ndigits ? length.digits[i] : 0);

    int whole_end = power != 1 ? res_ndigits - 1 : res_ndigits;
    do {
        alloc_var(result, res_ndigits);
        result->sign = NUMERIC_POS;
        result->weight = length.weight;
        result->dscale = rscale;
        NumericDigit *digits = result->digits;

        uint64 draw;
        if (res_ndigits == leading && power != 1)
            draw = qz_prng_uint64_range(state, 0, leading_bound / power) * power;
        else
            draw = qz_prng_uint64_range(state, 0, leading_bound);
        for (int i = leading - 1; i >= 0; i--) {
            digits[i] = (NumericDigit) (draw % NBASE);
            draw /= NBASE;
        }
        int i = leading;
        for (; i + 4 <= whole_end; i += 4) {
            draw = qz_prng_uint64_range(state, 0, UINT64CONST(9999999999999999));
            for (int k = 3; k >= 0; k--) {
                digits[i + k] = (NumericDigit) (draw % NBASE);
                draw /= NBASE;
            }
        }
        for (; i < whole_end; i++)
            digits[i] = (NumericDigit) qz_prng_uint64_range(state, 0, NBASE - 1);
        if (i < res_ndigits)
            digits[i] = (NumericDigit) (qz_prng_uint64_range(state, 0, NBASE / power - 1) * power);
        strip_var(result);
    } while (cmp_var(result, &length) > 0);

    add_var(result, rmin, result);
    free_var(&length);
}

Numeric
random_numeric(PrngState *state, Numeric rmin, Numeric rmax)
{
    if (numeric_is_nan(rmin))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("lower bound cannot be NaN"));
    if (numeric_is_inf(rmin))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("lower bound cannot be infinity"));
    if (numeric_is_nan(rmax))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("upper bound cannot be NaN"));
    if (numeric_is_inf(rmax))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("upper bound cannot be infinity"));

    NumericVar min_var, max_var, result;
    var_from_stored(rmin, &min_var);
    var_from_stored(rmax, &max_var);
    init_var(&result);
    random_var(state, &min_var, &max_var, &result);
    return finish_result(&result, nullptr);
}
