/*
 * checkpointer.cpp
 *    The checkpointer process.
 *
 * PLACEHOLDER until the checkpointer exists: no checkpointer runs, so no request can be
 * forwarded (writers sync their files themselves) and there is no queue to absorb.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "overhold/checkpointer.h"

bool
ForwardSyncRequest(const FileTag *ftag, SyncRequestType type)
{
    if (MyBackendType == B_CHECKPOINTER)
        elog(ERROR, "ForwardSyncRequest must not be called in checkpointer");
    return false;
}

void
AbsorbSyncRequests(void)
{
}
