/*
 * utils/syscache.h
 *    The system caches: catalog rows looked up by key through per-process caches.
 *
 * Every server process creates the same 85 caches (utils/catcache.h) from one table and
 * addresses them by identifier. Rows returned are borrowed and read-only, released with
 * ReleaseSysCache (lists with ReleaseSysCacheList); copies belong to the caller.
 */
#ifndef UTILS_SYSCACHE_H
#define UTILS_SYSCACHE_H

#include "access/attnum.h"
#include "access/htup.h"

/* The system cache identifiers, 0 to 84 (generated from catalog/syscache_info.dat). */
#include "utils/syscache_ids.h"

/* Creates the catalog caches (no catalog access). */
void InitCatalogCache(void);
/* Whether InitCatalogCache has run in this process. */
bool SysCacheInitialized(void);
/* Initialises every cache and touches its index, once the relation cache can open them. */
void InitCatalogCachePhase2(void);

/*
 * The row of the cache with that key (one reference held by the caller), or null. The
 * identifier is not checked; the 1-to-4 forms take exactly the cache's key count. A name
 * key may be given as a plain C string.
 */
HeapTuple SearchSysCache(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4);
HeapTuple SearchSysCache1(int cache_id, Datum key1);
HeapTuple SearchSysCache2(int cache_id, Datum key1, Datum key2);
HeapTuple SearchSysCache3(int cache_id, Datum key1, Datum key2, Datum key3);
HeapTuple SearchSysCache4(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4);
/* Drops the reference a lookup returned. */
void ReleaseSysCache(HeapTuple tuple);

/* A copy of the row in the current memory context, or null; no reference stays held. */
HeapTuple SearchSysCacheCopy(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4);
/* Whether the cache finds a row with the key; no reference is kept. */
bool SearchSysCacheExists(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4);
/* The OID column (column number oid_column) of the row, or 0 when there is none. */
Oid GetSysCacheOid(int cache_id, AttrNumber oid_column, Datum key1, Datum key2, Datum key3,
                   Datum key4);

/* A relation's column row by name or number, or null when missing or dropped. */
HeapTuple SearchSysCacheAttName(Oid relid, const char *column_name);
HeapTuple SearchSysCacheCopyAttName(Oid relid, const char *column_name);
bool SearchSysCacheExistsAttName(Oid relid, const char *column_name);
HeapTuple SearchSysCacheAttNum(Oid relid, int16 column_number);
HeapTuple SearchSysCacheCopyAttNum(Oid relid, int16 column_number);

/*
 * The row with an exclusive tuple lock held on it (the copying form returns a copy and
 * holds no reference), or null with no lock held; for in-place updates of catalog rows.
 */
HeapTuple SearchSysCacheLocked1(int cache_id, Datum key1);
HeapTuple SearchSysCacheLockedCopy1(int cache_id, Datum key1);

struct CatCacheList;

/* The rows whose first key_count keys match, one reference held; ReleaseSysCacheList. */
struct CatCacheList *SearchSysCacheList(int cache_id, int key_count, Datum key1, Datum key2,
                                        Datum key3);
#define ReleaseSysCacheList(list) ReleaseCatCacheList(list)

/* One column of a row that came from that cache; is_null receives its null flag. */
Datum SysCacheGetAttr(int cache_id, HeapTuple tuple, AttrNumber attribute_number,
                      bool *is_null);
/* The same for a column that must not be null (ERROR when it is). */
Datum SysCacheGetAttrNotNull(int cache_id, HeapTuple tuple, AttrNumber attribute_number);

/* The hash a lookup with these keys uses, as invalidation callbacks receive it. */
uint32 GetSysCacheHashValue(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4);
/* Invalidates by hash; called when an invalidation message is executed. */
void SysCacheInvalidate(int cache_id, uint32 hash_value);

/* Whether some cache is over the catalog; over it or uses it as its index. */
bool RelationHasSysCache(Oid relid);
bool RelationSupportsSysCache(Oid relid);
/* Whether a change to the catalog only needs a new catalog snapshot, no invalidation. */
bool RelationInvalidatesSnapshotsOnly(Oid relid);

#define SearchSysCacheCopy1(cache_id, key1) SearchSysCacheCopy(cache_id, key1, 0, 0, 0)
#define SearchSysCacheCopy2(cache_id, key1, key2) SearchSysCacheCopy(cache_id, key1, key2, 0, 0)
#define SearchSysCacheCopy3(cache_id, key1, key2, key3) \
    SearchSysCacheCopy(cache_id, key1, key2, key3, 0)
#define SearchSysCacheExists1(cache_id, key1) SearchSysCacheExists(cache_id, key1, 0, 0, 0)
#define SearchSysCacheExists2(cache_id, key1, key2) \
    SearchSysCacheExists(cache_id, key1, key2, 0, 0)
#define SearchSysCacheExists3(cache_id, key1, key2, key3) \
    SearchSysCacheExists(cache_id, key1, key2, key3, 0)
#define GetSysCacheOid1(cache_id, oid_column, key1) \
    GetSysCacheOid(cache_id, oid_column, key1, 0, 0, 0)
#define GetSysCacheOid2(cache_id, oid_column, key1, key2) \
    GetSysCacheOid(cache_id, oid_column, key1, key2, 0, 0)
#define GetSysCacheOid3(cache_id, oid_column, key1, key2, key3) \
    GetSysCacheOid(cache_id, oid_column, key1, key2, key3, 0)
#define GetSysCacheHashValue1(cache_id, key1) GetSysCacheHashValue(cache_id, key1, 0, 0, 0)
#define SearchSysCacheList1(cache_id, key1) SearchSysCacheList(cache_id, 1, key1, 0, 0)
#define SearchSysCacheList2(cache_id, key1, key2) SearchSysCacheList(cache_id, 2, key1, key2, 0)
#define SearchSysCacheList3(cache_id, key1, key2, key3) \
    SearchSysCacheList(cache_id, 3, key1, key2, key3)

/* Whether changes of the catalog only invalidate snapshots (no cache holds its rows). */
bool RelationInvalidatesSnapshotsOnly(Oid relid);
/* Whether a catalog cache holds rows of the catalog. */
bool RelationHasSysCache(Oid relid);

#endif /* UTILS_SYSCACHE_H */
