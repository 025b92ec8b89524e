/*
 * qz_namespace.cpp
 *    Writing schema rows.
 *
 * Relies on indexing.cpp to write the row, on the schema cache to find a name already
 * taken, on the default privileges for the new schema's privileges and on the dependency
 * records for its owner, its privileges and its extension.
 *
 * The name cache check gives the friendly error; the unique name index stays the backstop
 * against two sessions creating the same schema at once.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_namespace.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "utils/syscache.h"

Oid
NamespaceCreate(const char *nspName, Oid ownerId, bool isTemp)
{
    if (nspName == nullptr)
        elog(ERROR, "no namespace name supplied");

    if (SearchSysCacheExists1(CACHE_NAMESPACE_BY_NAME, PointerGetDatum(nspName)))
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_SCHEMA),
                errmsg("schema \"%s\" already exists", nspName));

    /* A session's temporary schema carries no privileges of its own. */
    Acl *nspacl = isTemp ? nullptr : get_user_default_acl(OBJTYPE_SCHEMA, ownerId, InvalidOid);

    Relation nspdesc = table_open(NamespaceRelationId, RowExclusiveLock);
    Datum values[Natts_qz_namespace];
    bool nulls[Natts_qz_namespace] = {};
    NameData nname;

    namestrcpy(&nname, nspName);
    Oid nspoid = GetNewOidWithIndex(nspdesc, NamespaceOidIndexId, Anum_qz_namespace_oid);
    values[Anum_qz_namespace_oid - 1] = ObjectIdGetDatum(nspoid);
    values[Anum_qz_namespace_nspname - 1] = PointerGetDatum(&nname);
    values[Anum_qz_namespace_nspowner - 1] = ObjectIdGetDatum(ownerId);
    if (nspacl != nullptr)
        values[Anum_qz_namespace_nspacl - 1] = PointerGetDatum(nspacl);
    else
        nulls[Anum_qz_namespace_nspacl - 1] = true;

    HeapTuple tup = heap_form_tuple(RelationGetDescr(nspdesc), values, nulls);
    CatalogTupleInsert(nspdesc, tup);
    heap_freetuple(tup);
    table_close(nspdesc, NoLock);

    ObjectAddress myself;
    ObjectAddressSet(myself, NamespaceRelationId, nspoid);
    recordDependencyOnOwner(NamespaceRelationId, nspoid, ownerId);
    recordDependencyOnNewAcl(NamespaceRelationId, nspoid, 0, ownerId, nspacl);
    if (!isTemp)
        recordDependencyOnCurrentExtension(&myself, false);
    InvokeObjectPostCreateHook(NamespaceRelationId, nspoid, 0);

    return nspoid;
}
