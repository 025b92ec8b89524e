/*
 * relcache.cpp
 *    The relation cache: one entry per relation the process has opened, built from the
 *    catalogs on first use and kept right by invalidation.
 *
 * Entries live in the hash "Relcache by OID". A lookup that misses builds the entry from
 * qz_class and qz_attribute; a build reads catalogs, which can process invalidations, so
 * each build in progress owns a slot of the build-in-progress list whose flag an
 * invalidation of its OID (or a cache reset) sets, and a flagged build starts over. Nothing
 * reads the catalogs between that last check and the insertion into the hash.
 *
 * An invalidated entry nobody holds is dropped; one that is held is rebuilt in place inside
 * a transaction: a fresh entry is built privately and its contents are swapped into the old
 * entry, keeping the old row descriptor when it is equal, so callers' pointers stay valid.
 * A replaced descriptor is freed only at transaction end.
 *
 * Relations created, given new storage or dropped in the current transaction are listed
 * (32 at most; beyond that the end-of-transaction work visits the whole cache) so that
 * (sub)transaction end can forget or keep their entries.
 *
 * Start-up (the hard-wired entries, the critical indexes and the init files) is in
 * relcache_init.cpp.
 *
 * PLACEHOLDER for the tests that enter hand-built entries with placeholder_relcache_add
 * instead of starting up from catalogs: those entries are kept apart from the hash and are
 * not derived from catalog rows, so invalidation leaves them as they are.
 */
#include "norvex.h"

#include <ctype.h>
#include <unistd.h>

#include <initializer_list>

#include "access/amapi.h"
#include "access/genam.h"
#include "access/htup.h"
#include "access/htup_details.h"
#include "access/reloptions.h"
#include "access/skey.h"
#include "access/table.h"
#include "access/tableam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qz_am.h"
#include "catalog/qz_amproc.h"
#include "catalog/partition.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_publication.h"
#include "catalog/qz_type.h"
#include "catalog/qz_opclass.h"
#include "utils/array.h"
#include "catalog/storage.h"
#include "commands/policy.h"
#include "commands/publicationcmds.h"
#include "commands/trigger.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "optimizer/optimizer.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewrite_rules.h"
#include "storage/fd.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/datum.h"
#include "utils/fmgroids.h"
#include "utils/guc_vars.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

bool criticalRelcachesBuilt = false;
bool criticalSharedRelcachesBuilt = false;

/* Catalog identities the builds read. */
#define ClassOidIndexId ((Oid) 2662)
#define AttributeRelationId ((Oid) 1249)
#define AttributeRelidNumIndexId ((Oid) 2659)
#define IndexIndrelidIndexId ((Oid) 2678)
#define HEAP_TABLE_AM_HANDLER_OID ((Oid) 3)
#define RECORD_TYPE_OID ((Oid) 2249)
#define QZ_CATALOG_NAMESPACE_OID ((Oid) 11)
#define Anum_qz_class_oid 1
#define Anum_qz_attribute_attrelid 1
#define Anum_qz_attribute_attnum 5
#define Anum_qz_attribute_attmissingval 25
#define Anum_qz_index_indrelid 2
#define Anum_qz_index_indexprs 20
#define Anum_qz_index_indpred 21

/* Offset of column numbers in the column sets, so that system columns fit. */
#define FirstLowInvalidHeapAttributeNumber (-7)

DynamicHashTable *RelationIdCache = nullptr;

/* Builds in progress, innermost last. */
typedef struct InProgressEnt
{
    Oid reloid;
    bool invalidated;
} InProgressEnt;

static InProgressEnt *in_progress_list = nullptr;
static int in_progress_list_len = 0;
static int in_progress_list_maxlen = 0;

/* Relations whose entries have per-transaction state to settle at transaction end. */
#define MAX_EOXACT_LIST 32
static Oid eoxact_list[MAX_EOXACT_LIST];
static int eoxact_list_len = 0;
static bool eoxact_list_overflowed = false;

/* Row descriptors replaced by rebuilds, still possibly used until transaction end. */
static TupleDesc *EOXactTupleDescArray = nullptr;
static int NextEOXactTupleDescNum = 0;
static int EOXactTupleDescArrayLen = 0;

/* Relation-cache invalidations applied to existing entries since the process started. */
static long relcacheInvalsReceived = 0;

static void RelationClearRelation(Relation relation);
static void RelationRebuildRelation(Relation relation);
static bool equal_rule_sets(const RewriteRuleSet *a, const RewriteRuleSet *b);
static bool equal_policy_sets(const RowSecurityDesc *a, const RowSecurityDesc *b);
static void EOXactListAdd(Relation relation);

/* ----------------------------------------------------------------
 * Hand-added entries (tests)
 * ----------------------------------------------------------------
 */

#define PLACEHOLDER_RELATIONS 64

static Relation placeholder_relations[PLACEHOLDER_RELATIONS];
static int placeholder_relation_count = 0;

static Relation *
find_placeholder(Oid relation_id)
{
    for (int i = 0; i < placeholder_relation_count; i++)
        if (placeholder_relations[i]->rd_id == relation_id)
            return &placeholder_relations[i];
    return nullptr;
}

void
placeholder_relcache_add(Relation relation)
{
    Relation *slot = find_placeholder(relation->rd_id);
    if (slot == nullptr) {
        if (placeholder_relation_count >= PLACEHOLDER_RELATIONS)
            elog(ERROR, "too many placeholder relation-cache entries");
        slot = &placeholder_relations[placeholder_relation_count++];
    }
    relation->is_valid = true;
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
    Relation *slot = find_placeholder(relation_id);
    if (slot == nullptr)
        return;
    *slot = placeholder_relations[--placeholder_relation_count];
}

/* ----------------------------------------------------------------
 * The hash
 * ----------------------------------------------------------------
 */

static Relation
relation_id_cache_lookup(Oid relation_id)
{
    if (RelationIdCache == nullptr)
        return nullptr;
    RelIdCacheEnt *hentry =
        (RelIdCacheEnt *) hash_search(RelationIdCache, &relation_id, HASHACT_FIND, nullptr);
    return hentry != nullptr ? hentry->reldesc : nullptr;
}

void
RelationHashInsert(Relation relation, bool replace_allowed)
{
    bool found;
    RelIdCacheEnt *hentry = (RelIdCacheEnt *) hash_search(RelationIdCache, &relation->rd_id,
                                                          HASHACT_ENTER, &found);
    if (found && replace_allowed) {
        /* A recursive build entered the same relation while this one was being built. */
        Relation old = hentry->reldesc;
        hentry->reldesc = relation;
        if (old->ref_count == 0)
            RelationFreeEntry(old, false);
        else if (!IsBootstrapProcessingMode())
            elog(WARNING, "leaking still-referenced relcache entry for \"%s\"",
                 RelationGetRelationName(old));
    } else {
        Assert(!found);
        hentry->reldesc = relation;
    }
}

static void
RelationHashDelete(Relation relation)
{
    if (hash_search(RelationIdCache, &relation->rd_id, HASHACT_REMOVE, nullptr) == nullptr)
        elog(WARNING, "failed to delete relcache entry for OID %u", relation->rd_id);
}

/* ----------------------------------------------------------------
 * References
 * ----------------------------------------------------------------
 */

static void relcache_release_reference(Datum value);
static char *relcache_describe_reference(Datum value);

static const ResourceKindDesc relref_resowner_desc = {
    "relcache reference",   RESOURCE_RELEASE_BEFORE_LOCKS, 300, relcache_release_reference,
    relcache_describe_reference,
};

/* Partition directories leave old descriptors under these contexts: free them at zero. */
static void
release_partition_leftovers(Relation relation)
{
    if (relation->ref_count != 0)
        return;
    for (MemoryContext context : {relation->partition_descriptor_context,
                                  relation->partition_descriptor_no_detached_context}) {
        if (context != nullptr && context->first_child != nullptr)
            MemoryContextDeleteChildren(context);
    }
}

static void
relcache_release_reference(Datum value)
{
    Relation relation = (Relation) DatumGetPointer(value);
    Assert(relation->ref_count > 0);
    relation->ref_count--;
    release_partition_leftovers(relation);
}

static char *
relcache_describe_reference(Datum value)
{
    Relation relation = (Relation) DatumGetPointer(value);
    return psprintf("relation \"%s\"", RelationGetRelationName(relation));
}

void
RelationIncrementReferenceCount(Relation relation)
{
    bool track = !IsBootstrapProcessingMode() && CurrentResourceOwner != nullptr;
    if (track)
        ResourceOwnerEnlarge(CurrentResourceOwner);
    relation->ref_count++;
    if (track)
        ResourceOwnerRemember(CurrentResourceOwner, PointerGetDatum(relation),
                              &relref_resowner_desc);
}

void
RelationDecrementReferenceCount(Relation relation)
{
    Assert(relation->ref_count > 0);
    relation->ref_count--;
    if (!IsBootstrapProcessingMode() && CurrentResourceOwner != nullptr)
        ResourceOwnerForget(CurrentResourceOwner, PointerGetDatum(relation),
                            &relref_resowner_desc);
}

void
RelationClose(Relation relation)
{
    RelationDecrementReferenceCount(relation);
    release_partition_leftovers(relation);
}

/* ----------------------------------------------------------------
 * Lookup
 * ----------------------------------------------------------------
 */

Relation
RelationIdGetRelation(Oid relation_id)
{
    Relation relation = relation_id_cache_lookup(relation_id);

    if (relation != nullptr) {
        /* A relation dropped in this transaction stays cached but is invisible. */
        if (relation->dropped_subxact != 0)
            return nullptr;
        RelationIncrementReferenceCount(relation);
        if (!relation->is_valid)
            RelationRebuildRelation(relation);
        return relation;
    }

    Relation *fixture = find_placeholder(relation_id);
    if (fixture != nullptr) {
        RelationIncrementReferenceCount(*fixture);
        return *fixture;
    }

    /*
     * Builds read qz_class through its own entry, which start-up makes before anything else;
     * without it (no start-up yet, or no catalogs to start from) there is nothing to build.
     */
    if (RelationIdCache == nullptr ||
        (relation_id_cache_lookup(RelationRelationId) == nullptr &&
         find_placeholder(RelationRelationId) == nullptr))
        return nullptr;

    relation = RelationBuildDesc(relation_id, true);
    if (relation != nullptr)
        RelationIncrementReferenceCount(relation);
    return relation;
}

Relation
RelationIdJustGetRelation(Oid relation_id)
{
    Relation relation = relation_id_cache_lookup(relation_id);
    if (relation != nullptr)
        return relation;
    Relation *fixture = find_placeholder(relation_id);
    return fixture != nullptr ? *fixture : nullptr;
}

/* ----------------------------------------------------------------
 * Building an entry
 * ----------------------------------------------------------------
 */

/*
 * Parses the storage options of the relation whose class row this is into the entry (in
 * CacheMemoryContext); an index's through its method's options routine. Only tables, views,
 * TOAST tables, materialized views, partitioned tables and indexes have them.
 */
void
RelationLoadOptions(Relation relation, HeapTuple class_tuple)
{
    amoptions_function amoptions = nullptr;
    switch (relation->class_row->relkind) {
    case RELKIND_RELATION:
    case RELKIND_TOASTVALUE:
    case RELKIND_VIEW:
    case RELKIND_MATVIEW:
    case RELKIND_PARTITIONED_TABLE:
        break;
    case RELKIND_INDEX:
    case RELKIND_PARTITIONED_INDEX:
        amoptions = relation->index_methods != nullptr ? relation->index_methods->amoptions
                                                       : nullptr;
        break;
    default:
        return;
    }
    struct varlena *options = extractRelOptions(class_tuple, ClassRowDescriptor(), amoptions);
    if (options == nullptr)
        return;
    relation->storage_options =
        (struct varlena *) MemoryContextAlloc(CacheMemoryContext, VARSIZE(options));
    memcpy(relation->storage_options, options, VARSIZE(options));
    pfree(options);
}

