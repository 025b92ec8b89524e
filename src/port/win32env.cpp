/*
 * win32env.cpp
 *    Environment changes. The process environment of POSIX is the one copy every library of
 *    the process reads, so the changes go straight to it.
 */
#include "qzbase.h"

int
qzwin32_setenv(const char *name, const char *value, int overwrite)
{
    return setenv(name, value, overwrite);
}

int
qzwin32_unsetenv(const char *name)
{
    return unsetenv(name);
}
