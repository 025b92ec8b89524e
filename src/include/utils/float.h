/*
 * utils/float.h
 *    The floating-point types real (float4) and double precision (float8): the checked
 *    arithmetic every float-producing function uses, the total order with NaN last, the
 *    special values and the text conversions that other types embed.
 *
 * The checked operations never return an infinity or a zero that arose from finite,
 * non-zero operands: they raise "value out of range: overflow" or "underflow" instead (and
 * "division by zero"). Operands that already are infinite or NaN pass through: Infinity + 1
 * is Infinity, Infinity - Infinity is NaN.
 *
 * The order: -Infinity < finite values < +Infinity < NaN, with every NaN equal to every
 * other and -0 equal to +0.
 */
#ifndef UTILS_FLOAT_H
#define UTILS_FLOAT_H

#include <cmath>

struct Node;

/* The setting extra_float_digits: above 0 the shortest exact text, else %g digits. */
extern QZ_EXPORT int extra_float_digits;

/* Raise SQLSTATE 22003 (overflow, underflow) or 22012 (division by zero). */
qz_noreturn void float_overflow_error(void);
qz_noreturn void float_underflow_error(void);
qz_noreturn void float_zero_divide_error(void);

/* 1 for +Infinity, -1 for -Infinity, 0 otherwise. */
int is_infinite(float8 val);

/*
 * Text input of a double or a real. With endptr_p the position after the number (and any
 * blanks) is stored and what follows is the caller's; without it only blanks may follow.
 * type_name and orig_string are quoted in messages. A bad input is recorded in escontext
 * (an ErrorSaveArea) and 0 returned; without one it is an ERROR.
 */
float8 float8in_internal(char *num, char **endptr_p, const char *type_name,
                         const char *orig_string, struct Node *escontext);
float4 float4in_internal(char *num, char **endptr_p, const char *type_name,
                         const char *orig_string, struct Node *escontext);

/* The text form of a double as float8out writes it, in a new 32-byte buffer. */
char *float8out_internal(float8 num);

/* Three-way comparisons in the total order above. */
int float4_cmp_internal(float4 a, float4 b);
int float8_cmp_internal(float8 a, float8 b);

/* ----------------------------------------------------------------
 * Special values
 * ----------------------------------------------------------------
 */
static inline float4
get_float4_infinity(void)
{
    return HUGE_VALF;
}

static inline float8
get_float8_infinity(void)
{
    return HUGE_VAL;
}

static inline float4
get_float4_nan(void)
{
    return NAN;
}

static inline float8
get_float8_nan(void)
{
    return (float8) NAN;
}

/* ----------------------------------------------------------------
 * Checked arithmetic
 * ----------------------------------------------------------------
 */
static inline float4
float4_pl(const float4 val1, const float4 val2)
{
    float4 result = val1 + val2;

    if (unlikely(std::isinf(result)) && !std::isinf(val1) && !std::isinf(val2))
        float_overflow_error();
    return result;
}

static inline float8
float8_pl(const float8 val1, const float8 val2)
{
    float8 result = val1 + val2;

    if (unlikely(std::isinf(result)) && !std::isinf(val1) && !std::isinf(val2))
        float_overflow_error();
    return result;
}

static inline float4
float4_mi(const float4 val1, const float4 val2)
{
    float4 result = val1 - val2;

    if (unlikely(std::isinf(result)) && !std::isinf(val1) && !std::isinf(val2))
        float_overflow_error();
    return result;
}

static inline float8
float8_mi(const float8 val1, const float8 val2)
{
    float8 result = val1 - val2;

    if (unlikely(std::isinf(result)) && !std::isinf(val1) && !std::isinf(val2))
        float_overflow_error();
    return result;
}

static inline float4
float4_mul(const float4 val1, const float4 val2)
{
    float4 result = val1 * val2;

    if (unlikely(std::isinf(result)) && !std::isinf(val1) && !std::isinf(val2))
        float_overflow_error();
    if (unlikely(result == 0.0f) && val1 != 0.0f && val2 != 0.0f)
        float_underflow_error();
    return result;
}