HeapTuple
ScanQzRelation(Oid targetRelId, bool indexOK, bool force_non_historic)
{
    ScanKeyData key[1];

    if (!OidIsValid(MyDatabaseId))
        elog(FATAL, "cannot read qz_class without having selected a database");

    ScanKeyInit(&key[0], Anum_qz_class_oid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(targetRelId));

    Relation qz_class_desc = table_open(RelationRelationId, AccessShareLock);
    SystableScanDesc scan = systable_beginscan(
        qz_class_desc, ClassOidIndexId, indexOK && criticalRelcachesBuilt, nullptr, 1, key);
    HeapTuple tuple = systable_getnext(scan);
    HeapTuple copy = tuple != nullptr ? heap_copytuple(tuple) : nullptr;
    systable_endscan(scan);
    table_close(qz_class_desc, AccessShareLock);
    return copy;
}

/*
 * The value a column added with a default reads as in rows stored before it: element 1 of
 * its attmissingval array, kept in the relation's missing-values array (made on first need).
 */
static void
load_missing_value(Relation relation, HeapTuple tuple, TupleDesc attribute_desc,
                   Form_qz_attribute attp, AttrMissing **missing)
{
    bool isnull;
    Datum missingval = heap_getattr(tuple, Anum_qz_attribute_attmissingval, attribute_desc,
                                    &isnull);
    if (isnull)
        return;
    if (*missing == nullptr)
        *missing = (AttrMissing *) MemoryContextAllocZero(
            CacheMemoryContext, relation->class_row->relnatts * sizeof(AttrMissing));

    ArrayType *array = DatumGetArrayTypeP(missingval);
    Datum *elements;
    bool *nulls;
    int count;
    deconstruct_array(array, ARR_ELEMTYPE(array), attp->attlen, attp->attbyval, attp->attalign,
                      &elements, &nulls, &count);
    /* Only a non-null value is stored there; anything else reads as null, as if absent. */
    if (ARR_NDIM(array) != 1 || count < 1 || nulls[0])
        return;
    AttrMissing *attrmiss = &(*missing)[attp->attnum - 1];
    if (attp->attbyval) {
        attrmiss->value = elements[0];
    } else {
        MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
        attrmiss->value = datumCopy(elements[0], attp->attbyval, attp->attlen);
        MemoryContextSwitchTo(oldcxt);
    }
    attrmiss->present = true;
}

static void
RelationBuildTupleDesc(Relation relation)
{
    ScanKeyData skey[2];
    TupleConstraints *constr;
    int need = relation->class_row->relnatts;
    int default_count = 0;
    AttrMissing *missing = nullptr;
    TupleDesc desc = relation->rd_att;

    desc->row_type = relation->class_row->reltype != InvalidOid ? relation->class_row->reltype
                                                                : RECORD_TYPE_OID;
    desc->row_typmod = -1;
    constr = (TupleConstraints *) MemoryContextAllocZero(CacheMemoryContext,
                                                         sizeof(TupleConstraints));

    ScanKeyInit(&skey[0], Anum_qz_attribute_attrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relation->rd_id));
    ScanKeyInit(&skey[1], Anum_qz_attribute_attnum, BTGreaterStrategyNumber, F_INT2GT,
                Int16GetDatum(0));

    Relation attrel = table_open(AttributeRelationId, AccessShareLock);
    SystableScanDesc scan = systable_beginscan(attrel, AttributeRelidNumIndexId,
                                               criticalRelcachesBuilt, nullptr, 2, skey);
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr) {
        Form_qz_attribute attp = (Form_qz_attribute) GETSTRUCT(tuple);
        int attnum = attp->attnum;
        if (attnum <= 0 || attnum > relation->class_row->relnatts)
            elog(ERROR, "invalid attribute number %d for relation \"%s\"", attp->attnum,
                 RelationGetRelationName(relation));

        memcpy(TupleDescAttr(desc, attnum - 1), attp, sizeof(FormData_qz_attribute));
        populate_compact_attribute(desc, attnum - 1);

        if (attp->attnotnull)
            constr->has_not_null = true;
        if (attp->attgenerated == 's')
            constr->has_generated_stored = true;
        if (attp->attgenerated == 'v')
            constr->has_generated_virtual = true;
        if (attp->atthasdef)
            default_count++;

        if (attp->atthasmissing)
            load_missing_value(relation, tuple, RelationGetDescr(attrel), attp, &missing);

        need--;
        if (need == 0)
            break;
    }
    systable_endscan(scan);
    table_close(attrel, AccessShareLock);

    if (need != 0)
        elog(ERROR, "qz_attribute catalog is missing %d attribute(s) for relation OID %u", need,
             relation->rd_id);

    if (relation->class_row->relnatts > 0)
        desc->compact_attributes[0].cached_offset = 0;

    if (constr->has_not_null || constr->has_generated_stored || constr->has_generated_virtual ||
        default_count > 0 || missing != nullptr || relation->class_row->relchecks > 0) {
        desc->constraints = constr;
        if (default_count > 0)
            AttrDefaultFetch(relation, default_count);
        constr->missing = missing;
        bool is_catalog = IsCatalogRelationOid(relation->rd_id);
        /* Catalogs have no not-null constraint rows: their not-null columns are always valid. */
        if (relation->class_row->relchecks > 0 || (!is_catalog && constr->has_not_null))
            CheckNNConstraintFetch(relation);
        if (!is_catalog) {
            /* Not-null constraints not marked invalid by the fetch are valid. */
            for (int i = 0; i < desc->attribute_count; i++) {
                compact_attribute *attr = TupleDescCompactAttr(desc, i);
                if (attr->nullability == ATTNULLABLE_UNKNOWN)
                    attr->nullability = ATTNULLABLE_VALID;
            }
        }
        if (relation->class_row->relchecks == 0)
            constr->check_count = 0;
    } else {
        pfree(constr);
        desc->constraints = nullptr;
    }
}

#define AttrDefaultRelationId ((Oid) 2604)
#define AttrDefaultIndexId ((Oid) 2656)
#define Anum_qz_attrdef_adrelid 2
#define Anum_qz_attrdef_adnum 3
#define Anum_qz_attrdef_adbin 4

typedef struct FormData_qz_attrdef_fixed
{
    Oid oid;
    Oid adrelid;
    int16 adnum;
} FormData_qz_attrdef_fixed;

static int
column_default_cmp(const void *a, const void *b)
{
    const ColumnDefault *ada = (const ColumnDefault *) a;
    const ColumnDefault *adb = (const ColumnDefault *) b;
    return ada->attnum - adb->attnum;
}

/*
 * Loads the column defaults of the relation into its descriptor's constraint record.
 * Catalog inconsistencies only warn: the relation stays usable with what was found.
 */
void
AttrDefaultFetch(Relation relation, int ndef)
{
    ScanKeyData skey;
    int found = 0;
    ColumnDefault *attrdef = (ColumnDefault *) MemoryContextAllocZero(
        CacheMemoryContext, ndef * sizeof(ColumnDefault));

    ScanKeyInit(&skey, Anum_qz_attrdef_adrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation adrel = table_open(AttrDefaultRelationId, AccessShareLock);
    SystableScanDesc adscan = systable_beginscan(adrel, AttrDefaultIndexId, true, nullptr, 1,
                                                 &skey);
    HeapTuple htup;
    while ((htup = systable_getnext(adscan)) != nullptr) {
        const FormData_qz_attrdef_fixed *adform =
            (const FormData_qz_attrdef_fixed *) GETSTRUCT(htup);
        if (found == ndef) {
            elog(WARNING, "unexpected qz_attrdef record found for attribute %d of relation \"%s\"",
                 adform->adnum, RelationGetRelationName(relation));
            break;
        }
        bool isnull;
        Datum val = heap_getattr(htup, Anum_qz_attrdef_adbin, RelationGetDescr(adrel), &isnull);
        if (isnull) {
            elog(WARNING, "null adbin for attribute %d of relation \"%s\"", adform->adnum,
                 RelationGetRelationName(relation));
            continue;
        }
        char *expression = TextDatumGetCString(val);
        attrdef[found].attnum = adform->adnum;
        attrdef[found].expression = MemoryContextStrdup(CacheMemoryContext, expression);
        pfree(expression);
        found++;
    }
    systable_endscan(adscan);
    table_close(adrel, AccessShareLock);

    if (found != ndef)
        elog(WARNING, "%d qz_attrdef record(s) missing for relation \"%s\"", ndef - found,
             RelationGetRelationName(relation));
    if (found > 1)
        qsort(attrdef, found, sizeof(ColumnDefault), column_default_cmp);
    relation->rd_att->constraints->defaults = attrdef;
    relation->rd_att->constraints->default_count = (uint16) found;
}

static int
check_constraint_cmp(const void *a, const void *b)
{
    const CheckConstraint *ca = (const CheckConstraint *) a;
    const CheckConstraint *cb = (const CheckConstraint *) b;
    return strcmp(ca->name, cb->name);
}

/*
 * Loads the CHECK constraints of the relation into its descriptor's constraint record and
 * marks the columns whose not-null constraint is not validated yet. Like the defaults, a
 * catalog inconsistency only warns.
 */
void
CheckNNConstraintFetch(Relation relation)
{
    TupleDesc desc = relation->rd_att;
    int ncheck = relation->class_row->relchecks;
    int found = 0;
    CheckConstraint *check = nullptr;
    ScanKeyData skey;

    if (ncheck > 0)
        check = (CheckConstraint *) MemoryContextAllocZero(CacheMemoryContext,
                                                           ncheck * sizeof(CheckConstraint));

    ScanKeyInit(&skey, Anum_qz_constraint_conrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation conrel = table_open(ConstraintRelationId, AccessShareLock);
    SystableScanDesc conscan = systable_beginscan(conrel, ConstraintRelidTypidNameIndexId, true,
                                                  nullptr, 1, &skey);
    HeapTuple htup;
    while ((htup = systable_getnext(conscan)) != nullptr) {
        Form_qz_constraint conform = (Form_qz_constraint) GETSTRUCT(htup);

        if (conform->contype == CONSTRAINT_NOTNULL) {
            if (!conform->convalidated) {
                AttrNumber attnum = extractNotNullColumn(htup);
                /* A broken row must not make us write outside the descriptor. */
                if (attnum <= 0 || attnum > desc->attribute_count)
                    elog(ERROR, "invalid attribute number %d for relation \"%s\"", attnum,
                         RelationGetRelationName(relation));
                TupleDescCompactAttr(desc, attnum - 1)->nullability = ATTNULLABLE_INVALID;
            }
            continue;
        }
        if (conform->contype != CONSTRAINT_CHECK)
            continue;

        if (found >= ncheck) {
            elog(WARNING, "unexpected qz_constraint record found for relation \"%s\"",
                 RelationGetRelationName(relation));
            break;
        }
        bool isnull;
        Datum val = heap_getattr(htup, Anum_qz_constraint_conbin, RelationGetDescr(conrel),
                                 &isnull);
        if (isnull) {
            elog(WARNING, "null conbin for relation \"%s\"", RelationGetRelationName(relation));
            continue;
        }
        check[found].enforced = conform->conenforced;
        check[found].valid = conform->convalidated;
        check[found].no_inherit = conform->connoinherit;
        check[found].name = MemoryContextStrdup(CacheMemoryContext, NameStr(conform->conname));
        char *expression = TextDatumGetCString(val);
        check[found].expression = MemoryContextStrdup(CacheMemoryContext, expression);
        pfree(expression);
        found++;
    }
    systable_endscan(conscan);
    table_close(conrel, AccessShareLock);

    if (found < ncheck)
        elog(WARNING, "%d qz_constraint record(s) missing for relation \"%s\"", ncheck - found,
             RelationGetRelationName(relation));
    if (found > 1)
        qsort(check, found, sizeof(CheckConstraint), check_constraint_cmp);
    desc->constraints->checks = check;
    desc->constraints->check_count = (uint16) found;
}

void
RelationInitTableAccessMethod(Relation relation)
{
    if (relation->class_row->relkind == RELKIND_SEQUENCE || IsCatalogRelationOid(relation->rd_id)) {
        relation->method_handler = HEAP_TABLE_AM_HANDLER_OID;
    } else {
        HeapTuple tuple =
            SearchSysCache1(CACHE_AM_BY_OID, ObjectIdGetDatum(relation->class_row->relam));
        if (!(nullptr != tuple))
            elog(ERROR, "cache lookup failed for access method %u", relation->class_row->relam);
        relation->method_handler = ((Form_qz_am) GETSTRUCT(tuple))->amhandler;
        ReleaseSysCache(tuple);
    }
    relation->table_methods = GetTableAmRoutine(relation->method_handler);
}

/* The fixed part of a qz_rewrite row, and where its node trees are. */
#define RewriteRelationId ((Oid) 2618)
#define RewriteRelRulenameIndexId ((Oid) 2693)
#define Anum_qz_rewrite_ev_class 3
#define Anum_qz_rewrite_ev_qual 7
#define Anum_qz_rewrite_ev_action 8

typedef struct FormData_qz_rewrite_fixed
{
    Oid oid;
    NameData rulename;
    Oid ev_class;
    char ev_type;
    char ev_enabled;
    bool is_instead;
} FormData_qz_rewrite_fixed;

/* Whether a view's options ask for its rules to run with the caller's privileges. */
static bool
view_is_security_invoker(Relation relation)
{
    /* View options are not parsed into the entry yet: every view runs as its owner. */
    return false;
}

/* Reads a node-tree column of a qz_rewrite row into the current memory context. */
static Node *
rule_tree(HeapTuple tuple, int column, TupleDesc rewrite_desc)
{
    bool isnull;
    Datum value = heap_getattr(tuple, column, rewrite_desc, &isnull);
    if (isnull)
        return nullptr;
    char *tree_text = TextDatumGetCString(value);
    Node *tree = (Node *) stringToNode(tree_text);
    pfree(tree_text);
    return tree;
}

/*
 * Loads the relation's rewrite rules, in rule-name order, into their own context. An ERROR
 * leaves the half-filled context attached to the entry, which its destruction frees.
 */
void
RelationLoadRules(Relation relation)
{
    MemoryContext rulescxt = AllocSetContextCreate(CacheMemoryContext, "relation rules",
                                                   MEMCTX_SIZES_SMALL);
    relation->rule_set_context = rulescxt;
    MemoryContextSetIdentifier(rulescxt,
                               MemoryContextStrdup(rulescxt, RelationGetRelationName(relation)));

    int maxrules = 4;
    int numrules = 0;
    RewriteRule **rules =
        (RewriteRule **) MemoryContextAlloc(rulescxt, maxrules * sizeof(RewriteRule *));

    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_rewrite_ev_class, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation rewrite_desc = table_open(RewriteRelationId, AccessShareLock);
    SystableScanDesc scan = systable_beginscan(rewrite_desc, RewriteRelRulenameIndexId, true,
                                               nullptr, 1, &key);
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr) {
        const FormData_qz_rewrite_fixed *form = (const FormData_qz_rewrite_fixed *) GETSTRUCT(tuple);
        RewriteRule *rule = (RewriteRule *) MemoryContextAllocZero(rulescxt, sizeof(RewriteRule));
        rule->rule_id = form->oid;
        rule->event = form->ev_type - '0';
        rule->enabled = form->ev_enabled;
        rule->is_instead = form->is_instead;

        MemoryContext oldcxt = MemoryContextSwitchTo(rulescxt);
        rule->actions = (List *) rule_tree(tuple, Anum_qz_rewrite_ev_action,
                                           RelationGetDescr(rewrite_desc));
        rule->qualification = rule_tree(tuple, Anum_qz_rewrite_ev_qual,
                                        RelationGetDescr(rewrite_desc));
        MemoryContextSwitchTo(oldcxt);

        /* A security-invoker view's SELECT rule checks the privileges of whoever runs it. */
        Oid check_as_user = relation->class_row->relowner;
        if (rule->event == RULE_EVENT_SELECT && relation->class_row->relkind == RELKIND_VIEW &&
            view_is_security_invoker(relation))
            check_as_user = InvalidOid;
        setRuleCheckAsUser((Node *) rule->actions, check_as_user);
        setRuleCheckAsUser(rule->qualification, check_as_user);

        if (numrules >= maxrules) {
            maxrules *= 2;
            rules = (RewriteRule **) repalloc(rules, maxrules * sizeof(RewriteRule *));
        }
        rules[numrules++] = rule;
    }
    systable_endscan(scan);
    table_close(rewrite_desc, AccessShareLock);

    if (numrules == 0) {
        relation->rule_set = nullptr;
        relation->rule_set_context = nullptr;
        MemoryContextDelete(rulescxt);
        return;
    }
    RewriteRuleSet *rule_set =
        (RewriteRuleSet *) MemoryContextAlloc(rulescxt, sizeof(RewriteRuleSet));
    rule_set->count = numrules;
    rule_set->rules = rules;
    relation->rule_set = rule_set;
}

/*
 * Whether two policy sets are the same. Sets holding policies are never taken as equal
 * (nothing loads policies yet); a rebuild then simply gives the entry the new set.
 */
static bool
equal_policy_sets(const RowSecurityDesc *a, const RowSecurityDesc *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return a->policies == NIL && b->policies == NIL;
}

static bool
equal_rule_sets(const RewriteRuleSet *a, const RewriteRuleSet *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->count != b->count)
        return false;
    for (int i = 0; i < a->count; i++) {
        const RewriteRule *x = a->rules[i];
        const RewriteRule *y = b->rules[i];
        if (x->rule_id != y->rule_id || x->event != y->event || x->enabled != y->enabled ||
            x->is_instead != y->is_instead || !equal(x->qualification, y->qualification) ||
            !equal(x->actions, y->actions))
            return false;
    }
    return true;
}

