/*
 * catcache.cpp
 *    Catalog caches: rows of one catalog by key, negative entries, lists by a key prefix.
 *
 * Relies on catalog scans (access/genam.h) to load what is missing, on resource owners to
 * track the references callers hold, and on the invalidation code (utils/inval.h) to call
 * CatCacheInvalidate when a row with some key hash may have changed.
 *
 * Invariants:
 * - A cache is initialised exactly when its tuple descriptor is set.
 * - An entry or list is linked into a bucket only once it is complete.
 * - An entry is freed only with no references and no referenced list; a list only with no
 *   references. Something invalidated while referenced is marked dead instead: its holder
 *   may still read it, no lookup returns it again, and the last release frees it.
 * - Any catalog access a build performs may run invalidations (and so this file's code,
 *   re-entrantly). Builds in progress sit on a stack of markers that an invalidation of the
 *   same cache marks dead; a build whose marker died starts its scan over.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/heaptoast.h"
#include "access/relscan.h"
#include "access/htup_details.h"
#include "access/table.h"
#include "common/hashfn.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/datum.h"
#include "catalog/qz_type.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/syscache.h"

/* The "C" collation: catalog keys compare bytewise. */
#define CATCACHE_KEY_COLLATION ((Oid) 950)
#define CATCACHE_TEXT_COLLATION ((Oid) 100)
#define CATCACHE_STRATEGY_EQUAL 3

/* A build under way; invalidations of its cache mark it dead. */
typedef struct CatCacheInProgress
{
    CatCache *cache;
    uint32 hash_value;
    bool list;
    bool dead;
    struct CatCacheInProgress *next;
} CatCacheInProgress;

static CatCache *all_caches = nullptr;
static CatCacheInProgress *in_progress_stack = nullptr;

static void release_entry_resource(Datum value);
static char *describe_entry_resource(Datum value);
static void release_list_resource(Datum value);
static char *describe_list_resource(Datum value);

static const ResourceKindDesc catcache_entry_kind = {
    "catcache reference",  RESOURCE_RELEASE_AFTER_LOCKS, RELEASE_PRIO_CATCACHE_REFS,
    release_entry_resource, describe_entry_resource,
};
static const ResourceKindDesc catcache_list_kind = {
    "catcache list reference", RESOURCE_RELEASE_AFTER_LOCKS, RELEASE_PRIO_CATCACHE_LIST_REFS,
    release_list_resource,     describe_list_resource,
};

/* ----------------------------------------------------------------
 * Hash and equality by key type
 * ----------------------------------------------------------------
 */

static inline uint32
finalise_hash(uint32 x)
{
    x ^= x >> 16;
    x *= 0x85EBCA6B;
    x ^= x >> 13;
    x *= 0xC2B2AE35;
    x ^= x >> 16;
    return x;
}

static uint32
char_hash(Datum datum)
{
    return finalise_hash((uint32) (int32) DatumGetChar(datum));
}

static bool
char_equal(Datum a, Datum b)
{
    return DatumGetChar(a) == DatumGetChar(b);
}

static uint32
name_hash(Datum datum)
{
    const char *key = DatumGetCString(datum);

    return hash_bytes((const unsigned char *) key, (int) strnlen(key, NAMEDATALEN));
}

static bool
name_equal(Datum a, Datum b)
{
    return strncmp(DatumGetCString(a), DatumGetCString(b), NAMEDATALEN) == 0;
}

static uint32
int2_hash(Datum datum)
{
    return finalise_hash((uint32) (int32) DatumGetInt16(datum));
}

static bool
int2_equal(Datum a, Datum b)
{
    return DatumGetInt16(a) == DatumGetInt16(b);
}

static uint32
int4_hash(Datum datum)
{
    return finalise_hash((uint32) DatumGetInt32(datum));
}

static bool
int4_equal(Datum a, Datum b)
{
    return DatumGetInt32(a) == DatumGetInt32(b);
}

static uint32
text_hash(Datum datum)
{
    return DatumGetUInt32(OidFunctionCall1Coll(F_HASHTEXT, CATCACHE_TEXT_COLLATION, datum));
}

static bool
text_equal(Datum a, Datum b)
{
    return DatumGetBool(OidFunctionCall2Coll(F_TEXTEQ, CATCACHE_TEXT_COLLATION, a, b));
}

static uint32
oidvector_hash(Datum datum)
{
    return DatumGetUInt32(OidFunctionCall1Coll(F_HASHOIDVECTOR, InvalidOid, datum));
}

static bool
oidvector_equal(Datum a, Datum b)
{
    return DatumGetBool(OidFunctionCall2Coll(F_OIDVECTOREQ, InvalidOid, a, b));
}

