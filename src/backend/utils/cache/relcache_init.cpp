/*
 * relcache_init.cpp
 *    Start-up of the relation cache: the hard-wired entries of the catalogs that building
 *    any entry reads, the critical indexes, the completion of the hard-wired entries from
 *    their real rows, and the init files that let later processes skip all of that.
 *
 * Relies on relcache.cpp for building, entering and freeing entries (relcache_internal.h),
 * on the generated column records of catalog/catalog_columns.dat, on the relation maps for
 * the file numbers of mapped catalogs and on the shared invalidation queue.
 *
 * Invariants:
 * - An init file is only ever written under a temporary name and renamed over the final
 *   name while "RelCacheInit" is held, after the writer has seen every invalidation sent so
 *   far; whoever announces a change to a relation in the files removes them under the same
 *   lock first. So a file that exists under its final name describes committed catalogs.
 * - A file is trusted only whole: every item's length is checked against what the entry
 *   needs before anything is copied, and no entry read from a file reaches the hash until
 *   the whole file has been read and its nailed counts match.
 * - The file holds row images (catalog rows' fixed parts, a stored index row) and the
 *   entry's own scalar fields written one by one, never memory images with pointers.
 */
#include "norvex.h"

#include <ctype.h>
#include <stdio.h>
#include <unistd.h>

#include "access/amapi.h"
#include "access/htup.h"
#include "access/htup_details.h"
#include "access/tableam.h"
#include "catalog/catalog.h"
#include "commands/policy.h"
#include "commands/trigger.h"
#include "catalog/qz_am.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_amproc.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_class.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_conversion.h"
#include "catalog/qz_database.h"
#include "catalog/qz_enum.h"
#include "catalog/qz_index.h"
#include "catalog/qz_language.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_partitioned_table.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_publication.h"
#include "catalog/qz_range.h"
#include "catalog/qz_statistic.h"
#include "catalog/qz_transform.h"
#include "catalog/qz_type.h"
#include "common/relpath.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "utils/syscache.h"

/* One catalog that start-up gives a hard-wired entry. */
typedef struct HardwiredCatalog
{
    const char *name;
    Oid relation_id;
    Oid row_type;
    bool shared;
    int column_count;
    const FormData_qz_attribute *columns;
} HardwiredCatalog;

#include "catalog/catalog_columns.inc"
#include "catalog/catalog_struct_checks.inc"

#define RELCACHE_INIT_FILENAME "qz_internal.init"
#define RELCACHE_INIT_FILEMAGIC 0x573266

#define RECORD_TYPE_OID ((Oid) 2249)
#define HEAP_TABLE_AM_OID ((Oid) 2)
#define HEAP_TABLE_AM_HANDLER_OID ((Oid) 3)
#define QZ_CATALOG_NAMESPACE_OID ((Oid) 11)
#define INDEX_RELATION_ID ((Oid) 2610)

/* The nailed entries a valid file holds. */
#define NUM_CRITICAL_SHARED_RELS 5
#define NUM_CRITICAL_SHARED_INDEXES 6
#define NUM_CRITICAL_LOCAL_RELS 4
#define NUM_CRITICAL_LOCAL_INDEXES 7

/* No relation has more columns than this; a larger count marks a corrupt file. */
#define MAX_INIT_FILE_COLUMNS 1600

typedef struct CriticalIndex
{
    Oid index_id;
    Oid catalog_id;
} CriticalIndex;

static const CriticalIndex critical_local_indexes[NUM_CRITICAL_LOCAL_INDEXES] = {
    {2662, 1259}, {2659, 1249}, {2679, 2610}, {2687, 2616},
    {2655, 2603}, {2693, 2618}, {2701, 2620},
};

static const CriticalIndex critical_shared_indexes[NUM_CRITICAL_SHARED_INDEXES] = {
    {2671, 1262}, {2672, 1262}, {2676, 1260}, {2677, 1260}, {2695, 1261}, {3593, 3592},
};

static TupleDesc class_row_descriptor = nullptr;
static TupleDesc index_row_descriptor = nullptr;

/* ----------------------------------------------------------------
 * Hard-wired entries
 * ----------------------------------------------------------------
 */

