/*
 * partdesc.cpp
 *    Partition descriptors: which partitions a partitioned table has, in canonical order,
 *    with which bounds; and partition directories, the per-query cache on top of them.
 *
 * A descriptor is built lazily from the catalogs and cached in the relation-cache entry
 * until the entry is invalidated. A table with a partition pending detach may need two: one
 * with that partition and one without it for snapshots that already see the detach; both
 * are cached, the second together with the detaching transaction's id.
 *
 * A descriptor is built in its own context under the current transaction's context and
 * moved under CacheMemoryContext only once complete, so an ERROR during the build leaves
 * the entry as it was and the partial work goes with the transaction. A descriptor replaced
 * by a newer build stays allocated (its context becomes a child of the new one) because a
 * partition directory may still hand it out.
 *
 * No locks are taken on the partitions: the caller holds the lock on the partitioned table.
 * Consistency with concurrent attach and detach rests on the one catalog snapshot of the
 * children scan, the direct qz_class read when a bound is not yet in the cache, one restart
 * after processing invalidation messages, and the visibility test of the detach.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/partition.h"
#include "catalog/qz_class.h"
#include "catalog/qz_inherits.h"
#include "nodes/qz_list.h"
#include "partitioning/partdesc.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* Columns of qz_class read here beyond its fixed part. */
#define PARTDESC_CLASS_OID_COLUMN 1
#define PARTDESC_CLASS_RELPARTBOUND_COLUMN 34

typedef struct PartitionDirectoryData
{
    MemoryContext context;
    DynamicHashTable *table;
    bool omit_detached;
} PartitionDirectoryData;

typedef struct PartitionDirectoryEntry
{
    Oid relation_id; /* hash key */
    Relation relation;
    PartitionDesc descriptor;
} PartitionDirectoryEntry;

static PartitionDesc RelationBuildPartitionDesc(Relation rel, bool omit_detached);

PartitionDesc
RelationGetPartitionDesc(Relation rel, bool omit_detached)
{
    Assert(RelationGetForm(rel)->relkind == RELKIND_PARTITIONED_TABLE);

    /*
     * Without an active snapshot there is nobody to hide a detaching partition from, so the
     * full descriptor serves every caller.
     */
    PartitionDesc full = rel->partition_descriptor;
    if (full != nullptr && (!full->has_detached || !omit_detached || !ActiveSnapshotSet()))
        return full;

    /* The descriptor without the detaching partition holds while its detach is visible. */
    if (omit_detached && rel->partition_descriptor_no_detached != nullptr && ActiveSnapshotSet()) {
        Assert(TransactionIdIsValid(rel->partition_descriptor_no_detached_xmin));
        if (!XidInMVCCSnapshot(rel->partition_descriptor_no_detached_xmin, GetActiveSnapshot()))
            return rel->partition_descriptor_no_detached;
    }
    return RelationBuildPartitionDesc(rel, omit_detached);
}

/* The child's stored bound, read from qz_class itself rather than the catalog cache. */
static Node *
read_bound_directly(Oid child_id)
{
    Node *bound = nullptr;
    Relation qz_class = table_open(RelationRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, PARTDESC_CLASS_OID_COLUMN, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(child_id));
    SystableScanDesc scan = systable_beginscan(qz_class, ClassOidIndexId, true, nullptr, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    if (tuple != nullptr && RelationGetDescr(qz_class)->attribute_count >=
                                PARTDESC_CLASS_RELPARTBOUND_COLUMN) {
        bool isnull = false;
        Datum datum = heap_getattr(tuple, PARTDESC_CLASS_RELPARTBOUND_COLUMN,
                                   RelationGetDescr(qz_class), &isnull);
        if (!isnull)
            bound = (Node *) stringToNode(TextDatumGetCString(datum));
    }
    systable_endscan(scan);
    table_close(qz_class, AccessShareLock);
    return bound;
}

/*
 * The child's stored bound: from the catalog cache, else from qz_class directly (a
 * partition attached concurrently may not have reached the cache yet); null when neither
 * has one.
 */
static Node *
fetch_partition_bound(Oid child_id)
{
    Node *bound = nullptr;
    HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(child_id));
    if (tuple != nullptr) {
        bool isnull = true;
        Datum datum = SysCacheGetAttr(CACHE_CLASS_BY_OID, tuple,
                                      PARTDESC_CLASS_RELPARTBOUND_COLUMN, &isnull);
        if (!isnull)
            bound = (Node *) stringToNode(TextDatumGetCString(datum));
        ReleaseSysCache(tuple);
    }
    if (bound == nullptr)
        bound = read_bound_directly(child_id);
    return bound;
}

