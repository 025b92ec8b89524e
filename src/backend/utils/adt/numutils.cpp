/*
 * numutils.cpp
 *    The one text form of the fixed-width integers: the signed parsers of smallint, integer
 *    and bigint, the unsigned parsers of identifier types, and the decimal formatters.
 *
 * Relies on the C library's character classification (whitespace) and its unsigned
 * conversion (the unsigned parsers, which accept its automatic-base syntax). Nothing here
 * allocates except an error report.
 *
 * Invariants:
 *  - The signed parsers accumulate the magnitude unsigned and test it against the width's
 *    limit for the base before every digit, so the accumulator never wraps and an over-long
 *    digit run is reported as out of range even when the text is otherwise invalid.
 *  - The unsigned 32-bit parser keeps 32-bit semantics whatever the width of the C library's
 *    long: a magnitude beyond 32 bits is out of range, a minus sign negates modulo 2^32.
 *  - The formatters compute the length first and write digits from the right, two per
 *    lookup of the digit-pair table.
 */
#include "norvex.h"

#include <cctype>

#include "nodes/nodes.h"
#include "utils/builtins.h"

/* "00" "01" ... "99": pair n starts at byte 2n. */
static const char DIGIT_TABLE[201] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

static const uint32 POWERS_OF_TEN_32[10] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

static const uint64 POWERS_OF_TEN_64[20] = {
    UINT64CONST(1),
    UINT64CONST(10),
    UINT64CONST(100),
    UINT64CONST(1000),
    UINT64CONST(10000),
    UINT64CONST(100000),
    UINT64CONST(1000000),
    UINT64CONST(10000000),
    UINT64CONST(100000000),
    UINT64CONST(1000000000),
    UINT64CONST(10000000000),
    UINT64CONST(100000000000),
    UINT64CONST(1000000000000),
    UINT64CONST(10000000000000),
    UINT64CONST(100000000000000),
    UINT64CONST(1000000000000000),
    UINT64CONST(10000000000000000),
    UINT64CONST(100000000000000000),
    UINT64CONST(1000000000000000000),
    UINT64CONST(10000000000000000000)};

/* Value of a hexadecimal digit by character code, -1 for every other character. */
static const int8 HEX_VALUE[256] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1,
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

/* ----------------------------------------------------------------
 * Signed parsing
 * ----------------------------------------------------------------
 */

/* What distinguishes the three signed widths. */
typedef struct SignedWidth
{
    /*
     * The largest magnitude that may still be multiplied by the base: 2^(w-1) divided by
     * 10, 16, 8 and 2.
     */
    uint64 limit_decimal;
    uint64 limit_hexadecimal;
    uint64 limit_octal;
    uint64 limit_binary;
    uint64 largest_positive; /* 2^(w-1) - 1; a negative value may reach one more */
    const char *type_name;
} SignedWidth;

static const SignedWidth WIDTH_16 = {3276, 2048, 4096, 16384, QZ_INT16_MAX, "smallint"};
static const SignedWidth WIDTH_32 = {214748364, 134217728, 268435456, 1073741824,
                                     QZ_INT32_MAX, "integer"};
static const SignedWidth WIDTH_64 = {UINT64CONST(922337203685477580),
                                     UINT64CONST(576460752303423488),
                                     UINT64CONST(1152921504606846976),
                                     UINT64CONST(4611686018427387904), QZ_INT64_MAX, "bigint"};

static inline bool
is_decimal_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

/* Whether ch is a digit of base 16, 8 or 2. */
static inline bool
is_digit_of_base(char ch, int base)
{
    int value = HEX_VALUE[(unsigned char) ch];

    return value >= 0 && value < base;
}

/*
 * The digits of a base-16, -8 or -2 number after its prefix: an underscore may stand
 * directly after the prefix but must be followed by a digit of the base. Returns the
 * position after the digits, or null for an invalid underscore; sets *too_large when the
 * magnitude would pass the limit.
 */
