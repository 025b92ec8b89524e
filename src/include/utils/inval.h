/*
 * utils/inval.h
 *    Invalidation messages: how a change to a catalog row, a relation's definition or its
 *    storage reaches the private caches of every server process.
 *
 * A transaction's catalog changes queue messages; they are applied to this process's caches
 * at each command end, sent to every other process at commit through the shared queue, and
 * undone locally at abort. Caches that derive data from catalog rows register callbacks here.
 */
#ifndef UTILS_INVAL_H
#define UTILS_INVAL_H

#include "access/htup.h"
#include "storage/relfilelocator.h"

/* Kinds of message below the catalog-cache identifiers (0 to 84). */
#define SHAREDINVALCATALOG_ID (-1)
#define SHAREDINVALRELCACHE_ID (-2)
#define SHAREDINVALSMGR_ID (-3)
#define SHAREDINVALRELMAP_ID (-4)
#define SHAREDINVALSNAPSHOT_ID (-5)
#define SHAREDINVALRELSYNC_ID (-6)

/*
 * One 16-byte message, the format of the shared queue, of the commit, prepare and
 * invalidation log records, and of logical decoding. Byte 0 is the kind.
 */
typedef union InvalidationMessage
{
    int8 id;
    struct
    {
        int8 id; /* the cache identifier */
        uint8 unused[3];
        Oid database_id; /* 0 for a shared catalog */
        uint32 hash_value;
        uint32 unused2;
    } catcache;
    struct
    {
        int8 id;
        uint8 unused[3];
        Oid database_id;
        Oid catalog_id;
        uint32 unused2;
    } catalog;
    struct
    {
        int8 id;
        uint8 unused[3];
        Oid database_id;
        Oid relation_id; /* 0 for every relation */
        uint32 unused2;
    } relcache, snapshot, relsync;
    struct
    {
        int8 id;
        int8 backend_hi; /* bits 16-23 of the owning process number, signed */
        uint16 backend_lo;
        RelFileLocator locator;
    } smgr;
    struct
    {
        int8 id;
        uint8 unused[3];
        Oid database_id; /* 0 for the shared map */
        uint32 unused2[2];
    } relmap;
} InvalidationMessage;

static_assert(sizeof(InvalidationMessage) == 16, "an invalidation message is 16 bytes");

/* Called with its argument, the cache and the hash of the changed row's key (0: all rows). */
typedef void (*SyscacheCallbackFunction)(Datum arg, int cache_id, uint32 hash_value);
/* Called with its argument and the relation (0: all relations). */
typedef void (*RelcacheCallbackFunction)(Datum arg, Oid relid);
typedef void (*RelSyncCallbackFunction)(Datum arg, Oid relid);

/* Registrations a process can hold; one more is FATAL. */
#define MAX_SYSCACHE_CALLBACKS 64
#define MAX_RELCACHE_CALLBACKS 10
#define MAX_RELSYNC_CALLBACKS 10

struct RelationData;

/* Queuing, into the current command of the current (sub)transaction level. */
void CacheInvalidateHeapTuple(struct RelationData *relation, HeapTuple tuple,
                              HeapTuple new_tuple);
void CacheInvalidateHeapTupleInplace(struct RelationData *relation, HeapTuple tuple);
void CacheInvalidateCatalog(Oid catalog_id);
void CacheInvalidateRelcache(struct RelationData *relation);
void CacheInvalidateRelcacheByTuple(HeapTuple class_tuple);
void CacheInvalidateRelcacheByRelid(Oid relid);
void CacheInvalidateRelcacheAll(void);
void CacheInvalidateRelSync(Oid relid);
void CacheInvalidateRelSyncAll(void);

/* Sent at once, not transactional. */
void CacheInvalidateSmgr(RelFileLocatorBackend rlocator);
void CacheInvalidateRelmap(Oid database_id);

/* Transaction points. */
void CommandEndInvalidationMessages(void);
void AtEOSubXact_Inval(bool is_commit);
void AtEOXact_Inval(bool is_commit);
void PostPrepare_Inval(void);
/* The messages for the commit or prepare record, in the current-transaction context. */
int xactGetCommittedInvalidationMessages(InvalidationMessage **messages,
                                         bool *relcache_init_file_inval);
void LogLogicalInvalidations(void);

/* In-place update points. */
void PreInplace_Inval(void);
int inplaceGetInvalidationMessages(InvalidationMessage **messages,
                                   bool *relcache_init_file_inval);
void AtInplace_Inval(void);
void ForgetInplace_Inval(void);

/* Receiving and executing. */
void AcceptInvalidationMessages(void);
void LocalExecuteInvalidationMessage(InvalidationMessage *message);
void ProcessCommittedInvalidationMessages(InvalidationMessage *messages, int count,
                                          bool relcache_init_file_inval, Oid database_id,
                                          Oid tablespace_id);
void InvalidateSystemCaches(void);
void InvalidateSystemCachesExtended(bool debug_discard);

/* Callback registries; a full one ends the process. */
void CacheRegisterSyscacheCallback(int cache_id, SyscacheCallbackFunction function, Datum arg);
void CacheRegisterRelcacheCallback(RelcacheCallbackFunction function, Datum arg);
void CacheRegisterRelSyncCallback(RelSyncCallbackFunction function, Datum arg);
/* Calls every callback registered on the cache, in registration order. */
void CallSyscacheCallbacks(int cache_id, uint32 hash_value);
void CallRelSyncCallbacks(Oid relid);

#endif /* UTILS_INVAL_H */
