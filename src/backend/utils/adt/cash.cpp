/*
 * cash.cpp
 *    The money type: a signed 64-bit count of the smallest currency unit. Its text form
 *    follows the monetary conventions of lc_monetary (currency symbol, decimal symbol, group
 *    separator, sign placement, fraction digits), read afresh on every call, so the same
 *    stored value reads differently when the setting changes.
 *
 * Relies on QZLC_localeconv for the conventions, on the checked float8 arithmetic of
 * float.h, and on the numeric functions for the numeric conversions.
 *
 * Invariants:
 * - Arithmetic never wraps: every sum, difference and product is checked, and every float
 *   result is rounded and range-checked before it becomes money.
 * - Input accumulates the amount as a non-positive number, so the most negative value,
 *   whose magnitude has no positive counterpart, can be read.
 */
#include "norvex.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cmath>

#include "common/int.h"
#include "lib/stringinfo.h"
#include "libzk/zkformat.h"
#include "port/qz_strings.h"
#include "utils/builtins.h"
#include "utils/cash.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "utils/qz_locale.h"
#include "utils/varlena.h"

/* The conventions derived from the locale record, with the defaults filled in. */
typedef struct MoneyConventions
{
    int fraction_digits;         /* 0 to 10 */
    int group_size;              /* 1 to 6; output only */
    char decimal_symbol;         /* one byte */
    const char *group_separator; /* never empty */
    const char *currency_symbol; /* never empty */
} MoneyConventions;

static void
money_conventions(const struct lconv *lconv, MoneyConventions *conventions)
{
    conventions->fraction_digits =
        (lconv->frac_digits >= 0 && lconv->frac_digits <= 10) ? lconv->frac_digits : 2;
    signed char first_group = (signed char) lconv->mon_grouping[0];
    conventions->group_size = (first_group > 0 && first_group <= 6) ? first_group : 3;
    conventions->decimal_symbol =
        strlen(lconv->mon_decimal_point) == 1 ? lconv->mon_decimal_point[0] : '.';
    if (*lconv->mon_thousands_sep != '\0')
        conventions->group_separator = lconv->mon_thousands_sep;
    else
        conventions->group_separator = conventions->decimal_symbol != ',' ? "," : ".";
    conventions->currency_symbol =
        *lconv->currency_symbol != '\0' ? lconv->currency_symbol : "$";
}

/* 10 to the power digits (0 to 10). */
static int64
money_scale(int digits)
{
    int64 scale = 1;
    for (int i = 0; i < digits; i++)
        scale *= 10;
    return scale;
}

static bool
money_starts_with(const char *text, const char *prefix, size_t prefix_length)
{
    return strncmp(text, prefix, prefix_length) == 0;
}

static const char *
money_skip_space(const char *s)
{
    while (isspace((unsigned char) *s))
        s++;
    return s;
}

