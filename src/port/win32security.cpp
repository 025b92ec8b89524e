/*
 * win32security.cpp
 *    Questions about the account and the way the process runs: administrator rights mean an
 *    effective user id of 0; system services are not a separate kind of process here, so a
 *    process never runs "as a service" and its diagnostics always go to standard error.
 *
 * Nothing here may use error reporting: error reporting itself asks these questions.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

int
qzwin32_is_admin(void)
{
    return geteuid() == 0 ? 1 : 0;
}

int
qzwin32_is_service(void)
{
    return 0;
}
