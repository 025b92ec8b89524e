/*
 * hashfn_test.cpp
 *    The hash functions against vectors computed by an independent reimplementation: the
 *    values are stored on disk, so any change of a single bit is a fault.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "common/hashfn.h"

#include <string>
#include <vector>

namespace {

std::vector<unsigned char>
range_bytes(int first, int count)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < count; i++)
        bytes.push_back((unsigned char) (first + i));
    return bytes;
}

std::vector<unsigned char>
text_bytes(const std::string &text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

struct ByteVector
{
    const char *label;
    std::vector<unsigned char> key;
    uint32 hash;
    uint64 extended_seed_0123;  /* seed 0x0123456789ABCDEF */
    uint64 extended_seed_42;
};

/* Lengths chosen to cover an empty key, every tail path, exact blocks and several blocks. */
std::vector<ByteVector>
byte_vectors()
{
    return {
        {"empty", {}, 0xa7ea466d, 0x4f4f0fee2dd4ae95, 0x5578914606bb0711},
        {"one byte", text_bytes("a"), 0x401370b1, 0x4bf92000c7c6a6a0, 0x60585e7d628259f7},
        {"three bytes", text_bytes("abc"), 0xd12feb97, 0x17b35af2c476065b, 0x3d62ec977378d756},
        {"seven high bytes", std::vector<unsigned char>(7, 0xff), 0x62e7a17d,
         0xd87e53380fd87748, 0x82d7a61c7e7229bd},
        {"eleven bytes", text_bytes("abcdefghijk"), 0xa78ef3d3, 0x2bb8937fe3b0cea0,
         0x01242056fdab8d19},
        {"one block", text_bytes("abcdefghijkl"), 0xa1763ad4, 0x635c6d35d65dd2f5,
         0x591c2f401c260dfa},
        {"block and one", text_bytes("abcdefghijklm"), 0x1830c6d0, 0x49a80e3eeea06563,
         0xea563b78eda3637f},
        {"two blocks", range_bytes(0, 24), 0x281f0a94, 0x71ad69b3c7a97157, 0x5f32d196a285f6e3},
        {"sentence", text_bytes("The quick brown fox jumps over the lazy dog"), 0xceae6ac7,
         0x8f519c6e7adea4ce, 0x633bad6a2ee22e2c},
        {"high bytes", range_bytes(200, 56), 0x4025d648, 0x84fd66901fff46cf, 0xb484c8368b6146fd},
    };
}

TEST(HashFn, HashBytesMatchesReferenceVectors)
{
    for (const ByteVector &vector : byte_vectors()) {
        SCOPED_TRACE(vector.label);
        const unsigned char *key = vector.key.data();
        int length = (int) vector.key.size();

        EXPECT_EQ(hash_bytes(key, length), vector.hash);
        /* With seed 0 the low half is hash_bytes itself. */
        EXPECT_EQ((uint32) hash_bytes_extended(key, length, 0), vector.hash);
        EXPECT_EQ(hash_bytes_extended(key, length, UINT64CONST(0x0123456789ABCDEF)),
                  vector.extended_seed_0123);
        EXPECT_EQ(hash_bytes_extended(key, length, 42), vector.extended_seed_42);
        EXPECT_EQ(tag_hash(key, vector.key.size()), vector.hash);
    }
}

TEST(HashFn, ExtendedSeedZeroHighHalf)
{
    /* The high half with seed 0 is the finalised b word; pinned for two keys. */
    EXPECT_EQ(hash_bytes_extended(nullptr, 0, 0), UINT64CONST(0x9fb1b765a7ea466d));
    std::vector<unsigned char> key = text_bytes("abcdefghijklm");
    EXPECT_EQ(hash_bytes_extended(key.data(), (int) key.size(), 0),
              UINT64CONST(0x7b1e572e1830c6d0));
}

TEST(HashFn, ResultDoesNotDependOnAlignment)
{
    std::vector<unsigned char> key = range_bytes(200, 56);
    unsigned char buffer[64 + 8];

    for (int offset = 0; offset < 8; offset++) {
        memcpy(buffer + offset, key.data(), key.size());
        EXPECT_EQ(hash_bytes(buffer + offset, (int) key.size()), 0x4025d648U) << offset;
        EXPECT_EQ(hash_bytes_extended(buffer + offset, (int) key.size(), 42),
                  UINT64CONST(0xb484c8368b6146fd))
            << offset;
    }
}

