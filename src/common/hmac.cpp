/*
 * hmac.cpp
 *    HMAC contexts over OpenSSL 3's MAC interface (EVP_MAC, algorithm "HMAC"), for MD5,
 *    SHA-1 and the SHA-2 family. Server only: client programs carry no HMAC contexts.
 *
 * Relies on OpenSSL 3, memory contexts, error reports and resource owners.
 *
 * Invariants: as for digest contexts, a context belongs to the resource owner current at
 * its creation until freed; nothing raises except "out of memory" at creation;
 * failures give -1 with the first queued OpenSSL reason; a context is wiped before its
 * memory is released. The HMAC algorithm object is fetched once per process and kept.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "common/hmac.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

typedef enum HmacErrorKind
{
    HMAC_ERROR_NONE = 0,
    HMAC_ERROR_DEST_LEN = 1,
    HMAC_ERROR_OPENSSL = 2,
} HmacErrorKind;

struct HmacContext
{
    EVP_MAC_CTX *hmacctx;
    CryptoHashType type;
    HmacErrorKind error;
    const char *errreason; /* OpenSSL's reason text, or null */
    bool digest_chosen;    /* the digest is set once; later inits only change the key */
    ResourceOwner resowner; /* owner that releases the context at abort, or null */
};

static void release_through_owner(Datum value);

/* Released before locks, right after digest contexts. */
static const ResourceKindDesc hmac_resowner_desc = {
    .name = "OpenSSL HMAC context",
    .phase = RESOURCE_RELEASE_BEFORE_LOCKS,
    .priority = RELEASE_PRIO_HMAC_CONTEXTS,
    .release_fn = release_through_owner,
    .describe_fn = nullptr,
};

/* OpenSSL's HMAC implementation; looked up on first use. */
static EVP_MAC *hmac_algorithm = nullptr;

static int
digest_length(CryptoHashType type)
{
    switch (type) {
        case QZ_MD5:
            return QZ_MD5_DIGEST_LENGTH;
        case QZ_SHA1:
            return QZ_SHA1_DIGEST_LENGTH;
        case QZ_SHA224:
            return QZ_SHA224_DIGEST_LENGTH;
        case QZ_SHA256:
            return QZ_SHA256_DIGEST_LENGTH;
        case QZ_SHA384:
            return QZ_SHA384_DIGEST_LENGTH;
        case QZ_SHA512:
            return QZ_SHA512_DIGEST_LENGTH;
    }
    return 0;
}

static const char *
digest_name(CryptoHashType type)
{
    switch (type) {
        case QZ_MD5:
            return "MD5";
        case QZ_SHA1:
            return "SHA1";
        case QZ_SHA224:
            return "SHA224";
        case QZ_SHA256:
            return "SHA256";
        case QZ_SHA384:
            return "SHA384";
        case QZ_SHA512:
            return "SHA512";
    }
    return "";
}

static int
fail_openssl(HmacContext *ctx)
{
    unsigned long ecode = ERR_get_error();

    ctx->errreason = ecode != 0 ? ERR_reason_error_string(ecode) : nullptr;
    ctx->error = HMAC_ERROR_OPENSSL;
    return -1;
}

static void
release_context(HmacContext *ctx)
{
    explicit_bzero(ctx, sizeof(HmacContext));
    pfree(ctx);
}

HmacContext *
qz_hmac_create(CryptoHashType type)
{
    /* Room in the owner before anything is acquired (see qz_cryptohash_create). */
    ResourceOwner owner = CurrentResourceOwner;
    if (owner != nullptr)
        ResourceOwnerEnlarge(owner);

    HmacContext *ctx =
        (HmacContext *) MemoryContextAllocZero(TopMemoryContext, sizeof(HmacContext));

    ctx->type = type;
    ctx->error = HMAC_ERROR_NONE;
    ctx->errreason = nullptr;

    ERR_clear_error();
    if (hmac_algorithm == nullptr)
        hmac_algorithm = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (hmac_algorithm != nullptr)
        ctx->hmacctx = EVP_MAC_CTX_new(hmac_algorithm);
    if (ctx->hmacctx == nullptr) {
        release_context(ctx);
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    }
    ctx->resowner = owner;
    if (owner != nullptr)
        ResourceOwnerRemember(owner, PointerGetDatum(ctx), &hmac_resowner_desc);
    return ctx;
}

int
qz_hmac_init(HmacContext *ctx, const uint8 *key, size_t len)
{
    /* An empty key is a key too; a null pointer would make OpenSSL keep the old one. */
    static const uint8 empty_key[1] = {0};
    OSSL_PARAM params[2];

    if (ctx == nullptr)
        return -1;

    /* Looking the digest up by name costs more than a short HMAC: do it once. */
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                                 (char *) digest_name(ctx->type), 0);
    params[1] = OSSL_PARAM_construct_end();
    if (EVP_MAC_init(ctx->hmacctx, key != nullptr ? key : empty_key, len,
                     ctx->digest_chosen ? nullptr : params) <= 0)
        return fail_openssl(ctx);
    ctx->digest_chosen = true;
    return 0;
}

int
qz_hmac_update(HmacContext *ctx, const uint8 *data, size_t len)
{
    if (ctx == nullptr)
        return -1;

    if (EVP_MAC_update(ctx->hmacctx, data, len) <= 0)
        return fail_openssl(ctx);
    return 0;
}

int
qz_hmac_final(HmacContext *ctx, uint8 *dest, size_t len)
{
    size_t written;

    if (ctx == nullptr)
        return -1;

    if (len < (size_t) digest_length(ctx->type)) {
        ctx->error = HMAC_ERROR_DEST_LEN;
        return -1;
    }
    if (EVP_MAC_final(ctx->hmacctx, dest, &written, len) <= 0)
        return fail_openssl(ctx);
    return 0;
}

void
qz_hmac_free(HmacContext *ctx)
{
    if (ctx == nullptr)
        return;
    EVP_MAC_CTX_free(ctx->hmacctx);
    if (ctx->resowner != nullptr)
        ResourceOwnerForget(ctx->resowner, PointerGetDatum(ctx), &hmac_resowner_desc);
    release_context(ctx);
}

/* Release by the owner (abort, or a leak found at commit): it has already let go. */
static void
release_through_owner(Datum value)
{
    HmacContext *ctx = (HmacContext *) DatumGetPointer(value);

    ctx->resowner = nullptr;
    qz_hmac_free(ctx);
}

const char *
qz_hmac_error(HmacContext *ctx)
{
    if (ctx == nullptr)
        return _("out of memory");

    if (ctx->errreason != nullptr)
        return ctx->errreason;

    switch (ctx->error) {
        case HMAC_ERROR_NONE:
            return _("success");
        case HMAC_ERROR_DEST_LEN:
            return _("destination buffer too small");
        case HMAC_ERROR_OPENSSL:
            return _("OpenSSL failure");
    }
    return _("success");
}

#endif /* !QZ_FRONTEND */
