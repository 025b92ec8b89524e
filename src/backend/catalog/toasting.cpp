/*
 * toasting.cpp
 *    Creating the TOAST table of a table or materialized view that needs one: the table
 *    "qz_toast_N" with its unique index on (chunk_id, chunk_seq), linked from the owning
 *    relation's qz_class row.
 *
 * Relies on heap.cpp and index.cpp for the table and index, on the owning table's access
 * method for the decision, and on catalog-row updates to link them.
 *
 * A temporary table's TOAST table goes to the session's temporary TOAST schema, beside it.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "access/tableam.h"
#include "catalog/dependency.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qz_class.h"
#include "catalog/qz_type.h"
#include "catalog/toasting.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#define OID_BTREE_OPS_OID ((Oid) 1981)
#define INT4_BTREE_OPS_OID ((Oid) 1978)
#define BTREE_AM_OID_TOAST ((Oid) 403)

static bool create_toast_table(Relation rel, Oid toastOid, Oid toastIndexOid, Datum reloptions,
                               LOCKMODE lockmode, bool check, Oid OIDOldToast);

void
NewRelationCreateToastTable(Oid relOid, Datum reloptions)
{
    Relation rel = table_open(relOid, AccessExclusiveLock);
    (void) create_toast_table(rel, InvalidOid, InvalidOid, reloptions, AccessExclusiveLock,
                              false, InvalidOid);
    table_close(rel, NoLock);
}

void
NewHeapCreateToastTable(Oid relOid, Datum reloptions, LOCKMODE lockmode, Oid OIDOldToast)
{
    Relation rel = table_open(relOid, lockmode);
    (void) create_toast_table(rel, InvalidOid, InvalidOid, reloptions, lockmode, false,
                              OIDOldToast);
    table_close(rel, NoLock);
}

void
AlterTableCreateToastTable(Oid relOid, Datum reloptions, LOCKMODE lockmode)
{
    Relation rel = table_open(relOid, lockmode);
    (void) create_toast_table(rel, InvalidOid, InvalidOid, reloptions, lockmode, true,
                              InvalidOid);
    table_close(rel, NoLock);
}

void
BootstrapToastTable(char *relName, Oid toastOid, Oid toastIndexOid)
{
    Relation rel = table_openrv(makeRangeVar(nullptr, relName, -1), AccessExclusiveLock);

    if (rel->class_row->relkind != RELKIND_RELATION && rel->class_row->relkind != RELKIND_MATVIEW)
        elog(ERROR, "\"%s\" is not a table or materialized view", relName);

    if (!create_toast_table(rel, toastOid, toastIndexOid, (Datum) 0, AccessExclusiveLock, false,
                            InvalidOid))
        elog(ERROR, "\"%s\" does not require a toast table", relName);

    table_close(rel, NoLock);
}

/* Whether the relation needs a TOAST table. */
static bool
needs_toast_table(Relation rel)
{
    if (rel->class_row->relkind == RELKIND_PARTITIONED_TABLE)
        return false;
    /* Catalogs made after bootstrap cannot get one: their rows are read without detoasting. */
    if (rel->class_row->relisshared && !IsBootstrapProcessingMode())
        return false;
    if (IsCatalogRelation(rel) && !IsBootstrapProcessingMode())
        return false;
    return table_relation_needs_toast_table(rel);
}

