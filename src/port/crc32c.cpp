/*
 * crc32c.cpp
 *    CRC-32C: the exported pointer with its processor chooser, and the table-driven
 *    slicing-by-8 implementation used where the processor has no CRC32 instruction.
 *
 * Relies on the eight lookup tables written at build time (generated/port/
 * qz_crc32c_tables.h) and on CPUID leaf 1 (ECX bit 20, SSE 4.2; bit 1, PCLMUL) for the
 * choice.
 *
 * Invariant: both implementations compute the same function, so the choice is invisible
 * to callers; the pointer leaves the chooser on its first call and never comes back.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <cpuid.h>

#include "port/qz_crc32c.h"
#include "port/qz_crc32c_tables.h"

static inline qz_crc32c
crc32c_byte(qz_crc32c crc, unsigned char byte)
{
    return crc32c_tables[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

static inline uint32
load_le32(const unsigned char *p)
{
    /* x86-64 is little-endian: a plain unaligned load reads the bytes in the right order. */
    uint32 word;
    memcpy(&word, p, 4);
    return word;
}

qz_crc32c
qz_comp_crc32c_sb8(qz_crc32c crc, const void *data, size_t len)
{
    const unsigned char *p = (const unsigned char *) data;
    const unsigned char *end = p + len;

    /* Single bytes up to a 4-byte boundary, so the word loads below are aligned. */
    while (p < end && ((uintptr_t) p & 3) != 0)
        crc = crc32c_byte(crc, *p++);

    while (end - p >= 8) {
        const uint32 a = load_le32(p) ^ crc;
        const uint32 b = load_le32(p + 4);

        crc = crc32c_tables[7][a & 0xFF] ^ crc32c_tables[6][(a >> 8) & 0xFF] ^
              crc32c_tables[5][(a >> 16) & 0xFF] ^ crc32c_tables[4][a >> 24] ^
              crc32c_tables[3][b & 0xFF] ^ crc32c_tables[2][(b >> 8) & 0xFF] ^
              crc32c_tables[1][(b >> 16) & 0xFF] ^ crc32c_tables[0][b >> 24];
        p += 8;
    }

    while (p < end)
        crc = crc32c_byte(crc, *p++);
    return crc;
}

static qz_crc32c crc32c_choose(qz_crc32c crc, const void *data, size_t len);

qz_crc32c (*qz_comp_crc32c)(qz_crc32c crc, const void *data, size_t len) = crc32c_choose;

/*
 * First call: point qz_comp_crc32c at the best implementation, then complete the call.
 * Threads racing here all store the same value.
 */
static qz_crc32c
crc32c_choose(qz_crc32c crc, const void *data, size_t len)
{
    unsigned int eax, ebx, ecx, edx;

    qz_comp_crc32c = qz_comp_crc32c_sb8;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 20)) != 0) {
        /* ECX bit 1: carry-less multiplication, which combines the three streams. */
        qz_comp_crc32c = (ecx & (1u << 1)) != 0 ? qz_comp_crc32c_sse42_pclmul
                                               : qz_comp_crc32c_sse42;
    }
    return qz_comp_crc32c(crc, data, len);
}
