/*
 * qz_locale_icu.cpp
 *    The ICU collation provider: collators opened by locale name (extended by tailoring rules
 *    stored with the collation), comparison and sort keys on UTF-8 text directly or through
 *    UTF-16, locale-aware case mapping, collator versions, and the locale-name services
 *    (language tags, validation) that collation and database commands use.
 *
 * Relies on ICU's C interface under its unversioned names, so the server builds against
 * whichever ICU release the system carries; ICU's own formats (versions, tags, sort keys)
 * are opaque strings to us.
 *
 * Invariants:
 * - An ERROR never unwinds through ICU: every ICU call returns first, its status is checked
 *   here, and only then do we raise. Collators opened for a moment are closed before raising.
 * - Collators of locale objects and the process's converter are opened once and never closed.
 */
#include "norvex.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "access/htup_details.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_database.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/memutils.h"
#include "utils/qz_locale.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* Short strings are copied to UTF-16 on the stack; this many bytes of it. */
#define ICU_STACK_BUFFER_BYTES 1024

/* The setting icu_validation_level: the level of locale-validation reports, -1 for none. */
int icu_validation_level = WARNING;

/* The process's converter between the database encoding and UTF-16; opened on first need. */
static UConverter *icu_converter = nullptr;

/* ----------------------------------------------------------------
 * Opening collators
 * ----------------------------------------------------------------
 */

UCollator *
qz_ucol_open(const char *loc_str)
{
    /* ICU's default collator follows the process environment, never the catalog. */
    if (loc_str == nullptr)
        elog(ERROR, "opening default collator is not supported");

    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(loc_str, &status);
    if (U_FAILURE(status)) {
        if (collator != nullptr)
            ucol_close(collator);
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("could not open collator for locale \"%s\": %s", loc_str,
                       u_errorName(status)));
    }
    return collator;
}

static void
init_icu_converter(void)
{
    if (icu_converter != nullptr)
        return;

    const char *icu_encoding_name = get_encoding_name_for_icu(GetDatabaseEncoding());
    if (icu_encoding_name == nullptr)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("encoding \"%s\" not supported by ICU",
                       qz_encoding_to_char_private(GetDatabaseEncoding())));

    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(icu_encoding_name, &status);
    if (U_FAILURE(status))
        ereport(ERROR, errmsg("could not open ICU converter for encoding \"%s\": %s",
                              icu_encoding_name, u_errorName(status)));
    icu_converter = converter;
}

/* The UTF-16 length of a database-encoded string (-1: NUL-terminated). */
static int32_t
uchar_length(const char *str, ssize_t len)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t ulen = ucnv_toUChars(icu_converter, nullptr, 0, str, (int32_t) len, &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        ereport(ERROR, errmsg("%s failed: %s", "ucnv_toUChars", u_errorName(status)));
    return ulen;
}

/* Converts into dest, which holds destlen units; returns the units written. */
static int32_t
uchar_convert(UChar *dest, int32_t destlen, const char *src, ssize_t srclen)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t ulen = ucnv_toUChars(icu_converter, dest, destlen, src, (int32_t) srclen, &status);
    if (U_FAILURE(status))
        ereport(ERROR, errmsg("%s failed: %s", "ucnv_toUChars", u_errorName(status)));
    return ulen;
}

/* A new UTF-16 copy of a database-encoded string; returns its length in units. */
static int32_t
icu_to_uchar(UChar **buff_uchar, const char *buff, size_t nbytes)
{
    init_icu_converter();
    int32_t len_uchar = uchar_length(buff, (ssize_t) nbytes);
    *buff_uchar = (UChar *) palloc(((size_t) len_uchar + 1) * sizeof(UChar));
    return uchar_convert(*buff_uchar, len_uchar + 1, buff, (ssize_t) nbytes);
}

/*
 * Converts UTF-16 back into dest of destsize bytes: the byte length of the result, written
 * with its terminator only when length + 1 fits.
 */
