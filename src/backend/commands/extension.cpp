/*
 * extension.cpp
 *    The state of extension scripts that the catalog code reads, and extension names.
 *
 * PLACEHOLDER until the extension commands exist: no extension script ever runs, so
 * creating_extension stays false unless a caller sets it.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "commands/extension.h"
#include "utils/syscache.h"

bool creating_extension = false;
Oid CurrentExtensionObject = InvalidOid;

/* The leading columns of an extension's row. */
typedef struct ExtensionNameColumns
{
    Oid oid;
    NameData extname;
} ExtensionNameColumns;

char *
get_extension_name(Oid ext_oid)
{
    HeapTuple tuple = SearchSysCache1(CACHE_EXTENSION_BY_OID, ObjectIdGetDatum(ext_oid));
    if (tuple == nullptr)
        return nullptr;
    char *name = pstrdup(NameStr(((ExtensionNameColumns *) GETSTRUCT(tuple))->extname));
    ReleaseSysCache(tuple);
    return name;
}

Oid
get_extension_oid(const char *extname, bool missing_ok)
{
    Oid result = GetSysCacheOid1(CACHE_EXTENSION_BY_NAME, 1, CStringGetDatum(extname));
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("extension \"%s\" does not exist", extname));
    return result;
}
