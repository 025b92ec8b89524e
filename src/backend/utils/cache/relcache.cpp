/*
 * relcache.cpp
 *    The relation cache.
 *
 * PLACEHOLDER until the catalog caches exist: there is no catalog to describe, so each
 * start-up phase has nothing to load and the cache holds only the entries tests add by hand
 * (placeholder_relcache_add), in a fixed table of this process. Reference counts are kept
 * in the entries but not registered with resource owners. Hand-built entries are not derived
 * from catalog rows, so invalidation leaves them as they are; there is no init file.
 * PLACEHOLDER for what the transaction manager calls: entries keep no per-transaction state
 * yet.
 * PLACEHOLDER for the entries of new relations (RelationBuildLocalRelation): built from the
 * caller's facts and kept in the same table as the hand-built ones, with no index list; an
 * index entry gets its access method's routines and nothing read from the operator classes
 * (RelationInitIndexAccessInfo).
 */
#include "norvex.h"

#include "access/amapi.h"
#include "access/tableam.h"
#include "access/xact.h"
#include "fmgr.h"
#include "access/xlog.h"
#include "catalog/catalog.h"
#include "miscadmin.h"
#include "catalog/storage.h"
#include "storage/proc.h"
#include "utils/builtins.h"
#include "nodes/qz_list.h"
#include "utils/datum.h"
#include "utils/guc_vars.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"

#define PLACEHOLDER_RELATIONS 64

bool criticalRelcachesBuilt = false;
bool criticalSharedRelcachesBuilt = false;

static Relation placeholder_relations[PLACEHOLDER_RELATIONS];
static int placeholder_relation_count = 0;

void
RelationCacheInitialize(void)
{
}

void
RelationCacheInitializePhase2(void)
{
}

void
RelationCacheInitializePhase3(void)
{
}

static Relation *
find_entry(Oid relation_id)
{
    for (int i = 0; i < placeholder_relation_count; i++)
        if (placeholder_relations[i]->rd_id == relation_id)
            return &placeholder_relations[i];
    return nullptr;
}

void
placeholder_relcache_add(Relation relation)
{
    Relation *slot = find_entry(relation->rd_id);
    if (slot == nullptr) {
        if (placeholder_relation_count >= PLACEHOLDER_RELATIONS)
            elog(ERROR, "too many placeholder relation-cache entries");
        slot = &placeholder_relations[placeholder_relation_count++];
    }
    *slot = relation;
    placeholder_catalog_add_relation(relation->rd_id, NameStr(relation->class_row->relname),
                                     relation->class_row->reltype);
}

void
placeholder_relcache_clear(void)
{
    placeholder_relation_count = 0;
}

void
placeholder_relcache_remove(Oid relation_id)
{
    Relation *slot = find_entry(relation_id);
    if (slot == nullptr)
        return;
    *slot = placeholder_relations[--placeholder_relation_count];
}

Relation
RelationIdGetRelation(Oid relation_id)
{
    Relation *slot = find_entry(relation_id);
    if (slot == nullptr)
        return nullptr;
    RelationIncrementReferenceCount(*slot);
    return *slot;
}

void
RelationIncrementReferenceCount(Relation relation)
{
    relation->ref_count++;
}

void
RelationDecrementReferenceCount(Relation relation)
{
    Assert(relation->ref_count > 0);
    relation->ref_count--;
}

void
RelationClose(Relation relation)
{
    RelationDecrementReferenceCount(relation);
}

List *
RelationGetIndexList(Relation relation)
{
    return list_copy(relation->index_oids);
}

struct varlena **
RelationGetIndexAttOptions(Relation relation, bool copy)
{
    int count = IndexRelationGetNumberOfAttributes(relation);
    struct varlena **options = (struct varlena **) palloc0(count * sizeof(struct varlena *));

    if (relation->operator_class_options != nullptr)
        for (int i = 0; i < count; i++) {
            struct varlena *option = relation->operator_class_options[i];
            if (option != nullptr && copy)
                option = (struct varlena *) DatumGetPointer(
                    datumCopy(PointerGetDatum(option), false, -1));
            options[i] = option;
        }
    return options;
}

/* No init file is ever written yet, so there is none to remove. */
void
RelationCacheInitFileRemove(void)
{
}