static size_t
icu_from_uchar(char *dest, size_t destsize, const UChar *buff_uchar, int32_t len_uchar)
{
    init_icu_converter();

    UErrorCode status = U_ZERO_ERROR;
    int32_t len_result = ucnv_fromUChars(icu_converter, nullptr, 0, buff_uchar, len_uchar,
                                         &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        ereport(ERROR, errmsg("%s failed: %s", "ucnv_fromUChars", u_errorName(status)));
    if ((size_t) len_result + 1 > destsize)
        return (size_t) len_result;

    status = U_ZERO_ERROR;
    len_result = ucnv_fromUChars(icu_converter, dest, len_result + 1, buff_uchar, len_uchar,
                                 &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        ereport(ERROR, errmsg("%s failed: %s", "ucnv_fromUChars", u_errorName(status)));
    return (size_t) len_result;
}

UCollator *
make_icu_collator(const char *iculocstr, const char *icurules)
{
    if (icurules == nullptr)
        return qz_ucol_open(iculocstr);

    UChar *my_rules;
    int32_t my_rules_length = icu_to_uchar(&my_rules, icurules, strlen(icurules));

    /* The tailoring extends the locale's own rules, which come first. */
    UCollator *standard = qz_ucol_open(iculocstr);
    int32_t standard_length;
    const UChar *standard_rules = ucol_getRules(standard, &standard_length);

    size_t total_units = (size_t) standard_length + (size_t) my_rules_length + 1;
    UChar *all_rules = (UChar *) palloc_extended(total_units * sizeof(UChar),
                                                 MEMCTX_ALLOC_NO_OOM);
    if (all_rules == nullptr) {
        ucol_close(standard);
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    }
    u_strncpy(all_rules, standard_rules, standard_length);
    u_strncpy(all_rules + standard_length, my_rules, my_rules_length);
    all_rules[standard_length + my_rules_length] = 0;
    ucol_close(standard);
    pfree(my_rules);

    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_openRules(all_rules, u_strlen(all_rules), UCOL_DEFAULT,
                                         UCOL_DEFAULT_STRENGTH, nullptr, &status);
    pfree(all_rules);
    if (U_FAILURE(status)) {
        if (collator != nullptr)
            ucol_close(collator);
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("could not open collator for locale \"%s\" with rules \"%s\": %s",
                       iculocstr, icurules, u_errorName(status)));
    }
    return collator;
}

/* ----------------------------------------------------------------
 * Comparison and sort keys
 * ----------------------------------------------------------------
 */

static int
strncoll_icu_utf8(const char *arg1, ssize_t len1, const char *arg2, ssize_t len2,
                  qz_locale_t locale)
{
    UErrorCode status = U_ZERO_ERROR;
    int result = ucol_strcollUTF8(locale->info.icu.icu_collator, arg1, (int32_t) len1, arg2,
                                  (int32_t) len2, &status);
    if (U_FAILURE(status))
        ereport(ERROR, errmsg("collation failed: %s", u_errorName(status)));
    return result;
}

static int
strncoll_icu(const char *arg1, ssize_t len1, const char *arg2, ssize_t len2, qz_locale_t locale)
{
    UChar stack_buffer[ICU_STACK_BUFFER_BYTES / sizeof(UChar)];

    init_icu_converter();
    int32_t ulen1 = uchar_length(arg1, len1);
    int32_t ulen2 = uchar_length(arg2, len2);
    size_t units1 = (size_t) ulen1 + 1;
    size_t units2 = (size_t) ulen2 + 1;

    UChar *buffer = stack_buffer;
    if ((units1 + units2) * sizeof(UChar) > ICU_STACK_BUFFER_BYTES)
        buffer = (UChar *) palloc((units1 + units2) * sizeof(UChar));
    UChar *uchar1 = buffer;
    UChar *uchar2 = buffer + units1;

    ulen1 = uchar_convert(uchar1, (int32_t) units1, arg1, len1);
    ulen2 = uchar_convert(uchar2, (int32_t) units2, arg2, len2);
    int result = ucol_strcoll(locale->info.icu.icu_collator, uchar1, ulen1, uchar2, ulen2);

    if (buffer != stack_buffer)
        pfree(buffer);
    return result;
}

static size_t
strnxfrm_icu(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    UChar stack_buffer[ICU_STACK_BUFFER_BYTES / sizeof(UChar)];

    init_icu_converter();
    int32_t ulen = uchar_length(src, srclen);
    size_t units = (size_t) ulen + 1;
    UChar *uchar = stack_buffer;
    if (units * sizeof(UChar) > ICU_STACK_BUFFER_BYTES)
        uchar = (UChar *) palloc(units * sizeof(UChar));
    ulen = uchar_convert(uchar, (int32_t) units, src, srclen);

    /* ICU counts the key's terminating byte; our contract does not. */
    int32_t capacity = (int32_t) Min(destsize, (size_t) INT32_MAX);
    int32_t result_len = ucol_getSortKey(locale->info.icu.icu_collator, uchar, ulen,
                                         (uint8_t *) dest, capacity);
    if (uchar != stack_buffer)
        pfree(uchar);
    return (size_t) result_len - 1;
}

/* One call of ICU's incremental sort key over an iterator set up by the caller. */
static size_t
next_sort_key_part(UCharIterator *iter, char *dest, size_t destsize, qz_locale_t locale)
{
    uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    int32_t capacity = (int32_t) Min(destsize, (size_t) INT32_MAX);
    int32_t result = ucol_nextSortKeyPart(locale->info.icu.icu_collator, iter, state,
                                          (uint8_t *) dest, capacity, &status);
    if (U_FAILURE(status))
        ereport(ERROR, errmsg("sort key generation failed: %s", u_errorName(status)));
    return (size_t) result;
}

static size_t
strnxfrm_prefix_icu_utf8(char *dest, size_t destsize, const char *src, ssize_t srclen,
                         qz_locale_t locale)
{
    UCharIterator iter;
    uiter_setUTF8(&iter, src, (int32_t) srclen);
    return next_sort_key_part(&iter, dest, destsize, locale);
}

static size_t
strnxfrm_prefix_icu(char *dest, size_t destsize, const char *src, ssize_t srclen,
                    qz_locale_t locale)
{
    UChar stack_buffer[ICU_STACK_BUFFER_BYTES / sizeof(UChar)];

    init_icu_converter();
    int32_t ulen = uchar_length(src, srclen);
    size_t units = (size_t) ulen + 1;
    UChar *uchar = stack_buffer;
    if (units * sizeof(UChar) > ICU_STACK_BUFFER_BYTES)
        uchar = (UChar *) palloc(units * sizeof(UChar));
    ulen = uchar_convert(uchar, (int32_t) units, src, srclen);

    UCharIterator iter;
    uiter_setString(&iter, uchar, ulen);
    size_t result = next_sort_key_part(&iter, dest, destsize, locale);
    if (uchar != stack_buffer)
        pfree(uchar);
    return result;
}

static const CollateOps collate_ops_icu = {
    strncoll_icu,
    strnxfrm_icu,
    strnxfrm_prefix_icu,
    true,
};

static const CollateOps collate_ops_icu_utf8 = {
    strncoll_icu_utf8,
    strnxfrm_icu,
    strnxfrm_prefix_icu_utf8,
    true,
};

/* ----------------------------------------------------------------
 * Locale objects and versions
 * ----------------------------------------------------------------
 */

qz_locale_t
create_qz_locale_icu(Oid collid, MemoryContext context)
{
    char *locale_name;
    char *rules = nullptr;
    bool deterministic;
    bool isnull;
    Datum datum;

    if (collid == DEFAULT_COLLATION_OID) {
        HeapTuple tuple = SearchSysCache1(CACHE_DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);
        datum = SysCacheGetAttrNotNull(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_datlocale);
        locale_name = TextDatumGetCString(datum);
        datum = SysCacheGetAttr(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_daticurules,
                                &isnull);
        if (!isnull)
            rules = TextDatumGetCString(datum);
        deterministic = true;
        ReleaseSysCache(tuple);
    } else {
        HeapTuple tuple = SearchSysCache1(CACHE_COLLATION_BY_OID, ObjectIdGetDatum(collid));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for collation %u", collid);
        Form_qz_collation form = (Form_qz_collation) GETSTRUCT(tuple);
        deterministic = form->collisdeterministic;
        datum = SysCacheGetAttrNotNull(CACHE_COLLATION_BY_OID, tuple, Anum_qz_collation_colllocale);
        locale_name = TextDatumGetCString(datum);
        datum = SysCacheGetAttr(CACHE_COLLATION_BY_OID, tuple, Anum_qz_collation_collicurules,
                                &isnull);
        if (!isnull)
            rules = TextDatumGetCString(datum);
        ReleaseSysCache(tuple);
    }

    /* Opened first, so that a failure leaves nothing behind in the long-lived context. */
    UCollator *collator = make_icu_collator(locale_name, rules);

    qz_locale_t result = (qz_locale_t) MemoryContextAllocZero(context, sizeof(*result));
    result->provider = COLLPROVIDER_ICU;
    result->deterministic = deterministic;
    result->collate_bytewise = false;
    result->ctype_ascii = false;
    result->info.icu.icu_name = MemoryContextStrdup(context, locale_name);
    result->info.icu.icu_collator = collator;
    result->collate_ops =
        GetDatabaseEncoding() == QZ_UTF8 ? &collate_ops_icu_utf8 : &collate_ops_icu;
    pfree(locale_name);
    if (rules != nullptr)
        pfree(rules);
    return result;
}

char *
get_collation_actual_version_icu(const char *collcollate)
{
    UCollator *collator = qz_ucol_open(collcollate);
    UVersionInfo versioninfo;
    char buffer[U_MAX_VERSION_STRING_LENGTH];

    ucol_getVersion(collator, versioninfo);
    ucol_close(collator);
    u_versionToString(versioninfo, buffer);
    return pstrdup(buffer);
}

/* ----------------------------------------------------------------
 * Locale names
 * ----------------------------------------------------------------
 */

char *
icu_language_tag(const char *loc_str, int elevel)
{
    size_t buflen = 32;
    char *langtag = (char *) palloc(buflen);
    UErrorCode status;

    for (;;) {
        status = U_ZERO_ERROR;
        uloc_toLanguageTag(loc_str, langtag, (int32_t) buflen, true, &status);
        if ((status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) &&
            buflen < MEMCTX_MAX_ALLOC_SIZE) {
            buflen = Min(buflen * 2, MEMCTX_MAX_ALLOC_SIZE);
            langtag = (char *) repalloc(langtag, buflen);
            continue;
        }
        break;
    }

    if (U_FAILURE(status)) {
        pfree(langtag);
        if (elevel > 0)
            ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("could not convert locale name \"%s\" to language tag: %s", loc_str,
                           u_errorName(status)));
        return nullptr;
    }
    return langtag;
}