/* The hash, fast equality and scan-key equality function of a key column's type. */
static void
GetCCHashEqFuncs(Oid key_type, CatCacheHashFunction *hash, CatCacheEqualFunction *equal,
                 Oid *scan_function)
{
    switch (key_type) {
    case BOOLOID:
        *hash = char_hash;
        *equal = char_equal;
        *scan_function = F_BOOLEQ;
        return;
    case CHAROID:
        *hash = char_hash;
        *equal = char_equal;
        *scan_function = F_CHAREQ;
        return;
    case NAMEOID:
        *hash = name_hash;
        *equal = name_equal;
        *scan_function = F_NAMEEQ;
        return;
    case INT2OID:
        *hash = int2_hash;
        *equal = int2_equal;
        *scan_function = F_INT2EQ;
        return;
    case INT4OID:
        *hash = int4_hash;
        *equal = int4_equal;
        *scan_function = F_INT4EQ;
        return;
    case TEXTOID:
        *hash = text_hash;
        *equal = text_equal;
        *scan_function = F_TEXTEQ;
        return;
    case OIDVECTOROID:
        *hash = oidvector_hash;
        *equal = oidvector_equal;
        *scan_function = F_OIDVECTOREQ;
        return;
    case OIDOID:
    case 24:   /* regproc */
    case 2202: /* regprocedure */
    case 2203: /* regoper */
    case 2204: /* regoperator */
    case 2205: /* regclass */
    case 2206: /* regtype */
    case 3734: /* regconfig */
    case 3769: /* regdictionary */
    case 4089: /* regnamespace */
    case 4096: /* regrole */
    case 4191: /* regcollation */
        *hash = int4_hash;
        *equal = int4_equal;
        *scan_function = F_OIDEQ;
        return;
    default:
        elog(FATAL, "type %u not supported as catcache key", key_type);
    }
}

/* ----------------------------------------------------------------
 * Key hashing
 * ----------------------------------------------------------------
 */

static inline uint32
rotate_left(uint32 word, int bits)
{
    return (word << bits) | (word >> (32 - bits));
}

static uint32
CatalogCacheComputeHashValue(CatCache *cache, int key_count, Datum v1, Datum v2, Datum v3,
                             Datum v4)
{
    uint32 hash = 0;

    switch (key_count) {
    case 4:
        hash ^= rotate_left(cache->hash_functions[3](v4), 24);
        [[fallthrough]];
    case 3:
        hash ^= rotate_left(cache->hash_functions[2](v3), 16);
        [[fallthrough]];
    case 2:
        hash ^= rotate_left(cache->hash_functions[1](v2), 8);
        [[fallthrough]];
    case 1:
        hash ^= cache->hash_functions[0](v1);
        break;
    default:
        elog(FATAL, "wrong number of hash keys: %d", key_count);
    }
    return hash;
}

/* Fetches the key columns of a row into keys. */
static void
extract_keys(CatCache *cache, int key_count, HeapTuple tuple, Datum *keys)
{
    for (int i = 0; i < key_count; i++) {
        bool isnull;
        keys[i] = heap_getattr(tuple, cache->key_columns[i], cache->tuple_desc, &isnull);
        Assert(!isnull);
    }
}

static uint32
CatalogCacheComputeTupleHashValue(CatCache *cache, int key_count, HeapTuple tuple)
{
    Datum keys[CATCACHE_MAXKEYS] = {};

    if (key_count < 1 || key_count > CATCACHE_MAXKEYS)
        elog(FATAL, "wrong number of hash keys: %d", key_count);
    extract_keys(cache, key_count, tuple, keys);
    return CatalogCacheComputeHashValue(cache, key_count, keys[0], keys[1], keys[2], keys[3]);
}

static bool
keys_equal(CatCache *cache, int key_count, const Datum *a, const Datum *b)
{
    for (int i = 0; i < key_count; i++)
        if (!cache->equal_functions[i](a[i], b[i]))
            return false;
    return true;
}

/* ----------------------------------------------------------------
 * Creation and initialisation
 * ----------------------------------------------------------------
 */

void
CreateCacheMemoryContext(void)
{
    if (CacheMemoryContext == nullptr)
        CacheMemoryContext = AllocSetContextCreate(TopMemoryContext, "CacheMemoryContext", 0,
                                                   8 * 1024, 8 * 1024 * 1024);
}

