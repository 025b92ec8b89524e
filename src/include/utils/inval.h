/*
 * utils/inval.h
 *    Invalidation of cached catalog information: callbacks that the owners of derived caches
 *    register to hear that rows of a catalog cache changed.
 *
 * PLACEHOLDER until the invalidation machinery exists: callbacks are registered and can be
 * called for a cache, but nothing sends invalidation messages yet, so there are never any
 * pending messages to process.
 */

#ifndef UTILS_INVAL_H
#define UTILS_INVAL_H

#include "access/htup.h"
#include "storage/relfilelocator.h"

/* Called with its argument, the cache and the hash of the changed row's key (0: all rows). */
typedef void (*SyscacheCallbackFunction)(Datum arg, int cache_id, uint32 hash_value);

/* At most this many callbacks can be registered in a process. */
#define MAX_SYSCACHE_CALLBACKS 64

/* Registers a callback on a catalog cache; FATAL when no slot is left. */
void CacheRegisterSyscacheCallback(int cache_id, SyscacheCallbackFunction function, Datum arg);

/* Calls every callback registered on the cache, in registration order. */
void CallSyscacheCallbacks(int cache_id, uint32 hash_value);

/*
 * Asks every process, this one included, to release its storage-manager entry of the
 * relation (closing its files) when it next processes invalidation messages.
 */
void CacheInvalidateSmgr(RelFileLocatorBackend rlocator);

/* Processes pending invalidation messages, so that caches reflect committed changes. */
void AcceptInvalidationMessages(void);

/* Applies the invalidation messages of a committed change (replay of catalog updates). */
void ProcessCommittedInvalidationMessages(const void *messages, int count,
                                          bool relcache_init_file, Oid database,
                                          Oid tablespace);

/* Queues the invalidations a change of a catalog row (tuple; new_tuple for updates) needs. */
void CacheInvalidateHeapTuple(struct RelationData *relation, HeapTuple tuple,
                              HeapTuple new_tuple);

#endif /* UTILS_INVAL_H */
