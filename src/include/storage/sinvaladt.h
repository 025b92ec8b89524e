/*
 * storage/sinvaladt.h
 *    The shared queue of cache invalidation messages.
 *
 * PLACEHOLDER until the shared-memory subsystem builds the queue: only joining it.
 */
#ifndef STORAGE_SINVALADT_H
#define STORAGE_SINVALADT_H

/* Joins the queue as reader and writer, or as a writer only. */
void SharedInvalBackendInit(bool sendOnly);

/* Size and create-or-attach of the invalidation queue in the main segment. */
Size SharedInvalShmemSize(void);
void SharedInvalShmemInit(void);

#endif /* STORAGE_SINVALADT_H */
