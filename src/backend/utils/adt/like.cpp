/*
 * like.cpp
 *    LIKE and ILIKE over text, name and bytea, and the rewrite of a pattern with another
 *    escape character into the backslash form the matcher reads.
 *
 * One matcher serves four kinds of input: single-byte encodings, single-byte encodings with
 * case folding, UTF-8 and other multibyte encodings. They differ only in how far the text
 * advances over one character after a wildcard and in whether bytes are folded before they
 * are compared; between wildcards text and pattern advance byte by byte in lockstep, which
 * is correct for any encoding whose multibyte characters never contain ASCII bytes.
 *
 * Under a deterministic collation nothing is allocated: matching works on the stored values
 * in place. Under a nondeterministic one, literal runs of the pattern are compared as
 * strings by the collation, since equal strings may differ in their bytes.
 */
#include "norvex.h"

#include <ctype.h>
#include <locale.h>

#include "catalog/qz_collation.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/qz_locale.h"
#include "utils/varlena.h"

/* Match results. */
static constexpr int LIKE_NOMATCH = 0;
static constexpr int LIKE_MATCH = 1;
static constexpr int LIKE_GIVEUP = -1; /* the text ran out: later start points cannot match */

/* Lower case of one byte under the collation, for single-byte ILIKE. */
static inline unsigned char
like_fold_byte(unsigned char ch, qz_locale_t locale)
{
    if (locale->ctype_ascii)
        return ch >= 'A' && ch <= 'Z' ? (unsigned char) (ch + ('a' - 'A')) : ch;
    if (locale->is_db_default)
        return qz_tolower(ch);
    return (unsigned char) tolower_l(ch, (locale_t) locale->info.libc.libc_handle);
}

namespace {

/* One byte per character, compared as they are. */
struct SingleByteText
{
    static int char_length(const char *, int) { return 1; }
    static unsigned char fold(char ch, qz_locale_t) { return (unsigned char) ch; }
};

/* One byte per character, folded to lower case before comparing. */
struct FoldedSingleByteText
{
    static int char_length(const char *, int) { return 1; }
    static unsigned char fold(char ch, qz_locale_t locale)
    {
        return like_fold_byte((unsigned char) ch, locale);
    }
};

/* UTF-8: a lead byte and the continuation bytes after it. */
struct Utf8Text
{
    static int char_length(const char *text, int length)
    {
        int n = 1;
        while (n < length && ((unsigned char) text[n] & 0xC0) == 0x80)
            n++;
        return n;
    }
    static unsigned char fold(char ch, qz_locale_t) { return (unsigned char) ch; }
};

/* Any other multibyte encoding: the encoding says how long a character is. */
struct MultiByteText
{
    static int char_length(const char *text, int length)
    {
        return qz_mblen_range(text, text + length);
    }
    static unsigned char fold(char ch, qz_locale_t) { return (unsigned char) ch; }
};

} // namespace

[[noreturn]] static void
like_escape_at_end(void)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE),
            errmsg("LIKE pattern must not end with escape character"));
}

template <typename Kind>
static int match_text(const char *t, int tlen, const char *p, int plen, qz_locale_t locale);

/*
 * A literal run of the pattern under a nondeterministic collation: the run (up to the next
 * unescaped wildcard) must equal, under the collation, some prefix of the text whose rest
 * matches the rest of the pattern. Every prefix is tried, since several may compare equal.
 */
