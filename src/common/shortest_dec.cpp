/*
 * shortest_dec.cpp
 *    Shortest decimal text of IEEE 754 doubles and floats: the fewest significant digits
 *    that read back to exactly the same value, the default text form of the floating-point
 *    types.
 *
 * The digits come from an exact search over the interval of decimals that round to the
 * value (the Ryu method): the value and the halfway points to its neighbours are scaled to a
 * decimal power with precomputed powers of five (generated tables), then digits are removed
 * while the candidate stays inside the interval, and the last one is rounded (ties to even).
 * Its ends belong to the interval only when the binary mantissa is even, as round-to-even
 * reading would map them back to this value. Integers of up to 53 bits (24 for floats) skip
 * the search.
 *
 * Invariants: no floating-point arithmetic and no division by a variable; exponent estimates
 * use fixed multipliers that the table generator checks over the whole range. The buffer
 * forms allocate nothing and never write more than the _LEN bytes of their type.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/shortest_dec.h"
#include "common/shortest_dec_tables.h"

#define DOUBLE_MANTISSA_BITS 52
#define DOUBLE_EXPONENT_BITS 11
#define DOUBLE_BIAS 1023

#define FLOAT_MANTISSA_BITS 23
#define FLOAT_EXPONENT_BITS 8
#define FLOAT_BIAS 127

/* Exponents of scientific notation that are written in fixed notation instead. */
#define MIN_FIXED_EXPONENT (-4)
#define DOUBLE_MAX_FIXED_EXPONENT 14
#define FLOAT_MAX_FIXED_EXPONENT 5

/* value = mantissa * 10^exponent */
typedef struct DecimalValue
{
    uint64 mantissa;
    int32 exponent;
} DecimalValue;

/* ----------------------------------------------------------------
 * Integer helpers
 * ----------------------------------------------------------------
 */

/* floor(e * log10(2)) for 0 <= e <= 1650. */
static inline uint32
log10_pow2(int32 e)
{
    return ((uint32) e * 78913) >> 18;
}

/* floor(e * log10(5)) for 0 <= e <= 2620. */
static inline uint32
log10_pow5(int32 e)
{
    return ((uint32) e * 732923) >> 20;
}

/* Bit length of 5^e for 0 <= e <= 3528. */
static inline int32
pow5bits(int32 e)
{
    return (int32) (((uint32) e * 1217359) >> 19) + 1;
}

static inline uint32
pow5_factor(uint64 value)
{
    uint32 count = 0;

    for (;;) {
        uint64 quotient = value / 5;

        if (value - 5 * quotient != 0)
            break;
        value = quotient;
        count++;
    }
    return count;
}

static inline bool
multiple_of_pow5(uint64 value, uint32 p)
{
    return pow5_factor(value) >= p;
}

static inline bool
multiple_of_pow2(uint64 value, uint32 p)
{
    return (value & ((UINT64CONST(1) << p) - 1)) == 0;
}

static inline int
decimal_length(uint64 value)
{
    int length = 1;

    /* At most 17 digits for a double; four comparisons per step keep this branch-light. */
    while (value >= 10000) {
        value /= 10000;
        length += 4;
    }
    if (value >= 1000)
        return length + 3;
    if (value >= 100)
        return length + 2;
    if (value >= 10)
        return length + 1;
    return length;
}

/* ----------------------------------------------------------------
 * Doubles
 * ----------------------------------------------------------------
 */

/* floor(m * mul / 2^j), mul a 128-bit multiplier given as {low, high}; j > 64. */
static inline uint64
mul_shift64(uint64 m, const uint64 *mul, int32 j)
{
    uint128 low_product = (uint128) m * mul[0];
    uint128 high_product = (uint128) m * mul[1];

    return (uint64) (((low_product >> 64) + high_product) >> (j - 64));
}

/* The scaled value and its two interval ends in one place. */
static inline uint64
mul_shift_all64(uint64 m2, const uint64 *mul, int32 j, uint64 *vp, uint64 *vm, uint32 mm_shift)
{
    *vp = mul_shift64(4 * m2 + 2, mul, j);
    *vm = mul_shift64(4 * m2 - 1 - mm_shift, mul, j);
    return mul_shift64(4 * m2, mul, j);
}