void
RelationInitPhysicalAddr(Relation relation)
{
    RelFileNumber oldnumber = relation->locator.relNumber;

    if (!RELKIND_HAS_STORAGE(relation->class_row->relkind))
        return;

    if (relation->class_row->reltablespace != InvalidOid)
        relation->locator.spcOid = relation->class_row->reltablespace;
    else
        relation->locator.spcOid = MyDatabaseTableSpace;
    if (relation->locator.spcOid == GLOBALTABLESPACE_OID)
        relation->locator.dbOid = InvalidOid;
    else
        relation->locator.dbOid = MyDatabaseId;

    if (relation->class_row->relfilenode != InvalidRelFileNumber) {
        relation->locator.relNumber = relation->class_row->relfilenode;
    } else {
        /* A mapped catalog: its file number is in the relation map. */
        relation->locator.relNumber =
            RelationMapOidToFilenumber(relation->rd_id, relation->class_row->relisshared);
        if (relation->locator.relNumber == InvalidRelFileNumber)
            elog(ERROR, "could not find relation mapping for relation \"%s\", OID %u",
                 RelationGetRelationName(relation), relation->rd_id);
    }
    (void) oldnumber;
}

Relation
RelationBuildDesc(Oid targetRelId, bool insertIt)
{
    int in_progress_offset;
    Relation relation;

    /* The same relation cannot be needed to build itself: that would never end. */
    for (int i = 0; i < in_progress_list_len; i++)
        if (in_progress_list[i].reloid == targetRelId)
            elog(ERROR, "relation %u is needed to build its own relation-cache entry",
                 targetRelId);

    if (in_progress_list_len >= in_progress_list_maxlen) {
        int newmax = in_progress_list_maxlen * 2;
        in_progress_list = (InProgressEnt *) repalloc(in_progress_list,
                                                      newmax * sizeof(InProgressEnt));
        in_progress_list_maxlen = newmax;
    }
    in_progress_offset = in_progress_list_len++;
    in_progress_list[in_progress_offset].reloid = targetRelId;

retry:
    in_progress_list[in_progress_offset].invalidated = false;

    HeapTuple class_tuple = ScanQzRelation(targetRelId, true, false);
    if (!(nullptr != class_tuple)) {
        in_progress_list_len--;
        return nullptr;
    }
    Form_qz_class relp = (Form_qz_class) GETSTRUCT(class_tuple);

    relation = (Relation) MemoryContextAllocZero(CacheMemoryContext, sizeof(RelationData));
    relation->class_row =
        (Form_qz_class) MemoryContextAlloc(CacheMemoryContext, sizeof(FormData_qz_class));
    memcpy(relation->class_row, relp, sizeof(FormData_qz_class));
    {
        MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
        relation->rd_att = CreateTemplateTupleDesc(relp->relnatts);
        MemoryContextSwitchTo(old);
    }
    relation->rd_att->reference_count = 1;
    relation->rd_id = relp->oid;
    relation->ref_count = 0;

    switch (relp->relpersistence) {
    case RELPERSISTENCE_UNLOGGED:
    case RELPERSISTENCE_PERMANENT:
        relation->owner_proc = INVALID_PROC_NUMBER;
        relation->is_own_temp = false;
        break;
    case RELPERSISTENCE_TEMP:
        /* Parallel workers do not exist yet: a process's own temporary schema is its own. */
        if (isTempOrTempToastNamespace(relp->relnamespace)) {
            relation->owner_proc = MyProcNumber;
            relation->is_own_temp = true;
        } else {
            /* Another process's: its buffers are that process's, never read here. */
            relation->owner_proc = GetTempNamespaceProcNumber(relp->relnamespace);
            relation->is_own_temp = false;
        }
        break;
    default:
        elog(ERROR, "invalid relpersistence: %c", relp->relpersistence);
    }

    RelationBuildTupleDesc(relation);

    if (relp->relkind == RELKIND_INDEX || relp->relkind == RELKIND_PARTITIONED_INDEX)
        RelationInitIndexAccessInfo(relation);
    else if (RELKIND_HAS_TABLE_AM(relp->relkind) || relp->relkind == RELKIND_SEQUENCE)
        RelationInitTableAccessMethod(relation);

    if (relation->class_row->relhasrules)
        RelationLoadRules(relation);
    if (relation->class_row->relhastriggers)
        RelationBuildTriggers(relation);
    if (relation->class_row->relrowsecurity)
        RelationBuildRowSecurity(relation);

    RelationLoadOptions(relation, class_tuple);
    RelationInitLockInfo(relation);
    RelationInitPhysicalAddr(relation);
    relation->storage_handle = nullptr;
    heap_freetuple(class_tuple);

    /* Catalog state read above may be stale: start over (no catalog reads past here). */
    if (in_progress_list[in_progress_offset].invalidated) {
        RelationFreeEntry(relation, false);
        goto retry;
    }
    Assert(in_progress_offset + 1 == in_progress_list_len);
    in_progress_list_len--;

    if (insertIt)
        RelationHashInsert(relation, true);
    relation->is_valid = true;
    return relation;
}

