/*
 * dbcommands.cpp
 *    Database commands.
 *
 * The mark an interrupted DROP DATABASE leaves is the connection limit
 * DATCONNLIMIT_INVALID_DB; a database's name is read from its catalog row; the commands
 * themselves do not exist yet (PLACEHOLDER).
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "utils/syscache.h"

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
    HeapTuple tuple = fetch_database_row_by_name(dbname);
    Oid result = InvalidOid;
    if (tuple != nullptr) {
        result = ((Form_qz_database) GETSTRUCT(tuple))->oid;
        heap_freetuple(tuple);
    }

    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_INVALID_CATALOG_NAME),
                errmsg("database \"%s\" does not exist", dbname));
    return result;
}
