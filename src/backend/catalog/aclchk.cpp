/*
 * aclchk.cpp
 *    Privilege checks on database objects and settings.
 *
 * PLACEHOLDER until privileges exist: no catalog holds an object whose privileges could be
 * checked or owned, the permission-denied report names the object kind only as a word, and
 * no privilege on a setting has been granted to anyone, so only superusers pass that check.
 * Without catalog rows, only superusers own objects. The relations registered for the
 * placeholder lookups exist, and no privilege on them has been granted to anyone: only
 * superusers hold privileges on them and their columns. On schemas and databases that exist,
 * no privilege has been granted to anyone: only superusers hold them.
 */
#include "norvex.h"

#include "catalog/qz_authid.h"
#include "catalog/qz_database.h"
#include "catalog/qz_namespace.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/syscache.h"

AclResult
object_aclcheck(Oid class_id, Oid object_id, Oid role_id, AclMode mode)
{
    if (class_id == NamespaceRelationId || class_id == DatabaseRelationId) {
        int cache_id = class_id == NamespaceRelationId ? CACHE_NAMESPACE_BY_OID
                                                       : CACHE_DATABASE_BY_OID;
        if (!SearchSysCacheExists1(cache_id, ObjectIdGetDatum(object_id)))
            elog(ERROR, "cache lookup failed for object %u of catalog %u", object_id, class_id);
        return superuser_arg(role_id) ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
    }
    elog(ERROR, "cache lookup failed for object %u of catalog %u", object_id, class_id);
}

AclResult
qz_class_aclcheck(Oid table_oid, Oid role_id, AclMode mode)
{
    if (!SearchSysCacheExists1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(table_oid)))
        elog(ERROR, "cache lookup failed for relation %u", table_oid);
    return superuser_arg(role_id) ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

AclResult
qz_attribute_aclcheck(Oid table_oid, AttrNumber attnum, Oid role_id, AclMode mode)
{
    if (!SearchSysCacheExists1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(table_oid)))
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_TABLE),
                errmsg("relation with OID %u does not exist", table_oid));
    return superuser_arg(role_id) ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

void
aclcheck_error(AclResult result, ObjectType object_type, const char *object_name)
{
    if (result == ACLCHECK_OK)
        return;
    if (result == ACLCHECK_NOT_OWNER)
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("must be owner of object %s", object_name));
    ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
            errmsg("permission denied for object %s", object_name));
}

AclResult
qz_parameter_aclcheck(const char *name, Oid roleid, AclMode mode)
{
    return superuser_arg(roleid) ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

bool
object_ownercheck(Oid class_id, Oid object_id, Oid role_id)
{
    return superuser_arg(role_id);
}

bool
has_bypassrls_privilege(Oid role_id)
{
    if (superuser_arg(role_id))
        return true;

    HeapTuple row = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(role_id));
    if (row == nullptr)
        return false;
    bool bypasses = ((Form_qz_authid) GETSTRUCT(row))->rolbypassrls;
    ReleaseSysCache(row);
    return bypasses;
}
