/*
 * libzk/crypt.h
 *    Stored password secrets: their kinds, making a secret for a new password, reading a
 *    role's secret and checking a clear-text or MD5-challenged password against it.
 */
#ifndef LIBZK_CRYPT_H
#define LIBZK_CRYPT_H

/* Longest secret that may be stored, in bytes. */
#define MAX_ENCRYPTED_PASSWORD_LEN 512

/* Kinds of stored secret; the two last are the values of password_encryption. */
typedef enum PasswordType
{
    PASSWORD_TYPE_PLAINTEXT = 0,
    PASSWORD_TYPE_MD5 = 1,
    PASSWORD_TYPE_SCRAM_SHA_256 = 2,
} PasswordType;

PasswordType get_password_type(const char *shadow_pass);
char *encrypt_password(PasswordType target_type, const char *role, const char *password);

/*
 * The role's secret, or null with *logdetail saying why (no such role, no password, or an
 * expired one); the detail is for the server log only.
 */
char *get_role_password(const char *role, const char **logdetail);

int md5_crypt_verify(const char *role, const char *shadow_pass, const char *client_pass,
                     const uint8 *md5_salt, int md5_salt_len, const char **logdetail);
int plain_crypt_verify(const char *role, const char *shadow_pass, const char *client_pass,
                       const char **logdetail);

#endif /* LIBZK_CRYPT_H */
