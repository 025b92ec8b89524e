/*
 * strlcpy.cpp
 *    Bounded string copy and append for C libraries that lack them, and the doubling of
 *    quotes and backslashes for single-quoted literals.
 *
 * Invariant: with size > 0 the destination is always terminated within size bytes, and the
 * result is the length the untruncated string would have, so callers detect truncation by
 * comparing it with size.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#ifdef QZ_OWN_STRLCPY
size_t
strlcpy(char *dst, const char *src, size_t size)
{
    size_t length = strlen(src);

    if (size > 0) {
        size_t copied = length < size - 1 ? length : size - 1;
        memcpy(dst, src, copied);
        dst[copied] = '\0';
    }
    return length;
}

/*
 * When dst holds no terminator within size bytes nothing is written and the result is size
 * plus the length of src.
 */
size_t
strlcat(char *dst, const char *src, size_t size)
{
    size_t dst_length = strnlen(dst, size);
    size_t src_length = strlen(src);

    if (dst_length == size)
        return size + src_length;

    size_t room = size - dst_length - 1;
    size_t copied = src_length < room ? src_length : room;
    memcpy(dst + dst_length, src, copied);
    dst[dst_length + copied] = '\0';
    return dst_length + src_length;
}
#endif

char *
escape_single_quotes_ascii(const char *src)
{
    size_t length = strlen(src);
    char *result = (char *) malloc(length * 2 + 1);

    if (result == nullptr)
        return nullptr;

    char *out = result;
    for (const char *p = src; *p != '\0'; p++) {
        if (*p == '\'' || *p == '\\')
            *out++ = *p;
        *out++ = *p;
    }
    *out = '\0';
    return result;
}
