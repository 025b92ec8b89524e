/*
 * dbcommands.cpp
 *    Database commands.
 *
 * The mark an interrupted DROP DATABASE leaves is the connection limit
 * DATCONNLIMIT_INVALID_DB; a database's name is read from its catalog row; the commands
 * themselves do not exist yet (PLACEHOLDER).
 */
#include "norvex.h"

#include "access/genam.h"
#include "access/skey.h"
#include "access/table.h"
#include "utils/builtins.h"

#include "commands/dbcommands.h"
#include "utils/syscache.h"

#define F_NAMEEQ_DATABASE ((Oid) 62)

bool
database_is_invalid_form(Form_qz_database datform)
{
    return datform->datconnlimit == DATCONNLIMIT_INVALID_DB;
}

char *
get_database_name(Oid dbid)
{
    HeapTuple tuple = SearchSysCache1(CACHE_DATABASE_BY_OID, ObjectIdGetDatum(dbid));

    if (tuple == nullptr)
        return nullptr;
    char *name = pstrdup(NameStr(((Form_qz_database) GETSTRUCT(tuple))->datname));
    ReleaseSysCache(tuple);
    return name;
}

Oid
get_database_oid(const char *dbname, bool missing_ok)
{
    /* No cache by name: databases are looked up by name rarely, through the name index. */
    Relation catalog = table_open(DatabaseRelationId, AccessShareLock);
    NameData name;
    namestrcpy(&name, dbname);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qz_database_datname, BTEqualStrategyNumber, F_NAMEEQ_DATABASE,
                PointerGetDatum(&name));
    SystableScanDesc scan = systable_beginscan(catalog, DatabaseNameIndexId, true, nullptr, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    Oid result = tuple != nullptr ? ((Form_qz_database) GETSTRUCT(tuple))->oid : InvalidOid;
    systable_endscan(scan);
    table_close(catalog, AccessShareLock);

    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_INVALID_CATALOG_NAME),
                errmsg("database \"%s\" does not exist", dbname));
    return result;
}
