/*
 * utils/acl.h
 *    Privilege checks on database objects.
 *
 * PLACEHOLDER until privileges exist: the check result, the privilege bits the runtime core
 * asks for, and the check and report functions.
 */
#ifndef UTILS_ACL_H
#define UTILS_ACL_H

#include "catalog/objectaddress.h"

typedef uint64 AclMode;

#define ACL_EXECUTE ((AclMode) 1 << 7)
#define ACL_USAGE ((AclMode) 1 << 8)

typedef enum AclResult
{
    ACLCHECK_OK = 0,
    ACLCHECK_NO_PRIV = 1,
    ACLCHECK_NOT_OWNER = 2,
} AclResult;

/* Whether the role holds the privileges on the object of that catalog. */
AclResult object_aclcheck(Oid class_id, Oid object_id, Oid role_id, AclMode mode);

/* Raises the standard permission-denied error for the object unless result is ok. */
void aclcheck_error(AclResult result, ObjectType object_type, const char *object_name);

#endif /* UTILS_ACL_H */
