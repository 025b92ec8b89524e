/*
 * utils/resowner_internal.h
 *    The record behind a ResourceOwner. Only resowner.cpp and its tests look inside; every
 *    other caller goes through utils/resowner.h.
 *
 * Items live in a small array of the most recently remembered ones and, once that
 * overflows, in an open-addressing hash table. Invariants:
 *   - array_count <= RESOWNER_ARRAY_SIZE;
 *   - a hash slot is free exactly when its kind is null, and hash_count counts the others;
 *   - hash_count + RESOWNER_ARRAY_SIZE <= capacity, so the array always fits into the hash;
 *   - once release has started (release_started), nothing is remembered or forgotten; once
 *     in_release_order is set, the items are no longer hashed but sorted at the front of
 *     their store, those to release first at the end.
 */
#ifndef UTILS_RESOWNER_INTERNAL_H
#define UTILS_RESOWNER_INTERNAL_H

#include "utils/resowner.h"

#define RESOWNER_ARRAY_SIZE 32       /* items kept in the array */
#define RESOWNER_HASH_INIT_SIZE 64   /* capacity of the first hash table */
#define RESOWNER_MAX_LOCKS 15        /* locks cached before the cache overflows */

typedef struct ResourceItem
{
    Datum value;
    const ResourceKindDesc *kind; /* null marks a free hash slot */
} ResourceItem;

typedef struct ResourceOwnerData
{
    ResourceOwner parent;
    ResourceOwner first_child;  /* newest child first */
    ResourceOwner next_sibling;
    const char *name;

    bool release_started;
    bool in_release_order;
    uint8 lock_count;           /* RESOWNER_MAX_LOCKS + 1 once the cache has overflowed */
    uint8 array_count;
    uint32 hash_count;

    ResourceItem array[RESOWNER_ARRAY_SIZE];

    ResourceItem *hash;         /* null until first needed */
    uint32 capacity;            /* a power of two */
    uint32 grow_threshold;      /* array_count + hash_count that makes the hash grow */

    struct LOCALLOCK *locks[RESOWNER_MAX_LOCKS];

    dring_head aio_handles;
} ResourceOwnerData;

#endif /* UTILS_RESOWNER_INTERNAL_H */