/* A descriptor of the columns, with one reference, built in CacheMemoryContext. */
static TupleDesc
descriptor_from_columns(int column_count, const FormData_qz_attribute *columns, Oid row_type)
{
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    TupleDesc desc = CreateTemplateTupleDesc(column_count);
    MemoryContextSwitchTo(old);
    desc->row_type = row_type;
    desc->row_typmod = -1;
    desc->reference_count = 1;
    for (int i = 0; i < column_count; i++) {
        memcpy(TupleDescAttr(desc, i), &columns[i], sizeof(FormData_qz_attribute));
        populate_compact_attribute(desc, i);
    }
    if (column_count > 0)
        desc->compact_attributes[0].cached_offset = 0;
    return desc;
}

TupleDesc
ClassRowDescriptor(void)
{
    if (class_row_descriptor == nullptr) {
        if (CacheMemoryContext == nullptr)
            CreateCacheMemoryContext();
        class_row_descriptor = descriptor_from_columns(
            ROWDESC_NATTS_QZ_CLASS, ROWDESC_COLUMNS_QZ_CLASS, RECORD_TYPE_OID);
    }
    return class_row_descriptor;
}

TupleDesc
IndexRowDescriptor(void)
{
    if (index_row_descriptor == nullptr) {
        if (CacheMemoryContext == nullptr)
            CreateCacheMemoryContext();
        index_row_descriptor = descriptor_from_columns(
            ROWDESC_NATTS_QZ_INDEX, ROWDESC_COLUMNS_QZ_INDEX, RECORD_TYPE_OID);
    }
    return index_row_descriptor;
}

void
formrdesc(const char *relationName, Oid relationReltype, bool isshared, int natts,
          const FormData_qz_attribute *attrs)
{
    Relation relation =
        (Relation) MemoryContextAllocZero(CacheMemoryContext, sizeof(RelationData));
    relation->ref_count = 1;
    relation->is_nailed = true;
    relation->is_own_temp = false;
    relation->owner_proc = INVALID_PROC_NUMBER;

    Form_qz_class row =
        (Form_qz_class) MemoryContextAllocZero(CacheMemoryContext, sizeof(FormData_qz_class));
    namestrcpy(&row->relname, relationName);
    row->relnamespace = QZ_CATALOG_NAMESPACE_OID;
    row->reltype = relationReltype;
    /* relowner stays 0: the completion pass of phase 3 recognises such rows by it. */
    row->relisshared = isshared;
    if (isshared)
        row->reltablespace = GLOBALTABLESPACE_OID;
    row->relpersistence = RELPERSISTENCE_PERMANENT;
    row->relispopulated = true;
    row->relreplident = 'n';
    row->relpages = 0;
    row->reltuples = -1;
    row->relkind = RELKIND_RELATION;
    row->relnatts = (int16) natts;
    row->relam = HEAP_TABLE_AM_OID;
    relation->class_row = row;

    relation->rd_att = descriptor_from_columns(natts, attrs, relationReltype);
    bool has_not_null = false;
    for (int i = 0; i < natts; i++)
        has_not_null |= attrs[i].attnotnull;
    if (has_not_null) {
        TupleConstraints *constr = (TupleConstraints *) MemoryContextAllocZero(
            CacheMemoryContext, sizeof(TupleConstraints));
        constr->has_not_null = true;
        relation->rd_att->constraints = constr;
    }

    relation->rd_id = attrs[0].attrelid;
    row->oid = relation->rd_id;

    /* Hard-wired catalogs are mapped; bootstrap creates them with their OID as file number. */
    row->relfilenode = InvalidRelFileNumber;
    if (IsBootstrapProcessingMode())
        RelationMapUpdateMap(relation->rd_id, relation->rd_id, isshared, true);

    RelationInitLockInfo(relation);
    RelationInitPhysicalAddr(relation);
    relation->method_handler = HEAP_TABLE_AM_HANDLER_OID;
    relation->table_methods = GetHeapamTableAmRoutine();
    row->relhasindex = !IsBootstrapProcessingMode();

    RelationHashInsert(relation, true);
    relation->is_valid = true;
}

void
form_hardwired_entries(bool shared)
{
    for (const HardwiredCatalog &catalog : hardwired_catalogs)
        if (catalog.shared == shared)
            formrdesc(catalog.name, catalog.row_type, catalog.shared, catalog.column_count,
                      catalog.columns);
}

/* ----------------------------------------------------------------
 * Critical indexes
 * ----------------------------------------------------------------
 */

