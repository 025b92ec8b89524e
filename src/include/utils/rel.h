/*
 * utils/rel.h
 *    Relation-cache entries.
 *
 * PLACEHOLDER until the relation cache exists: only the fields other subsystems read so far,
 * in the entry's field order. Tests build entries by hand and hand them to the cache through
 * placeholder_relcache_add (utils/relcache.h).
 */
#ifndef UTILS_REL_H
#define UTILS_REL_H

#include "access/tupdesc.h"
#include "catalog/qz_class.h"
#include "catalog/qz_index.h"
#include "catalog/storage.h"
#include "storage/lockdefs.h"
#include "storage/relfilelocator.h"
#include "storage/smgr.h"

struct FunctionLookup;
struct IndexAmRoutine;
struct List;
struct TableAmRoutine;

typedef struct RelationData
{
    RelFileLocator locator; /* where its files are; zero for relations without storage */
    struct SMgrRelationData *storage_handle; /* its open storage, or null until first I/O */
    int32 ref_count;        /* open references */
    ProcNumber owner_proc;  /* process owning a temporary relation; -1 for any other */
    Oid rd_id;         /* the relation's identifier */
    TupleDesc rd_att;  /* its row descriptor */
    struct FormData_qz_class *class_row; /* the fixed-width part of its catalog row */
    struct RewriteRuleSet *rule_set;     /* its rewrite rules, or null */
    uint32 rd_createSubid;  /* subtransaction that created it in this transaction, or 0 */
    bool user_catalog_table; /* storage option: logical decoding reads it like a catalog */
    RelLockId lock_identity;             /* what its heavyweight locks are taken on */

    struct List *index_oids; /* its live indexes, ascending; valid with index_oids_valid */
    bool index_oids_valid;

    struct varlena *storage_options;            /* parsed storage options, or null */
    Oid method_handler;                         /* handler function of its access method */
    const struct TableAmRoutine *table_methods; /* tables, toast tables, matviews, sequences */

    /* Indexes only. */
    struct FormData_qz_index *index_row;         /* the fixed part of its index row */
    MemoryContext index_context;                 /* "index info": what follows lives here */
    struct IndexAmRoutine *index_methods;        /* a private copy of the AM's routines */
    Oid *index_families;                         /* operator family of each key column */
    Oid *index_input_types;                      /* operator-class input type of each */
    Oid *index_support_procs;                    /* columns x amsupport; 0 where none */
    struct FunctionLookup *index_support_lookups; /* same shape, filled on first use */
    int16 *index_column_flags;                   /* indoption of each key column */
    Oid *index_collations;                       /* collation of each key column */
    struct varlena **operator_class_options;     /* parsed class options per column, or null */
    void *method_cache;                          /* the AM's own cached data */

    Oid toast_override; /* toast table to use instead of its own while rewriting; 0: none */
} RelationData;

typedef RelationData *Relation;

#define RelationGetRelid(relation) ((relation)->rd_id)
#define RelationGetDescr(relation) ((relation)->rd_att)
#define RelationGetForm(relation) ((relation)->class_row)
#define RelationGetRelationName(relation) (NameStr((relation)->class_row->relname))
#define RelationGetNamespace(relation) ((relation)->class_row->relnamespace)
#define RelationGetNumberOfAttributes(relation) ((relation)->rd_att->attribute_count)

/* Index column counts: all columns, and the key columns (INCLUDE columns follow them). */
#define IndexRelationGetNumberOfAttributes(relation) ((relation)->index_row->indnatts)
#define IndexRelationGetNumberOfKeyAttributes(relation) ((relation)->index_row->indnkeyatts)

/* The relation's storage, opened (and pinned for as long as the entry lives) on first use. */
static inline struct SMgrRelationData *
RelationGetSmgr(Relation relation)
{
    if (unlikely(relation->storage_handle == nullptr)) {
        relation->storage_handle = smgropen(relation->locator, relation->owner_proc);
        smgrpin(relation->storage_handle);
    }
    return relation->storage_handle;
}

/*
 * Whether changes of the relation are logged: a permanent relation, unless its storage was
 * created in this transaction under wal_level minimal (then it is synced at commit instead).
 */
bool RelationNeedsWAL(Relation relation);

/* A temporary relation lives in this process's local buffers. */
#define RelationUsesLocalBuffers(relation) \
    ((relation)->class_row->relpersistence == RELPERSISTENCE_TEMP)

#endif /* UTILS_REL_H */
