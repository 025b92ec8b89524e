/*
 * common/hmac.h
 *    HMAC contexts over OpenSSL with the same conventions as the digest contexts: failures
 *    give -1 and an error text, a server context belongs to the current resource owner,
 *    every context is wiped when freed. Client builds create contexts on the C heap and
 *    return null when out of memory (qz_hmac_error(null) says so).
 */
#ifndef COMMON_HMAC_H
#define COMMON_HMAC_H

#include "common/cryptohash.h"

typedef struct HmacContext HmacContext;

HmacContext *qz_hmac_create(CryptoHashType type);
int qz_hmac_init(HmacContext *ctx, const uint8 *key, size_t len);
int qz_hmac_update(HmacContext *ctx, const uint8 *data, size_t len);
int qz_hmac_final(HmacContext *ctx, uint8 *dest, size_t len);
void qz_hmac_free(HmacContext *ctx);
const char *qz_hmac_error(HmacContext *ctx);

#endif /* COMMON_HMAC_H */
