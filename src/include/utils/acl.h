/*
 * utils/acl.h
 *    Privileges: the privilege bits, the result of a privilege check, and the checks and
 *    reports that the runtime core makes.
 *
 * PLACEHOLDER until access control exists: the check result, the privilege bits the runtime
 * core asks for, the checks on objects, ownership, settings and roles, the row-security
 * bypass test, the report function, role lookup by name and role membership.
 */
#ifndef UTILS_ACL_H
#define UTILS_ACL_H

#include "access/attnum.h"
#include "catalog/objectaddress.h"

typedef uint64 AclMode;

#define ACL_SELECT ((AclMode) 1 << 1)
#define ACL_EXECUTE ((AclMode) 1 << 7)
#define ACL_USAGE ((AclMode) 1 << 8)
#define ACL_CREATE ((AclMode) 1 << 9)
#define ACL_CREATE_TEMP ((AclMode) 1 << 10)
#define ACL_CONNECT ((AclMode) 1 << 11)
/* Privileges on settings. */
#define ACL_SET ((AclMode) 1 << 12)
#define ACL_ALTER_SYSTEM ((AclMode) 1 << 13)

typedef enum AclResult
{
    ACLCHECK_OK = 0,
    ACLCHECK_NO_PRIV = 1,
    ACLCHECK_NOT_OWNER = 2,
} AclResult;

/* Whether the role holds the privileges on the object of that catalog. */
AclResult object_aclcheck(Oid class_id, Oid object_id, Oid role_id, AclMode mode);

/* Whether the role holds the privileges on the relation, and on one of its columns. */
AclResult qz_class_aclcheck(Oid table_oid, Oid role_id, AclMode mode);
AclResult qz_attribute_aclcheck(Oid table_oid, AttrNumber attnum, Oid role_id, AclMode mode);

/* Raises the standard permission-denied error for the object unless result is ok. */
void aclcheck_error(AclResult result, ObjectType object_type, const char *object_name);

/* Whether member has the privileges of role (directly, by inheritance, or as superuser). */
bool has_privs_of_role(Oid member, Oid role);

/*
 * Whether member belongs to role, directly or through other roles; a role belongs to itself.
 * Superusers are not members of everything here.
 */
bool is_member_of_role_nosuper(Oid member, Oid role);

/* The role's OID; InvalidOid when missing_ok and no such role exists, else ERROR. */
Oid get_role_oid(const char *rolname, bool missing_ok);

/* Whether member may SET ROLE to role. */
bool member_can_set_role(Oid member, Oid role);

/* Sets up the privilege machinery's caches and invalidation hooks. */
void initialize_acl(void);

/* ACLCHECK_OK when roleid is a superuser or holds the privilege on the setting name. */
AclResult qz_parameter_aclcheck(const char *name, Oid roleid, AclMode mode);

/* Whether the role owns the object of that catalog (superusers count as owners). */
bool object_ownercheck(Oid class_id, Oid object_id, Oid role_id);

/* Whether the role may bypass row-level security (superusers always may). */
bool has_bypassrls_privilege(Oid role_id);

#endif /* UTILS_ACL_H */