Relation
RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc,
                           Oid relid, Oid accessmtd, RelFileNumber relfilenumber,
                           Oid reltablespace, bool shared_relation, bool mapped_relation,
                           char relpersistence, char relkind)
{
    bool nailit;

    switch (relid) {
    case 1247: /* qz_type */
    case 1249: /* qz_attribute */
    case 1255: /* qz_proc */
    case 1259: /* qz_class */
    case 1260: /* qz_authid */
    case 1261: /* qz_auth_members */
    case 1262: /* qz_database */
        nailit = true;
        break;
    default:
        nailit = false;
        break;
    }

    if (shared_relation != IsSharedRelation(relid))
        elog(ERROR, "shared_relation flag for \"%s\" does not match IsSharedRelation(%u)",
             relname, relid);

    /* The relation maps may already hold this transaction's changes: create only the hash. */
    if (RelationIdCache == nullptr)
        create_relation_hash();

    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    Relation rel = (Relation) palloc0(sizeof(RelationData));
    rel->storage_handle = nullptr;
    rel->is_nailed = nailit;
    rel->ref_count = nailit ? 1 : 0;
    rel->rd_createSubid = GetCurrentSubTransactionId();

    rel->rd_att = CreateTupleDescCopy(tupDesc);
    rel->rd_att->reference_count = 1;
    bool has_not_null = false;
    for (int i = 0; i < tupDesc->attribute_count; i++) {
        FormData_qz_attribute *src = TupleDescAttr(tupDesc, i);
        FormData_qz_attribute *dst = TupleDescAttr(rel->rd_att, i);
        dst->attidentity = src->attidentity;
        dst->attgenerated = src->attgenerated;
        dst->attnotnull = src->attnotnull;
        populate_compact_attribute(rel->rd_att, i);
        if (src->attnotnull) {
            TupleDescCompactAttr(rel->rd_att, i)->nullability =
                TupleDescCompactAttr(tupDesc, i)->nullability;
            has_not_null = true;
        }
    }
    if (has_not_null) {
        TupleConstraints *constr = (TupleConstraints *) palloc0(sizeof(TupleConstraints));
        constr->has_not_null = true;
        rel->rd_att->constraints = constr;
    }

    rel->class_row = (Form_qz_class) palloc0(sizeof(FormData_qz_class));
    namestrcpy(&rel->class_row->relname, relname);
    rel->class_row->relnamespace = relnamespace;
    rel->class_row->relkind = relkind;
    rel->class_row->relnatts = (int16) tupDesc->attribute_count;
    rel->class_row->reltype = InvalidOid;
    rel->class_row->relowner = 10; /* the bootstrap superuser */
    rel->class_row->relpersistence = relpersistence;
    rel->class_row->relispopulated = relkind != RELKIND_MATVIEW;
    if ((relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW ||
         relkind == RELKIND_PARTITIONED_TABLE) &&
        relnamespace != QZ_CATALOG_NAMESPACE_OID)
        rel->class_row->relreplident = 'd';
    else
        rel->class_row->relreplident = 'n';
    rel->class_row->relisshared = shared_relation;
    rel->class_row->oid = relid;
    MemoryContextSwitchTo(oldcxt);

    switch (relpersistence) {
    case RELPERSISTENCE_UNLOGGED:
    case RELPERSISTENCE_PERMANENT:
        rel->owner_proc = INVALID_PROC_NUMBER;
        rel->is_own_temp = false;
        break;
    case RELPERSISTENCE_TEMP:
        rel->owner_proc = MyProcNumber;
        rel->is_own_temp = true;
        break;
    default:
        elog(ERROR, "invalid relpersistence: %c", relpersistence);
    }

    rel->rd_id = relid;
    for (int i = 0; i < tupDesc->attribute_count; i++)
        TupleDescAttr(rel->rd_att, i)->attrelid = relid;
    rel->class_row->reltablespace = reltablespace;

    if (mapped_relation) {
        rel->class_row->relfilenode = InvalidRelFileNumber;
        RelationMapUpdateMap(relid, relfilenumber, shared_relation, true);
    } else {
        rel->class_row->relfilenode = relfilenumber;
    }

    RelationInitLockInfo(rel);
    RelationInitPhysicalAddr(rel);

    rel->class_row->relam = accessmtd;
    if (relkind == RELKIND_SEQUENCE || relkind == RELKIND_MATVIEW ||
        relkind == RELKIND_RELATION || relkind == RELKIND_TOASTVALUE)
        RelationInitTableAccessMethod(rel);

    RelationHashInsert(rel, true);
    EOXactListAdd(rel);
    rel->is_valid = true;
    RelationIncrementReferenceCount(rel);
    return rel;
}

/* What index entries need of an operator class: kept for the whole session. */
typedef struct OpClassCacheEnt
{
    Oid opclassoid; /* hash key */
    bool valid;
    uint16 numSupport;
    Oid opcfamily;
    Oid opcintype;
    Oid *supportProcs; /* numSupport entries, 0 where the class has none */
} OpClassCacheEnt;

static DynamicHashTable *OpClassCache = nullptr;

#define Anum_qz_opclass_oid 1
#define Anum_qz_amproc_amprocfamily 2
#define Anum_qz_amproc_amproclefttype 3
#define Anum_qz_amproc_amprocrighttype 4
#define Anum_qz_index_indcollation 17
#define Anum_qz_index_indclass 18
#define Anum_qz_index_indoption 19
/* The B-tree classes of oid and int2, which the catalogs' own indexes use. */
#define OID_BTREE_OPS_OID ((Oid) 1981)
#define INT2_BTREE_OPS_OID ((Oid) 1979)
#define OPCLASS_OID_INDEX_ID ((Oid) 2687)
#define AMPROC_NUMBER_INDEX_ID ((Oid) 2655)

/*
 * The family, input type and support procedures of an operator class. Catalogs never change
 * an operator class in place, so an entry stays valid once read.
 */
static OpClassCacheEnt *
LookupOpclassInfo(Oid operatorClassOid, uint16 numSupport)
{
    if (OpClassCache == nullptr) {
        HashControl ctl = {};
        ctl.key_size = sizeof(Oid);
        ctl.entry_size = sizeof(OpClassCacheEnt);
        if (CacheMemoryContext == nullptr)
            CreateCacheMemoryContext();
        OpClassCache = hash_create("Operator class cache", 64, &ctl,
                                   HASHFLAG_ELEM | HASHFLAG_BLOBS);
    }

    bool found;
    OpClassCacheEnt *opcentry =
        (OpClassCacheEnt *) hash_search(OpClassCache, &operatorClassOid, HASHACT_ENTER, &found);
    if (!found) {
        opcentry->valid = false;
        opcentry->numSupport = numSupport;
        opcentry->supportProcs = nullptr;
    } else {
        Assert(numSupport == opcentry->numSupport);
    }
    if (opcentry->valid)
        return opcentry;

    if (opcentry->supportProcs == nullptr && numSupport > 0)
        opcentry->supportProcs = (Oid *) MemoryContextAllocZero(
            CacheMemoryContext, numSupport * sizeof(Oid));

    /* The classes of the catalogs' own indexes are read before those indexes exist. */
    bool indexOK = criticalRelcachesBuilt ||
                   (operatorClassOid != OID_BTREE_OPS_OID && operatorClassOid != INT2_BTREE_OPS_OID);

    ScanKeyData skey[3];
    ScanKeyInit(&skey[0], Anum_qz_opclass_oid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(operatorClassOid));
    Relation rel = table_open(OperatorClassRelationId, AccessShareLock);
    SystableScanDesc scan = systable_beginscan(rel, OPCLASS_OID_INDEX_ID, indexOK, nullptr, 1,
                                               skey);
    HeapTuple htup = systable_getnext(scan);
    if (htup == nullptr)
        elog(ERROR, "could not find tuple for opclass %u", operatorClassOid);
    Form_qz_opclass opclassform = (Form_qz_opclass) GETSTRUCT(htup);
    opcentry->opcfamily = opclassform->opcfamily;
    opcentry->opcintype = opclassform->opcintype;
    systable_endscan(scan);
    table_close(rel, AccessShareLock);

    if (numSupport > 0) {
        ScanKeyInit(&skey[0], Anum_qz_amproc_amprocfamily, BTEqualStrategyNumber,
                    F_OIDEQ, ObjectIdGetDatum(opcentry->opcfamily));
        ScanKeyInit(&skey[1], Anum_qz_amproc_amproclefttype, BTEqualStrategyNumber,
                    F_OIDEQ, ObjectIdGetDatum(opcentry->opcintype));
        ScanKeyInit(&skey[2], Anum_qz_amproc_amprocrighttype, BTEqualStrategyNumber,
                    F_OIDEQ, ObjectIdGetDatum(opcentry->opcintype));
        rel = table_open(AccessMethodProcedureRelationId, AccessShareLock);
        scan = systable_beginscan(rel, AMPROC_NUMBER_INDEX_ID, indexOK, nullptr, 3, skey);
        while ((htup = systable_getnext(scan)) != nullptr) {
            Form_qz_amproc amprocform = (Form_qz_amproc) GETSTRUCT(htup);
            if (amprocform->amprocnum <= 0 || (uint16) amprocform->amprocnum > numSupport)
                elog(ERROR, "invalid amproc number %d for opclass %u", amprocform->amprocnum,
                     operatorClassOid);
            opcentry->supportProcs[amprocform->amprocnum - 1] = amprocform->amproc;
        }
        systable_endscan(scan);
        table_close(rel, AccessShareLock);
    }

    opcentry->valid = true;
    return opcentry;
}

/* Fills the per-column operator family, input type and support procedures of an index. */
static void
IndexSupportInitialize(oidvector *indclass, Oid *indexSupport, Oid *opFamily,
                       Oid *opcInType, uint16 maxSupportNumber, AttrNumber maxAttributeNumber)
{
    for (int attIndex = 0; attIndex < maxAttributeNumber; attIndex++) {
        if (!OidIsValid(indclass->values[attIndex]))
            elog(ERROR, "bogus qz_index tuple");
        OpClassCacheEnt *opcentry = LookupOpclassInfo(indclass->values[attIndex],
                                                      maxSupportNumber);
        opFamily[attIndex] = opcentry->opcfamily;
        opcInType[attIndex] = opcentry->opcintype;
        if (maxSupportNumber > 0)
            memcpy(&indexSupport[attIndex * maxSupportNumber], opcentry->supportProcs,
                   maxSupportNumber * sizeof(Oid));
    }
}

void
RelationInitIndexAccessInfo(Relation relation)
{
    HeapTuple tuple = SearchSysCache1(CACHE_INDEX_BY_RELATION, ObjectIdGetDatum(relation->rd_id));
    if (!(nullptr != tuple))
        elog(ERROR, "cache lookup failed for index %u", relation->rd_id);
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    relation->index_row_copy = heap_copytuple(tuple);
    MemoryContextSwitchTo(oldcxt);
    relation->index_row = (Form_qz_index) GETSTRUCT(relation->index_row_copy);
    ReleaseSysCache(tuple);

    tuple = SearchSysCache1(CACHE_AM_BY_OID, ObjectIdGetDatum(relation->class_row->relam));
    if (!(nullptr != tuple))
        elog(ERROR, "cache lookup failed for access method %u", relation->class_row->relam);
    relation->method_handler = ((Form_qz_am) GETSTRUCT(tuple))->amhandler;
    ReleaseSysCache(tuple);

    if (relation->class_row->relnatts != relation->index_row->indnatts)
        elog(ERROR, "relnatts disagrees with indnatts for index %u", relation->rd_id);

    relation->index_context = AllocSetContextCreate(CacheMemoryContext, "index info",
                                                    MEMCTX_SIZES_SMALL);
    MemoryContextSetIdentifier(relation->index_context,
                               MemoryContextStrdup(relation->index_context,
                                                   RelationGetRelationName(relation)));
    IndexAmRoutine *methods = GetIndexAmRoutine(relation->method_handler);
    relation->index_methods =
        (IndexAmRoutine *) MemoryContextAlloc(relation->index_context, sizeof(IndexAmRoutine));
    memcpy(relation->index_methods, methods, sizeof(IndexAmRoutine));
    pfree(methods);

    int natts = relation->index_row->indnatts;
    int nkeys = relation->index_row->indnkeyatts;
    int nsupport = relation->index_methods->amsupport;
    MemoryContext indexcxt = relation->index_context;
    relation->index_families = (Oid *) MemoryContextAllocZero(indexcxt, nkeys * sizeof(Oid));
    relation->index_input_types = (Oid *) MemoryContextAllocZero(indexcxt, nkeys * sizeof(Oid));
    if (nsupport > 0) {
        relation->index_support_procs =
            (Oid *) MemoryContextAllocZero(indexcxt, natts * nsupport * sizeof(Oid));
        relation->index_support_lookups = (FunctionLookup *) MemoryContextAllocZero(
            indexcxt, natts * nsupport * sizeof(FunctionLookup));
    }
    relation->index_collations = (Oid *) MemoryContextAllocZero(indexcxt, nkeys * sizeof(Oid));
    relation->index_column_flags =
        (int16 *) MemoryContextAllocZero(indexcxt, nkeys * sizeof(int16));

    /* The vector columns lie past the fixed part the C struct overlays. */
    HeapTuple row = relation->index_row_copy;
    bool isnull;
    Datum datum = SysCacheGetAttr(CACHE_INDEX_BY_RELATION, row, Anum_qz_index_indcollation,
                                  &isnull);
    if (!isnull) {
        oidvector *indcoll = (oidvector *) DatumGetPointer(datum);
        memcpy(relation->index_collations, indcoll->values, nkeys * sizeof(Oid));
    }
    datum = SysCacheGetAttr(CACHE_INDEX_BY_RELATION, row, Anum_qz_index_indoption, &isnull);
    if (!isnull) {
        int2vector *indoption = (int2vector *) DatumGetPointer(datum);
        memcpy(relation->index_column_flags, indoption->values, nkeys * sizeof(int16));
    }
    datum = SysCacheGetAttr(CACHE_INDEX_BY_RELATION, row, Anum_qz_index_indclass, &isnull);
    if (isnull)
        elog(ERROR, "bogus qz_index tuple");
    IndexSupportInitialize((oidvector *) DatumGetPointer(datum), relation->index_support_procs,
                           relation->index_families, relation->index_input_types, nsupport,
                           nkeys);

    (void) RelationGetIndexAttOptions(relation, false);
}

