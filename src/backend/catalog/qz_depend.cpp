/*
 * qz_depend.cpp
 *    The rows of the dependency catalog: recording dependencies (in batches of multi-row
 *    inserts), membership of objects in the extension being created, removing and
 *    re-pointing rows, and the queries other code asks of them (extensions of an object,
 *    owned sequences, the constraint of an index).
 *
 * Relies on indexing.cpp to write rows and on catalog.cpp to tell pinned objects.
 *
 * Invariants: no row ever references a pinned object; nothing is recorded in bootstrap mode;
 * a batch of the multi-row insert holds at most MAX_QZ_DEPEND_INSERT rows, so that its slots
 * never need more than 64 kB of row data. Rows are ordinary transactional catalog rows: a
 * caller that reads its own changes again runs CommandCounterIncrement first.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/partition.h"
#include "catalog/qz_class.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_depend.h"
#include "catalog/qz_type.h"
#include "commands/extension.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#define QZ_EXTENSION_CATALOG ((Oid) 3079)

/* 65,535 bytes of slots divided by the 28-byte row: 2,340 rows per batch. */
#define MAX_QZ_DEPEND_INSERT (65535 / (int) sizeof(FormData_qz_depend))
static_assert(sizeof(FormData_qz_depend) == 28, "a dependency row is 28 bytes");

/* Scans the rows of a dependent object (depender index), with a column when given. */
static SystableScanDesc
begin_depender_scan(Relation depRel, Oid classId, Oid objectId, const int32 *subId,
                    ScanKeyData *keys)
{
    ScanKeyInit(&keys[0], Anum_qz_depend_classid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(classId));
    ScanKeyInit(&keys[1], Anum_qz_depend_objid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(objectId));
    int nkeys = 2;
    if (subId != nullptr) {
        ScanKeyInit(&keys[2], Anum_qz_depend_objsubid, BTEqualStrategyNumber, F_INT4EQ,
                    Int32GetDatum(*subId));
        nkeys = 3;
    }
    return systable_beginscan(depRel, DependDependerIndexId, true, nullptr, nkeys, keys);
}

/* Scans the rows that reference an object (referenced index), with a column when given. */
static SystableScanDesc
begin_referenced_scan(Relation depRel, Oid refClassId, Oid refObjectId, const int32 *refSubId,
                      ScanKeyData *keys)
{
    ScanKeyInit(&keys[0], Anum_qz_depend_refclassid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(refClassId));
    ScanKeyInit(&keys[1], Anum_qz_depend_refobjid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(refObjectId));
    int nkeys = 2;
    if (refSubId != nullptr) {
        ScanKeyInit(&keys[2], Anum_qz_depend_refobjsubid, BTEqualStrategyNumber, F_INT4EQ,
                    Int32GetDatum(*refSubId));
        nkeys = 3;
    }
    return systable_beginscan(depRel, DependReferenceIndexId, true, nullptr, nkeys, keys);
}

/* ----------------------------------------------------------------
 * Recording
 * ----------------------------------------------------------------
 */

void
recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                   DependencyKind behavior)
{
    recordMultipleDependencies(depender, referenced, 1, behavior);
}