static DecimalValue
double_to_decimal(uint64 ieee_mantissa, uint32 ieee_exponent)
{
    int32 e2;
    uint64 m2;

    /* Two extra bits of exponent make room for the exact halfway points. */
    if (ieee_exponent == 0) {
        e2 = 1 - DOUBLE_BIAS - DOUBLE_MANTISSA_BITS - 2;
        m2 = ieee_mantissa;
    } else {
        e2 = (int32) ieee_exponent - DOUBLE_BIAS - DOUBLE_MANTISSA_BITS - 2;
        m2 = (UINT64CONST(1) << DOUBLE_MANTISSA_BITS) | ieee_mantissa;
    }

    const bool accept_bounds = (m2 & 1) == 0;

    /* The interval: mv = 4 * m2, ends at mv + 2 and mv - 1 - mm_shift (the lower neighbour
     * is nearer when the mantissa is a power of two, except for the smallest exponents). */
    const uint64 mv = 4 * m2;
    const uint32 mm_shift = ieee_mantissa != 0 || ieee_exponent <= 1;

    uint64 vr, vp, vm;
    int32 e10;
    bool vm_is_trailing_zeros = false;
    bool vr_is_trailing_zeros = false;

    if (e2 >= 0) {
        /* One digit more than needed, so the last removed digit is known. */
        const uint32 q = log10_pow2(e2) - (e2 > 3);
        const int32 k = DOUBLE_POW5_INV_BITCOUNT + pow5bits((int32) q) - 1;
        const int32 i = -e2 + (int32) q + k;

        e10 = (int32) q;
        vr = mul_shift_all64(m2, DOUBLE_POW5_INV_SPLIT[q], i, &vp, &vm, mm_shift);
        if (q <= 21) {
            /* Only one of mp, mv and mm can be a multiple of 5, if any. */
            if (mv - 5 * (mv / 5) == 0)
                vr_is_trailing_zeros = multiple_of_pow5(mv, q);
            else if (accept_bounds)
                vm_is_trailing_zeros = multiple_of_pow5(mv - 1 - mm_shift, q);
            else
                vp -= multiple_of_pow5(mv + 2, q);
        }
    } else {
        const uint32 q = log10_pow5(-e2) - (-e2 > 1);
        const int32 i = -e2 - (int32) q;
        const int32 k = pow5bits(i) - DOUBLE_POW5_BITCOUNT;
        const int32 j = (int32) q - k;

        e10 = (int32) q + e2;
        vr = mul_shift_all64(m2, DOUBLE_POW5_SPLIT[i], j, &vp, &vm, mm_shift);
        if (q <= 1) {
            /* mv has at least two trailing zero bits; mm has one exactly when mm_shift is
             * 1; mp = mv + 2 always has one. */
            vr_is_trailing_zeros = true;
            if (accept_bounds)
                vm_is_trailing_zeros = mm_shift == 1;
            else
                --vp;
        } else if (q < 63) {
            /* The product has q trailing decimal zeros when mv has q trailing zero bits. */
            vr_is_trailing_zeros = multiple_of_pow2(mv, q);
        }
    }

    int32 removed = 0;
    uint8 last_removed_digit = 0;
    uint64 output;

    if (vm_is_trailing_zeros || vr_is_trailing_zeros) {
        /* Rare: an interval end or the value itself is exact, so track the zeros. */
        for (;;) {
            const uint64 vp_div10 = vp / 10;
            const uint64 vm_div10 = vm / 10;

            if (vp_div10 <= vm_div10)
                break;

            const uint32 vm_mod10 = (uint32) (vm - 10 * vm_div10);
            const uint64 vr_div10 = vr / 10;
            const uint32 vr_mod10 = (uint32) (vr - 10 * vr_div10);

            vm_is_trailing_zeros &= vm_mod10 == 0;
            vr_is_trailing_zeros &= last_removed_digit == 0;
            last_removed_digit = (uint8) vr_mod10;
            vr = vr_div10;
            vp = vp_div10;
            vm = vm_div10;
            removed++;
        }
        if (vm_is_trailing_zeros) {
            /* The lower end is inside the interval: keep removing its zeros. */
            for (;;) {
                const uint64 vm_div10 = vm / 10;
                const uint32 vm_mod10 = (uint32) (vm - 10 * vm_div10);

                if (vm_mod10 != 0)
                    break;

                const uint64 vp_div10 = vp / 10;
                const uint64 vr_div10 = vr / 10;
                const uint32 vr_mod10 = (uint32) (vr - 10 * vr_div10);

                vr_is_trailing_zeros &= last_removed_digit == 0;
                last_removed_digit = (uint8) vr_mod10;
                vr = vr_div10;
                vp = vp_div10;
                vm = vm_div10;
                removed++;
            }
        }
        /* An exact tie ...50...0 goes to the even candidate. */
        if (vr_is_trailing_zeros && last_removed_digit == 5 && vr % 2 == 0)
            last_removed_digit = 4;
        output = vr + ((vr == vm && (!accept_bounds || !vm_is_trailing_zeros)) ||
                       last_removed_digit >= 5);
    } else {
        /* Common: no exact ends, so only the rounding digit matters. */
        bool round_up = false;
        const uint64 vp_div100 = vp / 100;
        const uint64 vm_div100 = vm / 100;

        if (vp_div100 > vm_div100) {
            const uint64 vr_div100 = vr / 100;
            const uint32 vr_mod100 = (uint32) (vr - 100 * vr_div100);

            round_up = vr_mod100 >= 50;
            vr = vr_div100;
            vp = vp_div100;
            vm = vm_div100;
            removed += 2;
        }
        for (;;) {
            const uint64 vp_div10 = vp / 10;
            const uint64 vm_div10 = vm / 10;

            if (vp_div10 <= vm_div10)
                break;

            const uint64 vr_div10 = vr / 10;
            const uint32 vr_mod10 = (uint32) (vr - 10 * vr_div10);

            round_up = vr_mod10 >= 5;
            vr = vr_div10;
            vp = vp_div10;
            vm = vm_div10;
            removed++;
        }
        output = vr + (vr == vm || round_up);
    }

    DecimalValue result;

    result.mantissa = output;
    result.exponent = e10 + removed;
    return result;
}

