/*
 * backend_progress.cpp
 *    Progress reporting of long-running commands.
 *
 * PLACEHOLDER until this area is built: no command reports progress yet.
 */
#include "norvex.h"

#include "utils/backend_progress.h"

void
qzstat_progress_end_command(void)
{
}
