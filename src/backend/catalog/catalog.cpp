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

#include "catalog/catalog.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_database.h"
#include "catalog/qz_db_role_setting.h"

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