/* An integer 1 <= |value| < 2^53 is its own mantissa; false for anything else. */
static inline bool
double_small_int(uint64 ieee_mantissa, uint32 ieee_exponent, DecimalValue *result)
{
    const uint64 m2 = (UINT64CONST(1) << DOUBLE_MANTISSA_BITS) | ieee_mantissa;
    const int32 e2 = (int32) ieee_exponent - DOUBLE_BIAS - DOUBLE_MANTISSA_BITS;

    if (e2 > 0 || e2 < -DOUBLE_MANTISSA_BITS)
        return false;

    const uint64 mask = (UINT64CONST(1) << -e2) - 1;

    if ((m2 & mask) != 0)
        return false;
    result->mantissa = m2 >> -e2;
    result->exponent = 0;
    return true;
}

/* ----------------------------------------------------------------
 * Floats
 * ----------------------------------------------------------------
 */

/* floor(m * factor / 2^shift) for a 64-bit factor; shift > 32. */
static inline uint32
mul_shift32(uint32 m, uint64 factor, int32 shift)
{
    const uint64 low_product = (uint64) m * (uint32) factor;
    const uint64 high_product = (uint64) m * (uint32) (factor >> 32);
    const uint64 sum = (low_product >> 32) + high_product;

    return (uint32) (sum >> (shift - 32));
}

static inline uint32
mul_pow5_inv_div_pow2(uint32 m, uint32 q, int32 j)
{
    return mul_shift32(m, FLOAT_POW5_INV_SPLIT[q], j);
}

static inline uint32
mul_pow5_div_pow2(uint32 m, uint32 i, int32 j)
{
    return mul_shift32(m, FLOAT_POW5_SPLIT[i], j);
}

