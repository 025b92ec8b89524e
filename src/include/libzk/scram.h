/*
 * libzk/scram.h
 *    The server side of SCRAM-SHA-256 and its stored secrets.
 */
#ifndef LIBZK_SCRAM_H
#define LIBZK_SCRAM_H

#include "common/cryptohash.h"
#include "libzk/sasl.h"

#define SCRAM_SHA_256_PLUS_NAME "SCRAM-SHA-256-PLUS"
/* Iteration count of a mock exchange (a role without a usable secret). */
#define SCRAM_SHA_256_DEFAULT_ITERATIONS 4096
/* Bytes of the server's part of the nonce before Base64. */
#define SCRAM_RAW_NONCE_LEN 18
/* Bytes of a new secret's salt. */
#define SCRAM_DEFAULT_SALT_LEN 16

extern QZ_EXPORT const SaslMechanism qz_be_scram_mech;

/*
 * Splits a stored secret into its parts; false (salt null) when it is no SCRAM-SHA-256
 * secret. The salt is returned as its Base64 text.
 */
bool parse_scram_secret(const char *secret, int *iterations, CryptoHashType *hash_type,
                        int *key_length, char **salt, uint8 *stored_key, uint8 *server_key);
char *qz_be_scram_build_secret(const char *password);
bool scram_verify_plain_password(const char *username, const char *password,
                                 const char *secret);

#endif /* LIBZK_SCRAM_H */
