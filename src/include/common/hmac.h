/*
 * common/hmac.h
 *    HMAC contexts over OpenSSL, for the server only (client programs carry none), with the
 *    same conventions as the digest contexts: failures give -1 and an error text, the
 *    context belongs to the current resource owner and is wiped when freed.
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
