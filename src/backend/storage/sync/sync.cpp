/*
 * sync.cpp
 *    Pending syncs and deferred removals of files, collected until the next checkpoint.
 *
 * Writers register the files they wrote; the process that owns the pending state (the
 * checkpointer, or a process running without the overhold) keeps them in a table keyed by
 * file tag and syncs them all during the checkpoint. Other processes forward their requests
 * to the checkpointer's queue. Requests to remove a file wait in a list until the checkpoint
 * after the one during which they arrived is complete.
 *
 * Two 16-bit counters, which wrap, keep the work of one checkpoint apart from requests that
 * arrive while it runs (absorbing the queue may add entries during a scan): sync_cycle
 * stamps pending syncs and advances when a sync run starts; checkpoint_cycle stamps removals
 * and advances when a checkpoint starts.
 *
 * Invariants:
 *  - a live pending-sync entry carries the cycle of the run that will sync it: entries of
 *    the running cycle arrived during the run and wait for the next one;
 *  - a run that ended with an ERROR leaves sync_running set, and the next run syncs every
 *    entry whatever its stamp;
 *  - removals are carried out in arrival order and never before the checkpoint that
 *    followed their registration.
 */
#include "norvex.h"

#include <ctime>

#include "access/clog.h"
#include "access/commit_ts.h"
#include "access/multixact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "overhold/checkpointer.h"
#include "storage/fd.h"
#include "storage/latch.h"
#include "storage/md.h"
#include "storage/sync.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/wait_event.h"

/* The checkpointer drains its queue this often during long runs. */
#define FSYNCS_PER_ABSORB 10
#define UNLINKS_PER_ABSORB 10

typedef uint16 CycleCounter;

typedef struct PendingSyncEntry
{
    FileTag tag; /* hash key */
    CycleCounter cycle;
    bool canceled;
} PendingSyncEntry;

typedef struct PendingUnlinkEntry
{
    FileTag tag;
    CycleCounter cycle;
    bool canceled;
} PendingUnlinkEntry;

/* The routines of one kind of file; unlink and match may be absent. */
typedef struct SyncHandler
{
    int (*sync)(const FileTag *tag, char *path);
    int (*unlink)(const FileTag *tag, char *path);
    bool (*matches)(const FileTag *filter, const FileTag *candidate);
} SyncHandler;

static const SyncHandler sync_handlers[] = {
    {mdsyncfiletag, mdunlinkfiletag, mdfiletagmatches},
    {clogsyncfiletag, nullptr, nullptr},
    {committssyncfiletag, nullptr, nullptr},
    {multixactoffsetssyncfiletag, nullptr, nullptr},
    {multixactmemberssyncfiletag, nullptr, nullptr},
};

static MemoryContext pending_ops_context = nullptr;
static DynamicHashTable *pending_ops = nullptr;
static List *pending_unlinks = NIL;

static CycleCounter sync_cycle = 0;
static CycleCounter checkpoint_cycle = 0;
static bool sync_running = false;

void
InitSync(void)
{
    /* Elsewhere requests go to the checkpointer. */
    if (IsUnderOverhold && MyBackendType != B_CHECKPOINTER)
        return;

    /* Absorbing may run inside a critical section: this context must allow it. */
    pending_ops_context =
        AllocSetContextCreate(TopMemoryContext, "Pending ops context", MEMCTX_SIZES_DEFAULT);
    MemoryContextAllowInCriticalSection(pending_ops_context, true);

    HashControl control;
    memset(&control, 0, sizeof(control));
    control.key_size = sizeof(FileTag);
    control.entry_size = sizeof(PendingSyncEntry);
    control.context = pending_ops_context;
    pending_ops = hash_create("Pending Ops Table", 100, &control,
                              HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);
    pending_unlinks = NIL;
}

static bool
handler_matches(const FileTag *filter, const FileTag *candidate)
{
    const SyncHandler *handler = &sync_handlers[filter->handler];

    return candidate->handler == filter->handler && handler->matches != nullptr &&
           handler->matches(filter, candidate);
}

void
RememberSyncRequest(const FileTag *ftag, SyncRequestType type)
{
    Assert(pending_ops != nullptr);

    switch (type) {
        case SYNC_FORGET_REQUEST: {
            PendingSyncEntry *entry =
                (PendingSyncEntry *) hash_search(pending_ops, ftag, HASHACT_FIND, nullptr);
            if (entry != nullptr)
                entry->canceled = true;
            break;
        }
        case SYNC_FILTER_REQUEST: {
            HashScanStatus scan;
            hash_seq_init(&scan, pending_ops);
            while (PendingSyncEntry *entry = (PendingSyncEntry *) hash_seq_search(&scan))
                if (handler_matches(ftag, &entry->tag))
                    entry->canceled = true;

            for (int i = 0; i < list_length(pending_unlinks); i++) {
                PendingUnlinkEntry *entry = (PendingUnlinkEntry *) list_nth(pending_unlinks, i);
                if (handler_matches(ftag, &entry->tag))
                    entry->canceled = true;
            }
            break;
        }
        case SYNC_UNLINK_REQUEST: {
            MemoryContext old_context = MemoryContextSwitchTo(pending_ops_context);
            PendingUnlinkEntry *entry = (PendingUnlinkEntry *) palloc(sizeof(PendingUnlinkEntry));

            entry->tag = *ftag;
            entry->cycle = checkpoint_cycle;
            entry->canceled = false;
            pending_unlinks = lappend(pending_unlinks, entry);
            MemoryContextSwitchTo(old_context);
            break;
        }
        case SYNC_REQUEST: {
            bool found;
            PendingSyncEntry *entry =
                (PendingSyncEntry *) hash_search(pending_ops, ftag, HASHACT_ENTER, &found);

            /* A live entry keeps its older stamp: it is due in the next run anyway. */
            if (!found || entry->canceled) {
                entry->cycle = sync_cycle;
                entry->canceled = false;
            }
            break;
        }
    }
}

