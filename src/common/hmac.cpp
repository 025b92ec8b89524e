/*
 * hmac.cpp
 *    HMAC contexts over OpenSSL 3's MAC interface (EVP_MAC, algorithm "HMAC"), for MD5,
 *    SHA-1 and the SHA-2 family.
 *
 * Relies on OpenSSL 3; in the server, on memory contexts, error reports and resource
 * owners; in client programs and the client library, on the C heap only.
 *
 * Invariants: as for digest contexts, a server context belongs to the resource owner
 * current at its creation until freed; nothing raises except "out of memory" at creation
 * in the server (client builds return null instead); failures give -1 with the first
 * queued OpenSSL reason; a context is wiped before its memory is released. The HMAC
 * algorithm object is fetched once per process and kept.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <atomic>

#include "common/hmac.h"

#ifndef QZ_FRONTEND
#include "utils/memutils.h"
#include "utils/resowner.h"
#endif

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
#ifndef QZ_FRONTEND
    ResourceOwner resowner; /* owner that releases the context at abort, or null */
#endif
};

#ifndef QZ_FRONTEND
static void release_through_owner(Datum value);

/* Released before locks, right after digest contexts. */
static const ResourceKindDesc hmac_resowner_desc = {
    .name = "OpenSSL HMAC context",
    .phase = RESOURCE_RELEASE_BEFORE_LOCKS,
    .priority = RELEASE_PRIO_HMAC_CONTEXTS,
    .release_fn = release_through_owner,
    .describe_fn = nullptr,
};
#endif

/*
 * OpenSSL's HMAC implementation; looked up on first use. Client threads may race to fetch
 * it: the loser frees its copy.
 */
static std::atomic<EVP_MAC *> hmac_algorithm{nullptr};

static EVP_MAC *
fetch_hmac_algorithm(void)
{
    EVP_MAC *algorithm = hmac_algorithm.load();

    if (algorithm != nullptr)
        return algorithm;
    EVP_MAC *fetched = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (fetched == nullptr)
        return nullptr;
    if (!hmac_algorithm.compare_exchange_strong(algorithm, fetched)) {
        EVP_MAC_free(fetched);
        return algorithm;
    }
    return fetched;
}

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
#ifndef QZ_FRONTEND
    pfree(ctx);
#else
    free(ctx);
#endif
}

HmacContext *
qz_hmac_create(CryptoHashType type)
{
    HmacContext *ctx;

#ifndef QZ_FRONTEND
    /* Room in the owner before anything is acquired (see qz_cryptohash_create). */
    ResourceOwner owner = CurrentResourceOwner;
    if (owner != nullptr)
        ResourceOwnerEnlarge(owner);

    ctx = (HmacContext *) MemoryContextAllocZero(TopMemoryContext, sizeof(HmacContext));
#else
    ctx = (HmacContext *) calloc(1, sizeof(HmacContext));
    if (ctx == nullptr)
        return nullptr;
#endif

    ctx->type = type;
    ctx->error = HMAC_ERROR_NONE;
    ctx->errreason = nullptr;

    ERR_clear_error();
    EVP_MAC *algorithm = fetch_hmac_algorithm();
    if (algorithm != nullptr)
        ctx->hmacctx = EVP_MAC_CTX_new(algorithm);
    if (ctx->hmacctx == nullptr) {
        release_context(ctx);
#ifndef QZ_FRONTEND
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
#else
        return nullptr;
#endif
    }
#ifndef QZ_FRONTEND
    ctx->resowner = owner;
    if (owner != nullptr)
        ResourceOwnerRemember(owner, PointerGetDatum(ctx), &hmac_resowner_desc);
#endif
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
#ifndef QZ_FRONTEND
    if (ctx->resowner != nullptr)
        ResourceOwnerForget(ctx->resowner, PointerGetDatum(ctx), &hmac_resowner_desc);
#endif
    release_context(ctx);
}

#ifndef QZ_FRONTEND
/* Release by the owner (abort, or a leak found at commit): it has already let go. */
static void
release_through_owner(Datum value)
{
    HmacContext *ctx = (HmacContext *) DatumGetPointer(value);

    ctx->resowner = nullptr;
    qz_hmac_free(ctx);
}
#endif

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