static void
load_critical_index(Oid indexoid, Oid heapoid)
{
    /* Catalog before index, as every other path locks them. */
    LockRelationOid(heapoid, AccessShareLock);
    LockRelationOid(indexoid, AccessShareLock);
    Relation index = RelationBuildDesc(indexoid, true);
    if (index == nullptr)
        ereport(PANIC, errcode(ERRCODE_DATA_CORRUPTED),
                errmsg_internal("could not open critical system index %u", indexoid));
    index->is_nailed = true;
    index->ref_count = 1;
    UnlockRelationOid(indexoid, AccessShareLock);
    UnlockRelationOid(heapoid, AccessShareLock);
    (void) RelationGetIndexAttOptions(index, false);
}

/* ----------------------------------------------------------------
 * Start-up phases
 * ----------------------------------------------------------------
 */

void
RelationCacheInitialize(void)
{
    if (CacheMemoryContext == nullptr)
        CreateCacheMemoryContext();
    create_relation_hash();
    RelationMapInitialize();
}

void
RelationCacheInitializePhase2(void)
{
    RelationMapInitializePhase2();

    /* Bootstrap creates the shared catalogs itself. */
    if (IsBootstrapProcessingMode())
        return;

    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    if (!load_relcache_init_file(true))
        form_hardwired_entries(true);
    MemoryContextSwitchTo(old);
}

/*
 * Completes one entry whose class row or derived data start-up could not have read yet.
 * Returns whether it did anything (it may then have added entries to the hash).
 */
static bool
complete_entry(Relation relation)
{
    bool changed = false;

    if (relation->class_row->relowner == InvalidOid) {
        /* Still a hard-wired row: take the real one. */
        HeapTuple tuple =
            SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(RelationGetRelid(relation)));
        if (tuple == nullptr)
            ereport(FATAL, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg_internal("cache lookup failed for relation %u",
                                    RelationGetRelid(relation)));
        memcpy(relation->class_row, GETSTRUCT(tuple), sizeof(FormData_qz_class));
        if (relation->storage_options != nullptr) {
            pfree(relation->storage_options);
            relation->storage_options = nullptr;
        }
        RelationLoadOptions(relation, tuple);
        ReleaseSysCache(tuple);
        if (relation->class_row->relowner == InvalidOid)
            elog(ERROR, "invalid relowner in qz_class entry for \"%s\"",
                 RelationGetRelationName(relation));
        changed = true;
    }

    /* Rules, triggers and policies that an entry built before its catalogs could not load. */
    if (relation->class_row->relhasrules && relation->rule_set == nullptr) {
        /*
         * The loader hangs its context on the entry before reading the rows; this entry
         * outlives a failed load, so a half-filled context must not stay behind on it.
         */
        QZ_TRY();
        {
            RelationLoadRules(relation);
        }
        QZ_FINALLY();
        {
            if (relation->rule_set == nullptr && relation->rule_set_context != nullptr) {
                MemoryContextDelete(relation->rule_set_context);
                relation->rule_set_context = nullptr;
            }
        }
        QZ_END_TRY();
        if (relation->rule_set == nullptr)
            relation->class_row->relhasrules = false;
        changed = true;
    }
    if (relation->class_row->relhastriggers && relation->trigger_set == nullptr) {
        RelationBuildTriggers(relation);
        if (relation->trigger_set == nullptr)
            relation->class_row->relhastriggers = false;
        changed = true;
    }
    if (relation->class_row->relrowsecurity && relation->policy_set == nullptr) {
        RelationBuildRowSecurity(relation);
        changed = true;
    }

    char relkind = relation->class_row->relkind;
    if (relation->table_methods == nullptr &&
        (RELKIND_HAS_TABLE_AM(relkind) || relkind == RELKIND_SEQUENCE)) {
        RelationInitTableAccessMethod(relation);
        changed = true;
    }
    return changed;
}

