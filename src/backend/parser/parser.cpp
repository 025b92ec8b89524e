/*
 * parser.cpp
 *    The raw parser entry and the token filter between the scanner and the grammar.
 *
 * The filter gives the grammar one token of extra look-ahead where a keyword alone cannot
 * decide a construct (NOT before IN, WITH before ORDINALITY and the like): it reads the
 * next token and, depending on it, replaces the keyword by a look-ahead token of its own.
 * It also resolves the escapes of U&"..." identifiers and U&'...' strings, with an optional
 * UESCAPE clause after them, which the scanner leaves undone.
 *
 * Relies on the scanner's layout of the scan buffer: while a token is current, a NUL stands
 * just past it. When the filter reads ahead, the scanner moves that NUL past the token read
 * ahead; the filter saves the byte at the current token's end and puts a NUL there again,
 * and gives the byte back when the read-ahead token becomes current.
 *
 * Invariant: the look-ahead holds at most one token, and after a UESCAPE clause is merged
 * it holds none.
 */
#include "norvex.h"

#include "common/keywords.h"
#include "mb/qz_wchar.h"
#include "nodes/qz_list.h"
#include "parser/gramparse.h"
#include "parser/parser.h"
#include "parser/scansup.h"

#include "parser/kwlist_tokens_d.h"

static char *str_udeescape(const char *str, char escape, int position,
                           core_yyscan_t yyscanner);

List *
raw_parser(const char *str, ParseMode mode)
{
    TokenFilterState yyextra;

    core_yyscan_t yyscanner = scanner_init(str, &yyextra.core_yy_extra, &ScanKeywords,
                                           ScanKeywordTokens);

    /* The mode's start token is the grammar's first token. */
    if (mode == PARSE_MODE_DEFAULT) {
        yyextra.have_lookahead = false;
    } else {
        static const int mode_token[] = {
            0,                   /* PARSE_MODE_DEFAULT */
            START_TYPE_NAME,     /* PARSE_MODE_TYPE_NAME */
            START_PL_EXPRESSION, /* PARSE_MODE_PL_EXPRESSION */
            START_PL_ASSIGN1,    /* PARSE_MODE_PL_ASSIGN1 */
            START_PL_ASSIGN2,    /* PARSE_MODE_PL_ASSIGN2 */
            START_PL_ASSIGN3,    /* PARSE_MODE_PL_ASSIGN3 */
        };

        Assert(mode > PARSE_MODE_DEFAULT && mode <= PARSE_MODE_PL_ASSIGN3);
        yyextra.have_lookahead = true;
        yyextra.lookahead_token = mode_token[mode];
        yyextra.lookahead_yylval.str = nullptr;
        yyextra.lookahead_yylloc = 0;
        yyextra.lookahead_end = nullptr;
    }

    parser_init(&yyextra);
    int result = base_yyparse(yyscanner);
    scanner_finish(yyscanner);
    if (yyextra.parse_stacks != nullptr)
        pfree(yyextra.parse_stacks);

    if (result != 0)
        return NIL;
    return yyextra.parsetree;
}

/* The length of a keyword that may be replaced by a look-ahead token. */
static int
lookahead_keyword_length(int token)
{
    switch (token) {
    case FORMAT:
        return 6;
    case NOT:
        return 3;
    case NULLS:
        return 5;
    case WITH:
        return 4;
    case WITHOUT:
        return 7;
    default:
        return -1;
    }
}

/* The hexadecimal digits of escapes: ASCII only, whatever the locale says. */
static bool
is_hex_digit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/* Whether an escape character chosen with UESCAPE is acceptable. */
static bool
valid_uescape_char(const char *escape)
{
    if (strlen(escape) != 1)
        return false;

    unsigned char c = (unsigned char) escape[0];
    return !is_hex_digit(c) && c != '+' && c != '\'' && c != '"' && !scanner_isspace((char) c);
}

