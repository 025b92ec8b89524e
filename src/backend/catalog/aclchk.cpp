/*
 * aclchk.cpp
 *    Privilege checks on database objects.
 *
 * PLACEHOLDER until privileges exist: no catalog holds an object whose privileges could be
 * checked, and the permission-denied report names the object kind only as a word.
 */
#include "norvex.h"

#include "utils/acl.h"

AclResult
object_aclcheck(Oid class_id, Oid object_id, Oid role_id, AclMode mode)
{
    elog(ERROR, "cache lookup failed for object %u of catalog %u", object_id, class_id);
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
