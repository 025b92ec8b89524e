/*
 * qz_locale_libc.cpp
 *    The C-library collation provider.
 *
 * PLACEHOLDER until the C-library provider is built: its objects compare in byte order, as
 * every text comparison does today, with ASCII character classes for "C" and "POSIX"; no
 * locale handle is created and the provider reports no version.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_database.h"
#include "miscadmin.h"
#include "utils/qz_locale.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

qz_locale_t
create_qz_locale_libc(Oid collid, MemoryContext context)
{
    char *collate;
    char *ctype;

    if (collid == DEFAULT_COLLATION_OID) {
        HeapTuple tuple = SearchSysCache1(CACHE_DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);
        collate = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_datcollate));
        ctype = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_datctype));
        ReleaseSysCache(tuple);
    } else {
        HeapTuple tuple = SearchSysCache1(CACHE_COLLATION_BY_OID, ObjectIdGetDatum(collid));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for collation %u", collid);
        collate = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_COLLATION_BY_OID, tuple, Anum_qz_collation_collcollate));
        ctype = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_COLLATION_BY_OID, tuple, Anum_qz_collation_collctype));
        ReleaseSysCache(tuple);
    }

    qz_locale_t result = (qz_locale_t) MemoryContextAllocZero(context, sizeof(*result));
    result->provider = COLLPROVIDER_LIBC;
    result->deterministic = true;
    result->collate_bytewise = true;
    result->ctype_ascii = strcmp(ctype, "C") == 0 || strcmp(ctype, "POSIX") == 0;
    result->collate_ops = nullptr;
    result->info.libc.libc_handle = nullptr;
    pfree(collate);
    pfree(ctype);
    return result;
}

char *
get_collation_actual_version_libc(const char *collcollate)
{
    return nullptr;
}
