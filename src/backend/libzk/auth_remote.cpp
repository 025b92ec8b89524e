/*
 * auth_remote.cpp
 *    The authentication methods that ask a service outside the server: ident, SSPI, LDAP
 *    and RADIUS.
 *
 * PLACEHOLDER until those methods exist: each one logs that it cannot run here and fails,
 * so a rule naming it refuses every client with the method's own failure message.
 */
#include "norvex.h"

#include "libzk/auth.h"

/* Logs why the method cannot run; the client sees only the method's failure. */
static int
method_unavailable(const char *method)
{
    ereport(LOG, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("%s authentication is not supported in this build", method));
    return STATUS_ERROR;
}

int
ident_inet(Port *port)
{
    return method_unavailable("ident");
}

int
qz_SSPI_recvauth(Port *port)
{
    return method_unavailable("SSPI");
}

int
CheckLDAPAuth(Port *port)
{
    return method_unavailable("LDAP");
}

int
CheckRADIUSAuth(Port *port)
{
    return method_unavailable("RADIUS");
}
