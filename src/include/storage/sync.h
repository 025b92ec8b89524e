/*
 * storage/sync.h
 *    Requests to flush files to disk at the next checkpoint.
 *
 * PLACEHOLDER until the storage manager exists: only the set-up of the process's pending
 * requests.
 */
#ifndef STORAGE_SYNC_H
#define STORAGE_SYNC_H

/* Sets up the process's table of pending file-sync requests. */
void InitSync(void);

#endif /* STORAGE_SYNC_H */
