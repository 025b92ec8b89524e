/*
 * qz_inherits.cpp
 *    Inheritance rows: inserting and deleting the (child, parent) links, and walking the
 *    inheritance graph for children, descendants, parents and row-type inheritance.
 *
 * Relies on the has-subclass flag of qz_class as a cheap "maybe": false means no children
 * for certain, so the common table without children never scans qz_inherits.
 *
 * Invariants: children of one parent are always locked in ascending OID order, so two
 * processes walking the same tree cannot deadlock on them; a child whose class row is gone
 * once its lock is granted (dropped meanwhile) is left out and its lock given back.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/indexing.h"
#include "catalog/qz_class.h"
#include "catalog/qz_inherits.h"
#include "catalog/qz_type.h"
#include "nodes/qz_list.h"
#include "storage/lmgr.h"
#include "utils/fmgroids.h"
#include "utils/hsearch.h"
#include "access/transam.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

void
StoreSingleInheritance(Oid relationId, Oid parentOid, int32 seqNumber)
{
    Datum values[Natts_qz_inherits];
    bool nulls[Natts_qz_inherits];
    memset(nulls, false, sizeof(nulls));
    values[Anum_qz_inherits_inhrelid - 1] = ObjectIdGetDatum(relationId);
    values[Anum_qz_inherits_inhparent - 1] = ObjectIdGetDatum(parentOid);
    values[Anum_qz_inherits_inhseqno - 1] = Int32GetDatum(seqNumber);
    values[Anum_qz_inherits_inhdetachpending - 1] = BoolGetDatum(false);

    Relation inhRelation = table_open(InheritsRelationId, RowExclusiveLock);
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(inhRelation), values, nulls);
    CatalogTupleInsert(inhRelation, tuple);
    heap_freetuple(tuple);
    table_close(inhRelation, RowExclusiveLock);
}

static SystableScanDesc
begin_child_scan(Relation catalogRelation, Oid relid)
{
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_inherits_inhrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relid));
    return systable_beginscan(catalogRelation, InheritsRelidSeqnoIndexId, true, nullptr, 1,
                              &key);
}

bool
DeleteInheritsTuple(Oid inhrelid, Oid inhparent, bool expect_detach_pending,
                    const char *childname)
{
    bool found = false;
    Relation catalogRelation = table_open(InheritsRelationId, RowExclusiveLock);
    SystableScanDesc scan = begin_child_scan(catalogRelation, inhrelid);
    HeapTuple inheritsTuple;
    while (((inheritsTuple = systable_getnext(scan)) != nullptr)) {
        Form_qz_inherits row = (Form_qz_inherits) GETSTRUCT(inheritsTuple);
        if (OidIsValid(inhparent) && row->inhparent != inhparent)
            continue;

        bool detached = row->inhdetachpending;
        if (detached && !expect_detach_pending)
            ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("cannot detach partition \"%s\"",
                           childname != nullptr ? childname : "unknown relation"),
                    errdetail("The partition is being detached concurrently or has an "
                              "unfinished detach."),
                    errhint("Use ALTER TABLE ... DETACH PARTITION ... FINALIZE to complete the "
                            "pending detach operation."));
        if (!detached && expect_detach_pending)
            ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("cannot complete detaching partition \"%s\"",
                           childname != nullptr ? childname : "unknown relation"),
                    errdetail("There's no pending concurrent detach."));

        CatalogTupleDelete(catalogRelation, &inheritsTuple->self);
        found = true;
    }
    systable_endscan(scan);
    table_close(catalogRelation, RowExclusiveLock);
    return found;
}

bool
PartitionHasPendingDetach(Oid partoid)
{
    Relation catalogRelation = table_open(InheritsRelationId, RowExclusiveLock);
    SystableScanDesc scan = begin_child_scan(catalogRelation, partoid);
    HeapTuple inheritsTuple = systable_getnext(scan);
    if (!((inheritsTuple) != nullptr))
        elog(ERROR, "relation %u is not a partition", partoid);
    bool detached = ((Form_qz_inherits) GETSTRUCT(inheritsTuple))->inhdetachpending;
    systable_endscan(scan);
    table_close(catalogRelation, RowExclusiveLock);
    return detached;
}

List *
find_inheritance_children(Oid parentrelId, LOCKMODE lockmode)
{
    return find_inheritance_children_extended(parentrelId, true, lockmode, nullptr, nullptr);
}

static int
oid_cmp_inh(const void *p1, const void *p2)
{
    Oid v1 = *(const Oid *) p1;
    Oid v2 = *(const Oid *) p2;
    return v1 < v2 ? -1 : (v1 > v2 ? 1 : 0);
}

List *
find_inheritance_children_extended(Oid parentrelId, bool omit_detached, LOCKMODE lockmode,
                                   bool *detached_exist, TransactionId *detached_xmin)
{
    if (!has_subclass(parentrelId))
        return NIL;

    int maxoids = 32;
    Oid *oidarr = (Oid *) palloc(maxoids * sizeof(Oid));
    int numoids = 0;

    Relation relation = table_open(InheritsRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_inherits_inhparent, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(parentrelId));
    SystableScanDesc scan =
        systable_beginscan(relation, InheritsParentIndexId, true, nullptr, 1, &key);
    HeapTuple inheritsTuple;
    while ((inheritsTuple = systable_getnext(scan)) != nullptr) {
        Form_qz_inherits row = (Form_qz_inherits) GETSTRUCT(inheritsTuple);
        if (row->inhdetachpending) {
            if (detached_exist != nullptr)
                *detached_exist = true;
            /*
             * Leave the partition out only when this snapshot already sees the detach: a
             * query that started before it still sees the partition.
             */
            if (omit_detached && ActiveSnapshotSet()) {
                TransactionId xmin = HeapTupleHeaderGetXmin(inheritsTuple->data);
                if (!XidInMVCCSnapshot(xmin, GetActiveSnapshot())) {
                    if (detached_xmin != nullptr) {
                        if (*detached_xmin != InvalidTransactionId) {
                            elog(WARNING,
                                 "more than one partition pending detach found for table with "
                                 "OID %u",
                                 parentrelId);
                            if (TransactionIdFollows(xmin, *detached_xmin))
                                *detached_xmin = xmin;
                        } else {
                            *detached_xmin = xmin;
                        }
                    }
                    continue;
                }
            }
        }
        if (numoids >= maxoids) {
            maxoids *= 2;
            oidarr = (Oid *) repalloc(oidarr, maxoids * sizeof(Oid));
        }
        oidarr[numoids++] = row->inhrelid;
    }
    systable_endscan(scan);
    table_close(relation, AccessShareLock);

    if (numoids > 1)
        qsort(oidarr, numoids, sizeof(Oid), oid_cmp_inh);

    List *list = NIL;
    for (int i = 0; i < numoids; i++) {
        Oid inhrelid = oidarr[i];
        if (lockmode != NoLock) {
            LockRelationOid(inhrelid, lockmode);
            /* Dropped while this process waited for the lock: nothing left to visit. */
            if (!SearchSysCacheExists1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(inhrelid))) {
                UnlockRelationOid(inhrelid, lockmode);
                continue;
            }
        }
        list = lappend_oid(list, inhrelid);
    }
    pfree(oidarr);
    return list;
}