/* The language of an ICU locale name into lang (ULOC_LANG_CAPACITY bytes); false if none. */
static bool
icu_locale_language(const char *loc_str, char *lang, UErrorCode *status)
{
    *status = U_ZERO_ERROR;
    uloc_getLanguage(loc_str, lang, ULOC_LANG_CAPACITY, status);
    return !U_FAILURE(*status) && *status != U_STRING_NOT_TERMINATED_WARNING;
}

void
icu_validate_locale(const char *loc_str)
{
    int elevel = icu_validation_level;

    if (elevel < 0)
        return;
    /* An upgrade carries over what the old cluster accepted. */
    if (IsBinaryUpgrade && elevel > WARNING)
        elevel = WARNING;

    char lang[ULOC_LANG_CAPACITY];
    UErrorCode status;
    if (!icu_locale_language(loc_str, lang, &status)) {
        ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("could not get language from ICU locale \"%s\": %s", loc_str,
                       u_errorName(status)),
                errhint("To disable ICU locale validation, set the parameter \"%s\" to \"%s\".",
                        "icu_validation_level", "disabled"));
        return;
    }

    /* The root locale has no language of its own. */
    bool found = strcmp(lang, "") == 0 || strcmp(lang, "root") == 0 || strcmp(lang, "und") == 0;
    int32_t count = uloc_countAvailable();
    for (int32_t i = 0; !found && i < count; i++) {
        char other_lang[ULOC_LANG_CAPACITY];
        if (!icu_locale_language(uloc_getAvailable(i), other_lang, &status))
            continue;
        found = strcmp(lang, other_lang) == 0;
    }

    if (!found)
        ereport(elevel, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("ICU locale \"%s\" has unknown language \"%s\"", loc_str, lang),
                errhint("To disable ICU locale validation, set the parameter \"%s\" to \"%s\".",
                        "icu_validation_level", "disabled"));

    UCollator *collator = qz_ucol_open(loc_str);
    ucol_close(collator);
}

