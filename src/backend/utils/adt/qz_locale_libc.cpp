/*
 * qz_locale_libc.cpp
 *    The C-library collation provider: one C run-time locale handle per collation object,
 *    comparison and sort keys through that handle, and case mapping byte by byte in
 *    single-byte database encodings or through wide characters in multibyte ones. A UTF-8
 *    database compares through wide characters and the wide collating function. Also the two
 *    conversions between database text and wide characters that the whole server uses, the
 *    report for a locale the C library cannot create, and the provider's collation version.
 *
 * Relies on the C library's per-handle locale functions (newlocale, strcoll_l, strxfrm_l,
 * wcscoll_l, tolower_l and friends); the multibyte conversions have no per-handle form, so
 * they run under uselocale for the length of one call. wchar_t holds a whole code point here,
 * so a wide string never has more units than its source has bytes.
 *
 * Invariants:
 * - An object has a handle exactly when its locale is neither "C" nor "POSIX"; handles are
 *   created before the object is allocated, and never freed.
 * - Objects with a handle have a method table; "C" and "POSIX" objects sort bytewise and have
 *   none. Operations that reach an object without a handle use the C locale.
 * - Nothing here raises while a per-thread locale is switched: uselocale is undone first.
 */
#include "norvex.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <gnu/libc-version.h>

#include "access/htup_details.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_database.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/memutils.h"
#include "utils/qz_locale.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

/* Short strings are copied (terminated, or as wide characters) onto the stack. */
#define LIBC_STACK_BUFFER_BYTES 1024

/* ----------------------------------------------------------------
 * Locale handles
 * ----------------------------------------------------------------
 */

void
report_newlocale_failure(const char *localename)
{
    /* Some C libraries fail without saying why; a missing locale is the likely reason. */
    if (errno == 0)
        errno = ENOENT;
    int save_errno = errno;
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("could not create locale \"%s\": %m", localename),
            save_errno == ENOENT ? errdetail("The operating system could not find any locale "
                                             "data for the locale name \"%s\".",
                                             localename)
                                 : 0);
}

/* The handle of the C locale, which "C" and "POSIX" objects stand for. */
static locale_t
c_locale_handle(void)
{
    static locale_t c_handle = (locale_t) 0;

    if (c_handle == (locale_t) 0) {
        errno = 0;
        c_handle = newlocale(LC_ALL_MASK, "C", (locale_t) 0);
        if (c_handle == (locale_t) 0)
            report_newlocale_failure("C");
    }
    return c_handle;
}

/* The handle to map and classify under: the object's own, or the C locale's. */
static locale_t
libc_handle_of(qz_locale_t locale)
{
    if (locale->info.libc.libc_handle != nullptr)
        return (locale_t) locale->info.libc.libc_handle;
    return c_locale_handle();
}

static bool
is_c_or_posix(const char *name)
{
    return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0;
}

/* ----------------------------------------------------------------
 * UTF-8 and wide characters
 * ----------------------------------------------------------------
 */

/*
 * Decodes srclen bytes of UTF-8 into at most capacity units (no terminator written). Returns
 * the units written, or -1 (as a size) for invalid text or a result that does not fit.
 */
static size_t
utf8_to_wide(wchar_t *dest, size_t capacity, const char *src, size_t srclen)
{
    const unsigned char *p = (const unsigned char *) src;
    const unsigned char *end = p + srclen;
    size_t count = 0;

    while (p < end) {
        if (count >= capacity)
            return (size_t) -1;
        if (*p < 0x80) {
            dest[count++] = (wchar_t) *p++;
            continue;
        }
        int length = qz_utf_mblen_private(p);
        if (length > end - p || !qz_utf8_islegal(p, length))
            return (size_t) -1;
        dest[count++] = (wchar_t) utf8_to_unicode(p);
        p += length;
    }
    return count;
}