int
base_yylex(BASE_YYSTYPE *lvalp, int *llocp, core_yyscan_t yyscanner)
{
    TokenFilterState *yyextra = qz_yyget_extra(yyscanner);
    int cur_token;

    if (yyextra->have_lookahead) {
        cur_token = yyextra->lookahead_token;
        lvalp->core_yystype = yyextra->lookahead_yylval;
        *llocp = yyextra->lookahead_yylloc;
        if (yyextra->lookahead_end != nullptr)
            *(yyextra->lookahead_end) = yyextra->lookahead_hold_char;
        yyextra->have_lookahead = false;
    } else {
        cur_token = core_yylex(&(lvalp->core_yystype), llocp, yyscanner);
    }

    /* Most tokens need no look at the next one. */
    int cur_token_length = lookahead_keyword_length(cur_token);
    if (cur_token_length < 0) {
        if (cur_token != UNICODE_IDENTIFIER && cur_token != UNICODE_STRING_LITERAL)
            return cur_token;
        /* The scanner ended the token's text with a NUL. */
        cur_token_length = (int) strlen(yyextra->core_yy_extra.scanbuf + *llocp);
    }
    yyextra->lookahead_end = yyextra->core_yy_extra.scanbuf + *llocp + cur_token_length;
    Assert(*(yyextra->lookahead_end) == '\0');

    /* Read the next token; errors must still point at the current one. */
    int cur_yylloc = *llocp;
    int next_token = core_yylex(&(yyextra->lookahead_yylval), llocp, yyscanner);
    yyextra->lookahead_token = next_token;
    yyextra->lookahead_yylloc = *llocp;
    *llocp = cur_yylloc;

    /* Keep the current token's text terminated. */
    yyextra->lookahead_hold_char = *(yyextra->lookahead_end);
    *(yyextra->lookahead_end) = '\0';
    yyextra->have_lookahead = true;

    switch (cur_token) {
    case FORMAT:
        if (next_token == JSON)
            cur_token = FORMAT_LOOKAHEAD;
        break;

    case NOT:
        switch (next_token) {
        case BETWEEN:
        case IN_P:
        case LIKE:
        case ILIKE:
        case SIMILAR:
            cur_token = NOT_LOOKAHEAD;
            break;
        default:
            break;
        }
        break;

    case NULLS:
        if (next_token == FIRST_P || next_token == LAST_P)
            cur_token = NULLS_LOOKAHEAD;
        break;

    case WITH:
        if (next_token == TIME || next_token == ORDINALITY)
            cur_token = WITH_LOOKAHEAD;
        break;

    case WITHOUT:
        if (next_token == TIME)
            cur_token = WITHOUT_LOOKAHEAD;
        break;

    case UNICODE_IDENTIFIER:
    case UNICODE_STRING_LITERAL: {
        if (next_token == UESCAPE) {
            /* Errors about the clause point at its string. */
            *(yyextra->lookahead_end) = yyextra->lookahead_hold_char;

            /* The escape string is a third token; all three are consumed. */
            next_token = core_yylex(&(yyextra->lookahead_yylval), llocp, yyscanner);
            if (next_token != STRING_LITERAL)
                scanner_yyerror("UESCAPE must be followed by a simple string literal",
                                yyscanner);

            const char *escape = yyextra->lookahead_yylval.str;
            if (!valid_uescape_char(escape))
                scanner_yyerror("invalid Unicode escape character", yyscanner);

            *llocp = cur_yylloc;
            lvalp->core_yystype.str =
                str_udeescape(lvalp->core_yystype.str, escape[0], *llocp, yyscanner);
            yyextra->have_lookahead = false;
        } else {
            lvalp->core_yystype.str =
                str_udeescape(lvalp->core_yystype.str, '\\', *llocp, yyscanner);
        }

        if (cur_token == UNICODE_IDENTIFIER) {
            /* The escapes are resolved: now the name's length is known. */
            truncate_identifier(lvalp->core_yystype.str,
                                (int) strlen(lvalp->core_yystype.str), true);
            cur_token = IDENTIFIER;
        } else {
            cur_token = STRING_LITERAL;
        }
        break;
    }

    default:
        break;
    }

    return cur_token;
}

