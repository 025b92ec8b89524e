/*
 * backend_status.cpp
 *    The activity status each server process publishes.
 *
 * PLACEHOLDER until the statistics subsystem exists: no statement ever runs with a query
 * identifier, so the identifier is always 0; there is no shared status array, so a process
 * has no slot to claim or fill, no state or query text to publish or show and no progress to
 * publish.
 * Its area of the main segment (the activity status array) takes no room and holds nothing
 * yet.
 * PLACEHOLDER for what the transaction manager calls: the transaction start time is not
 * published yet.
 * PLACEHOLDER for what the application_name setting reports: with no status slot the name
 * is not published.
 */
#include "norvex.h"

#include "utils/backend_status.h"

int64
qzstat_get_my_query_id(void)
{
    return 0;
}

void
qzstat_report_appname(const char *appname)
{
}

void
qzstat_beinit(void)
{
}

void
qzstat_bestart_initial(void)
{
}

void
qzstat_bestart_security(void)
{
}

void
qzstat_bestart_final(void)
{
}

Size
BackendStatusShmemSize(void)
{
    return 0;
}

void
BackendStatusShmemInit(void)
{
}

const char *
qzstat_get_backend_current_activity(int pid, bool check_user)
{
    return "<backend information not available>";
}

void
qzstat_progress_update_param(int index, int64 value)
{
}

void
qzstat_progress_update_multi_param(int count, const int *indexes, const int64 *values)
{
}

void
qzstat_report_activity(BackendState state, const char *cmd_str)
{
}

void
qzstat_report_xact_timestamp(TimestampTz tstamp)
{
}