/* ----------------------------------------------------------------
 * Destruction, invalidation and rebuild
 * ----------------------------------------------------------------
 */

static void
RelationCloseSmgr(Relation relation)
{
    if (relation->storage_handle != nullptr) {
        smgrunpin(relation->storage_handle);
        smgrclose(relation->storage_handle);
        relation->storage_handle = nullptr;
    }
}

void
RelationFreeEntry(Relation relation, bool defer_descriptor)
{
    RelationCloseSmgr(relation);
    pfree(relation->class_row);

    TupleDesc desc = relation->rd_att;
    if (desc != nullptr && --desc->reference_count == 0) {
        if (defer_descriptor) {
            if (EOXactTupleDescArray == nullptr) {
                EOXactTupleDescArray = (TupleDesc *) MemoryContextAlloc(
                    CacheMemoryContext, 16 * sizeof(TupleDesc));
                EOXactTupleDescArrayLen = 16;
                NextEOXactTupleDescNum = 0;
            } else if (NextEOXactTupleDescNum >= EOXactTupleDescArrayLen) {
                EOXactTupleDescArrayLen *= 2;
                EOXactTupleDescArray = (TupleDesc *) repalloc(
                    EOXactTupleDescArray, EOXactTupleDescArrayLen * sizeof(TupleDesc));
            }
            EOXactTupleDescArray[NextEOXactTupleDescNum++] = desc;
        } else {
            FreeTupleDesc(desc);
        }
    }

    list_free(relation->index_oids);
    list_free(relation->statistics_oids);
    bms_free(relation->key_column_set);
    bms_free(relation->primary_key_column_set);
    bms_free(relation->identity_column_set);
    bms_free(relation->hot_blocking_column_set);
    bms_free(relation->summarized_column_set);
    if (relation->storage_options != nullptr)
        pfree(relation->storage_options);
    if (relation->index_row_copy != nullptr)
        heap_freetuple(relation->index_row_copy);
    if (relation->method_cache != nullptr)
        pfree(relation->method_cache);
    if (relation->index_context != nullptr)
        MemoryContextDelete(relation->index_context);
    if (relation->rule_set_context != nullptr)
        MemoryContextDelete(relation->rule_set_context);
    FreeTriggerDesc(relation->trigger_set);
    if (relation->policy_set != nullptr)
        MemoryContextDelete(relation->policy_set->context);
    for (MemoryContext context :
         {relation->partition_key_context, relation->partition_descriptor_context,
          relation->partition_descriptor_no_detached_context}) {
        if (context != nullptr)
            MemoryContextDelete(context);
    }
    list_free_deep(relation->foreign_keys);
    if (relation->publication_info != nullptr)
        pfree(relation->publication_info);
    pfree(relation);
}

/* Invalidates in place: the entry stays in the hash and is rebuilt on its next use. */
static void
RelationMarkInvalid(Relation relation)
{
    RelationCloseSmgr(relation);
    if (relation->method_cache != nullptr) {
        pfree(relation->method_cache);
        relation->method_cache = nullptr;
    }
    relation->is_valid = false;
}

static void
RelationClearRelation(Relation relation)
{
    Assert(relation->ref_count == 0);
    RelationMarkInvalid(relation);
    RelationHashDelete(relation);
    RelationFreeEntry(relation, false);
}

static void
RelationReloadIndexInfo(Relation relation)
{
    HeapTuple class_tuple = ScanQzRelation(relation->rd_id, relation->rd_id != ClassOidIndexId,
                                           false);
    if (!(nullptr != class_tuple))
        elog(ERROR, "could not find qz_class tuple for index %u", relation->rd_id);
    memcpy(relation->class_row, GETSTRUCT(class_tuple), sizeof(FormData_qz_class));
    if (relation->storage_options != nullptr) {
        pfree(relation->storage_options);
        relation->storage_options = nullptr;
    }
    RelationLoadOptions(relation, class_tuple);
    heap_freetuple(class_tuple);
    RelationInitPhysicalAddr(relation);

    if (!IsCatalogRelationOid(relation->rd_id) && relation->index_row != nullptr) {
        HeapTuple tuple = SearchSysCacheCopy1(CACHE_INDEX_BY_RELATION,
                                              ObjectIdGetDatum(relation->rd_id));
        if (!(nullptr != tuple))
            elog(ERROR, "cache lookup failed for index %u", relation->rd_id);
        Form_qz_index index = (Form_qz_index) GETSTRUCT(tuple);
        /* Only the flags may change; keys, classes and support functions never do. */
        relation->index_row->indisunique = index->indisunique;
        relation->index_row->indnullsnotdistinct = index->indnullsnotdistinct;
        relation->index_row->indisprimary = index->indisprimary;
        relation->index_row->indisexclusion = index->indisexclusion;
        relation->index_row->indimmediate = index->indimmediate;
        relation->index_row->indisclustered = index->indisclustered;
        relation->index_row->indisvalid = index->indisvalid;
        relation->index_row->indcheckxmin = index->indcheckxmin;
        relation->index_row->indisready = index->indisready;
        relation->index_row->indislive = index->indislive;
        relation->index_row->indisreplident = index->indisreplident;
        heap_freetuple(tuple);
    }
    relation->is_valid = true;
}

static void
RelationRefreshNailedEntry(Relation relation)
{
    RelationInitPhysicalAddr(relation);
    if (!criticalRelcachesBuilt)
        return;
    relation->is_valid = true;
    HeapTuple class_tuple = ScanQzRelation(relation->rd_id, true, false);
    if ((nullptr != class_tuple)) {
        memcpy(relation->class_row, GETSTRUCT(class_tuple), sizeof(FormData_qz_class));
        heap_freetuple(class_tuple);
    }
    relation->is_valid = true;
}

template <typename T>
static void
swap_field(T &a, T &b)
{
    T tmp = a;
    a = b;
    b = tmp;
}

/*
 * The old descriptors (now in old_contents) may still be handed out by a partition
 * directory: their contexts go under the surviving entry's contexts of the same kind, which
 * free them with themselves or when the last reference is dropped.
 */
static void
keep_partition_descriptors(Relation relation, Relation old_contents)
{
    if (old_contents->partition_descriptor_context == nullptr &&
        old_contents->partition_descriptor_no_detached_context == nullptr)
        return;
    relation->partition_descriptor = nullptr;
    relation->partition_descriptor_no_detached = nullptr;
    relation->partition_descriptor_no_detached_xmin = InvalidTransactionId;
    struct ContextPair
    {
        MemoryContext *surviving;
        MemoryContext *old;
    };
    const ContextPair pairs[] = {
        {&relation->partition_descriptor_context, &old_contents->partition_descriptor_context},
        {&relation->partition_descriptor_no_detached_context,
         &old_contents->partition_descriptor_no_detached_context},
    };
    for (const ContextPair &pair : pairs) {
        if (*pair.old == nullptr)
            continue;
        if (*pair.surviving != nullptr)
            MemoryContextSetParent(*pair.old, *pair.surviving);
        else
            *pair.surviving = *pair.old;
        *pair.old = nullptr;
    }
    old_contents->partition_descriptor = nullptr;
    old_contents->partition_descriptor_no_detached = nullptr;
}

/* Rebuilds a referenced entry in place inside a transaction. */
static void
RelationRebuildRelation(Relation relation)
{
    Assert(relation->ref_count > 0);

    if (!IsTransactionState()) {
        RelationMarkInvalid(relation);
        return;
    }
    RelationMarkInvalid(relation);

    if ((relation->class_row->relkind == RELKIND_INDEX ||
         relation->class_row->relkind == RELKIND_PARTITIONED_INDEX) &&
        relation->index_context != nullptr) {
        RelationReloadIndexInfo(relation);
        return;
    }
    if (relation->is_nailed) {
        RelationRefreshNailedEntry(relation);
        return;
    }

    Relation newrel = RelationBuildDesc(relation->rd_id, false);
    if (newrel == nullptr)
        elog(ERROR, "relation %u deleted while still in use", relation->rd_id);

    /* From here to the end of the exchange nothing may read the catalogs or fail. */
    bool keep_tupdesc = equalTupleDescs(relation->rd_att, newrel->rd_att);
    bool keep_rules = equal_rule_sets(relation->rule_set, newrel->rule_set);
    bool keep_policies = equal_policy_sets(relation->policy_set, newrel->policy_set);

    /* Exchange everything, then give back what the old entry keeps. */
    RelationData tmp;
    memcpy(&tmp, relation, sizeof(RelationData));
    memcpy(relation, newrel, sizeof(RelationData));
    memcpy(newrel, &tmp, sizeof(RelationData));

    swap_field(relation->storage_handle, newrel->storage_handle);
    swap_field(relation->ref_count, newrel->ref_count);
    swap_field(relation->rd_createSubid, newrel->rd_createSubid);
    swap_field(relation->new_locator_subxact, newrel->new_locator_subxact);
    swap_field(relation->first_locator_subxact, newrel->first_locator_subxact);
    swap_field(relation->dropped_subxact, newrel->dropped_subxact);
    swap_field(relation->is_nailed, newrel->is_nailed);
    /* The class row keeps its address; the new contents go into it. */
    swap_field(relation->class_row, newrel->class_row);
    memcpy(relation->class_row, newrel->class_row, sizeof(FormData_qz_class));
    if (keep_tupdesc)
        swap_field(relation->rd_att, newrel->rd_att);
    /* Unchanged rules keep their address: the rewriter may hold pointers into them. */
    if (keep_rules) {
        swap_field(relation->rule_set, newrel->rule_set);
        swap_field(relation->rule_set_context, newrel->rule_set_context);
    }
    if (keep_policies)
        swap_field(relation->policy_set, newrel->policy_set);
    swap_field(relation->toast_override, newrel->toast_override);
    swap_field(relation->statistics_enabled, newrel->statistics_enabled);
    /* The key never changes while the table lives; callers hold pointers into it. */
    if (newrel->partition_key != nullptr) {
        swap_field(relation->partition_key, newrel->partition_key);
        swap_field(relation->partition_key_context, newrel->partition_key_context);
    }
    keep_partition_descriptors(relation, newrel);

    /* The old descriptor, if replaced, may still be in use until transaction end. */
    RelationFreeEntry(newrel, !keep_tupdesc);
}

/* Decides what an invalidation does to one entry. */
static void
RelationFlushRelation(Relation relation)
{
    if (relation->rd_createSubid != 0 || relation->first_locator_subxact != 0) {
        /* New in this transaction: its catalog rows exist only for us, keep it. */
        if (IsTransactionState() && relation->dropped_subxact == 0) {
            RelationIncrementReferenceCount(relation);
            RelationRebuildRelation(relation);
            RelationDecrementReferenceCount(relation);
        } else {
            RelationMarkInvalid(relation);
        }
    } else if (relation->ref_count == 0) {
        RelationClearRelation(relation);
    } else if (!IsTransactionState()) {
        RelationMarkInvalid(relation);
    } else if (relation->is_nailed && relation->ref_count == 1) {
        RelationMarkInvalid(relation);
    } else {
        RelationRebuildRelation(relation);
    }
}

void
RelationForgetRelation(Oid rid)
{
    Relation relation = relation_id_cache_lookup(rid);
    if (relation == nullptr)
        return;
    if (relation->ref_count != 0)
        elog(ERROR, "relation %u is still open", rid);
    if (relation->rd_createSubid != 0 || relation->first_locator_subxact != 0) {
        /* Subtransaction abort may bring it back: keep it, invisible. */
        relation->dropped_subxact = GetCurrentSubTransactionId();
        RelationMarkInvalid(relation);
    } else {
        RelationClearRelation(relation);
    }
}

void
RelationCacheInvalidateEntry(Oid relation_id)
{
    Relation relation = relation_id_cache_lookup(relation_id);
    if (relation != nullptr) {
        relcacheInvalsReceived++;
        RelationFlushRelation(relation);
    } else {
        for (int i = 0; i < in_progress_list_len; i++)
            if (in_progress_list[i].reloid == relation_id)
                in_progress_list[i].invalidated = true;
    }
}

