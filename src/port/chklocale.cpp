/*
 * chklocale.cpp
 *    The encoding that a locale's character set, or a code page, corresponds to. Used to
 *    check that a database's encoding fits its locale, by cluster initialisation, and when
 *    log text is converted for output.
 *
 * Relies on: the C library's locale objects (newlocale, nl_langinfo_l), which answer for a
 * named locale without touching the process's current one.
 *
 * Invariant: the code-set table is searched in order and the first match wins, so an
 * encoding listed twice keeps its first spelling.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <clocale>
#include <langinfo.h>

#include "mb/qz_wchar.h"

typedef struct EncodingMatch
{
    qz_enc encoding;
    const char *codeset;
} EncodingMatch;

static const EncodingMatch encoding_match_list[] = {
    {QZ_EUC_JP, "EUC-JP"},
    {QZ_EUC_JP, "eucJP"},
    {QZ_EUC_JP, "IBM-eucJP"},
    {QZ_EUC_JP, "sdeckanji"},
    {QZ_EUC_JP, "CP20932"},

    {QZ_EUC_CN, "EUC-CN"},
    {QZ_EUC_CN, "eucCN"},
    {QZ_EUC_CN, "IBM-eucCN"},
    {QZ_EUC_CN, "GB2312"},
    {QZ_EUC_CN, "dechanzi"},
    {QZ_EUC_CN, "CP20936"},

    {QZ_EUC_KR, "EUC-KR"},
    {QZ_EUC_KR, "eucKR"},
    {QZ_EUC_KR, "IBM-eucKR"},
    {QZ_EUC_KR, "deckorean"},
    {QZ_EUC_KR, "5601"},
    {QZ_EUC_KR, "CP51949"},

    {QZ_EUC_TW, "EUC-TW"},
    {QZ_EUC_TW, "eucTW"},
    {QZ_EUC_TW, "IBM-eucTW"},
    {QZ_EUC_TW, "cns11643"},

    {QZ_UTF8, "UTF-8"},
    {QZ_UTF8, "utf8"},
    {QZ_UTF8, "CP65001"},

    {QZ_LATIN1, "ISO-8859-1"},
    {QZ_LATIN1, "ISO8859-1"},
    {QZ_LATIN1, "iso88591"},
    {QZ_LATIN1, "CP28591"},

    {QZ_LATIN2, "ISO-8859-2"},
    {QZ_LATIN2, "ISO8859-2"},
    {QZ_LATIN2, "iso88592"},
    {QZ_LATIN2, "CP28592"},

    {QZ_LATIN3, "ISO-8859-3"},
    {QZ_LATIN3, "ISO8859-3"},
    {QZ_LATIN3, "iso88593"},
    {QZ_LATIN3, "CP28593"},

    {QZ_LATIN4, "ISO-8859-4"},
    {QZ_LATIN4, "ISO8859-4"},
    {QZ_LATIN4, "iso88594"},
    {QZ_LATIN4, "CP28594"},

    {QZ_LATIN5, "ISO-8859-9"},
    {QZ_LATIN5, "ISO8859-9"},
    {QZ_LATIN5, "iso88599"},
    {QZ_LATIN5, "CP28599"},

    {QZ_LATIN6, "ISO-8859-10"},
    {QZ_LATIN6, "ISO8859-10"},
    {QZ_LATIN6, "iso885910"},

    {QZ_LATIN7, "ISO-8859-13"},
    {QZ_LATIN7, "ISO8859-13"},
    {QZ_LATIN7, "iso885913"},

    {QZ_LATIN8, "ISO-8859-14"},
    {QZ_LATIN8, "ISO8859-14"},
    {QZ_LATIN8, "iso885914"},

    {QZ_LATIN9, "ISO-8859-15"},
    {QZ_LATIN9, "ISO8859-15"},
    {QZ_LATIN9, "iso885915"},
    {QZ_LATIN9, "CP28605"},

    {QZ_LATIN10, "ISO-8859-16"},
    {QZ_LATIN10, "ISO8859-16"},
    {QZ_LATIN10, "iso885916"},

    {QZ_KOI8R, "KOI8-R"},
    {QZ_KOI8R, "CP20866"},

    {QZ_KOI8U, "KOI8-U"},
    {QZ_KOI8U, "CP21866"},

    {QZ_WIN866, "CP866"},
    {QZ_WIN874, "CP874"},
    {QZ_WIN1250, "CP1250"},
    {QZ_WIN1251, "CP1251"},
    {QZ_WIN1251, "ansi-1251"},
    {QZ_WIN1252, "CP1252"},
    {QZ_WIN1253, "CP1253"},
    {QZ_WIN1254, "CP1254"},
    {QZ_WIN1255, "CP1255"},
    {QZ_WIN1256, "CP1256"},
    {QZ_WIN1257, "CP1257"},
    {QZ_WIN1258, "CP1258"},

    {QZ_ISO_8859_5, "ISO-8859-5"},
    {QZ_ISO_8859_5, "ISO8859-5"},
    {QZ_ISO_8859_5, "iso88595"},
    {QZ_ISO_8859_5, "CP28595"},

    {QZ_ISO_8859_6, "ISO-8859-6"},
    {QZ_ISO_8859_6, "ISO8859-6"},
    {QZ_ISO_8859_6, "iso88596"},
    {QZ_ISO_8859_6, "CP28596"},

    {QZ_ISO_8859_7, "ISO-8859-7"},
    {QZ_ISO_8859_7, "ISO8859-7"},
    {QZ_ISO_8859_7, "iso88597"},
    {QZ_ISO_8859_7, "CP28597"},

    {QZ_ISO_8859_8, "ISO-8859-8"},
    {QZ_ISO_8859_8, "ISO8859-8"},
    {QZ_ISO_8859_8, "iso88598"},
    {QZ_ISO_8859_8, "CP28598"},

    {QZ_SJIS, "SJIS"},
    {QZ_SJIS, "PCK"},
    {QZ_SJIS, "CP932"},
    {QZ_SJIS, "SHIFT_JIS"},

    {QZ_BIG5, "BIG5"},
    {QZ_BIG5, "BIG5HKSCS"},
    {QZ_BIG5, "Big5-HKSCS"},
    {QZ_BIG5, "CP950"},

    {QZ_GBK, "GBK"},
    {QZ_GBK, "CP936"},

    {QZ_UHC, "UHC"},
    {QZ_UHC, "CP949"},

    {QZ_JOHAB, "JOHAB"},
    {QZ_JOHAB, "CP1361"},

    {QZ_GB18030, "GB18030"},
    {QZ_GB18030, "CP54936"},

    {QZ_SHIFT_JIS_2004, "SJIS_2004"},

    {QZ_SQL_ASCII, "US-ASCII"},
};

static int
codeset_to_encoding(const char *codeset)
{
    for (const EncodingMatch &match : encoding_match_list) {
        if (qz_strcasecmp(codeset, match.codeset) == 0)
            return match.encoding;
    }
    return -1;
}

/*
 * The character set of a locale name into codeset: the library's answer for a locale it
 * knows; for one it does not, the text after the last "." of the name ("CP" and the number
 * when that text is all digits). False when neither gives an answer.
 */