void
RelationCacheInitializePhase3(void)
{
    bool need_new_files = !criticalSharedRelcachesBuilt;

    RelationMapInitializePhase3();

    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    if (IsBootstrapProcessingMode() || !load_relcache_init_file(false)) {
        need_new_files = true;
        form_hardwired_entries(false);
    }
    MemoryContextSwitchTo(old);

    if (IsBootstrapProcessingMode())
        return;

    if (!criticalRelcachesBuilt) {
        for (const CriticalIndex &critical : critical_local_indexes)
            load_critical_index(critical.index_id, critical.catalog_id);
        criticalRelcachesBuilt = true;
    }
    if (!criticalSharedRelcachesBuilt) {
        for (const CriticalIndex &critical : critical_shared_indexes)
            load_critical_index(critical.index_id, critical.catalog_id);
        criticalSharedRelcachesBuilt = true;
    }

    /*
     * Completing an entry reads catalogs, which may add entries to the hash: after any
     * change the scan starts over, and it ends with a full pass that changed nothing.
     */
    HashScanStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelIdCacheEnt *element;
    while ((element = (RelIdCacheEnt *) hash_seq_search(&status)) != nullptr) {
        Relation relation = element->reldesc;
        RelationIncrementReferenceCount(relation);
        bool changed = complete_entry(relation);
        RelationDecrementReferenceCount(relation);
        if (changed) {
            hash_seq_term(&status);
            hash_seq_init(&status, RelationIdCache);
        }
    }

    if (need_new_files) {
        /* The entries of every catalog cache's catalog and index go into the files too. */
        InitCatalogCachePhase2();
        write_relcache_init_file(true);
        write_relcache_init_file(false);
    }
}

/* ----------------------------------------------------------------
 * The init file
 * ----------------------------------------------------------------
 */

/*
 * The scalar fields of an entry that the file keeps, written one by one in this order: the
 * process owning a temporary relation (4 bytes), own-temporary, nailed and valid flags (one
 * byte each), relation OID, access-method handler and toast override (4 bytes each), the
 * statistics flag (one byte).
 */
#define ENTRY_ITEM_SIZE (4 + 1 + 1 + 1 + 4 + 4 + 4 + 1)

static void
pack_entry_item(Relation relation, char *buffer)
{
    char *p = buffer;
    int32 owner = relation->owner_proc;
    memcpy(p, &owner, 4), p += 4;
    *p++ = relation->is_own_temp ? 1 : 0;
    *p++ = relation->is_nailed ? 1 : 0;
    *p++ = relation->is_valid ? 1 : 0;
    memcpy(p, &relation->rd_id, 4), p += 4;
    memcpy(p, &relation->method_handler, 4), p += 4;
    memcpy(p, &relation->toast_override, 4), p += 4;
    *p++ = relation->statistics_enabled ? 1 : 0;
    Assert(p - buffer == ENTRY_ITEM_SIZE);
}

static void
unpack_entry_item(const char *buffer, Relation relation)
{
    const char *p = buffer;
    int32 owner;
    memcpy(&owner, p, 4), p += 4;
    relation->owner_proc = owner;
    relation->is_own_temp = *p++ != 0;
    relation->is_nailed = *p++ != 0;
    relation->is_valid = *p++ != 0;
    memcpy(&relation->rd_id, p, 4), p += 4;
    memcpy(&relation->method_handler, p, 4), p += 4;
    memcpy(&relation->toast_override, p, 4), p += 4;
    relation->statistics_enabled = *p++ != 0;
}

static void
init_file_name(char *path, size_t size, bool shared, bool temporary)
{
    if (shared) {
        if (temporary)
            qz_snprintf(path, size, "global/%s.%d", RELCACHE_INIT_FILENAME, MyProcPid);
        else
            qz_snprintf(path, size, "global/%s", RELCACHE_INIT_FILENAME);
    } else {
        if (temporary)
            qz_snprintf(path, size, "%s/%s.%d", DatabasePath, RELCACHE_INIT_FILENAME,
                        MyProcPid);
        else
            qz_snprintf(path, size, "%s/%s", DatabasePath, RELCACHE_INIT_FILENAME);
    }
}

/* Reads exactly size bytes; false on a short read. */
static bool
read_exact(FILE *file, void *buffer, size_t size)
{
    return size == 0 || fread(buffer, 1, size, file) == size;
}

/* Reads one item's length word; false on a short read. */
static bool
read_length(FILE *file, uint64 *length)
{
    return read_exact(file, length, sizeof(uint64));
}

/* Reads an item whose length must be exactly size; false on any other length. */
static bool
read_fixed_item(FILE *file, void *buffer, size_t size)
{
    uint64 length;
    return read_length(file, &length) && length == size && read_exact(file, buffer, size);
}

