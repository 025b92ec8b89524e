/*
 * hba.cpp
 *    The host-based access file and the user-name map file.
 *
 * PLACEHOLDER until connection handling exists: the files cannot be read yet, so loading
 * them fails (with a LOG line, as a file error would); the known methods are named.
 */
#include "norvex.h"

#include "libzk/hba.h"

bool
load_hba(void)
{
    ereport(LOG, errmsg_internal("the host-based access file cannot be read in this build yet"));
    return false;
}

bool
load_ident(void)
{
    ereport(LOG, errmsg_internal("the user-name map file cannot be read in this build yet"));
    return false;
}

const char *
hba_authname(int method)
{
    static const char *const names[] = {"reject", "implicit reject", "trust",         "ident",
                                        "password", "md5",           "scram-sha-256", "gss"};

    if (method >= 0 && method < (int) lengthof(names))
        return names[method];
    return "unknown";
}
