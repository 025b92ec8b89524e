/*
 * acl.cpp
 *    Role membership and privileges.
 *
 * PLACEHOLDER until roles and their memberships exist: a role has the privileges of itself
 * and may SET ROLE to itself, and a superuser may do both for every role; a role is a member
 * of itself only; a role name is looked up in the roles cache, which finds none yet; there
 * are no membership caches to set up.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "catalog/qz_authid.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/syscache.h"

bool
has_privs_of_role(Oid member, Oid role)
{
    return member == role || superuser_arg(member);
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