/* Reads an item that is null or a variable-length value of its own stated length. */
static bool
read_varlena_item(FILE *file, MemoryContext context, struct varlena **value)
{
    uint64 length;
    *value = nullptr;
    if (!read_length(file, &length))
        return false;
    if (length == 0)
        return true;
    if (length < VARHDRSZ || length > MEMCTX_MAX_ALLOC_SIZE)
        return false;
    struct varlena *copy = (struct varlena *) MemoryContextAlloc(context, length);
    if (!read_exact(file, copy, length) || VARSIZE(copy) != length) {
        pfree(copy);
        return false;
    }
    *value = copy;
    return true;
}

/* Frees what load_relcache_init_file allocated for an entry it then rejected. */
static void
free_loaded_entry(Relation relation)
{
    if (relation->rd_att != nullptr) {
        if (relation->rd_att->constraints != nullptr)
            pfree(relation->rd_att->constraints);
        pfree(relation->rd_att);
    }
    if (relation->class_row != nullptr)
        pfree(relation->class_row);
    if (relation->storage_options != nullptr)
        pfree(relation->storage_options);
    if (relation->index_row_copy != nullptr)
        pfree(relation->index_row_copy);
    if (relation->index_context != nullptr)
        MemoryContextDelete(relation->index_context);
    pfree(relation);
}

/*
 * Reads the index part of a record (items 5 to 11). The sizes of the later items follow
 * from the row and the access method, so each is checked before it is read.
 */
static bool
read_index_items(FILE *file, Relation relation)
{
    uint64 length;
    if (!read_length(file, &length))
        return false;
    if (length < SizeofHeapTupleHeader || length > MEMCTX_MAX_ALLOC_SIZE)
        return false;
    HeapTuple tuple = (HeapTuple) MemoryContextAllocZero(CacheMemoryContext,
                                                         HEAPTUPLESIZE + length);
    relation->index_row_copy = tuple;
    tuple->len = (uint32) length;
    tuple->table_oid = INDEX_RELATION_ID;
    tuple->data = (HeapTupleHeader) ((char *) tuple + HEAPTUPLESIZE);
    if (!read_exact(file, tuple->data, length))
        return false;
    /* The fixed part, up to the key vector's header, must lie inside the row. */
    uint32 data_offset = tuple->data->hoff;
    if (data_offset > length ||
        length - data_offset < offsetof(FormData_qz_index, indkey) + offsetof(int2vector, values))
        return false;
    relation->index_row = (Form_qz_index) GETSTRUCT(tuple);

    int natts = relation->index_row->indnatts;
    int nkeys = relation->index_row->indnkeyatts;
    if (natts != relation->class_row->relnatts || nkeys <= 0 || nkeys > natts)
        return false;

    relation->index_context =
        AllocSetContextCreate(CacheMemoryContext, "index info", MEMCTX_SIZES_SMALL);
    MemoryContextSetIdentifier(
        relation->index_context,
        MemoryContextStrdup(relation->index_context, RelationGetRelationName(relation)));
    MemoryContext context = relation->index_context;

    IndexAmRoutine *methods = GetIndexAmRoutine(relation->method_handler);
    relation->index_methods = (IndexAmRoutine *) MemoryContextAlloc(context,
                                                                    sizeof(IndexAmRoutine));
    memcpy(relation->index_methods, methods, sizeof(IndexAmRoutine));
    pfree(methods);
    int nsupport = relation->index_methods->amsupport;

    relation->index_families = (Oid *) MemoryContextAlloc(context, nkeys * sizeof(Oid));
    relation->index_input_types = (Oid *) MemoryContextAlloc(context, nkeys * sizeof(Oid));
    relation->index_collations = (Oid *) MemoryContextAlloc(context, nkeys * sizeof(Oid));
    relation->index_column_flags = (int16 *) MemoryContextAlloc(context, nkeys * sizeof(int16));
    if (nsupport > 0) {
        relation->index_support_procs =
            (Oid *) MemoryContextAlloc(context, natts * nsupport * sizeof(Oid));
        relation->index_support_lookups = (FunctionLookup *) MemoryContextAllocZero(
            context, natts * nsupport * sizeof(FunctionLookup));
    }
    if (!read_fixed_item(file, relation->index_families, nkeys * sizeof(Oid)) ||
        !read_fixed_item(file, relation->index_input_types, nkeys * sizeof(Oid)) ||
        !read_fixed_item(file, relation->index_support_procs,
                         (size_t) natts * nsupport * sizeof(Oid)) ||
        !read_fixed_item(file, relation->index_collations, nkeys * sizeof(Oid)) ||
        !read_fixed_item(file, relation->index_column_flags, nkeys * sizeof(int16)))
        return false;

    relation->operator_class_options =
        (struct varlena **) MemoryContextAllocZero(context, natts * sizeof(struct varlena *));
    for (int i = 0; i < natts; i++)
        if (!read_varlena_item(file, context, &relation->operator_class_options[i]))
            return false;
    return true;
}