bool
RegisterSyncRequest(const FileTag *ftag, SyncRequestType type, bool retryOnError)
{
    if (pending_ops != nullptr) {
        RememberSyncRequest(ftag, type);
        return true;
    }

    for (;;) {
        if (ForwardSyncRequest(ftag, type))
            return true;
        if (!retryOnError)
            return false;

        /* The queue is full: the checkpointer is draining it, so wait a little. */
        WaitLatch(nullptr, WAKE_EXIT_ON_OVERHOLD_DEATH | WAKE_TIMEOUT, 10,
                  WAIT_EVENT_REGISTER_SYNC_REQUEST);
    }
}

void
SyncPreCheckpoint(void)
{
    AbsorbSyncRequests();

    /* Removals registered from now on wait for the following checkpoint. */
    checkpoint_cycle++;
}

static int64
monotonic_microseconds(void)
{
    struct timespec now;

    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64) now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

/*
 * Syncs one pending entry, retrying once after a file-not-found failure: absorbing the queue
 * then brings in the forget request of a file that was removed meanwhile.
 */
static void
sync_pending_entry(PendingSyncEntry *entry, int *absorb_counter, int *synced, int64 *longest,
                   int64 *total)
{
    for (int failures = 0; !entry->canceled; failures++) {
        char path[MAXQZPATH];
        int64 start = monotonic_microseconds();

        if (sync_handlers[entry->tag.handler].sync(&entry->tag, path) == 0) {
            int64 elapsed = monotonic_microseconds() - start;

            *longest = Max(*longest, elapsed);
            *total += elapsed;
            (*synced)++;
            if (log_checkpoints)
                elog(DEBUG1, "checkpoint sync: number=%d file=%s time=%.3f ms", *synced, path,
                     (double) elapsed / 1000);
            return;
        }

        if (errno != ENOENT || failures > 0)
            ereport(data_sync_elevel(ERROR), errcode_for_file_access(),
                    errmsg("could not fsync file \"%s\": %m", path));
        ereport(DEBUG1, errcode_for_file_access(),
                errmsg_internal("could not fsync file \"%s\" but retrying: %m", path));
        AbsorbSyncRequests();
        *absorb_counter = FSYNCS_PER_ABSORB;
    }
}

void
ProcessSyncRequests(void)
{
    if (pending_ops == nullptr)
        elog(ERROR, "cannot sync without a pendingOps table");

    AbsorbSyncRequests();

    /* The last run failed: what it left, and what came since, is all due now. */
    if (sync_running) {
        HashScanStatus scan;
        hash_seq_init(&scan, pending_ops);
        while (PendingSyncEntry *entry = (PendingSyncEntry *) hash_seq_search(&scan))
            entry->cycle = sync_cycle;
    }

    sync_cycle++;
    sync_running = true;

    int synced = 0;
    int64 longest = 0;
    int64 total = 0;
    int absorb_counter = FSYNCS_PER_ABSORB;
    HashScanStatus scan;
    hash_seq_init(&scan, pending_ops);

    QZ_TRY();
    {
        while (PendingSyncEntry *entry = (PendingSyncEntry *) hash_seq_search(&scan)) {
            /* Arrived during this run: it waits for the next one. */
            if (entry->cycle == sync_cycle)
                continue;

            if (enableFsync) {
                if (--absorb_counter <= 0) {
                    AbsorbSyncRequests();
                    absorb_counter = FSYNCS_PER_ABSORB;
                }
                sync_pending_entry(entry, &absorb_counter, &synced, &longest, &total);
            }

            if (hash_search(pending_ops, &entry->tag, HASHACT_REMOVE, nullptr) == nullptr)
                elog(ERROR, "pendingOps corrupted");
        }
    }
    QZ_CATCH();
    {
        /* The failed entry and the ones not reached stay for the next run. */
        hash_seq_term(&scan);
        qz_re_throw();
    }
    QZ_END_TRY();

    CheckpointStats.ckpt_sync_rels = synced;
    CheckpointStats.ckpt_longest_sync = (uint64) longest;
    CheckpointStats.ckpt_agg_sync_time = (uint64) total;
    sync_running = false;
}

void
SyncPostCheckpoint(void)
{
    int absorb_counter = UNLINKS_PER_ABSORB;
    int done = 0;

    /* Absorbing may append to the list: its length is read anew at every step. */
    for (; done < list_length(pending_unlinks); done++) {
        PendingUnlinkEntry *entry = (PendingUnlinkEntry *) list_nth(pending_unlinks, done);
        char path[MAXQZPATH];

        if (entry->canceled)
            continue;

        /* Arrived during this checkpoint: it and all later ones wait for the next. */
        if (entry->cycle == checkpoint_cycle)
            break;

        if (sync_handlers[entry->tag.handler].unlink(&entry->tag, path) < 0 && errno != ENOENT)
            ereport(WARNING, errcode_for_file_access(),
                    errmsg("could not remove file \"%s\": %m", path));

        /* Done, even if an ERROR stops the walk before the list is trimmed. */
        entry->canceled = true;

        if (--absorb_counter <= 0) {
            AbsorbSyncRequests();
            absorb_counter = UNLINKS_PER_ABSORB;
        }
    }

    if (done >= list_length(pending_unlinks)) {
        list_free_deep(pending_unlinks);
        pending_unlinks = NIL;
        return;
    }
    for (int i = 0; i < done; i++)
        pfree(list_nth(pending_unlinks, i));
    pending_unlinks = list_delete_first_n(pending_unlinks, done);
}
