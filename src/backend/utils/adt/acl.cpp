/*
 * acl.cpp
 *    Access-control lists, role membership and privileges.
 *
 * An access-control list is a one-dimensional array of AclItem without nulls, element type
 * aclitem (1033). The owner of an object holds every grant option implicitly; it is never
 * stored.
 *
 * PLACEHOLDER until roles and their memberships exist: a role has the privileges of itself
 * and may SET ROLE to itself, and a superuser may do both for every role; a role is a member
 * of itself only; only superusers hold the ADMIN option on a role; a role name is looked up in the roles cache; there are no membership caches
 * to set up. Of the list operations only those that privilege checks need exist: building an
 * empty list, checking a list, the default lists and the mask of a role.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "catalog/qz_authid.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/syscache.h"

Acl *
allocacl(int n)
{
    if (n < 0)
        elog(ERROR, "invalid size: %d", n);
    Size size = ACL_N_SIZE(n);
    Acl *acl = (Acl *) palloc0(size);
    SET_VARSIZE(acl, size);
    acl->ndim = 1;
    acl->dataoffset = 0;
    acl->elemtype = ACLITEMOID;
    ARR_LBOUND(acl)[0] = 1;
    ARR_DIMS(acl)[0] = n;
    return acl;
}

void
check_acl(const Acl *acl)
{
    if (ARR_ELEMTYPE(acl) != ACLITEMOID)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("ACL array contains wrong data type"));
    if (ARR_NDIM(acl) != 1)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("ACL arrays must be one-dimensional"));
    if (ARR_HASNULL(acl))
        ereport(ERROR, errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                errmsg("ACL arrays must not contain null values"));
}

Acl *
acldefault(ObjectType objtype, Oid owner_id)
{
    AclMode world_default;
    AclMode owner_default;
    switch (objtype) {
        case OBJTYPE_COLUMN:
            world_default = ACL_NO_RIGHTS;
            owner_default = ACL_NO_RIGHTS;
            break;
        case OBJTYPE_TABLE:
            world_default = ACL_NO_RIGHTS;
            owner_default = ACL_ALL_RIGHTS_RELATION;
            break;
        case OBJTYPE_SEQUENCE:
            world_default = ACL_NO_RIGHTS;
            owner_default = ACL_ALL_RIGHTS_SEQUENCE;
            break;
        case OBJTYPE_DATABASE:
            world_default = ACL_CREATE_TEMP | ACL_CONNECT;
            owner_default = ACL_ALL_RIGHTS_DATABASE;
            break;
        case OBJTYPE_FUNCTION:
            world_default = ACL_EXECUTE;
            owner_default = ACL_ALL_RIGHTS_FUNCTION;
            break;
        case OBJTYPE_LANGUAGE:
            world_default = ACL_USAGE;
            owner_default = ACL_ALL_RIGHTS_LANGUAGE;
            break;
        case OBJTYPE_LARGE_OBJECT:
            world_default = ACL_NO_RIGHTS;
            owner_default = ACL_ALL_RIGHTS_LARGEOBJECT;
            break;
        case OBJTYPE_SCHEMA:
            world_default = ACL_NO_RIGHTS;
            owner_default = ACL_ALL_RIGHTS_SCHEMA;
            break;
        case OBJTYPE_TABLESPACE:
            world_default = ACL_NO_RIGHTS;
            owner_default = ACL_ALL_RIGHTS_TABLESPACE;
            break;
        case OBJTYPE_FOREIGN_DATA_WRAPPER:
            world_default = ACL_NO_RIGHTS;
            owner_default = ACL_ALL_RIGHTS_FDW;
            break;
        case OBJTYPE_FOREIGN_SERVER:
            world_default = ACL_NO_RIGHTS;
            owner_default = ACL_ALL_RIGHTS_FOREIGN_SERVER;
            break;
        case OBJTYPE_DOMAIN:
        case OBJTYPE_TYPE:
            world_default = ACL_USAGE;
            owner_default = ACL_ALL_RIGHTS_TYPE;
            break;
        case OBJTYPE_PARAMETER_ACL:
            world_default = ACL_NO_RIGHTS;
            owner_default = ACL_ALL_RIGHTS_PARAMETER_ACL;
            break;
        default:
            elog(ERROR, "unrecognized object type: %d", (int) objtype);
    }

    int count = (world_default != ACL_NO_RIGHTS ? 1 : 0) + (owner_default != ACL_NO_RIGHTS ? 1 : 0);
    Acl *acl = allocacl(count);
    AclItem *item = ACL_DAT(acl);
    if (world_default != ACL_NO_RIGHTS) {
        item->ai_grantee = ACL_ID_PUBLIC;
        item->ai_grantor = owner_id;
        item->ai_privs = world_default;
        item++;
    }
    if (owner_default != ACL_NO_RIGHTS) {
        item->ai_grantee = owner_id;
        item->ai_grantor = owner_id;
        item->ai_privs = owner_default;
    }
    return acl;
}

#define ALL_GRANT_OPTIONS ACL_GRANT_OPTION_FOR(0xFFFFFFFF)

/* Whether the result answers the request: every bit (all) or any bit (any). */
static inline bool
mask_is_answered(AclMode result, AclMode mask, AclMaskHow how)
{
    return how == ACLMASK_ALL ? result == mask : result != 0;
}

