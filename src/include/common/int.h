/*
 * common/int.h
 *    Overflow-checked integer arithmetic of the fixed widths: each routine stores the exact
 *    result and returns false, or returns true when the exact result does not fit (the
 *    stored value is then unspecified). Shared by the server and the client programs.
 *
 * SQL arithmetic never wraps: the integer types raise their "out of range" errors when one
 * of these returns true. The routines compile to the processor's add, subtract or multiply
 * followed by a test of its overflow flag.
 */
#ifndef COMMON_INT_H
#define COMMON_INT_H

static inline bool
qz_add_s16_overflow(int16 a, int16 b, int16 *result)
{
    return __builtin_add_overflow(a, b, result);
}

static inline bool
qz_sub_s16_overflow(int16 a, int16 b, int16 *result)
{
    return __builtin_sub_overflow(a, b, result);
}

static inline bool
qz_mul_s16_overflow(int16 a, int16 b, int16 *result)
{
    return __builtin_mul_overflow(a, b, result);
}

static inline bool
qz_add_s32_overflow(int32 a, int32 b, int32 *result)
{
    return __builtin_add_overflow(a, b, result);
}

static inline bool
qz_sub_s32_overflow(int32 a, int32 b, int32 *result)
{
    return __builtin_sub_overflow(a, b, result);
}

static inline bool
qz_mul_s32_overflow(int32 a, int32 b, int32 *result)
{
    return __builtin_mul_overflow(a, b, result);
}

static inline bool
qz_add_s64_overflow(int64 a, int64 b, int64 *result)
{
    return __builtin_add_overflow(a, b, result);
}

static inline bool
qz_sub_s64_overflow(int64 a, int64 b, int64 *result)
{
    return __builtin_sub_overflow(a, b, result);
}

static inline bool
qz_mul_s64_overflow(int64 a, int64 b, int64 *result)
{
    return __builtin_mul_overflow(a, b, result);
}

static inline bool
qz_add_u32_overflow(uint32 a, uint32 b, uint32 *result)
{
    return __builtin_add_overflow(a, b, result);
}

static inline bool
qz_mul_u32_overflow(uint32 a, uint32 b, uint32 *result)
{
    return __builtin_mul_overflow(a, b, result);
}

static inline bool
qz_add_u64_overflow(uint64 a, uint64 b, uint64 *result)
{
    return __builtin_add_overflow(a, b, result);
}

static inline bool
qz_mul_u64_overflow(uint64 a, uint64 b, uint64 *result)
{
    return __builtin_mul_overflow(a, b, result);
}

#endif /* COMMON_INT_H */