CatCache *
InitCatCache(int id, Oid catalog_oid, Oid index_oid, int key_count, const int *key_columns,
             int bucket_count)
{
    Assert(bucket_count > 0 && (bucket_count & (bucket_count - 1)) == 0);
    Assert(key_count >= 1 && key_count <= CATCACHE_MAXKEYS);

    CreateCacheMemoryContext();
    CatCache *cache = (CatCache *) MemoryContextAllocAligned(CacheMemoryContext, sizeof(CatCache),
                                                             128, MEMCTX_ALLOC_ZERO);
    cache->buckets = (dring_head *) MemoryContextAllocZero(CacheMemoryContext,
                                                          bucket_count * sizeof(dring_head));
    cache->id = id;
    cache->catalog_name = "(not known yet)";
    cache->catalog_oid = catalog_oid;
    cache->index_oid = index_oid;
    cache->bucket_count = bucket_count;
    cache->key_count = key_count;
    for (int i = 0; i < key_count; i++)
        cache->key_columns[i] = key_columns[i];
    cache->next = all_caches;
    all_caches = cache;
    return cache;
}

static void
CatalogCacheInitializeCache(CatCache *cache)
{
    Relation relation = table_open(cache->catalog_oid, AccessShareLock);

    MemoryContext old_context = MemoryContextSwitchTo(CacheMemoryContext);
    TupleDesc desc = CreateTupleDescCopyConstr(RelationGetDescr(relation));
    char *name = pstrdup(RelationGetRelationName(relation));
    MemoryContextSwitchTo(old_context);
    bool is_shared = RelationGetForm(relation)->relisshared;
    table_close(relation, AccessShareLock);

    for (int i = 0; i < cache->key_count; i++) {
        int column = cache->key_columns[i];
        Oid key_type;
        if (column > 0)
            key_type = TupleDescAttr(desc, column - 1)->atttypid;
        else if (column == 0)
            key_type = OIDOID;
        else
            elog(FATAL, "sys attributes are not supported in caches");

        Oid scan_function;
        GetCCHashEqFuncs(key_type, &cache->hash_functions[i], &cache->equal_functions[i],
                         &scan_function);
        ScanKey key = &cache->scan_keys[i];
        fmgr_info_cxt(scan_function, &key->function, CacheMemoryContext);
        key->attno = (AttrNumber) column;
        key->strategy = CATCACHE_STRATEGY_EQUAL;
        key->subtype = InvalidOid;
        key->collation = CATCACHE_KEY_COLLATION;
    }

    cache->catalog_name = name;
    cache->catalog_is_shared = is_shared;
    /* Last: from here on the cache counts as initialised. */
    cache->tuple_desc = desc;
}

static inline void
ensure_initialised(CatCache *cache)
{
    if (unlikely(cache->tuple_desc == nullptr))
        CatalogCacheInitializeCache(cache);
}

void
InitCatCachePhase2(CatCache *cache, bool touch_index)
{
    ensure_initialised(cache);
    if (touch_index && cache->id != CACHE_AM_BY_NAME && cache->id != CACHE_AM_BY_OID) {
        /* Catalog before index, as every other path locks them. */
        LockRelationOid(cache->catalog_oid, AccessShareLock);
        Relation index = index_open(cache->index_oid, AccessShareLock);
        index_close(index, AccessShareLock);
        UnlockRelationOid(cache->catalog_oid, AccessShareLock);
    }
}

/* Whether a cache may read its catalog through its index at this point of start-up. */
static bool
CatCacheIndexScanAllowed(CatCache *cache)
{
    switch (cache->id) {
    case CACHE_AM_BY_NAME:
    case CACHE_AM_BY_OID:
        return false;
    case CACHE_INDEX_BY_RELATION:
        return criticalRelcachesBuilt;
    case CACHE_MEMBERSHIP_BY_MEMBER:
    case CACHE_ROLE_BY_NAME:
    case CACHE_ROLE_BY_OID:
    case CACHE_DATABASE_BY_OID:
        return criticalSharedRelcachesBuilt;
    default:
        return true;
    }
}

/* ----------------------------------------------------------------
 * Freeing and growth
 * ----------------------------------------------------------------
 */

static void CatCacheDropList(CatCacheList *list);

static void
free_key_copies(CatCache *cache, int key_count, Datum *keys)
{
    for (int i = 0; i < key_count; i++) {
        int column = cache->key_columns[i];
        if (column <= 0)
            continue;
        Form_qz_attribute attribute = TupleDescAttr(cache->tuple_desc, column - 1);
        if (!attribute->attbyval)
            pfree(DatumGetPointer(keys[i]));
    }
}

/* Copies the key values into CacheMemoryContext; a name key is padded to a whole name. */
static void
copy_keys(CatCache *cache, int key_count, const Datum *source, Datum *target)
{
    for (int i = 0; i < key_count; i++) {
        int column = cache->key_columns[i];
        if (column <= 0) {
            target[i] = source[i];
            continue;
        }
        Form_qz_attribute attribute = TupleDescAttr(cache->tuple_desc, column - 1);
        if (attribute->atttypid == NAMEOID) {
            NameData *name = (NameData *) MemoryContextAlloc(CacheMemoryContext, sizeof(NameData));
            namestrcpy(name, DatumGetCString(source[i]));
            target[i] = PointerGetDatum(name);
        } else if (attribute->attbyval) {
            target[i] = source[i];
        } else {
            MemoryContext old_context = MemoryContextSwitchTo(CacheMemoryContext);
            target[i] = datumCopy(source[i], false, attribute->attlen);
            MemoryContextSwitchTo(old_context);
        }
    }
}

