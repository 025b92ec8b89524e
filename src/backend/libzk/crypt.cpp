/*
 * crypt.cpp
 *    Stored password secrets: classifying a secret, making one for a new password, reading
 *    a role's secret (with its expiry) and checking a password against it.
 *
 * Relies on: the role cache for the secret and its expiry; the MD5 and SCRAM routines of the
 * common code.
 *
 * Invariants:
 * - A secret is never converted from one kind to another: a password that already is a
 *   secret is stored as given.
 * - Every reason for a failed check goes to *logdetail, for the server log only; the client
 *   learns nothing but that the check failed.
 */
#include "norvex.h"

#include "catalog/qz_authid.h"
#include "common/md5.h"
#include "common/scram-common.h"
#include "libzk/crypt.h"
#include "libzk/scram.h"
#include "utils/builtins.h"
#include "utils/guc_vars.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

/* Whether a text is "md5" followed by 32 lower-case hexadecimal digits. */
static bool
is_md5_secret(const char *shadow_pass)
{
    if (strncmp(shadow_pass, "md5", 3) != 0 || strlen(shadow_pass) != MD5_PASSWD_LEN)
        return false;
    return strspn(shadow_pass + 3, MD5_PASSWD_CHARSET) == MD5_PASSWD_LEN - 3;
}

PasswordType
get_password_type(const char *shadow_pass)
{
    if (is_md5_secret(shadow_pass))
        return PASSWORD_TYPE_MD5;

    int iterations;
    CryptoHashType hash_type;
    int key_length;
    char *salt;
    uint8 stored_key[SCRAM_MAX_KEY_LEN];
    uint8 server_key[SCRAM_MAX_KEY_LEN];
    if (parse_scram_secret(shadow_pass, &iterations, &hash_type, &key_length, &salt, stored_key,
                           server_key))
        return PASSWORD_TYPE_SCRAM_SHA_256;
    return PASSWORD_TYPE_PLAINTEXT;
}

char *
get_role_password(const char *role, const char **logdetail)
{
    HeapTuple role_row = SearchSysCache1(CACHE_ROLE_BY_NAME, CStringGetDatum(role));
    if (role_row == nullptr) {
        *logdetail = psprintf(_("Role \"%s\" does not exist."), role);
        return nullptr;
    }

    bool is_null;
    Datum password_datum =
        SysCacheGetAttr(CACHE_ROLE_BY_NAME, role_row, Anum_qz_authid_rolpassword, &is_null);
    if (is_null) {
        ReleaseSysCache(role_row);
        *logdetail = psprintf(_("User \"%s\" has no password assigned."), role);
        return nullptr;
    }
    char *shadow_pass = TextDatumGetCString(password_datum);

    Datum valid_until_datum =
        SysCacheGetAttr(CACHE_ROLE_BY_NAME, role_row, Anum_qz_authid_rolvaliduntil, &is_null);
    ReleaseSysCache(role_row);

    /* A password that expires exactly now is still valid. */
    if (!is_null && DatumGetTimestampTz(valid_until_datum) < GetCurrentTimestamp()) {
        pfree(shadow_pass);
        *logdetail = psprintf(_("User \"%s\" has an expired password."), role);
        return nullptr;
    }
    return shadow_pass;
}

/* "md5" and the hex MD5 of the password followed by the role name. */
static char *
md5_secret(const char *role, const char *password, const char **errstr)
{
    char *secret = (char *) palloc(MD5_PASSWD_LEN + 1);
    if (!qz_md5_encrypt(password, role, strlen(role), secret, errstr)) {
        pfree(secret);
        return nullptr;
    }
    return secret;
}

char *
encrypt_password(PasswordType target_type, const char *role, const char *password)
{
    PasswordType given_type = get_password_type(password);
    char *secret = nullptr;

    if (given_type != PASSWORD_TYPE_PLAINTEXT) {
        /* Already a secret: stored as it is, whatever kind was asked for. */
        secret = pstrdup(password);
    } else {
        switch (target_type) {
            case PASSWORD_TYPE_MD5: {
                const char *errstr = nullptr;
                secret = md5_secret(role, password, &errstr);
                if (secret == nullptr)
                    elog(ERROR, "password encryption failed: %s", errstr);
                break;
            }
            case PASSWORD_TYPE_SCRAM_SHA_256:
                secret = qz_be_scram_build_secret(password);
                break;
            case PASSWORD_TYPE_PLAINTEXT:
                elog(ERROR, "cannot encrypt password with 'plaintext'");
                break;
        }
    }
    Assert(secret != nullptr);

    if (strlen(secret) > MAX_ENCRYPTED_PASSWORD_LEN)
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("encrypted password is too long"),
                errdetail("Encrypted passwords must be no longer than %d bytes.",
                          MAX_ENCRYPTED_PASSWORD_LEN));

    if (md5_password_warnings && get_password_type(secret) == PASSWORD_TYPE_MD5)
        ereport(WARNING, errcode(ERRCODE_WARNING_DEPRECATED_FEATURE),
                errmsg("setting an MD5-encrypted password"),
                errdetail("MD5 password support is deprecated and will be removed in a future "
                          "release of NorvexDB."),
                errhint("Refer to the NorvexDB documentation for details about migrating to "
                        "another password type."));
    return secret;
}

int
md5_crypt_verify(const char *role, const char *shadow_pass, const char *client_pass,
                 const uint8 *md5_salt, int md5_salt_len, const char **logdetail)
{
    Assert(md5_salt_len > 0);

    if (get_password_type(shadow_pass) != PASSWORD_TYPE_MD5) {
        *logdetail = psprintf(
            _("User \"%s\" has a password that cannot be used with MD5 authentication."), role);
        return STATUS_ERROR;
    }

    /* The client hashed the stored hex digits (without "md5") with the salt. */
    char expected[MD5_PASSWD_LEN + 1];
    const char *errstr = nullptr;
    if (!qz_md5_encrypt(shadow_pass + strlen("md5"), (const char *) md5_salt,
                        (size_t) md5_salt_len, expected, &errstr)) {
        *logdetail = errstr;
        return STATUS_ERROR;
    }
    if (strcmp(client_pass, expected) != 0) {
        *logdetail = psprintf(_("Password does not match for user \"%s\"."), role);
        return STATUS_ERROR;
    }
    return STATUS_OK;
}

int
plain_crypt_verify(const char *role, const char *shadow_pass, const char *client_pass,
                   const char **logdetail)
{
    switch (get_password_type(shadow_pass)) {
        case PASSWORD_TYPE_SCRAM_SHA_256:
            if (scram_verify_plain_password(role, client_pass, shadow_pass))
                return STATUS_OK;
            break;
        case PASSWORD_TYPE_MD5: {
            const char *errstr = nullptr;
            char *computed = md5_secret(role, client_pass, &errstr);
            if (computed == nullptr) {
                *logdetail = errstr;
                return STATUS_ERROR;
            }
            bool matches = strcmp(computed, shadow_pass) == 0;
            pfree(computed);
            if (matches)
                return STATUS_OK;
            break;
        }
        case PASSWORD_TYPE_PLAINTEXT:
            *logdetail = psprintf(_("Password of user \"%s\" is in unrecognized format."), role);
            return STATUS_ERROR;
    }
    *logdetail = psprintf(_("Password does not match for user \"%s\"."), role);
    return STATUS_ERROR;
}
