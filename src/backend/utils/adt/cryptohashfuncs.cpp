/*
 * cryptohashfuncs.cpp
 *    SQL digests of string values: MD5 of text or bytea as 32 lower-case hexadecimal
 *    characters, and the SHA-2 digests of bytea as raw bytes.
 *
 * Relies on the common digest contexts over OpenSSL, which report failures through an error
 * text instead of raising. A context is owned by the current resource owner from its
 * creation, so an error raised here between creating and freeing it does not leak it.
 *
 * Invariant: a digest covers exactly the value's data bytes (no header, no terminator),
 * whether the value arrives short-headered, compressed or out of line.
 */
#include "norvex.h"

#include "common/cryptohash.h"
#include "common/md5.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"
#include "varatt.h"

/* 32 hexadecimal digits and the terminator. */
#define MD5_HEX_LENGTH (2 * QZ_MD5_DIGEST_LENGTH + 1)

static text *
md5_of_bytes(const char *data, size_t length)
{
    char hexsum[MD5_HEX_LENGTH];
    const char *errstr = nullptr;

    if (!qz_md5_hash(data, length, hexsum, &errstr))
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
                errmsg("could not compute %s hash: %s", "MD5", errstr));
    return cstring_to_text(hexsum);
}

Datum
md5_text(QZ_FUNCTION_ARGS)
{
    text *value = QZ_GETARG_TEXT_PP(0);

    QZ_RETURN_TEXT_P(md5_of_bytes(VARDATA_ANY(value), VARSIZE_ANY_EXHDR(value)));
}

Datum
md5_bytea(QZ_FUNCTION_ARGS)
{
    bytea *value = QZ_GETARG_BYTEA_PP(0);

    QZ_RETURN_TEXT_P(md5_of_bytes(VARDATA_ANY(value), VARSIZE_ANY_EXHDR(value)));
}

/* The SHA-2 digest of a bytea value, as a bytea of the digest's length. */
static bytea *
cryptohash_internal(CryptoHashType type, bytea *input)
{
    const char *name;
    size_t digest_length;

    switch (type) {
    case QZ_SHA224:
        name = "SHA224";
        digest_length = QZ_SHA224_DIGEST_LENGTH;
        break;
    case QZ_SHA256:
        name = "SHA256";
        digest_length = QZ_SHA256_DIGEST_LENGTH;
        break;
    case QZ_SHA384:
        name = "SHA384";
        digest_length = QZ_SHA384_DIGEST_LENGTH;
        break;
    case QZ_SHA512:
        name = "SHA512";
        digest_length = QZ_SHA512_DIGEST_LENGTH;
        break;
    default:
        elog(ERROR, "unsupported cryptohash type %d", (int) type);
    }

    bytea *result = (bytea *) palloc0(VARHDRSZ + digest_length);
    const uint8 *data = (const uint8 *) VARDATA_ANY(input);
    size_t length = VARSIZE_ANY_EXHDR(input);

    CryptoHashContext *context = qz_cryptohash_create(type);
    if (qz_cryptohash_init(context) < 0)
        elog(ERROR, "could not initialize %s context: %s", name, qz_cryptohash_error(context));
    if (qz_cryptohash_update(context, data, length) < 0)
        elog(ERROR, "could not update %s context: %s", name, qz_cryptohash_error(context));
    if (qz_cryptohash_final(context, (uint8 *) VARDATA(result), digest_length) < 0)
        elog(ERROR, "could not finalize %s context: %s", name, qz_cryptohash_error(context));
    qz_cryptohash_free(context);

    SET_VARSIZE(result, VARHDRSZ + digest_length);
    return result;
}

Datum
sha224_bytea(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(cryptohash_internal(QZ_SHA224, QZ_GETARG_BYTEA_PP(0)));
}

Datum
sha256_bytea(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(cryptohash_internal(QZ_SHA256, QZ_GETARG_BYTEA_PP(0)));
}

Datum
sha384_bytea(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(cryptohash_internal(QZ_SHA384, QZ_GETARG_BYTEA_PP(0)));
}

Datum
sha512_bytea(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BYTEA_P(cryptohash_internal(QZ_SHA512, QZ_GETARG_BYTEA_PP(0)));
}
