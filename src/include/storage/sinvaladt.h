/*
 * storage/sinvaladt.h
 *    The shared queue of cache invalidation messages: one ring in the main segment, written
 *    by any process and read by each participating process at its own pace.
 *
 * A reader that falls too far behind is not waited for: its slot is marked for reset and
 * its next read returns -1. The slowest reader well behind gets a catch-up signal first.
 */
#ifndef STORAGE_SINVALADT_H
#define STORAGE_SINVALADT_H

#include "storage/sinval.h"

/* Messages the ring holds; message number n lies at n mod MAXNUMMESSAGES. */
#define MAXNUMMESSAGES 4096
/* Queue length below which writers never clean up, and the step of the threshold above. */
#define MSGNUMWRAPAROUND (MAXNUMMESSAGES * 262144)
#define CLEANUP_MIN (MAXNUMMESSAGES / 2)
#define CLEANUP_QUANTUM (MAXNUMMESSAGES / 16)
/* A reader this many messages behind earns a catch-up signal. */
#define SIG_THRESHOLD (MAXNUMMESSAGES / 2)
/* Messages a writer inserts per hold of the write lock. */
#define WRITE_QUANTUM 64

/* Size and create-or-attach of the invalidation queue in the main segment. */
Size SharedInvalShmemSize(void);
void SharedInvalShmemInit(void);

/* Takes this process's slot: as a reader and writer, or as a writer only. */
void SharedInvalBackendInit(bool sendOnly);

/* Appends n messages, making room by resetting readers that block the ring. */
void SIInsertDataEntries(const SharedInvalMessage *data, int n);

/* Copies up to size unread messages; the count, or -1 when this process was reset. */
int SIGetDataEntries(SharedInvalMessage *data, int size);

/* Advances the queue's minimum, resets hopeless readers and signals the slowest one. */
void SICleanupQueue(bool callerHasWriteLock, int minFree);

/* The next local transaction id of this process; never 0. */
uint32 GetNextLocalTransactionId(void);

#endif /* STORAGE_SINVALADT_H */
