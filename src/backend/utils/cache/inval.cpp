/*
 * inval.cpp
 *    Invalidation of cached catalog information.
 *
 * PLACEHOLDER until the invalidation machinery exists: the table of catalog-cache callbacks
 * of the process. Callbacks run when CallSyscacheCallbacks is asked to; no invalidation
 * messages are sent yet; pending messages are read from the shared queue (by a process
 * that has a process entry) and dropped, since no cache takes them yet, and a
 * storage-manager invalidation reaches no one (no other process can hold relation files yet).
 * PLACEHOLDER for what the transaction manager calls: transactions collect no messages yet, so
 * commit sends none and a command end has none to apply; a changed catalog row queues nothing.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "utils/inval.h"
#include "utils/syscache.h"

typedef struct SyscacheCallback
{
    int cache_id;
    SyscacheCallbackFunction function;
    Datum arg;
} SyscacheCallback;

static SyscacheCallback syscache_callbacks[MAX_SYSCACHE_CALLBACKS];
static int syscache_callback_count = 0;

void
CacheRegisterSyscacheCallback(int cache_id, SyscacheCallbackFunction function, Datum arg)
{
    if (cache_id < 0 || cache_id >= SysCacheSize)
        elog(FATAL, "invalid cache ID: %d", cache_id);
    if (syscache_callback_count >= MAX_SYSCACHE_CALLBACKS)
        elog(FATAL, "out of syscache_callback_list slots");

    SyscacheCallback *callback = &syscache_callbacks[syscache_callback_count++];
    callback->cache_id = cache_id;
    callback->function = function;
    callback->arg = arg;
}

void
CallSyscacheCallbacks(int cache_id, uint32 hash_value)
{
    for (int i = 0; i < syscache_callback_count; i++) {
        const SyscacheCallback *callback = &syscache_callbacks[i];
        if (callback->cache_id == cache_id)
            callback->function(callback->arg, cache_id, hash_value);
    }
}

static void
drop_invalidation_message(SharedInvalMessage *message)
{
}

static void
drop_all_caches(void)
{
}

void
AcceptInvalidationMessages(void)
{
    if (MyProcNumber < 0)
        return;
    ReceiveSharedInvalidMessages(drop_invalidation_message, drop_all_caches);
}

void
CacheInvalidateSmgr(RelFileLocatorBackend rlocator)
{
}

void
AtEOXact_Inval(bool isCommit)
{
}

void
CommandEndInvalidationMessages(void)
{
}

int
xactGetCommittedInvalidationMessages(SharedInvalMessage **msgs, bool *RelcacheInitFileInval)
{
    *msgs = nullptr;
    *RelcacheInitFileInval = false;
    return 0;
}

void
LogLogicalInvalidations(void)
{
}

void
ProcessCommittedInvalidationMessages(SharedInvalMessage *msgs, int nmsgs,
                                     bool RelcacheInitFileInval, Oid dbid, Oid tsid)
{
}

void
CacheInvalidateHeapTuple(struct RelationData *relation, HeapTuple tuple, HeapTuple new_tuple)
{
}
