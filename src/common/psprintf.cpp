/*
 * psprintf.cpp -- TEMPORARY STAND-IN, replaced by the string buffers.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

size_t pvsnprintf(char *buf, size_t len, const char *fmt, va_list args)
{
    int n = vsnprintf(buf, len, fmt, args);
    return (size_t) n < len ? (size_t) n : (size_t) n + 1;
}

char *
psprintf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char *result = nullptr;
    if (vasprintf(&result, fmt, args) < 0)
        result = nullptr;
    va_end(args);
    char *copy = pstrdup(result);
    free(result);
    return copy;
}
