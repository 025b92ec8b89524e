/*
 * cryptohash_test.cpp
 *    Digests and HMACs against published vectors (the MD5 suite, the SHA "abc", empty and
 *    448-bit messages, one million "a", RFC 4231 and RFC 2104 HMACs), fed whole and in
 *    pieces; the error conventions of the contexts; the MD5 password format; Base64 in both
 *    directions with its strict decoder; the SCRAM-SHA-256 secret of RFC 7677's example,
 *    checked through the client proof and server signature the RFC publishes; and the
 *    checksums of backup manifests.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/checksum_helper.h"
#include "common/cryptohash.h"
#include "common/hmac.h"
#include "common/md5.h"
#include "common/scram-common.h"
#include "error_capture.h"
#include "miscadmin.h"
#include "utils/resowner.h"

namespace {

std::string
hex(const uint8 *bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::vector<uint8>
bytes(const std::string &s)
{
    return std::vector<uint8>(s.begin(), s.end());
}

const int digest_lengths[] = {16, 20, 28, 32, 48, 64};

std::vector<std::string> warnings;

void
keep_warning(ErrorData *edata)
{
    if (edata->level == WARNING) {
        warnings.push_back(edata->message);
        edata->to_server_log = false;
    }
}

void
release_all(ResourceOwner owner, bool is_commit)
{
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, is_commit, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, is_commit, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, is_commit, true);
}

/* The digest of data, fed in pieces of the given size (0: all at once). */
std::string
digest(CryptoHashType type, const std::vector<uint8> &data, size_t piece = 0)
{
    CryptoHashContext *ctx = qz_cryptohash_create(type);
    uint8 result[64];

    EXPECT_EQ(qz_cryptohash_init(ctx), 0);
    if (piece == 0)
        EXPECT_EQ(qz_cryptohash_update(ctx, data.data(), data.size()), 0);
    else
        for (size_t at = 0; at < data.size(); at += piece)
            EXPECT_EQ(qz_cryptohash_update(ctx, data.data() + at,
                                           std::min(piece, data.size() - at)), 0);
    EXPECT_EQ(qz_cryptohash_final(ctx, result, sizeof(result)), 0);
    qz_cryptohash_free(ctx);
    return hex(result, digest_lengths[type]);
}

std::string
hmac(CryptoHashType type, const std::vector<uint8> &key, const std::vector<uint8> &data)
{
    HmacContext *ctx = qz_hmac_create(type);
    uint8 result[64];

    EXPECT_EQ(qz_hmac_init(ctx, key.data(), key.size()), 0);
    EXPECT_EQ(qz_hmac_update(ctx, data.data(), data.size()), 0);
    EXPECT_EQ(qz_hmac_final(ctx, result, sizeof(result)), 0);
    qz_hmac_free(ctx);
    return hex(result, digest_lengths[type]);
}

} // namespace

