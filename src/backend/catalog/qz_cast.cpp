/*
 * qz_cast.cpp
 *    Writing cast rows.
 *
 * Relies on indexing.cpp to write the row and on the cast cache to find an existing cast
 * between the two types; the unique (source, target) index is the backstop.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_cast.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "utils/syscache.h"

ObjectAddress
CastCreate(Oid sourcetypeid, Oid targettypeid, Oid funcid, Oid incastid, Oid outcastid,
           char castcontext, char castmethod, DependencyKind behavior)
{
    Relation relation = table_open(CastRelationId, RowExclusiveLock);

    if (SearchSysCacheExists2(CACHE_CAST_BY_TYPES, ObjectIdGetDatum(sourcetypeid),
                              ObjectIdGetDatum(targettypeid)))
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("cast from type %s to type %s already exists",
                       format_type_be(sourcetypeid), format_type_be(targettypeid)));

    Oid castid = GetNewOidWithIndex(relation, CastOidIndexId, Anum_qz_cast_oid);
    Datum values[Natts_qz_cast];
    bool nulls[Natts_qz_cast] = {};
    values[Anum_qz_cast_oid - 1] = ObjectIdGetDatum(castid);
    values[Anum_qz_cast_castsource - 1] = ObjectIdGetDatum(sourcetypeid);
    values[Anum_qz_cast_casttarget - 1] = ObjectIdGetDatum(targettypeid);
    values[Anum_qz_cast_castfunc - 1] = ObjectIdGetDatum(funcid);
    values[Anum_qz_cast_castcontext - 1] = CharGetDatum(castcontext);
    values[Anum_qz_cast_castmethod - 1] = CharGetDatum(castmethod);

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(relation), values, nulls);
    CatalogTupleInsert(relation, tuple);
    heap_freetuple(tuple);

    ObjectAddress myself;
    ObjectAddressSet(myself, CastRelationId, castid);

    /* The types, the function and the casts it needs for its argument and its result. */
    ObjectAddress referenced[5];
    int count = 0;
    const Oid referencedClasses[5] = {TypeRelationId, TypeRelationId, ProcedureRelationId,
                                      CastRelationId, CastRelationId};
    const Oid referencedObjects[5] = {sourcetypeid, targettypeid, funcid, incastid, outcastid};
    for (int i = 0; i < 5; i++) {
        if (!OidIsValid(referencedObjects[i]))
            continue;
        ObjectAddressSet(referenced[count], referencedClasses[i], referencedObjects[i]);
        count++;
    }
    recordMultipleDependencies(&myself, referenced, count, behavior);

    recordDependencyOnCurrentExtension(&myself, false);
    InvokeObjectPostCreateHook(CastRelationId, castid, 0);

    table_close(relation, NoLock);
    return myself;
}
