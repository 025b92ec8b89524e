/*
 * utils/acl.h
 *    Privileges: the privilege bits and masks, access-control items and lists, the result of
 *    a privilege check, the privilege masks and checks on every kind of object, ownership,
 *    role attributes, the standard privilege-failure reports, and role membership.
 *
 * A privilege mask is 64 bits: privileges in the low 32, the grant option of privilege p is
 * p shifted left by 32.
 *
 * PLACEHOLDER until access control exists: role lookup by name, role membership, the ADMIN
 * option and SET ROLE (declared below, defined in utils/adt/acl.cpp).
 */
#ifndef UTILS_ACL_H
#define UTILS_ACL_H

#include "access/attnum.h"
#include "catalog/objectaddress.h"
#include "utils/array.h"

struct SnapshotData;

typedef uint64 AclMode;

/* Privilege bits; their letters in the text form of an item are "arwdDxtXUCTcsAm". */
#define ACL_INSERT ((AclMode) 1 << 0)
#define ACL_SELECT ((AclMode) 1 << 1)
#define ACL_UPDATE ((AclMode) 1 << 2)
#define ACL_DELETE ((AclMode) 1 << 3)
#define ACL_TRUNCATE ((AclMode) 1 << 4)
#define ACL_REFERENCES ((AclMode) 1 << 5)
#define ACL_TRIGGER ((AclMode) 1 << 6)
#define ACL_EXECUTE ((AclMode) 1 << 7)
#define ACL_USAGE ((AclMode) 1 << 8)
#define ACL_CREATE ((AclMode) 1 << 9)
#define ACL_CREATE_TEMP ((AclMode) 1 << 10)
#define ACL_CONNECT ((AclMode) 1 << 11)
#define ACL_SET ((AclMode) 1 << 12)
#define ACL_ALTER_SYSTEM ((AclMode) 1 << 13)
#define ACL_MAINTAIN ((AclMode) 1 << 14)
#define N_ACL_RIGHTS 15
#define ACL_NO_RIGHTS ((AclMode) 0)

#define ACL_GRANT_OPTION_FOR(privs) (((AclMode) (privs)) << 32)
#define ACL_OPTION_TO_PRIVS(privs) (((AclMode) (privs)) >> 32)

/* What ALL PRIVILEGES means for each kind of object. */
#define ACL_ALL_RIGHTS_COLUMN (ACL_INSERT | ACL_SELECT | ACL_UPDATE | ACL_REFERENCES)
#define ACL_ALL_RIGHTS_RELATION                                                          \
    (ACL_INSERT | ACL_SELECT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE | ACL_REFERENCES | \
     ACL_TRIGGER | ACL_MAINTAIN)
#define ACL_ALL_RIGHTS_SEQUENCE (ACL_USAGE | ACL_SELECT | ACL_UPDATE)
#define ACL_ALL_RIGHTS_DATABASE (ACL_CREATE | ACL_CREATE_TEMP | ACL_CONNECT)
#define ACL_ALL_RIGHTS_FDW (ACL_USAGE)
#define ACL_ALL_RIGHTS_FOREIGN_SERVER (ACL_USAGE)
#define ACL_ALL_RIGHTS_FUNCTION (ACL_EXECUTE)
#define ACL_ALL_RIGHTS_LANGUAGE (ACL_USAGE)
#define ACL_ALL_RIGHTS_LARGEOBJECT (ACL_SELECT | ACL_UPDATE)
#define ACL_ALL_RIGHTS_PARAMETER_ACL (ACL_SET | ACL_ALTER_SYSTEM)
#define ACL_ALL_RIGHTS_SCHEMA (ACL_USAGE | ACL_CREATE)
#define ACL_ALL_RIGHTS_TABLESPACE (ACL_CREATE)
#define ACL_ALL_RIGHTS_TYPE (ACL_USAGE)

/* How much of a requested mask aclmask must compute. */
typedef enum AclMaskHow
{
    ACLMASK_ALL = 0, /* every requested bit */
    ACLMASK_ANY = 1, /* only whether any requested bit is held */
} AclMaskHow;

/* A fixed width: a value outside the three is reported as unrecognized, not undefined. */
typedef enum AclResult : int32
{
    ACLCHECK_OK = 0,
    ACLCHECK_NO_PRIV = 1,
    ACLCHECK_NOT_OWNER = 2,
} AclResult;

/* One access-control item: what grantor granted grantee (0: PUBLIC). */
typedef struct AclItem
{
    Oid ai_grantee;
    Oid ai_grantor;
    AclMode ai_privs;
} AclItem;

#define ACL_ID_PUBLIC 0
#define ACLITEMOID ((Oid) 1033)

/* An access-control list: a one-dimensional array of AclItem without nulls. */
typedef ArrayType Acl;

#define ACL_NUM(acl) (ARR_DIMS(acl)[0])
#define ACL_DAT(acl) ((AclItem *) ARR_DATA_PTR(acl))
#define ACL_N_SIZE(n) (ARR_OVERHEAD_NONULLS(1) + ((n) * sizeof(AclItem)))
#define DatumGetAclP(X) ((Acl *) QZ_DETOAST_DATUM(X))
#define DatumGetAclPCopy(X) ((Acl *) QZ_DETOAST_DATUM_COPY(X))

/* Access-control lists (subsystem 29). */
Acl *allocacl(int n);
void check_acl(const Acl *acl);
Acl *acldefault(ObjectType objtype, Oid owner_id);
AclMode aclmask(const Acl *acl, Oid roleid, Oid owner_id, AclMode mask, AclMaskHow how);