static bool
locale_codeset(const char *ctype, char *codeset, size_t size)
{
    locale_t locale = newlocale(LC_CTYPE_MASK, ctype, (locale_t) 0);

    if (locale != (locale_t) 0) {
        strlcpy(codeset, nl_langinfo_l(CODESET, locale), size);
        freelocale(locale);
        return codeset[0] != '\0';
    }

    const char *dot = strrchr(ctype, '.');
    if (dot == nullptr)
        return false;
    const char *suffix = dot + 1;
    if (suffix[0] != '\0' && strspn(suffix, "0123456789") == strlen(suffix))
        qz_snprintf(codeset, size, "CP%s", suffix);
    else
        strlcpy(codeset, suffix, size);
    return true;
}

int
qz_get_encoding_from_locale(const char *ctype, bool write_message)
{
    if (ctype == nullptr) {
        ctype = setlocale(LC_CTYPE, nullptr);
        if (ctype == nullptr)
            return -1;
    }

    if (qz_strcasecmp(ctype, "C") == 0 || qz_strcasecmp(ctype, "POSIX") == 0)
        return QZ_SQL_ASCII;

    char codeset[128];
    if (!locale_codeset(ctype, codeset, sizeof(codeset)))
        return -1;

    int encoding = codeset_to_encoding(codeset);
    if (encoding >= 0)
        return encoding;

    if (write_message) {
#ifndef QZ_FRONTEND
        ereport(WARNING,
                errmsg("could not determine encoding for locale \"%s\": codeset is \"%s\"",
                       ctype, codeset));
#else
        qz_fprintf(stderr, _("could not determine encoding for locale \"%s\": codeset is \"%s\""),
                   ctype, codeset);
        fputs("\n", stderr);
#endif
    }
    return -1;
}

int
qz_codepage_to_encoding(unsigned int cp)
{
    char codeset[16];

    qz_snprintf(codeset, sizeof(codeset), "CP%u", cp);
    int encoding = codeset_to_encoding(codeset);
    if (encoding >= 0)
        return encoding;

#ifndef QZ_FRONTEND
    ereport(WARNING, errmsg("could not determine encoding for codeset \"%s\"", codeset));
#else
    qz_fprintf(stderr, _("could not determine encoding for codeset \"%s\""), codeset);
    fputs("\n", stderr);
#endif
    return -1;
}