typedef struct SeenRelsEntry
{
    Oid rel_id;     /* hash key */
    int list_index; /* its position in the result list */
} SeenRelsEntry;

List *
find_all_inheritors(Oid parentrelId, LOCKMODE lockmode, List **numparents)
{
    HashControl ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.key_size = sizeof(Oid);
    ctl.entry_size = sizeof(SeenRelsEntry);
    ctl.context = CurrentMemoryContext;
    DynamicHashTable *seen_rels =
        hash_create("find_all_inheritors temporary table", 32, &ctl,
                    HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);

    /* The result list is also the breadth-first work queue. */
    List *rels_list = list_make1_oid(parentrelId);
    List *rel_numparents = list_make1_int(0);

    for (int index = 0; index < list_length(rels_list); index++) {
        Oid currentrel = list_nth_oid(rels_list, index);
        List *currentchildren = find_inheritance_children(currentrel, lockmode);

        ListCell *lc;
        foreach (lc, currentchildren) {
            Oid child_oid = lfirst_oid(lc);
            bool found;
            SeenRelsEntry *hash_entry =
                (SeenRelsEntry *) hash_search(seen_rels, &child_oid, HASHACT_ENTER, &found);
            if (found) {
                ListCell *numparents_cell = list_nth_cell(rel_numparents, hash_entry->list_index);
                lfirst_int(numparents_cell)++;
            } else {
                hash_entry->list_index = list_length(rels_list);
                rels_list = lappend_oid(rels_list, child_oid);
                rel_numparents = lappend_int(rel_numparents, 1);
            }
        }
        list_free(currentchildren);
    }

    if (numparents != nullptr)
        *numparents = rel_numparents;
    else
        list_free(rel_numparents);
    hash_destroy(seen_rels);
    return rels_list;
}

