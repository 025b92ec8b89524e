/*
 * link_canary.cpp
 *    The answer to "which build of the common routines is this?", compiled into both.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/link-canary.h"

bool
qz_link_canary_is_frontend(void)
{
#ifdef QZ_FRONTEND
    return true;
#else
    return false;
#endif
}