void
RelationCacheInvalidate(bool debug_discard)
{
    HashScanStatus status;
    RelIdCacheEnt *idhentry;
    List *rebuildFirstList = NIL;
    List *rebuildList = NIL;

    /* The maps first: rebuilt entries of mapped catalogs must find their files. */
    RelationMapInvalidateAll();

    if (RelationIdCache != nullptr) {
        hash_seq_init(&status, RelationIdCache);
        while ((idhentry = (RelIdCacheEnt *) hash_seq_search(&status)) != nullptr) {
            Relation relation = idhentry->reldesc;
            if (relation->rd_createSubid != 0 || relation->first_locator_subxact != 0)
                continue;
            relcacheInvalsReceived++;
            if (relation->ref_count == 0) {
                RelationClearRelation(relation);
                continue;
            }
            if (RelationIsMapped(relation)) {
                RelationCloseSmgr(relation);
                RelationInitPhysicalAddr(relation);
            }
            if (relation->rd_id == RelationRelationId)
                rebuildFirstList = lcons(relation, rebuildFirstList);
            else if (relation->rd_id == ClassOidIndexId)
                rebuildFirstList = lappend(rebuildFirstList, relation);
            else if (relation->is_nailed)
                rebuildList = lcons(relation, rebuildList);
            else
                rebuildList = lappend(rebuildList, relation);
        }
    }

    smgrreleaseall();

    for (List *queue : {rebuildFirstList, rebuildList}) {
        ListCell *cell;
        foreach (cell, queue) {
            Relation relation = (Relation) lfirst(cell);
            if (IsTransactionState() && !(relation->is_nailed && relation->ref_count == 1))
                RelationRebuildRelation(relation);
            else
                RelationMarkInvalid(relation);
        }
    }
    list_free(rebuildFirstList);
    list_free(rebuildList);

    if (!debug_discard)
        for (int i = 0; i < in_progress_list_len; i++)
            in_progress_list[i].invalidated = true;
}

/* ----------------------------------------------------------------
 * Transaction boundaries
 * ----------------------------------------------------------------
 */

static void
EOXactListAdd(Relation relation)
{
    if (eoxact_list_len < MAX_EOXACT_LIST)
        eoxact_list[eoxact_list_len++] = relation->rd_id;
    else
        eoxact_list_overflowed = true;
}

void
RelationAssumeNewRelfilelocator(Relation relation)
{
    relation->new_locator_subxact = GetCurrentSubTransactionId();
    if (relation->first_locator_subxact == 0)
        relation->first_locator_subxact = relation->new_locator_subxact;
    EOXactListAdd(relation);
}

void
RelationSetNewRelfilenumber(Relation relation, char persistence)
{
    char relkind = relation->class_row->relkind;
    RelFileNumber newrelfilenumber;

    if (IsBinaryUpgrade) {
        /* No upgrade tool presets file numbers here, so there is none to take. */
        if (relkind == RELKIND_INDEX)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("index relfilenumber value not set when in binary upgrade mode"));
        if (relkind == RELKIND_RELATION)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("heap relfilenumber value not set when in binary upgrade mode"));
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("unexpected request for new relfilenumber in binary upgrade mode"));
    }
    newrelfilenumber = GetNewRelFileNumber(relation->class_row->reltablespace, nullptr,
                                           persistence);

    Relation qz_class = table_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tuple =
        SearchSysCacheLockedCopy1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(RelationGetRelid(relation)));
    if (tuple == nullptr)
        elog(ERROR, "could not find tuple for relation %u", RelationGetRelid(relation));
    ItemPointerData otid = tuple->self;
    Form_qz_class classform = (Form_qz_class) GETSTRUCT(tuple);

    /* The old files go at commit; an abort keeps them and drops the new ones. */
    RelationDropStorage(relation);

    RelFileLocator newrlocator = relation->locator;
    newrlocator.relNumber = newrelfilenumber;
    TransactionId freezeXid = InvalidTransactionId;
    MultiXactId minmulti = InvalidMultiXactId;
    if (RELKIND_HAS_TABLE_AM(relkind)) {
        table_relation_set_new_filelocator(relation, &newrlocator, persistence, &freezeXid,
                                           &minmulti);
    } else if (RELKIND_HAS_STORAGE(relkind)) {
        SMgrRelation srel = RelationCreateStorage(newrlocator, persistence, true);
        smgrclose(srel);
    } else {
        elog(ERROR, "relation \"%s\" does not have storage", RelationGetRelationName(relation));
    }

    if (RelationIsMapped(relation)) {
        /* The map is written at commit and only then seen by others: qz_class stays. */
        (void) GetCurrentTransactionId();
        RelationMapUpdateMap(RelationGetRelid(relation), newrelfilenumber,
                             relation->class_row->relisshared, false);
        CacheInvalidateRelcache(relation);
    } else {
        classform->relfilenode = newrelfilenumber;
        if (relkind != RELKIND_SEQUENCE) {
            classform->relpages = 0;
            classform->reltuples = -1;
            classform->relallvisible = 0;
            classform->relallfrozen = 0;
        }
        classform->relfrozenxid = freezeXid;
        classform->relminmxid = minmulti;
        classform->relpersistence = persistence;
        CatalogTupleUpdate(qz_class, &otid, tuple);
    }

    UnlockTuple(qz_class, &otid, ExclusiveLock);
    heap_freetuple(tuple);
    table_close(qz_class, RowExclusiveLock);

    /* Makes the new row visible; its invalidation rebuilds this entry on the new file. */
    CommandCounterIncrement();
    RelationAssumeNewRelfilelocator(relation);
}

bool
RelationCacheEndOfXactListOverflowed(void)
{
    return eoxact_list_overflowed;
}

static void
AtEOXact_cleanup(Relation relation, bool isCommit)
{
    bool clear_relcache = isCommit ? relation->dropped_subxact != 0
                                   : relation->rd_createSubid != 0;
    relation->rd_createSubid = 0;
    relation->new_locator_subxact = 0;
    relation->first_locator_subxact = 0;
    relation->dropped_subxact = 0;
    if (clear_relcache) {
        if (relation->ref_count == 0)
            RelationClearRelation(relation);
        else
            elog(WARNING, "cannot remove relcache entry for \"%s\" because it has nonzero refcount",
                 RelationGetRelationName(relation));
    }
}

/* Calls fn for every entry with per-transaction state: the listed ones, or all after overflow. */
template <typename Fn>
static void
visit_eoxact_entries(Fn fn)
{
    if (RelationIdCache == nullptr)
        return;
    if (eoxact_list_overflowed) {
        HashScanStatus status;
        RelIdCacheEnt *idhentry;
        hash_seq_init(&status, RelationIdCache);
        while ((idhentry = (RelIdCacheEnt *) hash_seq_search(&status)) != nullptr)
            fn(idhentry->reldesc);
    } else {
        for (int i = 0; i < eoxact_list_len; i++) {
            Relation relation = relation_id_cache_lookup(eoxact_list[i]);
            if (relation != nullptr)
                fn(relation);
        }
    }
}

void
AtEOXact_RelationCache(bool isCommit)
{
    /* An aborted build leaves its slot behind. */
    in_progress_list_len = 0;

    visit_eoxact_entries([isCommit](Relation relation) { AtEOXact_cleanup(relation, isCommit); });

    if (EOXactTupleDescArray != nullptr) {
        for (int i = 0; i < NextEOXactTupleDescNum; i++)
            FreeTupleDesc(EOXactTupleDescArray[i]);
        pfree(EOXactTupleDescArray);
        EOXactTupleDescArray = nullptr;
    }
    eoxact_list_len = 0;
    eoxact_list_overflowed = false;
    NextEOXactTupleDescNum = 0;
    EOXactTupleDescArrayLen = 0;
}

void
AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    in_progress_list_len = 0;

    visit_eoxact_entries([=](Relation relation) {
        if (relation->rd_createSubid == mySubid) {
            if (isCommit && relation->dropped_subxact == 0) {
                relation->rd_createSubid = parentSubid;
            } else if (relation->ref_count == 0) {
                relation->rd_createSubid = 0;
                relation->new_locator_subxact = 0;
                relation->first_locator_subxact = 0;
                relation->dropped_subxact = 0;
                RelationClearRelation(relation);
                return;
            } else {
                relation->rd_createSubid = parentSubid;
                elog(WARNING,
                     "cannot remove relcache entry for \"%s\" because it has nonzero refcount",
                     RelationGetRelationName(relation));
            }
        }
        if (relation->new_locator_subxact == mySubid)
            relation->new_locator_subxact = isCommit ? parentSubid : 0;
        if (relation->first_locator_subxact == mySubid)
            relation->first_locator_subxact = isCommit ? parentSubid : 0;
        if (relation->dropped_subxact == mySubid)
            relation->dropped_subxact = isCommit ? parentSubid : 0;
    });
}

/* ----------------------------------------------------------------
 * Start-up
 * ----------------------------------------------------------------
 */

void
create_relation_hash(void)
{
    if (CacheMemoryContext == nullptr)
        CreateCacheMemoryContext();

    HashControl ctl = {};
    ctl.key_size = sizeof(Oid);
    ctl.entry_size = sizeof(RelIdCacheEnt);
    RelationIdCache = hash_create("Relcache by OID", 400, &ctl, HASHFLAG_ELEM | HASHFLAG_BLOBS);

    in_progress_list_maxlen = 4;
    in_progress_list = (InProgressEnt *) MemoryContextAlloc(
        CacheMemoryContext, in_progress_list_maxlen * sizeof(InProgressEnt));
    in_progress_list_len = 0;
}

long
RelationCacheInvalidationsReceived(void)
{
    return relcacheInvalsReceived;
}

/* ----------------------------------------------------------------
 * Index list, keys and column sets
 *
 * Facts derived from several catalogs (the index and statistics lists, column sets, foreign
 * keys, index expressions and predicate, exclusion data, operator-class options, publication
 * data) are computed on first request and kept until the entry is rebuilt or dropped. Each
 * has its own validity marker, set only after the fact is stored, so an ERROR while
 * computing one leaves the marker unset and the next request computes it again.
 * ----------------------------------------------------------------
 */

List *
RelationGetIndexList(Relation relation)
{
    if (relation->index_oids_valid)
        return list_copy(relation->index_oids);

    ScanKeyData skey;
    List *result = NIL;
    Oid pkeyIndex = InvalidOid;
    bool pkdeferrable = false;
    Oid candidateIndex = InvalidOid;

    ScanKeyInit(&skey, Anum_qz_index_indrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relation->rd_id));
    Relation indrel = table_open(IndexRelationId, AccessShareLock);
    SystableScanDesc scan = systable_beginscan(indrel, IndexIndrelidIndexId, true, nullptr, 1,
                                               &skey);
    HeapTuple htup;
    while ((htup = systable_getnext(scan)) != nullptr) {
        Form_qz_index index = (Form_qz_index) GETSTRUCT(htup);
        /* An index being dropped is no longer there for anybody. */
        if (!index->indislive)
            continue;
        result = lappend_oid(result, index->indexrelid);

        if (!index->indisunique ||
            !heap_attisnull(htup, Anum_qz_index_indpred, RelationGetDescr(indrel)))
            continue;
        /* An invalid primary-key index of a plain table is no primary key yet. */
        if (index->indisprimary &&
            (index->indisvalid ||
             relation->class_row->relkind == RELKIND_PARTITIONED_TABLE)) {
            pkeyIndex = index->indexrelid;
            pkdeferrable = !index->indimmediate;
        }
        if (index->indimmediate && index->indisvalid && index->indisreplident)
            candidateIndex = index->indexrelid;
    }
    systable_endscan(scan);
    table_close(indrel, AccessShareLock);

    list_sort(result, list_oid_cmp);

    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    List *oldlist = relation->index_oids;
    relation->index_oids = list_copy(result);
    relation->primary_key_index = pkeyIndex;
    relation->primary_key_deferrable = pkdeferrable;
    if (relation->class_row->relreplident == 'd' && OidIsValid(pkeyIndex) && !pkdeferrable)
        relation->replica_identity_index = pkeyIndex;
    else if (relation->class_row->relreplident == 'i' && OidIsValid(candidateIndex))
        relation->replica_identity_index = candidateIndex;
    else
        relation->replica_identity_index = InvalidOid;
    relation->index_oids_valid = true;
    MemoryContextSwitchTo(oldcxt);
    list_free(oldlist);
    return result;
}

