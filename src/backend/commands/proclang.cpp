/*
 * proclang.cpp
 *    Procedural languages: their lookup by name.
 *
 * PLACEHOLDER until CREATE LANGUAGE exists: only the lookup, through the name cache.
 */
#include "norvex.h"

#include "commands/proclang.h"
#include "utils/syscache.h"

Oid
get_language_oid(const char *langname, bool missing_ok)
{
    Oid result = GetSysCacheOid1(CACHE_LANGUAGE_BY_NAME, 1, CStringGetDatum(langname));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("language \"%s\" does not exist", langname));
    return result;
}