static inline float8
float8_mul(const float8 val1, const float8 val2)
{
    float8 result = val1 * val2;

    if (unlikely(std::isinf(result)) && !std::isinf(val1) && !std::isinf(val2))
        float_overflow_error();
    if (unlikely(result == 0.0) && val1 != 0.0 && val2 != 0.0)
        float_underflow_error();
    return result;
}

static inline float4
float4_div(const float4 val1, const float4 val2)
{
    if (unlikely(val2 == 0.0f) && !std::isnan(val1))
        float_zero_divide_error();
    float4 result = val1 / val2;

    if (unlikely(std::isinf(result)) && !std::isinf(val1))
        float_overflow_error();
    if (unlikely(result == 0.0f) && val1 != 0.0f && !std::isinf(val2))
        float_underflow_error();
    return result;
}

static inline float8
float8_div(const float8 val1, const float8 val2)
{
    if (unlikely(val2 == 0.0) && !std::isnan(val1))
        float_zero_divide_error();
    float8 result = val1 / val2;

    if (unlikely(std::isinf(result)) && !std::isinf(val1))
        float_overflow_error();
    if (unlikely(result == 0.0) && val1 != 0.0 && !std::isinf(val2))
        float_underflow_error();
    return result;
}

/* ----------------------------------------------------------------
 * Comparisons in the total order
 * ----------------------------------------------------------------
 */
static inline bool
float4_eq(const float4 val1, const float4 val2)
{
    return std::isnan(val1) ? std::isnan(val2) : !std::isnan(val2) && val1 == val2;
}

static inline bool
float8_eq(const float8 val1, const float8 val2)
{
    return std::isnan(val1) ? std::isnan(val2) : !std::isnan(val2) && val1 == val2;
}

static inline bool
float4_ne(const float4 val1, const float4 val2)
{
    return !float4_eq(val1, val2);
}

static inline bool
float8_ne(const float8 val1, const float8 val2)
{
    return !float8_eq(val1, val2);
}

static inline bool
float4_lt(const float4 val1, const float4 val2)
{
    return !std::isnan(val1) && (std::isnan(val2) || val1 < val2);
}

static inline bool
float8_lt(const float8 val1, const float8 val2)
{
    return !std::isnan(val1) && (std::isnan(val2) || val1 < val2);
}

static inline bool
float4_le(const float4 val1, const float4 val2)
{
    return std::isnan(val2) || (!std::isnan(val1) && val1 <= val2);
}

static inline bool
float8_le(const float8 val1, const float8 val2)
{
    return std::isnan(val2) || (!std::isnan(val1) && val1 <= val2);
}

static inline bool
float4_gt(const float4 val1, const float4 val2)
{
    return !std::isnan(val2) && (std::isnan(val1) || val1 > val2);
}

static inline bool
float8_gt(const float8 val1, const float8 val2)
{
    return !std::isnan(val2) && (std::isnan(val1) || val1 > val2);
}

static inline bool
float4_ge(const float4 val1, const float4 val2)
{
    return std::isnan(val1) || (!std::isnan(val2) && val1 >= val2);
}

static inline bool
float8_ge(const float8 val1, const float8 val2)
{
    return std::isnan(val1) || (!std::isnan(val2) && val1 >= val2);
}

static inline float4
float4_max(const float4 val1, const float4 val2)
{
    return float4_gt(val1, val2) ? val1 : val2;
}

static inline float8
float8_max(const float8 val1, const float8 val2)
{
    return float8_gt(val1, val2) ? val1 : val2;
}

static inline float4
float4_min(const float4 val1, const float4 val2)
{
    return float4_lt(val1, val2) ? val1 : val2;
}

static inline float8
float8_min(const float8 val1, const float8 val2)
{
    return float8_lt(val1, val2) ? val1 : val2;
}

#endif /* UTILS_FLOAT_H */
