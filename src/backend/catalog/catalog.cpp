/*
 * catalog.cpp
 *    Which relations and objects are system ones, and new object identifiers and relation
 *    file numbers.
 *
 * Every relation created at bootstrap (the catalogs, their indexes and their out-of-line
 * tables) has an identifier below FirstUnpinnedObjectId, and no relation created later
 * does, so the identifier alone decides most questions here.
 */
#include "norvex.h"

#include <sys/stat.h>

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/table.h"
#include "access/skey.h"
#include "access/transam.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_authid.h"
#include "catalog/qz_database.h"
#include "catalog/qz_db_role_setting.h"
#include "catalog/qz_class.h"
#include "catalog/qz_type.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/fmgrprotos.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#define LargeObjectRelationId ((Oid) 2613)
#define NamespaceRelationId ((Oid) 2615)

/* Retries before the first message about a long identifier search, and the largest step. */
#define GETNEWOID_LOG_THRESHOLD 1000000
#define GETNEWOID_LOG_MAX_INTERVAL 128000000

bool
IsCatalogRelationOid(Oid relation_id)
{
    return relation_id < FirstUnpinnedObjectId;
}

bool
IsCatalogNamespace(Oid namespaceId)
{
    return namespaceId == QZ_CATALOG_NAMESPACE;
}

bool
IsToastNamespace(Oid namespaceId)
{
    return namespaceId == QZ_TOAST_NAMESPACE || isTempToastNamespace(namespaceId);
}

bool
IsToastClass(const FormData_qz_class *reltuple)
{
    return IsToastNamespace(reltuple->relnamespace);
}

bool
IsSystemClass(Oid relid, const FormData_qz_class *reltuple)
{
    /* TOAST tables of user tables are system relations although created later. */
    return IsToastClass(reltuple) || IsCatalogRelationOid(relid);
}

bool
IsSystemRelation(Relation relation)
{
    return IsSystemClass(RelationGetRelid(relation), relation->class_row);
}

bool
IsToastRelation(Relation relation)
{
    return IsToastClass(relation->class_row);
}

bool
IsCatalogRelation(Relation relation)
{
    return IsCatalogRelationOid(RelationGetRelid(relation));
}

bool
IsReservedName(const char *name)
{
    return name[0] == 'q' && name[1] == 'z' && name[2] == '_';
}

bool
IsSharedRelation(Oid relation_id)
{
    /* The shared catalogs, their indexes, their TOAST tables and the TOAST tables' indexes. */
    static const Oid shared_relations[] = {
        1213, 1214, 1232, 1233, 1260, 1261, 1262, 2396, 2397, 2671, 2672, 2676,
        2677, 2694, 2695, 2697, 2698, 2846, 2847, 2964, 2965, 2966, 2967, 3592,
        3593, 4060, 4061, 4177, 4178, 4183, 4184, 4185, 4186, 6000, 6001, 6002,
        6100, 6114, 6115, 6243, 6244, 6245, 6246, 6247, 6302, 6303,
    };

    for (Oid shared : shared_relations)
        if (shared == relation_id)
            return true;
    return false;
}

bool
IsPinnedObject(Oid classId, Oid objectId)
{
    if (objectId >= FirstUnpinnedObjectId)
        return false;
    /* Users may choose large object identifiers. */
    if (classId == LargeObjectRelationId)
        return false;
    /* The public schema and the databases may be dropped and made again. */
    if (classId == NamespaceRelationId && objectId == QZ_PUBLIC_NAMESPACE)
        return false;
    if (classId == DatabaseRelationId)
        return false;
    return true;
}

Oid
GetNewOidWithIndex(Relation relation, Oid indexId, AttrNumber oidcolumn)
{
    /* The catalog indexes are not built yet: the counter alone is trusted. */
    if (IsBootstrapProcessingMode())
        return GetNewObjectId();

    Oid newOid;
    bool collides;
    uint64 retries = 0;
    uint64 retries_before_log = GETNEWOID_LOG_THRESHOLD;

    do {
        CHECK_FOR_INTERRUPTS();
        newOid = GetNewObjectId();

        ScanKeyData key;
        ScanKeyInit(&key, oidcolumn, BTEqualStrategyNumber, F_OIDEQ,
                    ObjectIdGetDatum(newOid));
        /* Any row version holds the value: an in-progress or dead row would still clash. */
        SystableScanDesc scan =
            systable_beginscan(relation, indexId, true, SnapshotAny, 1, &key);
        collides = systable_getnext(scan) != nullptr;
        systable_endscan(scan);

        if (collides && retries >= retries_before_log) {
            ereport(LOG,
                    errmsg("still searching for an unused OID in relation \"%s\"",
                           RelationGetRelationName(relation)),
                    errdetail_plural("OID candidates have been checked %llu time, but no unused "
                                     "OID has been found yet.",
                                     "OID candidates have been checked %llu times, but no "
                                     "unused OID has been found yet.",
                                     retries, (unsigned long long) retries));
            if (retries_before_log * 2 <= GETNEWOID_LOG_MAX_INTERVAL)
                retries_before_log *= 2;
            else
                retries_before_log += GETNEWOID_LOG_MAX_INTERVAL;
        }
        if (collides)
            retries++;
    } while (collides);

    if (retries > GETNEWOID_LOG_THRESHOLD)
        ereport(LOG, errmsg_plural("new OID has been assigned in relation \"%s\" after %llu retry",
                                   "new OID has been assigned in relation \"%s\" after %llu retries",
                                   retries, RelationGetRelationName(relation),
                                   (unsigned long long) retries));
    return newOid;
}