static const char *
accumulate_prefixed(const char *position, int base, uint64 limit, uint64 *magnitude,
                    bool *too_large)
{
    for (;;) {
        char ch = *position;

        if (is_digit_of_base(ch, base)) {
            if (unlikely(*magnitude > limit)) {
                *too_large = true;
                return position;
            }
            *magnitude = *magnitude * base + HEX_VALUE[(unsigned char) ch];
            position++;
        } else if (ch == '_') {
            position++;
            if (!is_digit_of_base(*position, base))
                return nullptr;
        } else {
            return position;
        }
    }
}

/* The same for decimal digits: an underscore may not stand first. */
static const char *
accumulate_decimal(const char *position, uint64 limit, uint64 *magnitude, bool *too_large)
{
    const char *first_digit = position;

    for (;;) {
        char ch = *position;

        if (is_decimal_digit(ch)) {
            if (unlikely(*magnitude > limit)) {
                *too_large = true;
                return position;
            }
            *magnitude = *magnitude * 10 + (uint64) (ch - '0');
            position++;
        } else if (ch == '_' && position != first_digit) {
            position++;
            if (!is_decimal_digit(*position))
                return nullptr;
        } else {
            return position;
        }
    }
}

/*
 * Parses text into a value of the width, as int64. Returns false after recording a soft
 * error in escontext (the value is then 0); raises the error when escontext is not an
 * ErrorSaveArea.
 */
static bool
parse_signed(const char *text, const SignedWidth *width, Node *escontext, int64 *result)
{
    const char *position = text;
    uint64 magnitude = 0;
    bool negative = false;
    bool too_large = false;

    *result = 0;

    /* The common plain decimal form needs no base, underscore or blank handling. */
    if (*position == '-') {
        negative = true;
        position++;
    }
    if (likely(is_decimal_digit(*position))) {
        do {
            if (unlikely(magnitude > width->limit_decimal))
                goto out_of_range;
            magnitude = magnitude * 10 + (uint64) (*position - '0');
            position++;
        } while (is_decimal_digit(*position));
        if (likely(*position == '\0'))
            goto apply_sign;
    }

    /* Anything else: start again at the beginning with the general syntax. */
    magnitude = 0;
    position = text;
    while (isspace((unsigned char) *position))
        position++;
    if (*position == '-') {
        negative = true;
        position++;
    } else if (*position == '+') {
        position++;
    }

    {
        const char *first_digit;
        const char *end;

        if (position[0] == '0' && (position[1] == 'x' || position[1] == 'X')) {
            first_digit = position + 2;
            end = accumulate_prefixed(first_digit, 16, width->limit_hexadecimal, &magnitude,
                                      &too_large);
        } else if (position[0] == '0' && (position[1] == 'o' || position[1] == 'O')) {
            first_digit = position + 2;
            end = accumulate_prefixed(first_digit, 8, width->limit_octal, &magnitude,
                                      &too_large);
        } else if (position[0] == '0' && (position[1] == 'b' || position[1] == 'B')) {
            first_digit = position + 2;
            end = accumulate_prefixed(first_digit, 2, width->limit_binary, &magnitude,
                                      &too_large);
        } else {
            first_digit = position;
            end = accumulate_decimal(first_digit, width->limit_decimal, &magnitude,
                                     &too_large);
        }
        if (too_large)
            goto out_of_range;
        if (end == nullptr || end == first_digit)
            goto invalid_syntax;
        position = end;
    }

    while (isspace((unsigned char) *position))
        position++;
    if (unlikely(*position != '\0'))
        goto invalid_syntax;

apply_sign:
    if (negative) {
        if (unlikely(magnitude > width->largest_positive + 1))
            goto out_of_range;
        *result = (int64) (UINT64CONST(0) - magnitude);
        return true;
    }
    if (unlikely(magnitude > width->largest_positive))
        goto out_of_range;
    *result = (int64) magnitude;
    return true;

out_of_range:
    errsave(escontext, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
            errmsg("value \"%s\" is out of range for type %s", text, width->type_name));
    return false;

invalid_syntax:
    errsave(escontext, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
            errmsg("invalid input syntax for type %s: \"%s\"", width->type_name, text));
    return false;
}

