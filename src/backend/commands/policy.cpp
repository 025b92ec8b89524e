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

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"

#include "nodes/qz_list.h"

#include "utils/memutils.h"
#include "utils/rel.h"

#define PolicyRelationId ((Oid) 3256)
#define PolicyPolrelidPolnameIndexId ((Oid) 3258)
#define Anum_qz_policy_polname 2
#define Anum_qz_policy_polrelid 3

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

Oid
get_relation_policy_oid(Oid relid, const char *policy_name, bool missing_ok)
{
    Relation catalog = table_open(PolicyRelationId, AccessShareLock);
    NameData name;
    namestrcpy(&name, policy_name);
    ScanKeyData keys[2];
    ScanKeyInit(&keys[0], Anum_qz_policy_polrelid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(relid));
    ScanKeyInit(&keys[1], Anum_qz_policy_polname, BTEqualStrategyNumber, F_NAMEEQ,
                PointerGetDatum(&name));
    SystableScanDesc scan =
        systable_beginscan(catalog, PolicyPolrelidPolnameIndexId, true, nullptr, 2, keys);
    HeapTuple tuple = systable_getnext(scan);
    /* The identifier is the row's first column. */
    Oid result = tuple != nullptr ? *(Oid *) GETSTRUCT(tuple) : InvalidOid;
    systable_endscan(scan);
    table_close(catalog, AccessShareLock);

    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("policy \"%s\" for table \"%s\" does not exist", policy_name,
                       get_rel_name(relid)));
    return result;
}
