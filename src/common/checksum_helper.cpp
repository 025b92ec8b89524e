/*
 * checksum_helper.cpp
 *    Checksums of backup manifests: none, CRC-32C (stored little-endian) or a SHA-2
 *    digest, with their names as manifests spell them.
 *
 * Relies on CRC-32C and the digest contexts; shared by the server and the client programs.
 *
 * Invariants: a SHA-2 context's digest context lives from init to final (or to a failed
 * init) and is freed by them; output never exceeds QZ_CHECKSUM_MAX_LENGTH bytes.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/checksum_helper.h"

bool
qz_checksum_parse_type(const char *name, qz_checksum_type *type)
{
    static const struct
    {
        const char *name;
        qz_checksum_type type;
    } names[] = {
        {"none", CHECKSUM_TYPE_NONE},     {"crc32c", CHECKSUM_TYPE_CRC32C},
        {"sha224", CHECKSUM_TYPE_SHA224}, {"sha256", CHECKSUM_TYPE_SHA256},
        {"sha384", CHECKSUM_TYPE_SHA384}, {"sha512", CHECKSUM_TYPE_SHA512},
    };

    for (const auto &entry : names)
        if (qz_strcasecmp(name, entry.name) == 0) {
            *type = entry.type;
            return true;
        }
    *type = CHECKSUM_TYPE_NONE;
    return false;
}

const char *
qz_checksum_type_name(qz_checksum_type type)
{
    switch (type) {
        case CHECKSUM_TYPE_NONE:
            return "NONE";
        case CHECKSUM_TYPE_CRC32C:
            return "CRC32C";
        case CHECKSUM_TYPE_SHA224:
            return "SHA224";
        case CHECKSUM_TYPE_SHA256:
            return "SHA256";
        case CHECKSUM_TYPE_SHA384:
            return "SHA384";
        case CHECKSUM_TYPE_SHA512:
            return "SHA512";
    }
    return "???";
}

/* The digest kind of a SHA-2 checksum kind, and its length. */
static bool
sha2_kind(qz_checksum_type type, CryptoHashType *hash_type, int *length)
{
    switch (type) {
        case CHECKSUM_TYPE_SHA224:
            *hash_type = QZ_SHA224;
            *length = QZ_SHA224_DIGEST_LENGTH;
            return true;
        case CHECKSUM_TYPE_SHA256:
            *hash_type = QZ_SHA256;
            *length = QZ_SHA256_DIGEST_LENGTH;
            return true;
        case CHECKSUM_TYPE_SHA384:
            *hash_type = QZ_SHA384;
            *length = QZ_SHA384_DIGEST_LENGTH;
            return true;
        case CHECKSUM_TYPE_SHA512:
            *hash_type = QZ_SHA512;
            *length = QZ_SHA512_DIGEST_LENGTH;
            return true;
        default:
            return false;
    }
}

int
qz_checksum_init(ManifestChecksumContext *context, qz_checksum_type type)
{
    CryptoHashType hash_type;
    int length;

    context->type = type;
    if (type == CHECKSUM_TYPE_CRC32C) {
        INIT_CRC32C(context->raw_context.c_crc32c);
        return 0;
    }
    if (!sha2_kind(type, &hash_type, &length))
        return 0; /* CHECKSUM_TYPE_NONE */

    context->raw_context.c_sha2 = qz_cryptohash_create(hash_type);
    if (context->raw_context.c_sha2 == nullptr)
        return -1;
    if (qz_cryptohash_init(context->raw_context.c_sha2) < 0) {
        qz_cryptohash_free(context->raw_context.c_sha2);
        context->raw_context.c_sha2 = nullptr;
        return -1;
    }
    return 0;
}

int
qz_checksum_update(ManifestChecksumContext *context, const uint8 *input, size_t len)
{
    CryptoHashType hash_type;
    int length;

    if (context->type == CHECKSUM_TYPE_CRC32C) {
        COMP_CRC32C(context->raw_context.c_crc32c, input, len);
        return 0;
    }
    if (!sha2_kind(context->type, &hash_type, &length))
        return 0;
    return qz_cryptohash_update(context->raw_context.c_sha2, input, len) < 0 ? -1 : 0;
}

int
qz_checksum_final(ManifestChecksumContext *context, uint8 *output)
{
    CryptoHashType hash_type;
    int length;

    if (context->type == CHECKSUM_TYPE_CRC32C) {
        qz_crc32c value = context->raw_context.c_crc32c;

        FIN_CRC32C(value);
        /* Stored little-endian, whatever the machine. */
        for (int i = 0; i < 4; i++)
            output[i] = (uint8) (value >> (8 * i));
        return 4;
    }
    if (!sha2_kind(context->type, &hash_type, &length))
        return 0;

    /* The digest context goes away whether or not the final step worked. */
    int result = qz_cryptohash_final(context->raw_context.c_sha2, output,
                                     QZ_CHECKSUM_MAX_LENGTH) < 0 ? -1 : length;
    qz_cryptohash_free(context->raw_context.c_sha2);
    context->raw_context.c_sha2 = nullptr;
    return result;
}
