/*
 * win32env.cpp
 *    Environment changes. The process environment is the one copy that every library of
 *    the process reads, so a change goes straight to it and reaches every reader at once.
 *
 * Invariant: a name is never empty and never contains "="; such requests fail with EINVAL
 * before the environment is touched.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

static bool
is_valid_name(const char *name)
{
    return name != nullptr && name[0] != '\0' && strchr(name, '=') == nullptr;
}

/*
 * NAME=value sets NAME; NAME= removes it, as an empty value has always meant removal to the
 * callers of this routine.
 */
int
qzwin32_putenv(const char *envval)
{
    const char *equals = strchr(envval, '=');

    if (equals == nullptr || equals == envval) {
        errno = EINVAL;
        return -1;
    }

    size_t name_length = equals - envval;
    char *name = strndup(envval, name_length);
    if (name == nullptr) {
        errno = ENOMEM;
        return -1;
    }

    int result = equals[1] == '\0' ? unsetenv(name) : setenv(name, equals + 1, 1);
    int saved_errno = errno;
    free(name);
    errno = saved_errno;
    return result;
}

int
qzwin32_setenv(const char *name, const char *value, int overwrite)
{
    if (!is_valid_name(name) || value == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return setenv(name, value, overwrite);
}

int
qzwin32_unsetenv(const char *name)
{
    if (!is_valid_name(name)) {
        errno = EINVAL;
        return -1;
    }
    return unsetenv(name);
}