static void
CatCacheDropEntry(CatCacheEntry *entry)
{
    CatCache *cache = entry->cache;

    Assert(entry->ref_count == 0);
    if (entry->list != nullptr) {
        /* The list frees its members; mark this one so that the list lets it go. */
        entry->dead = true;
        CatCacheDropList(entry->list);
        return;
    }
    dring_unlink(&entry->bucket_link);
    if (entry->negative)
        free_key_copies(cache, cache->key_count, entry->keys);
    entry->magic = 0;
    pfree(entry);
    cache->entry_count--;
}

static void
CatCacheDropList(CatCacheList *list)
{
    CatCache *cache = list->cache;

    Assert(list->ref_count == 0);
    for (int i = list->n_members - 1; i >= 0; i--) {
        CatCacheEntry *member = list->members[i];
        Assert(member->list == list);
        member->list = nullptr;
        if (member->dead && member->ref_count == 0)
            CatCacheDropEntry(member);
    }
    dring_unlink(&list->bucket_link);
    free_key_copies(cache, list->key_count, list->keys);
    list->magic = 0;
    pfree(list);
    cache->list_count--;
}

/* Whether an entry (or the list it belongs to) is held by someone. */
static inline bool
entry_in_use(const CatCacheEntry *entry)
{
    return entry->ref_count > 0 || (entry->list != nullptr && entry->list->ref_count > 0);
}

static void
invalidate_entry(CatCacheEntry *entry)
{
    if (entry_in_use(entry))
        entry->dead = true;
    else
        CatCacheDropEntry(entry);
}

static void
invalidate_all_lists(CatCache *cache)
{
    for (int i = 0; i < cache->list_bucket_count; i++) {
        dring_mutable_iter iter;
        dring_foreach_modify(iter, &cache->list_buckets[i])
        {
            CatCacheList *list = dring_container(CatCacheList, bucket_link, iter.cur);
            if (list->ref_count > 0)
                list->dead = true;
            else
                CatCacheDropList(list);
        }
    }
}

/* Moves every node of old_buckets into new_buckets by hash. */
template <typename Item>
static void
rehash_into(dring_head *old_buckets, int old_count, dring_head *new_buckets, int new_count)
{
    for (int i = 0; i < old_count; i++) {
        dring_mutable_iter iter;
        dring_foreach_modify(iter, &old_buckets[i])
        {
            Item *item = dring_container(Item, bucket_link, iter.cur);
            dring_unlink(&item->bucket_link);
            dring_head *target = &new_buckets[item->hash_value & (uint32) (new_count - 1)];
            dring_check_initialized(target);
            dring_insert_first(target, &item->bucket_link);
        }
    }
}

static void
RehashCatCache(CatCache *cache)
{
    elog(DEBUG1, "rehashing catalog cache id %d for %s; %d tups, %d buckets", cache->id,
         cache->catalog_name, cache->entry_count, cache->bucket_count);
    int new_count = cache->bucket_count * 2;
    dring_head *new_buckets =
        (dring_head *) MemoryContextAllocZero(CacheMemoryContext, new_count * sizeof(dring_head));
    rehash_into<CatCacheEntry>(cache->buckets, cache->bucket_count, new_buckets, new_count);
    pfree(cache->buckets);
    cache->buckets = new_buckets;
    cache->bucket_count = new_count;
}

static void
RehashCatCacheLists(CatCache *cache)
{
    elog(DEBUG1, "rehashing catalog cache id %d for %s; %d lists, %d buckets", cache->id,
         cache->catalog_name, cache->list_count, cache->list_bucket_count);
    int new_count = cache->list_bucket_count * 2;
    dring_head *new_buckets =
        (dring_head *) MemoryContextAllocZero(CacheMemoryContext, new_count * sizeof(dring_head));
    rehash_into<CatCacheList>(cache->list_buckets, cache->list_bucket_count, new_buckets,
                              new_count);
    pfree(cache->list_buckets);
    cache->list_buckets = new_buckets;
    cache->list_bucket_count = new_count;
}

/* ----------------------------------------------------------------
 * Building entries
 * ----------------------------------------------------------------
 */

/*
 * A new entry for the row (or a negative entry for the keys when tuple is null), linked at
 * the front of its bucket; null when an invalidation arrived while the row's out-of-line
 * values were fetched, in which case the caller scans again.
 */
