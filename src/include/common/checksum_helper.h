/*
 * common/checksum_helper.h
 *    Checksums of backup manifests: none, CRC-32C or a SHA-2 digest, chosen by name.
 */
#ifndef COMMON_CHECKSUM_HELPER_H
#define COMMON_CHECKSUM_HELPER_H

#include "common/cryptohash.h"
#include "port/qz_crc32c.h"

typedef enum qz_checksum_type
{
    CHECKSUM_TYPE_NONE = 0,
    CHECKSUM_TYPE_CRC32C = 1,
    CHECKSUM_TYPE_SHA224 = 2,
    CHECKSUM_TYPE_SHA256 = 3,
    CHECKSUM_TYPE_SHA384 = 4,
    CHECKSUM_TYPE_SHA512 = 5,
} qz_checksum_type;

/* Longest checksum of any kind. */
#define QZ_CHECKSUM_MAX_LENGTH 64

typedef struct ManifestChecksumContext
{
    qz_checksum_type type;
    union
    {
        qz_crc32c c_crc32c;
        CryptoHashContext *c_sha2;
    } raw_context;
} ManifestChecksumContext;

/* True for "none", "crc32c", "sha224", "sha256", "sha384", "sha512" in any letter case. */
bool qz_checksum_parse_type(const char *name, qz_checksum_type *type);
const char *qz_checksum_type_name(qz_checksum_type type);

int qz_checksum_init(ManifestChecksumContext *context, qz_checksum_type type);
int qz_checksum_update(ManifestChecksumContext *context, const uint8 *input, size_t len);
/* The checksum's length in bytes, written into output (QZ_CHECKSUM_MAX_LENGTH bytes); -1. */
int qz_checksum_final(ManifestChecksumContext *context, uint8 *output);

#endif /* COMMON_CHECKSUM_HELPER_H */
