/*
 * qz_shdepend.cpp
 *    Dependencies of objects of any database on roles, tablespaces and databases, kept in
 *    the shared dependency catalog: owners, roles named in privileges, policies and initial
 *    privileges, and non-default tablespaces; the report of what still depends on a role or
 *    tablespace; the copy and removal of a database's rows; and DROP OWNED and REASSIGN
 *    OWNED, which find a role's objects in the current database through these rows.
 *
 * Relies on qz_depend.cpp for pinned-object rules shared with local dependencies, on the
 * lock manager to hold a referenced shared object while a row naming it is written, and on
 * indexing.cpp to write rows. DROP OWNED and REASSIGN OWNED only find the objects: object
 * deletion, privilege and policy changes and the ALTER OWNER routines do the work.
 *
 * Invariants: every new row first locks its referenced object (access-share, to the end of
 * the transaction) and checks that it still exists, so a concurrent DROP ROLE either sees
 * the row or has already removed the role; no row references a pinned role or tablespace;
 * the owner never has a privileges ('a') row; an object has at most one row of each of the
 * kinds owner and tablespace.
 */
#include "norvex.h"

#include <stdlib.h>

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_database.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_conversion.h"
#include "catalog/qz_language.h"
#include "catalog/qz_largeobject.h"
#include "catalog/qz_namespace.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_publication.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_shdepend.h"
#include "catalog/qz_type.h"
#include "access/xact.h"
#include "commands/alter.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/event_trigger.h"
#include "commands/policy.h"
#include "commands/publicationcmds.h"
#include "commands/schemacmds.h"
#include "commands/subscriptioncmds.h"
#include "commands/tablecmds.h"
#include "commands/typecmds.h"
#include "executor/tuptable.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/qz_list.h"
#include "storage/lmgr.h"
#include "utils/acl.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#define QZ_TABLESPACE_CATALOG ((Oid) 1213)

/* 65,535 bytes of slots divided by the 28-byte row, as for local dependencies. */
#define MAX_QZ_SHDEPEND_INSERT (65535 / (int) sizeof(FormData_qz_shdepend))

/* Lines of the client's report of dependent objects; the server log gets all of them. */
#define MAX_REPORTED_DEPS 100

/* Where a dependent object of the report lives. */
typedef enum SharedDependencyObjectType
{
    LOCAL_OBJECT,
    SHARED_OBJECT,
    REMOTE_OBJECT,
} SharedDependencyObjectType;

/* The database of a dependent object: none for a shared object. */
static Oid
classid_to_dbid(Oid classId)
{
    return IsSharedRelation(classId) ? InvalidOid : MyDatabaseId;
}

void
shdepLockAndCheckObject(Oid classId, Oid objectId)
{
    LockSharedObject(classId, objectId, 0, AccessShareLock);

    switch (classId) {
        case AuthIdRelationId:
            if (!SearchSysCacheExists1(CACHE_ROLE_BY_OID, ObjectIdGetDatum(objectId)))
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("role %u was concurrently dropped", objectId)));
            break;
        case QZ_TABLESPACE_CATALOG:
            if (!SearchSysCacheExists1(CACHE_TABLESPACE_BY_OID, ObjectIdGetDatum(objectId)))
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("tablespace %u was concurrently dropped", objectId)));
            break;
        case DatabaseRelationId: {
            char *name = get_database_name(objectId);
            if (name == nullptr)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("database %u was concurrently dropped", objectId)));
            pfree(name);
            break;
        }
        default:
            elog(ERROR, "unrecognized shared classId: %u", classId);
    }
}

/* Adds one row, after making sure its referenced object stays. */
static void
shdep_add_row(Relation sdepRel, Oid classId, Oid objectId, int32 objsubId, Oid refclassId,
              Oid refobjId, SharedDependencyKind deptype)
{
    shdepLockAndCheckObject(refclassId, refobjId);

    Datum values[Natts_qz_shdepend];
    bool nulls[Natts_qz_shdepend] = {};
    values[Anum_qz_shdepend_dbid - 1] = ObjectIdGetDatum(classid_to_dbid(classId));
    values[Anum_qz_shdepend_classid - 1] = ObjectIdGetDatum(classId);
    values[Anum_qz_shdepend_objid - 1] = ObjectIdGetDatum(objectId);
    values[Anum_qz_shdepend_objsubid - 1] = Int32GetDatum(objsubId);
    values[Anum_qz_shdepend_refclassid - 1] = ObjectIdGetDatum(refclassId);
    values[Anum_qz_shdepend_refobjid - 1] = ObjectIdGetDatum(refobjId);
    values[Anum_qz_shdepend_deptype - 1] = CharGetDatum((char) deptype);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(sdepRel), values, nulls);
    CatalogTupleInsert(sdepRel, tup);
    heap_freetuple(tup);
}

