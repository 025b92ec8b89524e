/*
 * read_scan.h
 *    Number scanning shared by the generic reader and the per-label readers: decimal tokens
 *    (not NUL-terminated) converted with the range behaviour of the C library's 32-bit
 *    conversions, which the stored text form was defined against.
 *
 * A token holds exactly an optional sign and decimal digits, or it is rejected. Magnitudes
 * beyond the 32-bit range saturate (signed: 2147483647 or -2147483648; unsigned: 4294967295)
 * and report the overflow; an unsigned value written with "-" is negated modulo 2^32.
 */
#ifndef NODES_READ_SCAN_H
#define NODES_READ_SCAN_H

/* Magnitudes are not accumulated past this bound, far beyond every range used here. */
#define READ_SCAN_MAGNITUDE_CAP UINT64CONST(0xFFFFFFFFFFFF)

/* Splits [sign]digits into sign and magnitude; false unless the whole token is that. */
static inline bool
read_scan_decimal(const char *token, int length, bool *negative, uint64 *magnitude)
{
    int i = 0;

    *negative = false;
    if (i < length && (token[i] == '+' || token[i] == '-')) {
        *negative = token[i] == '-';
        i++;
    }
    if (i == length)
        return false;
    uint64 value = 0;
    for (; i < length; i++) {
        char c = token[i];
        if (c < '0' || c > '9')
            return false;
        if (value <= READ_SCAN_MAGNITUDE_CAP)
            value = value * 10 + (uint64) (c - '0');
    }
    *magnitude = value;
    return true;
}

/* Signed 32-bit value of a token; *overflow tells whether it was saturated. */
static inline bool
read_scan_int32(const char *token, int length, int32 *result, bool *overflow)
{
    bool negative;
    uint64 magnitude;

    if (!read_scan_decimal(token, length, &negative, &magnitude))
        return false;
    *overflow = false;
    if (!negative && magnitude > (uint64) QZ_INT32_MAX) {
        *result = QZ_INT32_MAX;
        *overflow = true;
    } else if (negative && magnitude > (uint64) QZ_INT32_MAX + 1) {
        *result = QZ_INT32_MIN;
        *overflow = true;
    } else {
        *result = (int32) (negative ? -(int64) magnitude : (int64) magnitude);
    }
    return true;
}

/* Unsigned 32-bit value of a token, saturating at 4294967295. */
static inline bool
read_scan_uint32(const char *token, int length, uint32 *result)
{
    bool negative;
    uint64 magnitude;

    if (!read_scan_decimal(token, length, &negative, &magnitude))
        return false;
    if (magnitude > QZ_UINT32_MAX)
        *result = QZ_UINT32_MAX;
    else
        *result = negative ? (uint32) 0 - (uint32) magnitude : (uint32) magnitude;
    return true;
}

#endif /* NODES_READ_SCAN_H */
