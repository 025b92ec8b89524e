/*
 * listings.cpp -- PLACEHOLDER of the catalog listings, until the describe commands are
 * built.
 *
 * The database listing reports that it is not available and fails.
 */
#include "qz_frontend.h"

#include "listings.h"

#include "common/logging.h"

bool
show_databases(const char *pattern, bool verbose)
{
    (void) pattern, (void) verbose;
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\%s: command not available in this build"),
                   "l");
    return false;
}
