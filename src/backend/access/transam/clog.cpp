/*
 * clog.cpp
 *    The commit log.
 *
 * PLACEHOLDER until the commit log exists: the check hook of transaction_buffers, which
 * accepts every value.
 * Its area of the main segment (the commit log's buffers) takes no room and holds nothing
 * yet.
 * There are no commit-log segments, so no request to sync one is ever registered; the sync
 * handler refuses.
 */
#include "norvex.h"

#include "access/clog.h"
#include "utils/guc_hooks.h"

bool
check_transaction_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

Size
CLOGShmemSize(void)
{
    return 0;
}

void
CLOGShmemInit(void)
{
}

int
clogsyncfiletag(const FileTag *ftag, char *path)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the segments of commit log are not available in this build yet"));
    return -1;
}