AclMode
aclmask(const Acl *acl, Oid roleid, Oid owner_id, AclMode mask, AclMaskHow how)
{
    if (acl == nullptr)
        elog(ERROR, "null ACL");
    check_acl(acl);
    if (mask == 0)
        return 0;

    AclMode result = 0;
    /* The owner holds every grant option without any item saying so. */
    if ((mask & ALL_GRANT_OPTIONS) != 0 && has_privs_of_role(roleid, owner_id)) {
        result = mask & ALL_GRANT_OPTIONS;
        if (how == ACLMASK_ANY || result == mask)
            return result;
    }

    const AclItem *items = ACL_DAT(acl);
    int count = ACL_NUM(acl);
    for (int i = 0; i < count; i++) {
        if (items[i].ai_grantee == ACL_ID_PUBLIC || items[i].ai_grantee == roleid) {
            result |= items[i].ai_privs & mask;
            if (mask_is_answered(result, mask, how))
                return result;
        }
    }

    /* Then what roles it has the privileges of hold; ask only where an item could add. */
    AclMode remaining = mask & ~result;
    for (int i = 0; i < count; i++) {
        const AclItem &item = items[i];
        if (item.ai_grantee == ACL_ID_PUBLIC || item.ai_grantee == roleid)
            continue;
        if ((item.ai_privs & remaining) == 0)
            continue;
        if (has_privs_of_role(roleid, item.ai_grantee)) {
            result |= item.ai_privs & mask;
            if (mask_is_answered(result, mask, how))
                return result;
            remaining = mask & ~result;
        }
    }
    return result;
}

bool
has_privs_of_role(Oid member, Oid role)
{
    return member == role || superuser_arg(member);
}

bool
is_admin_of_role(Oid member, Oid role)
{
    return superuser_arg(member);
}

bool
is_member_of_role_nosuper(Oid member, Oid role)
{
    return member == role;
}

Oid
get_role_oid(const char *rolname, bool missing_ok)
{
    Oid oid = InvalidOid;
    HeapTuple tuple = SearchSysCache1(CACHE_ROLE_BY_NAME, CStringGetDatum(rolname));
    if (tuple != nullptr) {
        oid = ((Form_qz_authid) GETSTRUCT(tuple))->oid;
        ReleaseSysCache(tuple);
    }
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("role \"%s\" does not exist", rolname));
    return oid;
}

bool
member_can_set_role(Oid member, Oid role)
{
    return member == role || superuser_arg(member);
}

void
initialize_acl(void)
{
}