/*
 * Reads one record into a new entry; false when the record is short or inconsistent (the
 * entry, stored in *entry as far as it got, is then the caller's to free).
 */
static bool
read_relation_record(FILE *file, Relation *entry)
{
    Relation relation =
        (Relation) MemoryContextAllocZero(CacheMemoryContext, sizeof(RelationData));
    *entry = relation;

    char image[ENTRY_ITEM_SIZE];
    if (!read_fixed_item(file, image, sizeof(image)))
        return false;
    unpack_entry_item(image, relation);

    relation->class_row =
        (Form_qz_class) MemoryContextAlloc(CacheMemoryContext, sizeof(FormData_qz_class));
    if (!read_fixed_item(file, relation->class_row, sizeof(FormData_qz_class)))
        return false;
    Form_qz_class row = relation->class_row;
    if (row->oid != relation->rd_id || row->relnatts < 0 ||
        row->relnatts > MAX_INIT_FILE_COLUMNS)
        return false;

    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    relation->rd_att = CreateTemplateTupleDesc(row->relnatts);
    MemoryContextSwitchTo(old);
    TupleDesc desc = relation->rd_att;
    desc->row_type = row->reltype != InvalidOid ? row->reltype : RECORD_TYPE_OID;
    desc->row_typmod = -1;
    desc->reference_count = 1;
    bool has_not_null = false;
    for (int i = 0; i < row->relnatts; i++) {
        if (!read_fixed_item(file, TupleDescAttr(desc, i), sizeof(FormData_qz_attribute)))
            return false;
        populate_compact_attribute(desc, i);
        has_not_null |= TupleDescAttr(desc, i)->attnotnull;
    }
    if (row->relnatts > 0)
        desc->compact_attributes[0].cached_offset = 0;
    if (has_not_null) {
        TupleConstraints *constr = (TupleConstraints *) MemoryContextAllocZero(
            CacheMemoryContext, sizeof(TupleConstraints));
        constr->has_not_null = true;
        desc->constraints = constr;
    }

    if (!read_varlena_item(file, CacheMemoryContext, &relation->storage_options))
        return false;

    if (row->relkind == RELKIND_INDEX) {
        if (!read_index_items(file, relation))
            return false;
    } else if (RELKIND_HAS_TABLE_AM(row->relkind) || row->relkind == RELKIND_SEQUENCE) {
        RelationInitTableAccessMethod(relation);
    }

    /* Everything the file does not hold is recomputed or starts empty. */
    relation->ref_count = relation->is_nailed ? 1 : 0;
    RelationInitLockInfo(relation);
    RelationInitPhysicalAddr(relation);
    return true;
}