/* The direct children of a partitioned table, as one build reads them. */
typedef struct PartitionChildren
{
    int count;
    Oid *oids;
    bool *is_leaf;
    PartitionBoundSpec **boundspecs;
    bool detached_exist;          /* a partition pending detach was seen */
    TransactionId detached_xmin;  /* the omitted one's detach, when visible to the snapshot */
    Oid missing_bound;            /* a child without a stored bound, or 0 */
} PartitionChildren;

/*
 * Reads the children and their bounds. Stops at the first child without a stored bound and
 * reports it in missing_bound instead of raising: the caller decides whether to start over.
 */
static void
collect_partition_children(Oid parent_id, bool omit_detached, PartitionChildren *children)
{
    memset(children, 0, sizeof(PartitionChildren));
    List *child_ids = find_inheritance_children_extended(
        parent_id, omit_detached, NoLock, &children->detached_exist, &children->detached_xmin);
    int nparts = list_length(child_ids);
    children->oids = (Oid *) palloc(sizeof(Oid) * Max(nparts, 1));
    children->is_leaf = (bool *) palloc(sizeof(bool) * Max(nparts, 1));
    children->boundspecs =
        (PartitionBoundSpec **) palloc(sizeof(PartitionBoundSpec *) * Max(nparts, 1));
    for (int i = 0; i < nparts; i++) {
        Oid child_id = list_nth_oid(child_ids, i);
        Node *bound = fetch_partition_bound(child_id);
        if (bound == nullptr) {
            children->missing_bound = child_id;
            return;
        }
        if (!IsA(bound, PartitionBoundSpec))
            elog(ERROR, "invalid relpartbound for relation %u", child_id);
        PartitionBoundSpec *spec = (PartitionBoundSpec *) bound;
        if (spec->is_default) {
            Oid recorded = get_default_partition_oid(parent_id);
            if (recorded != child_id)
                elog(ERROR, "expected partdefid %u, but got %u", child_id, recorded);
        }
        children->oids[i] = child_id;
        children->is_leaf[i] = get_rel_relkind(child_id) != RELKIND_PARTITIONED_TABLE;
        children->boundspecs[i] = spec;
        children->count++;
    }
}