/* Scans the rows of a dependent object, of one column or (all_columns) of every column. */
static SystableScanDesc
begin_shdep_depender_scan(Relation sdepRel, Oid classId, Oid objectId, int32 objsubId,
                          bool all_columns, ScanKeyData *keys)
{
    ScanKeyInit(&keys[0], Anum_qz_shdepend_dbid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(classid_to_dbid(classId)));
    ScanKeyInit(&keys[1], Anum_qz_shdepend_classid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(classId));
    ScanKeyInit(&keys[2], Anum_qz_shdepend_objid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(objectId));
    int nkeys = 3;
    if (!all_columns) {
        ScanKeyInit(&keys[3], Anum_qz_shdepend_objsubid, BTEqualStrategyNumber, F_INT4EQ,
                    Int32GetDatum(objsubId));
        nkeys = 4;
    }
    return systable_beginscan(sdepRel, SharedDependDependerIndexId, true, nullptr, nkeys, keys);
}

/*
 * Deletes the object's rows (of one column, or of all with all_columns) that match the
 * filters: referenced catalog and object when valid, kind when not SHARED_DEPENDENCY_INVALID.
 */
static void
shdep_drop_rows(Relation sdepRel, Oid classId, Oid objectId, int32 objsubId, bool all_columns,
                Oid refclassId, Oid refobjId, SharedDependencyKind deptype)
{
    ScanKeyData keys[4];
    SystableScanDesc scan = begin_shdep_depender_scan(sdepRel, classId, objectId, objsubId,
                                                      all_columns, keys);
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_shdepend row = (Form_qz_shdepend) GETSTRUCT(tup);
        if (OidIsValid(refclassId) && row->refclassid != refclassId)
            continue;
        if (OidIsValid(refobjId) && row->refobjid != refobjId)
            continue;
        if (deptype != SHARED_DEPENDENCY_INVALID && row->deptype != (char) deptype)
            continue;
        CatalogTupleDelete(sdepRel, &tup->self);
    }
    systable_endscan(scan);
}

/*
 * Points the object's one row of the kind at a new referenced object: updated in place,
 * added when missing, deleted when the new object is pinned.
 */
static void
shdep_change_dep(Relation sdepRel, Oid classId, Oid objectId, Oid refclassId, Oid refobjId,
                 SharedDependencyKind deptype)
{
    shdepLockAndCheckObject(refclassId, refobjId);

    ScanKeyData keys[4];
    SystableScanDesc scan = begin_shdep_depender_scan(sdepRel, classId, objectId, 0, false,
                                                      keys);
    HeapTuple old_row = nullptr;
    while (HeapTuple tup = systable_getnext(scan)) {
        if (((Form_qz_shdepend) GETSTRUCT(tup))->deptype != (char) deptype)
            continue;
        if (old_row != nullptr)
            elog(ERROR, "multiple qz_shdepend entries for object %u/%u/%d deptype %c",
                 classId, objectId, 0, (char) deptype);
        old_row = heap_copytuple(tup);
    }
    systable_endscan(scan);

    if (IsPinnedObject(refclassId, refobjId)) {
        if (old_row != nullptr)
            CatalogTupleDelete(sdepRel, &old_row->self);
    } else if (old_row != nullptr) {
        Form_qz_shdepend row = (Form_qz_shdepend) GETSTRUCT(old_row);
        row->refclassid = refclassId;
        row->refobjid = refobjId;
        CatalogTupleUpdate(sdepRel, &old_row->self, old_row);
    } else {
        shdep_add_row(sdepRel, classId, objectId, 0, refclassId, refobjId, deptype);
    }
    if (old_row != nullptr)
        heap_freetuple(old_row);
}

/* ----------------------------------------------------------------
 * Recording and changing
 * ----------------------------------------------------------------
 */

