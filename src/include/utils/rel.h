/*
 * utils/rel.h
 *    Relation-cache entries.
 *
 * An entry describes one relation as its catalog rows said when it was built; it lives in
 * CacheMemoryContext and is shared by every open of the relation in the process. While a
 * caller holds a reference, the entry's address, its class_row and (while the columns are
 * unchanged) its row descriptor keep their addresses across rebuilds.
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
    bool is_own_temp;       /* a temporary relation of this process's own schema */
    bool is_nailed;         /* never removed from the cache */
    bool is_valid;          /* false from an invalidation until rebuilt */
    bool index_oids_valid;  /* index_oids and the primary-key and identity indexes computed */
    bool statistics_oids_valid;
    Oid rd_id;         /* the relation's identifier */
    TupleDesc rd_att;  /* its row descriptor */
    struct FormData_qz_class *class_row; /* the fixed-width part of its catalog row */
    /*
     * Subtransactions of the current transaction that created it, gave it its newest and its
     * first new file number, and dropped it while its entry had to stay; 0 for none.
     */
    uint32 rd_createSubid;
    uint32 new_locator_subxact;
    uint32 first_locator_subxact;
    uint32 dropped_subxact;
    bool user_catalog_table; /* storage option: logical decoding reads it like a catalog */
    RelLockId lock_identity;             /* what its heavyweight locks are taken on */

    struct RewriteRuleSet *rule_set;     /* its rewrite rules, or null */
    MemoryContext rule_set_context;      /* "relation rules", holding rule_set */
    struct TriggerDesc *trigger_set;     /* its triggers, or null */
    struct RowSecurityDesc *policy_set;  /* its row-security policies, or null */
    struct List *foreign_keys;           /* ForeignKeyCacheInfo of each foreign key it has */
    bool foreign_keys_valid;             /* foreign_keys is computed */

    /* Computed on demand by the index and key routines of utils/relcache.h. */
    struct List *index_oids; /* its live indexes, ascending; valid with index_oids_valid */
    Oid primary_key_index;
    bool primary_key_deferrable;
    Oid replica_identity_index;
    struct List *statistics_oids;
    bool column_sets_valid;
    struct Bitmapset *key_column_set;
    struct Bitmapset *primary_key_column_set;
    struct Bitmapset *identity_column_set;
    struct Bitmapset *hot_blocking_column_set;
    struct Bitmapset *summarized_column_set;
    struct PublicationInfo *publication_info; /* what its publications publish, or null */

    /*
     * Partitioning, computed on demand. The descriptor without partitions pending detach is
     * valid only for snapshots that see the detach of partition_descriptor_no_detached_xmin.
     * A rebuild moves old descriptors under the new contexts (partition directories may
     * still use them); they are freed when the last reference is dropped.
     */
    struct PartitionKeyData *partition_key;
    MemoryContext partition_key_context;
    struct PartitionDescData *partition_descriptor;
    MemoryContext partition_descriptor_context;
    struct PartitionDescData *partition_descriptor_no_detached;
    MemoryContext partition_descriptor_no_detached_context;
    TransactionId partition_descriptor_no_detached_xmin;

    struct varlena *storage_options;            /* parsed storage options, or null */
    Oid method_handler;                         /* handler function of its access method */
    const struct TableAmRoutine *table_methods; /* tables, toast tables, matviews, sequences */

    /* Indexes only. */
    struct FormData_qz_index *index_row;         /* the fixed part of its index row */
    struct HeapTupleData *index_row_copy;        /* a private copy of the whole index row */
    MemoryContext index_context;                 /* "index info": what follows lives here */
    struct IndexAmRoutine *index_methods;        /* a private copy of the AM's routines */
    Oid *index_families;                         /* operator family of each key column */
    Oid *index_input_types;                      /* operator-class input type of each */
    Oid *index_support_procs;                    /* columns x amsupport; 0 where none */
    struct FunctionLookup *index_support_lookups; /* same shape, filled on first use */
    int16 *index_column_flags;                   /* indoption of each key column */
    Oid *index_collations;                       /* collation of each key column */
    struct varlena **operator_class_options;     /* parsed class options per column, or null */
    struct List *index_expressions;              /* simplified expressions, once asked for */
    struct List *index_predicate;                /* implicitly-ANDed conditions, once asked for */
    Oid *exclusion_operators;                    /* per key column, once asked for */
    Oid *exclusion_functions;
    uint16 *exclusion_strategy_numbers;          /* non-null once the three are computed */
    void *method_cache;                          /* the AM's own cached data */

    Oid toast_override; /* toast table to use instead of its own while rewriting; 0: none */
    bool statistics_enabled; /* survives rebuilds */
} RelationData;

typedef RelationData *Relation;

#define RelationGetRelid(relation) ((relation)->rd_id)
#define RelationGetDescr(relation) ((relation)->rd_att)
#define RelationGetForm(relation) ((relation)->class_row)
#define RelationGetRelationName(relation) (NameStr((relation)->class_row->relname))
#define RelationGetNamespace(relation) ((relation)->class_row->relnamespace)
#define RelationGetNumberOfAttributes(relation) ((relation)->rd_att->attribute_count)
#define RelationIsValid(relation) ((relation) != nullptr)
#define RelationIsMapped(relation)                                 \
    (RELKIND_HAS_STORAGE((relation)->class_row->relkind) &&        \
     (relation)->class_row->relfilenode == InvalidRelFileNumber)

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
