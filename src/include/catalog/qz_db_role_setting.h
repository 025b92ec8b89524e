/*
 * catalog/qz_db_role_setting.h
 *    Settings stored per database and role (ALTER DATABASE / ALTER ROLE ... SET).
 *
 * PLACEHOLDER until the system catalog exists: the catalog's identifier and the applying of
 * its rows.
 */
#ifndef CATALOG_QZ_DB_ROLE_SETTING_H
#define CATALOG_QZ_DB_ROLE_SETTING_H

#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

#define DbRoleSettingRelationId 2964

/*
 * Applies the settings stored for exactly (databaseid, roleid), 0 meaning any, with context
 * superuser-set and the given source.
 */
void ApplySetting(Snapshot snapshot, Oid databaseid, Oid roleid, Relation relsetting,
                  GucSource source);

#endif /* CATALOG_QZ_DB_ROLE_SETTING_H */