void
recordSharedDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                         SharedDependencyKind deptype)
{
    /* Shared dependencies are on whole objects, from whole objects. */
    Assert(depender->object_sub_id == 0);
    Assert(referenced->object_sub_id == 0);

    if (IsBootstrapProcessingMode())
        return;
    if (IsPinnedObject(referenced->class_id, referenced->object_id))
        return;

    Relation sdepRel = table_open(SharedDependRelationId, RowExclusiveLock);
    shdep_add_row(sdepRel, depender->class_id, depender->object_id, depender->object_sub_id,
                  referenced->class_id, referenced->object_id, deptype);
    table_close(sdepRel, RowExclusiveLock);
}

void
recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner)
{
    ObjectAddress depender;
    ObjectAddress referenced;
    ObjectAddressSet(depender, classId, objectId);
    ObjectAddressSet(referenced, AuthIdRelationId, owner);
    recordSharedDependencyOn(&depender, &referenced, SHARED_DEPENDENCY_OWNER);
}

void
recordDependencyOnTablespace(Oid classId, Oid objectId, Oid tablespace)
{
    ObjectAddress depender;
    ObjectAddress referenced;
    ObjectAddressSet(depender, classId, objectId);
    ObjectAddressSet(referenced, QZ_TABLESPACE_CATALOG, tablespace);
    recordSharedDependencyOn(&depender, &referenced, SHARED_DEPENDENCY_TABLESPACE);
}

void
changeDependencyOnOwner(Oid classId, Oid objectId, Oid newOwnerId)
{
    Relation sdepRel = table_open(SharedDependRelationId, RowExclusiveLock);
    shdep_change_dep(sdepRel, classId, objectId, AuthIdRelationId, newOwnerId,
                     SHARED_DEPENDENCY_OWNER);
    /* An owner holds every privilege implicitly: its privileges rows go (columns' too). */
    shdep_drop_rows(sdepRel, classId, objectId, 0, true, AuthIdRelationId, newOwnerId,
                    SHARED_DEPENDENCY_ACL);
    table_close(sdepRel, RowExclusiveLock);
}

void
changeDependencyOnTablespace(Oid classId, Oid objectId, Oid newTablespaceId)
{
    Relation sdepRel = table_open(SharedDependRelationId, RowExclusiveLock);
    if (newTablespaceId != DEFAULTTABLESPACE_OID && newTablespaceId != InvalidOid)
        shdep_change_dep(sdepRel, classId, objectId, QZ_TABLESPACE_CATALOG, newTablespaceId,
                         SHARED_DEPENDENCY_TABLESPACE);
    else
        shdep_drop_rows(sdepRel, classId, objectId, 0, true, QZ_TABLESPACE_CATALOG,
                        InvalidOid, SHARED_DEPENDENCY_TABLESPACE);
    table_close(sdepRel, RowExclusiveLock);
}

/*
 * Removes the roles present in both sorted arrays, compacting each in place; the counts
 * shrink accordingly.
 */
static void
remove_common_roles(Oid *oldmembers, int *noldmembers, Oid *newmembers, int *nnewmembers)
{
    int old_index = 0;
    int new_index = 0;
    int old_kept = 0;
    int new_kept = 0;
    while (old_index < *noldmembers && new_index < *nnewmembers) {
        if (oldmembers[old_index] == newmembers[new_index]) {
            old_index++;
            new_index++;
        } else if (oldmembers[old_index] < newmembers[new_index]) {
            oldmembers[old_kept++] = oldmembers[old_index++];
        } else {
            newmembers[new_kept++] = newmembers[new_index++];
        }
    }
    while (old_index < *noldmembers)
        oldmembers[old_kept++] = oldmembers[old_index++];
    while (new_index < *nnewmembers)
        newmembers[new_kept++] = newmembers[new_index++];
    *noldmembers = old_kept;
    *nnewmembers = new_kept;
}

