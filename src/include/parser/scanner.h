/*
 * parser/scanner.h
 *    The SQL scanner: cuts a query string into tokens for the token filter and the grammar,
 *    or for any other caller that brings its own keyword list and token table.
 *
 * The scanner works on a private copy of the string, followed by two NUL bytes. While a
 * token is current, a NUL stands just past it in the copy, so the token's text can be read
 * in place from its location (scanner_yyerror relies on that). A token's location is the
 * byte offset of its first byte in the string.
 *
 * Everything the scanner allocates is in the memory context current at scanner_init;
 * scanner_finish frees only the large buffers.
 */
#ifndef PARSER_SCANNER_H
#define PARSER_SCANNER_H

#include "common/kwlookup.h"

/* The value of a token. */
typedef union TokenValue
{
    int32 ival;          /* INTEGER_LITERAL, PARAM_NUMBER */
    char *str;           /* identifiers, literals and operators: a new copy */
    const char *keyword; /* a keyword: its text in the keyword list */
} TokenValue;

/* The scanner, as the flex-generated code's private handle. */
typedef void *core_yyscan_t;

/*
 * The state of one scan. It is the first member of the token filter's state, so that
 * the scanner's private pointer finds it at the same address.
 */
typedef struct ScannerState
{
    char *scanbuf;                    /* the copy of the string, with two trailing NULs */
    int scanbuflen;                   /* the string's length */
    const KeywordList *keywordlist;   /* identifiers are looked up here */
    const uint16 *keyword_tokens;     /* the token of each keyword, by keyword index */

    /* The settings as they were when the scan started. */
    int backslash_quote;
    bool escape_string_warning;
    bool standard_conforming_strings;

    /* The text of the literal or quoted identifier being collected. */
    char *literalbuf;
    int literallen;
    int literalalloc;

    int state_before_str_stop; /* the start condition a closing quote ended */
    int xcdepth;               /* nesting depth of block comments */
    char *dolqstart;           /* the opening delimiter of a dollar-quoted string */
    int save_yylloc;           /* the literal's location while an escape is reported */
    int32 utf16_first_part;    /* the pending high surrogate of a \u escape */
    bool warn_on_first_escape; /* a plain '...' string not yet warned about */
    bool saw_non_ascii;        /* the literal got a NUL or high-bit byte from an escape */
} ScannerState;

/* The record of setup_scanner_errposition_callback, kept on the caller's stack. */
typedef struct ScannerCallbackState
{
    core_yyscan_t yyscanner;
    int location;
    ErrorContextFrame frame;
} ScannerCallbackState;

/*
 * Starts a scan of str: copies it, takes the setting snapshots and allocates the literal
 * buffer. keyword_tokens[i] is the token returned for keyword i of keywordlist.
 */
core_yyscan_t scanner_init(const char *str, ScannerState *state, const KeywordList *keywordlist,
                           const uint16 *keyword_tokens);

/* Frees the scan's buffers of 8 kB or more; the rest goes with the memory context. */
void scanner_finish(core_yyscan_t yyscanner);

/* The next token, its value and location; 0 at the end of the string. */
int core_yylex(TokenValue *lvalp, int *llocp, core_yyscan_t yyscanner);

/* Adds the cursor position of a byte offset of the scanned string to the error report. */
int scanner_errposition(int location, core_yyscan_t yyscanner);

/*
 * Raises ERROR 42601 with message, "at or near" the current token's text, or "at end of
 * input" when there is none, with the cursor at the current token.
 */
qz_noreturn void scanner_yyerror(const char *message, core_yyscan_t yyscanner);

/*
 * Gives every error raised until the matching cancel the cursor position of location
 * (a query cancel excepted).
 */
void setup_scanner_errposition_callback(ScannerCallbackState *scbstate,
                                        core_yyscan_t yyscanner, int location);
void cancel_scanner_errposition_callback(ScannerCallbackState *scbstate);

#endif /* PARSER_SCANNER_H */
