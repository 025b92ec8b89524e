/*
 * qz_locale.cpp
 *    Process-wide locale categories: each is set for the rest of the process and published in
 *    its environment variable, so that programs the server starts inherit it. And the
 *    collation locale objects: the object of a collation is built from its catalog row the
 *    first time the process asks for it and kept for the life of the process; the collate
 *    operations route through the object's method table to its provider, the case-mapping
 *    operations by the object's provider letter.
 *
 * Relies on the catalog caches for the collation and database rows, and on the providers
 * (qz_locale_builtin.cpp, qz_locale_libc.cpp, qz_locale_icu.cpp) to build objects.
 *
 * Invariants:
 * - Identifiers 100 and 950 never touch the cache; 950 never touches the catalog.
 * - A cache entry's object is null until a build succeeded: a failed build is retried (and
 *   reported again) at the next lookup, so a version mismatch warns once per process.
 */
#include "norvex.h"

#include <clocale>

#include "access/htup_details.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_database.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/guc_hooks.h"
#include "utils/hsearch.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/qz_locale.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include "mb/qz_wchar.h"
#include "port/chklocale.h"
#include "utils/guc_vars.h"

char *
qz_perm_setlocale(int category, const char *locale)
{
    const char *envvar;

    switch (category) {
        case LC_COLLATE: envvar = "LC_COLLATE"; break;
        case LC_CTYPE: envvar = "LC_CTYPE"; break;
        case LC_MESSAGES: envvar = "LC_MESSAGES"; break;
        case LC_MONETARY: envvar = "LC_MONETARY"; break;
        case LC_NUMERIC: envvar = "LC_NUMERIC"; break;
        case LC_TIME: envvar = "LC_TIME"; break;
        default:
            elog(FATAL, "unrecognized LC category: %d", category);
            return nullptr;
    }
    char *result = setlocale(category, locale);
    if (result == nullptr)
        return nullptr;
    if (qzwin32_setenv(envvar, result, 1) != 0)
        return nullptr;
    return result;
}

/*
 * The monetary and numeric conventions of lc_monetary and lc_numeric. The ten strings live
 * on the C run time's heap, so that a rebuild can replace them without a memory context.
 * Invariant: while conventions_allocated is set, every string member is owned by the cache;
 * conventions_valid implies conventions_allocated.
 */
static struct lconv conventions_cache;
static bool conventions_valid = false;
static bool conventions_allocated = false;

/* The string members of a conventions record, in one place for copying and freeing. */
static char **
conventions_string(struct lconv *record, int index)
{
    switch (index) {
        case 0: return &record->decimal_point;
        case 1: return &record->thousands_sep;
        case 2: return &record->grouping;
        case 3: return &record->int_curr_symbol;
        case 4: return &record->currency_symbol;
        case 5: return &record->mon_decimal_point;
        case 6: return &record->mon_thousands_sep;
        case 7: return &record->mon_grouping;
        case 8: return &record->positive_sign;
        default: return &record->negative_sign;
    }
}
#define CONVENTIONS_STRINGS 10

static void
free_conventions_strings(struct lconv *record)
{
    for (int i = 0; i < CONVENTIONS_STRINGS; i++) {
        char **member = conventions_string(record, i);
        free(*member);
        *member = nullptr;
    }
}

/*
 * Replaces *member by its text in the database encoding when the two differ. Grouping
 * strings are byte counts and are never passed here.
 */
static void
convert_convention_to_server(char **member, int encoding)
{
    char *converted = qz_any_to_server(*member, (int) strlen(*member), encoding);
    if (converted == *member)
        return;
    char *copy = strdup(converted);
    pfree(converted);
    if (copy == nullptr)
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    free(*member);
    *member = copy;
}

