/*
 * username.cpp
 *    The operating-system user name of the process: the name of its effective user id.
 *
 * Relies on: the password database (getpwuid_r).
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <pwd.h>

/* Longest user name kept, terminator included. */
#define USER_NAME_SIZE 257

const char *
get_user_name(char **errstr)
{
    static char user_name[USER_NAME_SIZE];
    char lookup_buffer[4096];
    struct passwd entry;
    struct passwd *found = nullptr;

    *errstr = nullptr;
    int rc = getpwuid_r(geteuid(), &entry, lookup_buffer, sizeof(lookup_buffer), &found);
    if (found == nullptr) {
        /* No entry for the user gives no error number; say 0 rather than a stale one. */
        *errstr = psprintf(_("user name lookup failure: error code %lu"),
                           (unsigned long) rc);
        return nullptr;
    }
    strlcpy(user_name, entry.pw_name, sizeof(user_name));
    return user_name;
}

const char *
get_user_name_or_exit(const char *progname)
{
    char *errstr;
    const char *user_name = get_user_name(&errstr);

    if (user_name == nullptr) {
        qz_fprintf(stderr, "%s: %s\n", progname, errstr);
        exit(1);
    }
    return user_name;
}
