/*
 * utils/inval.h
 *    Invalidation of cached catalog information: callbacks that the owners of derived caches
 *    register to hear that rows of a catalog cache changed.
 *
 * PLACEHOLDER until the invalidation machinery exists: callbacks are registered and can be
 * called for a cache, but nothing sends invalidation messages yet, so there are never any
 * pending messages to process.
 */

#include "storage/relfilelocator.h"
#ifndef UTILS_INVAL_H
#define UTILS_INVAL_H

#include "access/htup.h"
#include "storage/sinval.h"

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

/* Sends (commit) or discards (abort) the transaction's invalidation messages. */
void AtEOXact_Inval(bool isCommit);

/* Makes the current command's catalog changes visible to the next command. */
void CommandEndInvalidationMessages(void);

/* The messages the commit record carries; *msgs is null when there are none. */
int xactGetCommittedInvalidationMessages(SharedInvalMessage **msgs, bool *RelcacheInitFileInval);

/* Writes the pending messages for logical decoding. */
void LogLogicalInvalidations(void);

/* Queues the invalidations a change of a catalog row (tuple; new_tuple for updates) needs. */
void CacheInvalidateHeapTuple(struct RelationData *relation, HeapTuple tuple,
                              HeapTuple new_tuple);

/* Applies the messages of a replayed commit record. */
void ProcessCommittedInvalidationMessages(SharedInvalMessage *msgs, int nmsgs,
                                          bool RelcacheInitFileInval, Oid dbid, Oid tsid);

#endif /* UTILS_INVAL_H */
