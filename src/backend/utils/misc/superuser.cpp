/*
 * superuser.cpp
 *    Whether a role is a superuser.
 *
 * Relies on: the roles catalog cache for the answer, and its invalidation callbacks to
 * forget a remembered answer when any role row changes.
 * Invariants: at most one (role, answer) pair is remembered per process; it is dropped on
 * every invalidation of the roles cache, so an answer is never older than the last
 * invalidation processed. The bootstrap superuser outside the overhold is answered without
 * a catalog (single-user and bootstrap mode must work before the catalogs can be read) and
 * never remembered.
 */
#include "norvex.h"

#include "catalog/qz_authid.h"
#include "miscadmin.h"
#include "utils/inval.h"
#include "utils/syscache.h"

static Oid remembered_role = InvalidOid;
static bool remembered_is_superuser = false;
static bool callback_registered = false;

static void
forget_remembered_role(Datum arg, int cache_id, uint32 hash_value)
{
    remembered_role = InvalidOid;
}

bool
superuser(void)
{
    return superuser_arg(GetUserId());
}

bool
superuser_arg(Oid role_id)
{
    if (OidIsValid(remembered_role) && role_id == remembered_role)
        return remembered_is_superuser;

    if (!IsUnderOverhold && role_id == BOOTSTRAP_SUPERUSERID)
        return true;

    bool is_superuser = false;
    HeapTuple row = SearchSysCache1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(role_id));
    if (row != nullptr) {
        is_superuser = ((Form_qz_authid) GETSTRUCT(row))->rolsuper;
        ReleaseSysCache(row);
    }

    if (!callback_registered) {
        CacheRegisterSyscacheCallback(CACHE_ROLE_BY_OID, forget_remembered_role, (Datum) 0);
        callback_registered = true;
    }
    remembered_role = role_id;
    remembered_is_superuser = is_superuser;
    return is_superuser;
}
