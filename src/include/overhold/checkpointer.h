/*
 * overhold/checkpointer.h
 *    The checkpointer process, and as other processes see it: its queue of sync requests.
 *
 * PLACEHOLDER until the checkpointer exists: only its area of the main segment and the
 * forwarding and absorbing of sync requests.
 */
#ifndef OVERHOLD_CHECKPOINTER_H
#define OVERHOLD_CHECKPOINTER_H

#include "storage/sync.h"

/* Size and create-or-attach of the checkpointer's request queue in the main segment. */
Size CheckpointerShmemSize(void);
void CheckpointerShmemInit(void);

/*
 * Queues a request for the checkpointer; false when it cannot be queued (no checkpointer,
 * outside the overhold, or the queue is full).
 */
bool ForwardSyncRequest(const FileTag *ftag, SyncRequestType type);

/* In the checkpointer: applies every queued request to its pending state. */
void AbsorbSyncRequests(void);

#endif /* OVERHOLD_CHECKPOINTER_H */
