/*
 * crc32c_sse42.cpp
 *    CRC-32C with the processor's CRC32 instruction (SSE 4.2).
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