/*
 * Encodes the terminated wide string into dest of destsize bytes, terminator included.
 * Returns the bytes written before the terminator, or -1 (as a size) when a unit is no
 * character or the result does not fit.
 */
static size_t
wide_to_utf8(char *dest, size_t destsize, const wchar_t *src)
{
    size_t count = 0;

    for (; *src != 0; src++) {
        uint32_t code = (uint32_t) *src;
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return (size_t) -1;
        size_t length = (size_t) unicode_utf8len(code);
        if (count + length + 1 > destsize)
            return (size_t) -1;
        unicode_to_utf8(code, (unsigned char *) dest + count);
        count += length;
    }
    if (count + 1 > destsize)
        return (size_t) -1;
    dest[count] = '\0';
    return count;
}

/* The multibyte conversions under a handle; the thread's locale is restored before return. */
static size_t
mbstowcs_under(locale_t handle, wchar_t *dest, const char *src, size_t capacity)
{
    locale_t saved = uselocale(handle);
    size_t result = mbstowcs(dest, src, capacity);
    uselocale(saved);
    return result;
}

static size_t
wcstombs_under(locale_t handle, char *dest, const wchar_t *src, size_t size)
{
    locale_t saved = uselocale(handle);
    size_t result = wcstombs(dest, src, size);
    uselocale(saved);
    return result;
}

qz_noreturn static void
report_invalid_multibyte_for_locale(void)
{
    ereport(ERROR, errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
            errmsg("invalid multibyte character for locale"),
            errhint("The server's LC_CTYPE locale is probably incompatible with the database "
                    "encoding."));
}

size_t
char2wchar(wchar_t *to, size_t tolen, const char *from, size_t fromlen, qz_locale_t locale)
{
    size_t result;

    if (tolen == 0)
        return 0;

    if (GetDatabaseEncoding() == QZ_UTF8) {
        if (fromlen == 0) {
            to[0] = 0;
            return 0;
        }
        result = utf8_to_wide(to, tolen - 1, from, fromlen);
        if (result == 0)
            result = (size_t) -1;
        if (result != (size_t) -1)
            to[result] = 0;
    } else {
        char *terminated = pnstrdup(from, fromlen);
        if (locale == nullptr)
            result = mbstowcs(to, terminated, tolen);
        else
            result = mbstowcs_under(libc_handle_of(locale), to, terminated, tolen);
        pfree(terminated);
    }

    if (result == (size_t) -1) {
        /* Invalid text gets the encoding's own report; valid text the locale's. */
        qz_verifymbstr(from, (int) fromlen, false);
        report_invalid_multibyte_for_locale();
    }
    return result;
}

size_t
wchar2char(char *to, const wchar_t *from, size_t tolen, qz_locale_t locale)
{
    if (tolen == 0)
        return 0;
    if (GetDatabaseEncoding() == QZ_UTF8)
        return wide_to_utf8(to, tolen, from);
    if (locale == nullptr)
        return wcstombs(to, from, tolen);
    return wcstombs_under(libc_handle_of(locale), to, from, tolen);
}

/* ----------------------------------------------------------------
 * Comparison and sort keys
 * ----------------------------------------------------------------
 */

/*
 * A terminated form of a string with a length: the string itself when its length is -1,
 * else a copy at *space, which moves past it.
 */
static const char *
terminated_copy(const char *str, ssize_t len, char **space)
{
    if (len < 0)
        return str;
    char *copy = *space;
    memcpy(copy, str, (size_t) len);
    copy[len] = '\0';
    *space += len + 1;
    return copy;
}

int
strncoll_libc(const char *arg1, ssize_t len1, const char *arg2, ssize_t len2,
              qz_locale_t locale)
{
    char stack_buffer[LIBC_STACK_BUFFER_BYTES];
    size_t needed = (len1 < 0 ? 0 : (size_t) len1 + 1) + (len2 < 0 ? 0 : (size_t) len2 + 1);
    char *buffer = needed <= sizeof(stack_buffer) ? stack_buffer : (char *) palloc(needed);
    char *space = buffer;

    const char *str1 = terminated_copy(arg1, len1, &space);
    const char *str2 = terminated_copy(arg2, len2, &space);
    int result = strcoll_l(str1, str2, (locale_t) locale->info.libc.libc_handle);

    if (buffer != stack_buffer)
        pfree(buffer);
    return result;
}

