/*
 * superuser.cpp
 *    The superuser test of the current user and of any role.
 *
 * PLACEHOLDER until the role catalog exists: the only role known to be a superuser is the
 * bootstrap superuser created with the cluster; every other role is not.
 */
#include "norvex.h"

#include "catalog/qz_authid.h"
#include "miscadmin.h"

bool
superuser(void)
{
    return superuser_arg(GetUserId());
}

bool
superuser_arg(Oid roleid)
{
    return roleid == BOOTSTRAP_SUPERUSERID;
}