/* Brings the object's rows of kind 'a' or 'i' in line with a changed list of roles. */
static void
update_role_list_dependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId,
                              SharedDependencyKind deptype, int noldmembers, Oid *oldmembers,
                              int nnewmembers, Oid *newmembers)
{
    remove_common_roles(oldmembers, &noldmembers, newmembers, &nnewmembers);

    if (noldmembers > 0 || nnewmembers > 0) {
        Relation sdepRel = table_open(SharedDependRelationId, RowExclusiveLock);
        for (int i = 0; i < nnewmembers; i++) {
            Oid role = newmembers[i];
            if (deptype == SHARED_DEPENDENCY_ACL && role == ownerId)
                continue;
            if (IsPinnedObject(AuthIdRelationId, role))
                continue;
            shdep_add_row(sdepRel, classId, objectId, objsubId, AuthIdRelationId, role,
                          deptype);
        }
        for (int i = 0; i < noldmembers; i++) {
            Oid role = oldmembers[i];
            if (deptype == SHARED_DEPENDENCY_ACL && role == ownerId)
                continue;
            if (IsPinnedObject(AuthIdRelationId, role))
                continue;
            shdep_drop_rows(sdepRel, classId, objectId, objsubId, false, AuthIdRelationId,
                            role, deptype);
        }
        table_close(sdepRel, RowExclusiveLock);
    }

    if (oldmembers != nullptr)
        pfree(oldmembers);
    if (newmembers != nullptr)
        pfree(newmembers);
}

void
updateAclDependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId, int noldmembers,
                      Oid *oldmembers, int nnewmembers, Oid *newmembers)
{
    update_role_list_dependencies(classId, objectId, objsubId, ownerId, SHARED_DEPENDENCY_ACL,
                                  noldmembers, oldmembers, nnewmembers, newmembers);
}

void
updateInitAclDependencies(Oid classId, Oid objectId, int32 objsubId, int noldmembers,
                          Oid *oldmembers, int nnewmembers, Oid *newmembers)
{
    update_role_list_dependencies(classId, objectId, objsubId, InvalidOid,
                                  SHARED_DEPENDENCY_INITACL, noldmembers, oldmembers,
                                  nnewmembers, newmembers);
}

void
deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objectSubId)
{
    Relation sdepRel = table_open(SharedDependRelationId, RowExclusiveLock);
    shdep_drop_rows(sdepRel, classId, objectId, objectSubId, objectSubId == 0, InvalidOid,
                    InvalidOid, SHARED_DEPENDENCY_INVALID);
    table_close(sdepRel, RowExclusiveLock);
}

/* ----------------------------------------------------------------
 * Databases
 * ----------------------------------------------------------------
 */

void
copyTemplateDependencies(Oid templateDbId, Oid newDbId)
{
    Relation sdepRel = table_open(SharedDependRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(sdepRel);
    TupleTableSlot **slot = (TupleTableSlot **) palloc(sizeof(TupleTableSlot *) *
                                                       MAX_QZ_SHDEPEND_INSERT);
    int slots_made = 0;
    int slots_used = 0;
    CatalogIndexState indstate = CatalogOpenIndexes(sdepRel);

    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_shdepend_dbid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(templateDbId));
    SystableScanDesc scan = systable_beginscan(sdepRel, SharedDependDependerIndexId, true,
                                               nullptr, 1, &key);
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_shdepend row = (Form_qz_shdepend) GETSTRUCT(tup);
        if (slots_used == slots_made)
            slot[slots_made++] = MakeSingleTupleTableSlot(desc, &TTSOpsHeapTuple);
        TupleTableSlot *s = slot[slots_used++];
        slot_clear(s);
        memset(s->isnull, false, Natts_qz_shdepend * sizeof(bool));
        s->values[Anum_qz_shdepend_dbid - 1] = ObjectIdGetDatum(newDbId);
        s->values[Anum_qz_shdepend_classid - 1] = ObjectIdGetDatum(row->classid);
        s->values[Anum_qz_shdepend_objid - 1] = ObjectIdGetDatum(row->objid);
        s->values[Anum_qz_shdepend_objsubid - 1] = Int32GetDatum(row->objsubid);
        s->values[Anum_qz_shdepend_refclassid - 1] = ObjectIdGetDatum(row->refclassid);
        s->values[Anum_qz_shdepend_refobjid - 1] = ObjectIdGetDatum(row->refobjid);
        s->values[Anum_qz_shdepend_deptype - 1] = CharGetDatum(row->deptype);
        ExecStoreVirtualTuple(s);

        if (slots_used == MAX_QZ_SHDEPEND_INSERT) {
            CatalogTuplesMultiInsertWithInfo(sdepRel, slot, slots_used, indstate);
            slots_used = 0;
        }
    }
    systable_endscan(scan);
    if (slots_used > 0)
        CatalogTuplesMultiInsertWithInfo(sdepRel, slot, slots_used, indstate);

    CatalogCloseIndexes(indstate);
    table_close(sdepRel, RowExclusiveLock);
    for (int i = 0; i < slots_made; i++)
        ExecDropSingleTupleTableSlot(slot[i]);
    pfree(slot);
}