bool
load_relcache_init_file(bool shared)
{
    char path[MAXQZPATH];
    init_file_name(path, sizeof(path), shared, false);

    FILE *file = AllocateFile(path, "rb");
    if (file == nullptr)
        return false;

    int capacity = 100;
    int count = 0;
    Relation *entries = (Relation *) palloc(capacity * sizeof(Relation));
    int nailed_relations = 0;
    int nailed_indexes = 0;
    bool accepted = false;

    uint32 magic;
    if (read_exact(file, &magic, sizeof(magic)) && magic == RELCACHE_INIT_FILEMAGIC) {
        for (;;) {
            /* The file ends cleanly where no byte at all follows a record. */
            int next = getc(file);
            if (next == EOF) {
                accepted = !ferror(file);
                break;
            }
            ungetc(next, file);
            if (count == capacity) {
                capacity *= 2;
                entries = (Relation *) repalloc(entries, capacity * sizeof(Relation));
            }
            Relation relation = nullptr;
            bool complete = read_relation_record(file, &relation);
            entries[count++] = relation;
            if (!complete)
                break;
            if (relation->class_row->relkind == RELKIND_INDEX) {
                if (relation->is_nailed)
                    nailed_indexes++;
            } else if (relation->is_nailed) {
                nailed_relations++;
            }
        }
    }

    if (accepted) {
        int expected_relations = shared ? NUM_CRITICAL_SHARED_RELS : NUM_CRITICAL_LOCAL_RELS;
        int expected_indexes = shared ? NUM_CRITICAL_SHARED_INDEXES : NUM_CRITICAL_LOCAL_INDEXES;
        if (nailed_relations != expected_relations || nailed_indexes != expected_indexes) {
            if (shared)
                elog(WARNING,
                     "found %d nailed shared rels and %d nailed shared indexes in init file, "
                     "but expected %d and %d respectively",
                     nailed_relations, nailed_indexes, expected_relations, expected_indexes);
            else
                elog(WARNING,
                     "found %d nailed rels and %d nailed indexes in init file, but expected %d "
                     "and %d respectively",
                     nailed_relations, nailed_indexes, expected_relations, expected_indexes);
            accepted = false;
        }
    }

    if (!accepted) {
        for (int i = 0; i < count; i++)
            free_loaded_entry(entries[i]);
        pfree(entries);
        FreeFile(file);
        return false;
    }

    for (int i = 0; i < count; i++)
        RelationHashInsert(entries[i], true);
    pfree(entries);
    FreeFile(file);

    if (shared)
        criticalSharedRelcachesBuilt = true;
    else
        criticalRelcachesBuilt = true;
    return true;
}

static void
write_item(FILE *file, const void *data, uint64 length)
{
    if (fwrite(&length, 1, sizeof(length), file) != sizeof(length))
        ereport(FATAL, errcode_for_file_access(), errmsg_internal("could not write init file: %m"));
    if (length > 0 && fwrite(data, 1, length, file) != length)
        ereport(FATAL, errcode_for_file_access(), errmsg_internal("could not write init file: %m"));
}

static void
write_varlena_item(FILE *file, const struct varlena *value)
{
    write_item(file, value, value != nullptr ? VARSIZE(value) : 0);
}

static void
write_relation_record(FILE *file, Relation relation)
{
    char image[ENTRY_ITEM_SIZE];
    pack_entry_item(relation, image);
    write_item(file, image, sizeof(image));
    write_item(file, relation->class_row, sizeof(FormData_qz_class));

    int natts = relation->class_row->relnatts;
    for (int i = 0; i < natts; i++)
        write_item(file, TupleDescAttr(relation->rd_att, i), sizeof(FormData_qz_attribute));
    write_varlena_item(file, relation->storage_options);

    if (relation->class_row->relkind != RELKIND_INDEX)
        return;
    HeapTuple tuple = relation->index_row_copy;
    write_item(file, tuple->data, tuple->len);
    int nkeys = relation->index_row->indnkeyatts;
    int nsupport = relation->index_methods->amsupport;
    write_item(file, relation->index_families, nkeys * sizeof(Oid));
    write_item(file, relation->index_input_types, nkeys * sizeof(Oid));
    write_item(file, relation->index_support_procs, (uint64) natts * nsupport * sizeof(Oid));
    write_item(file, relation->index_collations, nkeys * sizeof(Oid));
    write_item(file, relation->index_column_flags, nkeys * sizeof(int16));

    /* As computed so far: computing them now would read catalogs in the middle of the scan. */
    for (int i = 0; i < natts; i++)
        write_varlena_item(file, relation->operator_class_options != nullptr
                                     ? relation->operator_class_options[i]
                                     : nullptr);
}

/* Whether the entry belongs in the shared file or, when not shared, the database's file. */
static bool
belongs_in_file(Relation relation, bool shared)
{
    if (shared)
        return relation->class_row->relisshared;
    return !relation->class_row->relisshared &&
           (relation->is_nailed || RelationIdIsInInitFile(RelationGetRelid(relation)));
}

