/*
 * catcache.cpp
 *    Catalog-cache entries and lists of entries.
 *
 * PLACEHOLDER until the catalog caches exist: a list is a plain allocation that refers to
 * rows owned elsewhere (utils/syscache.h), so releasing it only frees it.
 */
#include "norvex.h"

#include "utils/catcache.h"

void
ReleaseCatCacheList(CatCList *list)
{
    pfree(list);
}
