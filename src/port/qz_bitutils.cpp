/*
 * qz_bitutils.cpp
 *    The byte tables of bit positions and counts, the table-based and POPCNT-based population
 *    counts, and the chooser behind the exported population-count pointers.
 *
 * Relies on CPUID (leaf 1, ECX bit 23) to find the POPCNT instruction; the instruction
 * versions are compiled for that instruction only, through a function target attribute, so
 * the rest of the program still runs on processors without it.
 *
 * Invariants: every pointer starts at a chooser; a chooser points all four at one family
 * before completing its call, so no call after the first reaches a chooser again. Every
 * implementation returns the same counts for the same input.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <cpuid.h>

#include "port/qz_bitutils.h"

/*
 * The byte tables are computed by the compiler from their definitions, so no table of
 * numbers is written by hand.
 */
static constexpr uint8
leftmost_one_position(int byte)
{
    uint8 position = 0;

    for (int rest = byte; rest > 1; rest >>= 1)
        position++;
    return position;
}

static constexpr uint8
rightmost_one_position(int byte)
{
    if (byte == 0)
        return 0;
    uint8 position = 0;
    for (int rest = byte; (rest & 1) == 0; rest >>= 1)
        position++;
    return position;
}

static constexpr uint8
number_of_ones(int byte)
{
    uint8 count = 0;

    for (int rest = byte; rest != 0; rest >>= 1)
        count += rest & 1;
    return count;
}

#define BYTE_TABLE_4(f, b) f(b), f((b) + 1), f((b) + 2), f((b) + 3)
#define BYTE_TABLE_16(f, b)                                                   \
    BYTE_TABLE_4(f, b), BYTE_TABLE_4(f, (b) + 4), BYTE_TABLE_4(f, (b) + 8), \
        BYTE_TABLE_4(f, (b) + 12)
#define BYTE_TABLE_64(f, b)                                                      \
    BYTE_TABLE_16(f, b), BYTE_TABLE_16(f, (b) + 16), BYTE_TABLE_16(f, (b) + 32), \
        BYTE_TABLE_16(f, (b) + 48)
#define BYTE_TABLE(f) \
    BYTE_TABLE_64(f, 0), BYTE_TABLE_64(f, 64), BYTE_TABLE_64(f, 128), BYTE_TABLE_64(f, 192)

const uint8 qz_leftmost_one_pos[256] = {BYTE_TABLE(leftmost_one_position)};
const uint8 qz_rightmost_one_pos[256] = {BYTE_TABLE(rightmost_one_position)};
const uint8 qz_number_of_ones[256] = {BYTE_TABLE(number_of_ones)};

/* The mask byte repeated in all eight bytes of a word. */
static inline uint64
repeat_mask_byte(bits8 mask)
{
    return mask * UINT64_C(0x0101010101010101);
}

/* ----------------------------------------------------------------
 * Table-based versions
 * ----------------------------------------------------------------
 */
int
qz_popcount32_slow(uint32 word)
{
    int count = 0;

    while (word != 0) {
        count += qz_number_of_ones[word & 0xFF];
        word >>= 8;
    }
    return count;
}

int
qz_popcount64_slow(uint64 word)
{
    int count = 0;

    while (word != 0) {
        count += qz_number_of_ones[word & 0xFF];
        word >>= 8;
    }
    return count;
}

uint64
qz_popcount_slow(const char *buf, int bytes)
{
    uint64 count = 0;

    if (bytes >= 8 && buf == (const char *) TYPEALIGN(8, buf)) {
        for (; bytes >= 8; bytes -= 8, buf += 8) {
            uint64 word;
            memcpy(&word, buf, 8);
            count += qz_popcount64_slow(word);
        }
    }
    for (; bytes > 0; bytes--)
        count += qz_number_of_ones[(unsigned char) *buf++];
    return count;
}

uint64
qz_popcount_masked_slow(const char *buf, int bytes, bits8 mask)
{
    uint64 count = 0;

    if (bytes >= 8 && buf == (const char *) TYPEALIGN(8, buf)) {
        const uint64 word_mask = repeat_mask_byte(mask);

        for (; bytes >= 8; bytes -= 8, buf += 8) {
            uint64 word;
            memcpy(&word, buf, 8);
            count += qz_popcount64_slow(word & word_mask);
        }
    }
    for (; bytes > 0; bytes--)
        count += qz_number_of_ones[(unsigned char) *buf++ & mask];
    return count;
}