static PartitionDesc
RelationBuildPartitionDesc(Relation rel, bool omit_detached)
{
    PartitionKey key = RelationGetPartitionKey(rel);
    Oid parent_id = RelationGetRelid(rel);

    PartitionChildren children;
    collect_partition_children(parent_id, omit_detached, &children);
    if (OidIsValid(children.missing_bound)) {
        /*
         * The child was attached after this build's catalog snapshot was taken and its
         * bound is not visible yet: take in the pending invalidations and start over once.
         */
        AcceptInvalidationMessages();
        collect_partition_children(parent_id, omit_detached, &children);
        if (OidIsValid(children.missing_bound))
            elog(ERROR, "missing relpartbound for relation %u", children.missing_bound);
    }
    int nparts = children.count;
    Oid *oids = children.oids;
    bool *is_leaf = children.is_leaf;
    bool detached_exist = children.detached_exist;
    TransactionId detached_xmin = children.detached_xmin;

    /* Built in the caller's context: a failure here leaves the cache untouched. */
    PartitionBounds bounds = nullptr;
    int *mapping = nullptr;
    if (nparts > 0)
        bounds = partition_bounds_create(children.boundspecs, nparts, key, &mapping);

    MemoryContext descriptor_context =
        AllocSetContextCreate(CurTransactionContext, "partition descriptor", MEMCTX_SIZES_SMALL);
    MemoryContextSetIdentifier(descriptor_context,
                               MemoryContextStrdup(descriptor_context,
                                                   RelationGetRelationName(rel)));
    MemoryContext saved = MemoryContextSwitchTo(descriptor_context);
    PartitionDesc descriptor = (PartitionDesc) palloc0(sizeof(PartitionDescData));
    descriptor->partition_count = nparts;
    descriptor->has_detached = detached_exist;
    if (nparts > 0) {
        descriptor->bounds = partition_bounds_copy(bounds, key);
        descriptor->last_bound_position = -1;
        descriptor->last_partition = -1;
        descriptor->last_hit_count = 0;
        descriptor->partition_oids = (Oid *) palloc(sizeof(Oid) * nparts);
        descriptor->leaf_flags = (bool *) palloc(sizeof(bool) * nparts);
        for (int i = 0; i < nparts; i++) {
            int index = mapping[i];
            descriptor->partition_oids[index] = oids[i];
            descriptor->leaf_flags[index] = is_leaf[i];
        }
    }
    MemoryContextSwitchTo(saved);

    /*
     * Only a descriptor built without a partition whose detach the active snapshot sees is
     * the omitting one; any other build describes every partition.
     */
    bool omits = omit_detached && detached_exist && ActiveSnapshotSet() &&
                 TransactionIdIsValid(detached_xmin);

    /* Complete: it joins the entry; a descriptor it replaces lives on under it. */
    MemoryContextSetParent(descriptor_context, CacheMemoryContext);
    if (omits) {
        if (rel->partition_descriptor_no_detached_context != nullptr)
            MemoryContextSetParent(rel->partition_descriptor_no_detached_context,
                                   descriptor_context);
        rel->partition_descriptor_no_detached_context = descriptor_context;
        rel->partition_descriptor_no_detached = descriptor;
        rel->partition_descriptor_no_detached_xmin = detached_xmin;
    } else {
        if (rel->partition_descriptor_context != nullptr)
            MemoryContextSetParent(rel->partition_descriptor_context, descriptor_context);
        rel->partition_descriptor_context = descriptor_context;
        rel->partition_descriptor = descriptor;
    }
    return descriptor;
}

Oid
get_default_oid_from_partdesc(PartitionDesc partdesc)
{
    if (partdesc == nullptr || partdesc->bounds == nullptr ||
        partdesc->bounds->default_partition < 0)
        return InvalidOid;
    return partdesc->partition_oids[partdesc->bounds->default_partition];
}

/* ----------------------------------------------------------------
 * Directories
 * ----------------------------------------------------------------
 */

PartitionDirectory
CreatePartitionDirectory(MemoryContext mcxt, bool omit_detached)
{
    PartitionDirectory directory =
        (PartitionDirectory) MemoryContextAlloc(mcxt, sizeof(PartitionDirectoryData));
    directory->context = mcxt;
    HashControl control;
    memset(&control, 0, sizeof(control));
    control.key_size = sizeof(Oid);
    control.entry_size = sizeof(PartitionDirectoryEntry);
    control.context = mcxt;
    directory->table = hash_create("partition directory", 256, &control,
                                   HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);
    directory->omit_detached = omit_detached;
    return directory;
}

PartitionDesc
PartitionDirectoryLookup(PartitionDirectory pdir, Relation rel)
{
    Oid relation_id = RelationGetRelid(rel);
    PartitionDirectoryEntry *entry = (PartitionDirectoryEntry *) hash_search(
        pdir->table, &relation_id, HASHACT_FIND, nullptr);
    if (entry != nullptr)
        return entry->descriptor;

    /*
     * The descriptor is fetched before the entry is made, so that an ERROR while building
     * it leaves no half-filled entry behind. The caller's open reference keeps it alive
     * until the pin below is taken.
     */
    PartitionDesc descriptor = RelationGetPartitionDesc(rel, pdir->omit_detached);
    RelationIncrementReferenceCount(rel);
    bool found = false;
    entry = (PartitionDirectoryEntry *) hash_search(pdir->table, &relation_id, HASHACT_ENTER,
                                                    &found);
    Assert(!found);
    entry->relation = rel;
    entry->descriptor = descriptor;
    return descriptor;
}

void
DestroyPartitionDirectory(PartitionDirectory pdir)
{
    HashScanStatus status;
    hash_seq_init(&status, pdir->table);
    PartitionDirectoryEntry *entry;
    while ((entry = (PartitionDirectoryEntry *) hash_seq_search(&status)) != nullptr)
        RelationDecrementReferenceCount(entry->relation);
}