struct lconv *
QZLC_localeconv(void)
{
    if (conventions_valid)
        return &conventions_cache;

    if (conventions_allocated) {
        free_conventions_strings(&conventions_cache);
        conventions_allocated = false;
    }

    struct lconv library_record;
    if (qz_localeconv_r(locale_monetary, locale_numeric, &library_record) != 0)
        elog(ERROR, "could not get lconv for LC_MONETARY = \"%s\", LC_NUMERIC = \"%s\": %m",
             locale_monetary, locale_numeric);

    /* The work record owns private copies; the library's record is released at once. */
    struct lconv work = library_record;
    bool copied = true;
    for (int i = 0; i < CONVENTIONS_STRINGS; i++) {
        char **member = conventions_string(&work, i);
        *member = strdup(*conventions_string(&library_record, i));
        copied = copied && *member != nullptr;
    }
    qz_localeconv_free(&library_record);
    if (!copied) {
        free_conventions_strings(&work);
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    }

    QZ_TRY();
    {
        int encoding = qz_get_encoding_from_locale(locale_numeric, true);
        if (encoding < 0)
            encoding = QZ_SQL_ASCII;
        convert_convention_to_server(&work.decimal_point, encoding);
        convert_convention_to_server(&work.thousands_sep, encoding);

        encoding = qz_get_encoding_from_locale(locale_monetary, true);
        if (encoding < 0)
            encoding = QZ_SQL_ASCII;
        convert_convention_to_server(&work.int_curr_symbol, encoding);
        convert_convention_to_server(&work.currency_symbol, encoding);
        convert_convention_to_server(&work.mon_decimal_point, encoding);
        convert_convention_to_server(&work.mon_thousands_sep, encoding);
        convert_convention_to_server(&work.positive_sign, encoding);
        convert_convention_to_server(&work.negative_sign, encoding);
    }
    QZ_CATCH();
    {
        /* The cache stays invalid and owns nothing. */
        free_conventions_strings(&work);
        qz_re_throw();
    }
    QZ_END_TRY();

    conventions_cache = work;
    conventions_allocated = true;
    conventions_valid = true;
    return &conventions_cache;
}

/* PLACEHOLDER until the locale settings are checked and applied: their check hooks accept
 * every value, and only the conventions cache follows lc_monetary and lc_numeric. */
