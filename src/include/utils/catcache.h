/*
 * utils/catcache.h
 *    Catalog-cache entries and lists of entries.
 *
 * PLACEHOLDER until the catalog caches exist: only the shape of a cached row and of a list
 * of cached rows, which callers walk member by member.
 */
#ifndef UTILS_CATCACHE_H
#define UTILS_CATCACHE_H

#include "access/htup.h"

/* One cached catalog row. */
typedef struct catctup
{
    HeapTupleData tuple; /* the row; its data stays valid while the entry is referenced */
} CatCTup;

/* The rows of one cache that match a partial key. */
typedef struct catclist
{
    bool ordered;        /* members come in the order of the cache's index */
    int n_members;
    CatCTup *members[];
} CatCList;

/* Drops the reference a list lookup returned. */
void ReleaseCatCacheList(CatCList *list);

#endif /* UTILS_CATCACHE_H */
