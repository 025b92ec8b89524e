/*
 * foreign.cpp
 *    Foreign-data wrappers and foreign servers: their lookup by name, through the name
 *    caches.
 *
 * PLACEHOLDER until the foreign-data catalog access exists: only the lookups by name.
 */
#include "norvex.h"

#include "foreign/foreign.h"
#include "utils/syscache.h"

Oid
get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok)
{
    Oid result = GetSysCacheOid1(CACHE_FDW_BY_NAME, 1, CStringGetDatum(fdwname));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("foreign-data wrapper \"%s\" does not exist", fdwname));
    return result;
}

Oid
get_foreign_server_oid(const char *servername, bool missing_ok)
{
    Oid result = GetSysCacheOid1(CACHE_SERVER_BY_NAME, 1, CStringGetDatum(servername));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("server \"%s\" does not exist", servername));
    return result;
}