static CatCacheEntry *
CatCacheMakeEntry(CatCache *cache, HeapTuple tuple, const Datum *keys, uint32 hash_value,
                  uint32 bucket)
{
    CatCacheEntry *entry;

    if (tuple != nullptr) {
        HeapTuple flat = nullptr;
        if (HeapTupleHasExternal(tuple)) {
            CatCacheInProgress marker = {cache, hash_value, false, false, in_progress_stack};
            in_progress_stack = &marker;
            QZ_TRY();
            {
                flat = toast_flatten_tuple(tuple, cache->tuple_desc);
            }
            QZ_FINALLY();
            {
                in_progress_stack = marker.next;
            }
            QZ_END_TRY();
            if (marker.dead) {
                heap_freetuple(flat);
                return nullptr;
            }
        }
        HeapTuple source = flat != nullptr ? flat : tuple;

        entry = (CatCacheEntry *) MemoryContextAlloc(
            CacheMemoryContext, sizeof(CatCacheEntry) + MAXIMUM_ALIGNOF + source->len);
        entry->tuple.len = source->len;
        entry->tuple.self = source->self;
        entry->tuple.table_oid = source->table_oid;
        entry->tuple.data = (HeapTupleHeader) MAXALIGN((char *) entry + sizeof(CatCacheEntry));
        memcpy(entry->tuple.data, source->data, source->len);
        if (flat != nullptr)
            heap_freetuple(flat);
        memset(entry->keys, 0, sizeof(entry->keys));
        extract_keys(cache, cache->key_count, &entry->tuple, entry->keys);
    } else {
        entry = (CatCacheEntry *) MemoryContextAllocZero(CacheMemoryContext,
                                                         sizeof(CatCacheEntry));
        copy_keys(cache, cache->key_count, keys, entry->keys);
    }

    entry->magic = CATCACHE_ENTRY_MAGIC;
    entry->cache = cache;
    entry->list = nullptr;
    entry->ref_count = 0;
    entry->dead = false;
    entry->negative = tuple == nullptr;
    entry->hash_value = hash_value;
    dring_check_initialized(&cache->buckets[bucket]);
    dring_insert_first(&cache->buckets[bucket], &entry->bucket_link);

    cache->entry_count++;
    if (cache->entry_count > cache->bucket_count * 2)
        RehashCatCache(cache);
    return entry;
}

/* ----------------------------------------------------------------
 * Single-row lookups
 * ----------------------------------------------------------------
 */

static inline HeapTuple
take_reference(CatCacheEntry *entry)
{
    Assert(CurrentResourceOwner != nullptr);
    ResourceOwnerEnlarge(CurrentResourceOwner);
    entry->ref_count++;
    ResourceOwnerRemember(CurrentResourceOwner, PointerGetDatum(entry), &catcache_entry_kind);
    return &entry->tuple;
}

static HeapTuple
CatCacheLoadMiss(CatCache *cache, int key_count, uint32 hash_value, uint32 bucket,
                 const Datum *keys)
{
    Relation relation = table_open(cache->catalog_oid, AccessShareLock);
    ScanKeyData scan_keys[CATCACHE_MAXKEYS];

    memcpy(scan_keys, cache->scan_keys, key_count * sizeof(ScanKeyData));
    for (int i = 0; i < key_count; i++)
        scan_keys[i].argument = keys[i];

    CatCacheEntry *entry = nullptr;
    for (;;) {
        SystableScanDesc scan = systable_beginscan(relation, cache->index_oid,
                                                   CatCacheIndexScanAllowed(cache), nullptr,
                                                   key_count, scan_keys);
        HeapTuple tuple = systable_getnext(scan);
        if (tuple != nullptr)
            entry = CatCacheMakeEntry(cache, tuple, keys, hash_value, bucket);
        systable_endscan(scan);
        if (tuple == nullptr || entry != nullptr)
            break;
        /* An invalidation arrived while the row was being copied: read it again. */
    }
    table_close(relation, AccessShareLock);

    if (entry != nullptr)
        return take_reference(entry);

    /* Bootstrap fills the catalogs as it goes: a key missing now may exist next time. */
    if (!IsBootstrapProcessingMode())
        (void) CatCacheMakeEntry(cache, nullptr, keys, hash_value, bucket);
    return nullptr;
}

