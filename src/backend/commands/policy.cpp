/*
 * policy.cpp
 *    Row-security policies.
 *
 * PLACEHOLDER until policies can be created: no qz_policy row is ever written yet, so a table
 * with row security enabled has an empty policy set (which denies every row to whom the
 * policies apply, the behaviour of a table without policies), no policy names a role, and
 * removing a role from a policy refuses.
 */
#include "norvex.h"

#include "commands/policy.h"

#include "nodes/qz_list.h"

#include "utils/memutils.h"
#include "utils/rel.h"

void
RelationBuildRowSecurity(Relation relation)
{
    MemoryContext context = AllocSetContextCreate(CacheMemoryContext, "row security descriptor",
                                                  MEMCTX_SIZES_SMALL);
    MemoryContextSetIdentifier(context,
                               MemoryContextStrdup(context, RelationGetRelationName(relation)));
    RowSecurityDesc *desc =
        (RowSecurityDesc *) MemoryContextAllocZero(context, sizeof(RowSecurityDesc));
    desc->context = context;
    desc->policies = NIL;
    relation->policy_set = desc;
}

bool
RemoveRoleFromObjectPolicy(Oid roleid, Oid classid, Oid policy_id)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("removing a role from a policy is not available yet"));
}
