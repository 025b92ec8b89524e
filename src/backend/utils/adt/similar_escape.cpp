/*
 * similar_escape.cpp
 *    The translation of an SQL regular expression (SIMILAR TO) into an anchored advanced
 *    regular expression that the regex operators match.
 *
 * The whole pattern becomes ^(?: ... )$. "%" and "_" become ".*" and "." outside bracket
 * expressions, groups never capture, and the regex metacharacters that SQL treats as
 * ordinary are escaped. Two escape-double-quote separators split the pattern into three
 * parts; the middle one becomes the only capturing group, the first matches as little as it
 * can and the third takes the rest, so a substring extraction returns the middle part.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

/*
 * Translates pattern with the escape character esc_text (null: backslash; empty: none).
 */
static text *
similar_escape_internal(text *pat_text, text *esc_text)
{
    const char *p = VARDATA_ANY(pat_text);
    int plen = (int) VARSIZE_ANY_EXHDR(pat_text);
    const char *e;
    int elen;

    if (esc_text == nullptr) {
        e = "\\";
        elen = 1;
    } else {
        e = VARDATA_ANY(esc_text);
        elen = (int) VARSIZE_ANY_EXHDR(esc_text);
        if (elen == 0) {
            e = nullptr;
        } else if (elen > 1 && qz_mbstrlen_with_len(e, elen) > 1) {
            ereport(ERROR, errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE),
                    errmsg("invalid escape string"),
                    errhint("Escape string must be empty or one character."));
        }
    }

    /* The longest expansions: "(" gives three bytes, a separator nine for two bytes. */
    text *result = (text *) palloc(VARHDRSZ + 23 + 3 * (size_t) plen);
    char *r = VARDATA(result);
    memcpy(r, "^(?:", 4);
    r += 4;

    bool after_escape = false;
    int separators = 0;
    int bracket_depth = 0;
    int class_position = 0; /* 1 right after "[", 2 after "[^", 3 anywhere else */

    while (plen > 0) {
        char pchar = *p;

        /* A multibyte escape character: compare and copy whole characters. */
        if (elen > 1) {
            int mblen = qz_mblen_range(p, p + plen);
            if (mblen > 1) {
                if (after_escape) {
                    *r++ = '\\';
                    memcpy(r, p, mblen);
                    r += mblen;
                    after_escape = false;
                } else if (e != nullptr && elen == mblen && memcmp(e, p, mblen) == 0) {
                    after_escape = true;
                } else {
                    memcpy(r, p, mblen);
                    r += mblen;
                }
                p += mblen;
                plen -= mblen;
                continue;
            }
        }

        if (after_escape) {
            if (pchar == '"' && bracket_depth < 1) {
                if (separators == 0) {
                    /* The end of the first part, which matches as little as it can. */
                    memcpy(r, "){1,1}?(", 8);
                    r += 8;
                } else if (separators == 1) {
                    /* The end of the middle part, the one capturing group. */
                    memcpy(r, "){1,1}(?:", 9);
                    r += 9;
                } else {
                    ereport(ERROR, errcode(ERRCODE_INVALID_USE_OF_ESCAPE_CHARACTER),
                            errmsg("SQL regular expression may not contain more than two "
                                   "escape-double-quote separators"));
                }
                separators++;
            } else {
                *r++ = '\\';
                *r++ = pchar;
                class_position = 3;
            }
            after_escape = false;
        } else if (e != nullptr && pchar == *e) {
            after_escape = true;
        } else if (bracket_depth > 0) {
            if (pchar == '\\') {
                /* A backslash that is not the escape is an ordinary character. */
                *r++ = '\\';
                *r++ = '\\';
                class_position = 3;
            } else if (pchar == ']') {
                *r++ = ']';
                /* Right after "[" or "[^" a "]" is a member of the class, not its end. */
                if (class_position > 2)
                    bracket_depth--;
                else
                    class_position = 3;
            } else if (pchar == '[') {
                *r++ = '[';
                bracket_depth++;
                class_position = 3;
            } else if (pchar == '^') {
                *r++ = '^';
                class_position++;
            } else {
                *r++ = pchar;
                class_position = 3;
            }
        } else if (pchar == '[') {
            *r++ = '[';
            bracket_depth = 1;
            class_position = 1;
        } else if (pchar == '%') {
            *r++ = '.';
            *r++ = '*';
        } else if (pchar == '_') {
            *r++ = '.';
        } else if (pchar == '(') {
            /* Only the separators make a capturing group. */
            *r++ = '(';
            *r++ = '?';
            *r++ = ':';
        } else if (pchar == '\\' || pchar == '.' || pchar == '^' || pchar == '$') {
            *r++ = '\\';
            *r++ = pchar;
        } else {
            *r++ = pchar;
        }
        p++;
        plen--;
    }

    *r++ = ')';
    *r++ = '$';
    SET_VARSIZE(result, r - (char *) result);
    return result;
}

Datum
similar_to_escape_1(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(similar_escape_internal(QZ_GETARG_TEXT_PP(0), nullptr));
}

Datum
similar_to_escape_2(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(similar_escape_internal(QZ_GETARG_TEXT_PP(0), QZ_GETARG_TEXT_PP(1)));
}

/* Not strict: a null pattern gives null, a null escape means the backslash. */
Datum
similar_escape(QZ_FUNCTION_ARGS)
{
    if (QZ_ARGISNULL(0))
        QZ_RETURN_NULL();
    text *pattern = QZ_GETARG_TEXT_PP(0);
    text *escape = QZ_ARGISNULL(1) ? nullptr : QZ_GETARG_TEXT_PP(1);
    QZ_RETURN_TEXT_P(similar_escape_internal(pattern, escape));
}
