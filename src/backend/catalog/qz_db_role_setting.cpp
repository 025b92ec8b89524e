/*
 * qz_db_role_setting.cpp
 *    Settings stored per database and role.
 *
 * PLACEHOLDER until the system catalog exists: the catalog cannot be opened, so no caller
 * has one to apply rows from.
 */
#include "norvex.h"

#include "catalog/qz_db_role_setting.h"

void
ApplySetting(Snapshot snapshot, Oid databaseid, Oid roleid, Relation relsetting,
             GucSource source)
{
    elog(ERROR, "catalog scans are not available yet");
}
