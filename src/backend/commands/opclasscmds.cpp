/*
 * opclasscmds.cpp
 *    Operator classes and families: their lookup by access method and name.
 *
 * PLACEHOLDER until CREATE OPERATOR CLASS and CREATE OPERATOR FAMILY exist: only the lookups.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "catalog/namespace.h"
#include "catalog/qz_am.h"
#include "commands/defrem.h"
#include "nodes/qz_list.h"
#include "utils/syscache.h"

/* The access method's name for a message; the method must still exist. */
static char *
access_method_name_for_message(Oid amID)
{
    HeapTuple tuple = SearchSysCache1(CACHE_AM_BY_OID, ObjectIdGetDatum(amID));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for access method %u", amID);
    char *name = pstrdup(NameStr(((Form_qz_am) GETSTRUCT(tuple))->amname));
    ReleaseSysCache(tuple);
    return name;
}

/*
 * The row of the name cache keyed (method, name, schema), or of the search path; kind names
 * the object in the message.
 */
static Oid
lookup_by_method_and_name(int name_cache, Oid (*along_path)(Oid, const char *), Oid amID,
                          List *names, bool missing_ok, const char *kind)
{
    char *schema_name;
    char *object_name;
    DeconstructQualifiedName(names, &schema_name, &object_name);

    Oid result = InvalidOid;
    if (schema_name != nullptr) {
        Oid namespace_id = LookupExplicitNamespace(schema_name, missing_ok);
        if (OidIsValid(namespace_id))
            result = GetSysCacheOid3(name_cache, 1, ObjectIdGetDatum(amID),
                                     CStringGetDatum(object_name),
                                     ObjectIdGetDatum(namespace_id));
    } else {
        result = along_path(amID, object_name);
    }

    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("%s \"%s\" does not exist for access method \"%s\"", kind,
                       NameListToString(names), access_method_name_for_message(amID)));
    return result;
}

Oid
get_opclass_oid(Oid amID, List *opclassname, bool missing_ok)
{
    return lookup_by_method_and_name(CACHE_OPCLASS_BY_NAME, OpclassnameGetOpcid, amID,
                                     opclassname, missing_ok, "operator class");
}

Oid
get_opfamily_oid(Oid amID, List *opfamilyname, bool missing_ok)
{
    return lookup_by_method_and_name(CACHE_OPFAMILY_BY_NAME, OpfamilynameGetOpfid, amID,
                                     opfamilyname, missing_ok, "operator family");
}
