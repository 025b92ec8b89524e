/*
 * qz_locale_builtin.cpp
 *    The builtin collation provider: three locale names that need neither the C library nor
 *    ICU. Its collations always sort in byte order; the names only choose character
 *    semantics: case mapping through the system's own Unicode tables, with the full mappings
 *    only for "QZ_UNICODE_FAST".
 *
 * Relies on the catalog caches for the collation and database rows.
 *
 * Invariant: a builtin object never has a collate method table.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_database.h"
#include "common/unicode_case.h"
#include "common/unicode_category.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/qz_locale.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* The canonical name of a builtin locale, or null when it is none. */
static const char *
builtin_canonical_name(const char *locale)
{
    if (strcmp(locale, "C") == 0)
        return "C";
    if (strcmp(locale, "C.UTF-8") == 0 || strcmp(locale, "C.UTF8") == 0)
        return "C.UTF-8";
    if (strcmp(locale, "QZ_UNICODE_FAST") == 0)
        return "QZ_UNICODE_FAST";
    return nullptr;
}

static void
report_invalid_builtin_locale(const char *locale)
{
    ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
            errmsg("invalid locale name \"%s\" for builtin provider", locale));
}

int
builtin_locale_encoding(const char *locale)
{
    if (strcmp(locale, "C") == 0)
        return -1;
    if (strcmp(locale, "C.UTF-8") == 0 || strcmp(locale, "QZ_UNICODE_FAST") == 0)
        return QZ_UTF8;
    report_invalid_builtin_locale(locale);
    return -1;
}

const char *
builtin_validate_locale(int encoding, const char *locale)
{
    const char *canonical = builtin_canonical_name(locale);
    if (canonical == nullptr)
        report_invalid_builtin_locale(locale);

    int required_encoding = builtin_locale_encoding(canonical);
    if (required_encoding >= 0 && encoding != required_encoding)
        ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                errmsg("encoding \"%s\" does not match locale \"%s\"",
                       qz_encoding_to_char_private(encoding), locale));
    return canonical;
}

qz_locale_t
create_qz_locale_builtin(Oid collid, MemoryContext context)
{
    char *locale_name;

    if (collid == DEFAULT_COLLATION_OID) {
        HeapTuple tuple = SearchSysCache1(CACHE_DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);
        locale_name = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_datlocale));
        ReleaseSysCache(tuple);
    } else {
        HeapTuple tuple = SearchSysCache1(CACHE_COLLATION_BY_OID, ObjectIdGetDatum(collid));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for collation %u", collid);
        locale_name = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_COLLATION_BY_OID, tuple, Anum_qz_collation_colllocale));
        ReleaseSysCache(tuple);
    }

    const char *canonical = builtin_validate_locale(GetDatabaseEncoding(), locale_name);

    qz_locale_t result = (qz_locale_t) MemoryContextAllocZero(context, sizeof(*result));
    result->provider = COLLPROVIDER_BUILTIN;
    result->deterministic = true;
    result->collate_bytewise = true;
    result->ctype_ascii = strcmp(canonical, "C") == 0;
    result->collate_ops = nullptr;
    /* The name as stored, not its canonical form. */
    result->info.builtin.builtin_name = MemoryContextStrdup(context, locale_name);
    result->info.builtin.builtin_full_casemap = strcmp(canonical, "QZ_UNICODE_FAST") == 0;
    pfree(locale_name);
    return result;
}

const char *
get_collation_actual_version_builtin(const char *collcollate)
{
    /* Byte order never changes; the version only marks the character tables in use. */
    if (strcmp(collcollate, "C") == 0 || strcmp(collcollate, "C.UTF-8") == 0 ||
        strcmp(collcollate, "QZ_UNICODE_FAST") == 0)
        return "1";
    report_invalid_builtin_locale(collcollate);
    return nullptr;
}

/* ----------------------------------------------------------------
 * Case mapping
 *
 * Reached only for "C.UTF-8" and "QZ_UNICODE_FAST", whose database is UTF-8: for "C" the
 * object's ctype_ascii flag makes callers map ASCII letters themselves.
 * ----------------------------------------------------------------
 */

/*
 * Word boundaries for title case: a word starts at the first character and at every change
 * between alphanumeric and other characters.
 */
typedef struct BuiltinWordBoundary
{
    const char *str;
    size_t len;
    size_t offset;
    bool posix;           /* only ASCII digits count as digits */
    bool started;         /* a boundary was returned */
    bool previous_alnum;
} BuiltinWordBoundary;

static size_t
builtin_next_word_boundary(void *state)
{
    BuiltinWordBoundary *wb = (BuiltinWordBoundary *) state;

    while (wb->offset < wb->len && wb->str[wb->offset] != '\0') {
        qz_wchar code = utf8_to_unicode((const unsigned char *) wb->str + wb->offset);
        bool is_alnum = qz_u_isalnum(code, wb->posix);
        size_t start = wb->offset;

        wb->offset += unicode_utf8len(code);
        if (!wb->started || is_alnum != wb->previous_alnum) {
            wb->started = true;
            wb->previous_alnum = is_alnum;
            return start;
        }
    }
    return wb->len;
}

size_t
strlower_builtin(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return unicode_strlower(dest, destsize, src, srclen, locale->info.builtin.builtin_full_casemap);
}

size_t
strupper_builtin(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return unicode_strupper(dest, destsize, src, srclen, locale->info.builtin.builtin_full_casemap);
}

size_t
strfold_builtin(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return unicode_strfold(dest, destsize, src, srclen, locale->info.builtin.builtin_full_casemap);
}

size_t
strtitle_builtin(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    bool full = locale->info.builtin.builtin_full_casemap;
    BuiltinWordBoundary wb = {};

    wb.str = src;
    wb.len = srclen < 0 ? strlen(src) : (size_t) srclen;
    wb.posix = !full;
    return unicode_strtitle(dest, destsize, src, (ssize_t) wb.len, full,
                            builtin_next_word_boundary, &wb);
}
