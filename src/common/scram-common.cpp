/*
 * scram-common.cpp
 *    SCRAM key derivation (RFC 5802, with SHA-256 as RFC 7677 defines it): the salted
 *    password Hi(), ClientKey, ServerKey and StoredKey, and the secret text stored for a
 *    role, "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>" in Base64.
 *
 * Relies on the HMAC and digest contexts and Base64. The key derivation is shared with the
 * client library (which logs in with it); the stored secret is made only by the server.
 *
 * Invariants: intermediate keys are wiped from the stack before returning; in the server
 * the derivation loop checks for interrupts, so a cancel or termination request ends a
 * long derivation.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/base64.h"
#include "common/hmac.h"
#include "common/scram-common.h"

#ifndef QZ_FRONTEND
#include "miscadmin.h"
#endif

int
scram_SaltedPassword(const char *password, CryptoHashType hash_type, int key_length,
                     const uint8 *salt, int saltlen, int iterations, uint8 *result,
                     const char **errstr)
{
    size_t password_len = strlen(password);
    uint8 big_endian_one[4] = {0, 0, 0, 1};
    uint8 previous[SCRAM_MAX_KEY_LEN];
    HmacContext *ctx = qz_hmac_create(hash_type);

    /* U1 = HMAC(password, salt || INT(1)) */
    if (qz_hmac_init(ctx, (const uint8 *) password, password_len) < 0 ||
        qz_hmac_update(ctx, salt, saltlen) < 0 ||
        qz_hmac_update(ctx, big_endian_one, sizeof(big_endian_one)) < 0 ||
        qz_hmac_final(ctx, previous, key_length) < 0) {
        *errstr = qz_hmac_error(ctx);
        qz_hmac_free(ctx);
        return -1;
    }
    memcpy(result, previous, key_length);

    /* Ui = HMAC(password, U(i-1)); result = U1 ^ U2 ^ ... */
    for (int i = 2; i <= iterations; i++) {
#ifndef QZ_FRONTEND
        CHECK_FOR_INTERRUPTS();
#endif

        if (qz_hmac_init(ctx, (const uint8 *) password, password_len) < 0 ||
            qz_hmac_update(ctx, previous, key_length) < 0 ||
            qz_hmac_final(ctx, previous, key_length) < 0) {
            *errstr = qz_hmac_error(ctx);
            explicit_bzero(previous, sizeof(previous));
            qz_hmac_free(ctx);
            return -1;
        }
        for (int j = 0; j < key_length; j++)
            result[j] ^= previous[j];
    }

    explicit_bzero(previous, sizeof(previous));
    qz_hmac_free(ctx);
    return 0;
}

int
scram_H(const uint8 *input, CryptoHashType hash_type, int key_length, uint8 *result,
        const char **errstr)
{
    CryptoHashContext *ctx = qz_cryptohash_create(hash_type);

    if (qz_cryptohash_init(ctx) < 0 || qz_cryptohash_update(ctx, input, key_length) < 0 ||
        qz_cryptohash_final(ctx, result, key_length) < 0) {
        *errstr = qz_cryptohash_error(ctx);
        qz_cryptohash_free(ctx);
        return -1;
    }
    qz_cryptohash_free(ctx);
    return 0;
}

/* HMAC(salted password, text), the form of ClientKey and ServerKey. */
static int
keyed_text(const uint8 *salted_password, CryptoHashType hash_type, int key_length,
           const char *text, uint8 *result, const char **errstr)
{
    HmacContext *ctx = qz_hmac_create(hash_type);

    if (qz_hmac_init(ctx, salted_password, key_length) < 0 ||
        qz_hmac_update(ctx, (const uint8 *) text, strlen(text)) < 0 ||
        qz_hmac_final(ctx, result, key_length) < 0) {
        *errstr = qz_hmac_error(ctx);
        qz_hmac_free(ctx);
        return -1;
    }
    qz_hmac_free(ctx);
    return 0;
}

int
scram_ClientKey(const uint8 *salted_password, CryptoHashType hash_type, int key_length,
                uint8 *result, const char **errstr)
{
    return keyed_text(salted_password, hash_type, key_length, "Client Key", result, errstr);
}

int
scram_ServerKey(const uint8 *salted_password, CryptoHashType hash_type, int key_length,
                uint8 *result, const char **errstr)
{
    return keyed_text(salted_password, hash_type, key_length, "Server Key", result, errstr);
}

#ifndef QZ_FRONTEND
char *
scram_build_secret(CryptoHashType hash_type, int key_length, const uint8 *salt, int saltlen,
                   int iterations, const char *password, const char **errstr)
{
    uint8 salted_password[SCRAM_MAX_KEY_LEN];
    uint8 client_key[SCRAM_MAX_KEY_LEN];
    uint8 stored_key[SCRAM_MAX_KEY_LEN];
    uint8 server_key[SCRAM_MAX_KEY_LEN];

    Assert(hash_type == QZ_SHA256 && key_length <= SCRAM_MAX_KEY_LEN);

    if (scram_SaltedPassword(password, hash_type, key_length, salt, saltlen, iterations,
                             salted_password, errstr) < 0 ||
        scram_ClientKey(salted_password, hash_type, key_length, client_key, errstr) < 0 ||
        scram_H(client_key, hash_type, key_length, stored_key, errstr) < 0 ||
        scram_ServerKey(salted_password, hash_type, key_length, server_key, errstr) < 0) {
        explicit_bzero(salted_password, sizeof(salted_password));
        explicit_bzero(client_key, sizeof(client_key));
        elog(ERROR, "could not calculate stored key and server key: %s", *errstr);
    }
    explicit_bzero(salted_password, sizeof(salted_password));
    explicit_bzero(client_key, sizeof(client_key));

    int encoded_salt_len = qz_b64_enc_len(saltlen);
    int encoded_key_len = qz_b64_enc_len(key_length);
    /* "SCRAM-SHA-256" "$" iterations (up to 10 digits) ":" salt "$" key ":" key NUL */
    int maxlen = (int) strlen(SCRAM_SHA_256_NAME) + 1 + 10 + 1 + encoded_salt_len + 1 +
                 encoded_key_len + 1 + encoded_key_len + 1;
    char *result = (char *) palloc(maxlen);
    char *p = result;
    char *end = result + maxlen;
    int encoded;

    p += qz_snprintf(result, maxlen, SCRAM_SHA_256_NAME "$%d:", iterations);

    encoded = qz_b64_encode(salt, saltlen, p, (int) (end - p));
    if (encoded < 0) {
        *errstr = _("could not encode salt");
        elog(ERROR, "%s", *errstr);
    }
    p += encoded;
    *p++ = '$';

    encoded = qz_b64_encode(stored_key, key_length, p, (int) (end - p));
    if (encoded < 0) {
        *errstr = _("could not encode stored key");
        elog(ERROR, "%s", *errstr);
    }
    p += encoded;
    *p++ = ':';

    encoded = qz_b64_encode(server_key, key_length, p, (int) (end - p));
    if (encoded < 0) {
        *errstr = _("could not encode server key");
        elog(ERROR, "%s", *errstr);
    }
    p += encoded;
    *p++ = '\0';

    Assert(p - result <= maxlen);
    return result;
}

#endif /* !QZ_FRONTEND */
