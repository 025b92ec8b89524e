/*
 * commit_ts.cpp
 *    Commit timestamps.
 *
 * PLACEHOLDER until commit timestamps exist: the check hook of commit_timestamp_buffers,
 * which accepts every value.
 * Its area of the main segment (the commit timestamps' buffers) takes no room and holds
 * nothing yet.
 */
#include "norvex.h"

#include "access/commit_ts.h"
#include "utils/guc_hooks.h"

bool
check_commit_ts_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

Size
CommitTsShmemSize(void)
{
    return 0;
}

void
CommitTsShmemInit(void)
{
}
