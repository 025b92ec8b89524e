/*
 * syscache.cpp
 *    The system caches.
 *
 * PLACEHOLDER until the catalog caches exist: there is no catalog, so there are no caches to
 * create and a lookup finds only the rows its callers (tests) registered, kept in a fixed
 * process-local table until placeholder_syscache_clear. Registered rows hold only their
 * fixed-width part, so no column is read by number. The existence of a relation row also
 * counts the relations registered for the placeholder lookups of utils/lsyscache.h.
 * PLACEHOLDER for what the transaction manager calls: no catalog is known to need a fresh
 * catalog snapshot per scan or to be cached, so each scan of another catalog takes a fresh
 * catalog snapshot.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "utils/catcache.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#define PLACEHOLDER_ROWS 128

struct PlaceholderCacheRow
{
    int cache_id;
    Datum key1;
    CatCTup entry; /* the row, allocated in TopMemoryContext */
};

static PlaceholderCacheRow cache_rows[PLACEHOLDER_ROWS];
static int cache_row_count = 0;

void
InitCatalogCache(void)
{
}

void
placeholder_syscache_add_row(int cache_id, Datum key1, const void *row, Size row_size)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize);
    if (cache_row_count >= PLACEHOLDER_ROWS)
        elog(ERROR, "too many placeholder catalog rows");

    Size header_size = MAXALIGN(SizeofHeapTupleHeader);
    HeapTupleHeader data =
        (HeapTupleHeader) MemoryContextAllocZero(TopMemoryContext, header_size + row_size);
    data->hoff = (uint8) header_size;
    memcpy((char *) data + header_size, row, row_size);

    PlaceholderCacheRow *entry = &cache_rows[cache_row_count++];
    entry->cache_id = cache_id;
    entry->key1 = key1;
    entry->entry.tuple.len = (uint32) (header_size + row_size);
    ItemPointerSet(&entry->entry.tuple.self, InvalidBlockNumber, InvalidOffsetNumber);
    entry->entry.tuple.table_oid = InvalidOid;
    entry->entry.tuple.data = data;
}

void
placeholder_syscache_clear(void)
{
    for (int i = 0; i < cache_row_count; i++)
        pfree(cache_rows[i].entry.tuple.data);
    cache_row_count = 0;
}

HeapTuple
SearchSysCache1(int cache_id, Datum key1)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize);
    for (int i = 0; i < cache_row_count; i++)
        if (cache_rows[i].cache_id == cache_id && cache_rows[i].key1 == key1)
            return &cache_rows[i].entry.tuple;
    return nullptr;
}

bool
SearchSysCacheExists(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize);
    if (SearchSysCache1(cache_id, key1) != nullptr)
        return true;
    if (cache_id != CACHE_CLASS_BY_OID)
        return false;
    char *name = get_rel_name(DatumGetObjectId(key1));
    if (name == nullptr)
        return false;
    pfree(name);
    return true;
}

void
ReleaseSysCache(HeapTuple tuple)
{
    /* Registered rows live until they are cleared: there is no reference count to drop. */
    Assert(tuple != nullptr);
}

CatCList *
SearchSysCacheList(int cache_id, int key_count, Datum key1, Datum key2, Datum key3)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize);
    Assert(key_count == 1);

    int member_count = 0;
    for (int i = 0; i < cache_row_count; i++)
        if (cache_rows[i].cache_id == cache_id && cache_rows[i].key1 == key1)
            member_count++;

    CatCList *list = (CatCList *) MemoryContextAllocZero(
        TopMemoryContext, offsetof(CatCList, members) + member_count * sizeof(CatCTup *));
    list->ordered = true;
    for (int i = 0; i < cache_row_count; i++)
        if (cache_rows[i].cache_id == cache_id && cache_rows[i].key1 == key1)
            list->members[list->n_members++] = &cache_rows[i].entry;
    return list;
}

Datum
SysCacheGetAttr(int cache_id, HeapTuple tuple, AttrNumber attribute_number, bool *is_null)
{
    if (cache_id < 0 || cache_id >= SysCacheSize)
        elog(ERROR, "invalid cache ID: %d", cache_id);
    elog(ERROR, "no system cache row can be held yet");
}

Datum
SysCacheGetAttrNotNull(int cache_id, HeapTuple tuple, AttrNumber attribute_number)
{
    bool is_null;

    return SysCacheGetAttr(cache_id, tuple, attribute_number, &is_null);
}

bool
RelationInvalidatesSnapshotsOnly(Oid relid)
{
    return false;
}

bool
RelationHasSysCache(Oid relid)
{
    return false;
}