int16
qz_strtoint16(const char *s)
{
    return qz_strtoint16_safe(s, nullptr);
}

int16
qz_strtoint16_safe(const char *s, Node *escontext)
{
    int64 value;

    parse_signed(s, &WIDTH_16, escontext, &value);
    return (int16) value;
}

int32
qz_strtoint32(const char *s)
{
    return qz_strtoint32_safe(s, nullptr);
}

int32
qz_strtoint32_safe(const char *s, Node *escontext)
{
    int64 value;

    parse_signed(s, &WIDTH_32, escontext, &value);
    return (int32) value;
}

int64
qz_strtoint64(const char *s)
{
    return qz_strtoint64_safe(s, nullptr);
}

int64
qz_strtoint64_safe(const char *s, Node *escontext)
{
    int64 value;

    parse_signed(s, &WIDTH_64, escontext, &value);
    return value;
}

/* ----------------------------------------------------------------
 * Unsigned parsing
 * ----------------------------------------------------------------
 */

char *
qz_strtou32(const char *s, int base, uint32 *value, bool *out_of_range)
{
    const char *sign = s;
    char *end;

    while (isspace((unsigned char) *sign))
        sign++;
    bool negative = *sign == '-';

    errno = 0;
    uint64 converted = strtoull(s, &end, base);
    *out_of_range = errno == ERANGE;
    *value = 0;
    if (end == s || *out_of_range)
        return end;

    /* The library negated the magnitude modulo 2^64; recover it to test 32 bits. */
    uint64 magnitude = negative ? UINT64CONST(0) - converted : converted;
    if (magnitude > QZ_UINT32_MAX) {
        *out_of_range = true;
        return end;
    }
    *value = negative ? 0u - (uint32) magnitude : (uint32) magnitude;
    return end;
}

/*
 * The C library's automatic-base unsigned conversion of s at the width of bits (32 or 64):
 * leading blanks, an optional sign, and "0x" (hexadecimal) or "0" (octal) prefixes. Returns
 * the end of the number (s itself when nothing was converted) and sets *out_of_range for a
 * magnitude beyond the width.
 */
static const char *
convert_unsigned(const char *s, int bits, uint64 *value, bool *out_of_range)
{
    if (bits == 32) {
        uint32 value32;
        const char *end = qz_strtou32(s, 0, &value32, out_of_range);

        *value = value32;
        return end;
    }

    char *end;
    errno = 0;
    *value = strtoull(s, &end, 0);
    *out_of_range = errno == ERANGE;
    return end;
}

