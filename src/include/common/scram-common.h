/*
 * common/scram-common.h
 *    Key derivation of SCRAM-SHA-256 (the salted password, client, stored and server keys)
 *    and the stored secret text "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>"
 *    (Base64 parts). The key derivation serves the server and the client library; the
 *    stored secret is made by the server only.
 */
#ifndef COMMON_SCRAM_COMMON_H
#define COMMON_SCRAM_COMMON_H

#include "common/cryptohash.h"

#define SCRAM_SHA_256_NAME "SCRAM-SHA-256"
/* Length of the keys of SCRAM-SHA-256. */
#define SCRAM_SHA_256_KEY_LEN QZ_SHA256_DIGEST_LENGTH
/* Longest key of any SCRAM method. */
#define SCRAM_MAX_KEY_LEN SCRAM_SHA_256_KEY_LEN

/* Each 0, or -1 with *errstr set. */
int scram_SaltedPassword(const char *password, CryptoHashType hash_type, int key_length,
                         const uint8 *salt, int saltlen, int iterations, uint8 *result,
                         const char **errstr);
int scram_H(const uint8 *input, CryptoHashType hash_type, int key_length, uint8 *result,
            const char **errstr);
int scram_ClientKey(const uint8 *salted_password, CryptoHashType hash_type, int key_length,
                    uint8 *result, const char **errstr);
int scram_ServerKey(const uint8 *salted_password, CryptoHashType hash_type, int key_length,
                    uint8 *result, const char **errstr);

/* The stored secret of a password, allocated; failures raise ERROR. Server only. */
char *scram_build_secret(CryptoHashType hash_type, int key_length, const uint8 *salt,
                         int saltlen, int iterations, const char *password, const char **errstr);

#endif /* COMMON_SCRAM_COMMON_H */
