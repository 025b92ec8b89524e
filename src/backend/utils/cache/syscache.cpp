/*
 * syscache.cpp
 *    The system caches.
 *
 * PLACEHOLDER until the catalog caches exist: there is no catalog, so there are no caches to
 * create, every lookup finds no row and no caller can hold a cached row to release or read
 * columns from. The one exception is the existence of a relation row: the relations
 * registered for the placeholder lookups of utils/lsyscache.h exist.
 */
#include "norvex.h"

#include "utils/lsyscache.h"
#include "utils/syscache.h"

void
InitCatalogCache(void)
{
}

HeapTuple
SearchSysCache1(int cache_id, Datum key1)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize);
    return nullptr;
}

bool
SearchSysCacheExists(int cache_id, Datum key1, Datum key2, Datum key3, Datum key4)
{
    Assert(cache_id >= 0 && cache_id < SysCacheSize);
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
    elog(ERROR, "no system cache row can be held yet");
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