template <typename Kind>
static int
match_literal_run(const char *t, int tlen, const char *p, int plen, qz_locale_t locale)
{
    int run_length = 0;
    bool has_escape = false;
    while (run_length < plen && p[run_length] != '%' && p[run_length] != '_') {
        if (p[run_length] == '\\') {
            has_escape = true;
            if (run_length + 1 >= plen)
                like_escape_at_end();
            run_length++;
        }
        run_length++;
    }

    const char *run = p;
    int run_bytes = run_length;
    if (has_escape) {
        /* Drop the escape characters; the bytes they protect stay. */
        char *copy = (char *) palloc(run_length);
        run_bytes = 0;
        for (int i = 0; i < run_length; i++) {
            if (p[i] == '\\')
                i++;
            copy[run_bytes++] = p[i];
        }
        run = copy;
    }

    if (run_length == plen)
        return qz_strncoll(t, tlen, run, run_bytes, locale) == 0 ? LIKE_MATCH : LIKE_NOMATCH;

    for (int prefix = 0;;) {
        CHECK_FOR_INTERRUPTS();
        if (qz_strncoll(t, prefix, run, run_bytes, locale) == 0 &&
            match_text<Kind>(t + prefix, tlen - prefix, p + run_length, plen - run_length,
                             locale) == LIKE_MATCH)
            return LIKE_MATCH;
        if (prefix >= tlen)
            return LIKE_NOMATCH;
        prefix += Kind::char_length(t + prefix, tlen - prefix);
    }
}

/*
 * Matches tlen bytes of text against plen bytes of pattern ("%" any run, "_" one character,
 * backslash makes the next byte literal).
 */
template <typename Kind>
static int
match_text(const char *t, int tlen, const char *p, int plen, qz_locale_t locale)
{
    const bool nondeterministic = locale != nullptr && !locale->deterministic;

    /* "%" alone matches everything without looking at it. */
    if (plen == 1 && *p == '%')
        return LIKE_MATCH;

    /* Each "%" tried is one level of recursion. */
    check_stack_depth();

    while (tlen > 0 && plen > 0) {
        if (*p == '\\') {
            p++;
            plen--;
            if (plen <= 0)
                like_escape_at_end();
            if (Kind::fold(*p, locale) != Kind::fold(*t, locale))
                return LIKE_NOMATCH;
        } else if (*p == '%') {
            p++;
            plen--;
            /* Further wildcards first: "_" takes one character each, "%" adds nothing. */
            while (plen > 0) {
                if (*p == '%') {
                    p++;
                    plen--;
                } else if (*p == '_') {
                    if (tlen <= 0)
                        return LIKE_GIVEUP;
                    int step = Kind::char_length(t, tlen);
                    t += step;
                    tlen -= step;
                    p++;
                    plen--;
                } else {
                    break;
                }
            }
            if (plen <= 0)
                return LIKE_MATCH;

            /* Try only positions where the next literal can start. */
            unsigned char first;
            if (*p == '\\') {
                if (plen < 2)
                    like_escape_at_end();
                first = Kind::fold(p[1], locale);
            } else {
                first = Kind::fold(*p, locale);
            }
            while (tlen > 0) {
                if (nondeterministic || Kind::fold(*t, locale) == first) {
                    int matched = match_text<Kind>(t, tlen, p, plen, locale);
                    if (matched != LIKE_NOMATCH)
                        return matched;
                }
                int step = Kind::char_length(t, tlen);
                t += step;
                tlen -= step;
            }
            /* The text is exhausted: no later start point can do better. */
            return LIKE_GIVEUP;
        } else if (*p == '_') {
            int step = Kind::char_length(t, tlen);
            t += step;
            tlen -= step;
            p++;
            plen--;
            continue;
        } else if (nondeterministic) {
            return match_literal_run<Kind>(t, tlen, p, plen, locale);
        } else if (Kind::fold(*p, locale) != Kind::fold(*t, locale)) {
            return LIKE_NOMATCH;
        }

        /* A literal or escaped byte matched. */
        t++;
        tlen--;
        p++;
        plen--;
    }

    if (tlen > 0)
        return LIKE_NOMATCH;
    while (plen > 0 && *p == '%') {
        p++;
        plen--;
    }
    return plen <= 0 ? LIKE_MATCH : LIKE_GIVEUP;
}

[[noreturn]] static void
like_no_collation(const char *predicate)
{
    ereport(ERROR, errcode(ERRCODE_INDETERMINATE_COLLATION),
            errmsg("could not determine which collation to use for %s", predicate),
            errhint("Use the COLLATE clause to set the collation explicitly."));
}

