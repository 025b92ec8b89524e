/*
 * utils/catcache.h
 *    Catalog caches: per-process caches of catalog rows looked up by one to four key columns.
 *
 * A cache holds positive entries (a row found by its full key), negative entries (a key no
 * row has) and lists (every row matching a leading part of the key). Callers hold reference
 * counts on what a lookup returns; invalidation marks referenced entries dead and frees the
 * rest. The system caches of utils/syscache.h are the 85 caches of this kind.
 */
#ifndef UTILS_CATCACHE_H
#define UTILS_CATCACHE_H

#include "access/htup.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "lib/ilist.h"

#define CATCACHE_MAXKEYS 4

typedef uint32 (*CatCacheHashFunction)(Datum datum);
typedef bool (*CatCacheEqualFunction)(Datum a, Datum b);

typedef struct CatCache
{
    int id;                       /* system cache identifier */
    int bucket_count;             /* a power of two */
    TupleDesc tuple_desc;         /* the catalog's row descriptor; null until initialised */
    dring_head *buckets;          /* entries by hash & (bucket_count - 1) */
    CatCacheHashFunction hash_functions[CATCACHE_MAXKEYS];
    CatCacheEqualFunction equal_functions[CATCACHE_MAXKEYS];
    int key_columns[CATCACHE_MAXKEYS]; /* catalog column numbers of the keys */
    int key_count;
    int entry_count;              /* positive and negative entries in the buckets */
    int list_count;
    int list_bucket_count;        /* 0 until the first list search */
    dring_head *list_buckets;     /* null until the first list search */
    const char *catalog_name;     /* "(not known yet)" until initialised */
    Oid catalog_oid;
    Oid index_oid;
    bool catalog_is_shared;
    struct CatCache *next;        /* the process-wide list of caches */
    ScanKeyData scan_keys[CATCACHE_MAXKEYS]; /* prepared at initialisation */
} CatCache;

#define CATCACHE_ENTRY_MAGIC 0x57261502
#define CATCACHE_LIST_MAGIC 0x52765103

typedef struct CatCacheEntry
{
    uint32 magic;
    uint32 hash_value;
    Datum keys[CATCACHE_MAXKEYS]; /* positive: point into the row; negative: private copies */
    dring_node bucket_link;
    int ref_count;
    bool dead;     /* invalidated while referenced: never returned again */
    bool negative; /* records that no row has the key */
    HeapTupleData tuple; /* a positive entry's row; its data follows the entry */
    struct CatCacheList *list; /* the list that has this entry as a member, or null */
    CatCache *cache;
} CatCacheEntry;

typedef struct CatCacheList
{
    uint32 magic;
    uint32 hash_value;
    dring_node bucket_link;
    Datum keys[CATCACHE_MAXKEYS]; /* private copies of the searched keys */
    int ref_count;
    bool dead;
    bool ordered;  /* members come in the order of the cache's index */
    int16 key_count;
    int n_members;
    CatCache *cache;
    CatCacheEntry *members[];
} CatCacheList;

/* Creates "CacheMemoryContext" when it does not exist yet. */
void CreateCacheMemoryContext(void);

/* A new uninitialised cache; no catalog is read. */
CatCache *InitCatCache(int id, Oid catalog_oid, Oid index_oid, int key_count,
                       const int *key_columns, int bucket_count);
/* Initialises the cache now and, when asked, opens and closes its index once. */
void InitCatCachePhase2(CatCache *cache, bool touch_index);

/* The row with that key (one reference held by the caller), or null. */
HeapTuple SearchCatCache(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4);
HeapTuple SearchCatCache1(CatCache *cache, Datum v1);
HeapTuple SearchCatCache2(CatCache *cache, Datum v1, Datum v2);
HeapTuple SearchCatCache3(CatCache *cache, Datum v1, Datum v2, Datum v3);
HeapTuple SearchCatCache4(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4);
void ReleaseCatCache(HeapTuple tuple);

/* Every row whose first key_count keys match, with one reference held by the caller. */
CatCacheList *SearchCatCacheList(CatCache *cache, int key_count, Datum v1, Datum v2, Datum v3);
void ReleaseCatCacheList(CatCacheList *list);

/* The hash a lookup with the cache's full key would use. */
uint32 GetCatCacheHashValue(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4);

/* Invalidates the entries whose key hash is hash_value, every list and running builds. */
void CatCacheInvalidate(CatCache *cache, uint32 hash_value);
/* Resets every cache over the catalog and runs its callbacks with hash 0. */
void CatalogCacheFlushCatalog(Oid catalog_oid);
void ResetCatalogCaches(void);
void ResetCatalogCachesExt(bool debug_discard);

struct RelationData;
/*
 * For each cache over the relation's catalog: calls function with the cache, the key hash of
 * the row (and again for new_tuple when its hash differs) and the database (0 when shared).
 */
void PrepareToInvalidateCacheTuple(struct RelationData *relation, HeapTuple tuple,
                                   HeapTuple new_tuple,
                                   void (*function)(int cache_id, uint32 hash_value,
                                                    Oid database_id, void *context),
                                   void *context);

#endif /* UTILS_CATCACHE_H */