TEST(CryptoHashTest, PublishedDigests)
{
    const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case
    {
        CryptoHashType type;
        std::string input;
        const char *expected;
    };
    const Case cases[] = {
        /* the MD5 test suite */
        {QZ_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {QZ_MD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {QZ_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {QZ_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {QZ_MD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {QZ_MD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {QZ_MD5, std::string(8, ' ').replace(0, 8, "") + "1234567890123456789012345678901234567890"
                                                        "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        /* SHA-1 and SHA-2 */
        {QZ_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {QZ_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {QZ_SHA1, m448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QZ_SHA224, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
        {QZ_SHA224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {QZ_SHA224, m448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {QZ_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {QZ_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QZ_SHA256, m448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QZ_SHA384, "",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f"
         "14898b95b"},
        {QZ_SHA384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca"
         "134c825a7"},
        {QZ_SHA512, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d"
         "2877eec2f63b931bd47417a81a538327af927da3e"},
        {QZ_SHA512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c2"
         "3a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(digest(c.type, bytes(c.input)), c.expected) << c.type;
        /* the same fed one byte and seven bytes at a time */
        EXPECT_EQ(digest(c.type, bytes(c.input), 1), c.expected) << c.type;
        EXPECT_EQ(digest(c.type, bytes(c.input), 7), c.expected) << c.type;
    }

    EXPECT_EQ(digest(QZ_SHA256, std::vector<uint8>(1000000, 'a'), 4096),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    /* A context is reusable after init. */
    CryptoHashContext *ctx = qz_cryptohash_create(QZ_SHA1);
    uint8 result[20];
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(qz_cryptohash_init(ctx), 0);
        ASSERT_EQ(qz_cryptohash_update(ctx, (const uint8 *) "abc", 3), 0);
        ASSERT_EQ(qz_cryptohash_final(ctx, result, sizeof(result)), 0);
        EXPECT_EQ(hex(result, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    }
    qz_cryptohash_free(ctx);
}

TEST(CryptoHashTest, ErrorConventions)
{
    /* One byte short of the digest: refused, and said so. */
    for (CryptoHashType type : {QZ_MD5, QZ_SHA1, QZ_SHA224, QZ_SHA256, QZ_SHA384, QZ_SHA512}) {
        CryptoHashContext *ctx = qz_cryptohash_create(type);
        uint8 result[64];
        ASSERT_EQ(qz_cryptohash_init(ctx), 0);
        EXPECT_STREQ(qz_cryptohash_error(ctx), "success");
        EXPECT_EQ(qz_cryptohash_final(ctx, result, digest_lengths[type] - 1), -1);
        EXPECT_STREQ(qz_cryptohash_error(ctx), "destination buffer too small");
        qz_cryptohash_free(ctx);

        HmacContext *hctx = qz_hmac_create(type);
        ASSERT_EQ(qz_hmac_init(hctx, (const uint8 *) "k", 1), 0);
        EXPECT_STREQ(qz_hmac_error(hctx), "success");
        EXPECT_EQ(qz_hmac_final(hctx, result, digest_lengths[type] - 1), -1);
        EXPECT_STREQ(qz_hmac_error(hctx), "destination buffer too small");
        qz_hmac_free(hctx);
    }

    /* A null context fails every step and reads as "out of memory". */
    uint8 result[64];
    EXPECT_EQ(qz_cryptohash_init(nullptr), -1);
    EXPECT_EQ(qz_cryptohash_update(nullptr, result, 1), -1);
    EXPECT_EQ(qz_cryptohash_final(nullptr, result, sizeof(result)), -1);
    EXPECT_STREQ(qz_cryptohash_error(nullptr), "out of memory");
    qz_cryptohash_free(nullptr);
    EXPECT_EQ(qz_hmac_init(nullptr, result, 1), -1);
    EXPECT_EQ(qz_hmac_update(nullptr, result, 1), -1);
    EXPECT_EQ(qz_hmac_final(nullptr, result, sizeof(result)), -1);
    EXPECT_STREQ(qz_hmac_error(nullptr), "out of memory");
    qz_hmac_free(nullptr);

    /* An OpenSSL failure is reported with OpenSSL's reason (updating an unstarted
       digest context fails inside OpenSSL). */
    CryptoHashContext *ctx = qz_cryptohash_create(QZ_SHA256);
    EXPECT_EQ(qz_cryptohash_update(ctx, result, 1), -1);
    EXPECT_STRNE(qz_cryptohash_error(ctx), "success");
    qz_cryptohash_free(ctx);
}

TEST(CryptoHashTest, PublishedHmacs)
{
    const std::string larger_key_first = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string larger_both =
        "This is a test using a larger than block-size key and a larger than block-size data. "
        "The key needs to be hashed before being used by the HMAC algorithm.";
    std::vector<uint8> key4;
    for (int i = 1; i <= 25; i++)
        key4.push_back((uint8) i);

    struct Case
    {
        const char *what;
        std::vector<uint8> key;
        std::vector<uint8> data;
        const char *sha224;
        const char *sha256;
        const char *sha384;
        const char *sha512;
    };
    /* RFC 4231, test cases 1-4, 6 and 7 */
    const Case cases[] = {
        {"1", std::vector<uint8>(20, 0x0b), bytes("Hi There"),
         "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"2", bytes("Jefe"), bytes("what do ya want for nothing?"),
         "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"3", std::vector<uint8>(20, 0xaa), std::vector<uint8>(50, 0xdd),
         "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {"4", key4, std::vector<uint8>(50, 0xcd),
         "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {"6", std::vector<uint8>(131, 0xaa), bytes(larger_key_first),
         "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {"7", std::vector<uint8>(131, 0xaa), bytes(larger_both),
         "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hmac(QZ_SHA224, c.key, c.data), c.sha224);
        EXPECT_EQ(hmac(QZ_SHA256, c.key, c.data), c.sha256);
        EXPECT_EQ(hmac(QZ_SHA384, c.key, c.data), c.sha384);
        EXPECT_EQ(hmac(QZ_SHA512, c.key, c.data), c.sha512);
    }

    /* RFC 2104 (MD5) and RFC 2202 (SHA-1), and an empty key. */
    EXPECT_EQ(hmac(QZ_MD5, std::vector<uint8>(16, 0x0b), bytes("Hi There")),
              "9294727a3638bb1c13f48ef8158bfc9d");
    EXPECT_EQ(hmac(QZ_MD5, bytes("Jefe"), bytes("what do ya want for nothing?")),
              "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(hmac(QZ_SHA1, std::vector<uint8>(20, 0x0b), bytes("Hi There")),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hmac(QZ_SHA256, {}, {}),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");

    /* Re-keying a context: each init starts over with its own key. */
    HmacContext *ctx = qz_hmac_create(QZ_SHA256);
    uint8 result[32];
    for (const std::vector<uint8> &key : {bytes("Jefe"), std::vector<uint8>(20, 0x0b)}) {
        ASSERT_EQ(qz_hmac_init(ctx, key.data(), key.size()), 0);
        std::vector<uint8> data =
            key.size() == 4 ? bytes("what do ya want for nothing?") : bytes("Hi There");
        ASSERT_EQ(qz_hmac_update(ctx, data.data(), data.size()), 0);
        ASSERT_EQ(qz_hmac_final(ctx, result, sizeof(result)), 0);
        EXPECT_EQ(hex(result, 32), key.size() == 4 ? cases[1].sha256 : cases[0].sha256);
    }
    qz_hmac_free(ctx);
}

TEST(CryptoHashTest, Md5Passwords)
{
    const char *errstr = nullptr;
    char hexsum[33];
    char password[MD5_PASSWD_LEN + 1];

    ASSERT_TRUE(qz_md5_hash("abc", 3, hexsum, &errstr));
    EXPECT_STREQ(hexsum, "900150983cd24fb0d6963f7d28e17f72");
    uint8 binary[16];
    ASSERT_TRUE(qz_md5_binary("abc", 3, binary, &errstr));
    EXPECT_EQ(hex(binary, 16), "900150983cd24fb0d6963f7d28e17f72");

    /* "md5" and MD5(password || salt), 35 characters. */
    ASSERT_TRUE(qz_md5_encrypt("foo", "bar", 3, password, &errstr));
    EXPECT_STREQ(password, "md53858f62230ac3c915f300c664312c63f");
    EXPECT_EQ(strlen(password), (size_t) MD5_PASSWD_LEN);
    /* An empty password still hashes the salt. */
    ASSERT_TRUE(qz_md5_encrypt("", "abc", 3, password, &errstr));
    EXPECT_STREQ(password, "md5900150983cd24fb0d6963f7d28e17f72");
    /* The salt is taken by length, the password up to its NUL. */
    ASSERT_TRUE(qz_md5_encrypt("ab", "c-ignored", 1, password, &errstr));
    EXPECT_STREQ(password, "md5900150983cd24fb0d6963f7d28e17f72");
}

TEST(CryptoHashTest, Base64)
{
    struct Case
    {
        std::string raw;
        const char *encoded;
    };
    const Case cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoded);
        std::vector<uint8> raw = bytes(c.raw);
        char encoded[32];
        int length = qz_b64_encode(raw.data(), (int) raw.size(), encoded, sizeof(encoded));
        ASSERT_EQ(length, (int) strlen(c.encoded));
        EXPECT_EQ(std::string(encoded, length), c.encoded);
        EXPECT_EQ(length, qz_b64_enc_len((int) raw.size()));

        uint8 decoded[32];
        length = qz_b64_decode(c.encoded, (int) strlen(c.encoded), decoded, sizeof(decoded));
        ASSERT_EQ(length, (int) raw.size());
        EXPECT_EQ(std::string((char *) decoded, length), c.raw);
        EXPECT_LE(length, qz_b64_dec_len((int) strlen(c.encoded)));
    }
    EXPECT_EQ(qz_b64_enc_len(1), 4);
    EXPECT_EQ(qz_b64_enc_len(3), 4);
    EXPECT_EQ(qz_b64_enc_len(4), 8);
    EXPECT_EQ(qz_b64_dec_len(4), 3);

    /* Destinations too small: -1 and the whole destination zeroed. */
    char small[7];
    memset(small, 'x', sizeof(small));
    EXPECT_EQ(qz_b64_encode((const uint8 *) "foobar", 6, small, sizeof(small)), -1);
    EXPECT_EQ(std::string(small, sizeof(small)), std::string(sizeof(small), '\0'));
    uint8 tiny[5];
    memset(tiny, 'x', sizeof(tiny));
    EXPECT_EQ(qz_b64_decode("Zm9vYmFy", 8, tiny, sizeof(tiny)), -1);
    EXPECT_EQ(std::string((char *) tiny, sizeof(tiny)), std::string(sizeof(tiny), '\0'));

    /* The strict decoder. */
    const char *invalid[] = {
        "Zm9v\n",     /* trailing line feed */
        "Zm 9v",      /* blank */
        "Zm9\tv",     /* tab */
        "Zm9v\r",     /* carriage return */
        "Zm9",        /* not a whole group */
        "Z===",       /* padding in the second place */
        "=Zm9",       /* padding in the first place */
        "Zm-v",       /* outside the alphabet */
        "Zm9\x80",    /* byte outside 1-126 */
        "Zm9\x7f",
    };
    for (const char *text : invalid) {
        uint8 out[16];
        memset(out, 'x', sizeof(out));
        EXPECT_EQ(qz_b64_decode(text, (int) strlen(text), out, sizeof(out)), -1) << text;
        EXPECT_EQ(std::string((char *) out, sizeof(out)), std::string(sizeof(out), '\0'));
    }
    /* Once padding has begun, "=" may stand anywhere and every group yields as much as
       the first padded one. */
    uint8 out[16];
    EXPECT_EQ(qz_b64_decode("Zg==Zg==", 8, out, sizeof(out)), 2);
    EXPECT_EQ(qz_b64_decode("Zm8=Zm8=", 8, out, sizeof(out)), 4);
    EXPECT_EQ(qz_b64_decode("Zg====", 6, out, sizeof(out)), -1); /* not whole groups */
}

TEST(CryptoHashTest, ScramSecretOfThePublishedExample)
{
    /* RFC 7677's exchange: user "user", password "pencil". */
    uint8 salt[16];
    const char *encoded_salt = "W22ZaJ0SNY7soEsUEjb6gQ==";
    ASSERT_EQ(qz_b64_decode(encoded_salt, (int) strlen(encoded_salt), salt, sizeof(salt)), 16);
    const char *errstr = nullptr;

    char *secret = scram_build_secret(QZ_SHA256, SCRAM_SHA_256_KEY_LEN, salt, 16, 4096,
                                      "pencil", &errstr);
    EXPECT_STREQ(secret, "SCRAM-SHA-256$4096:W22ZaJ0SNY7soEsUEjb6gQ==$"
                         "WG5d8oPm3OtcPnkdi4Uo7BkeZkBFzpcXkuLmtbsT4qY=:"
                         "wfPLwcE6nTWhTAmQ7tl2KeoiWGPlZqQxSrmfPwDl2dU=");
    /* prefix, 24 characters of salt, "$", 44 of StoredKey, ":", 44 of ServerKey */
    EXPECT_EQ(strlen(secret), strlen("SCRAM-SHA-256$4096:") + 24 + 1 + 44 + 1 + 44);

    /* The keys of the secret reproduce the proof and signature the RFC shows. */
    uint8 stored_key[32], server_key[32], salted[32], client_key[32];
    const char *stored_text = strchr(secret, '$') + 1;
    stored_text = strchr(stored_text, '$') + 1;
    ASSERT_EQ(qz_b64_decode(stored_text, 44, stored_key, sizeof(stored_key)), 32);
    ASSERT_EQ(qz_b64_decode(stored_text + 45, 44, server_key, sizeof(server_key)), 32);
    ASSERT_EQ(scram_SaltedPassword("pencil", QZ_SHA256, 32, salt, 16, 4096, salted, &errstr), 0);
    ASSERT_EQ(scram_ClientKey(salted, QZ_SHA256, 32, client_key, &errstr), 0);
    uint8 check[32];
    ASSERT_EQ(scram_H(client_key, QZ_SHA256, 32, check, &errstr), 0);
    EXPECT_EQ(hex(check, 32), hex(stored_key, 32));

    const std::string auth_message =
        "n=user,r=rOprNGfwEbeRWgbNEkqO,"
        "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096,"
        "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
    uint8 signature[32];
    HmacContext *ctx = qz_hmac_create(QZ_SHA256);
    ASSERT_EQ(qz_hmac_init(ctx, stored_key, 32), 0);
    ASSERT_EQ(qz_hmac_update(ctx, (const uint8 *) auth_message.data(), auth_message.size()), 0);
    ASSERT_EQ(qz_hmac_final(ctx, signature, 32), 0);
    uint8 proof[32];
    for (int i = 0; i < 32; i++)
        proof[i] = client_key[i] ^ signature[i];
    char text[64];
    int length = qz_b64_encode(proof, 32, text, sizeof(text));
    EXPECT_EQ(std::string(text, length), "dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");

    ASSERT_EQ(qz_hmac_init(ctx, server_key, 32), 0);
    ASSERT_EQ(qz_hmac_update(ctx, (const uint8 *) auth_message.data(), auth_message.size()), 0);
    ASSERT_EQ(qz_hmac_final(ctx, signature, 32), 0);
    length = qz_b64_encode(signature, 32, text, sizeof(text));
    EXPECT_EQ(std::string(text, length), "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
    qz_hmac_free(ctx);
    pfree(secret);

    /* One iteration (or fewer) is U1 alone: HMAC(password, salt || INT(1)). */
    uint8 one[32], u1[32];
    ASSERT_EQ(scram_SaltedPassword("pencil", QZ_SHA256, 32, salt, 16, 1, one, &errstr), 0);
    ASSERT_EQ(scram_SaltedPassword("pencil", QZ_SHA256, 32, salt, 16, 0, u1, &errstr), 0);
    ctx = qz_hmac_create(QZ_SHA256);
    ASSERT_EQ(qz_hmac_init(ctx, (const uint8 *) "pencil", 6), 0);
    ASSERT_EQ(qz_hmac_update(ctx, salt, 16), 0);
    ASSERT_EQ(qz_hmac_update(ctx, (const uint8 *) "\0\0\0\1", 4), 0);
    ASSERT_EQ(qz_hmac_final(ctx, check, 32), 0);
    qz_hmac_free(ctx);
    EXPECT_EQ(hex(one, 32), hex(check, 32));
    EXPECT_EQ(hex(u1, 32), hex(check, 32));
}

TEST(CryptoHashTest, ScramDerivationChecksForInterrupts)
{
    uint8 salt[16] = {0};
    uint8 result[32];
    const char *errstr = nullptr;

    /* A pending interrupt is serviced inside the loop (a cancel request would end the
       derivation there with its error); a single iteration has no loop to check in. */
    InterruptPending = true;
    ASSERT_EQ(scram_SaltedPassword("pencil", QZ_SHA256, 32, salt, 16, 1, result, &errstr), 0);
    EXPECT_TRUE(InterruptPending);
    ASSERT_EQ(scram_SaltedPassword("pencil", QZ_SHA256, 32, salt, 16, 2, result, &errstr), 0);
    EXPECT_FALSE(InterruptPending);
}

TEST(CryptoHashTest, ManifestChecksums)
{
    struct Name
    {
        const char *text;
        bool valid;
        qz_checksum_type type;
    };
    const Name names[] = {
        {"none", true, CHECKSUM_TYPE_NONE},      {"CRC32C", true, CHECKSUM_TYPE_CRC32C},
        {"sha224", true, CHECKSUM_TYPE_SHA224},  {"SHA256", true, CHECKSUM_TYPE_SHA256},
        {"sha256", true, CHECKSUM_TYPE_SHA256},  {"Sha384", true, CHECKSUM_TYPE_SHA384},
        {"sha512", true, CHECKSUM_TYPE_SHA512},  {"md5", false, CHECKSUM_TYPE_NONE},
        {"sha2", false, CHECKSUM_TYPE_NONE},     {"", false, CHECKSUM_TYPE_NONE},
    };
    for (const Name &n : names) {
        qz_checksum_type type = CHECKSUM_TYPE_SHA512;
        EXPECT_EQ(qz_checksum_parse_type(n.text, &type), n.valid) << n.text;
        EXPECT_EQ(type, n.type) << n.text;
    }
    EXPECT_STREQ(qz_checksum_type_name(CHECKSUM_TYPE_CRC32C), "CRC32C");
    EXPECT_STREQ(qz_checksum_type_name(CHECKSUM_TYPE_SHA384), "SHA384");
    EXPECT_STREQ(qz_checksum_type_name((qz_checksum_type) 42), "???");

    struct Case
    {
        qz_checksum_type type;
        std::string input;
        const char *expected;
    };
    const Case cases[] = {
        {CHECKSUM_TYPE_NONE, "abc", ""},
        /* the complemented initial value: four zero bytes */
        {CHECKSUM_TYPE_CRC32C, "", "00000000"},
        /* CRC-32C of "123456789" is 0xe3069283, stored little-endian */
        {CHECKSUM_TYPE_CRC32C, "123456789", "839206e3"},
        {CHECKSUM_TYPE_SHA224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {CHECKSUM_TYPE_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {CHECKSUM_TYPE_SHA512, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d"
         "2877eec2f63b931bd47417a81a538327af927da3e"},
    };
    for (const Case &c : cases) {
        ManifestChecksumContext context;
        uint8 output[QZ_CHECKSUM_MAX_LENGTH];
        ASSERT_EQ(qz_checksum_init(&context, c.type), 0);
        /* in two pieces */
        std::vector<uint8> data = bytes(c.input);
        size_t half = data.size() / 2;
        ASSERT_EQ(qz_checksum_update(&context, data.data(), half), 0);
        ASSERT_EQ(qz_checksum_update(&context, data.data() + half, data.size() - half), 0);
        int length = qz_checksum_final(&context, output);
        ASSERT_EQ(length, (int) strlen(c.expected) / 2) << qz_checksum_type_name(c.type);
        EXPECT_EQ(hex(output, length), c.expected) << qz_checksum_type_name(c.type);
    }
}

TEST(CryptoHashTest, ContextsBelongToTheCurrentResourceOwner)
{
    emit_log_hook_type saved_hook = emit_log_hook;
    emit_log_hook = keep_warning;

    /* Freed by their user: the owner has nothing left to release. */
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "digests");
    CurrentResourceOwner = owner;
    qz_cryptohash_free(qz_cryptohash_create(QZ_SHA256));
    qz_hmac_free(qz_hmac_create(QZ_SHA256));
    CurrentResourceOwner = nullptr;
    warnings.clear();
    release_all(owner, true);
    EXPECT_TRUE(warnings.empty());
    ResourceOwnerDelete(owner);

    /* Left behind at commit: reported as leaks and released, digests before HMACs. */
    owner = ResourceOwnerCreate(nullptr, "leaky");
    CurrentResourceOwner = owner;
    qz_hmac_create(QZ_SHA512); /* neither is ever freed by its user */
    CryptoHashContext *hash_ctx = qz_cryptohash_create(QZ_MD5);
    ASSERT_EQ(qz_cryptohash_init(hash_ctx), 0);
    CurrentResourceOwner = nullptr;
    warnings.clear();
    release_all(owner, true);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].rfind("resource was not closed: OpenSSL cryptohash context ", 0), 0u)
        << warnings[0];
    EXPECT_EQ(warnings[1].rfind("resource was not closed: OpenSSL HMAC context ", 0), 0u)
        << warnings[1];
    ResourceOwnerDelete(owner);

    /* At abort, including one abandoned by an error, silently. */
    owner = ResourceOwnerCreate(nullptr, "aborted");
    CurrentResourceOwner = owner;
    ErrorData *error = capture_error([] {
        CryptoHashContext *ctx = qz_cryptohash_create(QZ_SHA1);
        qz_cryptohash_init(ctx);
        elog(ERROR, "failure while the digest is in use");
    });
    ASSERT_NE(error, nullptr);
    qz_hmac_create(QZ_SHA256);
    CurrentResourceOwner = nullptr;
    warnings.clear();
    release_all(owner, false);
    EXPECT_TRUE(warnings.empty());
    ResourceOwnerDelete(owner);

    /* Without a current owner, a context is the caller's alone. */
    CryptoHashContext *unowned = qz_cryptohash_create(QZ_SHA256);
    qz_cryptohash_free(unowned);

    emit_log_hook = saved_hook;
}
