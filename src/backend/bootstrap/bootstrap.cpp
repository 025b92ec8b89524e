/*
 * bootstrap.cpp
 *    Bootstrap mode. Not available yet: the entry says so and ends the process.
 */
#include "norvex.h"

#include "bootstrap/bootstrap.h"

void
BootstrapModeMain(int argc, char *argv[], bool check_only)
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("%s mode (%s) is not available in this build yet",
                            check_only ? "check" : "bootstrap", check_only ? "--check" : "--boot"));
    qz_unreachable();
}
