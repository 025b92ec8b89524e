/*
 * auth.cpp
 *    Client authentication.
 *
 * PLACEHOLDER until connection handling exists: no method can run, so every client is
 * refused.
 */
#include "norvex.h"

#include "libzk/auth.h"

void
ClientAuthentication(Port *port)
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("client authentication is not available in this build yet"));
}
