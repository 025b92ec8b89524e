/*
 * username.cpp
 *    The effective operating-system user name.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <pwd.h>

const char *
get_user_name(char **errstr)
{
    static char user_name[257];
    struct passwd *entry = getpwuid(geteuid());

    *errstr = nullptr;
    if (entry == nullptr) {
        static char message[128];
        qz_snprintf(message, sizeof(message), _("user name lookup failure: error code %lu"),
                    (unsigned long) errno);
        *errstr = message;
        return nullptr;
    }
    qz_snprintf(user_name, sizeof(user_name), "%s", entry->pw_name);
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
