/*
 * varlena_unicode.cpp
 *    SQL functions over the Unicode repertoire: normalising text to one of the four normal
 *    forms and testing whether it already is in one, testing that every character is
 *    assigned, reporting the Unicode versions of our tables and of ICU, and decoding
 *    backslash Unicode escapes into the server encoding.
 *
 * Relies on the common Unicode services (normalisation, quick checks, general categories)
 * for the character data; this file only moves between text and code-point arrays.
 *
 * Invariant: normalisation and categorisation read text as UTF-8 only after checking that
 * the server encoding is UTF-8, so every character decodes to a valid code point.
 */
#include "norvex.h"

#include <cctype>

#include <unicode/uchar.h>

#include "common/unicode_category.h"
#include "common/unicode_norm.h"
#include "lib/stringinfo.h"
#include "mb/qz_wchar.h"
#include "port/qz_strings.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

static UnicodeNormalizationForm
unicode_norm_form_from_string(const char *formstr)
{
    /*
     * The input is read as UTF-8 code points and the result written back as UTF-8: another
     * server encoding would need a round trip through UTF-8 with its own failure modes.
     */
    if (GetDatabaseEncoding() != QZ_UTF8)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                errmsg("Unicode normalization can only be performed if server encoding is "
                       "UTF8"));

    if (qz_strcasecmp(formstr, "NFC") == 0)
        return UNICODE_NFC;
    if (qz_strcasecmp(formstr, "NFD") == 0)
        return UNICODE_NFD;
    if (qz_strcasecmp(formstr, "NFKC") == 0)
        return UNICODE_NFKC;
    if (qz_strcasecmp(formstr, "NFKD") == 0)
        return UNICODE_NFKD;
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("invalid normalization form: %s", formstr));
    return UNICODE_NFC; /* not reached */
}

/* The characters of UTF-8 text as a zero-terminated array of code points. */
static qz_wchar *
unicode_text_to_code_points(const text *input, int *count)
{
    const unsigned char *data = (const unsigned char *) VARDATA_ANY(input);
    int size = VARSIZE_ANY_EXHDR(input);
    int characters = qz_mbstrlen_with_len((const char *) data, size);
    qz_wchar *code_points = (qz_wchar *) palloc((characters + 1) * sizeof(qz_wchar));

    const unsigned char *cursor = data;
    for (int i = 0; i < characters; i++) {
        code_points[i] = utf8_to_unicode(cursor);
        cursor += qz_utf_mblen_private(cursor);
    }
    code_points[characters] = 0;
    *count = characters;
    return code_points;
}

Datum
unicode_normalize_func(QZ_FUNCTION_ARGS)
{
    text *input = QZ_GETARG_TEXT_PP(0);
    char *formstr = text_to_cstring(QZ_GETARG_TEXT_PP(1));
    UnicodeNormalizationForm form = unicode_norm_form_from_string(formstr);

    int count;
    qz_wchar *code_points = unicode_text_to_code_points(input, &count);
    qz_wchar *normalized = unicode_normalize(form, code_points);

    Size size = 0;
    for (const qz_wchar *p = normalized; *p != 0; p++)
        size += unicode_utf8len(*p);

    text *result = (text *) palloc(size + VARHDRSZ);
    SET_VARSIZE(result, size + VARHDRSZ);
    unsigned char *out = (unsigned char *) VARDATA(result);
    for (const qz_wchar *p = normalized; *p != 0; p++) {
        unicode_to_utf8(*p, out);
        out += unicode_utf8len(*p);
    }
    pfree(code_points);
    pfree(normalized);
    QZ_RETURN_TEXT_P(result);
}

Datum
unicode_is_normalized(QZ_FUNCTION_ARGS)
{
    text *input = QZ_GETARG_TEXT_PP(0);
    char *formstr = text_to_cstring(QZ_GETARG_TEXT_PP(1));
    UnicodeNormalizationForm form = unicode_norm_form_from_string(formstr);

    int count;
    qz_wchar *code_points = unicode_text_to_code_points(input, &count);

    switch (unicode_is_normalized_quickcheck(form, code_points)) {
        case UNICODE_NORM_QC_YES:
            QZ_RETURN_BOOL(true);
        case UNICODE_NORM_QC_NO:
            QZ_RETURN_BOOL(false);
        case UNICODE_NORM_QC_MAYBE:
            break;
    }

    /* The quick check could not tell: normalise and compare. */
    qz_wchar *normalized = unicode_normalize(form, code_points);
    int normalized_count = 0;
    while (normalized[normalized_count] != 0)
        normalized_count++;
    bool result = normalized_count == count &&
                  memcmp(normalized, code_points, count * sizeof(qz_wchar)) == 0;
    pfree(code_points);
    pfree(normalized);
    QZ_RETURN_BOOL(result);
}

