/*
 * utils/relcache.h
 *    The relation cache: lookup and reference counting of entries, building them from the
 *    catalogs, invalidation and transaction end, index lists and column sets, the init
 *    files' removal around catalog changes.
 *
 * PLACEHOLDER until bootstrap can create the catalogs: tests enter hand-built entries with
 * placeholder_relcache_add; those are found before any build and are never rebuilt.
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
/* The cached entry as it is: no build, no reference, no rebuild; null when not cached. */
Relation RelationIdJustGetRelation(Oid relation_id);
/* A private copy of the relation's qz_class row, or null. */
struct HeapTupleData *ScanQzRelation(Oid targetRelId, bool indexOK, bool force_non_historic);
/* Builds and caches the entry of a relation being created; one reference is taken. */
Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc,
                                    Oid relid, Oid accessmtd, RelFileNumber relfilenumber,
                                    Oid reltablespace, bool shared_relation,
                                    bool mapped_relation, char relpersistence, char relkind);
/* Sets the table access method's handler and routines of the entry. */
void RelationInitTableAccessMethod(Relation relation);
/* Loads the relation's column defaults (ndef expected) into its row descriptor. */
void AttrDefaultFetch(Relation relation, int ndef);
/*
 * Loads the relation's CHECK constraints into its row descriptor and marks the columns whose
 * not-null constraint is not validated.
 */
void CheckNNConstraintFetch(Relation relation);
/* Fills the index fields of an index entry from its qz_index row and access method. */
void RelationInitIndexAccessInfo(Relation relation);
/* Drops a reference taken by RelationIdGetRelation. */
void RelationClose(Relation relation);
/* Takes and drops one reference. */
void RelationIncrementReferenceCount(Relation relation);
void RelationDecrementReferenceCount(Relation relation);

/* A new list of the identifiers of the relation's indexes, ascending; the caller frees it. */
struct List *RelationGetIndexList(Relation relation);
/* A new list of the relation's extended-statistics objects, ascending. */
struct List *RelationGetStatExtList(Relation relation);
/* The primary-key index (0 when none, or deferrable and not accepted); the identity index. */
Oid RelationGetPrimaryKeyIndex(Relation relation, bool deferrable_ok);
Oid RelationGetReplicaIndex(Relation relation);

/* The column sets of the relation's indexes; members are column numbers + 7. */
typedef enum IndexAttrBitmapKind
{
    INDEX_ATTR_BITMAP_KEY = 0,          /* unique indexes without expressions or predicate */
    INDEX_ATTR_BITMAP_PRIMARY_KEY = 1,
    INDEX_ATTR_BITMAP_IDENTITY_KEY = 2,
    INDEX_ATTR_BITMAP_HOT_BLOCKING = 3, /* every column of non-summarizing indexes */
    INDEX_ATTR_BITMAP_SUMMARIZED = 4,
} IndexAttrBitmapKind;
struct Bitmapset *RelationGetIndexAttrBitmap(Relation relation, IndexAttrBitmapKind attrKind);

/*
 * What the publications that cover the relation publish, and whether its replica identity
 * is enough for their row filters, column lists and generated columns.
 */
void RelationBuildPublicationDesc(Relation relation, struct PublicationInfo *pubdesc);

/* The key columns of the replica-identity index alone (+ 7), or null when there is none. */
struct Bitmapset *RelationGetIdentityKeyBitmap(Relation relation);

/*
 * The relation's foreign keys (ForeignKeyCacheInfo nodes). The list may be the cached one:
 * the caller must not change or free it.
 */
struct List *RelationGetFKeyList(Relation relation);

/*
 * The parsed operator-class options of each column of the index (null where none): the
 * cached array, or with copy a new array of copies.
 */
struct varlena **RelationGetIndexAttOptions(Relation relation, bool copy);
/* New lists: the index's expressions and its predicate (implicitly ANDed), simplified. */
struct List *RelationGetIndexExpressions(Relation relation);
struct List *RelationGetIndexPredicate(Relation relation);
/* A null constant of each expression's type, for callers that need only the shapes. */
struct List *RelationGetDummyIndexExpressions(Relation relation);
/*
 * The exclusion operators, their functions and their strategy numbers of each key column
 * of an index that enforces an exclusion constraint, in new arrays.
 */
void RelationGetExclusionInfo(Relation indexRelation, Oid **operators, Oid **procs,
                              uint16 **strategies);

/*
 * Invalidation: drops or rebuilds the entry of one relation; of every relation (and the
 * storage handles and the relation map), when debug_discard is set even those in use.
 */
void RelationCacheInvalidateEntry(Oid relation_id);
void RelationCacheInvalidate(bool debug_discard);
/* A dropped relation's entry goes (ERROR while still referenced). */
void RelationForgetRelation(Oid rid);
/* Records that the relation got a new file number in this subtransaction. */
void RelationAssumeNewRelfilelocator(Relation relation);
/* Gives the relation new, empty storage; the old files go at commit, the new at abort. */
void RelationSetNewRelfilenumber(Relation relation, char persistence);
/* Whether more relations were touched in this transaction than are listed one by one. */
bool RelationCacheEndOfXactListOverflowed(void);
/* Invalidations applied to existing entries since the process started. */
long RelationCacheInvalidationsReceived(void);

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
/* Attach the schema and table name (and the column or constraint name) to the error. */
int errtable(Relation rel);
int errtablecol(Relation rel, int attnum);
int errtablecolname(Relation rel, const char *colname);
int errtableconstraint(Relation relation, const char *constraint_name);

void placeholder_relcache_add(Relation relation);
void placeholder_relcache_clear(void);
/* Forgets the hand-built entry of that relation, if there is one. */
void placeholder_relcache_remove(Oid relation_id);

/*
 * Row descriptors of qz_class and qz_index rows (type record), built from static column
 * records: they read those rows' variable-width columns before the catalogs have entries.
 */
TupleDesc ClassRowDescriptor(void);
TupleDesc IndexRowDescriptor(void);

/* At start-up: removes the relation-cache init files, which may be stale after a crash. */
void RelationCacheInitFileRemove(void);
/* Settle the entries of relations created, given new storage or dropped in the (sub)transaction. */
void AtEOXact_RelationCache(bool isCommit);
void AtEOSubXact_RelationCache(bool isCommit, uint32 mySubid, uint32 parentSubid);

#endif /* UTILS_RELCACHE_H */
