/*
 * help_config.cpp
 *    The "--describe-config" run mode. The settings catalogue does not exist yet: the entry
 *    says so and ends the process.
 */
#include "norvex.h"

#include "utils/help_config.h"

void
GucInfoMain(void)
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the settings description (--describe-config) is not available in this build yet"));
    qz_unreachable();
}
