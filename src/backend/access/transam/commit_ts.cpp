/*
 * commit_ts.cpp
 *    Commit timestamps.
 *
 * PLACEHOLDER until commit timestamps exist: the check hook of commit_timestamp_buffers,
 * which accepts every value.
 * Its area of the main segment (the commit timestamps' buffers) takes no room and holds
 * nothing yet.
 * There are no segments, so no request to sync one is ever registered; the sync handler
 * refuses.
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

int
committssyncfiletag(const FileTag *ftag, char *path)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the segments of commit timestamps are not available in this build yet"));
    return -1;
}