static uint64
parse_unsigned(const char *s, int bits, char **endloc, const char *typname, Node *escontext)
{
    uint64 value = 0;
    bool out_of_range;
    const char *end = convert_unsigned(s, bits, &value, &out_of_range);

    if (end == s && !out_of_range)
        ereturn(escontext, 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", typname, s));
    if (out_of_range)
        ereturn(escontext, 0, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("value \"%s\" is out of range for type %s", s, typname));

    if (endloc != nullptr) {
        /* What follows the number is the caller's concern. */
        *endloc = (char *) end;
        return value;
    }
    while (isspace((unsigned char) *end))
        end++;
    if (*end != '\0')
        ereturn(escontext, 0, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", typname, s));
    return value;
}

uint32
uint32in_subr(const char *s, char **endloc, const char *typname, Node *escontext)
{
    return (uint32) parse_unsigned(s, 32, endloc, typname, escontext);
}

uint64
uint64in_subr(const char *s, char **endloc, const char *typname, Node *escontext)
{
    return parse_unsigned(s, 64, endloc, typname, escontext);
}

/* ----------------------------------------------------------------
 * Formatting
 * ----------------------------------------------------------------
 */

/* Number of decimal digits of a non-zero value: log10 from the highest set bit. */
static inline int
decimal_length32(uint32 value)
{
    int digits = ((31 - __builtin_clz(value)) + 1) * 1233 >> 12;

    return digits + (value >= POWERS_OF_TEN_32[digits]);
}

static inline int
decimal_length64(uint64 value)
{
    int digits = ((63 - __builtin_clzll(value)) + 1) * 1233 >> 12;

    return digits + (value >= POWERS_OF_TEN_64[digits]);
}

/*
 * Writes the digits of a 32-bit value that ends at end, from the right; the leftmost digit
 * lands at start.
 */
static inline void
write_digits32(uint32 value, char *start, char *end)
{
    while (value >= 10000) {
        uint32 remainder = value % 10000;

        value /= 10000;
        memcpy(end - 2, DIGIT_TABLE + (remainder % 100) * 2, 2);
        memcpy(end - 4, DIGIT_TABLE + (remainder / 100) * 2, 2);
        end -= 4;
    }
    if (value >= 100) {
        memcpy(end - 2, DIGIT_TABLE + (value % 100) * 2, 2);
        value /= 100;
        end -= 2;
    }
    if (value >= 10)
        memcpy(start, DIGIT_TABLE + value * 2, 2);
    else
        *start = (char) ('0' + value);
}

int
qz_ultoa_n(uint32 value, char *a)
{
    if (value == 0) {
        *a = '0';
        return 1;
    }
    int length = decimal_length32(value);

    write_digits32(value, a, a + length);
    return length;
}

int
qz_ulltoa_n(uint64 value, char *a)
{
    if (value == 0) {
        *a = '0';
        return 1;
    }
    int length = decimal_length64(value);
    char *end = a + length;

    /* Eight digits a step while the value does not fit 32 bits' worth of steps. */
    while (value >= 100000000) {
        uint64 quotient = value / 100000000;
        uint32 low = (uint32) (value - quotient * 100000000);
        uint32 high4 = low / 10000;
        uint32 low4 = low % 10000;

        memcpy(end - 2, DIGIT_TABLE + (low4 % 100) * 2, 2);
        memcpy(end - 4, DIGIT_TABLE + (low4 / 100) * 2, 2);
        memcpy(end - 6, DIGIT_TABLE + (high4 % 100) * 2, 2);
        memcpy(end - 8, DIGIT_TABLE + (high4 / 100) * 2, 2);
        end -= 8;
        value = quotient;
    }
    write_digits32((uint32) value, a, end);
    return length;
}

int
qz_itoa(int16 i, char *a)
{
    return qz_ltoa((int32) i, a);
}

int
qz_ltoa(int32 value, char *a)
{
    uint32 magnitude = (uint32) value;
    int length = 0;

    if (value < 0) {
        /* Unsigned negation: the minimum value has no positive counterpart. */
        magnitude = 0u - magnitude;
        a[length++] = '-';
    }
    length += qz_ultoa_n(magnitude, a + length);
    a[length] = '\0';
    return length;
}

int
qz_lltoa(int64 value, char *a)
{
    uint64 magnitude = (uint64) value;
    int length = 0;

    if (value < 0) {
        magnitude = UINT64CONST(0) - magnitude;
        a[length++] = '-';
    }
    length += qz_ulltoa_n(magnitude, a + length);
    a[length] = '\0';
    return length;
}

char *
qz_ultostr(char *str, uint32 value)
{
    return str + qz_ultoa_n(value, str);
}

char *
qz_ultostr_zeropad(char *str, uint32 value, int32 minwidth)
{
    Assert(minwidth > 0);

    if (value < 100 && minwidth == 2) {
        memcpy(str, DIGIT_TABLE + value * 2, 2);
        return str + 2;
    }

    int length = qz_ultoa_n(value, str);
    if (length >= minwidth)
        return str + length;

    memmove(str + minwidth - length, str, length);
    memset(str, '0', minwidth - length);
    return str + minwidth;
}
