/*
 * utils/acl.h
 *    Privileges: the privilege bits, the result of a privilege check, and the checks that
 *    the runtime core makes.
 *
 * PLACEHOLDER until access control exists: only the checks on settings and roles that the
 * settings machinery calls.
 */
#ifndef UTILS_ACL_H
#define UTILS_ACL_H

typedef uint64 AclMode;

/* Privileges on settings. */
#define ACL_SET ((AclMode) 0x1000)
#define ACL_ALTER_SYSTEM ((AclMode) 0x2000)

typedef enum AclResult
{
    ACLCHECK_OK = 0,
    ACLCHECK_NO_PRIV,
    ACLCHECK_NOT_OWNER,
} AclResult;

/* Whether member has the privileges of role (directly, by inheritance, or as superuser). */
bool has_privs_of_role(Oid member, Oid role);

/* ACLCHECK_OK when roleid is a superuser or holds the privilege on the setting name. */
AclResult qz_parameter_aclcheck(const char *name, Oid roleid, AclMode mode);

#endif /* UTILS_ACL_H */