void
recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced,
                           int nreferenced, DependencyKind behavior)
{
    if (nreferenced <= 0 || IsBootstrapProcessingMode())
        return;

    Relation depRel = table_open(DependRelationId, RowExclusiveLock);
    int max_slots = Min(nreferenced, MAX_QZ_DEPEND_INSERT);
    /* Slots are made on first use: a list of pinned objects costs none. */
    TupleTableSlot **slot = (TupleTableSlot **) palloc(sizeof(TupleTableSlot *) * max_slots);
    int slots_made = 0;
    int slots_used = 0;
    CatalogIndexState indstate = nullptr;

    for (int i = 0; i < nreferenced; i++, referenced++) {
        if (IsPinnedObject(referenced->class_id, referenced->object_id))
            continue;

        if (slots_used == slots_made) {
            slot[slots_made] = MakeSingleTupleTableSlot(RelationGetDescr(depRel),
                                                        &TTSOpsHeapTuple);
            slots_made++;
        }
        TupleTableSlot *s = slot[slots_used];
        slot_clear(s);
        memset(s->isnull, false, Natts_qz_depend * sizeof(bool));
        s->values[Anum_qz_depend_classid - 1] = ObjectIdGetDatum(depender->class_id);
        s->values[Anum_qz_depend_objid - 1] = ObjectIdGetDatum(depender->object_id);
        s->values[Anum_qz_depend_objsubid - 1] = Int32GetDatum(depender->object_sub_id);
        s->values[Anum_qz_depend_refclassid - 1] = ObjectIdGetDatum(referenced->class_id);
        s->values[Anum_qz_depend_refobjid - 1] = ObjectIdGetDatum(referenced->object_id);
        s->values[Anum_qz_depend_refobjsubid - 1] = Int32GetDatum(referenced->object_sub_id);
        s->values[Anum_qz_depend_deptype - 1] = CharGetDatum((char) behavior);
        ExecStoreVirtualTuple(s);
        slots_used++;

        if (slots_used == max_slots) {
            if (indstate == nullptr)
                indstate = CatalogOpenIndexes(depRel);
            CatalogTuplesMultiInsertWithInfo(depRel, slot, slots_used, indstate);
            slots_used = 0;
        }
    }

    if (slots_used > 0) {
        if (indstate == nullptr)
            indstate = CatalogOpenIndexes(depRel);
        CatalogTuplesMultiInsertWithInfo(depRel, slot, slots_used, indstate);
    }
    if (indstate != nullptr)
        CatalogCloseIndexes(indstate);
    table_close(depRel, RowExclusiveLock);
    for (int i = 0; i < slots_made; i++)
        ExecDropSingleTupleTableSlot(slot[i]);
    pfree(slot);
}

void
recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace)
{
    if (!creating_extension)
        return;

    Assert(OidIsValid(CurrentExtensionObject));
    if (isReplace) {
        Oid oldext = getExtensionOfObject(object->class_id, object->object_id);
        if (oldext == CurrentExtensionObject)
            return; /* already a member: its row exists */
        if (OidIsValid(oldext))
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("%s is already a member of extension \"%s\"",
                                   getObjectDescription(object, false),
                                   get_extension_name(oldext))));
        ereport(ERROR,
                (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                 errmsg("%s is not a member of extension \"%s\"",
                        getObjectDescription(object, false),
                        get_extension_name(CurrentExtensionObject)),
                 errdetail("An extension is not allowed to replace an object that it does not "
                           "own.")));
    }

    ObjectAddress extension;
    ObjectAddressSet(extension, QZ_EXTENSION_CATALOG, CurrentExtensionObject);
    recordDependencyOn(object, &extension, DEPENDENCY_EXTENSION);
}

void
checkMembershipInCurrentExtension(const ObjectAddress *object)
{
    if (!creating_extension)
        return;

    if (getExtensionOfObject(object->class_id, object->object_id) != CurrentExtensionObject)
        ereport(ERROR,
                (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                 errmsg("%s is not a member of extension \"%s\"",
                        getObjectDescription(object, false),
                        get_extension_name(CurrentExtensionObject)),
                 errdetail("An extension may only use CREATE ... IF NOT EXISTS to skip object "
                           "creation if the conflicting object is one that it already owns.")));
}

/* ----------------------------------------------------------------
 * Removing and changing
 * ----------------------------------------------------------------
 */

/*
 * Deletes the object's rows (every column's too) that pass the filter: a referenced catalog
 * and a referenced object when valid, a kind when not 0, and rows of kind 'e' kept when asked.
 */