static DecimalValue
float_to_decimal(uint32 ieee_mantissa, uint32 ieee_exponent)
{
    int32 e2;
    uint32 m2;

    if (ieee_exponent == 0) {
        e2 = 1 - FLOAT_BIAS - FLOAT_MANTISSA_BITS - 2;
        m2 = ieee_mantissa;
    } else {
        e2 = (int32) ieee_exponent - FLOAT_BIAS - FLOAT_MANTISSA_BITS - 2;
        m2 = (1u << FLOAT_MANTISSA_BITS) | ieee_mantissa;
    }

    const bool accept_bounds = (m2 & 1) == 0;
    const uint32 mv = 4 * m2;
    const uint32 mp = 4 * m2 + 2;
    const uint32 mm_shift = ieee_mantissa != 0 || ieee_exponent <= 1;
    const uint32 mm = 4 * m2 - 1 - mm_shift;

    uint32 vr, vp, vm;
    int32 e10;
    bool vm_is_trailing_zeros = false;
    bool vr_is_trailing_zeros = false;
    uint8 last_removed_digit = 0;

    /* The 32-bit search keeps no spare digit, so the last removed digit is computed apart
     * whenever the loop below would remove none. */
    if (e2 >= 0) {
        const uint32 q = log10_pow2(e2);
        const int32 k = FLOAT_POW5_INV_BITCOUNT + pow5bits((int32) q) - 1;
        const int32 i = -e2 + (int32) q + k;

        e10 = (int32) q;
        vr = mul_pow5_inv_div_pow2(mv, q, i);
        vp = mul_pow5_inv_div_pow2(mp, q, i);
        vm = mul_pow5_inv_div_pow2(mm, q, i);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            const int32 l = FLOAT_POW5_INV_BITCOUNT + pow5bits((int32) (q - 1)) - 1;

            last_removed_digit =
                (uint8) (mul_pow5_inv_div_pow2(mv, q - 1, -e2 + (int32) q - 1 + l) % 10);
        }
        if (q <= 9) {
            /* Only one of mp, mv and mm can be a multiple of 5, if any. */
            if (mv % 5 == 0)
                vr_is_trailing_zeros = multiple_of_pow5(mv, q);
            else if (accept_bounds)
                vm_is_trailing_zeros = multiple_of_pow5(mm, q);
            else
                vp -= multiple_of_pow5(mp, q);
        }
    } else {
        const uint32 q = log10_pow5(-e2);
        const int32 i = -e2 - (int32) q;
        const int32 k = pow5bits(i) - FLOAT_POW5_BITCOUNT;
        int32 j = (int32) q - k;

        e10 = (int32) q + e2;
        vr = mul_pow5_div_pow2(mv, (uint32) i, j);
        vp = mul_pow5_div_pow2(mp, (uint32) i, j);
        vm = mul_pow5_div_pow2(mm, (uint32) i, j);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            j = (int32) q - 1 - (pow5bits(i + 1) - FLOAT_POW5_BITCOUNT);
            last_removed_digit = (uint8) (mul_pow5_div_pow2(mv, (uint32) (i + 1), j) % 10);
        }
        if (q <= 1) {
            vr_is_trailing_zeros = true;
            if (accept_bounds)
                vm_is_trailing_zeros = mm_shift == 1;
            else
                --vp;
        } else if (q < 31) {
            vr_is_trailing_zeros = multiple_of_pow2(mv, q - 1);
        }
    }

    int32 removed = 0;
    uint32 output;

    if (vm_is_trailing_zeros || vr_is_trailing_zeros) {
        while (vp / 10 > vm / 10) {
            vm_is_trailing_zeros &= vm % 10 == 0;
            vr_is_trailing_zeros &= last_removed_digit == 0;
            last_removed_digit = (uint8) (vr % 10);
            vr /= 10;
            vp /= 10;
            vm /= 10;
            removed++;
        }
        if (vm_is_trailing_zeros) {
            while (vm % 10 == 0) {
                vr_is_trailing_zeros &= last_removed_digit == 0;
                last_removed_digit = (uint8) (vr % 10);
                vr /= 10;
                vp /= 10;
                vm /= 10;
                removed++;
            }
        }
        if (vr_is_trailing_zeros && last_removed_digit == 5 && vr % 2 == 0)
            last_removed_digit = 4;
        output = vr + ((vr == vm && (!accept_bounds || !vm_is_trailing_zeros)) ||
                       last_removed_digit >= 5);
    } else {
        while (vp / 10 > vm / 10) {
            last_removed_digit = (uint8) (vr % 10);
            vr /= 10;
            vp /= 10;
            vm /= 10;
            removed++;
        }
        output = vr + (vr == vm || last_removed_digit >= 5);
    }

    DecimalValue result;

    result.mantissa = output;
    result.exponent = e10 + removed;
    return result;
}