static unsigned int
hexval(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 0xA;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 0xA;
    elog(ERROR, "invalid hexadecimal digit");
}

static void
check_unicode_value(int32 c)
{
    if (c <= 0 || c > 0x10FFFF)
        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid Unicode escape value"));
}

static bool
is_utf16_surrogate_first(int32 c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

static bool
is_utf16_surrogate_second(int32 c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

static bool
all_hex_digits(const char *text, int count)
{
    for (int i = 0; i < count; i++)
        if (!is_hex_digit((unsigned char) text[i]))
            return false;
    return true;
}

qz_noreturn static void
report_surrogate_pair_error(ScannerCallbackState *scbstate, core_yyscan_t yyscanner,
                            int location)
{
    setup_scanner_errposition_callback(scbstate, yyscanner, location);
    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid Unicode surrogate pair"));
}

/*
 * Resolves the escapes of a U&"..." or U&'...' body: escape twice is the escape character,
 * escape and four hexadecimal digits or escape, "+" and six give a code point; surrogate
 * pairs are combined. position is the token's location; errors point at the escape.
 */
static char *
str_udeescape(const char *str, char escape, int position, core_yyscan_t yyscanner)
{
    /* Room for the longest server-encoding form of one code point, and the terminator. */
    const int per_char = MAX_CONVERSION_GROWTH * MAX_MULTIBYTE_CHAR_LEN + 1;
    int32 pair_first = 0;
    ScannerCallbackState scbstate;

    /* The body starts after U, & and the quote. */
    const int body_offset = position + 3;
    int capacity = (int) strlen(str) + per_char;
    char *result = (char *) palloc(capacity);
    char *out = result;

    for (const char *in = str; *in != '\0';) {
        /* Keep room for one more character of any size. */
        int written = out - result;
        if (written > capacity - per_char) {
            capacity *= 2;
            result = (char *) repalloc(result, capacity);
            out = result + written;
        }

        if (in[0] != escape) {
            if (pair_first != 0)
                report_surrogate_pair_error(&scbstate, yyscanner, body_offset + (in - str));
            *out++ = *in++;
            continue;
        }

        if (in[1] == escape) {
            if (pair_first != 0)
                report_surrogate_pair_error(&scbstate, yyscanner, body_offset + (in - str));
            *out++ = escape;
            in += 2;
            continue;
        }

        int digits;
        const char *hex;
        if (all_hex_digits(in + 1, 4)) {
            hex = in + 1;
            digits = 4;
        } else if (in[1] == '+' && all_hex_digits(in + 2, 6)) {
            hex = in + 2;
            digits = 6;
        } else {
            setup_scanner_errposition_callback(&scbstate, yyscanner, body_offset + (in - str));
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid Unicode escape"),
                    errhint("Unicode escapes must be \\XXXX or \\+XXXXXX."));
        }

        int32 c = 0;
        for (int i = 0; i < digits; i++)
            c = (c << 4) + hexval((unsigned char) hex[i]);

        setup_scanner_errposition_callback(&scbstate, yyscanner, body_offset + (in - str));
        check_unicode_value(c);

        if (pair_first != 0) {
            if (!is_utf16_surrogate_second(c))
                ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("invalid Unicode surrogate pair"));
            c = (((pair_first & 0x3FF) << 10) | (c & 0x3FF)) + 0x10000;
            pair_first = 0;
        } else if (is_utf16_surrogate_first(c)) {
            pair_first = c;
        } else if (is_utf16_surrogate_second(c)) {
            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("invalid Unicode surrogate pair"));
        }

        if (pair_first == 0) {
            qz_unicode_to_server((qz_wchar) c, (unsigned char *) out);
            out += strlen(out);
        }
        cancel_scanner_errposition_callback(&scbstate);
        in += (digits == 4) ? 5 : 8;
    }

    /* A high surrogate at the end has no partner. */
    if (pair_first != 0)
        report_surrogate_pair_error(&scbstate, yyscanner, body_offset + (int) strlen(str));

    *out = '\0';
    return result;
}