static inline HeapTuple
SearchCatCacheInternal(CatCache *cache, int key_count, Datum v1, Datum v2, Datum v3, Datum v4)
{
    Assert(key_count == cache->key_count);
    ensure_initialised(cache);

    Datum keys[CATCACHE_MAXKEYS] = {v1, v2, v3, v4};
    uint32 hash_value = CatalogCacheComputeHashValue(cache, key_count, v1, v2, v3, v4);
    uint32 bucket = hash_value & (uint32) (cache->bucket_count - 1);
    dring_head *head = &cache->buckets[bucket];

    dring_iter iter;
    dring_foreach(iter, head)
    {
        CatCacheEntry *entry = dring_container(CatCacheEntry, bucket_link, iter.cur);
        if (entry->dead || entry->hash_value != hash_value)
            continue;
        if (!keys_equal(cache, key_count, entry->keys, keys))
            continue;
        /* Recently used entries stay at the front, where the next walk finds them first. */
        if (iter.cur != head->head.next)
            dring_move_to_front(head, iter.cur);
        if (entry->negative)
            return nullptr;
        return take_reference(entry);
    }
    return CatCacheLoadMiss(cache, key_count, hash_value, bucket, keys);
}

HeapTuple
SearchCatCache(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4)
{
    return SearchCatCacheInternal(cache, cache->key_count, v1, v2, v3, v4);
}

HeapTuple
SearchCatCache1(CatCache *cache, Datum v1)
{
    return SearchCatCacheInternal(cache, 1, v1, 0, 0, 0);
}

HeapTuple
SearchCatCache2(CatCache *cache, Datum v1, Datum v2)
{
    return SearchCatCacheInternal(cache, 2, v1, v2, 0, 0);
}

HeapTuple
SearchCatCache3(CatCache *cache, Datum v1, Datum v2, Datum v3)
{
    return SearchCatCacheInternal(cache, 3, v1, v2, v3, 0);
}

HeapTuple
SearchCatCache4(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4)
{
    return SearchCatCacheInternal(cache, 4, v1, v2, v3, v4);
}

static CatCacheEntry *
entry_of_tuple(HeapTuple tuple)
{
    CatCacheEntry *entry =
        (CatCacheEntry *) ((char *) tuple - offsetof(CatCacheEntry, tuple));
    Assert(entry->magic == CATCACHE_ENTRY_MAGIC);
    return entry;
}

/* Drops one reference; the owner has already forgotten it (or there is none to tell). */
static void
release_entry(CatCacheEntry *entry)
{
    Assert(entry->ref_count > 0);
    entry->ref_count--;
    if (entry->dead && entry->ref_count == 0 &&
        (entry->list == nullptr || entry->list->ref_count == 0))
        CatCacheDropEntry(entry);
}

void
ReleaseCatCache(HeapTuple tuple)
{
    CatCacheEntry *entry = entry_of_tuple(tuple);

    if (CurrentResourceOwner != nullptr)
        ResourceOwnerForget(CurrentResourceOwner, PointerGetDatum(entry), &catcache_entry_kind);
    release_entry(entry);
}

static void
release_entry_resource(Datum value)
{
    release_entry((CatCacheEntry *) DatumGetPointer(value));
}

static char *
describe_entry_resource(Datum value)
{
    CatCacheEntry *entry = (CatCacheEntry *) DatumGetPointer(value);

    return psprintf("cache %s (%d), tuple %u/%u has count %d", entry->cache->catalog_name,
                    entry->cache->id, ItemPointerGetBlockNumberNoCheck(&entry->tuple.self),
                    ItemPointerGetOffsetNumberNoCheck(&entry->tuple.self), entry->ref_count);
}

uint32
GetCatCacheHashValue(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4)
{
    ensure_initialised(cache);
    return CatalogCacheComputeHashValue(cache, cache->key_count, v1, v2, v3, v4);
}

/* ----------------------------------------------------------------
 * List searches
 * ----------------------------------------------------------------
 */

/* The live positive entry of this row version with no list, if the cache has one. */
static CatCacheEntry *
find_free_entry_for_row(CatCache *cache, uint32 hash_value, const ItemPointerData *tid)
{
    dring_head *head = &cache->buckets[hash_value & (uint32) (cache->bucket_count - 1)];
    dring_iter iter;

    dring_foreach(iter, head)
    {
        CatCacheEntry *entry = dring_container(CatCacheEntry, bucket_link, iter.cur);
        if (entry->dead || entry->negative || entry->hash_value != hash_value ||
            entry->list != nullptr)
            continue;
        if (ItemPointerEquals(&entry->tuple.self, tid))
            return entry;
    }
    return nullptr;
}

/* Undoes the temporary references of collected members, freeing dead unused ones. */
static void
drop_collected(CatCacheEntry **members, int count, bool free_dead)
{
    for (int i = 0; i < count; i++) {
        CatCacheEntry *member = members[i];
        Assert(member->ref_count > 0);
        member->ref_count--;
        if (free_dead && member->dead && member->ref_count == 0 &&
            (member->list == nullptr || member->list->ref_count == 0))
            CatCacheDropEntry(member);
    }
}