Datum
cash_in(QZ_FUNCTION_ARGS)
{
    char *str = QZ_GETARG_CSTRING(0);
    Node *escontext = fcinfo->context;
    const struct lconv *lconv = QZLC_localeconv();
    MoneyConventions conventions;

    money_conventions(lconv, &conventions);
    const char *positive_sign = *lconv->positive_sign != '\0' ? lconv->positive_sign : "+";
    const char *negative_sign = *lconv->negative_sign != '\0' ? lconv->negative_sign : "-";
    size_t positive_length = strlen(positive_sign);
    size_t negative_length = strlen(negative_sign);
    size_t currency_length = strlen(conventions.currency_symbol);
    size_t separator_length = strlen(conventions.group_separator);

    int sign = 1;
    Cash value = 0;
    int fraction_count = 0;
    bool decimal_seen = false;

    const char *s = money_skip_space(str);
    if (money_starts_with(s, conventions.currency_symbol, currency_length))
        s += currency_length;
    s = money_skip_space(s);

    if (money_starts_with(s, negative_sign, negative_length)) {
        sign = -1;
        s += negative_length;
    } else if (*s == '(') {
        sign = -1;
        s++;
    } else if (money_starts_with(s, positive_sign, positive_length)) {
        s += positive_length;
    }

    s = money_skip_space(s);
    if (money_starts_with(s, conventions.currency_symbol, currency_length))
        s += currency_length;
    s = money_skip_space(s);

    for (; *s != '\0'; s++) {
        if (isdigit((unsigned char) *s) &&
            (!decimal_seen || fraction_count < conventions.fraction_digits)) {
            int8 digit = (int8) (*s - '0');
            if (unlikely(qz_mul_s64_overflow(value, 10, &value)) ||
                unlikely(qz_sub_s64_overflow(value, digit, &value)))
                goto out_of_range;
            if (decimal_seen)
                fraction_count++;
        } else if (*s == conventions.decimal_symbol && !decimal_seen) {
            decimal_seen = true;
        } else if (money_starts_with(s, conventions.group_separator, separator_length)) {
            /* Separators are ignored wherever they stand, even among fraction digits. */
            s += separator_length - 1;
        } else {
            break;
        }
    }

    /* A first dropped digit of 5 or more rounds the magnitude up, away from zero. */
    if (isdigit((unsigned char) *s) && *s >= '5') {
        if (unlikely(qz_sub_s64_overflow(value, 1, &value)))
            goto out_of_range;
    }

    for (; fraction_count < conventions.fraction_digits; fraction_count++) {
        if (unlikely(qz_mul_s64_overflow(value, 10, &value)))
            goto out_of_range;
    }

    while (isdigit((unsigned char) *s))
        s++;

    while (*s != '\0') {
        if (isspace((unsigned char) *s) || *s == ')') {
            s++;
        } else if (money_starts_with(s, negative_sign, negative_length)) {
            sign = -1;
            s += negative_length;
        } else if (money_starts_with(s, positive_sign, positive_length)) {
            s += positive_length;
        } else if (money_starts_with(s, conventions.currency_symbol, currency_length)) {
            s += currency_length;
        } else {
            ereturn(escontext, (Datum) 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type %s: \"%s\"", "money", str));
        }
    }

    if (sign > 0) {
        if (unlikely(value == INT64_MIN))
            goto out_of_range;
        value = -value;
    }
    QZ_RETURN_CASH(value);

out_of_range:
    ereturn(escontext, (Datum) 0, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
            errmsg("value \"%s\" is out of range for type %s", str, "money"));
}

/*
 * Writes the digits of magnitude with the decimal symbol and group separators into the end
 * of buffer (size bytes) and returns where the text starts; the text ends with the buffer.
 */
static char *
money_digit_string(uint64 magnitude, const MoneyConventions *conventions, char *buffer,
                   size_t size)
{
    size_t separator_length = strlen(conventions->group_separator);
    char *cursor = buffer + size - 1;
    int position = conventions->fraction_digits;

    *cursor = '\0';
    /* At least one digit before the decimal symbol, and every fraction digit. */
    do {
        if (position == 0 && conventions->fraction_digits != 0) {
            *--cursor = conventions->decimal_symbol;
        } else if (position < 0 && position % conventions->group_size == 0) {
            cursor -= separator_length;
            memcpy(cursor, conventions->group_separator, separator_length);
        }
        *--cursor = (char) ('0' + magnitude % 10);
        magnitude /= 10;
        position--;
    } while (magnitude != 0 || position >= 0);
    return cursor;
}

