/*
 * checkpointer.cpp
 *    The checkpointer process.
 *
 * PLACEHOLDER until the checkpointer exists: its request queue takes no room in the main
 * segment and holds nothing yet; no checkpointer runs, so no request can be forwarded
 * (writers sync their files themselves), there is no queue to absorb, a checkpoint
 * request has nobody to reach, and a checkpoint's writes are not paced (nothing yet sets a
 * pace to keep).
 */
#include "norvex.h"

#include "miscadmin.h"
#include "overhold/checkpointer.h"

Size
CheckpointerShmemSize(void)
{
    return 0;
}

void
CheckpointerShmemInit(void)
{
}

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

void
RequestCheckpoint(int flags)
{
}

void
CheckpointWriteDelay(int flags, double progress)
{
}