/* An integer 1 <= |value| < 2^24 is its own mantissa; false for anything else. */
static inline bool
float_small_int(uint32 ieee_mantissa, uint32 ieee_exponent, DecimalValue *result)
{
    const uint32 m2 = (1u << FLOAT_MANTISSA_BITS) | ieee_mantissa;
    const int32 e2 = (int32) ieee_exponent - FLOAT_BIAS - FLOAT_MANTISSA_BITS;

    if (e2 > 0 || e2 < -FLOAT_MANTISSA_BITS)
        return false;

    const uint32 mask = (1u << -e2) - 1;

    if ((m2 & mask) != 0)
        return false;
    result->mantissa = m2 >> -e2;
    result->exponent = 0;
    return true;
}

/* ----------------------------------------------------------------
 * Text layout
 * ----------------------------------------------------------------
 */

/* Writes the length decimal digits of value at out, two at a time, in 8-digit blocks. */
static inline void
write_digits(char *out, uint64 value, int length)
{
    char *pos = out + length;

    while (value >= 100000000) {
        const uint64 quotient = value / 100000000;
        uint32 block = (uint32) (value - 100000000 * quotient);
        const uint32 low4 = block % 10000;
        const uint32 high4 = block / 10000;

        value = quotient;
        pos -= 8;
        memcpy(pos + 6, DIGIT_PAIRS + 2 * (low4 % 100), 2);
        memcpy(pos + 4, DIGIT_PAIRS + 2 * (low4 / 100), 2);
        memcpy(pos + 2, DIGIT_PAIRS + 2 * (high4 % 100), 2);
        memcpy(pos, DIGIT_PAIRS + 2 * (high4 / 100), 2);
    }

    uint32 rest = (uint32) value;

    while (rest >= 100) {
        pos -= 2;
        memcpy(pos, DIGIT_PAIRS + 2 * (rest % 100), 2);
        rest /= 100;
    }
    if (rest >= 10) {
        pos -= 2;
        memcpy(pos, DIGIT_PAIRS + 2 * rest, 2);
    } else
        *--pos = (char) ('0' + rest);
}

/*
 * Fixed notation for -4 <= E <= max_fixed (E the exponent of scientific notation), else
 * scientific with at least two exponent digits. Returns the number of characters.
 */
static int
format_decimal(DecimalValue value, bool negative, int max_fixed, char *result)
{
    int index = 0;
    int length = decimal_length(value.mantissa);
    int32 sci_exponent = value.exponent + length - 1;

    if (negative)
        result[index++] = '-';

    if (sci_exponent >= MIN_FIXED_EXPONENT && sci_exponent <= max_fixed) {
        if (sci_exponent < 0) {
            /* 0.000ddd */
            const int zeros = -sci_exponent - 1;

            result[index++] = '0';
            result[index++] = '.';
            memset(result + index, '0', zeros);
            index += zeros;
            write_digits(result + index, value.mantissa, length);
            return index + length;
        }
        if (value.exponent >= 0) {
            /* ddd000 */
            write_digits(result + index, value.mantissa, length);
            index += length;
            memset(result + index, '0', value.exponent);
            return index + value.exponent;
        }
        /* dd.ddd: the point goes after the first E + 1 digits. */
        const int before_point = sci_exponent + 1;

        write_digits(result + index, value.mantissa, length);
        memmove(result + index + before_point + 1, result + index + before_point,
                length - before_point);
        result[index + before_point] = '.';
        return index + length + 1;
    }

    /* Integers of the direct path may end in zeros; scientific notation drops them. */
    if (value.exponent == 0) {
        while (value.mantissa % 10 == 0) {
            value.mantissa /= 10;
            length--;
        }
    }

    /* d.ddde+XX: the digits are written one place to the right, then the first moves back. */
    write_digits(result + index + 1, value.mantissa, length);
    result[index] = result[index + 1];
    if (length > 1) {
        result[index + 1] = '.';
        index += length + 1;
    } else
        index++;

    result[index++] = 'e';
    if (sci_exponent < 0) {
        result[index++] = '-';
        sci_exponent = -sci_exponent;
    } else
        result[index++] = '+';
    if (sci_exponent >= 100) {
        result[index++] = (char) ('0' + sci_exponent / 100);
        sci_exponent %= 100;
    }
    memcpy(result + index, DIGIT_PAIRS + 2 * sci_exponent, 2);
    return index + 2;
}

