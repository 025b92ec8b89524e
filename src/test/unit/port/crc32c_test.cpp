/*
 * crc32c_test.cpp
 *    CRC-32C: published check values, agreement of the table-driven and the instruction
 *    versions (one stream and three) with a bit-at-a-time reference at every length and
 *    alignment, incremental feeding, and the processor dispatch.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "port/qz_crc32c.h"

#include <random>
#include <vector>

namespace {

/* One bit at a time from the reflected polynomial: shares nothing with the tables. */
qz_crc32c
reference_crc32c(qz_crc32c crc, const unsigned char *data, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ ((crc & 1) ? 0x82F63B78u : 0);
    }
    return crc;
}

typedef qz_crc32c (*CrcFunction)(qz_crc32c, const void *, size_t);

qz_crc32c
full_crc(CrcFunction function, const void *data, size_t len)
{
    qz_crc32c crc;
    INIT_CRC32C(crc);
    crc = function(crc, data, len);
    FIN_CRC32C(crc);
    return crc;
}

bool
have_sse42()
{
    return __builtin_cpu_supports("sse4.2");
}

bool
have_pclmul()
{
    return __builtin_cpu_supports("pclmul");
}

struct NamedCrc
{
    const char *name;
    CrcFunction function;
};

std::vector<NamedCrc>
implementations()
{
    std::vector<NamedCrc> result = {{"sb8", qz_comp_crc32c_sb8}};
    if (have_sse42())
        result.push_back({"sse42", qz_comp_crc32c_sse42});
    if (have_sse42() && have_pclmul())
        result.push_back({"sse42 three streams", qz_comp_crc32c_sse42_pclmul});
    result.push_back({"dispatch", [](qz_crc32c crc, const void *data, size_t len) {
                          return qz_comp_crc32c(crc, data, len);
                      }});
    return result;
}

} // namespace

/* The check value of the standard and the iSCSI test vectors (RFC 3720, B.4). */
TEST(Crc32c, KnownValues)
{
    unsigned char zeros[32], ones[32], ascending[32], descending[32];
    for (int i = 0; i < 32; i++) {
        zeros[i] = 0;
        ones[i] = 0xFF;
        ascending[i] = (unsigned char) i;
        descending[i] = (unsigned char) (31 - i);
    }
    struct
    {
        const void *data;
        size_t len;
        qz_crc32c expected;
    } cases[] = {
        {"123456789", 9, 0xE3069283},
        {"", 0, 0x00000000},
        {zeros, 32, 0x8A9136AA},
        {ones, 32, 0x62A8AB43},
        {ascending, 32, 0x46DD794E},
        {descending, 32, 0x113FDB5C},
    };
    for (const NamedCrc &impl : implementations()) {
        for (const auto &c : cases)
            EXPECT_EQ(full_crc(impl.function, c.data, c.len), c.expected)
                << impl.name << " length " << c.len;
    }
}

/* Every length 0-64 at every alignment 0-7, and longer random lengths, against the reference. */
TEST(Crc32c, ImplementationsAgreeAtEveryLengthAndAlignment)
{
    std::mt19937 random(42);
    std::vector<unsigned char> buffer(4096 + 16);
    for (auto &byte : buffer)
        byte = (unsigned char) random();

    for (size_t alignment = 0; alignment < 8; alignment++) {
        for (size_t len = 0; len <= 64; len++) {
            const unsigned char *data = buffer.data() + alignment;
            const qz_crc32c expected = reference_crc32c(0x12345678, data, len);
            EXPECT_EQ(qz_comp_crc32c_sb8(0x12345678, data, len), expected)
                << "alignment " << alignment << " length " << len;
            if (have_sse42()) {
                EXPECT_EQ(qz_comp_crc32c_sse42(0x12345678, data, len), expected)
                    << "alignment " << alignment << " length " << len;
            }
        }
    }
    for (int round = 0; round < 50; round++) {
        size_t offset = random() % 16;
        size_t len = random() % 4096;
        const unsigned char *data = buffer.data() + offset;
        const qz_crc32c expected = reference_crc32c(0xFFFFFFFF, data, len);
        for (const NamedCrc &impl : implementations())
            EXPECT_EQ(impl.function(0xFFFFFFFF, data, len), expected) << impl.name;
    }
}

/*
 * Lengths from under one short block of the three streams to several long ones, at every
 * alignment: the combined streams equal the table version.
 */
TEST(Crc32c, ThreeStreamsAgreeOnPageSizedInput)
{
    std::mt19937 random(3);
    std::vector<unsigned char> buffer(3 * 8192 + 16);
    for (auto &byte : buffer)
        byte = (unsigned char) random();

    std::vector<size_t> lengths = {767, 768, 769, 8159, 8160, 8161, 8192, 3 * 8192};
    for (int i = 0; i < 200; i++)
        lengths.push_back(random() % (3 * 8192));
    for (const NamedCrc &impl : implementations()) {
        for (size_t i = 0; i < lengths.size(); i++) {
            size_t offset = i % 8;
            const unsigned char *data = buffer.data() + offset;
            qz_crc32c start = (qz_crc32c) random();
            EXPECT_EQ(impl.function(start, data, lengths[i]),
                      qz_comp_crc32c_sb8(start, data, lengths[i]))
                << impl.name << " length " << lengths[i] << " offset " << offset;
        }
    }
}

/* Feeding the data in pieces, split anywhere, gives the CRC of the whole. */
TEST(Crc32c, IncrementalFeedingMatchesOneCall)
{
    std::mt19937 random(7);
    std::vector<unsigned char> data(300);
    for (auto &byte : data)
        byte = (unsigned char) random();

    for (const NamedCrc &impl : implementations()) {
        const qz_crc32c whole = full_crc(impl.function, data.data(), data.size());
        for (size_t split = 0; split <= data.size(); split += 13) {
            qz_crc32c crc;
            INIT_CRC32C(crc);
            crc = impl.function(crc, data.data(), split);
            crc = impl.function(crc, data.data() + split, data.size() - split);
            FIN_CRC32C(crc);
            EXPECT_TRUE(EQ_CRC32C(crc, whole)) << impl.name << " split " << split;
        }
    }
}

/* After its first call the pointer names the instruction version on a processor that has it. */
TEST(Crc32c, DispatchChoosesByProcessor)
{
    qz_crc32c crc;
    INIT_CRC32C(crc);
    COMP_CRC32C(crc, "123456789", 9);
    FIN_CRC32C(crc);
    EXPECT_EQ(crc, 0xE3069283u);

    if (have_sse42() && have_pclmul())
        EXPECT_EQ(qz_comp_crc32c, &qz_comp_crc32c_sse42_pclmul);
    else if (have_sse42())
        EXPECT_EQ(qz_comp_crc32c, &qz_comp_crc32c_sse42);
    else
        EXPECT_EQ(qz_comp_crc32c, &qz_comp_crc32c_sb8);
}