#define StatisticExtRelationId ((Oid) 3381)
#define StatisticExtRelidIndexId ((Oid) 3379)
#define Anum_qz_statistic_ext_stxrelid 2

List *
RelationGetStatExtList(Relation relation)
{
    if (relation->statistics_oids_valid)
        return list_copy(relation->statistics_oids);

    ScanKeyData skey;
    List *result = NIL;
    ScanKeyInit(&skey, Anum_qz_statistic_ext_stxrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relation->rd_id));
    Relation indrel = table_open(StatisticExtRelationId, AccessShareLock);
    SystableScanDesc scan = systable_beginscan(indrel, StatisticExtRelidIndexId, true, nullptr, 1,
                                               &skey);
    HeapTuple htup;
    while ((htup = systable_getnext(scan)) != nullptr)
        result = lappend_oid(result, *(const Oid *) GETSTRUCT(htup));
    systable_endscan(scan);
    table_close(indrel, AccessShareLock);

    list_sort(result, list_oid_cmp);

    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    List *oldlist = relation->statistics_oids;
    relation->statistics_oids = list_copy(result);
    relation->statistics_oids_valid = true;
    MemoryContextSwitchTo(oldcxt);
    list_free(oldlist);
    return result;
}

Oid
RelationGetPrimaryKeyIndex(Relation relation, bool deferrable_ok)
{
    if (!relation->index_oids_valid)
        list_free(RelationGetIndexList(relation));
    return deferrable_ok || !relation->primary_key_deferrable ? relation->primary_key_index
                                                              : InvalidOid;
}

Oid
RelationGetReplicaIndex(Relation relation)
{
    if (!relation->index_oids_valid)
        list_free(RelationGetIndexList(relation));
    return relation->replica_identity_index;
}

/*
 * The node tree of an index row's expression or predicate column, read into the current
 * memory context; null when the column is null or the entry has no row copy.
 */
static Node *
index_row_tree(Relation index, int column)
{
    HeapTuple row = index->index_row_copy;
    if (row == nullptr || heap_attisnull(row, column, nullptr))
        return nullptr;
    Datum value = SysCacheGetAttrNotNull(CACHE_INDEX_BY_RELATION, row, column);
    char *tree_text = TextDatumGetCString(value);
    Node *tree = (Node *) stringToNode(tree_text);
    pfree(tree_text);
    return tree;
}

Bitmapset *
RelationGetIndexAttrBitmap(Relation relation, IndexAttrBitmapKind attrKind)
{
    if (relation->column_sets_valid) {
        switch (attrKind) {
        case INDEX_ATTR_BITMAP_KEY: return bms_copy(relation->key_column_set);
        case INDEX_ATTR_BITMAP_PRIMARY_KEY: return bms_copy(relation->primary_key_column_set);
        case INDEX_ATTR_BITMAP_IDENTITY_KEY: return bms_copy(relation->identity_column_set);
        case INDEX_ATTR_BITMAP_HOT_BLOCKING: return bms_copy(relation->hot_blocking_column_set);
        case INDEX_ATTR_BITMAP_SUMMARIZED: return bms_copy(relation->summarized_column_set);
        default: elog(ERROR, "unknown attrKind %u", attrKind);
        }
    }

    if (!relation->class_row->relhasindex)
        return nullptr;

restart:
    List *indexoidlist = RelationGetIndexList(relation);
    if (indexoidlist == NIL)
        return nullptr;
    Oid relpkindex = relation->primary_key_index;
    Oid relreplindex = relation->replica_identity_index;

    Bitmapset *uindexattrs = nullptr;
    Bitmapset *pkindexattrs = nullptr;
    Bitmapset *idindexattrs = nullptr;
    Bitmapset *hotblockingattrs = nullptr;
    Bitmapset *summarizedattrs = nullptr;

    ListCell *l;
    foreach (l, indexoidlist) {
        Oid indexOid = lfirst_oid(l);
        Relation indexDesc = index_open(indexOid, AccessShareLock);
        Form_qz_index index = indexDesc->index_row;
        /* Read raw: the sets need only the columns, not simplified expressions. */
        Node *indexExpressions = index_row_tree(indexDesc, Anum_qz_index_indexprs);
        Node *indexPredicate = index_row_tree(indexDesc, Anum_qz_index_indpred);
        bool isKey = index->indisunique && indexExpressions == nullptr && indexPredicate == nullptr;
        bool isPK = indexOid == relpkindex;
        bool isIDKey = indexOid == relreplindex;
        Bitmapset **attrs = indexDesc->index_methods != nullptr &&
                                    indexDesc->index_methods->amsummarizing
                                ? &summarizedattrs
                                : &hotblockingattrs;

        for (int i = 0; i < index->indnatts; i++) {
            int attrnum = index->indkey.values[i];
            if (attrnum == 0)
                continue;
            int member = attrnum - FirstLowInvalidHeapAttributeNumber;
            *attrs = bms_add_member(*attrs, member);
            /* Included columns are covered but are no part of any key. */
            if (i < index->indnkeyatts) {
                if (isKey)
                    uindexattrs = bms_add_member(uindexattrs, member);
                if (isPK)
                    pkindexattrs = bms_add_member(pkindexattrs, member);
                if (isIDKey)
                    idindexattrs = bms_add_member(idindexattrs, member);
            }
        }
        /* Columns used inside expressions and the predicate block heap-only updates too. */
        pull_varattnos(indexExpressions, 1, attrs);
        pull_varattnos(indexPredicate, 1, attrs);
        index_close(indexDesc, AccessShareLock);
    }

    /* Opening the indexes may have processed invalidations: recompute if anything moved. */
    List *newindexoidlist = RelationGetIndexList(relation);
    if (!equal(indexoidlist, newindexoidlist) || relpkindex != relation->primary_key_index ||
        relreplindex != relation->replica_identity_index) {
        list_free(newindexoidlist);
        list_free(indexoidlist);
        bms_free(uindexattrs);
        bms_free(pkindexattrs);
        bms_free(idindexattrs);
        bms_free(hotblockingattrs);
        bms_free(summarizedattrs);
        goto restart;
    }
    list_free(newindexoidlist);
    list_free(indexoidlist);

    bms_free(relation->key_column_set);
    bms_free(relation->primary_key_column_set);
    bms_free(relation->identity_column_set);
    bms_free(relation->hot_blocking_column_set);
    bms_free(relation->summarized_column_set);
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    relation->key_column_set = bms_copy(uindexattrs);
    relation->primary_key_column_set = bms_copy(pkindexattrs);
    relation->identity_column_set = bms_copy(idindexattrs);
    relation->hot_blocking_column_set = bms_copy(hotblockingattrs);
    relation->summarized_column_set = bms_copy(summarizedattrs);
    relation->column_sets_valid = true;
    MemoryContextSwitchTo(oldcxt);

    switch (attrKind) {
    case INDEX_ATTR_BITMAP_KEY: return uindexattrs;
    case INDEX_ATTR_BITMAP_PRIMARY_KEY: return pkindexattrs;
    case INDEX_ATTR_BITMAP_IDENTITY_KEY: return idindexattrs;
    case INDEX_ATTR_BITMAP_HOT_BLOCKING: return hotblockingattrs;
    case INDEX_ATTR_BITMAP_SUMMARIZED: return summarizedattrs;
    default: elog(ERROR, "unknown attrKind %u", attrKind);
    }
    return nullptr;
}

Bitmapset *
RelationGetIdentityKeyBitmap(Relation relation)
{
    if (relation->identity_column_set != nullptr)
        return bms_copy(relation->identity_column_set);
    if (!relation->class_row->relhasindex)
        return nullptr;
    if (!relation->index_oids_valid)
        list_free(RelationGetIndexList(relation));
    Oid replidindex = relation->replica_identity_index;
    if (!OidIsValid(replidindex))
        return nullptr;

    Relation indexDesc = RelationIdGetRelation(replidindex);
    if (!RelationIsValid(indexDesc))
        elog(ERROR, "could not open relation with OID %u", replidindex);
    Bitmapset *idindexattrs = nullptr;
    Form_qz_index index = indexDesc->index_row;
    for (int i = 0; i < index->indnkeyatts; i++) {
        int attrnum = index->indkey.values[i];
        if (attrnum != 0)
            idindexattrs =
                bms_add_member(idindexattrs, attrnum - FirstLowInvalidHeapAttributeNumber);
    }
    RelationClose(indexDesc);

    Bitmapset *old = relation->identity_column_set;
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    relation->identity_column_set = bms_copy(idindexattrs);
    MemoryContextSwitchTo(oldcxt);
    bms_free(old);
    return idindexattrs;
}

/* ----------------------------------------------------------------
 * Foreign keys
 * ----------------------------------------------------------------
 */

List *
RelationGetFKeyList(Relation relation)
{
    if (relation->foreign_keys_valid)
        return relation->foreign_keys;

    List *result = NIL;
    ScanKeyData skey;
    ScanKeyInit(&skey, Anum_qz_constraint_conrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(relation)));
    Relation conrel = table_open(ConstraintRelationId, AccessShareLock);
    SystableScanDesc conscan = systable_beginscan(conrel, ConstraintRelidTypidNameIndexId, true,
                                                  nullptr, 1, &skey);
    HeapTuple htup;
    while ((htup = systable_getnext(conscan)) != nullptr) {
        Form_qz_constraint constraint = (Form_qz_constraint) GETSTRUCT(htup);
        if (constraint->contype != CONSTRAINT_FOREIGN)
            continue;
        ForeignKeyCacheInfo *info = makeNode(ForeignKeyCacheInfo);
        info->conoid = constraint->oid;
        info->conrelid = constraint->conrelid;
        info->confrelid = constraint->confrelid;
        info->conenforced = constraint->conenforced;
        int nkeys;
        DeconstructFkConstraintRow(htup, &nkeys, info->conkey, info->confkey, info->conpfeqop,
                                   nullptr, nullptr, nullptr, nullptr);
        info->nkeys = nkeys;
        result = lappend(result, info);
    }
    systable_endscan(conscan);
    table_close(conrel, AccessShareLock);

    /* Nothing past here can fail: the cached copy and its flag change together. */
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    List *cached = (List *) copyObject(result);
    MemoryContextSwitchTo(oldcxt);
    List *oldlist = relation->foreign_keys;
    relation->foreign_keys = cached;
    relation->foreign_keys_valid = true;
    list_free_deep(oldlist);
    return result;
}

/* ----------------------------------------------------------------
 * Index expressions, predicate, exclusion data and operator-class options
 * ----------------------------------------------------------------
 */

/* Where an index entry keeps what it computes on demand. */
static MemoryContext
index_info_context(Relation index)
{
    return index->index_context != nullptr ? index->index_context : CacheMemoryContext;
}

List *
RelationGetIndexExpressions(Relation relation)
{
    if (relation->index_expressions != NIL)
        return (List *) copyObject(relation->index_expressions);

    List *result = (List *) index_row_tree(relation, Anum_qz_index_indexprs);
    if (result == NIL)
        return NIL;
    /* What the executor and planner match against must be in simplified form. */
    result = (List *) eval_const_expressions(nullptr, (Node *) result);
    fix_opfuncids((Node *) result);

    MemoryContext oldcxt = MemoryContextSwitchTo(index_info_context(relation));
    relation->index_expressions = (List *) copyObject(result);
    MemoryContextSwitchTo(oldcxt);
    return result;
}

List *
RelationGetDummyIndexExpressions(Relation relation)
{
    List *raw = (List *) index_row_tree(relation, Anum_qz_index_indexprs);
    List *result = NIL;
    ListCell *cell;
    foreach (cell, raw) {
        Node *expression = (Node *) lfirst(cell);
        result = lappend(result, makeConst(exprType(expression), exprTypmod(expression),
                                           exprCollation(expression), 1, (Datum) 0, true,
                                           true));
    }
    return result;
}

