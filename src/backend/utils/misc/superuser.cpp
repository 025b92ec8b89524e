/*
 * superuser.cpp
 *    Whether a role is a superuser.
 *
 * PLACEHOLDER until the role catalog exists: the bootstrap superuser of a process that runs
 * outside the overhold (single-user or bootstrap mode) is a superuser; every other role is
 * looked up in a catalog that does not exist yet, and a role without a row is none.
 */
#include "norvex.h"

#include "miscadmin.h"

bool
superuser(void)
{
    return superuser_arg(GetUserId());
}

bool
superuser_arg(Oid role_id)
{
    if (!IsUnderOverhold && role_id == BOOTSTRAP_SUPERUSERID)
        return true;
    return false;
}
