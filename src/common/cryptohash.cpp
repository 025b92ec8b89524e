/*
 * cryptohash.cpp
 *    Digest contexts over OpenSSL's EVP digest interface: MD5, SHA-1, SHA-224, SHA-256,
 *    SHA-384 and SHA-512.
 *
 * Relies on OpenSSL 3; in the server, on memory contexts, error reports and resource
 * owners; in client programs, on the C heap only.
 *
 * Invariants:
 *  - in the server, a context created while a resource owner is current belongs to it
 *    until freed, so an error between creation and free cannot leak it;
 *  - no operation raises an error except "out of memory" at creation in the server: a
 *    failure sets the context's error and reason and returns -1, and the reason is the
 *    first OpenSSL error queued by the failing call;
 *  - a context is wiped with zeros before its memory is released, so no digest state of
 *    a password outlives it.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <openssl/err.h>
#include <openssl/evp.h>

#include "common/cryptohash.h"

#ifndef QZ_FRONTEND
#include "utils/memutils.h"
#include "utils/resowner.h"
#endif

typedef enum CryptoHashErrorKind
{
    CRYPTOHASH_ERROR_NONE = 0,
    CRYPTOHASH_ERROR_DEST_LEN = 1,
    CRYPTOHASH_ERROR_OPENSSL = 2,
} CryptoHashErrorKind;

struct CryptoHashContext
{
    CryptoHashType type;
    CryptoHashErrorKind error;
    const char *errreason; /* OpenSSL's reason text, or null */
    EVP_MD_CTX *evpctx;
#ifndef QZ_FRONTEND
    ResourceOwner resowner; /* owner that releases the context at abort, or null */
#endif
};

#ifndef QZ_FRONTEND
static void release_through_owner(Datum value);

/* Contexts go back before locks are released, after pins and shared memory segments. */
static const ResourceKindDesc cryptohash_resowner_desc = {
    .name = "OpenSSL cryptohash context",
    .phase = RESOURCE_RELEASE_BEFORE_LOCKS,
    .priority = RELEASE_PRIO_CRYPTOHASH_CONTEXTS,
    .release_fn = release_through_owner,
    .describe_fn = nullptr,
};
#endif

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

static const EVP_MD *
digest_of(CryptoHashType type)
{
    switch (type) {
        case QZ_MD5:
            return EVP_md5();
        case QZ_SHA1:
            return EVP_sha1();
        case QZ_SHA224:
            return EVP_sha224();
        case QZ_SHA256:
            return EVP_sha256();
        case QZ_SHA384:
            return EVP_sha384();
        case QZ_SHA512:
            return EVP_sha512();
    }
    return nullptr;
}

/* The reason text of an OpenSSL error code; null when there is none. */
static const char *
openssl_reason(unsigned long ecode)
{
    if (ecode == 0)
        return nullptr;
    return ERR_reason_error_string(ecode);
}

/* Records an OpenSSL failure on the context. */
static int
fail_openssl(CryptoHashContext *ctx)
{
    ctx->errreason = openssl_reason(ERR_get_error());
    ctx->error = CRYPTOHASH_ERROR_OPENSSL;
    return -1;
}

static void
release_context(CryptoHashContext *ctx)
{
    explicit_bzero(ctx, sizeof(CryptoHashContext));
#ifndef QZ_FRONTEND
    pfree(ctx);
#else
    free(ctx);
#endif
}

CryptoHashContext *
qz_cryptohash_create(CryptoHashType type)
{
    CryptoHashContext *ctx;

#ifndef QZ_FRONTEND
    /*
     * Room in the owner first: once OpenSSL's context exists, nothing may fail before the
     * owner knows about it. A process without a current owner frees its contexts itself.
     */
    ResourceOwner owner = CurrentResourceOwner;
    if (owner != nullptr)
        ResourceOwnerEnlarge(owner);
    ctx = (CryptoHashContext *) MemoryContextAllocZero(TopMemoryContext,
                                                       sizeof(CryptoHashContext));
#else
    ctx = (CryptoHashContext *) calloc(1, sizeof(CryptoHashContext));
    if (ctx == nullptr)
        return nullptr;
#endif
    ctx->type = type;
    ctx->error = CRYPTOHASH_ERROR_NONE;
    ctx->errreason = nullptr;

    /* Reasons read later must come from this context's calls only. */
    ERR_clear_error();
    ctx->evpctx = EVP_MD_CTX_new();
    if (ctx->evpctx == nullptr) {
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
        ResourceOwnerRemember(owner, PointerGetDatum(ctx), &cryptohash_resowner_desc);
#endif
    return ctx;
}

int
qz_cryptohash_init(CryptoHashContext *ctx)
{
    if (ctx == nullptr)
        return -1;

    if (EVP_DigestInit_ex(ctx->evpctx, digest_of(ctx->type), nullptr) <= 0) {
        fail_openssl(ctx);
        ERR_clear_error();
        return -1;
    }
    return 0;
}

int
qz_cryptohash_update(CryptoHashContext *ctx, const uint8 *data, size_t len)
{
    if (ctx == nullptr)
        return -1;

    if (EVP_DigestUpdate(ctx->evpctx, data, len) <= 0)
        return fail_openssl(ctx);
    return 0;
}

int
qz_cryptohash_final(CryptoHashContext *ctx, uint8 *dest, size_t len)
{
    if (ctx == nullptr)
        return -1;

    if (len < (size_t) digest_length(ctx->type)) {
        ctx->error = CRYPTOHASH_ERROR_DEST_LEN;
        return -1;
    }
    if (EVP_DigestFinal_ex(ctx->evpctx, dest, nullptr) <= 0)
        return fail_openssl(ctx);
    return 0;
}

void
qz_cryptohash_free(CryptoHashContext *ctx)
{
    if (ctx == nullptr)
        return;
    EVP_MD_CTX_free(ctx->evpctx);
#ifndef QZ_FRONTEND
    if (ctx->resowner != nullptr)
        ResourceOwnerForget(ctx->resowner, PointerGetDatum(ctx), &cryptohash_resowner_desc);
#endif
    release_context(ctx);
}

const char *
qz_cryptohash_error(CryptoHashContext *ctx)
{
    /* Creation failed for want of memory. */
    if (ctx == nullptr)
        return _("out of memory");

    if (ctx->errreason != nullptr)
        return ctx->errreason;

    switch (ctx->error) {
        case CRYPTOHASH_ERROR_NONE:
            return _("success");
        case CRYPTOHASH_ERROR_DEST_LEN:
            return _("destination buffer too small");
        case CRYPTOHASH_ERROR_OPENSSL:
            return _("OpenSSL failure");
    }
    return _("success");
}

#ifndef QZ_FRONTEND
/* Release by the owner (abort, or a leak found at commit): it has already let go. */
static void
release_through_owner(Datum value)
{
    CryptoHashContext *ctx = (CryptoHashContext *) DatumGetPointer(value);

    ctx->resowner = nullptr;
    qz_cryptohash_free(ctx);
}
#endif