/* ----------------------------------------------------------------
 * Case mapping
 * ----------------------------------------------------------------
 */

typedef int32_t (*icu_case_function)(UChar *dest, int32_t destCapacity, const UChar *src,
                                     int32_t srcLength, const char *locale, UErrorCode *status);

static int32_t
to_title(UChar *dest, int32_t destCapacity, const UChar *src, int32_t srcLength,
         const char *locale, UErrorCode *status)
{
    /* No break iterator given: ICU's default word breaks. */
    return u_strToTitle(dest, destCapacity, src, srcLength, nullptr, locale, status);
}

static int32_t
fold_case(UChar *dest, int32_t destCapacity, const UChar *src, int32_t srcLength,
          const char *locale, UErrorCode *status)
{
    /* Folding takes no locale, only whether dotted and dotless I fold the Turkic way. */
    uint32_t options = U_FOLD_CASE_DEFAULT;
    char lang[3];
    UErrorCode language_status = U_ZERO_ERROR;

    uloc_getLanguage(locale, lang, sizeof(lang), &language_status);
    if (U_SUCCESS(language_status) && language_status != U_STRING_NOT_TERMINATED_WARNING &&
        (strcmp(lang, "tr") == 0 || strcmp(lang, "az") == 0))
        options = U_FOLD_CASE_EXCLUDE_SPECIAL_I;
    return u_strFoldCase(dest, destCapacity, src, srcLength, options, status);
}