RelFileNumber
GetNewRelFileNumber(Oid reltablespace, Relation qz_class, char relpersistence)
{
    ProcNumber procNumber;

    switch (relpersistence) {
        case RELPERSISTENCE_TEMP:
            procNumber = MyProcNumber;
            break;
        case RELPERSISTENCE_UNLOGGED:
        case RELPERSISTENCE_PERMANENT:
            procNumber = INVALID_PROC_NUMBER;
            break;
        default:
            elog(ERROR, "invalid relpersistence: %c", relpersistence);
    }

    RelFileLocator locator;
    locator.spcOid = OidIsValid(reltablespace) ? reltablespace : MyDatabaseTableSpace;
    locator.dbOid = locator.spcOid == GLOBALTABLESPACE_OID ? InvalidOid : MyDatabaseId;

    bool collides;
    do {
        CHECK_FOR_INTERRUPTS();
        if (qz_class != nullptr)
            locator.relNumber = GetNewOidWithIndex(qz_class, ClassOidIndexId, 1);
        else
            locator.relNumber = GetNewObjectId();

        /* A leftover file (say, of a crashed creation) must not be taken over. */
        RelPathStr rpath = GetRelationPath(locator.dbOid, locator.spcOid, locator.relNumber,
                                           procNumber, MAIN_FORKNUM);
        struct stat st;
        collides = stat(rpath.str, &st) == 0;
    } while (collides);

    return locator.relNumber;
}

/* ----------------------------------------------------------------
 * SQL functions
 * ----------------------------------------------------------------
 */

/*
 * qz_nextoid(relation, column, index): a new identifier for the oid column of a catalog,
 * unused in the column that the index covers.
 */
Datum
qz_nextoid(QZ_FUNCTION_ARGS)
{
    Oid reloid = QZ_GETARG_OID(0);
    const char *attname = NameStr(*(Name) QZ_GETARG_POINTER(1));
    Oid idxoid = QZ_GETARG_OID(2);

    if (!superuser())
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("must be superuser to call %s()", "qz_nextoid"));

    Relation rel = table_open(reloid, RowExclusiveLock);
    Relation idx = index_open(idxoid, RowExclusiveLock);

    if (!IsSystemRelation(rel))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("qz_nextoid() can only be used on system catalogs"));
    if (idx->index_row->indrelid != reloid)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("index \"%s\" does not belong to table \"%s\"",
                       RelationGetRelationName(idx), RelationGetRelationName(rel)));

    HeapTuple atttuple = SearchSysCacheAttName(reloid, attname);
    if (atttuple == nullptr)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
                errmsg("column \"%s\" of relation \"%s\" does not exist", attname,
                       RelationGetRelationName(rel)));
    Form_qz_attribute attform = (Form_qz_attribute) GETSTRUCT(atttuple);
    AttrNumber attno = attform->attnum;
    bool is_oid = attform->atttypid == OIDOID;
    ReleaseSysCache(atttuple);
    if (!is_oid)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("column \"%s\" is not of type oid", attname));

    if (IndexRelationGetNumberOfKeyAttributes(idx) != 1 || idx->index_row->indkey.values[0] != attno)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("index \"%s\" is not the index for column \"%s\"",
                       RelationGetRelationName(idx), attname));

    Oid newoid = GetNewOidWithIndex(rel, idxoid, attno);

    table_close(rel, RowExclusiveLock);
    index_close(idx, RowExclusiveLock);
    QZ_RETURN_OID(newoid);
}

/* qz_stop_making_pinned_objects(): objects created from now on are not pinned. */
Datum
qz_stop_making_pinned_objects(QZ_FUNCTION_ARGS)
{
    if (!superuser())
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("must be superuser to call %s()", "qz_stop_making_pinned_objects"));
    StopGeneratingPinnedObjectIds();
    QZ_RETURN_VOID();
}