bool
has_subclass(Oid relationId)
{
    HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relationId));
    if (!((tuple) != nullptr))
        elog(ERROR, "cache lookup failed for relation %u", relationId);
    bool result = ((Form_qz_class) GETSTRUCT(tuple))->relhassubclass;
    ReleaseSysCache(tuple);
    return result;
}

bool
has_superclass(Oid relationId)
{
    Relation catalog = table_open(InheritsRelationId, AccessShareLock);
    SystableScanDesc scan = begin_child_scan(catalog, relationId);
    bool result = ((systable_getnext(scan)) != nullptr);
    systable_endscan(scan);
    table_close(catalog, AccessShareLock);
    return result;
}

/* The relation of a composite type, or of the composite type a domain is over; else 0. */
static Oid
composite_type_relation(Oid typeId)
{
    Oid baseType = getBaseType(typeId);
    if (get_typtype(baseType) != TYPTYPE_COMPOSITE)
        return InvalidOid;
    return get_typ_typrelid(baseType);
}

bool
typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId)
{
    Oid subclassRelid = composite_type_relation(subclassTypeId);
    if (!OidIsValid(subclassRelid) || get_typtype(superclassTypeId) != TYPTYPE_COMPOSITE)
        return false;
    Oid superclassRelid = get_typ_typrelid(superclassTypeId);
    if (!OidIsValid(superclassRelid) || !has_subclass(superclassRelid))
        return false;

    bool result = false;
    List *visited = NIL;
    List *queue = list_make1_oid(subclassRelid);
    Relation inhrel = table_open(InheritsRelationId, AccessShareLock);

    /* Upwards, breadth first; queue grows at the end while it is walked. */
    for (int index = 0; index < list_length(queue) && !result; index++) {
        Oid this_relid = list_nth_oid(queue, index);
        if (list_member_oid(visited, this_relid))
            continue;
        visited = lappend_oid(visited, this_relid);

        SystableScanDesc inhscan = begin_child_scan(inhrel, this_relid);
        HeapTuple inhtup;
        while ((inhtup = systable_getnext(inhscan)) != nullptr) {
            Oid inhparent = ((Form_qz_inherits) GETSTRUCT(inhtup))->inhparent;
            if (inhparent == superclassRelid) {
                result = true;
                break;
            }
            queue = lappend_oid(queue, inhparent);
        }
        systable_endscan(inhscan);
    }
    table_close(inhrel, AccessShareLock);
    list_free(visited);
    list_free(queue);
    return result;
}