Datum
cash_out(QZ_FUNCTION_ARGS)
{
    Cash value = QZ_GETARG_CASH(0);
    const struct lconv *lconv = QZLC_localeconv();
    MoneyConventions conventions;

    money_conventions(lconv, &conventions);

    const char *sign_symbol;
    int sign_position;
    bool symbol_precedes;
    int separated_by_space;
    uint64 magnitude;
    if (value < 0) {
        sign_symbol = *lconv->negative_sign != '\0' ? lconv->negative_sign : "-";
        sign_position = lconv->n_sign_posn;
        symbol_precedes = lconv->n_cs_precedes != 0;
        separated_by_space = lconv->n_sep_by_space;
        /* Unsigned negation also gives the magnitude of the most negative value. */
        magnitude = 0 - (uint64) value;
    } else {
        sign_symbol = lconv->positive_sign;
        sign_position = lconv->p_sign_posn;
        symbol_precedes = lconv->p_cs_precedes != 0;
        separated_by_space = lconv->p_sep_by_space;
        magnitude = (uint64) value;
    }

    /*
     * At most 20 digits, the decimal symbol and 19 separators; a locale's separator may be
     * several bytes long, so a long one gets a buffer of its own.
     */
    char local_buffer[128];
    size_t needed = 20 + 1 + 19 * strlen(conventions.group_separator) + 1;
    char *buffer = needed <= sizeof(local_buffer) ? local_buffer : (char *) palloc(needed);
    size_t buffer_size = needed <= sizeof(local_buffer) ? sizeof(local_buffer) : needed;
    const char *digits = money_digit_string(magnitude, &conventions, buffer, buffer_size);

    const char *cs = conventions.currency_symbol;
    const char *blank1 = separated_by_space == 1 ? " " : "";
    const char *blank2 = separated_by_space == 2 ? " " : "";
    char *result;
    switch (sign_position) {
        case 0:
            if (symbol_precedes)
                result = psprintf("(%s%s%s)", cs, blank1, digits);
            else
                result = psprintf("(%s%s%s)", digits, blank1, cs);
            break;
        case 2:
            if (symbol_precedes)
                result = psprintf("%s%s%s%s%s", cs, blank1, digits, blank2, sign_symbol);
            else
                result = psprintf("%s%s%s%s%s", digits, blank1, cs, blank2, sign_symbol);
            break;
        case 3:
            if (symbol_precedes)
                result = psprintf("%s%s%s%s%s", sign_symbol, blank2, cs, blank1, digits);
            else
                result = psprintf("%s%s%s%s%s", digits, blank1, sign_symbol, blank2, cs);
            break;
        case 4:
            if (symbol_precedes)
                result = psprintf("%s%s%s%s%s", cs, blank2, sign_symbol, blank1, digits);
            else
                result = psprintf("%s%s%s%s%s", digits, blank1, cs, blank2, sign_symbol);
            break;
        case 1:
        default:
            if (symbol_precedes)
                result = psprintf("%s%s%s%s%s", sign_symbol, blank2, cs, blank1, digits);
            else
                result = psprintf("%s%s%s%s%s", sign_symbol, blank2, digits, blank1, cs);
            break;
    }
    if (buffer != local_buffer)
        pfree(buffer);
    QZ_RETURN_CSTRING(result);
}

Datum
cash_recv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_CASH((Cash) zk_getmsgint64(buf));
}

Datum
cash_send(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendint64(&buf, (uint64) QZ_GETARG_CASH(0));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Comparison
 * ----------------------------------------------------------------
 */

Datum
cash_eq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_CASH(0) == QZ_GETARG_CASH(1));
}

Datum
cash_ne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_CASH(0) != QZ_GETARG_CASH(1));
}

Datum
cash_lt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_CASH(0) < QZ_GETARG_CASH(1));
}

Datum
cash_le(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_CASH(0) <= QZ_GETARG_CASH(1));
}

Datum
cash_gt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_CASH(0) > QZ_GETARG_CASH(1));
}

Datum
cash_ge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(QZ_GETARG_CASH(0) >= QZ_GETARG_CASH(1));
}

Datum
cash_cmp(QZ_FUNCTION_ARGS)
{
    Cash c1 = QZ_GETARG_CASH(0);
    Cash c2 = QZ_GETARG_CASH(1);

    QZ_RETURN_INT32(c1 > c2 ? 1 : (c1 < c2 ? -1 : 0));
}

Datum
cashlarger(QZ_FUNCTION_ARGS)
{
    Cash c1 = QZ_GETARG_CASH(0);
    Cash c2 = QZ_GETARG_CASH(1);

    QZ_RETURN_CASH(c1 > c2 ? c1 : c2);
}

Datum
cashsmaller(QZ_FUNCTION_ARGS)
{
    Cash c1 = QZ_GETARG_CASH(0);
    Cash c2 = QZ_GETARG_CASH(1);

    QZ_RETURN_CASH(c1 < c2 ? c1 : c2);
}

/* ----------------------------------------------------------------
 * Arithmetic: every operand type funnels into these checked operations
 * ----------------------------------------------------------------
 */

qz_noreturn static void
money_out_of_range(void)
{
    ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("money out of range"));
}

qz_noreturn static void
money_division_by_zero(void)
{
    ereport(ERROR, errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero"));
}

static Cash
cash_pl_cash(Cash c1, Cash c2)
{
    Cash result;

    if (unlikely(qz_add_s64_overflow(c1, c2, &result)))
        money_out_of_range();
    return result;
}

static Cash
cash_mi_cash(Cash c1, Cash c2)
{
    Cash result;

    if (unlikely(qz_sub_s64_overflow(c1, c2, &result)))
        money_out_of_range();
    return result;
}

static Cash
cash_mul_int64(Cash c, int64 i)
{
    Cash result;

    if (unlikely(qz_mul_s64_overflow(c, i, &result)))
        money_out_of_range();
    return result;
}

static Cash
cash_div_int64(Cash c, int64 i)
{
    if (unlikely(i == 0))
        money_division_by_zero();
    /* The one quotient that does not fit, and would trap in the hardware divide. */
    if (unlikely(i == -1 && c == INT64_MIN))
        money_out_of_range();
    return c / i;
}

/* A float amount rounded half to even; anything outside the 64-bit range (or NaN) fails. */
static Cash
money_from_float8(float8 amount)
{
    amount = rint(amount);
    if (unlikely(!(amount >= -9223372036854775808.0 && amount < 9223372036854775808.0)))
        money_out_of_range();
    return (Cash) amount;
}

static Cash
cash_mul_float8(Cash c, float8 f)
{
    return money_from_float8(float8_mul((float8) c, f));
}

static Cash
cash_div_float8(Cash c, float8 f)
{
    return money_from_float8(float8_div((float8) c, f));
}

Datum
cash_pl(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_pl_cash(QZ_GETARG_CASH(0), QZ_GETARG_CASH(1)));
}

