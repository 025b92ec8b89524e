/*
 * port/qz_bitutils.h
 *    Bit arithmetic: positions of the highest and lowest one bit, powers of two, rotations,
 *    and population counts (number of one bits in a word or in a buffer).
 *
 * The population counts are reached through exported function pointers that start out at a
 * chooser: the first call of any of them inspects the processor (POPCNT instruction, AVX-512
 * population counts), points all four at the best implementation and completes the call.
 * The buffer front ends qz_popcount and qz_popcount_masked count buffers shorter than 8
 * bytes inline, so short buffers never leave the caller.
 *
 * Everything here works the same in the server and in the client programs and never fails.
 */
#ifndef PORT_QZ_BITUTILS_H
#define PORT_QZ_BITUTILS_H

/* Byte tables, indexed by a byte value. Entry 0 of both position tables is 0. */
extern QZ_EXPORT const uint8 qz_leftmost_one_pos[256];  /* position 0-7 of the highest one bit */
extern QZ_EXPORT const uint8 qz_rightmost_one_pos[256]; /* position 0-7 of the lowest one bit */
extern QZ_EXPORT const uint8 qz_number_of_ones[256];    /* number of one bits */

/* Position (0-31) of the highest one bit; the word must not be zero. */
static inline int
qz_leftmost_one_pos32(uint32 word)
{
    Assert(word != 0);
    return 31 - __builtin_clz(word);
}

/* Position (0-63) of the highest one bit; the word must not be zero. */
static inline int
qz_leftmost_one_pos64(uint64 word)
{
    Assert(word != 0);
    return 63 - __builtin_clzll(word);
}

/* Position (0-31) of the lowest one bit; the word must not be zero. */
static inline int
qz_rightmost_one_pos32(uint32 word)
{
    Assert(word != 0);
    return __builtin_ctz(word);
}

/* Position (0-63) of the lowest one bit; the word must not be zero. */
static inline int
qz_rightmost_one_pos64(uint64 word)
{
    Assert(word != 0);
    return __builtin_ctzll(word);
}

/* The smallest power of two >= num; num must lie in 1 ... 2^31. */
static inline uint32
qz_nextpower2_32(uint32 num)
{
    Assert(num > 0 && num <= UINT32_C(1) << 31);
    if ((num & (num - 1)) == 0)
        return num;
    return UINT32_C(1) << (qz_leftmost_one_pos32(num) + 1);
}

/* The smallest power of two >= num; num must lie in 1 ... 2^63. */
static inline uint64
qz_nextpower2_64(uint64 num)
{
    Assert(num > 0 && num <= UINT64_C(1) << 63);
    if ((num & (num - 1)) == 0)
        return num;
    return UINT64_C(1) << (qz_leftmost_one_pos64(num) + 1);
}

/* The largest power of two <= num; num must not be zero. */
static inline uint32
qz_prevpower2_32(uint32 num)
{
    return UINT32_C(1) << qz_leftmost_one_pos32(num);
}

static inline uint64
qz_prevpower2_64(uint64 num)
{
    return UINT64_C(1) << qz_leftmost_one_pos64(num);
}

/* ceil(log2(num)): the exponent of qz_nextpower2; 0 for num of 0 or 1. */
static inline uint32
qz_ceil_log2_32(uint32 num)
{
    if (num < 2)
        return 0;
    return qz_leftmost_one_pos32(num - 1) + 1;
}

static inline uint64
qz_ceil_log2_64(uint64 num)
{
    if (num < 2)
        return 0;
    return qz_leftmost_one_pos64(num - 1) + 1;
}

/* Rotations; the count is taken modulo the word width. */
static inline uint32
qz_rotate_left32(uint32 word, int count)
{
    return (word << (count & 31)) | (word >> ((32 - count) & 31));
}

static inline uint32
qz_rotate_right32(uint32 word, int count)
{
    return (word >> (count & 31)) | (word << ((32 - count) & 31));
}

static inline uint64
qz_rotate_left64(uint64 word, int count)
{
    return (word << (count & 63)) | (word >> ((64 - count) & 63));
}

static inline uint64
qz_rotate_right64(uint64 word, int count)
{
    return (word >> (count & 63)) | (word << ((64 - count) & 63));
}

/*
 * Population counts through the processor dispatch. The buffer pointers take the length
 * as a signed int; callers normally use the front ends below.
 */
extern QZ_EXPORT int (*qz_popcount32)(uint32 word);
extern QZ_EXPORT int (*qz_popcount64)(uint64 word);
extern QZ_EXPORT uint64 (*qz_popcount_optimized)(const char *buf, int bytes);
extern QZ_EXPORT uint64 (*qz_popcount_masked_optimized)(const char *buf, int bytes, bits8 mask);

/* The implementations the dispatch chooses from, exported so that each can be tested. */
int qz_popcount32_slow(uint32 word);
int qz_popcount64_slow(uint64 word);
uint64 qz_popcount_slow(const char *buf, int bytes);
uint64 qz_popcount_masked_slow(const char *buf, int bytes, bits8 mask);
int qz_popcount32_fast(uint32 word);
int qz_popcount64_fast(uint64 word);
uint64 qz_popcount_fast(const char *buf, int bytes);
uint64 qz_popcount_masked_fast(const char *buf, int bytes, bits8 mask);
uint64 qz_popcount_avx512(const char *buf, int bytes);
uint64 qz_popcount_masked_avx512(const char *buf, int bytes, bits8 mask);
bool qz_popcount_avx512_available(void);

/* Number of one bits in the first `bytes` bytes of buf. */
static inline uint64
qz_popcount(const char *buf, int bytes)
{
    if (bytes < 8) {
        uint64 count = 0;

        for (int i = 0; i < bytes; i++)
            count += qz_number_of_ones[(unsigned char) buf[i]];
        return count;
    }
    return qz_popcount_optimized(buf, bytes);
}

/* Number of one bits of (byte AND mask), summed over the first `bytes` bytes of buf. */
static inline uint64
qz_popcount_masked(const char *buf, int bytes, bits8 mask)
{
    if (bytes < 8) {
        uint64 count = 0;

        for (int i = 0; i < bytes; i++)
            count += qz_number_of_ones[(unsigned char) buf[i] & mask];
        return count;
    }
    return qz_popcount_masked_optimized(buf, bytes, mask);
}

#endif /* PORT_QZ_BITUTILS_H */
