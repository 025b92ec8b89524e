/*
 * common/cryptohash.h
 *    Digest contexts (MD5, SHA-1 and the SHA-2 family) over OpenSSL, reporting failures
 *    through an error text instead of raising.
 *
 * In the server a context is allocated in the top memory context and belongs to the
 * resource owner current at its creation, so an error cannot leak it; in client programs
 * it comes from the C heap. Freeing wipes the context before releasing it.
 */
#ifndef COMMON_CRYPTOHASH_H
#define COMMON_CRYPTOHASH_H

/* Kinds of digest, shared by the hash and HMAC contexts. */
typedef enum CryptoHashType
{
    QZ_MD5 = 0,
    QZ_SHA1 = 1,
    QZ_SHA224 = 2,
    QZ_SHA256 = 3,
    QZ_SHA384 = 4,
    QZ_SHA512 = 5,
} CryptoHashType;

#define QZ_MD5_DIGEST_LENGTH 16
#define QZ_SHA1_DIGEST_LENGTH 20
#define QZ_SHA224_DIGEST_LENGTH 28
#define QZ_SHA256_DIGEST_LENGTH 32
#define QZ_SHA384_DIGEST_LENGTH 48
#define QZ_SHA512_DIGEST_LENGTH 64

/* Input block sizes, for HMAC. */
#define QZ_MD5_BLOCK_LENGTH 64
#define QZ_SHA256_BLOCK_LENGTH 64
#define QZ_SHA512_BLOCK_LENGTH 128

typedef struct CryptoHashContext CryptoHashContext;

/*
 * A new context. The server raises "out of memory" when OpenSSL cannot make its part;
 * client programs get null instead (qz_cryptohash_error(null) says why).
 */
CryptoHashContext *qz_cryptohash_create(CryptoHashType type);
/* 0, or -1 with the reason in qz_cryptohash_error; a null context is -1. */
int qz_cryptohash_init(CryptoHashContext *ctx);
int qz_cryptohash_update(CryptoHashContext *ctx, const uint8 *data, size_t len);
int qz_cryptohash_final(CryptoHashContext *ctx, uint8 *dest, size_t len);
void qz_cryptohash_free(CryptoHashContext *ctx);
const char *qz_cryptohash_error(CryptoHashContext *ctx);

#endif /* COMMON_CRYPTOHASH_H */
