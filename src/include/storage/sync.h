/*
 * storage/sync.h
 *    Requests to make files durable at the next checkpoint instead of at once: a writer
 *    registers the file it wrote; the checkpointer syncs every registered file before it
 *    declares the checkpoint complete. The same channel cancels pending syncs of a file being
 *    removed or of a database being dropped, and deletes a file after the next checkpoint.
 *
 * Files are named by a FileTag and handled by the handler the tag names.
 */
#ifndef STORAGE_SYNC_H
#define STORAGE_SYNC_H

#include "storage/relfilelocator.h"

/* What a request asks. */
typedef enum SyncRequestType
{
    SYNC_REQUEST = 0,        /* sync the file at the next checkpoint */
    SYNC_UNLINK_REQUEST = 1, /* delete the file after the next checkpoint */
    SYNC_FORGET_REQUEST = 2, /* cancel the pending sync of exactly this file */
    SYNC_FILTER_REQUEST = 3, /* cancel what the handler's match routine accepts */
} SyncRequestType;

/* Whose files a tag names. */
typedef enum SyncRequestHandler
{
    SYNC_HANDLER_MD = 0,
    SYNC_HANDLER_CLOG = 1,
    SYNC_HANDLER_COMMIT_TS = 2,
    SYNC_HANDLER_MULTIXACT_OFFSET = 3,
    SYNC_HANDLER_MULTIXACT_MEMBER = 4,
} SyncRequestHandler;

/* A file to sync or remove; a hash key, so every byte is set (padding included). */
typedef struct FileTag
{
    int16 handler;         /* SyncRequestHandler */
    int16 fork;            /* ForkNumber, -1 for any */
    RelFileLocator rlocator;
    uint64 segment;        /* segment number */
} FileTag;

StaticAssertDecl(sizeof(FileTag) == 24, "a file tag is 24 bytes without padding");

/* Sets up the pending-sync state in the checkpointer or a process without the overhold. */
void InitSync(void);

/*
 * Registers a request: applied directly where the pending state lives, else forwarded to the
 * checkpointer. False only when the checkpointer's queue is full and retryOnError is off;
 * with it the call waits and tries again.
 */
bool RegisterSyncRequest(const FileTag *ftag, SyncRequestType type, bool retryOnError);

/* Applies one request to the pending state (the checkpointer or a standalone process). */
void RememberSyncRequest(const FileTag *ftag, SyncRequestType type);

/* Checkpoint steps: before the redo point is fixed; after buffers are written; afterwards. */
void SyncPreCheckpoint(void);
void ProcessSyncRequests(void);
void SyncPostCheckpoint(void);

#endif /* STORAGE_SYNC_H */
