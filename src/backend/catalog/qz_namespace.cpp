/*
 * qz_namespace.cpp
 *    Schema rows.
 *
 * PLACEHOLDER until schema creation exists: NamespaceCreate inserts the row (OID, name,
 * owner, null privileges) through the catalog's table access method and keeps its indexes
 * in step; it records no dependencies, checks for no duplicate name and runs no hook.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/table.h"
#include "access/tableam.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/qz_namespace.h"
#include "executor/tuptable.h"
#include "utils/builtins.h"
#include "utils/inval.h"
#include "utils/rel.h"

Oid
NamespaceCreate(const char *nspName, Oid ownerId, bool isTemp)
{
    Relation rel = table_open(NamespaceRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    Datum values[4] = {};
    bool nulls[4] = {true, true, true, true};
    NameData name;

    Oid nspoid = GetNewOidWithIndex(rel, NamespaceOidIndexId, Anum_qz_namespace_oid);
    namestrcpy(&name, nspName);
    values[Anum_qz_namespace_oid - 1] = ObjectIdGetDatum(nspoid);
    values[Anum_qz_namespace_nspname - 1] = PointerGetDatum(&name);
    values[Anum_qz_namespace_nspowner - 1] = ObjectIdGetDatum(ownerId);
    for (int i = 0; i < 3; i++)
        nulls[i] = false;
    HeapTuple tuple = heap_form_tuple(desc, values, nulls);

    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc, &TTSOpsHeapTuple);
    ExecStoreHeapTuple(tuple, slot, false);
    simple_table_tuple_insert(rel, slot);
    tuple->self = slot->tid;
    tuple->table_oid = RelationGetRelid(rel);
    CatalogIndexState indstate = CatalogOpenIndexes(rel);
    CatalogIndexInsert(indstate, tuple, IndexUpdateAll);
    CatalogCloseIndexes(indstate);
    CacheInvalidateHeapTuple(rel, tuple, nullptr);
    ExecDropSingleTupleTableSlot(slot);

    table_close(rel, RowExclusiveLock);
    return nspoid;
}
