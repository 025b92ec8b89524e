/*
 * qz_popcount_avx512.cpp
 *    Buffer population counts with the AVX-512 population-count instructions, and the test
 *    that the processor and the operating system support them.
 *
 * Relies on AVX512_VPOPCNTDQ (per-lane 64-bit counts) and AVX512BW (byte-masked loads); the
 * functions are compiled for those extensions through target attributes and are only called
 * once qz_popcount_avx512_available() has said yes.
 *
 * Invariant: the buffer is read in 64-byte blocks aligned to 64 bytes; the first and the
 * last block are loaded with a byte mask that excludes every byte outside the buffer. Masked
 * loads suppress faults on excluded bytes, so a buffer that ends at the end of a readable
 * page is counted without touching the next page.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <cpuid.h>
#include <immintrin.h>

#include "port/qz_bitutils.h"

/* XGETBV of register 0: the state components the operating system saves. */
static uint64
read_xcr0(void)
{
    uint32 low, high;

    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return ((uint64) high << 32) | low;
}

bool
qz_popcount_avx512_available(void)
{
    unsigned int eax, ebx, ecx, edx;

    /* OSXSAVE: the operating system uses XSAVE, so XGETBV may be executed. */
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1u << 27)) == 0)
        return false;
    /* SSE, AVX and the three AVX-512 state components (bits 1, 2, 5, 6, 7). */
    if ((read_xcr0() & 0xE6) != 0xE6)
        return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (ecx & (1u << 14)) != 0 /* AVX512_VPOPCNTDQ */
           && (ebx & (1u << 30)) != 0; /* AVX512BW */
}

/*
 * The blocks that cover [buf, buf + bytes) and the byte masks of the first and last one.
 * bytes must be positive.
 */
struct AlignedBlocks
{
    const char *first;
    const char *last;
    uint64 first_mask;
    uint64 last_mask;
};

static inline AlignedBlocks
aligned_blocks(const char *buf, int bytes)
{
    const uintptr_t start = (uintptr_t) buf;
    const uintptr_t end = start + (uintptr_t) bytes; /* one past the last byte */
    AlignedBlocks blocks;

    blocks.first = (const char *) TYPEALIGN_DOWN(64, start);
    blocks.last = (const char *) TYPEALIGN_DOWN(64, end - 1);
    blocks.first_mask = ~UINT64_C(0) << (start & 63);
    blocks.last_mask = ~UINT64_C(0) >> (63 - ((end - 1) & 63));
    if (blocks.first == blocks.last)
        blocks.first_mask &= blocks.last_mask;
    return blocks;
}

/* The sum of the eight 64-bit lanes. */
__attribute__((target("avx512vpopcntdq,avx512bw"))) static inline uint64
sum_lanes(__m512i counts)
{
    uint64 lanes[8];
    uint64 sum = 0;

    _mm512_storeu_si512((void *) lanes, counts);
    for (uint64 lane : lanes)
        sum += lane;
    return sum;
}

__attribute__((target("avx512vpopcntdq,avx512bw"))) uint64
qz_popcount_avx512(const char *buf, int bytes)
{
    if (bytes <= 0)
        return 0;

    const AlignedBlocks blocks = aligned_blocks(buf, bytes);
    __m512i counts = _mm512_setzero_si512();
    __m512i value = _mm512_maskz_loadu_epi8(blocks.first_mask, blocks.first);

    counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(value));
    if (blocks.first != blocks.last) {
        for (const char *block = blocks.first + 64; block < blocks.last; block += 64) {
            value = _mm512_load_si512((const void *) block);
            counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(value));
        }
        value = _mm512_maskz_loadu_epi8(blocks.last_mask, blocks.last);
        counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(value));
    }
    return sum_lanes(counts);
}

__attribute__((target("avx512vpopcntdq,avx512bw"))) uint64
qz_popcount_masked_avx512(const char *buf, int bytes, bits8 mask)
{
    if (bytes <= 0)
        return 0;

    const AlignedBlocks blocks = aligned_blocks(buf, bytes);
    const __m512i mask_bytes = _mm512_set1_epi8((char) mask);
    __m512i counts = _mm512_setzero_si512();
    __m512i value = _mm512_maskz_loadu_epi8(blocks.first_mask, blocks.first);

    value = _mm512_and_si512(value, mask_bytes);
    counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(value));
    if (blocks.first != blocks.last) {
        for (const char *block = blocks.first + 64; block < blocks.last; block += 64) {
            value = _mm512_and_si512(_mm512_load_si512((const void *) block), mask_bytes);
            counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(value));
        }
        value = _mm512_maskz_loadu_epi8(blocks.last_mask, blocks.last);
        value = _mm512_and_si512(value, mask_bytes);
        counts = _mm512_add_epi64(counts, _mm512_popcnt_epi64(value));
    }
    return sum_lanes(counts);
}
