/*
 * catalog.cpp
 *    Which relations are system catalogs.
 *
 * Every relation created at bootstrap (the catalogs, their indexes and their out-of-line
 * tables) has an identifier below FirstUnpinnedObjectId, and no relation created later
 * does, so the identifier alone decides.
 *
 * PLACEHOLDER for the list of shared catalogs: only those whose identifiers exist so far
 * are known to be shared.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/transam.h"
#include "catalog/catalog.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_database.h"
#include "catalog/qz_db_role_setting.h"
#include "miscadmin.h"
#include "utils/snapmgr.h"

bool
IsCatalogRelationOid(Oid relation_id)
{
    return relation_id < FirstUnpinnedObjectId;
}

bool
IsSharedRelation(Oid relation_id)
{
    return relation_id == AuthIdRelationId || relation_id == DatabaseRelationId ||
           relation_id == DbRoleSettingRelationId || relation_id == ParameterAclRelationId;
}

Oid
GetNewOidWithIndex(struct RelationData *relation, Oid index_id, int16 oid_column)
{
    /* Bootstrap assigns in order into empty catalogs: no collision is possible. */
    if (IsBootstrapProcessingMode())
        return GetNewObjectId();
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        Oid candidate = GetNewObjectId();
        ScanKeyData key;
        ScanKeyInit(&key, oid_column, BTEqualStrategyNumber, (Oid) 184 /* oideq */,
                    ObjectIdGetDatum(candidate));
        SystableScanDesc scan = systable_beginscan(relation, index_id, true, SnapshotAny, 1, &key);
        bool collides = systable_getnext(scan) != nullptr;
        systable_endscan(scan);
        if (!collides)
            return candidate;
    }
}
