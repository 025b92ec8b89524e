/*
 * string.cpp
 *    Small string utilities shared by the server and the client programs.
 *
 * Relies on palloc_extended (the client memory family in the client build) for the one
 * routine that allocates. Nothing here keeps state.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/string.h"

char *
qz_clean_ascii(const char *str, int alloc_flags)
{
    static const char hexdigits[] = "0123456789abcdef";
    size_t length = strlen(str);

    /* Room for every byte to become four characters, and the terminator. */
    char *result = (char *) palloc_extended(length * 4 + 1, alloc_flags);

    if (result == nullptr)
        return nullptr;

    char *out = result;

    for (const unsigned char *in = (const unsigned char *) str; *in != '\0'; in++) {
        if (*in < 0x20 || *in >= 0x7F) {
            out[0] = '\\';
            out[1] = 'x';
            out[2] = hexdigits[*in >> 4];
            out[3] = hexdigits[*in & 0xF];
            out += 4;
        } else
            *out++ = (char) *in;
    }
    *out = '\0';
    return result;
}

bool
qz_is_ascii(const char *str)
{
    for (; *str != '\0'; str++) {
        if ((unsigned char) *str & 0x80)
            return false;
    }
    return true;
}

bool
qz_str_endswith(const char *str, const char *end)
{
    size_t slen = strlen(str);
    size_t elen = strlen(end);

    if (elen > slen)
        return false;
    return memcmp(str + slen - elen, end, elen) == 0;
}

int
qz_strip_crlf(char *str)
{
    size_t length = strlen(str);

    while (length > 0 && (str[length - 1] == '\n' || str[length - 1] == '\r'))
        str[--length] = '\0';
    return (int) length;
}

int
strtoint(const char *str, char **endptr, int base)
{
    long value = strtol(str, endptr, base);

    if (value < INT32_MIN) {
        errno = ERANGE;
        return INT32_MIN;
    }
    if (value > INT32_MAX) {
        errno = ERANGE;
        return INT32_MAX;
    }
    return (int) value;
}
