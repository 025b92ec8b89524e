/*
 * policy.cpp
 *    Row-security policy commands.
 *
 * PLACEHOLDER until row-security policies exist: no policy names a role, and removing a role
 * from a policy refuses.
 */
#include "norvex.h"

#include "commands/policy.h"


bool
RemoveRoleFromObjectPolicy(Oid roleid, Oid classid, Oid policy_id)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("removing a role from a policy is not available yet"));
}