static bool
create_toast_table(Relation rel, Oid toastOid, Oid toastIndexOid, Datum reloptions,
                   LOCKMODE lockmode, bool check, Oid OIDOldToast)
{
    Oid relOid = RelationGetRelid(rel);

    if (rel->class_row->reltoastrelid != InvalidOid)
        return false;

    if (IsBinaryUpgrade) {
        /* The upgrade decides: it preset an identifier exactly when the old table had one. */
        return false;
    }
    if (!needs_toast_table(rel))
        return false;

    if (check && lockmode != AccessExclusiveLock)
        elog(ERROR, "AccessExclusiveLock required to add toast table.");

    char toast_relname[NAMEDATALEN];
    char toast_idxname[NAMEDATALEN];
    qz_snprintf(toast_relname, sizeof(toast_relname), "qz_toast_%u", relOid);
    qz_snprintf(toast_idxname, sizeof(toast_idxname), "qz_toast_%u_index", relOid);

    TupleDesc tupdesc = CreateTemplateTupleDesc(3);
    TupleDescInitEntry(tupdesc, (AttrNumber) 1, "chunk_id", OIDOID, -1, 0);
    TupleDescInitEntry(tupdesc, (AttrNumber) 2, "chunk_seq", INT4OID, -1, 0);
    TupleDescInitEntry(tupdesc, (AttrNumber) 3, "chunk_data", BYTEAOID, -1, 0);
    /* Chunks are stored as they are: compressing or moving them again would loop. */
    for (int i = 0; i < 3; i++) {
        TupleDescAttr(tupdesc, i)->attstorage = 'p';
        TupleDescAttr(tupdesc, i)->attcompression = '\0';
    }

    Oid namespaceid = isTempNamespace(rel->class_row->relnamespace) ? GetTempToastNamespace()
                                                                     : QZ_TOAST_NAMESPACE;
    bool shared_relation = rel->class_row->relisshared;
    bool mapped_relation = RELKIND_HAS_STORAGE(rel->class_row->relkind) &&
                           rel->class_row->relfilenode == InvalidOid;
    Oid tablespace = rel->class_row->reltablespace;
    if (shared_relation)
        tablespace = GLOBALTABLESPACE_OID;

    Oid toast_relid = heap_create_with_catalog(
        toast_relname, namespaceid, tablespace, toastOid, InvalidOid, InvalidOid,
        rel->class_row->relowner, table_relation_toast_am(rel), tupdesc, NIL,
        RELKIND_TOASTVALUE, rel->class_row->relpersistence, shared_relation, mapped_relation,
        ONCOMMIT_NOOP, reloptions, false, true, true, OIDOldToast, nullptr);
    Assert(toast_relid != InvalidOid);

    CommandCounterIncrement();
    Relation toast_rel = table_open(toast_relid, ShareLock);

    IndexInfo *indexInfo = makeIndexInfo(2, 2, BTREE_AM_OID_TOAST, NIL, NIL, true, false, true,
                                         false, false, false);
    indexInfo->index_attr_numbers[0] = 1;
    indexInfo->index_attr_numbers[1] = 2;
    Oid collationIds[2] = {InvalidOid, InvalidOid};
    Oid opclassIds[2] = {OID_BTREE_OPS_OID, INT4_BTREE_OPS_OID};
    int16 coloptions[2] = {0, 0};

    index_create(toast_rel, toast_idxname, toastIndexOid, InvalidOid, InvalidOid,
                 InvalidRelFileNumber, indexInfo, list_make2((void *) "chunk_id", (void *) "chunk_seq"),
                 BTREE_AM_OID_TOAST, tablespace, collationIds, opclassIds, nullptr, coloptions,
                 nullptr, (Datum) 0, CREATEIDX_PRIMARY, 0, true, true, nullptr);
    table_close(toast_rel, NoLock);

    /* Link the owner's row to the new table. */
    Relation class_rel = table_open(RelationRelationId, RowExclusiveLock);
    if (!IsBootstrapProcessingMode()) {
        HeapTuple reltup = SearchSysCacheCopy1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relOid));
        if ((reltup) == nullptr)
            elog(ERROR, "cache lookup failed for relation %u", relOid);
        ((Form_qz_class) GETSTRUCT(reltup))->reltoastrelid = toast_relid;
        CatalogTupleUpdate(class_rel, &reltup->self, reltup);
        heap_freetuple(reltup);
    } else {
        /* Rows cannot be updated in bootstrap mode: the row is overwritten in place. */
        ScanKeyData key[1];
        ScanKeyInit(&key[0], 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relOid));
        HeapTuple reltup;
        void *state;
        systable_inplace_update_begin(class_rel, ClassOidIndexId, true, nullptr, 1, key, &reltup,
                                      &state);
        if ((reltup) == nullptr)
            elog(ERROR, "cache lookup failed for relation %u", relOid);
        ((Form_qz_class) GETSTRUCT(reltup))->reltoastrelid = toast_relid;
        systable_inplace_update_finish(state, reltup);
        heap_freetuple(reltup);
    }
    table_close(class_rel, RowExclusiveLock);
    rel->class_row->reltoastrelid = toast_relid;

    /* The TOAST table is part of its owner: it goes when the owner goes. */
    if (!IsBootstrapProcessingMode()) {
        ObjectAddress toast_object;
        ObjectAddress owner_object;
        ObjectAddressSet(toast_object, RelationRelationId, toast_relid);
        ObjectAddressSet(owner_object, RelationRelationId, relOid);
        recordDependencyOn(&toast_object, &owner_object, DEPENDENCY_INTERNAL);
    }

    CommandCounterIncrement();
    return true;
}