void
dropDatabaseDependencies(Oid databaseId)
{
    Relation sdepRel = table_open(SharedDependRelationId, RowExclusiveLock);

    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_shdepend_dbid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(databaseId));
    SystableScanDesc scan = systable_beginscan(sdepRel, SharedDependDependerIndexId, true,
                                               nullptr, 1, &key);
    while (HeapTuple tup = systable_getnext(scan))
        CatalogTupleDelete(sdepRel, &tup->self);
    systable_endscan(scan);

    /* The database's own rows (its owner, its tablespace) are those of a shared object. */
    shdep_drop_rows(sdepRel, DatabaseRelationId, databaseId, 0, true, InvalidOid, InvalidOid,
                    SHARED_DEPENDENCY_INVALID);
    table_close(sdepRel, RowExclusiveLock);
}

/* ----------------------------------------------------------------
 * What depends on a role or tablespace
 * ----------------------------------------------------------------
 */

typedef struct SharedDependentObject
{
    ObjectAddress object;
    char deptype;
    SharedDependencyObjectType objtype;
} SharedDependentObject;

typedef struct RemoteDatabaseCount
{
    Oid dbOid;
    int count;
} RemoteDatabaseCount;

static int
shared_dependent_comparator(const void *a, const void *b)
{
    const SharedDependentObject *left = (const SharedDependentObject *) a;
    const SharedDependentObject *right = (const SharedDependentObject *) b;
    if (left->object.object_id != right->object.object_id)
        return left->object.object_id < right->object.object_id ? -1 : 1;
    if (left->object.class_id != right->object.class_id)
        return left->object.class_id < right->object.class_id ? -1 : 1;
    uint32 left_sub = (uint32) left->object.object_sub_id;
    uint32 right_sub = (uint32) right->object.object_sub_id;
    if (left_sub != right_sub)
        return left_sub < right_sub ? -1 : 1;
    if (left->deptype != right->deptype)
        return left->deptype < right->deptype ? -1 : 1;
    return 0;
}

/* Appends one line of the report (newline-separated). */
static void
storeObjectDescription(StringInfo descs, SharedDependencyObjectType type,
                       const ObjectAddress *object, char deptype, int count)
{
    char *description = getObjectDescription(object, true);
    /* An object that vanished meanwhile has no line. */
    if (description == nullptr)
        return;

    if (descs->length != 0)
        appendStringInfoChar(descs, '\n');
    switch (type) {
        case LOCAL_OBJECT:
        case SHARED_OBJECT:
            switch (deptype) {
                case SHARED_DEPENDENCY_OWNER:
                    appendStringInfo(descs, "owner of %s", description);
                    break;
                case SHARED_DEPENDENCY_ACL:
                    appendStringInfo(descs, "privileges for %s", description);
                    break;
                case SHARED_DEPENDENCY_POLICY:
                    appendStringInfo(descs, "target of %s", description);
                    break;
                case SHARED_DEPENDENCY_INITACL:
                    appendStringInfo(descs, "initial privileges for %s", description);
                    break;
                case SHARED_DEPENDENCY_TABLESPACE:
                    appendStringInfo(descs, "tablespace for %s", description);
                    break;
                default:
                    elog(ERROR, "unrecognized dependency type: %d", (int) deptype);
            }
            break;
        case REMOTE_OBJECT:
            if (count == 1)
                appendStringInfo(descs, "%d object in %s", count, description);
            else
                appendStringInfo(descs, "%d objects in %s", count, description);
            break;
        default:
            elog(ERROR, "unrecognized object type: %d", (int) type);
    }
    pfree(description);
}

