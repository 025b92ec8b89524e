/*
 * catalog/index.h
 *    Creating indexes with their catalog rows, describing them, building their contents,
 *    and the state of an index rebuild in progress.
 */
#ifndef CATALOG_INDEX_H
#define CATALOG_INDEX_H

#include "catalog/objectaddress.h"

struct IndexInfo;
struct List;
struct RelationData;
struct TupleTableSlot;
struct ExecutorState;

/* Flags of index_create. */
#define CREATEIDX_PRIMARY (1 << 0)
#define CREATEIDX_ADD_CONSTRAINT (1 << 1)
#define CREATEIDX_SKIP_BUILD (1 << 2)
#define CREATEIDX_CONCURRENT (1 << 3)
#define CREATEIDX_IF_NOT_EXISTS (1 << 4)
#define CREATEIDX_PARTITIONED (1 << 5)
#define CREATEIDX_INVALID (1 << 6)

/* Constraint flags passed through index_create. */
#define CONSTRIDX_MARK_PRIMARY (1 << 0)
#define CONSTRIDX_DEFERRABLE (1 << 1)
#define CONSTRIDX_INIT_DEFERRED (1 << 2)
#define CONSTRIDX_UPDATE_INDEX (1 << 3)
#define CONSTRIDX_REMOVE_OLD_DEPS (1 << 4)
#define CONSTRIDX_WITHOUT_OVERLAPS (1 << 5)

/*
 * A new index of the table with its qz_class, qz_attribute and qz_index rows and storage
 * (unless relFileNumber names existing storage); built at once unless CREATEIDX_SKIP_BUILD
 * or bootstrap mode defers it. Returns its identifier, or 0 when CREATEIDX_IF_NOT_EXISTS
 * found the name taken.
 */
Oid index_create(struct RelationData *heapRelation, const char *indexRelationName,
                 Oid indexRelationId, Oid parentIndexRelid, Oid parentConstraintId,
                 RelFileNumber relFileNumber, struct IndexInfo *indexInfo,
                 struct List *indexColNames, Oid accessMethodId, Oid tableSpaceId,
                 const Oid *collationIds, const Oid *opclassIds, const Datum *opclassOptions,
                 const int16 *coloptions, const Datum *stattargets, Datum reloptions,
                 uint16 flags, uint16 constr_flags, bool allow_system_table_mods,
                 bool is_internal, Oid *constraintId);

/*
 * The qz_constraint row of the primary-key ('p'), unique ('u') or exclusion ('x') constraint
 * that the index enforces, with its dependencies and, when deferrable, its recheck trigger.
 */
ObjectAddress index_constraint_create(struct RelationData *heapRelation, Oid indexRelationId,
                                      Oid parentConstraintId, const struct IndexInfo *indexInfo,
                                      const char *constraintName, char constraintType,
                                      uint16 constr_flags, bool allow_system_table_mods,
                                      bool is_internal);

/* The steps of an index's state in its qz_index row. */
typedef enum IndexStateFlagsAction
{
    INDEXSTEP_SET_READY = 0,   /* indisready: writers maintain it */
    INDEXSTEP_SET_VALID = 1,   /* indisvalid: queries may use it */
    INDEXSTEP_CLEAR_VALID = 2, /* not valid, not clustered, not the replica identity */
    INDEXSTEP_SET_DEAD = 3,    /* neither ready nor live: ignored entirely */
} IndexStateFlagsAction;
void index_set_state_flags(Oid indexId, IndexStateFlagsAction action);
/* Builds an index created concurrently (not yet ready) and marks it ready for inserts. */
void index_concurrently_build(Oid heapRelationId, Oid indexRelationId);
/* Marks an index dead (neither ready nor live), the step before it is dropped. */
void index_concurrently_set_dead(Oid heapId, Oid indexId);
/*
 * Removes an index's rows and schedules its files for removal at commit. Concurrently, it
 * first commits twice (not valid, then dead), waiting each time for the table's users, so
 * it must be the first action of its transaction and the caller must hold an active
 * snapshot; concurrent_lock_mode alone takes only the lighter lock.
 */
void index_drop(Oid indexId, bool concurrent, bool concurrent_lock_mode);

/* The description of an existing index, from its catalog rows. */
struct IndexInfo *BuildIndexInfo(struct RelationData *index);
/* The same without expressions, predicate or exclusion data: enough to build it empty. */
struct IndexInfo *BuildDummyIndexInfo(struct RelationData *index);
/* Fills the equality operators of the key columns, which speculative insertion compares. */
void BuildSpeculativeIndexInfo(struct RelationData *index, struct IndexInfo *ii);
/* Whether two indexes are equivalent once the second's table columns go through attmap. */
struct AttrMap;
bool CompareIndexInfo(const struct IndexInfo *info1, const struct IndexInfo *info2,
                      const Oid *collations1, const Oid *collations2, const Oid *opfamilies1,
                      const Oid *opfamilies2, const struct AttrMap *attmap);
/* Whether one of the table's indexes is marked primary. */
bool relationHasPrimaryKey(struct RelationData *rel);
/* Raises an error unless the index may be the table's primary key. */
void index_check_primary_key(struct RelationData *heapRel, const struct IndexInfo *indexInfo,
                             bool is_alter_table);
/* The key values of the row in the slot for the index. */
void FormIndexDatum(struct IndexInfo *indexInfo, struct TupleTableSlot *slot,
                    struct ExecutorState *estate, Datum *values, bool *isnull);
/* The table of an index; 0 when missing and missing_ok. */
Oid IndexGetRelation(Oid indexId, bool missing_ok);
/* Fills the index from the table through its access method and refreshes the statistics. */
void index_build(struct RelationData *heapRelation, struct RelationData *indexRelation,
                 struct IndexInfo *indexInfo, bool isreindex, bool parallel);
/* Sets relhasindex and, when counted, the size statistics of a relation's qz_class row. */
void index_update_stats(struct RelationData *rel, bool hasindex, double reltuples);

/* Whether this process is rebuilding the table, or the index (or has it pending). */
bool ReindexIsProcessingHeap(Oid table_id);
bool ReindexIsProcessingIndex(Oid index_id);
/* At (sub)transaction abort: forgets a rebuild started at that nesting level or deeper. */
void ResetReindexState(int nest_level);
/* Marks the index of the table as being rebuilt by this process. */
void SetReindexProcessing(Oid table_id, Oid index_id);

#endif /* CATALOG_INDEX_H */