size_t
strnxfrm_libc(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    locale_t handle = (locale_t) locale->info.libc.libc_handle;

    if (srclen < 0)
        return strxfrm_l(dest, src, destsize, handle);

    char stack_buffer[LIBC_STACK_BUFFER_BYTES];
    size_t needed = (size_t) srclen + 1;
    char *buffer = needed <= sizeof(stack_buffer) ? stack_buffer : (char *) palloc(needed);
    char *space = buffer;
    const char *terminated = terminated_copy(src, srclen, &space);
    size_t result = strxfrm_l(dest, terminated, destsize, handle);

    if (buffer != stack_buffer)
        pfree(buffer);
    return result;
}

/*
 * Decodes a UTF-8 string of len bytes into units (at least len + 1) wide units, terminated.
 * An empty string needs no decoding. Memory the caller allocated goes with the context.
 */
static void
wide_for_comparison(wchar_t *dest, size_t units, const char *src, size_t len)
{
    size_t count = len == 0 ? 0 : utf8_to_wide(dest, units - 1, src, len);
    if (count == (size_t) -1)
        ereport(ERROR, errmsg("could not convert string to UTF-16: error code %lu",
                              (unsigned long) EILSEQ));
    dest[count] = 0;
}

/*
 * A UTF-8 database compares wide characters, so that the order is the locale's order of
 * code points whatever the handle's own multibyte encoding is.
 */
int
strncoll_libc_win32_utf8(const char *arg1, ssize_t len1, const char *arg2, ssize_t len2,
                         qz_locale_t locale)
{
    if (len1 < 0)
        len1 = (ssize_t) strlen(arg1);
    if (len2 < 0)
        len2 = (ssize_t) strlen(arg2);

    /* A wide string has at most one unit per source byte, plus its terminator. */
    size_t units1 = (size_t) len1 + 1;
    size_t units2 = (size_t) len2 + 1;
    wchar_t stack_buffer[LIBC_STACK_BUFFER_BYTES / sizeof(wchar_t)];
    wchar_t *buffer = stack_buffer;
    if ((units1 + units2) * sizeof(wchar_t) > sizeof(stack_buffer))
        buffer = (wchar_t *) palloc((units1 + units2) * sizeof(wchar_t));
    wchar_t *wide1 = buffer;
    wchar_t *wide2 = buffer + units1;
    wide_for_comparison(wide1, units1, arg1, (size_t) len1);
    wide_for_comparison(wide2, units2, arg2, (size_t) len2);

    /* The C library reports a comparison failure only through errno. */
    errno = 0;
    int result = wcscoll_l(wide1, wide2, (locale_t) locale->info.libc.libc_handle);
    int save_errno = errno;
    if (buffer != stack_buffer)
        pfree(buffer);
    if (result == INT_MAX || save_errno != 0) {
        errno = save_errno;
        ereport(ERROR, errmsg("could not compare Unicode strings: %m"));
    }
    return result;
}

/* Sort keys of the C library are not trusted to order as its comparison does. */
static const CollateOps collate_ops_libc = {
    strncoll_libc,
    strnxfrm_libc,
    nullptr,
    false,
};

static const CollateOps collate_ops_libc_win32_utf8 = {
    strncoll_libc_win32_utf8,
    strnxfrm_libc,
    nullptr,
    false,
};

/* ----------------------------------------------------------------
 * Case mapping
 * ----------------------------------------------------------------
 */

typedef enum LibcCaseKind
{
    LIBC_CASE_LOWER,
    LIBC_CASE_UPPER,
    LIBC_CASE_TITLE,
} LibcCaseKind;