void
write_relcache_init_file(bool shared)
{
    /* An entry may already be stale; a later process writes the file. */
    if (RelationCacheInvalidationsReceived() != 0)
        return;

    char final_name[MAXQZPATH];
    char temporary_name[MAXQZPATH];
    init_file_name(final_name, sizeof(final_name), shared, false);
    init_file_name(temporary_name, sizeof(temporary_name), shared, true);

    unlink(temporary_name);
    FILE *file = AllocateFile(temporary_name, "wb");
    if (file == nullptr) {
        ereport(WARNING, errcode_for_file_access(),
                errmsg("could not create relation-cache initialization file \"%s\": %m",
                       temporary_name),
                errdetail("Continuing anyway, but there's something wrong."));
        return;
    }

    uint32 magic = RELCACHE_INIT_FILEMAGIC;
    if (fwrite(&magic, 1, sizeof(magic), file) != sizeof(magic))
        ereport(FATAL, errcode_for_file_access(), errmsg_internal("could not write init file: %m"));

    HashScanStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelIdCacheEnt *element;
    while ((element = (RelIdCacheEnt *) hash_seq_search(&status)) != nullptr)
        if (belongs_in_file(element->reldesc, shared))
            write_relation_record(file, element->reldesc);

    if (FreeFile(file) != 0)
        ereport(FATAL, errcode_for_file_access(), errmsg_internal("could not write init file: %m"));

    /*
     * Whoever removes the files before announcing a change holds the lock: under it either
     * we have seen the change (and drop our file) or our rename comes before the removal.
     */
    LWLockAcquire(RelCacheInitLock, LWMODE_EXCLUSIVE);
    AcceptInvalidationMessages();
    if (RelationCacheInvalidationsReceived() != 0 || rename(temporary_name, final_name) != 0)
        unlink(temporary_name);
    LWLockRelease(RelCacheInitLock);
}

bool
RelationIdIsInInitFile(Oid relationId)
{
    if (relationId == 2671 || relationId == 2701 || relationId == 3592 || relationId == 3593)
        return true;
    return RelationSupportsSysCache(relationId);
}

static void
unlink_initfile(const char *initfilename, int elevel)
{
    if (unlink(initfilename) < 0 && errno != ENOENT)
        ereport(elevel, errcode_for_file_access(),
                errmsg("could not remove cache file \"%s\": %m", initfilename));
}

void
RelationCacheInitFilePreInvalidate(void)
{
    char localinitfname[MAXQZPATH];
    char sharedinitfname[MAXQZPATH];

    if (DatabasePath != nullptr)
        init_file_name(localinitfname, sizeof(localinitfname), false, false);
    init_file_name(sharedinitfname, sizeof(sharedinitfname), true, false);

    /* Held until the messages are in the queue: a writer then sees them or loses its file. */
    LWLockAcquire(RelCacheInitLock, LWMODE_EXCLUSIVE);
    if (DatabasePath != nullptr)
        unlink_initfile(localinitfname, ERROR);
    unlink_initfile(sharedinitfname, ERROR);
}

void
RelationCacheInitFilePostInvalidate(void)
{
    LWLockRelease(RelCacheInitLock);
}

static bool
all_digits(const char *name)
{
    if (*name == '\0')
        return false;
    for (const char *p = name; *p; p++)
        if (!isdigit((unsigned char) *p))
            return false;
    return true;
}

static void
remove_init_files_in(const char *tblspcpath)
{
    DIR *dir = AllocateDir(tblspcpath);
    struct dirent *de;
    while ((de = ReadDirExtended(dir, tblspcpath, LOG)) != nullptr) {
        if (!all_digits(de->d_name))
            continue;
        char initfilename[MAXQZPATH * 2];
        qz_snprintf(initfilename, sizeof(initfilename), "%s/%s/%s", tblspcpath, de->d_name,
                    RELCACHE_INIT_FILENAME);
        unlink_initfile(initfilename, LOG);
    }
    FreeDir(dir);
}

void
RelationCacheInitFileRemove(void)
{
    char path[MAXQZPATH * 2];

    qz_snprintf(path, sizeof(path), "global/%s", RELCACHE_INIT_FILENAME);
    unlink_initfile(path, LOG);

    remove_init_files_in("base");

    DIR *dir = AllocateDir("qz_tblspc");
    struct dirent *de;
    while ((de = ReadDirExtended(dir, "qz_tblspc", LOG)) != nullptr) {
        if (!all_digits(de->d_name))
            continue;
        qz_snprintf(path, sizeof(path), "%s/%s/%s", "qz_tblspc", de->d_name,
                    TABLESPACE_VERSION_DIRECTORY);
        remove_init_files_in(path);
    }
    FreeDir(dir);
}
