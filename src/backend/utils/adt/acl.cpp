/*
 * acl.cpp
 *    Role membership and privileges.
 *
 * PLACEHOLDER until roles and their memberships exist: a role has the privileges of itself
 * and may SET ROLE to itself, and a superuser may do both for every role; there are no
 * membership caches to set up.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "utils/acl.h"

bool
has_privs_of_role(Oid member, Oid role)
{
    return member == role || superuser_arg(member);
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
