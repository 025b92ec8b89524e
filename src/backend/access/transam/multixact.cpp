/*
 * multixact.cpp
 *    Multixacts: sets of transactions locking one row.
 *
 * PLACEHOLDER until multixacts exist: the check hooks of their buffer settings, which accept
 * every value, the next identifier, which is the first since none has been assigned, and
 * the sync handlers of the segments, which refuse: there are no segments, so no request
 * to sync one is ever registered.
 * Its area of the main segment (the multixact buffers and state) takes no room and holds
 * nothing yet.
 */
#include "norvex.h"

#include "access/multixact.h"

#include "utils/guc_hooks.h"

bool
check_multixact_offset_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

bool
check_multixact_member_buffers(int *newval, void **extra, GucSource source)
{
    return true;
}

Size
MultiXactShmemSize(void)
{
    return 0;
}

void
MultiXactShmemInit(void)
{
}

MultiXactId
ReadNextMultiXactId(void)
{
    return FirstMultiXactId;
}

int
multixactoffsetssyncfiletag(const FileTag *ftag, char *path)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the segments of multixacts are not available in this build yet"));
    return -1;
}

int
multixactmemberssyncfiletag(const FileTag *ftag, char *path)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the segments of multixacts are not available in this build yet"));
    return -1;
}