Datum
cash_mi(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mi_cash(QZ_GETARG_CASH(0), QZ_GETARG_CASH(1)));
}

Datum
cash_div_cash(QZ_FUNCTION_ARGS)
{
    Cash dividend = QZ_GETARG_CASH(0);
    Cash divisor = QZ_GETARG_CASH(1);

    if (unlikely(divisor == 0))
        money_division_by_zero();
    QZ_RETURN_FLOAT8((float8) dividend / (float8) divisor);
}

Datum
cash_mul_flt8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_float8(QZ_GETARG_CASH(0), QZ_GETARG_FLOAT8(1)));
}

Datum
flt8_mul_cash(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_float8(QZ_GETARG_CASH(1), QZ_GETARG_FLOAT8(0)));
}

Datum
cash_div_flt8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_div_float8(QZ_GETARG_CASH(0), QZ_GETARG_FLOAT8(1)));
}

Datum
cash_mul_flt4(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_float8(QZ_GETARG_CASH(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
flt4_mul_cash(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_float8(QZ_GETARG_CASH(1), (float8) QZ_GETARG_FLOAT4(0)));
}

Datum
cash_div_flt4(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_div_float8(QZ_GETARG_CASH(0), (float8) QZ_GETARG_FLOAT4(1)));
}

Datum
cash_mul_int8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_int64(QZ_GETARG_CASH(0), QZ_GETARG_INT64(1)));
}

Datum
int8_mul_cash(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_int64(QZ_GETARG_CASH(1), QZ_GETARG_INT64(0)));
}

Datum
cash_div_int8(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_div_int64(QZ_GETARG_CASH(0), QZ_GETARG_INT64(1)));
}

Datum
cash_mul_int4(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_int64(QZ_GETARG_CASH(0), (int64) QZ_GETARG_INT32(1)));
}

Datum
int4_mul_cash(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_int64(QZ_GETARG_CASH(1), (int64) QZ_GETARG_INT32(0)));
}

Datum
cash_div_int4(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_div_int64(QZ_GETARG_CASH(0), (int64) QZ_GETARG_INT32(1)));
}

Datum
cash_mul_int2(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_int64(QZ_GETARG_CASH(0), (int64) QZ_GETARG_INT16(1)));
}

Datum
int2_mul_cash(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_mul_int64(QZ_GETARG_CASH(1), (int64) QZ_GETARG_INT16(0)));
}

Datum
cash_div_int2(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CASH(cash_div_int64(QZ_GETARG_CASH(0), (int64) QZ_GETARG_INT16(1)));
}

/* ----------------------------------------------------------------
 * Conversions
 * ----------------------------------------------------------------
 */

static int
money_fraction_digits(void)
{
    MoneyConventions conventions;

    money_conventions(QZLC_localeconv(), &conventions);
    return conventions.fraction_digits;
}

Datum
cash_numeric(QZ_FUNCTION_ARGS)
{
    Cash money = QZ_GETARG_CASH(0);
    int fraction_digits = money_fraction_digits();
    Datum result = NumericGetDatum(int64_to_numeric(money));

    if (fraction_digits > 0) {
        /*
         * Rounding the scale gives it display scale f, so that the quotient keeps its
         * fraction digits instead of being cut to the scale of an integer division.
         */
        Datum scale = NumericGetDatum(int64_to_numeric(money_scale(fraction_digits)));
        scale = DirectFunctionCall2(numeric_round, scale, Int32GetDatum(fraction_digits));
        result = DirectFunctionCall2(numeric_div, result, scale);
        result = DirectFunctionCall2(numeric_round, result, Int32GetDatum(fraction_digits));
    }
    QZ_RETURN_DATUM(result);
}

