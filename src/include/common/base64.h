/*
 * common/base64.h
 *    Base64 with the RFC 4648 alphabet and "=" padding, as the SCRAM exchange and stored
 *    SCRAM secrets use it. The decoder is strict: no white space, whole groups of four.
 *    Both directions zero the whole destination and return -1 on any failure.
 */
#ifndef COMMON_BASE64_H
#define COMMON_BASE64_H

/* Characters written (no NUL), or -1 when dstlen is too small. */
int qz_b64_encode(const uint8 *src, int len, char *dst, int dstlen);
/* Bytes written, or -1 for invalid text or a too small destination. */
int qz_b64_decode(const char *src, int len, uint8 *dst, int dstlen);
/* Characters needed to encode srclen bytes. */
int qz_b64_enc_len(int srclen);
/* Upper bound of the bytes srclen characters decode to. */
int qz_b64_dec_len(int srclen);

#endif /* COMMON_BASE64_H */