/* One byte of a single-byte encoding, lower- or upper-cased. */
static unsigned char
map_byte(unsigned char ch, bool to_upper, qz_locale_t locale, locale_t handle)
{
    /* The default collation follows the process locale, with ASCII letters fixed. */
    if (locale->is_db_default)
        return to_upper ? qz_toupper(ch) : qz_tolower(ch);
    return (unsigned char) (to_upper ? toupper_l(ch, handle) : tolower_l(ch, handle));
}

static size_t
map_case_libc_sb(LibcCaseKind kind, char *dest, size_t destsize, const char *src,
                 ssize_t srclen, qz_locale_t locale)
{
    size_t length = srclen < 0 ? strlen(src) : (size_t) srclen;
    if (length + 1 > destsize)
        return length;

    locale_t handle = libc_handle_of(locale);
    memcpy(dest, src, length);
    dest[length] = '\0';

    bool previous_alnum = false;
    for (unsigned char *p = (unsigned char *) dest; *p != '\0'; p++) {
        switch (kind) {
            case LIBC_CASE_LOWER: *p = map_byte(*p, false, locale, handle); break;
            case LIBC_CASE_UPPER: *p = map_byte(*p, true, locale, handle); break;
            case LIBC_CASE_TITLE:
                *p = map_byte(*p, !previous_alnum, locale, handle);
                previous_alnum = isalnum_l(*p, handle) != 0;
                break;
        }
    }
    return length;
}

static size_t
map_case_libc_mb(LibcCaseKind kind, char *dest, size_t destsize, const char *src,
                 ssize_t srclen, qz_locale_t locale)
{
    size_t length = srclen < 0 ? strlen(src) : (size_t) srclen;
    if (length + 1 > MEMCTX_MAX_ALLOC_SIZE / sizeof(wchar_t))
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));

    locale_t handle = libc_handle_of(locale);
    wchar_t *workspace = (wchar_t *) palloc((length + 1) * sizeof(wchar_t));
    size_t units = char2wchar(workspace, length + 1, src, length, locale);

    bool previous_alnum = false;
    for (size_t i = 0; i < units; i++) {
        wint_t unit = (wint_t) workspace[i];
        switch (kind) {
            case LIBC_CASE_LOWER: unit = towlower_l(unit, handle); break;
            case LIBC_CASE_UPPER: unit = towupper_l(unit, handle); break;
            case LIBC_CASE_TITLE:
                unit = previous_alnum ? towlower_l(unit, handle) : towupper_l(unit, handle);
                previous_alnum = iswalnum_l(unit, handle) != 0;
                break;
        }
        workspace[i] = (wchar_t) unit;
    }

    /* A mapped character may need more bytes than its source, never more than the maximum. */
    size_t result_size = units * (size_t) qz_database_encoding_max_length() + 1;
    char *result = (char *) palloc(result_size);
    size_t result_length = wchar2char(result, workspace, result_size, locale);
    pfree(workspace);
    if (result_length == (size_t) -1) {
        pfree(result);
        report_invalid_multibyte_for_locale();
    }

    if (result_length + 1 <= destsize) {
        memcpy(dest, result, result_length);
        dest[result_length] = '\0';
    }
    pfree(result);
    return result_length;
}

static size_t
map_case_libc(LibcCaseKind kind, char *dest, size_t destsize, const char *src, ssize_t srclen,
              qz_locale_t locale)
{
    if (qz_database_encoding_max_length() > 1)
        return map_case_libc_mb(kind, dest, destsize, src, srclen, locale);
    return map_case_libc_sb(kind, dest, destsize, src, srclen, locale);
}

size_t
strlower_libc(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return map_case_libc(LIBC_CASE_LOWER, dest, destsize, src, srclen, locale);
}

size_t
strupper_libc(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return map_case_libc(LIBC_CASE_UPPER, dest, destsize, src, srclen, locale);
}