Datum
numeric_cash(QZ_FUNCTION_ARGS)
{
    Datum amount = QZ_GETARG_DATUM(0);
    Datum scale = NumericGetDatum(int64_to_numeric(money_scale(money_fraction_digits())));
    Datum product = DirectFunctionCall2(numeric_mul, amount, scale);

    QZ_RETURN_CASH(DatumGetInt64(DirectFunctionCall1(numeric_int8, product)));
}

Datum
int4_cash(QZ_FUNCTION_ARGS)
{
    Datum amount = Int64GetDatum((int64) QZ_GETARG_INT32(0));
    Datum scale = Int64GetDatum(money_scale(money_fraction_digits()));

    QZ_RETURN_CASH(DatumGetInt64(DirectFunctionCall2(int8mul, amount, scale)));
}

Datum
int8_cash(QZ_FUNCTION_ARGS)
{
    Datum amount = QZ_GETARG_DATUM(0);
    Datum scale = Int64GetDatum(money_scale(money_fraction_digits()));

    QZ_RETURN_CASH(DatumGetInt64(DirectFunctionCall2(int8mul, amount, scale)));
}

/* ----------------------------------------------------------------
 * Spelling in English words
 * ----------------------------------------------------------------
 */

/* 0 to 20 by themselves; entry 18 + t is the tens word of digit t (2 to 9). */
static const char *const money_small_words[] = {
    "zero",    "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen", "twenty",
    "thirty",  "forty",   "fifty",     "sixty",    "seventy",  "eighty",  "ninety",
};

static const char *
money_tens_word(int n)
{
    return money_small_words[18 + n / 10];
}

/* Appends the words of a group n (0 to 999). */
static void
append_group_words(StringInfo out, int n)
{
    int hundreds = n / 100;
    int rest = n % 100;

    if (n <= 20) {
        appendStringInfoString(out, money_small_words[n]);
    } else if (rest == 0) {
        appendStringInfo(out, "%s hundred", money_small_words[hundreds]);
    } else if (n < 100) {
        if (n % 10 == 0)
            appendStringInfoString(out, money_tens_word(n));
        else
            appendStringInfo(out, "%s %s", money_tens_word(n), money_small_words[n % 10]);
    } else if (rest % 10 == 0 && rest > 10) {
        appendStringInfo(out, "%s hundred %s", money_small_words[hundreds],
                         money_tens_word(rest));
    } else if (rest < 20) {
        appendStringInfo(out, "%s hundred and %s", money_small_words[hundreds],
                         money_small_words[rest]);
    } else {
        appendStringInfo(out, "%s hundred %s %s", money_small_words[hundreds],
                         money_tens_word(rest), money_small_words[rest % 10]);
    }
}

Datum
cash_words(QZ_FUNCTION_ARGS)
{
    Cash value = QZ_GETARG_CASH(0);
    StringInfoData out;
    initStringInfo(&out);

    /* The amount is always read as dollars and cents, whatever the locale says. */
    uint64 cents;
    if (value < 0) {
        appendStringInfoString(&out, "minus ");
        cents = 0 - (uint64) value;
    } else {
        cents = (uint64) value;
    }

    static const struct
    {
        uint64 divisor;
        const char *name;
    } groups[] = {
        {UINT64CONST(100000000000000000), " quadrillion "},
        {UINT64CONST(100000000000000), " trillion "},
        {UINT64CONST(100000000000), " billion "},
        {UINT64CONST(100000000), " million "},
        {UINT64CONST(100000), " thousand "},
    };
    uint64 dollars = cents / 100;
    for (const auto &group : groups) {
        int words = (int) ((cents / group.divisor) % 1000);
        if (words != 0) {
            append_group_words(&out, words);
            appendStringInfoString(&out, group.name);
        }
    }
    int units = (int) ((cents / 100) % 1000);
    if (units != 0)
        append_group_words(&out, units);
    if (dollars == 0)
        appendStringInfoString(&out, "zero");

    appendStringInfoString(&out, dollars == 1 ? " dollar and " : " dollars and ");
    int cents_part = (int) (cents % 100);
    append_group_words(&out, cents_part);
    appendStringInfoString(&out, cents_part == 1 ? " cent" : " cents");

    out.data[0] = (char) qz_toupper((unsigned char) out.data[0]);
    text *result = cstring_to_text_with_len(out.data, out.length);
    pfree(out.data);
    QZ_RETURN_TEXT_P(result);
}