/* Case-sensitive matching under the collation. */
static int
GenericMatchText(const char *s, int slen, const char *p, int plen, Oid collation)
{
    if (!OidIsValid(collation))
        like_no_collation("LIKE");
    qz_locale_t locale = qz_newlocale_from_collation(collation);

    if (qz_database_encoding_max_length() == 1)
        return match_text<SingleByteText>(s, slen, p, plen, locale);
    if (GetDatabaseEncoding() == QZ_UTF8)
        return match_text<Utf8Text>(s, slen, p, plen, locale);
    return match_text<MultiByteText>(s, slen, p, plen, locale);
}

/* Case-insensitive matching under the collation. */
static int
Generic_Text_IC_like(text *str, text *pat, Oid collation)
{
    if (!OidIsValid(collation))
        like_no_collation("ILIKE");
    qz_locale_t locale = qz_newlocale_from_collation(collation);
    if (!locale->deterministic)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("nondeterministic collations are not supported for ILIKE"));

    if (qz_database_encoding_max_length() > 1 || locale->provider == COLLPROVIDER_ICU) {
        /* Folding byte by byte cannot work: lower-case both whole values instead. */
        text *folded_pattern =
            DatumGetTextPP(DirectFunctionCall1Coll(lower, collation, PointerGetDatum(pat)));
        text *folded_text =
            DatumGetTextPP(DirectFunctionCall1Coll(lower, collation, PointerGetDatum(str)));
        const char *p = VARDATA_ANY(folded_pattern);
        int plen = (int) VARSIZE_ANY_EXHDR(folded_pattern);
        const char *s = VARDATA_ANY(folded_text);
        int slen = (int) VARSIZE_ANY_EXHDR(folded_text);
        if (GetDatabaseEncoding() == QZ_UTF8)
            return match_text<Utf8Text>(s, slen, p, plen, nullptr);
        return match_text<MultiByteText>(s, slen, p, plen, nullptr);
    }

    return match_text<FoldedSingleByteText>(VARDATA_ANY(str), (int) VARSIZE_ANY_EXHDR(str),
                                             VARDATA_ANY(pat), (int) VARSIZE_ANY_EXHDR(pat),
                                             locale);
}

static bool
text_like_matches(QZ_FUNCTION_ARGS)
{
    text *str = QZ_GETARG_TEXT_PP(0);
    text *pat = QZ_GETARG_TEXT_PP(1);
    return GenericMatchText(VARDATA_ANY(str), (int) VARSIZE_ANY_EXHDR(str), VARDATA_ANY(pat),
                            (int) VARSIZE_ANY_EXHDR(pat), QZ_GET_COLLATION()) == LIKE_MATCH;
}

static bool
name_like_matches(QZ_FUNCTION_ARGS)
{
    Name str = QZ_GETARG_NAME(0);
    text *pat = QZ_GETARG_TEXT_PP(1);
    return GenericMatchText(NameStr(*str), (int) strlen(NameStr(*str)), VARDATA_ANY(pat),
                            (int) VARSIZE_ANY_EXHDR(pat), QZ_GET_COLLATION()) == LIKE_MATCH;
}

static bool
bytea_like_matches(QZ_FUNCTION_ARGS)
{
    bytea *str = QZ_GETARG_BYTEA_PP(0);
    bytea *pat = QZ_GETARG_BYTEA_PP(1);
    return match_text<SingleByteText>(VARDATA_ANY(str), (int) VARSIZE_ANY_EXHDR(str),
                                      VARDATA_ANY(pat), (int) VARSIZE_ANY_EXHDR(pat),
                                      nullptr) == LIKE_MATCH;
}

static bool
text_iclike_matches(QZ_FUNCTION_ARGS)
{
    return Generic_Text_IC_like(QZ_GETARG_TEXT_PP(0), QZ_GETARG_TEXT_PP(1),
                                QZ_GET_COLLATION()) == LIKE_MATCH;
}