Datum
unicode_assigned(QZ_FUNCTION_ARGS)
{
    text *input = QZ_GETARG_TEXT_PP(0);

    if (GetDatabaseEncoding() != QZ_UTF8)
        elog(ERROR, "Unicode categorization can only be performed if server encoding is UTF8");

    const unsigned char *cursor = (const unsigned char *) VARDATA_ANY(input);
    const unsigned char *end = cursor + VARSIZE_ANY_EXHDR(input);
    while (cursor < end) {
        if (unicode_category(utf8_to_unicode(cursor)) == QZ_U_UNASSIGNED)
            QZ_RETURN_BOOL(false);
        cursor += qz_utf_mblen_private(cursor);
    }
    QZ_RETURN_BOOL(true);
}

Datum
unicode_version(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(cstring_to_text(unicode_tables_version));
}

Datum
icu_unicode_version(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(cstring_to_text(U_UNICODE_VERSION));
}

/* ----------------------------------------------------------------
 * Unicode escapes
 * ----------------------------------------------------------------
 */

/* Whether the count bytes at s are all hexadecimal digits. */
static bool
unistr_hex_digits(const char *s, int count)
{
    for (int i = 0; i < count; i++) {
        if (!isxdigit((unsigned char) s[i]))
            return false;
    }
    return true;
}

static qz_wchar
unistr_hex_value(const char *s, int count)
{
    qz_wchar value = 0;
    for (int i = 0; i < count; i++) {
        unsigned char c = (unsigned char) s[i];
        int digit = isdigit(c) ? c - '0' : (qz_tolower(c) - 'a' + 10);
        value = (value << 4) | (qz_wchar) digit;
    }
    return value;
}

qz_noreturn static void
unistr_surrogate_error(void)
{
    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid Unicode surrogate pair"));
}

Datum
unistr(QZ_FUNCTION_ARGS)
{
    text *input = QZ_GETARG_TEXT_PP(0);
    const char *s = VARDATA_ANY(input);
    int remaining = VARSIZE_ANY_EXHDR(input);
    qz_wchar pending_high = 0;
    StringInfoData out;

    initStringInfo(&out);
    while (remaining > 0) {
        if (s[0] != '\\') {
            if (pending_high != 0)
                unistr_surrogate_error();
            appendStringInfoChar(&out, s[0]);
            s++;
            remaining--;
            continue;
        }
        if (remaining >= 2 && s[1] == '\\') {
            if (pending_high != 0)
                unistr_surrogate_error();
            appendStringInfoChar(&out, '\\');
            s += 2;
            remaining -= 2;
            continue;
        }

        qz_wchar code_point;
        int escape_length;
        if (remaining >= 5 && unistr_hex_digits(s + 1, 4)) {
            code_point = unistr_hex_value(s + 1, 4);
            escape_length = 5;
        } else if (remaining >= 6 && s[1] == 'u' && unistr_hex_digits(s + 2, 4)) {
            code_point = unistr_hex_value(s + 2, 4);
            escape_length = 6;
        } else if (remaining >= 8 && s[1] == '+' && unistr_hex_digits(s + 2, 6)) {
            code_point = unistr_hex_value(s + 2, 6);
            escape_length = 8;
        } else if (remaining >= 10 && s[1] == 'U' && unistr_hex_digits(s + 2, 8)) {
            code_point = unistr_hex_value(s + 2, 8);
            escape_length = 10;
        } else {
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid Unicode escape"),
                    errhint("Unicode escapes must be \\XXXX, \\+XXXXXX, \\uXXXX, or "
                            "\\UXXXXXXXX."));
        }

        if (code_point == 0 || code_point > 0x10FFFF)
            ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("invalid Unicode code point: %04X", code_point));

        bool is_high = code_point >= 0xD800 && code_point <= 0xDBFF;
        bool is_low = code_point >= 0xDC00 && code_point <= 0xDFFF;
        if (pending_high != 0) {
            if (!is_low)
                unistr_surrogate_error();
            code_point = ((pending_high & 0x3FF) << 10) + 0x10000 + (code_point & 0x3FF);
            pending_high = 0;
        } else if (is_low) {
            unistr_surrogate_error();
        } else if (is_high) {
            pending_high = code_point;
        }

        if (pending_high == 0) {
            /* A converted character may grow into several in a legacy encoding. */
            char buffer[MAX_CONVERSION_GROWTH * MAX_MULTIBYTE_CHAR_LEN + 1];
            qz_unicode_to_server(code_point, (unsigned char *) buffer);
            appendStringInfoString(&out, buffer);
        }
        s += escape_length;
        remaining -= escape_length;
    }
    if (pending_high != 0)
        unistr_surrogate_error();

    text *result = cstring_to_text_with_len(out.data, out.length);
    pfree(out.data);
    QZ_RETURN_TEXT_P(result);
}
