/*
 * path.cpp
 *    Paths and install locations. So far only the program name of an invocation path.
 */
#include "qzbase.h"

/*
 * The part of an invocation path after its last "/" or "\", without a trailing ".exe" (in
 * any case) when the name is longer than four characters. The result is a new string.
 */
const char *
get_progname(const char *argv0)
{
    const char *name = argv0;

    for (const char *p = argv0; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    char *result = strdup(name);
    if (result == nullptr) {
        fputs("out of memory\n", stderr);
        abort();
    }
    size_t length = strlen(result);
    if (length > 4 && strcasecmp(result + length - 4, ".exe") == 0)
        result[length - 4] = '\0';
    return result;
}