TEST(HashFn, Uint32MatchesReferenceVectors)
{
    struct
    {
        uint32 value;
        uint32 hash;
        uint64 extended_seed_0;
        uint64 extended_seed_0123;
        uint64 extended_seed_high_bit; /* seed 1 << 32: only the a word is seeded */
    } vectors[] = {
        {0x00000000, 0xefbec0af, 0x39a825beefbec0af, 0x824f2b380d641da0, 0x3f625f9131e4de75},
        {0x00000001, 0x8e731746, 0xcd0f69c48e731746, 0xe43687ae7f0097bd, 0xc2d83648efdc52d8},
        {0x0000002a, 0x59fcfec8, 0x6f2a09a559fcfec8, 0x471127983cb7a62a, 0x43573fca134b0e3f},
        {0x7fffffff, 0xfa3b9613, 0x8195f04afa3b9613, 0xd76afcdfbde6c507, 0xb032e7c50dcb4c9a},
        {0x80000000, 0xa5243fb7, 0x1b707e5fa5243fb7, 0xdc0fd47ddaca02ba, 0xf398ddeb9eeaaad1},
        {0xffffffff, 0x16fe094a, 0xe5cb8f9016fe094a, 0xb3b45995e8ac5ff0, 0x83fe9f2a4b3387cf},
        {0xdeadbeef, 0xdd0fb1fa, 0x6c1df2bfdd0fb1fa, 0xa888530b542f5d99, 0xbc20f246839f9f44},
    };

    for (const auto &vector : vectors) {
        SCOPED_TRACE(vector.value);
        EXPECT_EQ(hash_bytes_uint32(vector.value), vector.hash);
        EXPECT_EQ(hash_bytes_uint32_extended(vector.value, 0), vector.extended_seed_0);
        EXPECT_EQ(hash_bytes_uint32_extended(vector.value, UINT64CONST(0x0123456789ABCDEF)),
                  vector.extended_seed_0123);
        EXPECT_EQ(hash_bytes_uint32_extended(vector.value, UINT64CONST(1) << 32),
                  vector.extended_seed_high_bit);
        EXPECT_EQ(uint32_hash(&vector.value, sizeof(uint32)), vector.hash);
    }
}

TEST(HashFn, Uint32HashEqualsByteHashOfItsLittleEndianBytes)
{
    /* Four bytes fill the tail of a exactly as the value does, so the two agree. */
    for (uint32 value : {0U, 42U, 0x80000000U, 0xdeadbeefU}) {
        unsigned char bytes[4] = {(unsigned char) value, (unsigned char) (value >> 8),
                                  (unsigned char) (value >> 16), (unsigned char) (value >> 24)};
        EXPECT_EQ(hash_bytes_uint32(value), hash_bytes(bytes, 4)) << value;
        EXPECT_EQ(hash_bytes_uint32_extended(value, 7), hash_bytes_extended(bytes, 4, 7)) << value;
    }
}

TEST(HashFn, StringHashCountsAtMostKeySizeMinusOneCharacters)
{
    char buffer[32];

    /* Shorter than the buffer: the characters up to the terminator. */
    memset(buffer, 'x', sizeof(buffer));
    strcpy(buffer, "abc");
    EXPECT_EQ(string_hash(buffer, sizeof(buffer)), 0xd12feb97U);

    /* Longer than key size - 1: only the first key size - 1 bytes. */
    const char *long_key = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(string_hash(long_key, 14), 0x1830c6d0U); /* "abcdefghijklm" */
    EXPECT_EQ(string_hash(long_key, 14), string_hash("abcdefghijklmZZZ", 14));
    EXPECT_EQ(string_hash(long_key, 4), 0xd12feb97U);  /* "abc" */

    /* A buffer that is not terminated within key size - 1 is never read beyond it. */
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(string_hash(unterminated, sizeof(unterminated)), 0xd12feb97U);

    /* The empty string. */
    EXPECT_EQ(string_hash("", NAMEDATALEN), 0xa7ea466dU);
}

} // namespace