static long
delete_depender_rows(Oid classId, Oid objectId, Oid refclassId, Oid refobjectId, char deptype,
                     bool skipExtensionDeps)
{
    Relation depRel = table_open(DependRelationId, RowExclusiveLock);
    ScanKeyData keys[3];
    SystableScanDesc scan = begin_depender_scan(depRel, classId, objectId, nullptr, keys);
    long count = 0;
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
        if (skipExtensionDeps && row->deptype == DEPENDENCY_EXTENSION)
            continue;
        if (OidIsValid(refclassId) && row->refclassid != refclassId)
            continue;
        if (OidIsValid(refobjectId) && row->refobjid != refobjectId)
            continue;
        if (deptype != 0 && row->deptype != deptype)
            continue;
        CatalogTupleDelete(depRel, &tup->self);
        count++;
    }
    systable_endscan(scan);
    table_close(depRel, RowExclusiveLock);
    return count;
}

long
deleteDependencyRecordsFor(Oid classId, Oid objectId, bool skipExtensionDeps)
{
    return delete_depender_rows(classId, objectId, InvalidOid, InvalidOid, 0,
                                skipExtensionDeps);
}

long
deleteDependencyRecordsForClass(Oid classId, Oid objectId, Oid refclassId, char deptype)
{
    return delete_depender_rows(classId, objectId, refclassId, InvalidOid, deptype, false);
}

long
deleteDependencyRecordsForSpecific(Oid classId, Oid objectId, char deptype, Oid refclassId,
                                   Oid refobjectId)
{
    return delete_depender_rows(classId, objectId, refclassId, refobjectId, deptype, false);
}

long
changeDependencyFor(Oid classId, Oid objectId, Oid refClassId, Oid oldRefObjectId,
                    Oid newRefObjectId)
{
    bool new_is_pinned = IsPinnedObject(refClassId, newRefObjectId);

    /* No row references a pinned object: there is nothing to change, only one to add. */
    if (IsPinnedObject(refClassId, oldRefObjectId)) {
        if (!new_is_pinned) {
            ObjectAddress depender;
            ObjectAddress referenced;
            ObjectAddressSet(depender, classId, objectId);
            ObjectAddressSet(referenced, refClassId, newRefObjectId);
            recordDependencyOn(&depender, &referenced, DEPENDENCY_NORMAL);
        }
        return 1;
    }

    Relation depRel = table_open(DependRelationId, RowExclusiveLock);
    ScanKeyData keys[3];
    SystableScanDesc scan = begin_depender_scan(depRel, classId, objectId, nullptr, keys);
    long count = 0;
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
        if (row->refclassid != refClassId || row->refobjid != oldRefObjectId)
            continue;
        if (new_is_pinned) {
            CatalogTupleDelete(depRel, &tup->self);
        } else {
            HeapTuple copy = heap_copytuple(tup);
            ((Form_qz_depend) GETSTRUCT(copy))->refobjid = newRefObjectId;
            CatalogTupleUpdate(depRel, &copy->self, copy);
            heap_freetuple(copy);
        }
        count++;
    }
    systable_endscan(scan);
    table_close(depRel, RowExclusiveLock);
    return count;
}

long
changeDependenciesOf(Oid classId, Oid oldObjectId, Oid newObjectId)
{
    Relation depRel = table_open(DependRelationId, RowExclusiveLock);
    ScanKeyData keys[3];
    SystableScanDesc scan = begin_depender_scan(depRel, classId, oldObjectId, nullptr, keys);
    long count = 0;
    while (HeapTuple tup = systable_getnext(scan)) {
        HeapTuple copy = heap_copytuple(tup);
        ((Form_qz_depend) GETSTRUCT(copy))->objid = newObjectId;
        CatalogTupleUpdate(depRel, &copy->self, copy);
        heap_freetuple(copy);
        count++;
    }
    systable_endscan(scan);
    table_close(depRel, RowExclusiveLock);
    return count;
}

