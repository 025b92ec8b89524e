/*
 * base64.cpp
 *    Base64 (RFC 4648 alphabet, "=" padding) for the SCRAM exchange and stored secrets.
 *
 * Relies on nothing; shared by the server and the client programs.
 *
 * Invariants: neither direction writes past dstlen; on any failure the whole destination
 * is zeroed, so no partial result (possibly secret material) is left behind. The decoder
 * accepts only the alphabet and "=", in whole groups of four, without white space.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/base64.h"

static const char alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Value of each character below 128; -1 for characters outside the alphabet. */
static const int8 decode_table[128] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 62, -1, -1, -1, 63,
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, -1, -1, -1, -1, -1, -1,
    -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, -1, -1, -1, -1, -1,
    -1, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, -1, -1, -1, -1, -1,
};

static int
fail(void *dst, int dstlen)
{
    if (dstlen > 0)
        memset(dst, 0, dstlen);
    return -1;
}

int
qz_b64_encode(const uint8 *src, int len, char *dst, int dstlen)
{
    char *p = dst;
    char *end = dst + dstlen;
    int i = 0;

    for (; i + 3 <= len; i += 3) {
        uint32 group = ((uint32) src[i] << 16) | ((uint32) src[i + 1] << 8) | src[i + 2];

        if (end - p < 4)
            return fail(dst, dstlen);
        *p++ = alphabet[(group >> 18) & 0x3f];
        *p++ = alphabet[(group >> 12) & 0x3f];
        *p++ = alphabet[(group >> 6) & 0x3f];
        *p++ = alphabet[group & 0x3f];
    }

    if (i < len) {
        /* One or two bytes left: two or three characters and the padding. */
        uint32 group = (uint32) src[i] << 16;
        if (i + 1 < len)
            group |= (uint32) src[i + 1] << 8;

        if (end - p < 4)
            return fail(dst, dstlen);
        *p++ = alphabet[(group >> 18) & 0x3f];
        *p++ = alphabet[(group >> 12) & 0x3f];
        *p++ = (i + 1 < len) ? alphabet[(group >> 6) & 0x3f] : '=';
        *p++ = '=';
    }
    return (int) (p - dst);
}

int
qz_b64_decode(const char *src, int len, uint8 *dst, int dstlen)
{
    const char *end_of_text = src + len;
    uint8 *p = dst;
    uint8 *end = dst + dstlen;
    uint32 group = 0;
    int position = 0;
    /* 0 until padding is seen; then the bytes each group yields (1 or 2) */
    int padded_bytes = 0;

    while (src < end_of_text) {
        unsigned char c = (unsigned char) *src++;
        int value;

        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            return fail(dst, dstlen);

        if (c == '=') {
            if (padded_bytes == 0) {
                /* Padding may begin only in the third or fourth place of a group. */
                if (position == 2)
                    padded_bytes = 1;
                else if (position == 3)
                    padded_bytes = 2;
                else
                    return fail(dst, dstlen);
            }
            value = 0;
        } else {
            value = (c > 0 && c < 127) ? decode_table[c] : -1;
            if (value < 0)
                return fail(dst, dstlen);
        }

        group = (group << 6) | (uint32) value;
        if (++position < 4)
            continue;

        if (p >= end)
            return fail(dst, dstlen);
        *p++ = (uint8) (group >> 16);
        if (padded_bytes == 0 || padded_bytes > 1) {
            if (p >= end)
                return fail(dst, dstlen);
            *p++ = (uint8) (group >> 8);
        }
        if (padded_bytes == 0) {
            if (p >= end)
                return fail(dst, dstlen);
            *p++ = (uint8) group;
        }
        group = 0;
        position = 0;
    }

    if (position != 0)
        return fail(dst, dstlen);
    return (int) (p - dst);
}

int
qz_b64_enc_len(int srclen)
{
    return (srclen + 2) / 3 * 4;
}

int
qz_b64_dec_len(int srclen)
{
    return (srclen * 3) >> 2;
}
