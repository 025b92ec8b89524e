/*
 * rls.cpp
 *    Whether row-level security applies to a relation for a user, and the SQL functions
 *    row_security_active(regclass) and row_security_active(text).
 *
 * Relies on: the relation's catalog row (its two row-security flags and its name), the
 * bypass and ownership tests of access control, the security context that exempts some
 * operations from forced row security, and the row_security setting.
 * Invariants: catalogs created at bootstrap never have row security applied; the answer
 * ROW_SECURITY_OFF_FOR_USER is given whenever the user alone is the reason policies are not
 * applied, so callers know a plan made with it depends on the user.
 */
#include "norvex.h"

#include "catalog/namespace.h"
#include "catalog/qz_class.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/rls.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

int
check_enable_rls(Oid relation_id, Oid check_as_user, bool no_error)
{
    Oid user_id = OidIsValid(check_as_user) ? check_as_user : GetUserId();

    if (relation_id < FirstNormalObjectId)
        return ROW_SECURITY_OFF;

    HeapTuple row = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relation_id));
    if (row == nullptr)
        return ROW_SECURITY_OFF;
    Form_qz_class relation = (Form_qz_class) GETSTRUCT(row);
    bool enabled = relation->relrowsecurity;
    bool forced = relation->relforcerowsecurity;
    char relation_name[NAMEDATALEN];
    strlcpy(relation_name, NameStr(relation->relname), sizeof(relation_name));
    ReleaseSysCache(row);

    if (!enabled)
        return ROW_SECURITY_OFF;

    if (has_bypassrls_privilege(user_id))
        return ROW_SECURITY_OFF_FOR_USER;

    bool is_owner = object_ownercheck(RelationRelationId, relation_id, user_id);
    if (is_owner && (!forced || InNoForceRLSOperation()))
        return ROW_SECURITY_OFF_FOR_USER;

    if (!row_security && !no_error)
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("query would be affected by row-level security policy for table \"%s\"",
                       relation_name),
                is_owner ? errhint("To disable the policy for the table's owner, use ALTER "
                                   "TABLE NO FORCE ROW LEVEL SECURITY.")
                         : 0);

    return ROW_SECURITY_ON;
}

Datum
row_security_active(QZ_FUNCTION_ARGS)
{
    Oid relation_id = QZ_GETARG_OID(0);

    QZ_RETURN_BOOL(check_enable_rls(relation_id, InvalidOid, true) == ROW_SECURITY_ON);
}

Datum
row_security_active_name(QZ_FUNCTION_ARGS)
{
    text *name = QZ_GETARG_TEXT_PP(0);
    RangeVar *relation = makeRangeVarFromNameList(textToQualifiedNameList(name));
    Oid relation_id = RangeVarGetRelidExtended(relation, NoLock, 0, nullptr, nullptr);

    QZ_RETURN_BOOL(check_enable_rls(relation_id, InvalidOid, true) == ROW_SECURITY_ON);
}