List *
RelationGetIndexPredicate(Relation relation)
{
    if (relation->index_predicate != NIL)
        return (List *) copyObject(relation->index_predicate);

    Node *raw = index_row_tree(relation, Anum_qz_index_indpred);
    if (raw == nullptr)
        return NIL;
    Expr *predicate = (Expr *) eval_const_expressions(nullptr, raw);
    predicate = canonicalize_qual(predicate, false);
    List *result = make_ands_implicit((Node *) predicate);
    fix_opfuncids((Node *) result);

    MemoryContext oldcxt = MemoryContextSwitchTo(index_info_context(relation));
    relation->index_predicate = (List *) copyObject(result);
    MemoryContextSwitchTo(oldcxt);
    return result;
}

void
RelationGetExclusionInfo(Relation indexRelation, Oid **operators, Oid **procs,
                         uint16 **strategies)
{
    int indnkeyatts = IndexRelationGetNumberOfKeyAttributes(indexRelation);
    *operators = (Oid *) palloc(sizeof(Oid) * indnkeyatts);
    *procs = (Oid *) palloc(sizeof(Oid) * indnkeyatts);
    *strategies = (uint16 *) palloc(sizeof(uint16) * indnkeyatts);
    Oid *ops = *operators;
    Oid *funcs = *procs;
    uint16 *strats = *strategies;

    if (indexRelation->exclusion_strategy_numbers != nullptr) {
        memcpy(ops, indexRelation->exclusion_operators, sizeof(Oid) * indnkeyatts);
        memcpy(funcs, indexRelation->exclusion_functions, sizeof(Oid) * indnkeyatts);
        memcpy(strats, indexRelation->exclusion_strategy_numbers, sizeof(uint16) * indnkeyatts);
        return;
    }

    ScanKeyData skey;
    ScanKeyInit(&skey, Anum_qz_constraint_conrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(indexRelation->index_row->indrelid));
    Relation conrel = table_open(ConstraintRelationId, AccessShareLock);
    SystableScanDesc conscan = systable_beginscan(conrel, ConstraintRelidTypidNameIndexId, true,
                                                  nullptr, 1, &skey);
    bool found = false;
    HeapTuple htup;
    while ((htup = systable_getnext(conscan)) != nullptr) {
        Form_qz_constraint conform = (Form_qz_constraint) GETSTRUCT(htup);
        /* Primary keys and unique constraints over a period exclude overlaps too. */
        bool excludes = conform->contype == CONSTRAINT_EXCLUSION ||
                        (conform->conperiod && (conform->contype == CONSTRAINT_PRIMARY ||
                                                conform->contype == CONSTRAINT_UNIQUE));
        if (conform->conindid != RelationGetRelid(indexRelation) || !excludes)
            continue;
        if (found)
            elog(ERROR, "unexpected exclusion constraint record found for rel %s",
                 RelationGetRelationName(indexRelation));
        found = true;

        bool isnull;
        Datum val = heap_getattr(htup, Anum_qz_constraint_conexclop, RelationGetDescr(conrel),
                                 &isnull);
        if (isnull)
            elog(ERROR, "null conexclop for rel %s", RelationGetRelationName(indexRelation));
        ArrayType *arr = DatumGetArrayTypeP(val);
        if (ARR_NDIM(arr) != 1 || ARR_DIMS(arr)[0] != indnkeyatts || ARR_HASNULL(arr) ||
            ARR_ELEMTYPE(arr) != OIDOID)
            elog(ERROR, "conexclop is not a 1-D Oid array");
        memcpy(ops, ARR_DATA_PTR(arr), sizeof(Oid) * indnkeyatts);
    }
    systable_endscan(conscan);
    table_close(conrel, AccessShareLock);

    if (!found)
        elog(ERROR, "exclusion constraint record missing for rel %s",
             RelationGetRelationName(indexRelation));

    for (int i = 0; i < indnkeyatts; i++) {
        funcs[i] = get_opcode(ops[i]);
        int strategy = get_op_opfamily_strategy(ops[i], indexRelation->index_families[i]);
        if (strategy == 0)
            elog(ERROR, "could not find strategy for operator %u in family %u", ops[i],
                 indexRelation->index_families[i]);
        strats[i] = (uint16) strategy;
    }

    /* The strategy numbers go last: they mark the three arrays as computed. */
    MemoryContext cxt = index_info_context(indexRelation);
    Oid *cached_ops = (Oid *) MemoryContextAlloc(cxt, sizeof(Oid) * indnkeyatts);
    Oid *cached_funcs = (Oid *) MemoryContextAlloc(cxt, sizeof(Oid) * indnkeyatts);
    uint16 *cached_strats = (uint16 *) MemoryContextAlloc(cxt, sizeof(uint16) * indnkeyatts);
    memcpy(cached_ops, ops, sizeof(Oid) * indnkeyatts);
    memcpy(cached_funcs, funcs, sizeof(Oid) * indnkeyatts);
    memcpy(cached_strats, strats, sizeof(uint16) * indnkeyatts);
    indexRelation->exclusion_operators = cached_ops;
    indexRelation->exclusion_functions = cached_funcs;
    indexRelation->exclusion_strategy_numbers = cached_strats;
}

/* A new array of copies of the column options (null entries stay null) in the context. */
static struct varlena **
copy_attribute_options(struct varlena **options, int count, MemoryContext context)
{
    struct varlena **result =
        (struct varlena **) MemoryContextAllocZero(context, count * sizeof(struct varlena *));
    for (int i = 0; i < count; i++) {
        if (options[i] == nullptr)
            continue;
        Size size = VARSIZE_ANY(options[i]);
        result[i] = (struct varlena *) MemoryContextAlloc(context, size);
        memcpy(result[i], options[i], size);
    }
    return result;
}

struct varlena **
RelationGetIndexAttOptions(Relation relation, bool copy)
{
    int natts = RelationGetNumberOfAttributes(relation);

    if (relation->operator_class_options != nullptr)
        return copy ? copy_attribute_options(relation->operator_class_options, natts,
                                             CurrentMemoryContext)
                    : relation->operator_class_options;

    struct varlena **options =
        (struct varlena **) palloc0(natts * sizeof(struct varlena *));
    /* The options live in qz_attribute, which its own index cannot be needed to read. */
    if (criticalRelcachesBuilt && RelationGetRelid(relation) != AttributeRelidNumIndexId) {
        for (int i = 0; i < natts; i++) {
            Datum attoptions = get_attoptions(RelationGetRelid(relation), (int16) (i + 1));
            options[i] = index_opclass_options(relation, (AttrNumber) (i + 1), attoptions, false);
            if (DatumGetPointer(attoptions) != nullptr)
                pfree(DatumGetPointer(attoptions));
        }
    }

    relation->operator_class_options =
        copy_attribute_options(options, natts, index_info_context(relation));
    if (copy)
        return options;
    for (int i = 0; i < natts; i++)
        if (options[i] != nullptr)
            pfree(options[i]);
    pfree(options);
    return relation->operator_class_options;
}

/* ----------------------------------------------------------------
 * Publications
 * ----------------------------------------------------------------
 */

void
RelationBuildPublicationDesc(Relation relation, PublicationInfo *pubdesc)
{
    memset(pubdesc, 0, sizeof(PublicationInfo));
    pubdesc->row_filter_ok_for_update = pubdesc->row_filter_ok_for_delete = true;
    pubdesc->column_list_ok_for_update = pubdesc->column_list_ok_for_delete = true;
    pubdesc->generated_ok_for_update = pubdesc->generated_ok_for_delete = true;

    if (!is_publishable_relation(relation))
        return;
    if (relation->publication_info != nullptr) {
        memcpy(pubdesc, relation->publication_info, sizeof(PublicationInfo));
        return;
    }

    /* The publications of the relation, of its schema and, for a partition, its ancestors'. */
    Oid relid = RelationGetRelid(relation);
    List *puboids = GetRelationPublications(relid);
    puboids = list_concat_unique_oid(puboids, GetSchemaPublications(RelationGetNamespace(relation)));
    List *ancestors = NIL;
    if (relation->class_row->relispartition) {
        ancestors = get_partition_ancestors(relid);
        ListCell *cell;
        foreach (cell, ancestors) {
            Oid ancestor = lfirst_oid(cell);
            puboids = list_concat_unique_oid(puboids, GetRelationPublications(ancestor));
            puboids = list_concat_unique_oid(puboids,
                                             GetSchemaPublications(get_rel_namespace(ancestor)));
        }
    }
    puboids = list_concat_unique_oid(puboids, GetAllTablesPublications());

    ListCell *cell;
    foreach (cell, puboids) {
        Oid pubid = lfirst_oid(cell);
        HeapTuple tuple = SearchSysCache1(CACHE_PUBLICATION_BY_OID, ObjectIdGetDatum(pubid));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for publication %u", pubid);
        Form_qz_publication pubform = (Form_qz_publication) GETSTRUCT(tuple);

        pubdesc->pubinsert |= pubform->pubinsert;
        pubdesc->pubupdate |= pubform->pubupdate;
        pubdesc->pubdelete |= pubform->pubdelete;
        pubdesc->pubtruncate |= pubform->pubtruncate;

        /* Updates and deletes are published by replica identity: it must cover the filters. */
        if (pubform->pubupdate || pubform->pubdelete) {
            if (!pubform->puballtables &&
                pub_rf_contains_invalid_column(pubid, relation, ancestors, pubform->pubviaroot)) {
                if (pubform->pubupdate)
                    pubdesc->row_filter_ok_for_update = false;
                if (pubform->pubdelete)
                    pubdesc->row_filter_ok_for_delete = false;
            }
            bool invalid_column_list;
            bool invalid_gen_col;
            if (pub_contains_invalid_column(pubid, relation, ancestors, pubform->pubviaroot,
                                            pubform->pubgencols, &invalid_column_list,
                                            &invalid_gen_col)) {
                if (pubform->pubupdate) {
                    pubdesc->column_list_ok_for_update = !invalid_column_list;
                    pubdesc->generated_ok_for_update = !invalid_gen_col;
                }
                if (pubform->pubdelete) {
                    pubdesc->column_list_ok_for_delete = !invalid_column_list;
                    pubdesc->generated_ok_for_delete = !invalid_gen_col;
                }
            }
        }
        ReleaseSysCache(tuple);

        /* Nothing further can change once every action is on and both are found wanting. */
        if (pubdesc->pubinsert && pubdesc->pubupdate && pubdesc->pubdelete &&
            pubdesc->pubtruncate &&
            (!pubdesc->row_filter_ok_for_update || !pubdesc->column_list_ok_for_update ||
             !pubdesc->generated_ok_for_update) &&
            (!pubdesc->row_filter_ok_for_delete || !pubdesc->column_list_ok_for_delete ||
             !pubdesc->generated_ok_for_delete))
            break;
    }
    list_free(puboids);
    list_free(ancestors);

    PublicationInfo *cached =
        (PublicationInfo *) MemoryContextAlloc(CacheMemoryContext, sizeof(PublicationInfo));
    memcpy(cached, pubdesc, sizeof(PublicationInfo));
    if (relation->publication_info != nullptr)
        pfree(relation->publication_info);
    relation->publication_info = cached;
}

/* ----------------------------------------------------------------
 * Error fields and small predicates
 * ----------------------------------------------------------------
 */

int
errtable(Relation rel)
{
    char *schema = get_namespace_name(RelationGetNamespace(rel));
    if (schema != nullptr)
        err_generic_string(QZ_DIAG_SCHEMA_NAME, schema);
    err_generic_string(QZ_DIAG_TABLE_NAME, RelationGetRelationName(rel));
    return 0;
}

int
errtablecolname(Relation rel, const char *colname)
{
    errtable(rel);
    err_generic_string(QZ_DIAG_COLUMN_NAME, colname);
    return 0;
}

int
errtablecol(Relation rel, int attnum)
{
    TupleDesc reldesc = RelationGetDescr(rel);
    const char *colname;
    if (attnum > 0 && attnum <= reldesc->attribute_count)
        colname = NameStr(TupleDescAttr(reldesc, attnum - 1)->attname);
    else
        elog(ERROR, "invalid attribute number %d for relation \"%s\"", attnum,
             RelationGetRelationName(rel));
    return errtablecolname(rel, colname);
}

int
errtableconstraint(Relation relation, const char *constraint_name)
{
    errtable(relation);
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
