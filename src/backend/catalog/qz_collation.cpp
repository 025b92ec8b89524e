/*
 * qz_collation.cpp
 *    Writing collation rows.
 *
 * Relies on indexing.cpp to write the row and on the collation cache to find a name
 * already taken.
 *
 * Invariant: a collation for any encoding (-1) and one for a specific encoding never share
 * a name in a schema. No index enforces that, so creators serialise on a lock that
 * conflicts with itself, taken before the check.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_namespace.h"
#include "mb/qz_wchar.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* The collation of that name, encoding and schema, or 0. */
static Oid
collation_oid(const char *collname, int32 collencoding, Oid collnamespace)
{
    return GetSysCacheOid3(CACHE_COLLATION_BY_NAME, Anum_qz_collation_oid,
                           PointerGetDatum(collname), Int32GetDatum(collencoding),
                           ObjectIdGetDatum(collnamespace));
}

/* A text column: the text, or null when not given. */
static void
set_text(Datum *values, bool *nulls, int attnum, const char *text)
{
    if (text != nullptr)
        values[attnum - 1] = CStringGetTextDatum(text);
    else
        nulls[attnum - 1] = true;
}

Oid
CollationCreate(const char *collname, Oid collnamespace, Oid collowner, char collprovider,
                bool collisdeterministic, int32 collencoding, const char *collcollate,
                const char *collctype, const char *colllocale, const char *collicurules,
                const char *collversion, bool if_not_exists, bool quiet)
{
    Assert(collname != nullptr);
    Assert(OidIsValid(collnamespace));
    Assert(OidIsValid(collowner));

    /* The same name for the same encoding. */
    Oid existing = collation_oid(collname, collencoding, collnamespace);
    if (OidIsValid(existing)) {
        if (quiet)
            return InvalidOid;
        if (if_not_exists) {
            ObjectAddress address;
            ObjectAddressSet(address, CollationRelationId, existing);
            checkMembershipInCurrentExtension(&address);
            if (collencoding == -1)
                ereport(NOTICE, errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("collation \"%s\" already exists, skipping", collname));
            else
                ereport(NOTICE, errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("collation \"%s\" for encoding \"%s\" already exists, skipping",
                               collname, qz_encoding_to_char_private(collencoding)));
            return InvalidOid;
        }
        if (collencoding == -1)
            ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                    errmsg("collation \"%s\" already exists", collname));
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("collation \"%s\" for encoding \"%s\" already exists", collname,
                       qz_encoding_to_char_private(collencoding)));
    }

    Relation rel = table_open(CollationRelationId, ShareRowExclusiveLock);

    /*
     * An any-encoding collation would shadow, or be shadowed by, one of the same name for
     * the database's encoding.
     */
    existing = collation_oid(collname, collencoding == -1 ? GetDatabaseEncoding() : -1,
                             collnamespace);
    if (OidIsValid(existing)) {
        if (quiet) {
            table_close(rel, NoLock);
            return InvalidOid;
        }
        if (if_not_exists) {
            ObjectAddress address;
            ObjectAddressSet(address, CollationRelationId, existing);
            checkMembershipInCurrentExtension(&address);
            table_close(rel, NoLock);
            ereport(NOTICE, errcode(ERRCODE_DUPLICATE_OBJECT),
                    errmsg("collation \"%s\" already exists, skipping", collname));
            return InvalidOid;
        }
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("collation \"%s\" already exists", collname));
    }

    Datum values[Natts_qz_collation];
    bool nulls[Natts_qz_collation] = {};
    NameData name;

    namestrcpy(&name, collname);
    Oid oid = GetNewOidWithIndex(rel, CollationOidIndexId, Anum_qz_collation_oid);
    values[Anum_qz_collation_oid - 1] = ObjectIdGetDatum(oid);
    values[Anum_qz_collation_collname - 1] = PointerGetDatum(&name);
    values[Anum_qz_collation_collnamespace - 1] = ObjectIdGetDatum(collnamespace);
    values[Anum_qz_collation_collowner - 1] = ObjectIdGetDatum(collowner);
    values[Anum_qz_collation_collprovider - 1] = CharGetDatum(collprovider);
    values[Anum_qz_collation_collisdeterministic - 1] = BoolGetDatum(collisdeterministic);
    values[Anum_qz_collation_collencoding - 1] = Int32GetDatum(collencoding);
    set_text(values, nulls, Anum_qz_collation_collcollate, collcollate);
    set_text(values, nulls, Anum_qz_collation_collctype, collctype);
    set_text(values, nulls, Anum_qz_collation_colllocale, colllocale);
    set_text(values, nulls, Anum_qz_collation_collicurules, collicurules);
    set_text(values, nulls, Anum_qz_collation_collversion, collversion);

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    CatalogTupleInsert(rel, tuple);
    heap_freetuple(tuple);

    ObjectAddress myself;
    ObjectAddress referenced;
    ObjectAddressSet(myself, CollationRelationId, oid);
    ObjectAddressSet(referenced, NamespaceRelationId, collnamespace);
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    recordDependencyOnOwner(CollationRelationId, oid, collowner);
    recordDependencyOnCurrentExtension(&myself, false);
    InvokeObjectPostCreateHook(CollationRelationId, oid, 0);

    table_close(rel, NoLock);
    return oid;
}
