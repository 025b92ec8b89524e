/*
 * overhold/checkpointer_internal.h
 *    The checkpointer's shared state, for the checkpointer itself and for tests that look at
 *    its request counters and sync queue.
 */
#ifndef OVERHOLD_CHECKPOINTER_INTERNAL_H
#define OVERHOLD_CHECKPOINTER_INTERNAL_H

#include "storage/condition_variable.h"
#include "storage/s_lock.h"
#include "storage/sync.h"

/* One queued sync request; compared byte for byte when the queue is compacted. */
typedef struct SyncQueueEntry
{
    int32 request_kind; /* SyncRequestType */
    int32 reserved;     /* zero from the creation of the queue on */
    FileTag file;
} SyncQueueEntry;

StaticAssertDecl(sizeof(SyncQueueEntry) == 32, "a sync queue entry is 32 bytes");

typedef struct CheckpointerShared
{
    int32 pid; /* the running checkpointer, 0 while none runs */

    slock_t lock;          /* guards the four fields below */
    int32 started;         /* checkpoints started, wrapping */
    int32 done;            /* set to started when a checkpoint ends */
    int32 failed;          /* checkpoints that ended with an error */
    int32 pending_flags;   /* CHECKPOINT_* of the requests not yet taken */

    ConditionVariable started_changed;
    ConditionVariable done_changed;

    /* Under CheckpointerCommLock, always exclusive. */
    int32 queue_length;
    int32 queue_capacity;
    SyncQueueEntry queue_entries[];
} CheckpointerShared;

extern QZ_EXPORT CheckpointerShared *CheckpointerShmem;

/*
 * With CheckpointerCommLock held exclusively: drops every queue entry that an identical later
 * entry makes redundant; false when nothing could be dropped.
 */
bool CompactCheckpointerRequestQueue(void);

/*
 * In the checkpointer's loop: takes the pending requests (counting a checkpoint as started)
 * and returns their flags, with CHECKPOINT_CAUSE_TIME added when the interval is over.
 */
int CheckpointerTakeRequests(bool timed);

/* Ends the checkpoint started by CheckpointerTakeRequests, as failed or not. */
void CheckpointerFinishCheckpoint(bool failed);

/*
 * Logs that checkpoints caused by log volume come closer together than checkpoint_warning;
 * restartpoints and checkpoints of other causes never warn.
 */
void CheckpointerWarnIfTooFrequent(int flags, int elapsed_seconds, bool restartpoint);

/*
 * Whether a checkpoint that has written progress (0 to 1) of its buffers is ahead of both the
 * log volume and the time its interval allows; false when it should hurry.
 */
bool IsCheckpointOnSchedule(double progress);

#endif /* OVERHOLD_CHECKPOINTER_INTERNAL_H */