/* Privilege keywords of GRANT and the privilege names of messages. */
AclMode string_to_privilege(const char *privname);
const char *privilege_to_string(AclMode privilege);

/* Masks: the part of mask that the role holds on the object. */
AclMode object_aclmask_ext(Oid class_id, Oid object_id, Oid roleid, AclMode mask,
                           AclMaskHow how, bool *is_missing);
AclMode qz_class_aclmask(Oid table_oid, Oid roleid, AclMode mask, AclMaskHow how);
AclMode qz_class_aclmask_ext(Oid table_oid, Oid roleid, AclMode mask, AclMaskHow how,
                             bool *is_missing);
AclMode qz_attribute_aclmask_ext(Oid table_oid, AttrNumber attnum, Oid roleid, AclMode mask,
                                 AclMaskHow how, bool *is_missing);
AclMode qz_namespace_aclmask_ext(Oid nsp_oid, Oid roleid, AclMode mask, AclMaskHow how,
                                 bool *is_missing);
AclMode qz_type_aclmask_ext(Oid type_oid, Oid roleid, AclMode mask, AclMaskHow how,
                            bool *is_missing);
AclMode qz_largeobject_aclmask_snapshot(Oid lobj_oid, Oid roleid, AclMode mask, AclMaskHow how,
                                        struct SnapshotData *snapshot);
AclMode qz_parameter_acl_aclmask(Oid acl_oid, Oid roleid, AclMode mask, AclMaskHow how);
AclMode qz_parameter_aclmask(const char *name, Oid roleid, AclMode mask, AclMaskHow how);

/* The mask of any kind of object that GRANT can name; attnum only for columns. */
AclMode qz_aclmask(ObjectType objtype, Oid object_oid, AttrNumber attnum, Oid roleid,
                   AclMode mask, AclMaskHow how);

/* Checks: ok when the role holds at least one privilege of mode. */
AclResult object_aclcheck(Oid class_id, Oid object_id, Oid roleid, AclMode mode);
AclResult object_aclcheck_ext(Oid class_id, Oid object_id, Oid roleid, AclMode mode,
                              bool *is_missing);
AclResult qz_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode);
AclResult qz_class_aclcheck_ext(Oid table_oid, Oid roleid, AclMode mode, bool *is_missing);
AclResult qz_attribute_aclcheck(Oid table_oid, AttrNumber attnum, Oid roleid, AclMode mode);
AclResult qz_attribute_aclcheck_ext(Oid table_oid, AttrNumber attnum, Oid roleid, AclMode mode,
                                    bool *is_missing);
/* Over all live columns: with ACLMASK_ANY ok when any column passes, with ACLMASK_ALL all. */
AclResult qz_attribute_aclcheck_all(Oid table_oid, Oid roleid, AclMode mode, AclMaskHow how);
AclResult qz_attribute_aclcheck_all_ext(Oid table_oid, Oid roleid, AclMode mode,
                                        AclMaskHow how, bool *is_missing);
AclResult qz_largeobject_aclcheck_snapshot(Oid lobj_oid, Oid roleid, AclMode mode,
                                           struct SnapshotData *snapshot);
/* ACLCHECK_OK when roleid is a superuser or holds the privilege on the setting name. */
AclResult qz_parameter_aclcheck(const char *name, Oid roleid, AclMode mode);

/* Whether the role owns the object of that catalog (superusers and owner's members do). */
bool object_ownercheck(Oid class_id, Oid object_id, Oid roleid);

/* Role attributes; superusers always have them. */
bool has_createrole_privilege(Oid roleid);
bool has_bypassrls_privilege(Oid roleid);

/* Raise the standard privilege-failure error (42501) unless result is ok. */
void aclcheck_error(AclResult result, ObjectType objtype, const char *objectname);
void aclcheck_error_col(AclResult result, ObjectType objtype, const char *objectname,
                        const char *colname);
void aclcheck_error_type(AclResult result, Oid type_oid);

/* Whether member has the privileges of role (directly, by inheritance, or as superuser). */
bool has_privs_of_role(Oid member, Oid role);

/*
 * Whether member belongs to role, directly or through other roles; a role belongs to itself.
 * Superusers are not members of everything here.
 */
bool is_member_of_role_nosuper(Oid member, Oid role);

/* Whether member holds the ADMIN option on role (directly or through membership). */
bool is_admin_of_role(Oid member, Oid role);

/* The role's OID; InvalidOid when missing_ok and no such role exists, else ERROR. */
Oid get_role_oid(const char *rolname, bool missing_ok);

/* Whether member may SET ROLE to role. */
bool member_can_set_role(Oid member, Oid role);

/* Sets up the privilege machinery's caches and invalidation hooks. */
void initialize_acl(void);

/*
 * The privileges a new object of the kind owned by ownerId gets from the default privileges
 * (of the schema nsp_oid, when not 0), or null when the built-in defaults apply.
 */
Acl *get_user_default_acl(ObjectType objtype, Oid ownerId, Oid nsp_oid);
/* Records the roles named in a new object's initial privileges as its dependencies. */
void recordDependencyOnNewAcl(Oid classId, Oid objectId, int32 objsubId, Oid ownerId, Acl *acl);

/*
 * Role removal from privileges (DROP OWNED) and from the initial privileges of extension
 * objects, and the replacement of a role there (REASSIGN OWNED).
 */
void RemoveRoleFromObjectACL(Oid roleid, Oid classid, Oid objid);
void RemoveRoleFromInitPriv(Oid roleid, Oid classid, Oid objid, int32 objsubid);
void ReplaceRoleInInitPriv(Oid oldroleid, Oid newroleid, Oid classid, Oid objid, int32 objsubid);

#endif /* UTILS_ACL_H */