int
errtableconstraint(Relation relation, const char *constraint_name)
{
    char *schema = get_namespace_name(RelationGetNamespace(relation));
    if (schema != nullptr)
        err_generic_string(QZ_DIAG_SCHEMA_NAME, schema);
    err_generic_string(QZ_DIAG_TABLE_NAME, RelationGetRelationName(relation));
    err_generic_string(QZ_DIAG_CONSTRAINT_NAME, constraint_name);
    return 0;
}

bool
RelationNeedsWAL(Relation relation)
{
    if (relation->class_row->relpersistence != RELPERSISTENCE_PERMANENT)
        return false;
    if (wal_level > WAL_LEVEL_MINIMAL)
        return true;
    return relation->rd_createSubid == 0 && !RelFileLocatorSkippingWAL(relation->locator);
}
void
AtEOXact_RelationCache(bool isCommit)
{
}

void
RelationCacheInvalidateEntry(Oid relation_id)
{
}

void
RelationCacheInvalidate(bool debug_discard)
{
}

bool
RelationIdIsInInitFile(Oid relation_id)
{
    return false;
}

void
RelationCacheInitFilePreInvalidate(void)
{
}

void
RelationCacheInitFilePostInvalidate(void)
{
}

Relation
RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc, Oid relid,
                           Oid accessmtd, RelFileNumber relfilenumber, Oid reltablespace,
                           bool shared_relation, bool mapped_relation, char relpersistence,
                           char relkind)
{
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    Relation rel = (Relation) palloc0(sizeof(RelationData));
    rel->rd_id = relid;
    rel->rd_att = CreateTupleDescCopy(tupDesc);
    rel->rd_att->row_type = tupDesc->row_type;
    for (int i = 0; i < tupDesc->attribute_count; i++) {
        TupleDescAttr(rel->rd_att, i)->attnotnull = TupleDescAttr(tupDesc, i)->attnotnull;
        TupleDescAttr(rel->rd_att, i)->attrelid = relid;
    }
    rel->class_row = (FormData_qz_class *) palloc0(sizeof(FormData_qz_class));
    FormData_qz_class *row = rel->class_row;
    row->oid = relid;
    namestrcpy(&row->relname, relname);
    row->relnamespace = relnamespace;
    row->relkind = relkind;
    row->relnatts = (int16) tupDesc->attribute_count;
    row->relam = accessmtd;
    row->relisshared = shared_relation;
    row->relpersistence = relpersistence;
    row->relpages = 0;
    row->reltuples = -1;
    row->relispopulated = relkind != RELKIND_MATVIEW;
    row->relreplident = IsCatalogNamespace(relnamespace) ? 'n' : 'd';
    row->reltablespace = reltablespace;
    row->relfilenode = mapped_relation ? InvalidOid : relfilenumber;
    rel->lock_identity.relId = relid;
    rel->lock_identity.dbId = shared_relation ? InvalidOid : MyDatabaseId;
    rel->owner_proc = relpersistence == RELPERSISTENCE_TEMP ? MyProcNumber : INVALID_PROC_NUMBER;
    rel->locator.spcOid = OidIsValid(reltablespace) ? reltablespace : MyDatabaseTableSpace;
    rel->locator.dbOid = shared_relation ? InvalidOid : MyDatabaseId;
    rel->locator.relNumber = relfilenumber;
    rel->index_oids_valid = true;
    rel->rd_createSubid = GetCurrentSubTransactionId();
    if (RELKIND_HAS_TABLE_AM(relkind) || relkind == RELKIND_SEQUENCE)
        rel->table_methods = GetHeapamTableAmRoutine();
    MemoryContextSwitchTo(old);

    placeholder_relcache_add(rel);
    RelationIncrementReferenceCount(rel);
    return rel;
}

void
RelationInitIndexAccessInfo(Relation relation)
{
    IndexAmRoutine *methods = GetIndexAmRoutineByAmId(relation->class_row->relam, false);
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    relation->index_methods = (IndexAmRoutine *) palloc(sizeof(IndexAmRoutine));
    memcpy(relation->index_methods, methods, sizeof(IndexAmRoutine));
    relation->index_context = TopMemoryContext;
    int count = RelationGetNumberOfAttributes(relation);
    int support = Max(count * methods->amsupport, 1);
    relation->index_support_procs = (Oid *) palloc0(support * sizeof(Oid));
    relation->index_support_lookups = (FunctionLookup *) palloc0(support * sizeof(FunctionLookup));
    MemoryContextSwitchTo(old);
}
