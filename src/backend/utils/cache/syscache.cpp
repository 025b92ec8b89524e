/*
 * syscache.cpp
 *    The system caches: the 85 catalog caches every process creates, and the lookups that
 *    address them by identifier.
 *
 * Relies on utils/catcache.h for the caches themselves and on the generated table
 * (catalog/syscache_info.dat) for what each one caches. Before InitCatalogCache the cache
 * array holds nulls and no lookup may run; after it every cache exists, and each is
 * initialised on first use.
 *
 * Invariant: the covered-catalog and supporting-relation lists are sorted ascending as
 * unsigned values, without duplicates, so that membership is a binary search.
 */
#include "norvex.h"

#include <algorithm>

#include "access/htup_details.h"
#include "catalog/qz_attribute.h"
#include "miscadmin.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

struct CacheDescription
{
    Oid catalog_oid;
    Oid index_oid;
    int key_count;
    int key_columns[CATCACHE_MAXKEYS];
    int bucket_count;
};

static const CacheDescription cache_table[SysCacheSize] = {
#include "utils/syscache_table.inc"
};

static CatCache *SysCache[SysCacheSize];
static bool CacheInitialized = false;

/* Catalogs some cache is over; catalogs and indexes some cache uses. */
static Oid covered_catalogs[SysCacheSize];
static int covered_catalog_count = 0;
static Oid supporting_relations[SysCacheSize * 2];
static int supporting_relation_count = 0;

static int
sort_unique(Oid *oids, int count)
{
    std::sort(oids, oids + count);
    return (int) (std::unique(oids, oids + count) - oids);
}

void
InitCatalogCache(void)
{
    Assert(!CacheInitialized);
    covered_catalog_count = 0;
    supporting_relation_count = 0;

    for (int id = 0; id < SysCacheSize; id++) {
        const CacheDescription *row = &cache_table[id];
        SysCache[id] = InitCatCache(id, row->catalog_oid, row->index_oid, row->key_count,
                                    row->key_columns, row->bucket_count);
        if (SysCache[id] == nullptr)
            elog(ERROR, "could not initialize cache %u (%d)", row->catalog_oid, id);
        covered_catalogs[covered_catalog_count++] = row->catalog_oid;
        supporting_relations[supporting_relation_count++] = row->catalog_oid;
        supporting_relations[supporting_relation_count++] = row->index_oid;
    }
    covered_catalog_count = sort_unique(covered_catalogs, covered_catalog_count);
    supporting_relation_count = sort_unique(supporting_relations, supporting_relation_count);
    CacheInitialized = true;
}

bool
SysCacheInitialized(void)
{
    return CacheInitialized;
}

void
InitCatalogCachePhase2(void)
{
    Assert(CacheInitialized);
    for (int id = 0; id < SysCacheSize; id++)
        InitCatCachePhase2(SysCache[id], true);
}

/* The cache of a checked identifier, or ERROR. */
static CatCache *
checked_cache(int cache_id)
{
    if (cache_id < 0 || cache_id >= SysCacheSize || SysCache[cache_id] == nullptr)
        elog(ERROR, "invalid cache ID: %d", cache_id);
    return SysCache[cache_id];
}

HeapTuple
SearchSysCache(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize && SysCache[cache_id] != nullptr);
    return SearchCatCache(SysCache[cache_id], key1, key2, key3, key4);
}

HeapTuple
SearchSysCache1(int cache_id, Datum key1)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize && SysCache[cache_id] != nullptr);
    return SearchCatCache1(SysCache[cache_id], key1);
}

HeapTuple
SearchSysCache2(int cache_id, Datum key1, Datum key2)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize && SysCache[cache_id] != nullptr);
    return SearchCatCache2(SysCache[cache_id], key1, key2);
}

HeapTuple
SearchSysCache3(int cache_id, Datum key1, Datum key2, Datum key3)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize && SysCache[cache_id] != nullptr);
    return SearchCatCache3(SysCache[cache_id], key1, key2, key3);
}

HeapTuple
SearchSysCache4(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize && SysCache[cache_id] != nullptr);
    return SearchCatCache4(SysCache[cache_id], key1, key2, key3, key4);
}

void
ReleaseSysCache(HeapTuple tuple)
{
    ReleaseCatCache(tuple);
}

HeapTuple
SearchSysCacheCopy(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4)
{
    HeapTuple tuple = SearchSysCache(cache_id, key1, key2, key3, key4);
    if (tuple == nullptr)
        return nullptr;
    HeapTuple copy = heap_copytuple(tuple);
    ReleaseSysCache(tuple);
    return copy;
}

bool
SearchSysCacheExists(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4)
{
    HeapTuple tuple = SearchSysCache(cache_id, key1, key2, key3, key4);
    if (tuple == nullptr)
        return false;
    ReleaseSysCache(tuple);
    return true;
}

Oid
GetSysCacheOid(int cache_id, AttrNumber oid_column, Datum key1, Datum key2, Datum key3,
               Datum key4)
{
    HeapTuple tuple = SearchSysCache(cache_id, key1, key2, key3, key4);
    if (tuple == nullptr)
        return InvalidOid;
    bool is_null;
    Oid result = DatumGetObjectId(heap_getattr(tuple, oid_column,
                                               SysCache[cache_id]->tuple_desc, &is_null));
    Assert(!is_null);
    ReleaseSysCache(tuple);
    return result;
}

/* A column row, or null when it is missing or marked dropped. */
static HeapTuple
live_column(HeapTuple tuple)
{
    if (tuple == nullptr)
        return nullptr;
    if (((Form_qz_attribute) GETSTRUCT(tuple))->attisdropped) {
        ReleaseSysCache(tuple);
        return nullptr;
    }
    return tuple;
}