size_t
strtitle_libc(char *dest, size_t destsize, const char *src, ssize_t srclen, qz_locale_t locale)
{
    return map_case_libc(LIBC_CASE_TITLE, dest, destsize, src, srclen, locale);
}

/* ----------------------------------------------------------------
 * Locale objects and versions
 * ----------------------------------------------------------------
 */

/* The collate and ctype names of a collation, or of the database when collid is 100. */
static void
libc_locale_names(Oid collid, char **collate, char **ctype)
{
    if (collid == DEFAULT_COLLATION_OID) {
        HeapTuple tuple = SearchSysCache1(CACHE_DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);
        *collate = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_datcollate));
        *ctype = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_DATABASE_BY_OID, tuple, Anum_qz_database_datctype));
        ReleaseSysCache(tuple);
    } else {
        HeapTuple tuple = SearchSysCache1(CACHE_COLLATION_BY_OID, ObjectIdGetDatum(collid));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for collation %u", collid);
        *collate = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_COLLATION_BY_OID, tuple, Anum_qz_collation_collcollate));
        *ctype = TextDatumGetCString(
            SysCacheGetAttrNotNull(CACHE_COLLATION_BY_OID, tuple, Anum_qz_collation_collctype));
        ReleaseSysCache(tuple);
    }
}

qz_locale_t
create_qz_locale_libc(Oid collid, MemoryContext context)
{
    char *collate;
    char *ctype;

    libc_locale_names(collid, &collate, &ctype);
    if (strcmp(collate, ctype) != 0)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("collations with different collate and ctype values are not supported "
                       "on this platform"));

    /* Created before the object, so that a failure leaves nothing in the long-lived context. */
    locale_t handle = (locale_t) 0;
    if (!is_c_or_posix(ctype)) {
        errno = 0;
        handle = newlocale(LC_ALL_MASK, ctype, (locale_t) 0);
        if (handle == (locale_t) 0)
            report_newlocale_failure(ctype);
    }

    qz_locale_t result = (qz_locale_t) MemoryContextAllocZero(context, sizeof(*result));
    result->provider = COLLPROVIDER_LIBC;
    result->deterministic = true;
    result->collate_bytewise = is_c_or_posix(collate);
    result->ctype_ascii = is_c_or_posix(ctype);
    result->info.libc.libc_handle = (void *) handle;
    if (result->collate_bytewise)
        result->collate_ops = nullptr;
    else if (GetDatabaseEncoding() == QZ_UTF8)
        result->collate_ops = &collate_ops_libc_win32_utf8;
    else
        result->collate_ops = &collate_ops_libc;
    pfree(collate);
    pfree(ctype);
    return result;
}

/*
 * The order of a locale here is the C library's: its comparison code and the locale
 * definitions it ships are released together, so both halves of the version are the C
 * library's release, major.minor.
 */
char *
get_collation_actual_version_libc(const char *collcollate)
{
    if (qz_strcasecmp(collcollate, "C") == 0 || qz_strcasecmp(collcollate, "POSIX") == 0 ||
        qz_strncasecmp(collcollate, "C.", 2) == 0)
        return nullptr;

    errno = 0;
    locale_t handle = newlocale(LC_COLLATE_MASK, collcollate, (locale_t) 0);
    if (handle == (locale_t) 0) {
        /* A name the system does not know keeps no version. */
        if (errno == 0 || errno == ENOENT || errno == EINVAL)
            return nullptr;
        ereport(ERROR, errmsg("could not get collation version for locale \"%s\": error code %lu",
                              collcollate, (unsigned long) errno));
    }
    freelocale(handle);

    unsigned long major = 0;
    unsigned long minor = 0;
    if (sscanf(gnu_get_libc_version(), "%lu.%lu", &major, &minor) < 1)
        return nullptr;
    return psprintf("%lu.%lu,%lu.%lu", major, minor, major, minor);
}
