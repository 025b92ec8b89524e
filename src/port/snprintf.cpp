/*
 * snprintf.cpp -- TEMPORARY STAND-IN, replaced by the system's own formatting engine.
 */
#include "qzbase.h"

int qz_vsnprintf(char *str, size_t count, const char *fmt, va_list args) { return vsnprintf(str, count, fmt, args); }

int
qz_snprintf(char *str, size_t count, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = vsnprintf(str, count, fmt, args);
    va_end(args);
    return result;
}

int qz_vfprintf(FILE *stream, const char *fmt, va_list args) { return vfprintf(stream, fmt, args); }

int
qz_fprintf(FILE *stream, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = vfprintf(stream, fmt, args);
    va_end(args);
    return result;
}

int
qz_printf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = vfprintf(stdout, fmt, args);
    va_end(args);
    return result;
}

int qz_vsprintf(char *str, const char *fmt, va_list args) { return vsprintf(str, fmt, args); }

int
qz_sprintf(char *str, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = vsprintf(str, fmt, args);
    va_end(args);
    return result;
}

int qz_vprintf(const char *fmt, va_list args) { return vfprintf(stdout, fmt, args); }
int qz_strfromd(char *str, size_t count, int precision, double value) { return snprintf(str, count, "%.*g", precision, value); }
