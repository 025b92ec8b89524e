/*
 * hashfn.cpp
 *    The hash functions of the system: a lookup3-style mix over three 32-bit words, fed
 *    12 bytes at a time, with this system's own initial value and tail layout.
 *
 * Hash values are stored on disk (hash indexes) and route rows to hash partitions, so every
 * function here must give the same bits on every build: words are read little-endian byte
 * by byte, which gives the same result for aligned and unaligned keys. No allocation, no
 * tables, no errors; built for the server and for the client programs alike.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/hashfn.h"

/* 0x9E3779B9 (the golden ratio) + 3,923,095: the initial value before the length is added. */
#define HASH_INITIAL_VALUE 0x9E735650U

static inline uint32
rot(uint32 x, int k)
{
    return (x << k) | (x >> (32 - k));
}

/* Mixes three words reversibly so that every input bit affects every output bit. */
#define mix(a, b, c)                                                             \
    do {                                                                         \
        a -= c; a ^= rot(c, 4);  c += b;                                         \
        b -= a; b ^= rot(a, 6);  a += c;                                         \
        c -= b; c ^= rot(b, 8);  b += a;                                         \
        a -= c; a ^= rot(c, 16); c += b;                                         \
        b -= a; b ^= rot(a, 19); a += c;                                         \
        c -= b; c ^= rot(b, 4);  b += a;                                         \
    } while (0)

/* Final avalanche of three words into c (and b, for the 64-bit results). */
#define final(a, b, c)                                                           \
    do {                                                                         \
        c ^= b; c -= rot(b, 14);                                                 \
        a ^= c; a -= rot(c, 11);                                                 \
        b ^= a; b -= rot(a, 25);                                                 \
        c ^= b; c -= rot(b, 16);                                                 \
        a ^= c; a -= rot(c, 4);                                                  \
        b ^= a; b -= rot(a, 14);                                                 \
        c ^= b; c -= rot(b, 24);                                                 \
    } while (0)

/* A little-endian 32-bit word at any alignment; compiles to one load on this platform. */
static inline uint32
read_le32(const unsigned char *k)
{
    return (uint32) k[0] | ((uint32) k[1] << 8) | ((uint32) k[2] << 16) | ((uint32) k[3] << 24);
}

/*
 * Feeds the 12-byte blocks and the tail of a key into (a, b, c) and finalises them. The tail
 * leaves the low byte of c free, as the stored hash values require. The state is worked on
 * in locals: the key's bytes may alias anything, so working through the references would
 * force a memory round trip after every step.
 */
static qz_attribute_always_inline void
hash_bytes_body(const unsigned char *k, int keylen, uint32 &a_out, uint32 &b_out,
                uint32 &c_out)
{
    uint32 a = a_out, b = b_out, c = c_out;
    int remaining = keylen;

    while (remaining >= 12) {
        a += read_le32(k);
        b += read_le32(k + 4);
        c += read_le32(k + 8);
        mix(a, b, c);
        k += 12;
        remaining -= 12;
    }

    switch (remaining) {
    case 11: c += (uint32) k[10] << 24; [[fallthrough]];
    case 10: c += (uint32) k[9] << 16; [[fallthrough]];
    case 9: c += (uint32) k[8] << 8; [[fallthrough]];
    case 8: b += (uint32) k[7] << 24; [[fallthrough]];
    case 7: b += (uint32) k[6] << 16; [[fallthrough]];
    case 6: b += (uint32) k[5] << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += (uint32) k[3] << 24; [[fallthrough]];
    case 3: a += (uint32) k[2] << 16; [[fallthrough]];
    case 2: a += (uint32) k[1] << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    case 0: break;
    }

    final(a, b, c);
    a_out = a;
    b_out = b;
    c_out = c;
}

uint32
hash_bytes(const unsigned char *k, int keylen)
{
    uint32 a, b, c;

    a = b = c = HASH_INITIAL_VALUE + (uint32) keylen;
    hash_bytes_body(k, keylen, a, b, c);
    return c;
}

/* A seed of 0 leaves the state unmixed, so the low half then equals hash_bytes. */
uint64
hash_bytes_extended(const unsigned char *k, int keylen, uint64 seed)
{
    uint32 a, b, c;

    a = b = c = HASH_INITIAL_VALUE + (uint32) keylen;
    if (seed != 0) {
        a += (uint32) (seed >> 32);
        b += (uint32) seed;
        mix(a, b, c);
    }
    hash_bytes_body(k, keylen, a, b, c);
    return ((uint64) b << 32) | c;
}

uint32
hash_bytes_uint32(uint32 k)
{
    uint32 a, b, c;

    a = b = c = HASH_INITIAL_VALUE + 4;
    a += k;
    final(a, b, c);
    return c;
}

uint64
hash_bytes_uint32_extended(uint32 k, uint64 seed)
{
    uint32 a, b, c;

    a = b = c = HASH_INITIAL_VALUE + 4;
    if (seed != 0) {
        a += (uint32) (seed >> 32);
        b += (uint32) seed;
        mix(a, b, c);
    }
    a += k;
    final(a, b, c);
    return ((uint64) b << 32) | c;
}

/*
 * Hashes a zero-terminated key held in a buffer of keysize bytes: at most keysize - 1
 * characters count, so a longer string hashes like its truncated copy stored in the table.
 */
uint32
string_hash(const void *key, Size keysize)
{
    Size length = strnlen((const char *) key, keysize - 1);

    return hash_bytes((const unsigned char *) key, (int) length);
}

uint32
tag_hash(const void *key, Size keysize)
{
    return hash_bytes((const unsigned char *) key, (int) keysize);
}

uint32
uint32_hash(const void *key, Size keysize)
{
    uint32 value;

    memcpy(&value, key, sizeof(value));
    return hash_bytes_uint32(value);
}
