/*
 * qz_conversion.cpp
 *    Writing encoding-conversion rows and finding a schema's default conversion.
 *
 * Relies on indexing.cpp to write the row and on the conversion caches to find a name or a
 * default already taken; the unique indexes are the backstop against concurrent creators.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_conversion.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_proc.h"
#include "mb/qz_wchar.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/rel.h"
#include "utils/syscache.h"

ObjectAddress
ConversionCreate(const char *conname, Oid connamespace, Oid conowner, int32 conforencoding,
                 int32 contoencoding, Oid conproc, bool def)
{
    if (conname == nullptr)
        elog(ERROR, "no conversion name supplied");

    if (SearchSysCacheExists2(CACHE_CONVERSION_BY_NAME, PointerGetDatum(conname),
                              ObjectIdGetDatum(connamespace)))
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("conversion \"%s\" already exists", conname));

    if (def && OidIsValid(FindDefaultConversion(connamespace, conforencoding, contoencoding)))
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("default conversion for %s to %s already exists",
                       qz_encoding_to_char_private(conforencoding),
                       qz_encoding_to_char_private(contoencoding)));

    Relation rel = table_open(ConversionRelationId, RowExclusiveLock);
    Datum values[Natts_qz_conversion];
    bool nulls[Natts_qz_conversion] = {};
    NameData cname;

    namestrcpy(&cname, conname);
    Oid oid = GetNewOidWithIndex(rel, ConversionOidIndexId, Anum_qz_conversion_oid);
    values[Anum_qz_conversion_oid - 1] = ObjectIdGetDatum(oid);
    values[Anum_qz_conversion_conname - 1] = PointerGetDatum(&cname);
    values[Anum_qz_conversion_connamespace - 1] = ObjectIdGetDatum(connamespace);
    values[Anum_qz_conversion_conowner - 1] = ObjectIdGetDatum(conowner);
    values[Anum_qz_conversion_conforencoding - 1] = Int32GetDatum(conforencoding);
    values[Anum_qz_conversion_contoencoding - 1] = Int32GetDatum(contoencoding);
    values[Anum_qz_conversion_conproc - 1] = ObjectIdGetDatum(conproc);
    values[Anum_qz_conversion_condefault - 1] = BoolGetDatum(def);

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    CatalogTupleInsert(rel, tuple);
    heap_freetuple(tuple);

    ObjectAddress myself;
    ObjectAddress referenced;
    ObjectAddressSet(myself, ConversionRelationId, oid);
    ObjectAddressSet(referenced, ProcedureRelationId, conproc);
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    ObjectAddressSet(referenced, NamespaceRelationId, connamespace);
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    recordDependencyOnOwner(ConversionRelationId, oid, conowner);
    recordDependencyOnCurrentExtension(&myself, false);
    InvokeObjectPostCreateHook(ConversionRelationId, oid, 0);

    table_close(rel, NoLock);
    return myself;
}

Oid
FindDefaultConversion(Oid name_space, int32 for_encoding, int32 to_encoding)
{
    CatCacheList *catlist =
        SearchSysCacheList3(CACHE_CONVERSION_DEFAULT, ObjectIdGetDatum(name_space),
                            Int32GetDatum(for_encoding), Int32GetDatum(to_encoding));
    Oid proc = InvalidOid;

    for (int i = 0; i < catlist->n_members; i++) {
        Form_qz_conversion body = (Form_qz_conversion) GETSTRUCT(&catlist->members[i]->tuple);
        if (body->condefault) {
            proc = body->conproc;
            break;
        }
    }
    ReleaseSysCacheList(catlist);
    return proc;
}
