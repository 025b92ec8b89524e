/*
 * catalog/qz_db_role_setting.h
 *    Settings stored per database and role (ALTER DATABASE / ALTER ROLE ... SET), in a
 *    catalog shared by all databases: at most one row per (database, role), 0 meaning all
 *    databases or all roles, whose setconfig holds "name=value" entries.
 */
#ifndef CATALOG_QZ_DB_ROLE_SETTING_H
#define CATALOG_QZ_DB_ROLE_SETTING_H

#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

#define DbRoleSettingRelationId 2964
#define DbRoleSettingDatidRolidIndexId 2965

#define Natts_qz_db_role_setting 3
#define Anum_qz_db_role_setting_setdatabase 1
#define Anum_qz_db_role_setting_setrole 2
#define Anum_qz_db_role_setting_setconfig 3

struct VariableSetStmt;

/* Applies one SET, RESET or RESET ALL to the row of (databaseid, roleid). */
void AlterSetting(Oid databaseid, Oid roleid, struct VariableSetStmt *setstmt);

/*
 * Removes the rows of databaseid and roleid; a 0 argument matches any value, so (db, 0)
 * removes every row of the database and (0, role) every row of the role.
 */
void DropSetting(Oid databaseid, Oid roleid);

/*
 * Applies the settings stored for exactly (databaseid, roleid), 0 meaning any, with context
 * superuser-set and the given source.
 */
void ApplySetting(Snapshot snapshot, Oid databaseid, Oid roleid, Relation relsetting,
                  GucSource source);

#endif /* CATALOG_QZ_DB_ROLE_SETTING_H */