bool
checkSharedDependencies(Oid classId, Oid objectId, char **detail_msg, char **detail_log_msg)
{
    ObjectAddress object;
    ObjectAddressSet(object, classId, objectId);
    if (IsPinnedObject(classId, objectId))
        ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                        errmsg("cannot drop %s because it is required by the database system",
                               getObjectDescription(&object, false))));

    int capacity = 128;
    int count = 0;
    SharedDependentObject *objects =
        (SharedDependentObject *) palloc(capacity * sizeof(SharedDependentObject));
    int remote_capacity = 8;
    int remote_count = 0;
    RemoteDatabaseCount *remote =
        (RemoteDatabaseCount *) palloc(remote_capacity * sizeof(RemoteDatabaseCount));

    Relation sdepRel = table_open(SharedDependRelationId, AccessShareLock);
    ScanKeyData keys[2];
    ScanKeyInit(&keys[0], Anum_qz_shdepend_refclassid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(classId));
    ScanKeyInit(&keys[1], Anum_qz_shdepend_refobjid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(objectId));
    SystableScanDesc scan = systable_beginscan(sdepRel, SharedDependReferenceIndexId, true,
                                               nullptr, 2, keys);
    while (HeapTuple tup = systable_getnext(scan)) {
        Form_qz_shdepend row = (Form_qz_shdepend) GETSTRUCT(tup);
        if (row->dbid == MyDatabaseId || row->dbid == InvalidOid) {
            if (count == capacity) {
                capacity *= 2;
                objects = (SharedDependentObject *) repalloc(
                    objects, capacity * sizeof(SharedDependentObject));
            }
            SharedDependentObject *entry = &objects[count++];
            entry->object.class_id = row->classid;
            entry->object.object_id = row->objid;
            entry->object.object_sub_id = row->objsubid;
            entry->deptype = row->deptype;
            entry->objtype = row->dbid == InvalidOid ? SHARED_OBJECT : LOCAL_OBJECT;
        } else {
            /* Objects of other databases cannot be described here: only counted. */
            int i = 0;
            while (i < remote_count && remote[i].dbOid != row->dbid)
                i++;
            if (i == remote_count) {
                if (remote_count == remote_capacity) {
                    remote_capacity *= 2;
                    remote = (RemoteDatabaseCount *) repalloc(
                        remote, remote_capacity * sizeof(RemoteDatabaseCount));
                }
                remote[remote_count].dbOid = row->dbid;
                remote[remote_count].count = 0;
                remote_count++;
            }
            remote[i].count++;
        }
    }
    systable_endscan(scan);
    table_close(sdepRel, AccessShareLock);

    if (count > 1)
        qsort(objects, count, sizeof(SharedDependentObject), shared_dependent_comparator);

    StringInfoData descs;
    StringInfoData all_descs;
    initStringInfo(&descs);
    initStringInfo(&all_descs);
    int reported = 0;
    for (int i = 0; i < count; i++) {
        if (reported < MAX_REPORTED_DEPS) {
            storeObjectDescription(&descs, objects[i].objtype, &objects[i].object,
                                   objects[i].deptype, 0);
            reported++;
        }
        storeObjectDescription(&all_descs, objects[i].objtype, &objects[i].object,
                               objects[i].deptype, 0);
    }
    int reported_databases = 0;
    for (int i = 0; i < remote_count; i++) {
        ObjectAddress database;
        ObjectAddressSet(database, DatabaseRelationId, remote[i].dbOid);
        if (reported < MAX_REPORTED_DEPS) {
            storeObjectDescription(&descs, REMOTE_OBJECT, &database, 0, remote[i].count);
            reported++;
            reported_databases++;
        }
        storeObjectDescription(&all_descs, REMOTE_OBJECT, &database, 0, remote[i].count);
    }
    pfree(objects);
    pfree(remote);

    if (descs.length == 0) {
        pfree(descs.data);
        pfree(all_descs.data);
        *detail_msg = nullptr;
        *detail_log_msg = nullptr;
        return false;
    }

    int objects_left = count - (reported - reported_databases);
    if (objects_left > 0) {
        if (objects_left == 1)
            appendStringInfo(&descs, "\nand %d other object (see server log for list)",
                             objects_left);
        else
            appendStringInfo(&descs, "\nand %d other objects (see server log for list)",
                             objects_left);
    }
    int databases_left = remote_count - reported_databases;
    if (databases_left > 0) {
        if (databases_left == 1)
            appendStringInfo(&descs,
                             "\nand objects in %d other database (see server log for list)",
                             databases_left);
        else
            appendStringInfo(&descs,
                             "\nand objects in %d other databases (see server log for list)",
                             databases_left);
    }

    *detail_msg = descs.data;
    *detail_log_msg = all_descs.data;
    return true;
}

/* ----------------------------------------------------------------
 * DROP OWNED and REASSIGN OWNED
 * ----------------------------------------------------------------
 */

