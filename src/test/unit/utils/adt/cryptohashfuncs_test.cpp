/*
 * cryptohashfuncs_test.cpp
 *    The SQL digest functions against published digests of the empty message and of "abc",
 *    their result forms (hexadecimal text for MD5, raw bytes of the digest's length for
 *    SHA-2), and digests of short-headered and compressed values equal to the plain ones.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>

#include "access/toast_compression.h"
#include "utils/builtins.h"
#include "utils/varlena.h"
#include "varatt.h"

#include "adt_test_support.h"

namespace {

class DigestFunctions : public AdtTest
{
};

Datum
digesttest_varlena(const std::string &bytes)
{
    return PointerGetDatum(cstring_to_text_with_len(bytes.data(), (int) bytes.size()));
}

/* The same bytes with the 1-byte header that short stored values have. */
Datum
digesttest_short(const std::string &bytes)
{
    char *value = (char *) palloc(bytes.size() + 1);
    SET_VARSIZE_SHORT(value, bytes.size() + 1);
    memcpy(value + 1, bytes.data(), bytes.size());
    return PointerGetDatum(value);
}

/* A digest result as lower-case hexadecimal: text as it is, bytea's bytes converted. */
std::string
digesttest_hex(Datum result, bool is_text)
{
    struct varlena *value = (struct varlena *) DatumGetPointer(result);
    std::string bytes(VARDATA_ANY(value), VARSIZE_ANY_EXHDR(value));
    if (is_text)
        return bytes;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

struct DigestCase
{
    const char *name;
    QzFunction function;
    bool is_text;
    const char *of_empty;
    const char *of_abc;
};

const DigestCase digest_cases[] = {
    {"md5_text", md5_text, true, "d41d8cd98f00b204e9800998ecf8427e",
     "900150983cd24fb0d6963f7d28e17f72"},
    {"md5_bytea", md5_bytea, true, "d41d8cd98f00b204e9800998ecf8427e",
     "900150983cd24fb0d6963f7d28e17f72"},
    {"sha224", sha224_bytea, false, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
     "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"sha256", sha256_bytea, false,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha384", sha384_bytea, false,
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f1"
     "4898b95b",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
     "34c825a7"},
    {"sha512", sha512_bytea, false,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2"
     "877eec2f63b931bd47417a81a538327af927da3e",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
     "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
};

TEST_F(DigestFunctions, PublishedDigestsInTheirResultForms)
{
    for (const DigestCase &c : digest_cases) {
        SCOPED_TRACE(c.name);
        for (bool short_form : {false, true}) {
            Datum empty = short_form ? digesttest_short("") : digesttest_varlena("");
            Datum abc = short_form ? digesttest_short("abc") : digesttest_varlena("abc");
            Datum of_empty = DirectFunctionCall1(c.function, empty);
            EXPECT_EQ(digesttest_hex(of_empty, c.is_text), c.of_empty);
            EXPECT_EQ(digesttest_hex(DirectFunctionCall1(c.function, abc), c.is_text), c.of_abc);
            /* MD5 text has 32 characters; a SHA-2 bytea has half its hexadecimal length. */
            size_t data_length = VARSIZE_ANY_EXHDR(DatumGetPointer(of_empty));
            EXPECT_EQ(data_length, c.is_text ? strlen(c.of_empty) : strlen(c.of_empty) / 2);
            EXPECT_FALSE(VARATT_IS_SHORT(DatumGetPointer(of_empty)));
        }
    }
}

TEST_F(DigestFunctions, CompressedValuesDigestAsTheirPlainBytes)
{
    std::string bytes;
    for (int i = 0; i < 300; i++)
        bytes += "ab\xc3\xa9" "d";
    Datum plain = digesttest_varlena(bytes);
    Datum compressed = PointerGetDatum(
        toast_compress_datum((struct varlena *) DatumGetPointer(plain), TOAST_QZLZ_COMPRESSION));
    ASSERT_NE(DatumGetPointer(compressed), nullptr);
    ASSERT_TRUE(VARATT_IS_COMPRESSED(DatumGetPointer(compressed)));

    EXPECT_EQ(digesttest_hex(DirectFunctionCall1(md5_text, compressed), true),
              "0d004d64659c8cc40b98f05aacaecd5a");
    EXPECT_EQ(digesttest_hex(DirectFunctionCall1(md5_bytea, compressed), true),
              "0d004d64659c8cc40b98f05aacaecd5a");
    EXPECT_EQ(digesttest_hex(DirectFunctionCall1(sha256_bytea, compressed), false),
              "76cedaa6f62aff4f095b2a51d6760848f498c39690893c211244f03845bd21bc");
    for (const DigestCase &c : digest_cases)
        EXPECT_EQ(digesttest_hex(DirectFunctionCall1(c.function, compressed), c.is_text),
                  digesttest_hex(DirectFunctionCall1(c.function, plain), c.is_text))
            << c.name;
}

} // namespace
