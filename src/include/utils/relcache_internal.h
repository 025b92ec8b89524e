/*
 * utils/relcache_internal.h
 *    What the relation cache's own files share: the hash of entries and the routines that
 *    build, enter and free an entry. Only utils/cache/relcache*.cpp include it.
 */
#ifndef UTILS_RELCACHE_INTERNAL_H
#define UTILS_RELCACHE_INTERNAL_H

#include "utils/rel.h"

struct DynamicHashTable;

/* One element of the hash "Relcache by OID". */
typedef struct RelIdCacheEnt
{
    Oid reloid;
    Relation reldesc;
} RelIdCacheEnt;

/* The hash of entries by relation OID; null until the cache is created. */
extern struct DynamicHashTable *RelationIdCache;

/* Creates CacheMemoryContext if needed, the hash and the build-in-progress list. */
void create_relation_hash(void);
/* Builds an entry from the catalogs; null when the relation has no qz_class row. */
Relation RelationBuildDesc(Oid targetRelId, bool insertIt);
/* Enters the entry into the hash, replacing (and freeing or leaking) an older one. */
void RelationHashInsert(Relation relation, bool replace_allowed);
/* Computes the entry's file locator from its class row (and the relation map). */
void RelationInitPhysicalAddr(Relation relation);
/* Parses the storage options of the class row into the entry (none: left null). */
void RelationLoadOptions(Relation relation, HeapTuple class_tuple);
/* Loads the entry's rewrite rules; rule_set stays null when it has none. */
void RelationLoadRules(Relation relation);
/* Frees the entry and what it owns; the descriptor waits for transaction end if asked. */
void RelationFreeEntry(Relation relation, bool defer_descriptor);

/*
 * Builds the hard-wired, nailed entry of a catalog from its static column records, before
 * its own row can be read; relowner 0 marks its class row as still to be completed.
 */
void formrdesc(const char *relationName, Oid relationReltype, bool isshared, int natts,
               const FormData_qz_attribute *attrs);
/* The hard-wired entries of the five shared catalogs, or of the four local ones. */
void form_hardwired_entries(bool shared);

/*
 * Loads the shared or the database's init file into the hash: true when the whole file was
 * valid; false (nothing entered) when it is absent, short or inconsistent.
 */
bool load_relcache_init_file(bool shared);
/* Writes the file from the hash, unless this process has received invalidations. */
void write_relcache_init_file(bool shared);

#endif /* UTILS_RELCACHE_INTERNAL_H */