/* Collects the matching rows; the marker's dead flag says whether the attempt must repeat. */
static bool
collect_list_members(CatCache *cache, Relation relation, int key_count, ScanKey scan_keys,
                     CatCacheInProgress *marker, CatCacheEntry ***members, int *member_count,
                     int *capacity)
{
    SystableScanDesc scan = systable_beginscan(relation, cache->index_oid,
                                               CatCacheIndexScanAllowed(cache), nullptr,
                                               key_count, scan_keys);
    /* Only a scan that really went through the index returns rows in index order. */
    bool ordered = scan->index_relation != nullptr;
    HeapTuple tuple;

    while (!marker->dead && (tuple = systable_getnext(scan)) != nullptr) {
        uint32 row_hash = CatalogCacheComputeTupleHashValue(cache, cache->key_count, tuple);
        CatCacheEntry *entry = find_free_entry_for_row(cache, row_hash, &tuple->self);
        if (entry == nullptr) {
            uint32 bucket = row_hash & (uint32) (cache->bucket_count - 1);
            entry = CatCacheMakeEntry(cache, tuple, nullptr, row_hash, bucket);
            if (entry == nullptr) {
                marker->dead = true;
                break;
            }
        }
        if (*member_count == *capacity) {
            *capacity *= 2;
            *members = (CatCacheEntry **) repalloc(*members, *capacity * sizeof(CatCacheEntry *));
        }
        (*members)[(*member_count)++] = entry;
        entry->ref_count++;
    }
    systable_endscan(scan);
    return ordered;
}

CatCacheList *
SearchCatCacheList(CatCache *cache, int key_count, Datum v1, Datum v2, Datum v3)
{
    Assert(key_count > 0 && key_count < cache->key_count);
    ensure_initialised(cache);

    if (cache->list_buckets == nullptr) {
        cache->list_bucket_count = 16;
        cache->list_buckets =
            (dring_head *) MemoryContextAllocZero(CacheMemoryContext, 16 * sizeof(dring_head));
    } else if (cache->list_count > cache->list_bucket_count * 2) {
        RehashCatCacheLists(cache);
    }

    Datum keys[CATCACHE_MAXKEYS] = {v1, v2, v3, 0};
    uint32 hash_value = CatalogCacheComputeHashValue(cache, key_count, v1, v2, v3, 0);
    dring_head *head = &cache->list_buckets[hash_value & (uint32) (cache->list_bucket_count - 1)];

    dring_iter iter;
    dring_foreach(iter, head)
    {
        CatCacheList *list = dring_container(CatCacheList, bucket_link, iter.cur);
        if (list->dead || list->hash_value != hash_value || list->key_count != key_count)
            continue;
        if (!keys_equal(cache, key_count, list->keys, keys))
            continue;
        if (iter.cur != head->head.next)
            dring_move_to_front(head, iter.cur);
        ResourceOwnerEnlarge(CurrentResourceOwner);
        list->ref_count++;
        ResourceOwnerRemember(CurrentResourceOwner, PointerGetDatum(list), &catcache_list_kind);
        return list;
    }

    /* The collected members live in the caller's context until the list is built. */
    int capacity = 16;
    int member_count = 0;
    CatCacheEntry **members = (CatCacheEntry **) palloc(capacity * sizeof(CatCacheEntry *));
    CatCacheInProgress marker = {cache, hash_value, true, false, in_progress_stack};
    CatCacheList *list = nullptr;
    bool ordered = false;

    in_progress_stack = &marker;
    QZ_TRY();
    {
        Relation relation = table_open(cache->catalog_oid, AccessShareLock);
        ScanKeyData scan_keys[CATCACHE_MAXKEYS];
        memcpy(scan_keys, cache->scan_keys, key_count * sizeof(ScanKeyData));
        for (int i = 0; i < key_count; i++)
            scan_keys[i].argument = keys[i];

        do {
            /* A new attempt: forget what the last one collected (nothing is freed). */
            drop_collected(members, member_count, false);
            member_count = 0;
            marker.dead = false;
            ordered = collect_list_members(cache, relation, key_count, scan_keys, &marker,
                                           &members, &member_count, &capacity);
        } while (marker.dead);

        table_close(relation, AccessShareLock);
        ResourceOwnerEnlarge(CurrentResourceOwner);
        list = (CatCacheList *) MemoryContextAlloc(
            CacheMemoryContext, offsetof(CatCacheList, members) +
                                    member_count * sizeof(CatCacheEntry *));
        memset(list->keys, 0, sizeof(list->keys));
        copy_keys(cache, key_count, keys, list->keys);
    }
    QZ_CATCH();
    {
        in_progress_stack = marker.next;
        drop_collected(members, member_count, true);
        qz_re_throw();
    }
    QZ_END_TRY();
    in_progress_stack = marker.next;

    list->magic = CATCACHE_LIST_MAGIC;
    list->cache = cache;
    list->ref_count = 0;
    list->dead = false;
    list->ordered = ordered;
    list->key_count = (int16) key_count;
    list->hash_value = hash_value;
    list->n_members = member_count;
    for (int i = 0; i < member_count; i++) {
        CatCacheEntry *member = members[i];
        list->members[i] = member;
        member->list = list;
        member->ref_count--;
        if (member->dead)
            list->dead = true;
    }
    pfree(members);
    dring_check_initialized(head);
    dring_insert_first(head, &list->bucket_link);
    cache->list_count++;

    list->ref_count++;
    ResourceOwnerRemember(CurrentResourceOwner, PointerGetDatum(list), &catcache_list_kind);
    return list;
}

