/*
 * crosstab.cpp -- PLACEHOLDER of the crosstab view, until \crosstabview is built.
 *
 * Nothing can ask for the view yet; should a result reach it, it is refused rather than
 * shown in a form the user did not ask for.
 */
#include "qz_frontend.h"

#include "crosstab.h"

#include "common/logging.h"

bool
show_crosstab(const ZkResult *result)
{
    (void) result;
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\crosstabview is not supported yet"));
    return false;
}
