/*
 * utils/numeric.h
 *    The exact decimal type numeric: its stored form, its type modifier, the working
 *    variable all numeric arithmetic runs on, and the routines other code calls directly.
 *
 * A stored value is a variable-length datum: the length word, a 16-bit header word, in the
 * long form a 16-bit weight, then base-10000 digits (most significant first). The header's
 * two top bits select the long positive, long negative, short or special form. Stored values
 * never carry leading or trailing zero digits.
 */
#ifndef UTILS_NUMERIC_H
#define UTILS_NUMERIC_H

#include "fmgr.h"

/* Limits of a declared numeric(precision, scale). */
#define NUMERIC_MAX_PRECISION 1000
#define NUMERIC_MIN_SCALE (-1000)
#define NUMERIC_MAX_SCALE 1000

/* Bounds of a chosen result scale, and the least significant digits of an inexact result. */
#define NUMERIC_MAX_DISPLAY_SCALE NUMERIC_MAX_PRECISION
#define NUMERIC_MIN_DISPLAY_SCALE 0
#define NUMERIC_MAX_RESULT_SCALE (NUMERIC_MAX_PRECISION * 2)
#define NUMERIC_MIN_SIG_DIGITS 16

/* Digits. */
#define NBASE 10000
#define HALF_NBASE 5000
#define DEC_DIGITS 4
#define NBASE_SQR (NBASE * NBASE)
#define MUL_GUARD_DIGITS 2
#define DIV_GUARD_DIGITS 4

typedef int16 NumericDigit;

/* Sign words: the two top bits of the header, extended by bit 0x2000 for specials. */
#define NUMERIC_SIGN_MASK 0xC000
#define NUMERIC_POS 0x0000
#define NUMERIC_NEG 0x4000
#define NUMERIC_SHORT 0x8000
#define NUMERIC_SPECIAL 0xC000
#define NUMERIC_EXT_SIGN_MASK 0xF000
#define NUMERIC_NAN 0xC000
#define NUMERIC_PINF 0xD000
#define NUMERIC_NINF 0xF000
#define NUMERIC_INF_SIGN_MASK 0x2000

/* Long form: dscale in the header's low 14 bits, weight in the next word. */
#define NUMERIC_DSCALE_MASK 0x3FFF
#define NUMERIC_DSCALE_MAX NUMERIC_DSCALE_MASK
#define NUMERIC_WEIGHT_MAX QZ_INT16_MAX
#define NUMERIC_WEIGHT_MIN (-NUMERIC_WEIGHT_MAX - 1)

/* Short form: sign, 6-bit dscale and 7-bit two's-complement weight in the header alone. */
#define NUMERIC_SHORT_SIGN_MASK 0x2000
#define NUMERIC_SHORT_DSCALE_MASK 0x1F80
#define NUMERIC_SHORT_DSCALE_SHIFT 7
#define NUMERIC_SHORT_DSCALE_MAX (NUMERIC_SHORT_DSCALE_MASK >> NUMERIC_SHORT_DSCALE_SHIFT)
#define NUMERIC_SHORT_WEIGHT_SIGN_MASK 0x0040
#define NUMERIC_SHORT_WEIGHT_MASK 0x003F
#define NUMERIC_SHORT_WEIGHT_MAX NUMERIC_SHORT_WEIGHT_MASK
#define NUMERIC_SHORT_WEIGHT_MIN (-(NUMERIC_SHORT_WEIGHT_MASK + 1))


/* The stored value: the length word and the header word; the rest follows in memory. */
typedef struct NumericData
{
    int32 vl_len_;
    uint16 n_header;
} NumericData;

typedef NumericData *Numeric;

/* Bytes before the digits: the length word, the header and, in the long form, the weight. */
#define NUMERIC_HDRSZ (VARHDRSZ + (int) sizeof(uint16) + (int) sizeof(int16))
#define NUMERIC_HDRSZ_SHORT (VARHDRSZ + (int) sizeof(uint16))

#define DatumGetNumeric(X) ((Numeric) QZ_DETOAST_DATUM(X))
#define DatumGetNumericCopy(X) ((Numeric) QZ_DETOAST_DATUM_COPY(X))
#define NumericGetDatum(X) PointerGetDatum(X)
#define QZ_GETARG_NUMERIC(n) DatumGetNumeric(QZ_GETARG_DATUM(n))
#define QZ_GETARG_NUMERIC_COPY(n) DatumGetNumericCopy(QZ_GETARG_DATUM(n))
#define QZ_RETURN_NUMERIC(x) return NumericGetDatum(x)

/*
 * The working variable. Digits of a finite value in base 10000; weight is the weight of
 * digits[0]; buf is the owned allocation (null when the digits belong to a stored value or a
 * constant), and digits normally starts one slot after it, so that a rounding carry can grow
 * the value by one digit in place.
 */
typedef struct NumericVar
{
    int ndigits;
    int weight;
    int sign;
    int dscale;
    NumericDigit *buf;
    NumericDigit *digits;
} NumericVar;

