/*
 * qz_largeobject.cpp
 *    Large-object metadata rows: creating one, removing one with all its data pages, and
 *    testing whether one exists.
 *
 * Relies on indexing.cpp to write rows and on the default privileges for a new object's
 * privileges. The caller records the owner dependency.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/qz_largeobject.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"

Oid
LargeObjectCreate(Oid loid)
{
    Relation metadata = table_open(LargeObjectMetadataRelationId, RowExclusiveLock);
    Datum values[Natts_qz_largeobject_metadata];
    bool nulls[Natts_qz_largeobject_metadata] = {};

    Oid loid_new = OidIsValid(loid) ? loid
                                    : GetNewOidWithIndex(metadata, LargeObjectMetadataOidIndexId,
                                                         Anum_qz_largeobject_metadata_oid);
    Oid ownerId = GetUserId();
    Acl *lomacl = get_user_default_acl(OBJTYPE_LARGE_OBJECT, ownerId, InvalidOid);

    values[Anum_qz_largeobject_metadata_oid - 1] = ObjectIdGetDatum(loid_new);
    values[Anum_qz_largeobject_metadata_lomowner - 1] = ObjectIdGetDatum(ownerId);
    if (lomacl != nullptr)
        values[Anum_qz_largeobject_metadata_lomacl - 1] = PointerGetDatum(lomacl);
    else
        nulls[Anum_qz_largeobject_metadata_lomacl - 1] = true;

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(metadata), values, nulls);
    CatalogTupleInsert(metadata, tuple);
    heap_freetuple(tuple);
    table_close(metadata, NoLock);

    recordDependencyOnNewAcl(LargeObjectRelationId, loid_new, 0, ownerId, lomacl);
    return loid_new;
}

void
LargeObjectDrop(Oid loid)
{
    Relation metadata = table_open(LargeObjectMetadataRelationId, RowExclusiveLock);
    Relation pages = table_open(LargeObjectRelationId, RowExclusiveLock);
    ScanKeyData key;

    ScanKeyInit(&key, Anum_qz_largeobject_metadata_oid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(loid));
    SystableScanDesc scan =
        systable_beginscan(metadata, LargeObjectMetadataOidIndexId, true, nullptr, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    if (tuple == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("large object %u does not exist", loid));
    CatalogTupleDelete(metadata, &tuple->self);
    systable_endscan(scan);

    ScanKeyInit(&key, Anum_qz_largeobject_loid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(loid));
    scan = systable_beginscan(pages, LargeObjectLOidPNIndexId, true, nullptr, 1, &key);
    while ((tuple = systable_getnext(scan)) != nullptr)
        CatalogTupleDelete(pages, &tuple->self);
    systable_endscan(scan);

    table_close(pages, RowExclusiveLock);
    table_close(metadata, RowExclusiveLock);
}

bool
LargeObjectExists(Oid loid)
{
    return LargeObjectExistsWithSnapshot(loid, nullptr);
}

bool
LargeObjectExistsWithSnapshot(Oid loid, Snapshot snapshot)
{
    Relation metadata = table_open(LargeObjectMetadataRelationId, AccessShareLock);
    ScanKeyData key;

    ScanKeyInit(&key, Anum_qz_largeobject_metadata_oid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(loid));
    SystableScanDesc scan =
        systable_beginscan(metadata, LargeObjectMetadataOidIndexId, true, snapshot, 1, &key);
    bool found = systable_getnext(scan) != nullptr;
    systable_endscan(scan);
    table_close(metadata, AccessShareLock);
    return found;
}
