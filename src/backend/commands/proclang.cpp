/*
 * proclang.cpp
 *    Procedural languages: their lookup by name, and the lookup of the transform between a
 *    type and a language.
 *
 * PLACEHOLDER until CREATE LANGUAGE and CREATE TRANSFORM exist: only the lookups, through
 * the caches.
 */
#include "norvex.h"

#include "commands/proclang.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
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

Oid
get_transform_oid(Oid type_id, Oid lang_id, bool missing_ok)
{
    Oid result = GetSysCacheOid2(CACHE_TRANSFORM_BY_TYPE_LANGUAGE, 1, ObjectIdGetDatum(type_id),
                                 ObjectIdGetDatum(lang_id));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("transform for type %s language \"%s\" does not exist",
                       format_type_be(type_id), get_language_name(lang_id, false)));
    return result;
}
