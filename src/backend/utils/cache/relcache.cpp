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
 * PLACEHOLDER for the index column sets: computed on each call from the hand-built index
 * entries (no expression or predicate columns, no replica identity index), not cached.
 */
#include "norvex.h"

#include "access/amapi.h"
#include "access/htup_details.h"
#include "access/xlog.h"
#include "catalog/storage.h"
#include "nodes/bitmapset.h"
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

Bitmapset *
RelationGetIndexAttrBitmap(Relation relation, IndexAttrBitmapKind kind)
{
    Bitmapset *columns = nullptr;
    ListCell *cell;

    foreach (cell, relation->index_oids) {
        Relation index = RelationIdGetRelation(lfirst_oid(cell));
        if (index == nullptr)
            continue;
        const FormData_qz_index *row = index->index_row;
        bool summarizing = index->index_methods != nullptr && index->index_methods->amsummarizing;
        bool wanted;
        switch (kind) {
        case INDEX_ATTR_BITMAP_KEY:
            wanted = row->indisunique && row->indimmediate;
            break;
        case INDEX_ATTR_BITMAP_PRIMARY_KEY:
            wanted = row->indisprimary;
            break;
        case INDEX_ATTR_BITMAP_IDENTITY_KEY:
            wanted = row->indisreplident;
            break;
        case INDEX_ATTR_BITMAP_HOT_BLOCKING:
            wanted = !summarizing;
            break;
        default:
            wanted = summarizing;
            break;
        }
        if (wanted) {
            int count = kind == INDEX_ATTR_BITMAP_HOT_BLOCKING || kind == INDEX_ATTR_BITMAP_SUMMARIZED
                            ? row->indnatts
                            : row->indnkeyatts;
            for (int i = 0; i < count; i++) {
                if (row->indkey.values[i] != 0)
                    columns = bms_add_member(
                        columns, row->indkey.values[i] - FirstLowInvalidHeapAttributeNumber);
            }
        }
        RelationClose(index);
    }
    return columns;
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