static void
release_list(CatCacheList *list)
{
    Assert(list->magic == CATCACHE_LIST_MAGIC);
    Assert(list->ref_count > 0);
    list->ref_count--;
    if (list->dead && list->ref_count == 0)
        CatCacheDropList(list);
}

void
ReleaseCatCacheList(CatCacheList *list)
{
    if (CurrentResourceOwner != nullptr)
        ResourceOwnerForget(CurrentResourceOwner, PointerGetDatum(list), &catcache_list_kind);
    release_list(list);
}

static void
release_list_resource(Datum value)
{
    release_list((CatCacheList *) DatumGetPointer(value));
}

static char *
describe_list_resource(Datum value)
{
    CatCacheList *list = (CatCacheList *) DatumGetPointer(value);

    return psprintf("cache %s (%d), list %p has count %d", list->cache->catalog_name,
                    list->cache->id, (void *) list, list->ref_count);
}

/* ----------------------------------------------------------------
 * Invalidation
 * ----------------------------------------------------------------
 */

void
CatCacheInvalidate(CatCache *cache, uint32 hash_value)
{
    /* A list may hold a row with any hash: every list goes. */
    invalidate_all_lists(cache);

    dring_mutable_iter iter;
    dring_foreach_modify(iter, &cache->buckets[hash_value & (uint32) (cache->bucket_count - 1)])
    {
        CatCacheEntry *entry = dring_container(CatCacheEntry, bucket_link, iter.cur);
        if (entry->hash_value == hash_value)
            invalidate_entry(entry);
    }

    for (CatCacheInProgress *marker = in_progress_stack; marker != nullptr; marker = marker->next)
        if (marker->cache == cache && (marker->list || marker->hash_value == hash_value))
            marker->dead = true;
}

static void
CatCacheReset(CatCache *cache, bool debug_discard)
{
    invalidate_all_lists(cache);
    for (int i = 0; i < cache->bucket_count; i++) {
        dring_mutable_iter iter;
        dring_foreach_modify(iter, &cache->buckets[i])
        {
            invalidate_entry(dring_container(CatCacheEntry, bucket_link, iter.cur));
        }
    }
    if (debug_discard)
        return;
    for (CatCacheInProgress *marker = in_progress_stack; marker != nullptr; marker = marker->next)
        if (marker->cache == cache)
            marker->dead = true;
}

void
ResetCatalogCaches(void)
{
    ResetCatalogCachesExt(false);
}

void
ResetCatalogCachesExt(bool debug_discard)
{
    for (CatCache *cache = all_caches; cache != nullptr; cache = cache->next)
        CatCacheReset(cache, debug_discard);
}

void
CatalogCacheFlushCatalog(Oid catalog_oid)
{
    for (CatCache *cache = all_caches; cache != nullptr; cache = cache->next) {
        if (cache->catalog_oid != catalog_oid)
            continue;
        CatCacheReset(cache, false);
        CallSyscacheCallbacks(cache->id, 0);
    }
}

void
PrepareToInvalidateCacheTuple(Relation relation, HeapTuple tuple, HeapTuple new_tuple,
                              void (*function)(int cache_id, uint32 hash_value,
                                               Oid database_id, void *context),
                              void *context)
{
    Oid catalog_oid = RelationGetRelid(relation);

    for (CatCache *cache = all_caches; cache != nullptr; cache = cache->next) {
        if (cache->catalog_oid != catalog_oid)
            continue;
        ensure_initialised(cache);
        Oid database_id = cache->catalog_is_shared ? InvalidOid : MyDatabaseId;
        uint32 hash_value = CatalogCacheComputeTupleHashValue(cache, cache->key_count, tuple);
        function(cache->id, hash_value, database_id, context);
        if (new_tuple != nullptr) {
            uint32 new_hash = CatalogCacheComputeTupleHashValue(cache, cache->key_count,
                                                                new_tuple);
            if (new_hash != hash_value)
                function(cache->id, new_hash, database_id, context);
        }
    }
}
