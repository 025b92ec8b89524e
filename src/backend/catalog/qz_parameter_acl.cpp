/*
 * qz_parameter_acl.cpp
 *    Rows of the parameter-privilege catalog: creating one and finding one by name.
 *
 * Relies on the settings machinery for the canonical form of a parameter name and for the
 * check that a name is a known or valid custom parameter. Two sessions creating the same
 * row are stopped by the unique name index.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/qz_parameter_acl.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

Oid
ParameterAclLookup(const char *parameter, bool missing_ok)
{
    char *parname = convert_GUC_name_for_parameter_acl(parameter);
    Oid oid = GetSysCacheOid1(CACHE_PARAMETER_ACL_BY_NAME, Anum_qz_parameter_acl_oid,
                              PointerGetDatum(cstring_to_text(parname)));

    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("parameter ACL \"%s\" does not exist", parameter));
    pfree(parname);
    return oid;
}

Oid
ParameterAclCreate(const char *parameter)
{
    /* Raises the error itself for a name that no parameter could have. */
    (void) check_GUC_name_for_parameter_acl(parameter);

    char *parname = convert_GUC_name_for_parameter_acl(parameter);

    /* Held to the end of the transaction. */
    Relation rel = table_open(ParameterAclRelationId, RowExclusiveLock);
    Datum values[Natts_qz_parameter_acl];
    bool nulls[Natts_qz_parameter_acl] = {};

    Oid oid = GetNewOidWithIndex(rel, ParameterAclOidIndexId, Anum_qz_parameter_acl_oid);
    values[Anum_qz_parameter_acl_oid - 1] = ObjectIdGetDatum(oid);
    values[Anum_qz_parameter_acl_parname - 1] = CStringGetTextDatum(parname);
    nulls[Anum_qz_parameter_acl_paracl - 1] = true;

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    CatalogTupleInsert(rel, tuple);
    heap_freetuple(tuple);
    table_close(rel, NoLock);
    pfree(parname);
    return oid;
}