#define AuthMemRelationIdShdep ((Oid) 1261)
#define DefaultAclRelationIdShdep ((Oid) 826)
#define UserMappingRelationIdShdep ((Oid) 1418)
#define ForeignServerRelationIdShdep ((Oid) 1417)
#define ForeignDataWrapperRelationIdShdep ((Oid) 2328)
#define EventTriggerRelationIdShdep ((Oid) 3466)
#define SubscriptionRelationIdShdep ((Oid) 6100)
#define StatisticExtRelationIdShdep ((Oid) 3381)
#define TSConfigRelationIdShdep ((Oid) 3602)
#define TSDictionaryRelationIdShdep ((Oid) 3600)
#define ExtensionRelationIdShdep ((Oid) 3079)

/* Scans the rows that reference the role. */
static SystableScanDesc
begin_role_referencer_scan(Relation sdepRel, Oid roleid, ScanKeyData *keys)
{
    ScanKeyInit(&keys[0], Anum_qz_shdepend_refclassid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(AuthIdRelationId));
    ScanKeyInit(&keys[1], Anum_qz_shdepend_refobjid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(roleid));
    return systable_beginscan(sdepRel, SharedDependReferenceIndexId, true, nullptr, 2, keys);
}

/*
 * Queues the dependent object of the row for deletion, locked as the deletion walk locks
 * it; an object dropped while we waited for the lock is left out.
 */
static void
queue_owned_object(SystableScanDesc scan, HeapTuple tup, Form_qz_shdepend row,
                   ObjectAddressList *deleteobjs)
{
    ObjectAddress object;
    ObjectAddressSubSet(object, row->classid, row->objid, row->objsubid);
    AcquireDeletionLock(&object, 0);
    if (!systable_recheck_tuple(scan, tup)) {
        ReleaseDeletionLock(&object);
        return;
    }
    add_exact_object_address(&object, deleteobjs);
}

/* The roles the system itself needs keep their objects: an ERROR naming the action. */
static void
refuse_pinned_role(Oid roleid, const char *action)
{
    if (!IsPinnedObject(AuthIdRelationId, roleid))
        return;
    ObjectAddress role;
    ObjectAddressSet(role, AuthIdRelationId, roleid);
    ereport(ERROR, errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
            errmsg("cannot %s objects owned by %s because they are required by the database "
                   "system",
                   action, getObjectDescription(&role, false)));
}

void
shdepDropOwned(List *roleids, DropBehaviorKind behavior)
{
    ObjectAddressList *deleteobjs = new_object_addresses();
    /* The routines called below take this mode themselves; taking it now avoids upgrades. */
    Relation sdepRel = table_open(SharedDependRelationId, RowExclusiveLock);

    ListCell *cell;
    foreach (cell, roleids) {
        Oid roleid = lfirst_oid(cell);
        refuse_pinned_role(roleid, "drop");

        ScanKeyData keys[2];
        SystableScanDesc scan = begin_role_referencer_scan(sdepRel, roleid, keys);
        while (HeapTuple tup = systable_getnext(scan)) {
            Form_qz_shdepend row = (Form_qz_shdepend) GETSTRUCT(tup);
            /* Objects of other databases are dropped from there. */
            if (row->dbid != MyDatabaseId && row->dbid != InvalidOid)
                continue;
            switch (row->deptype) {
                case SHARED_DEPENDENCY_INVALID:
                    elog(ERROR, "unexpected dependency type");
                    break;
                case SHARED_DEPENDENCY_POLICY:
                    /* A policy whose only target is the role goes with it. */
                    if (!RemoveRoleFromObjectPolicy(roleid, row->classid, row->objid))
                        queue_owned_object(scan, tup, row, deleteobjs);
                    break;
                case SHARED_DEPENDENCY_ACL:
                    if (row->classid != AuthMemRelationIdShdep) {
                        RemoveRoleFromObjectACL(roleid, row->classid, row->objid);
                        break;
                    }
                    /* A grant of role membership by the role is an object of its own. */
                    queue_owned_object(scan, tup, row, deleteobjs);
                    break;
                case SHARED_DEPENDENCY_OWNER:
                    /* Shared objects other than membership grants (databases, tablespaces) stay. */
                    if (row->dbid == MyDatabaseId || row->classid == AuthMemRelationIdShdep)
                        queue_owned_object(scan, tup, row, deleteobjs);
                    break;
                case SHARED_DEPENDENCY_INITACL:
                    RemoveRoleFromInitPriv(roleid, row->classid, row->objid, row->objsubid);
                    break;
                default:
                    /* Tablespace rows say where an object lives, not who owns it. */
                    break;
            }
        }
        systable_endscan(scan);
    }

    sort_object_addresses(deleteobjs);
    performMultipleDeletions(deleteobjs, behavior, 0);
    table_close(sdepRel, RowExclusiveLock);
    free_object_addresses(deleteobjs);
}

