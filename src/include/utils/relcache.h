/*
 * utils/relcache.h
 *    The relation cache.
 *
 * PLACEHOLDER until the catalog caches exist: the start-up phases, the lookup and reference
 * counting of entries, and the index lists and operator-class options of an entry. Until
 * entries can be built from the catalogs, the cache holds only the entries that tests build
 * by hand and add with placeholder_relcache_add.
 */
#ifndef UTILS_RELCACHE_H
#define UTILS_RELCACHE_H

#include "utils/rel.h"

/*
 * Set once the relation-cache entries of the catalogs that catalog-cache lookups need are
 * built (of all catalogs; of the shared ones): until then some catalog caches read their
 * catalogs without an index.
 */
extern QZ_EXPORT bool criticalRelcachesBuilt;
extern QZ_EXPORT bool criticalSharedRelcachesBuilt;

/* Creates the cache (no catalog access). */
void RelationCacheInitialize(void);
/* Loads the entries of the shared catalogs. */
void RelationCacheInitializePhase2(void);
/* Loads the rest, from the cache file or the catalogs. */
void RelationCacheInitializePhase3(void);

/*
 * The entry of a relation being created (its catalog rows may not exist yet), with one
 * reference; a relation file number of 0 is not allowed for relations with storage.
 */
Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc,
                                    Oid relid, Oid accessmtd, RelFileNumber relfilenumber,
                                    Oid reltablespace, bool shared_relation,
                                    bool mapped_relation, char relpersistence, char relkind);
/* Fills an index entry's access-method data. */
void RelationInitIndexAccessInfo(Relation relation);

/* The entry of the relation with one more reference, or null when there is no relation. */
Relation RelationIdGetRelation(Oid relation_id);
/* Drops a reference taken by RelationIdGetRelation. */
void RelationClose(Relation relation);
/* Takes and drops one reference. */
void RelationIncrementReferenceCount(Relation relation);
void RelationDecrementReferenceCount(Relation relation);

/* A new list of the identifiers of the relation's indexes, ascending; the caller frees it. */
struct List *RelationGetIndexList(Relation relation);

/* The parsed operator-class options of each column of the index (null where none). */
struct varlena **RelationGetIndexAttOptions(Relation relation, bool copy);

/*
 * Invalidation: drops or rebuilds the entry of one relation; of every relation (and the
 * storage handles and the relation map), when debug_discard is set even those in use.
 */
void RelationCacheInvalidateEntry(Oid relation_id);
void RelationCacheInvalidate(bool debug_discard);

/* Whether the relation's entry is stored in the relation-cache init file. */
bool RelationIdIsInInitFile(Oid relation_id);
/* Remove the init files around sending messages that make them stale. */
void RelationCacheInitFilePreInvalidate(void);
void RelationCacheInitFilePostInvalidate(void);

/*
 * PLACEHOLDER ONLY, removed with it: adds a hand-built entry (a later one of the same
 * identifier replaces it) and registers its catalog row for the lookups of
 * utils/lsyscache.h; the caller keeps the entry alive until placeholder_relcache_clear.
 */
/* Attaches the relation's schema, its name and the constraint name to the error being built. */
int errtableconstraint(Relation relation, const char *constraint_name);

void placeholder_relcache_add(Relation relation);
void placeholder_relcache_clear(void);
/* Forgets the hand-built entry of that relation, if there is one. */
void placeholder_relcache_remove(Oid relation_id);

/* At start-up: removes the relation-cache init files, which may be stale after a crash. */
void RelationCacheInitFileRemove(void);
/* Resets the per-transaction state of relation-cache entries. */
void AtEOXact_RelationCache(bool isCommit);

#endif /* UTILS_RELCACHE_H */
