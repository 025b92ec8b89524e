/*
 * qz_range.cpp
 *    Rows of qz_range: what a range type is built from.
 *
 * A range type depends on everything its row names, so that none of those can be dropped
 * while the type exists; its multirange type is part of it (an internal dependency).
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaddress.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_range.h"
#include "catalog/qz_type.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"

#define RangeTypidIndexId ((Oid) 3542)

void
RangeCreate(Oid rangeTypeOid, Oid rangeSubType, Oid rangeCollation, Oid rangeSubOpclass,
            Oid rangeCanonical, Oid rangeSubDiff, Oid multirangeTypeOid)
{
    Relation qz_range = table_open(RangeRelationId, RowExclusiveLock);

    Datum values[7] = {ObjectIdGetDatum(rangeTypeOid),  ObjectIdGetDatum(rangeSubType),
                       ObjectIdGetDatum(multirangeTypeOid), ObjectIdGetDatum(rangeCollation),
                       ObjectIdGetDatum(rangeSubOpclass), ObjectIdGetDatum(rangeCanonical),
                       ObjectIdGetDatum(rangeSubDiff)};
    bool nulls[7] = {false, false, false, false, false, false, false};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(qz_range), values, nulls);
    CatalogTupleInsert(qz_range, tup);
    heap_freetuple(tup);

    ObjectAddress myself;
    ObjectAddressSet(myself, TypeRelationId, rangeTypeOid);
    ObjectAddressList *addrs = new_object_addresses();
    ObjectAddress referenced;
    ObjectAddressSet(referenced, TypeRelationId, rangeSubType);
    add_exact_object_address(&referenced, addrs);
    ObjectAddressSet(referenced, OperatorClassRelationId, rangeSubOpclass);
    add_exact_object_address(&referenced, addrs);
    if (OidIsValid(rangeCollation)) {
        ObjectAddressSet(referenced, CollationRelationId, rangeCollation);
        add_exact_object_address(&referenced, addrs);
    }
    if (OidIsValid(rangeCanonical)) {
        ObjectAddressSet(referenced, ProcedureRelationId, rangeCanonical);
        add_exact_object_address(&referenced, addrs);
    }
    if (OidIsValid(rangeSubDiff)) {
        ObjectAddressSet(referenced, ProcedureRelationId, rangeSubDiff);
        add_exact_object_address(&referenced, addrs);
    }
    record_object_address_dependencies(&myself, addrs, DEPENDENCY_NORMAL);
    free_object_addresses(addrs);

    ObjectAddress multirange;
    ObjectAddressSet(multirange, TypeRelationId, multirangeTypeOid);
    recordDependencyOn(&multirange, &myself, DEPENDENCY_INTERNAL);

    table_close(qz_range, RowExclusiveLock);
}

void
RangeDelete(Oid rangeTypeOid)
{
    Relation qz_range = table_open(RangeRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(rangeTypeOid));
    SystableScanDesc scan =
        systable_beginscan(qz_range, RangeTypidIndexId, true, nullptr, 1, &key);
    HeapTuple tup;
    while ((tup = systable_getnext(scan)) != nullptr)
        CatalogTupleDelete(qz_range, &tup->self);
    systable_endscan(scan);
    table_close(qz_range, RowExclusiveLock);
}