/* Hands the object of an owner row to the new owner, by its catalog. */
static void
shdepReassignOwned_Owner(Form_qz_shdepend row, Oid newrole)
{
    switch (row->classid) {
        case TypeRelationId:
            AlterTypeOwner_oid(row->objid, newrole, true);
            break;
        case NamespaceRelationId:
            AlterSchemaOwner_oid(row->objid, newrole);
            break;
        case RelationRelationId:
            /* Recursing, so that an index or owned sequence met before its table is accepted. */
            ATExecChangeOwner(row->objid, newrole, true, AccessExclusiveLock);
            break;
        case DefaultAclRelationIdShdep:
        case UserMappingRelationIdShdep:
            /* Left to DROP OWNED. */
            break;
        case ForeignServerRelationIdShdep:
            AlterForeignServerOwner_oid(row->objid, newrole);
            break;
        case ForeignDataWrapperRelationIdShdep:
            AlterForeignDataWrapperOwner_oid(row->objid, newrole);
            break;
        case EventTriggerRelationIdShdep:
            AlterEventTriggerOwner_oid(row->objid, newrole);
            break;
        case PublicationRelationId:
            AlterPublicationOwner_oid(row->objid, newrole);
            break;
        case SubscriptionRelationIdShdep:
            AlterSubscriptionOwner_oid(row->objid, newrole);
            break;
        case CollationRelationId:
        case ConversionRelationId:
        case OperatorRelationId:
        case ProcedureRelationId:
        case LanguageRelationId:
        case LargeObjectRelationId:
        case OperatorFamilyRelationId:
        case OperatorClassRelationId:
        case ExtensionRelationIdShdep:
        case StatisticExtRelationIdShdep:
        case QZ_TABLESPACE_CATALOG:
        case DatabaseRelationId:
        case TSConfigRelationIdShdep:
        case TSDictionaryRelationIdShdep:
            AlterObjectOwner_internal(row->classid, row->objid, newrole);
            break;
        default:
            elog(ERROR, "unexpected classid %u", row->classid);
    }
}

void
shdepReassignOwned(List *roleids, Oid newrole)
{
    /* The ALTER OWNER routines take this mode themselves; taking it now avoids upgrades. */
    Relation sdepRel = table_open(SharedDependRelationId, RowExclusiveLock);

    ListCell *cell;
    foreach (cell, roleids) {
        Oid roleid = lfirst_oid(cell);
        refuse_pinned_role(roleid, "reassign ownership of");

        ScanKeyData keys[2];
        SystableScanDesc scan = begin_role_referencer_scan(sdepRel, roleid, keys);
        while (HeapTuple tup = systable_getnext(scan)) {
            Form_qz_shdepend row = (Form_qz_shdepend) GETSTRUCT(tup);
            if (row->dbid != MyDatabaseId && row->dbid != InvalidOid)
                continue;
            /* A short-lived context per object, so ALTER OWNER routines cannot pile up memory. */
            MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "shdepReassignOwned",
                                                      MEMCTX_SIZES_DEFAULT);
            MemoryContext oldcxt = MemoryContextSwitchTo(cxt);
            switch (row->deptype) {
                case SHARED_DEPENDENCY_OWNER:
                    shdepReassignOwned_Owner(row, newrole);
                    break;
                case SHARED_DEPENDENCY_INITACL:
                    ReplaceRoleInInitPriv(roleid, newrole, row->classid, row->objid,
                                          row->objsubid);
                    break;
                case SHARED_DEPENDENCY_ACL:
                case SHARED_DEPENDENCY_POLICY:
                case SHARED_DEPENDENCY_TABLESPACE:
                    /* Privileges and policy targets stay with the old role. */
                    break;
                default:
                    elog(ERROR, "unrecognized dependency type: %d", (int) row->deptype);
            }
            MemoryContextSwitchTo(oldcxt);
            MemoryContextDelete(cxt);
            /* The next row sees what this change wrote. */
            CommandCounterIncrement();
        }
        systable_endscan(scan);
    }
    table_close(sdepRel, RowExclusiveLock);
}