/* ----------------------------------------------------------------
 * POPCNT-instruction versions
 * ----------------------------------------------------------------
 */
__attribute__((target("popcnt"))) int
qz_popcount32_fast(uint32 word)
{
    return __builtin_popcount(word);
}

__attribute__((target("popcnt"))) int
qz_popcount64_fast(uint64 word)
{
    return __builtin_popcountll(word);
}

__attribute__((target("popcnt"))) uint64
qz_popcount_fast(const char *buf, int bytes)
{
    uint64 count = 0;

    if (buf == (const char *) TYPEALIGN(8, buf)) {
        for (; bytes >= 8; bytes -= 8, buf += 8) {
            uint64 word;
            memcpy(&word, buf, 8);
            count += __builtin_popcountll(word);
        }
    }
    for (; bytes > 0; bytes--)
        count += qz_number_of_ones[(unsigned char) *buf++];
    return count;
}

__attribute__((target("popcnt"))) uint64
qz_popcount_masked_fast(const char *buf, int bytes, bits8 mask)
{
    uint64 count = 0;

    if (buf == (const char *) TYPEALIGN(8, buf)) {
        const uint64 word_mask = repeat_mask_byte(mask);

        for (; bytes >= 8; bytes -= 8, buf += 8) {
            uint64 word;
            memcpy(&word, buf, 8);
            count += __builtin_popcountll(word & word_mask);
        }
    }
    for (; bytes > 0; bytes--)
        count += qz_number_of_ones[(unsigned char) *buf++ & mask];
    return count;
}

/* ----------------------------------------------------------------
 * Processor dispatch
 * ----------------------------------------------------------------
 */
static int popcount32_choose(uint32 word);
static int popcount64_choose(uint64 word);
static uint64 popcount_choose(const char *buf, int bytes);
static uint64 popcount_masked_choose(const char *buf, int bytes, bits8 mask);

int (*qz_popcount32)(uint32 word) = popcount32_choose;
int (*qz_popcount64)(uint64 word) = popcount64_choose;
uint64 (*qz_popcount_optimized)(const char *buf, int bytes) = popcount_choose;
uint64 (*qz_popcount_masked_optimized)(const char *buf, int bytes, bits8 mask) =
    popcount_masked_choose;

/* Does the processor have the POPCNT instruction (CPUID leaf 1, ECX bit 23)? */
static bool
popcount_instruction_available(void)
{
    unsigned int eax, ebx, ecx, edx;

    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (ecx & (1u << 23)) != 0;
}

/*
 * Points the whole family at the best implementations. Several threads may run this at
 * once; each stores the same values.
 */
static void
choose_popcount_functions(void)
{
    if (popcount_instruction_available()) {
        qz_popcount32 = qz_popcount32_fast;
        qz_popcount64 = qz_popcount64_fast;
        qz_popcount_optimized = qz_popcount_fast;
        qz_popcount_masked_optimized = qz_popcount_masked_fast;
    } else {
        qz_popcount32 = qz_popcount32_slow;
        qz_popcount64 = qz_popcount64_slow;
        qz_popcount_optimized = qz_popcount_slow;
        qz_popcount_masked_optimized = qz_popcount_masked_slow;
    }
    if (qz_popcount_avx512_available()) {
        qz_popcount_optimized = qz_popcount_avx512;
        qz_popcount_masked_optimized = qz_popcount_masked_avx512;
    }
}

static int
popcount32_choose(uint32 word)
{
    choose_popcount_functions();
    return qz_popcount32(word);
}

static int
popcount64_choose(uint64 word)
{
    choose_popcount_functions();
    return qz_popcount64(word);
}

static uint64
popcount_choose(const char *buf, int bytes)
{
    choose_popcount_functions();
    return qz_popcount_optimized(buf, bytes);
}

static uint64
popcount_masked_choose(const char *buf, int bytes, bits8 mask)
{
    choose_popcount_functions();
    /* The front end keeps buffers under 8 bytes inline, as callers would. */
    return qz_popcount_masked(buf, bytes, mask);
}