/* Maps source into a new buffer; returns the mapped length in units. */
static int32_t
icu_convert_case(icu_case_function function, qz_locale_t locale, UChar **buff_dest,
                 const UChar *buff_source, int32_t len_source)
{
    int32_t len_dest = len_source;
    UErrorCode status = U_ZERO_ERROR;

    *buff_dest = (UChar *) palloc(((size_t) len_dest + 1) * sizeof(UChar));
    len_dest = function(*buff_dest, len_dest, buff_source, len_source,
                        locale->info.icu.icu_name, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        pfree(*buff_dest);
        *buff_dest = (UChar *) palloc(((size_t) len_dest + 1) * sizeof(UChar));
        status = U_ZERO_ERROR;
        len_dest = function(*buff_dest, len_dest, buff_source, len_source,
                            locale->info.icu.icu_name, &status);
    }
    if (U_FAILURE(status))
        ereport(ERROR, errmsg("case conversion failed: %s", u_errorName(status)));
    return len_dest;
}

static size_t
map_case_icu(icu_case_function function, char *dest, size_t destsize, const char *src,
             ssize_t srclen, qz_locale_t locale)
{
    UChar *buff_uchar;
    UChar *buff_conv;
    size_t nbytes = srclen < 0 ? strlen(src) : (size_t) srclen;

    int32_t len_uchar = icu_to_uchar(&buff_uchar, src, nbytes);
    int32_t len_conv = icu_convert_case(function, locale, &buff_conv, buff_uchar, len_uchar);
    size_t result_len = icu_from_uchar(dest, destsize, buff_conv, len_conv);
    pfree(buff_uchar);
    pfree(buff_conv);
    return result_len;
}

size_t
strlower_icu(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return map_case_icu(u_strToLower, dest, destsize, src, srclen, locale);
}

size_t
strupper_icu(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return map_case_icu(u_strToUpper, dest, destsize, src, srclen, locale);
}

size_t
strtitle_icu(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return map_case_icu(to_title, dest, destsize, src, srclen, locale);
}

size_t
strfold_icu(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return map_case_icu(fold_case, dest, destsize, src, srclen, locale);
}
