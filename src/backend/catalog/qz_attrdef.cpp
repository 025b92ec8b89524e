/*
 * qz_attrdef.cpp
 *    Column defaults: storing a default or generation expression, removing it, and finding
 *    a column's default and a default's column.
 *
 * Relies on indexing.cpp to write rows, on the node text form for the stored expression
 * and on the dependency records to tie the default to its column and to what its
 * expression uses.
 *
 * Invariant: a column's atthasdef is set exactly while a default row for it exists; both
 * change in the same command, and the column row's update makes every process rebuild the
 * table's cache entry.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_attrdef.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_class.h"
#include "nodes/stmt_nodes.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* A writable copy of the column's row; a missing one means catalog damage. */
static HeapTuple
copy_column_row(Oid relid, AttrNumber attnum)
{
    HeapTuple tuple = SearchSysCacheCopy2(CACHE_ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid),
                                          Int16GetDatum(attnum));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    return tuple;
}

/* Sets the column's atthasdef; only that column of its row changes. */
static char
set_column_has_default(Oid relid, AttrNumber attnum, bool has_default)
{
    Relation attrrel = table_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple tuple = copy_column_row(relid, attnum);
    Form_qz_attribute form = (Form_qz_attribute) GETSTRUCT(tuple);
    char generated = form->attgenerated;

    form->atthasdef = has_default;
    CatalogTupleUpdate(attrrel, &tuple->self, tuple);
    heap_freetuple(tuple);
    table_close(attrrel, RowExclusiveLock);
    return generated;
}

Oid
StoreAttrDefault(Relation rel, AttrNumber attnum, Node *expr, bool is_internal)
{
    Oid relid = RelationGetRelid(rel);
    Relation adrel = table_open(AttrDefaultRelationId, RowExclusiveLock);
    Datum values[Natts_qz_attrdef];
    bool nulls[Natts_qz_attrdef] = {};

    char *adbin = nodeToString(expr);
    Oid attrdefOid = GetNewOidWithIndex(adrel, AttrDefaultOidIndexId, Anum_qz_attrdef_oid);
    values[Anum_qz_attrdef_oid - 1] = ObjectIdGetDatum(attrdefOid);
    values[Anum_qz_attrdef_adrelid - 1] = ObjectIdGetDatum(relid);
    values[Anum_qz_attrdef_adnum - 1] = Int16GetDatum(attnum);
    values[Anum_qz_attrdef_adbin - 1] = CStringGetTextDatum(adbin);

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(adrel), values, nulls);
    CatalogTupleInsert(adrel, tuple);
    heap_freetuple(tuple);
    pfree(adbin);
    table_close(adrel, RowExclusiveLock);

    char generated = set_column_has_default(relid, attnum, true);

    ObjectAddress colobject;
    ObjectAddress defobject;
    ObjectAddressSubSet(colobject, RelationRelationId, relid, attnum);
    ObjectAddressSet(defobject, AttrDefaultRelationId, attrdefOid);

    /* A generation expression cannot be dropped apart from its column. */
    recordDependencyOn(&defobject, &colobject,
                       generated != '\0' ? DEPENDENCY_INTERNAL : DEPENDENCY_AUTO);
    recordDependencyOnSingleRelExpr(&defobject, expr, relid, DEPENDENCY_NORMAL,
                                    DEPENDENCY_NORMAL, false);

    InvokeObjectPostCreateHookArg(RelationRelationId, relid, attnum, is_internal);
    return attrdefOid;
}

/* The scan of the defaults of the column, by (adrelid, adnum). */
static SystableScanDesc
begin_column_scan(Relation adrel, Oid relid, AttrNumber attnum, ScanKeyData *keys)
{
    ScanKeyInit(&keys[0], Anum_qz_attrdef_adrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relid));
    ScanKeyInit(&keys[1], Anum_qz_attrdef_adnum, BTEqualStrategyNumber, F_INT2EQ,
                Int16GetDatum(attnum));
    return systable_beginscan(adrel, AttrDefaultIndexId, true, nullptr, 2, keys);
}

void
RemoveAttrDefault(Oid relid, AttrNumber attnum, DropBehaviorKind behavior, bool complain,
                  bool internal)
{
    Relation adrel = table_open(AttrDefaultRelationId, RowExclusiveLock);
    ScanKeyData keys[2];
    SystableScanDesc scan = begin_column_scan(adrel, relid, attnum, keys);
    bool found = false;

    while (HeapTuple tuple = systable_getnext(scan)) {
        ObjectAddress object;
        ObjectAddressSet(object, AttrDefaultRelationId, ((Form_qz_attrdef) GETSTRUCT(tuple))->oid);
        performDeletion(&object, behavior, internal ? DELETION_INTERNAL : 0);
        found = true;
    }
    systable_endscan(scan);
    table_close(adrel, RowExclusiveLock);

    if (complain && !found)
        elog(ERROR, "could not find attrdef tuple for relation %u attnum %d", relid, attnum);
}

/* The default's row by identifier, or null; the scan stays open for the caller. */
static HeapTuple
find_default_by_oid(Relation adrel, Oid attrdefId, SystableScanDesc *scan, ScanKeyData *key)
{
    ScanKeyInit(key, Anum_qz_attrdef_oid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(attrdefId));
    *scan = systable_beginscan(adrel, AttrDefaultOidIndexId, true, nullptr, 1, key);
    return systable_getnext(*scan);
}

void
RemoveAttrDefaultById(Oid attrdefId)
{
    Relation adrel = table_open(AttrDefaultRelationId, RowExclusiveLock);
    ScanKeyData key;
    SystableScanDesc scan;
    HeapTuple tuple = find_default_by_oid(adrel, attrdefId, &scan, &key);
    if (tuple == nullptr)
        elog(ERROR, "could not find tuple for attrdef %u", attrdefId);

    Form_qz_attrdef form = (Form_qz_attrdef) GETSTRUCT(tuple);
    Oid relid = form->adrelid;
    AttrNumber attnum = form->adnum;

    /* Kept until the transaction ends, so nobody uses the table while its default goes. */
    Relation rel = relation_open(relid, AccessExclusiveLock);

    CatalogTupleDelete(adrel, &tuple->self);
    systable_endscan(scan);
    table_close(adrel, RowExclusiveLock);

    (void) set_column_has_default(relid, attnum, false);
    relation_close(rel, NoLock);
}

Oid
GetAttrDefaultOid(Oid relid, AttrNumber attnum)
{
    Relation adrel = table_open(AttrDefaultRelationId, AccessShareLock);
    ScanKeyData keys[2];
    SystableScanDesc scan = begin_column_scan(adrel, relid, attnum, keys);
    HeapTuple tuple = systable_getnext(scan);
    Oid result = tuple != nullptr ? ((Form_qz_attrdef) GETSTRUCT(tuple))->oid : InvalidOid;

    systable_endscan(scan);
    table_close(adrel, AccessShareLock);
    return result;
}

ObjectAddress
GetAttrDefaultColumnAddress(Oid attrdefoid)
{
    ObjectAddress result = InvalidObjectAddress;
    Relation adrel = table_open(AttrDefaultRelationId, AccessShareLock);
    ScanKeyData key;
    SystableScanDesc scan;
    HeapTuple tuple = find_default_by_oid(adrel, attrdefoid, &scan, &key);

    if (tuple != nullptr) {
        Form_qz_attrdef form = (Form_qz_attrdef) GETSTRUCT(tuple);
        ObjectAddressSubSet(result, RelationRelationId, form->adrelid, form->adnum);
    }
    systable_endscan(scan);
    table_close(adrel, AccessShareLock);
    return result;
}
