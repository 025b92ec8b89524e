/*
 * cryptohash_fe_test.cpp
 *    The client build of the digest contexts, MD5 passwords, Base64 and manifest checksums:
 *    the same results as the server's, from contexts on the C heap without any resource
 *    owner, and the null-context conventions client callers rely on.
 */
#include <gtest/gtest.h>

#include "qz_frontend.h"

#include <string>

#include "common/base64.h"
#include "common/checksum_helper.h"
#include "common/cryptohash.h"
#include "common/md5.h"

TEST(ClientCryptoHash, DigestsAndConventions)
{
    CryptoHashContext *ctx = qz_cryptohash_create(QZ_SHA256);
    ASSERT_NE(ctx, nullptr);
    uint8 result[32];
    ASSERT_EQ(qz_cryptohash_init(ctx), 0);
    ASSERT_EQ(qz_cryptohash_update(ctx, (const uint8 *) "abc", 3), 0);
    EXPECT_EQ(qz_cryptohash_final(ctx, result, 31), -1);
    EXPECT_STREQ(qz_cryptohash_error(ctx), "destination buffer too small");
    ASSERT_EQ(qz_cryptohash_final(ctx, result, sizeof(result)), 0);
    qz_cryptohash_free(ctx);
    EXPECT_EQ(result[0], 0xba);
    EXPECT_EQ(result[31], 0xad);

    /* What a caller reports when creation gave nothing. */
    EXPECT_EQ(qz_cryptohash_init(nullptr), -1);
    EXPECT_STREQ(qz_cryptohash_error(nullptr), "out of memory");
}

TEST(ClientCryptoHash, PasswordsBase64AndChecksums)
{
    const char *errstr = nullptr;
    char password[MD5_PASSWD_LEN + 1];
    ASSERT_TRUE(qz_md5_encrypt("foo", "bar", 3, password, &errstr));
    EXPECT_STREQ(password, "md53858f62230ac3c915f300c664312c63f");

    char encoded[8];
    ASSERT_EQ(qz_b64_encode((const uint8 *) "fo", 2, encoded, sizeof(encoded)), 4);
    EXPECT_EQ(std::string(encoded, 4), "Zm8=");
    uint8 decoded[4];
    EXPECT_EQ(qz_b64_decode("Zm8=\n", 5, decoded, sizeof(decoded)), -1);

    ManifestChecksumContext context;
    uint8 output[QZ_CHECKSUM_MAX_LENGTH];
    ASSERT_EQ(qz_checksum_init(&context, CHECKSUM_TYPE_SHA224), 0);
    ASSERT_EQ(qz_checksum_update(&context, (const uint8 *) "abc", 3), 0);
    EXPECT_EQ(qz_checksum_final(&context, output), 28);
    EXPECT_EQ(output[0], 0x23);
    ASSERT_EQ(qz_checksum_init(&context, CHECKSUM_TYPE_CRC32C), 0);
    EXPECT_EQ(qz_checksum_final(&context, output), 4);
    EXPECT_EQ(output[0] | output[1] | output[2] | output[3], 0);
}
