/*
 * token_test_support.h
 *    Token streams for the scanner and token-filter tests: every token of a string, as the
 *    scanner alone or the scanner with the token filter delivers it, rendered as text, or
 *    the ERROR that stopped the stream.
 *
 * Rendering: keywords "kw:<text>", identifiers "id:<name>", numbers "int:<value>" and
 * "float:<text>", strings "str:<text>", bit strings "bits:<text>", operators "op:<text>",
 * parameters "$<n>", the other multi-character tokens by their text ("::", "..", ":=",
 * "=>", "<=", ">=", "<>"), look-ahead tokens by their names and single characters as
 * themselves; tokens are separated by one blank.
 */
#ifndef TOKEN_TEST_SUPPORT_H
#define TOKEN_TEST_SUPPORT_H

#include <string>

#include "norvex.h"

#include "common/keywords.h"
#include "parser/gramparse.h"
#include "utils/memutils.h"

#include "parser/kwlist_tokens_d.h"

struct TokenStream
{
    bool ok = false;
    std::string tokens;
    std::string error;
    int sqlstate = 0;
    int position = 0;
};

namespace token_test {

inline std::string
render(int token, const TokenValue &value)
{
    switch (token) {
    case IDENTIFIER:
        return std::string("id:") + value.str;
    case UNICODE_IDENTIFIER:
        return std::string("uid:") + value.str;
    case INTEGER_LITERAL:
        return "int:" + std::to_string(value.ival);
    case FLOAT_LITERAL:
        return std::string("float:") + value.str;
    case STRING_LITERAL:
        return std::string("str:") + value.str;
    case UNICODE_STRING_LITERAL:
        return std::string("ustr:") + value.str;
    case BIT_STRING_LITERAL:
    case HEX_STRING_LITERAL:
        return std::string("bits:") + value.str;
    case GENERIC_OPERATOR:
        return std::string("op:") + value.str;
    case PARAM_NUMBER:
        return "$" + std::to_string(value.ival);
    case TYPECAST_OP:
        return "::";
    case DOUBLE_DOT:
        return "..";
    case ASSIGN_OP:
        return ":=";
    case ARROW_OP:
        return "=>";
    case LE_OP:
        return "<=";
    case GE_OP:
        return ">=";
    case NE_OP:
        return "<>";
    case FORMAT_LOOKAHEAD:
        return "FORMAT_LOOKAHEAD";
    case NOT_LOOKAHEAD:
        return "NOT_LOOKAHEAD";
    case NULLS_LOOKAHEAD:
        return "NULLS_LOOKAHEAD";
    case WITH_LOOKAHEAD:
        return "WITH_LOOKAHEAD";
    case WITHOUT_LOOKAHEAD:
        return "WITHOUT_LOOKAHEAD";
    default:
        if (token > 0 && token < 256)
            return std::string(1, (char) token);
        return std::string("kw:") + value.keyword;
    }
}

/* Reads every token of sql, through the filter when filtered, in a context of its own. */
inline TokenStream
tokens_of(const char *sql, bool filtered)
{
    TokenStream stream;
    MemoryContext caller = CurrentMemoryContext;
    MemoryContext scratch =
        AllocSetContextCreate(caller, "token test", MEMCTX_SIZES_DEFAULT);

    MemoryContextSwitchTo(scratch);
    QZ_TRY();
    {
        TokenFilterState state;
        core_yyscan_t scanner = scanner_init(sql, &state.core_yy_extra, &ScanKeywords,
                                             ScanKeywordTokens);
        state.have_lookahead = false;
        parser_init(&state);

        std::string text;
        for (;;) {
            BASE_YYSTYPE value;
            int location;
            int token = filtered ? base_yylex(&value, &location, scanner)
                                 : core_yylex(&value.core_yystype, &location, scanner);
            if (token == 0)
                break;
            if (!text.empty())
                text += ' ';
            text += render(token, value.core_yystype);
        }
        scanner_finish(scanner);
        stream.ok = true;
        stream.tokens = text;
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(caller);
        ErrorData *edata = CopyErrorData();
        FlushErrorState();
        stream.error = edata->message;
        stream.sqlstate = edata->sqlstate;
        stream.position = edata->cursor_position;
    }
    QZ_END_TRY();
    MemoryContextSwitchTo(caller);
    MemoryContextDelete(scratch);
    return stream;
}

} // namespace token_test

/* The scanner's tokens of sql, or "ERROR: <message>". */
inline std::string
scan(const char *sql)
{
    TokenStream stream = token_test::tokens_of(sql, false);
    return stream.ok ? stream.tokens : "ERROR: " + stream.error;
}

/* The tokens the grammar receives for sql, or "ERROR: <message>". */
inline std::string
filtered_scan(const char *sql)
{
    TokenStream stream = token_test::tokens_of(sql, true);
    return stream.ok ? stream.tokens : "ERROR: " + stream.error;
}

#endif /* TOKEN_TEST_SUPPORT_H */