bool
check_locale_messages(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_locale_messages(const char *newval, void *extra)
{
}

bool
check_locale_monetary(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_locale_monetary(const char *newval, void *extra)
{
    conventions_valid = false;
}

bool
check_locale_numeric(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_locale_numeric(const char *newval, void *extra)
{
    conventions_valid = false;
}

bool
check_locale_time(char **newval, void **extra, GucSource source)
{
    return true;
}

void
assign_locale_time(const char *newval, void *extra)
{
}

/* ----------------------------------------------------------------
 * Locale objects
 * ----------------------------------------------------------------
 */

/* The C collation: byte order and ASCII character classes, no table, no provider data. */
static struct qz_locale_struct c_locale = {
    COLLPROVIDER_LIBC, true, true, true, false, nullptr, {},
};
static const qz_locale_t c_collation_locale = &c_locale;

/* The default collation's object; null until init_database_collation has run. */
static qz_locale_t default_collation_locale = nullptr;

typedef struct CollationCacheEntry
{
    Oid collid;         /* key */
    qz_locale_t locale; /* null while not built */
} CollationCacheEntry;

static MemoryContext CollationCacheContext = nullptr;
static DynamicHashTable *CollationCache = nullptr;

/* The last successful lookup, which answers repeated lookups without hashing. */
static Oid last_collation_cache_oid = InvalidOid;
static qz_locale_t last_collation_cache_locale = nullptr;

/*
 * Compares the version the provider reports now with the one recorded in the row, if any.
 * A mismatch still lets the collation be used; only a vanished version is an error.
 */
static void
check_collation_version(HeapTuple tuple)
{
    Form_qz_collation form = (Form_qz_collation) GETSTRUCT(tuple);
    bool isnull;
    Datum datum = SysCacheGetAttr(CACHE_COLLATION_BY_OID, tuple, Anum_qz_collation_collversion,
                                  &isnull);
    if (isnull)
        return;

    char *collversion = TextDatumGetCString(datum);
    datum = SysCacheGetAttrNotNull(CACHE_COLLATION_BY_OID, tuple,
                                   form->collprovider == COLLPROVIDER_LIBC
                                       ? Anum_qz_collation_collcollate
                                       : Anum_qz_collation_colllocale);
    char *actual_versionstr =
        get_collation_actual_version(form->collprovider, TextDatumGetCString(datum));
    if (actual_versionstr == nullptr)
        ereport(ERROR, errmsg("collation \"%s\" has no actual version, but a version was "
                              "recorded",
                              NameStr(form->collname)));
    if (strcmp(actual_versionstr, collversion) != 0)
        ereport(WARNING, errmsg("collation \"%s\" has version mismatch", NameStr(form->collname)),
                errdetail("The collation in the database was created using version %s, but "
                          "the operating system provides version %s.",
                          collversion, actual_versionstr),
                errhint("Rebuild all objects affected by this collation and run ALTER "
                        "COLLATION %s REFRESH VERSION, or build NorvexDB with the right "
                        "library version.",
                        quote_qualified_identifier(get_namespace_name(form->collnamespace),
                                                   NameStr(form->collname))));
}

/* Has the collation's provider build its object; caller names the asker in the error. */
static qz_locale_t
create_provider_locale(char provider, Oid collid, MemoryContext context, const char *caller)
{
    switch (provider) {
        case COLLPROVIDER_BUILTIN:
            return create_qz_locale_builtin(collid, context);
        case COLLPROVIDER_ICU:
            return create_qz_locale_icu(collid, context);
        case COLLPROVIDER_LIBC:
            return create_qz_locale_libc(collid, context);
    }
    elog(ERROR, "unsupported collprovider for %s: %c", caller, provider);
}

static qz_locale_t
create_qz_locale(Oid collid, MemoryContext context)
{
    HeapTuple tuple = SearchSysCache1(CACHE_COLLATION_BY_OID, ObjectIdGetDatum(collid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for collation %u", collid);
    Form_qz_collation form = (Form_qz_collation) GETSTRUCT(tuple);

    qz_locale_t result;
    QZ_TRY();
    {
        result = create_provider_locale(form->collprovider, collid, context,
                                        "create_qz_locale");
        result->is_db_default = false;
        check_collation_version(tuple);
    }
    QZ_CATCH();
    {
        ReleaseSysCache(tuple);
        qz_re_throw();
    }
    QZ_END_TRY();

    ReleaseSysCache(tuple);
    return result;
}

qz_locale_t
qz_newlocale_from_collation(Oid collid)
{
    if (collid == DEFAULT_COLLATION_OID)
        return default_collation_locale;
    if (collid == C_COLLATION_OID)
        return c_collation_locale;
    if (!OidIsValid(collid))
        elog(ERROR, "cache lookup failed for collation %u", collid);
    if (collid == last_collation_cache_oid)
        return last_collation_cache_locale;

    if (CollationCache == nullptr) {
        CollationCacheContext =
            AllocSetContextCreate(TopMemoryContext, "collation cache", MEMCTX_SIZES_DEFAULT);
        HashControl control = {};
        control.key_size = sizeof(Oid);
        control.entry_size = sizeof(CollationCacheEntry);
        control.context = CollationCacheContext;
        CollationCache = hash_create("collation cache", 16, &control,
                                     HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);
    }

    bool found;
    CollationCacheEntry *entry =
        (CollationCacheEntry *) hash_search(CollationCache, &collid, HASHACT_ENTER, &found);
    if (!found)
        entry->locale = nullptr;
    if (entry->locale == nullptr)
        entry->locale = create_qz_locale(collid, CollationCacheContext);

    last_collation_cache_oid = collid;
    last_collation_cache_locale = entry->locale;
    return entry->locale;
}

void
init_database_collation(void)
{
    HeapTuple tuple = SearchSysCache1(CACHE_DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);
    char provider = ((Form_qz_database) GETSTRUCT(tuple))->datlocprovider;
    ReleaseSysCache(tuple);

    qz_locale_t result = create_provider_locale(provider, DEFAULT_COLLATION_OID,
                                                TopMemoryContext, "init_database_collation");
    result->is_db_default = true;
    default_collation_locale = result;
}

char *
get_collation_actual_version(char collprovider, const char *collcollate)
{
    switch (collprovider) {
        case COLLPROVIDER_BUILTIN:
            return (char *) get_collation_actual_version_builtin(collcollate);
        case COLLPROVIDER_ICU:
            return get_collation_actual_version_icu(collcollate);
        case COLLPROVIDER_LIBC:
            return get_collation_actual_version_libc(collcollate);
        default:
            return nullptr;
    }
}

/* ----------------------------------------------------------------
 * Collate dispatch
 * ----------------------------------------------------------------
 */

int
qz_strcoll(const char *arg1, const char *arg2, qz_locale_t locale)
{
    return locale->collate_ops->strncoll(arg1, -1, arg2, -1, locale);
}

int
qz_strncoll(const char *arg1, ssize_t len1, const char *arg2, ssize_t len2, qz_locale_t locale)
{
    return locale->collate_ops->strncoll(arg1, len1, arg2, len2, locale);
}

size_t
qz_strxfrm(char *dest, const char *src, size_t destsize, qz_locale_t locale)
{
    return locale->collate_ops->strnxfrm(dest, destsize, src, -1, locale);
}

size_t
qz_strnxfrm(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return locale->collate_ops->strnxfrm(dest, destsize, src, srclen, locale);
}

size_t
qz_strxfrm_prefix(char *dest, const char *src, size_t destsize, qz_locale_t locale)
{
    return locale->collate_ops->strnxfrm_prefix(dest, destsize, src, -1, locale);
}

size_t
qz_strnxfrm_prefix(char *dest, size_t destsize, const char *src, ssize_t srclen,
                   qz_locale_t locale)
{
    return locale->collate_ops->strnxfrm_prefix(dest, destsize, src, srclen, locale);
}

bool
qz_strxfrm_enabled(qz_locale_t locale)
{
    return locale->collate_ops->strxfrm_trusted;
}

bool
qz_strxfrm_prefix_enabled(qz_locale_t locale)
{
    return locale->collate_ops->strnxfrm_prefix != nullptr;
}

/* ----------------------------------------------------------------
 * Case-mapping dispatch
 *
 * Each returns the mapped length; the destination holds the terminated result only when
 * that length + 1 fits, and the caller otherwise calls again with a larger one.
 * ----------------------------------------------------------------
 */

qz_noreturn static void
report_unsupported_case_provider(const char *operation, char provider)
{
    elog(ERROR, "unsupported collprovider for %s: %c", operation, provider);
}

size_t
qz_strlower(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    switch (locale->provider) {
        case COLLPROVIDER_BUILTIN:
            return strlower_builtin(dest, destsize, src, srclen, locale);
        case COLLPROVIDER_ICU:
            return strlower_icu(dest, destsize, src, srclen, locale);
        case COLLPROVIDER_LIBC:
            return strlower_libc(dest, destsize, src, srclen, locale);
    }
    report_unsupported_case_provider("qz_strlower", locale->provider);
}

size_t
qz_strupper(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    switch (locale->provider) {
        case COLLPROVIDER_BUILTIN:
            return strupper_builtin(dest, destsize, src, srclen, locale);
        case COLLPROVIDER_ICU:
            return strupper_icu(dest, destsize, src, srclen, locale);
        case COLLPROVIDER_LIBC:
            return strupper_libc(dest, destsize, src, srclen, locale);
    }
    report_unsupported_case_provider("qz_strupper", locale->provider);
}

size_t
qz_strtitle(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    switch (locale->provider) {
        case COLLPROVIDER_BUILTIN:
            return strtitle_builtin(dest, destsize, src, srclen, locale);
        case COLLPROVIDER_ICU:
            return strtitle_icu(dest, destsize, src, srclen, locale);
        case COLLPROVIDER_LIBC:
            return strtitle_libc(dest, destsize, src, srclen, locale);
    }
    report_unsupported_case_provider("qz_strtitle", locale->provider);
}

size_t
qz_strfold(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    switch (locale->provider) {
        case COLLPROVIDER_BUILTIN:
            return strfold_builtin(dest, destsize, src, srclen, locale);
        case COLLPROVIDER_ICU:
            return strfold_icu(dest, destsize, src, srclen, locale);
        case COLLPROVIDER_LIBC:
            /* The C library has no case folding: folding is lower-casing. */
            return strlower_libc(dest, destsize, src, srclen, locale);
    }
    report_unsupported_case_provider("qz_strfold", locale->provider);
}
