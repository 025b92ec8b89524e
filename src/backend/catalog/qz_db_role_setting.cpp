/*
 * qz_db_role_setting.cpp
 *    Settings stored per database and role: changing the stored row of a (database, role)
 *    pair by SET, RESET and RESET ALL, removing the rows of a database or a role, and
 *    applying a pair's row at session start.
 *
 * Relies on the setting arrays (utils/misc/guc_array.cpp) to check each entry against the
 * current user's rights when it is stored and to apply stored arrays.
 *
 * Invariants: a (database, role) pair has at most one row, and no row holds an empty
 * array: the change that would leave one deletes the row instead.
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup_details.h"
#include "access/skey.h"
#include "access/table.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qz_db_role_setting.h"
#include "nodes/stmt_nodes.h"
#include "utils/array.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"

/* The scan of the row of exactly (databaseid, roleid). */
static SystableScanDesc
begin_pair_scan(Relation rel, Snapshot snapshot, Oid databaseid, Oid roleid, ScanKeyData *keys)
{
    ScanKeyInit(&keys[0], Anum_qz_db_role_setting_setdatabase, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(databaseid));
    ScanKeyInit(&keys[1], Anum_qz_db_role_setting_setrole, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(roleid));
    return systable_beginscan(rel, DbRoleSettingDatidRolidIndexId, true, snapshot, 2, keys);
}

/* The row's settings array, or null when the column is null. */
static ArrayType *
row_settings(HeapTuple tuple, Relation rel)
{
    bool isnull;
    Datum datum = heap_getattr(tuple, Anum_qz_db_role_setting_setconfig,
                               RelationGetDescr(rel), &isnull);
    return isnull ? nullptr : DatumGetArrayTypeP(datum);
}

/* Replaces the row's array by settings, or deletes the row when nothing is left. */
static void
store_or_delete(Relation rel, HeapTuple tuple, ArrayType *settings)
{
    if (settings == nullptr) {
        CatalogTupleDelete(rel, &tuple->self);
        return;
    }
    Datum values[Natts_qz_db_role_setting] = {};
    bool nulls[Natts_qz_db_role_setting] = {};
    bool replace[Natts_qz_db_role_setting] = {};
    values[Anum_qz_db_role_setting_setconfig - 1] = PointerGetDatum(settings);
    replace[Anum_qz_db_role_setting_setconfig - 1] = true;
    HeapTuple newtuple = heap_modify_tuple(tuple, RelationGetDescr(rel), values, nulls, replace);
    CatalogTupleUpdate(rel, &tuple->self, newtuple);
    heap_freetuple(newtuple);
}

void
AlterSetting(Oid databaseid, Oid roleid, VariableSetStmt *setstmt)
{
    char *valuestr = ExtractSetVariableArgs(setstmt);
    Relation rel = table_open(DbRoleSettingRelationId, RowExclusiveLock);
    ScanKeyData keys[2];
    SystableScanDesc scan = begin_pair_scan(rel, nullptr, databaseid, roleid, keys);
    HeapTuple tuple = systable_getnext(scan);

    if (setstmt->kind == VAR_RESET_ALL) {
        /* What the current user may not reset stays. */
        if (tuple != nullptr)
            store_or_delete(rel, tuple, GUCArrayReset(row_settings(tuple, rel)));
    } else if (tuple != nullptr) {
        ArrayType *settings = row_settings(tuple, rel);
        if (valuestr != nullptr)
            settings = GUCArrayAdd(settings, setstmt->name, valuestr);
        else
            settings = GUCArrayDelete(settings, setstmt->name);
        store_or_delete(rel, tuple, settings);
    } else if (valuestr != nullptr) {
        /* RESET without a row has nothing to remove; the name is not even checked. */
        Datum values[Natts_qz_db_role_setting];
        bool nulls[Natts_qz_db_role_setting] = {};
        values[Anum_qz_db_role_setting_setdatabase - 1] = ObjectIdGetDatum(databaseid);
        values[Anum_qz_db_role_setting_setrole - 1] = ObjectIdGetDatum(roleid);
        values[Anum_qz_db_role_setting_setconfig - 1] =
            PointerGetDatum(GUCArrayAdd(nullptr, setstmt->name, valuestr));
        HeapTuple newtuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        CatalogTupleInsert(rel, newtuple);
        heap_freetuple(newtuple);
    }

    InvokeObjectPostAlterHookArg(DbRoleSettingRelationId, databaseid, 0, roleid, false);
    systable_endscan(scan);
    table_close(rel, NoLock);
}

void
DropSetting(Oid databaseid, Oid roleid)
{
    Relation rel = table_open(DbRoleSettingRelationId, RowExclusiveLock);
    ScanKeyData keys[2];
    int key_count = 0;

    if (OidIsValid(databaseid))
        ScanKeyInit(&keys[key_count++], Anum_qz_db_role_setting_setdatabase,
                    BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(databaseid));
    if (OidIsValid(roleid))
        ScanKeyInit(&keys[key_count++], Anum_qz_db_role_setting_setrole, BTEqualStrategyNumber,
                    F_OIDEQ, ObjectIdGetDatum(roleid));

    /* The scan sees its own snapshot's rows: the deletions do not disturb it. */
    TableScanDescriptor scan = table_beginscan_catalog(rel, key_count, keys);
    while (HeapTuple tuple = heap_getnext(scan, ForwardScanDirection))
        CatalogTupleDelete(rel, &tuple->self);
    table_endscan(scan);

    table_close(rel, RowExclusiveLock);
}

void
ApplySetting(Snapshot snapshot, Oid databaseid, Oid roleid, Relation relsetting,
             GucSource source)
{
    ScanKeyData keys[2];
    SystableScanDesc scan = begin_pair_scan(relsetting, snapshot, databaseid, roleid, keys);

    /*
     * Each entry was checked against the rights of whoever stored it, so all are applied
     * with superuser context.
     */
    while (HeapTuple tuple = systable_getnext(scan)) {
        ArrayType *settings = row_settings(tuple, relsetting);
        if (settings != nullptr)
            ProcessGUCArray(settings, QZC_SUSET, source, ACTION_SET);
    }
    systable_endscan(scan);
}