static HeapTuple
copy_and_release(HeapTuple tuple)
{
    if (tuple == nullptr)
        return nullptr;
    HeapTuple copy = heap_copytuple(tuple);
    ReleaseSysCache(tuple);
    return copy;
}

HeapTuple
SearchSysCacheAttName(Oid relid, const char *column_name)
{
    return live_column(SearchSysCache2(CACHE_ATTRIBUTE_BY_NAME, ObjectIdGetDatum(relid),
                                       CStringGetDatum(column_name)));
}

HeapTuple
SearchSysCacheCopyAttName(Oid relid, const char *column_name)
{
    return copy_and_release(SearchSysCacheAttName(relid, column_name));
}

bool
SearchSysCacheExistsAttName(Oid relid, const char *column_name)
{
    HeapTuple tuple = SearchSysCacheAttName(relid, column_name);
    if (tuple == nullptr)
        return false;
    ReleaseSysCache(tuple);
    return true;
}

HeapTuple
SearchSysCacheAttNum(Oid relid, int16 column_number)
{
    return live_column(SearchSysCache2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid),
                                       Int16GetDatum(column_number)));
}

HeapTuple
SearchSysCacheCopyAttNum(Oid relid, int16 column_number)
{
    return copy_and_release(SearchSysCacheAttNum(relid, column_number));
}

/* The lock tag of one row version of a cache's catalog. */
static LockTag
row_lock_tag(CatCache *cache, const ItemPointerData *tid)
{
    LockTag tag;
    SET_LOCKTAG_TUPLE(tag, cache->catalog_is_shared ? InvalidOid : MyDatabaseId,
                      cache->catalog_oid, ItemPointerGetBlockNumberNoCheck(tid),
                      ItemPointerGetOffsetNumberNoCheck(tid));
    return tag;
}

HeapTuple
SearchSysCacheLocked1(int cache_id, Datum key1)
{
    CatCache *cache = checked_cache(cache_id);
    ItemPointerData locked_tid;
    LockTag tag;
    bool locked = false;

    /*
     * The lock is taken on the version found; if an update moved the row meanwhile, the
     * lock is on a dead version and the search repeats with the new one.
     */
    for (;;) {
        HeapTuple tuple = SearchSysCache1(cache_id, key1);
        if (locked) {
            if (tuple == nullptr) {
                LockRelease(&tag, ExclusiveLock, false);
                return nullptr;
            }
            if (ItemPointerEquals(&tuple->self, &locked_tid))
                return tuple;
            LockRelease(&tag, ExclusiveLock, false);
            locked = false;
        } else if (tuple == nullptr) {
            return nullptr;
        }

        locked_tid = tuple->self;
        ReleaseSysCache(tuple);
        tag = row_lock_tag(cache, &locked_tid);
        (void) LockAcquire(&tag, ExclusiveLock, false, false);
        locked = true;
        /* An in-place update that finished before the lock was granted must be seen. */
        AcceptInvalidationMessages();
    }
}

HeapTuple
SearchSysCacheLockedCopy1(int cache_id, Datum key1)
{
    return copy_and_release(SearchSysCacheLocked1(cache_id, key1));
}

CatCacheList *
SearchSysCacheList(int cache_id, int key_count, Datum key1, Datum key2, Datum key3)
{
    return SearchCatCacheList(checked_cache(cache_id), key_count, key1, key2, key3);
}

Datum
SysCacheGetAttr(int cache_id, HeapTuple tuple, AttrNumber attribute_number, bool *is_null)
{
    CatCache *cache = checked_cache(cache_id);

    if (cache->tuple_desc == nullptr)
        InitCatCachePhase2(cache, false);
    return heap_getattr(tuple, attribute_number, cache->tuple_desc, is_null);
}

Datum
SysCacheGetAttrNotNull(int cache_id, HeapTuple tuple, AttrNumber attribute_number)
{
    bool is_null;
    Datum value = SysCacheGetAttr(cache_id, tuple, attribute_number, &is_null);

    if (is_null) {
        CatCache *cache = SysCache[cache_id];
        elog(ERROR, "unexpected null value in cached tuple for catalog %s column %s",
             get_rel_name(cache->catalog_oid),
             NameStr(TupleDescAttr(cache->tuple_desc, attribute_number - 1)->attname));
    }
    return value;
}

uint32
GetSysCacheHashValue(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4)
{
    return GetCatCacheHashValue(checked_cache(cache_id), key1, key2, key3, key4);
}

void
SysCacheInvalidate(int cache_id, uint32 hash_value)
{
    if (cache_id < 0 || cache_id >= SysCacheSize)
        elog(ERROR, "invalid cache ID: %d", cache_id);
    /* A cache not created yet holds nothing to invalidate. */
    if (SysCache[cache_id] == nullptr)
        return;
    CatCacheInvalidate(SysCache[cache_id], hash_value);
}

bool
RelationHasSysCache(Oid relid)
{
    return std::binary_search(covered_catalogs, covered_catalogs + covered_catalog_count, relid);
}

bool
RelationSupportsSysCache(Oid relid)
{
    return std::binary_search(supporting_relations,
                              supporting_relations + supporting_relation_count, relid);
}

bool
RelationInvalidatesSnapshotsOnly(Oid relid)
{
    switch (relid) {
    case 2608: /* qz_depend */
    case 1214: /* qz_shdepend */
    case 2609: /* qz_description */
    case 2396: /* the shared comments catalog */
    case 3596: /* the security-label catalog */
    case 3592: /* qz_shseclabel */
    case 2964: /* qz_db_role_setting */
        return true;
    default:
        return false;
    }
}
