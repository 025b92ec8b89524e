/*
 * client_support/sqlscan.h
 *    The statement scanner of the client programs: it splits typed SQL into statements
 *    without parsing it. Fed one line at a time, it copies what it scans into the caller's
 *    output buffer and stops at each statement-ending ";", at each backslash that starts a
 *    terminal command, and at the end of the line, reporting which. Its lexical state (open
 *    quotes and comments, parenthesis and BEGIN ... END depths) survives from line to line.
 *
 * Variable references (":name", ":'name'", ":\"name\"", ":{?name}") are resolved through the
 * caller's lookup callback, which also does the quoting, so the scanner needs no connection.
 *
 * Life of a scanner: sql_scan_create once; for each line sql_scan_setup, sql_scan_next until
 * it reports incomplete or end of line, then sql_scan_finish; sql_scan_destroy at the end.
 */
#ifndef CLIENT_SUPPORT_SQLSCAN_H
#define CLIENT_SUPPORT_SQLSCAN_H

#include "qz_frontend.h"

#include "libzk-fe.h"

/* Why sql_scan_next stopped. */
typedef enum ScanOutcome
{
    SCAN_SEMICOLON = 0,  /* a complete statement is in the output buffer */
    SCAN_BACKSLASH = 1,  /* stopped just after a backslash that begins a command */
    SCAN_INCOMPLETE = 2, /* the line ended and more input is needed */
    SCAN_EOL = 3,        /* the line ended with text in the buffer and nothing open */
} ScanOutcome;

/*
 * What the next line's prompt should say: which construct is still open. The underlying
 * type is fixed so that a value from outside the list stays a value the prompt code can
 * answer for.
 */
typedef enum PromptKind : int
{
    PROMPT_READY = 0,
    PROMPT_CONTINUE = 1,
    PROMPT_COMMENT = 2,
    PROMPT_SINGLE_QUOTE = 3,
    PROMPT_DOUBLE_QUOTE = 4,
    PROMPT_DOLLAR_QUOTE = 5,
    PROMPT_PAREN = 6,
    PROMPT_COPY = 7,
} PromptKind;

/* How the lookup callback is to present a variable's value. */
typedef enum VariableQuoteKind
{
    VAR_QUOTE_PLAIN = 0,          /* the value as it is */
    VAR_QUOTE_SQL_LITERAL = 1,    /* a complete SQL string literal */
    VAR_QUOTE_SQL_IDENTIFIER = 2, /* a complete double-quoted SQL identifier */
    VAR_QUOTE_SHELL_ARG = 3,      /* one quoted argument of a shell command */
} VariableQuoteKind;

typedef struct SqlScanCallbacks
{
    /*
     * The value of the variable, presented as quote_kind asks, in memory of the client
     * memory family (the scanner frees it); null when the variable is not to be replaced.
     * passthrough is the value given to sql_scan_set_passthrough.
     */
    char *(*lookup_variable)(const char *name, VariableQuoteKind quote_kind, void *passthrough);
} SqlScanCallbacks;

typedef struct SqlScanState SqlScanState;

/* A new scanner in its initial state; callbacks must outlive it. */
SqlScanState *sql_scan_create(const SqlScanCallbacks *callbacks);
void sql_scan_destroy(SqlScanState *state);
void sql_scan_set_passthrough(SqlScanState *state, void *passthrough);

/*
 * Prepares to scan length bytes of line, which must stay valid until sql_scan_finish. The
 * encoding is the client encoding id; standard_strings tells whether a plain '...' string
 * treats backslashes literally (the server's standard_conforming_strings).
 */
void sql_scan_setup(SqlScanState *state, const char *line, int length, int encoding,
                    bool standard_strings);

/* Scans on, appending to output; *prompt receives the prompt kind for the next line. */
ScanOutcome sql_scan_next(SqlScanState *state, ZkTextBuffer *output, PromptKind *prompt);

/* Drops the current line (and any variable value being scanned); the lexical state stays. */
void sql_scan_finish(SqlScanState *state);

/* Forgets all lexical state: open quotes, comments, depths. */
void sql_scan_reset_state(SqlScanState *state);
/* Returns to the initial lexical state without touching the depths. */
void sql_scan_reselect_initial_state(SqlScanState *state);
/* True while a string, identifier, comment or dollar quote is open. */
bool sql_scan_in_quote(SqlScanState *state);

/*
 * Where the scan has got to in the current line: the line number within it (from 1) and the
 * byte offset of the end of the scanned text.
 */
void sql_scan_get_location(SqlScanState *state, int *line_number, int *offset);

#endif /* CLIENT_SUPPORT_SQLSCAN_H */
