/*
 * aclchk.cpp
 *    Privilege checks on objects.
 *
 * PLACEHOLDER until the parameter-privilege catalog exists: no privilege on a setting has
 * been granted to anyone, so only superusers pass.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "utils/acl.h"

AclResult
qz_parameter_aclcheck(const char *name, Oid roleid, AclMode mode)
{
    return superuser_arg(roleid) ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}
