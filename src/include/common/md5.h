/*
 * common/md5.h
 *    MD5 digests as text and the MD5 password format: "md5" and the 32 lower-case
 *    hexadecimal digits of the MD5 digest of the password followed by the salt (for stored
 *    role passwords, the role name).
 */
#ifndef COMMON_MD5_H
#define COMMON_MD5_H

/* Length of an MD5 password text, without its NUL. */
#define MD5_PASSWD_LEN 35
#define MD5_PASSWD_CHARSET "0123456789abcdef"

/* Digest of len bytes as 32 hexadecimal digits and a NUL (33 bytes); false with *errstr. */
bool qz_md5_hash(const void *buff, size_t len, char *hexsum, const char **errstr);
/* Digest of len bytes into 16 bytes. */
bool qz_md5_binary(const void *buff, size_t len, void *outbuf, const char **errstr);
/* The password text of passwd with the salt into buf (36 bytes). */
bool qz_md5_encrypt(const char *passwd, const char *salt, size_t salt_len, char *buf,
                    const char **errstr);

#endif /* COMMON_MD5_H */