long
changeDependenciesOn(Oid refClassId, Oid oldRefObjectId, Oid newRefObjectId)
{
    if (IsPinnedObject(refClassId, oldRefObjectId)) {
        ObjectAddress old_object;
        ObjectAddressSet(old_object, refClassId, oldRefObjectId);
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot remove dependency on %s because it is a system object",
                               getObjectDescription(&old_object, false))));
    }
    bool new_is_pinned = IsPinnedObject(refClassId, newRefObjectId);

    Relation depRel = table_open(DependRelationId, RowExclusiveLock);
    ScanKeyData keys[3];
    SystableScanDesc scan = begin_referenced_scan(depRel, refClassId, oldRefObjectId, nullptr,
                                                  keys);
    long count = 0;
    while (HeapTuple tup = systable_getnext(scan)) {
        if (new_is_pinned) {
            CatalogTupleDelete(depRel, &tup->self);
        } else {
            HeapTuple copy = heap_copytuple(tup);
            ((Form_qz_depend) GETSTRUCT(copy))->refobjid = newRefObjectId;
            CatalogTupleUpdate(depRel, &copy->self, copy);
            heap_freetuple(copy);
        }
        count++;
    }
    systable_endscan(scan);
    table_close(depRel, RowExclusiveLock);
    return count;
}

/* ----------------------------------------------------------------
 * Queries
 * ----------------------------------------------------------------
 */

Oid
getExtensionOfObject(Oid classId, Oid objectId)
{
    Relation depRel = table_open(DependRelationId, AccessShareLock);
    ScanKeyData keys[3];
    SystableScanDesc scan = begin_depender_scan(depRel, classId, objectId, nullptr, keys);
    Oid result = InvalidOid;
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
        if (row->refclassid == QZ_EXTENSION_CATALOG && row->deptype == DEPENDENCY_EXTENSION) {
            result = row->refobjid;
            break;
        }
    }
    systable_endscan(scan);
    table_close(depRel, AccessShareLock);
    return result;
}

List *
getAutoExtensionsOfObject(Oid classId, Oid objectId)
{
    Relation depRel = table_open(DependRelationId, AccessShareLock);
    ScanKeyData keys[3];
    SystableScanDesc scan = begin_depender_scan(depRel, classId, objectId, nullptr, keys);
    List *result = NIL;
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
        if (row->refclassid == QZ_EXTENSION_CATALOG &&
            row->deptype == DEPENDENCY_AUTO_EXTENSION)
            result = lappend_oid(result, row->refobjid);
    }
    systable_endscan(scan);
    table_close(depRel, AccessShareLock);
    return result;
}

Oid
getExtensionType(Oid extensionOid, const char *typname)
{
    Relation depRel = table_open(DependRelationId, AccessShareLock);
    ScanKeyData keys[3];
    int32 whole_object = 0;
    SystableScanDesc scan = begin_referenced_scan(depRel, QZ_EXTENSION_CATALOG, extensionOid,
                                                  &whole_object, keys);
    Oid result = InvalidOid;
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
        if (row->classid != TypeRelationId || row->deptype != DEPENDENCY_EXTENSION)
            continue;
        HeapTuple typtup = SearchSysCache1(CACHE_TYPE_BY_OID, ObjectIdGetDatum(row->objid));
        if (typtup == nullptr)
            continue;
        bool same_name = strcmp(NameStr(((Form_qz_type) GETSTRUCT(typtup))->typname),
                                typname) == 0;
        ReleaseSysCache(typtup);
        if (same_name) {
            result = row->objid;
            break;
        }
    }
    systable_endscan(scan);
    table_close(depRel, AccessShareLock);
    return result;
}

bool
sequenceIsOwned(Oid seqId, char deptype, Oid *tableId, int32 *colId)
{
    Relation depRel = table_open(DependRelationId, AccessShareLock);
    ScanKeyData keys[3];
    SystableScanDesc scan = begin_depender_scan(depRel, RelationRelationId, seqId, nullptr, keys);
    bool found = false;
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
        if (row->refclassid == RelationRelationId && row->deptype == deptype) {
            *tableId = row->refobjid;
            *colId = row->refobjsubid;
            found = true;
            break;
        }
    }
    systable_endscan(scan);
    table_close(depRel, AccessShareLock);
    return found;
}