static bool
name_iclike_matches(QZ_FUNCTION_ARGS)
{
    text *str = DatumGetTextPP(DirectFunctionCall1(name_text, QZ_GETARG_DATUM(0)));
    return Generic_Text_IC_like(str, QZ_GETARG_TEXT_PP(1), QZ_GET_COLLATION()) == LIKE_MATCH;
}

Datum
textlike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_like_matches(fcinfo));
}

Datum
textnlike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!text_like_matches(fcinfo));
}

Datum
namelike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(name_like_matches(fcinfo));
}

Datum
namenlike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!name_like_matches(fcinfo));
}

Datum
bytealike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(bytea_like_matches(fcinfo));
}

Datum
byteanlike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!bytea_like_matches(fcinfo));
}

Datum
texticlike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(text_iclike_matches(fcinfo));
}

Datum
texticnlike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!text_iclike_matches(fcinfo));
}

Datum
nameiclike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(name_iclike_matches(fcinfo));
}

Datum
nameicnlike(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(!name_iclike_matches(fcinfo));
}

[[noreturn]] static void
like_invalid_escape(void)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE), errmsg("invalid escape string"),
            errhint("Escape string must be empty or one character."));
}

/*
 * Rewrites a pattern written with escape character esc into the backslash form. With
 * multibyte true, characters are whole characters of the database encoding, else bytes.
 * The result (a new value of the same varlena kind) is at most twice as long.
 */
static struct varlena *
do_like_escape(struct varlena *pat, struct varlena *esc, bool multibyte)
{
    const char *p = VARDATA_ANY(pat);
    int plen = (int) VARSIZE_ANY_EXHDR(pat);
    const char *e = VARDATA_ANY(esc);
    int elen = (int) VARSIZE_ANY_EXHDR(esc);

    struct varlena *result = (struct varlena *) palloc(plen * 2 + VARHDRSZ);
    char *out = VARDATA(result);

    auto char_length = [multibyte](const char *s, int length) {
        return multibyte ? qz_mblen_range(s, s + length) : 1;
    };

    if (elen == 0) {
        /* No escape character: every backslash becomes an ordinary character. */
        while (plen > 0) {
            if (*p == '\\')
                *out++ = '\\';
            int n = char_length(p, plen);
            memcpy(out, p, n);
            out += n;
            p += n;
            plen -= n;
        }
    } else {
        int escape_length = char_length(e, elen);
        if (escape_length != elen)
            like_invalid_escape();
        if (elen == 1 && *e == '\\') {
            SET_VARSIZE(result, VARSIZE_ANY_EXHDR(pat) + VARHDRSZ);
            memcpy(VARDATA(result), VARDATA_ANY(pat), VARSIZE_ANY_EXHDR(pat));
            return result;
        }
        bool after_escape = false;
        while (plen > 0) {
            int n = char_length(p, plen);
            if (!after_escape && n == elen && memcmp(p, e, elen) == 0) {
                *out++ = '\\';
                after_escape = true;
            } else if (n == 1 && *p == '\\') {
                *out++ = '\\';
                if (!after_escape)
                    *out++ = '\\';
                after_escape = false;
            } else {
                memcpy(out, p, n);
                out += n;
                after_escape = false;
            }
            p += n;
            plen -= n;
        }
    }
    SET_VARSIZE(result, out - (char *) result);
    return result;
}

Datum
like_escape(QZ_FUNCTION_ARGS)
{
    text *pat = QZ_GETARG_TEXT_PP(0);
    text *esc = QZ_GETARG_TEXT_PP(1);
    QZ_RETURN_TEXT_P(do_like_escape(pat, esc, qz_database_encoding_max_length() > 1));
}

Datum
like_escape_bytea(QZ_FUNCTION_ARGS)
{
    bytea *pat = QZ_GETARG_BYTEA_PP(0);
    bytea *esc = QZ_GETARG_BYTEA_PP(1);
    QZ_RETURN_BYTEA_P(do_like_escape(pat, esc, false));
}
