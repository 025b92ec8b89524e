/*
 * crc32c_sse42.cpp
 *    CRC-32C with the processor's CRC32 instruction (SSE 4.2): one dependent stream, and
 *    three interleaved streams combined by carry-less multiplication (PCLMUL).
 *
 * Compiled for SSE 4.2 through a target attribute and only reached through the dispatch of
 * crc32c.cpp once CPUID has reported the instruction. Unaligned loads are cheap on every
 * processor that has the instruction, so there is no alignment step.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <nmmintrin.h>
#include <wmmintrin.h>

#include "port/qz_crc32c.h"

__attribute__((target("sse4.2"))) qz_crc32c
qz_comp_crc32c_sse42(qz_crc32c crc, const void *data, size_t len)
{
    const unsigned char *p = (const unsigned char *) data;
    const unsigned char *end = p + len;
    uint64 crc64 = crc;

    while (end - p >= 8) {
        uint64 word;
        memcpy(&word, p, 8);
        crc64 = _mm_crc32_u64(crc64, word);
        p += 8;
    }
    crc = (qz_crc32c) crc64;
    if (end - p >= 4) {
        uint32 word;
        memcpy(&word, p, 4);
        crc = _mm_crc32_u32(crc, word);
        p += 4;
    }
    while (p < end)
        crc = _mm_crc32_u8(crc, *p++);
    return crc;
}

/*
 * Three independent streams. One crc32 instruction takes three cycles but a new one can
 * start every cycle, so a single dependent chain leaves two thirds of the unit idle. The
 * buffer is cut into three equal blocks whose CRCs run interleaved (the first continues
 * the caller's CRC, the other two start from 0), and the three results are combined with
 * the linearity of the CRC: crc(A B C) = shift(crc A, 2L) ^ shift(crc B, L) ^ crc C, where
 * shift(c, n) = c * x^(8n) mod P. A carry-less multiply by the constant x^(8n-33) mod P
 * followed by one crc32 instruction over the 64-bit product (which multiplies by x^33 and
 * reduces) gives the shift.
 */

/* x^power mod P in the reflected representation (bit 31 is x^0). */
static constexpr uint32
crc32c_x_power(uint32 power)
{
    uint32 value = 0x80000000u;
    for (uint32 i = 0; i < power; i++)
        value = (value >> 1) ^ ((value & 1) ? 0x82F63B78u : 0);
    return value;
}

/* Block lengths: a long one for page-sized input, a short one for the tail. */
enum { CRC_LONG_BLOCK = 2720, CRC_SHORT_BLOCK = 256 };
static constexpr uint32 shift_long = crc32c_x_power(CRC_LONG_BLOCK * 8 - 33);
static constexpr uint32 shift_long2 = crc32c_x_power(2 * CRC_LONG_BLOCK * 8 - 33);
static constexpr uint32 shift_short = crc32c_x_power(CRC_SHORT_BLOCK * 8 - 33);
static constexpr uint32 shift_short2 = crc32c_x_power(2 * CRC_SHORT_BLOCK * 8 - 33);

__attribute__((target("sse4.2,pclmul"))) static inline uint64
crc32c_shift_product(uint64 crc, uint32 constant)
{
    __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128((long long) crc),
                                           _mm_cvtsi32_si128((int) constant), 0x00);
    return (uint64) _mm_cvtsi128_si64(product);
}

/* Runs the three streams over 3 * block bytes at p; returns the combined CRC. */
__attribute__((target("sse4.2,pclmul"))) static inline uint64
crc32c_three_blocks(uint64 crc, const unsigned char *p, size_t block, uint32 shift1,
                    uint32 shift2)
{
    uint64 crc_b = 0, crc_c = 0;
    const unsigned char *end = p + block;

    while (p < end) {
        uint64 a, b, c;
        memcpy(&a, p, 8);
        memcpy(&b, p + block, 8);
        memcpy(&c, p + 2 * block, 8);
        crc = _mm_crc32_u64(crc, a);
        crc_b = _mm_crc32_u64(crc_b, b);
        crc_c = _mm_crc32_u64(crc_c, c);
        p += 8;
    }
    uint64 shifted = crc32c_shift_product(crc, shift2) ^ crc32c_shift_product(crc_b, shift1);
    return _mm_crc32_u64(0, shifted) ^ crc_c;
}

__attribute__((target("sse4.2,pclmul"))) qz_crc32c
qz_comp_crc32c_sse42_pclmul(qz_crc32c crc, const void *data, size_t len)
{
    const unsigned char *p = (const unsigned char *) data;
    uint64 crc64 = crc;

    while (len >= 3 * CRC_LONG_BLOCK) {
        crc64 = crc32c_three_blocks(crc64, p, CRC_LONG_BLOCK, shift_long, shift_long2);
        p += 3 * CRC_LONG_BLOCK;
        len -= 3 * CRC_LONG_BLOCK;
    }
    while (len >= 3 * CRC_SHORT_BLOCK) {
        crc64 = crc32c_three_blocks(crc64, p, CRC_SHORT_BLOCK, shift_short, shift_short2);
        p += 3 * CRC_SHORT_BLOCK;
        len -= 3 * CRC_SHORT_BLOCK;
    }
    return qz_comp_crc32c_sse42((qz_crc32c) crc64, p, len);
}
