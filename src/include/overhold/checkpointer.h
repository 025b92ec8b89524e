/*
 * overhold/checkpointer.h
 *    The checkpointer process, and as other processes see it: its queue of sync requests.
 *
 * Any process may ask for a checkpoint and wait for it, and hands its file-sync requests to
 * the checkpointer's queue; only the checkpointer syncs relation files.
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

/* Why a checkpoint is requested (flags of RequestCheckpoint). */
#define CHECKPOINT_IS_SHUTDOWN 0x0001     /* at shutdown */
#define CHECKPOINT_END_OF_RECOVERY 0x0002 /* at the end of recovery */
#define CHECKPOINT_IMMEDIATE 0x0004       /* as fast as possible */
#define CHECKPOINT_FORCE 0x0008           /* even if nothing was logged since the last */
#define CHECKPOINT_FLUSH_ALL 0x0010       /* unlogged relations' buffers too */
#define CHECKPOINT_WAIT 0x0020            /* the requester waits for it */
#define CHECKPOINT_CAUSE_XLOG 0x0080 /* so much log was written since the last one */
#define CHECKPOINT_CAUSE_TIME 0x0100      /* checkpoint_timeout passed */

/* Asks the checkpointer for a checkpoint. */
void RequestCheckpoint(int flags);

/*
 * Paces the writes of a checkpoint: progress is the fraction of its buffers handled so far.
 * Also absorbs queued requests while the checkpoint runs.
 */
void CheckpointWriteDelay(int flags, double progress);

/* The checkpointer process. */
qz_noreturn void CheckpointerMain(const void *startup_data, size_t startup_data_len);

/* In the checkpointer: applies every queued request to its pending state. */
void AbsorbSyncRequests(void);

/* True once for each process after every checkpoint that completed since its last call. */
bool FirstCallSinceLastCheckpoint(void);

#endif /* OVERHOLD_CHECKPOINTER_H */