static inline int
copy_special(const char *text, int length, char *result)
{
    memcpy(result, text, length);
    return length;
}

/* ----------------------------------------------------------------
 * Entry points
 * ----------------------------------------------------------------
 */

int
double_to_shortest_decimal_bufn(double f, char *result)
{
    uint64 bits;

    memcpy(&bits, &f, sizeof(bits));

    const bool negative = (bits >> (DOUBLE_MANTISSA_BITS + DOUBLE_EXPONENT_BITS)) != 0;
    const uint64 ieee_mantissa = bits & ((UINT64CONST(1) << DOUBLE_MANTISSA_BITS) - 1);
    const uint32 ieee_exponent =
        (uint32) ((bits >> DOUBLE_MANTISSA_BITS) & ((1u << DOUBLE_EXPONENT_BITS) - 1));

    if (ieee_exponent == (1u << DOUBLE_EXPONENT_BITS) - 1) {
        if (ieee_mantissa != 0)
            return copy_special("NaN", 3, result);
        return negative ? copy_special("-Infinity", 9, result)
                        : copy_special("Infinity", 8, result);
    }
    if (ieee_exponent == 0 && ieee_mantissa == 0)
        return negative ? copy_special("-0", 2, result) : copy_special("0", 1, result);

    DecimalValue value;

    if (!double_small_int(ieee_mantissa, ieee_exponent, &value))
        value = double_to_decimal(ieee_mantissa, ieee_exponent);
    return format_decimal(value, negative, DOUBLE_MAX_FIXED_EXPONENT, result);
}

int
double_to_shortest_decimal_buf(double f, char *result)
{
    const int length = double_to_shortest_decimal_bufn(f, result);

    result[length] = '\0';
    return length;
}

char *
double_to_shortest_decimal(double f)
{
    char *result = (char *) palloc(DOUBLE_SHORTEST_DECIMAL_LEN);

    double_to_shortest_decimal_buf(f, result);
    return result;
}

int
float_to_shortest_decimal_bufn(float f, char *result)
{
    uint32 bits;

    memcpy(&bits, &f, sizeof(bits));

    const bool negative = (bits >> (FLOAT_MANTISSA_BITS + FLOAT_EXPONENT_BITS)) != 0;
    const uint32 ieee_mantissa = bits & ((1u << FLOAT_MANTISSA_BITS) - 1);
    const uint32 ieee_exponent = (bits >> FLOAT_MANTISSA_BITS) & ((1u << FLOAT_EXPONENT_BITS) - 1);

    if (ieee_exponent == (1u << FLOAT_EXPONENT_BITS) - 1) {
        if (ieee_mantissa != 0)
            return copy_special("NaN", 3, result);
        return negative ? copy_special("-Infinity", 9, result)
                        : copy_special("Infinity", 8, result);
    }
    if (ieee_exponent == 0 && ieee_mantissa == 0)
        return negative ? copy_special("-0", 2, result) : copy_special("0", 1, result);

    DecimalValue value;

    if (!float_small_int(ieee_mantissa, ieee_exponent, &value))
        value = float_to_decimal(ieee_mantissa, ieee_exponent);
    return format_decimal(value, negative, FLOAT_MAX_FIXED_EXPONENT, result);
}

int
float_to_shortest_decimal_buf(float f, char *result)
{
    const int length = float_to_shortest_decimal_bufn(f, result);

    result[length] = '\0';
    return length;
}

char *
float_to_shortest_decimal(float f)
{
    char *result = (char *) palloc(FLOAT_SHORTEST_DECIMAL_LEN);

    float_to_shortest_decimal_buf(f, result);
    return result;
}
