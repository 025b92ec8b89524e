/*
 * md5_common.cpp
 *    MD5 digests as hexadecimal text, and the MD5 password format: "md5" followed by the
 *    32 lower-case hexadecimal digits of MD5(password || salt).
 *
 * Relies on the digest contexts; shared by the server and the client programs.
 *
 * Invariants: results are always NUL-terminated text of fixed length (32 or 35
 * characters); the concatenated password is wiped before its buffer is released.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/cryptohash.h"
#include "common/md5.h"

static void
bytes_to_hex(const uint8 *bytes, int count, char *hex)
{
    static const char digits[] = MD5_PASSWD_CHARSET;

    for (int i = 0; i < count; i++) {
        hex[i * 2] = digits[bytes[i] >> 4];
        hex[i * 2 + 1] = digits[bytes[i] & 0x0f];
    }
    hex[count * 2] = '\0';
}

bool
qz_md5_binary(const void *buff, size_t len, void *outbuf, const char **errstr)
{
    CryptoHashContext *ctx = qz_cryptohash_create(QZ_MD5);

    if (qz_cryptohash_init(ctx) < 0 || qz_cryptohash_update(ctx, (const uint8 *) buff, len) < 0 ||
        qz_cryptohash_final(ctx, (uint8 *) outbuf, QZ_MD5_DIGEST_LENGTH) < 0) {
        *errstr = qz_cryptohash_error(ctx);
        qz_cryptohash_free(ctx);
        return false;
    }
    qz_cryptohash_free(ctx);
    return true;
}

bool
qz_md5_hash(const void *buff, size_t len, char *hexsum, const char **errstr)
{
    uint8 digest[QZ_MD5_DIGEST_LENGTH];

    *errstr = nullptr;
    if (!qz_md5_binary(buff, len, digest, errstr))
        return false;
    bytes_to_hex(digest, QZ_MD5_DIGEST_LENGTH, hexsum);
    return true;
}

bool
qz_md5_encrypt(const char *passwd, const char *salt, size_t salt_len, char *buf,
               const char **errstr)
{
    size_t passwd_len = strlen(passwd);
    /* One more byte, so that an empty password with an empty salt still allocates. */
    char *crypt_buf = (char *) malloc(passwd_len + salt_len + 1);

    *errstr = nullptr;
    if (crypt_buf == nullptr) {
        *errstr = _("out of memory");
        return false;
    }

    memcpy(crypt_buf, passwd, passwd_len);
    memcpy(crypt_buf + passwd_len, salt, salt_len);

    strcpy(buf, "md5");
    bool ok = qz_md5_hash(crypt_buf, passwd_len + salt_len, buf + 3, errstr);

    explicit_bzero(crypt_buf, passwd_len + salt_len);
    free(crypt_buf);
    return ok;
}