/* ---- Stored values and the type modifier ---- */
bool numeric_is_nan(Numeric num);
bool numeric_is_inf(Numeric num);
int32 numeric_maximum_size(int32 typmod);
Numeric make_result(const NumericVar *var);
Numeric make_result_opt_error(const NumericVar *var, bool *have_error);
void var_from_stored(Numeric num, NumericVar *dest);
void set_var_from_stored(Numeric num, NumericVar *dest);
Numeric copy_numeric(Numeric num);
bool apply_typmod(NumericVar *var, int32 typmod, struct Node *escontext);
bool apply_typmod_special(Numeric num, int32 typmod, struct Node *escontext);

/* ---- The working variable and its exact arithmetic ---- */
static inline void
init_var(NumericVar *var)
{
    *var = NumericVar{0, 0, NUMERIC_POS, 0, nullptr, nullptr};
}
void alloc_var(NumericVar *var, int ndigits);
void free_var(NumericVar *var);
void zero_var(NumericVar *var);
void copy_var(const NumericVar *src, NumericVar *dest);
void strip_var(NumericVar *var);

int cmp_abs_digits(const NumericDigit *var1digits, int ndigits1, int weight1,
                   const NumericDigit *var2digits, int ndigits2, int weight2);
int cmp_var_digits(const NumericDigit *var1digits, int ndigits1, int weight1, int sign1,
                   const NumericDigit *var2digits, int ndigits2, int weight2, int sign2);
int cmp_abs_var(const NumericVar *var1, const NumericVar *var2);
int cmp_var(const NumericVar *var1, const NumericVar *var2);

void add_abs_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result);
void subtract_abs_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result);
void add_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result);
void sub_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result);
void mul_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result, int rscale);
void div_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result, int rscale,
             bool round, bool exact);
void div_var_int(const NumericVar *var, int32 ival, int ival_weight, NumericVar *result,
                 int rscale, bool round);
void divmod_var(const NumericVar *var1, const NumericVar *var2, NumericVar *quot,
                NumericVar *rem);
void mod_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result);
void gcd_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result);
int choose_div_scale(const NumericVar *var1, const NumericVar *var2);
void round_var(NumericVar *var, int rscale);
void trunc_var(NumericVar *var, int rscale);
void ceil_var(const NumericVar *var, NumericVar *result);
void floor_var(const NumericVar *var, NumericVar *result);

void int64_to_numericvar(int64 val, NumericVar *var);
bool numericvar_to_int64(const NumericVar *var, int64 *result);
bool numericvar_to_int32(const NumericVar *var, int32 *result);
bool numericvar_to_uint64(const NumericVar *var, uint64 *result);
double numericvar_to_double_no_overflow(const NumericVar *var);
void var_power_of_ten(int exp, NumericVar *result);

/* ---- Square root, exponential, logarithms and power (inexact) ---- */
void sqrt_var(const NumericVar *arg, NumericVar *result, int rscale);
void exp_var(const NumericVar *arg, NumericVar *result, int rscale);
void ln_var(const NumericVar *arg, NumericVar *result, int rscale);
void log_var(const NumericVar *base, const NumericVar *num, NumericVar *result);
void power_var(const NumericVar *base, const NumericVar *exp, NumericVar *result);
void power_var_int(const NumericVar *base, int exp, int exp_dscale, NumericVar *result);
int estimate_ln_weight(const NumericVar *var);

Numeric int64_to_numeric(int64 val);
Numeric int64_div_fast_to_numeric(int64 val1, int log10val2);

/* ---- Text ---- */
bool set_var_from_str(const char *str, const char *cp, NumericVar *dest, const char **endptr,
                      struct Node *escontext);
bool set_var_from_non_decimal_integer_str(const char *str, const char *cp, int sign, int base,
                                          NumericVar *dest, const char **endptr,
                                          struct Node *escontext);
int hex_digit_value(char c);
char *var_to_text(const NumericVar *var);
char *var_to_text_sci(const NumericVar *var, int rscale);
char *numeric_out_sci(Numeric num, int scale);
char *numeric_normalize(Numeric num);

/* ---- Operators and conversions other code calls directly ---- */
Numeric numeric_add_opt_error(Numeric num1, Numeric num2, bool *have_error);
Numeric numeric_sub_opt_error(Numeric num1, Numeric num2, bool *have_error);
Numeric numeric_mul_opt_error(Numeric num1, Numeric num2, bool *have_error);
Numeric numeric_div_opt_error(Numeric num1, Numeric num2, bool *have_error);
Numeric numeric_mod_opt_error(Numeric num1, Numeric num2, bool *have_error);
int32 numeric_int4_opt_error(Numeric num, bool *have_error);
int64 numeric_int8_opt_error(Numeric num, bool *have_error);
double numeric_float8_no_overflow(Numeric num);
int cmp_numeric_values(Numeric num1, Numeric num2);

struct PrngState;
Numeric random_numeric(struct PrngState *state, Numeric rmin, Numeric rmax);

#endif /* UTILS_NUMERIC_H */
