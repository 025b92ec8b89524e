/*
 * overhold/checkpointer.h
 *    The checkpointer as other processes see it: its queue of sync requests.
 *
 * PLACEHOLDER until the checkpointer exists: only the forwarding and absorbing of sync
 * requests.
 */
#ifndef OVERHOLD_CHECKPOINTER_H
#define OVERHOLD_CHECKPOINTER_H

#include "storage/sync.h"

/*
 * Queues a request for the checkpointer; false when it cannot be queued (no checkpointer,
 * outside the overhold, or the queue is full).
 */
bool ForwardSyncRequest(const FileTag *ftag, SyncRequestType type);

/* In the checkpointer: applies every queued request to its pending state. */
void AbsorbSyncRequests(void);

#endif /* OVERHOLD_CHECKPOINTER_H */