/*
 * The sequences owned by a column of the table (every column when attnum is 0), of the given
 * kind ('a' or 'i') or of either when deptype is 0, in scan order.
 */
static List *
get_owned_sequences_of(Oid relid, AttrNumber attnum, char deptype)
{
    Relation depRel = table_open(DependRelationId, AccessShareLock);
    ScanKeyData keys[3];
    int32 column = attnum;
    SystableScanDesc scan = begin_referenced_scan(depRel, RelationRelationId, relid,
                                                  attnum != 0 ? &column : nullptr, keys);
    List *result = NIL;
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
        if (row->classid != RelationRelationId || row->objsubid != 0 ||
            row->refobjsubid == 0)
            continue;
        if (row->deptype != DEPENDENCY_AUTO && row->deptype != DEPENDENCY_INTERNAL)
            continue;
        if (get_rel_relkind(row->objid) != RELKIND_SEQUENCE)
            continue;
        if (deptype != 0 && row->deptype != deptype)
            continue;
        result = lappend_oid(result, row->objid);
    }
    systable_endscan(scan);
    table_close(depRel, AccessShareLock);
    return result;
}

List *
getOwnedSequences(Oid relid)
{
    return get_owned_sequences_of(relid, 0, 0);
}

Oid
getIdentitySequence(Relation rel, AttrNumber attnum, bool missing_ok)
{
    Oid relid = RelationGetRelid(rel);
    /* A partition's identity column takes its values from the topmost partitioned table. */
    if (RelationGetForm(rel)->relispartition) {
        List *ancestors = get_partition_ancestors(relid);
        if (ancestors != NIL) {
            const char *attname = get_attname(relid, attnum, false);
            relid = list_nth_oid(ancestors, list_length(ancestors) - 1);
            attnum = get_attnum(relid, attname);
            if (attnum == InvalidAttrNumber)
                elog(ERROR, "cache lookup failed for attribute \"%s\" of relation %u", attname,
                     relid);
            list_free(ancestors);
        }
    }

    List *sequences = get_owned_sequences_of(relid, attnum, DEPENDENCY_INTERNAL);
    if (list_length(sequences) > 1)
        elog(ERROR, "more than one owned sequence found");
    if (sequences == NIL) {
        if (missing_ok)
            return InvalidOid;
        elog(ERROR, "no owned sequence found");
    }
    Oid result = list_nth_oid(sequences, 0);
    list_free(sequences);
    return result;
}

Oid
get_index_constraint(Oid indexId)
{
    Relation depRel = table_open(DependRelationId, AccessShareLock);
    ScanKeyData keys[3];
    int32 whole_object = 0;
    SystableScanDesc scan = begin_depender_scan(depRel, RelationRelationId, indexId,
                                                &whole_object, keys);
    Oid result = InvalidOid;
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
        if (row->refclassid == ConstraintRelationId && row->refobjsubid == 0 &&
            row->deptype == DEPENDENCY_INTERNAL) {
            result = row->refobjid;
            break;
        }
    }
    systable_endscan(scan);
    table_close(depRel, AccessShareLock);
    return result;
}

List *
get_index_ref_constraints(Oid indexId)
{
    Relation depRel = table_open(DependRelationId, AccessShareLock);
    ScanKeyData keys[3];
    int32 whole_object = 0;
    SystableScanDesc scan = begin_referenced_scan(depRel, RelationRelationId, indexId,
                                                  &whole_object, keys);
    List *result = NIL;
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_depend row = (Form_qz_depend) GETSTRUCT(tup);
        if (row->classid == ConstraintRelationId && row->objsubid == 0 &&
            row->deptype == DEPENDENCY_NORMAL)
            result = lappend_oid(result, row->objid);
    }
    systable_endscan(scan);
    table_close(depRel, AccessShareLock);
    return result;
}
