/*
 * case_conversion.cpp
 *    The one way for the rest of the server to lower-case, upper-case, title-case or
 *    case-fold a string under a collation, and an ASCII-only way that ignores the locale.
 *    The mapping itself belongs to the collation's provider; this file chooses between the
 *    ASCII path and the provider, sizes the result and reports a missing collation.
 *
 * Relies on the collation locale objects and their case-mapping dispatchers.
 *
 * Invariants:
 * - A collation whose character classes are ASCII-only (C, POSIX) is mapped here, byte by
 *   byte, whatever the database encoding; providers are asked only for the others.
 * - The provider is called at most twice: once with room for the input's length, and once
 *   more with exactly the length it reported when that did not fit.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "utils/formatting.h"
#include "utils/qz_locale.h"

typedef size_t (*CaseMapFunction)(char *dest, size_t destsize, const char *src, ssize_t srclen,
                                  qz_locale_t locale);

static inline bool
ascii_alnum(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

/* The collation's locale object; 0 means the call's collation was never settled. */
static qz_locale_t
locale_for_case_mapping(Oid collid, const char *function_name)
{
    if (!OidIsValid(collid))
        ereport(ERROR, errcode(ERRCODE_INDETERMINATE_COLLATION),
                errmsg("could not determine which collation to use for %s function",
                       function_name),
                errhint("Use the COLLATE clause to set the collation explicitly."));
    return qz_newlocale_from_collation(collid);
}

/*
 * The provider's mapping of the bytes into a new string. Most mappings keep the length, so
 * the first buffer is the input's size; a longer result is mapped once more into a buffer
 * of exactly the reported size.
 */
static char *
map_by_provider(CaseMapFunction map, const char *buff, size_t nbytes, qz_locale_t locale)
{
    size_t destsize = nbytes + 1;
    char *dest = (char *) palloc(destsize);
    size_t needed = map(dest, destsize, buff, (ssize_t) nbytes, locale);

    if (needed + 1 > destsize) {
        pfree(dest);
        destsize = needed + 1;
        dest = (char *) palloc(destsize);
        needed = map(dest, destsize, buff, (ssize_t) nbytes, locale);
        Assert(needed + 1 <= destsize);
    }
    return dest;
}

char *
str_tolower(const char *buff, size_t nbytes, Oid collid)
{
    if (buff == nullptr)
        return nullptr;
    qz_locale_t locale = locale_for_case_mapping(collid, "lower()");
    if (locale->ctype_ascii)
        return asc_tolower(buff, nbytes);
    return map_by_provider(qz_strlower, buff, nbytes, locale);
}

char *
str_toupper(const char *buff, size_t nbytes, Oid collid)
{
    if (buff == nullptr)
        return nullptr;
    qz_locale_t locale = locale_for_case_mapping(collid, "upper()");
    if (locale->ctype_ascii)
        return asc_toupper(buff, nbytes);
    return map_by_provider(qz_strupper, buff, nbytes, locale);
}

char *
str_initcap(const char *buff, size_t nbytes, Oid collid)
{
    if (buff == nullptr)
        return nullptr;
    qz_locale_t locale = locale_for_case_mapping(collid, "initcap()");
    if (locale->ctype_ascii)
        return asc_initcap(buff, nbytes);
    return map_by_provider(qz_strtitle, buff, nbytes, locale);
}

char *
str_casefold(const char *buff, size_t nbytes, Oid collid)
{
    if (buff == nullptr)
        return nullptr;
    qz_locale_t locale = locale_for_case_mapping(collid, "casefold()");
    /* Checked before the ASCII path: folding is refused outside UTF-8 even under C. */
    if (GetDatabaseEncoding() != QZ_UTF8)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("Unicode case folding can only be performed if server encoding is UTF8"));
    if (locale->ctype_ascii)
        return asc_tolower(buff, nbytes);
    return map_by_provider(qz_strfold, buff, nbytes, locale);
}

char *
str_tolower_z(const char *buff, Oid collid)
{
    return str_tolower(buff, strlen(buff), collid);
}

char *
str_toupper_z(const char *buff, Oid collid)
{
    return str_toupper(buff, strlen(buff), collid);
}

char *
str_initcap_z(const char *buff, Oid collid)
{
    return str_initcap(buff, strlen(buff), collid);
}

char *
asc_tolower(const char *buff, size_t nbytes)
{
    if (buff == nullptr)
        return nullptr;
    char *result = pnstrdup(buff, nbytes);
    for (char *p = result; *p != '\0'; p++)
        *p = (char) qz_ascii_tolower((unsigned char) *p);
    return result;
}

char *
asc_toupper(const char *buff, size_t nbytes)
{
    if (buff == nullptr)
        return nullptr;
    char *result = pnstrdup(buff, nbytes);
    for (char *p = result; *p != '\0'; p++)
        *p = (char) qz_ascii_toupper((unsigned char) *p);
    return result;
}

/* A letter is upper-cased at the start of a word and lower-cased inside one. */
char *
asc_initcap(const char *buff, size_t nbytes)
{
    if (buff == nullptr)
        return nullptr;
    char *result = pnstrdup(buff, nbytes);
    bool in_word = false;
    for (char *p = result; *p != '\0'; p++) {
        *p = (char) (in_word ? qz_ascii_tolower((unsigned char) *p)
                             : qz_ascii_toupper((unsigned char) *p));
        in_word = ascii_alnum(*p);
    }
    return result;
}

char *
asc_tolower_z(const char *buff)
{
    return asc_tolower(buff, strlen(buff));
}

char *
asc_toupper_z(const char *buff)
{
    return asc_toupper(buff, strlen(buff));
}
