/*
 * backslash_args.h
 *    Reading a backslash command of the terminal: its name, then one argument at a time in
 *    the way the command asks for, then the end of the command. The reader works on the
 *    statement scanner's own input (the same line, the same variable values being scanned,
 *    the same position), so that the statement scanner goes on where the command ended.
 *
 * Arguments know single quotes with escapes, double quotes, variable references in four
 * forms, backquoted shell commands and a whole-line mode. Variables come through the
 * statement scanner's lookup callback; its pass-through value, when there is one, is the
 * terminal's CondStack, which decides whether a backquoted command runs.
 */
#ifndef QZTERM_BACKSLASH_ARGS_H
#define QZTERM_BACKSLASH_ARGS_H

#include "qz_frontend.h"

#include "client_support/sqlscan.h"

/* How scan_command_argument reads one argument. */
typedef enum ArgumentKind
{
    arg_normal = 0,                   /* one word with quoting, escapes, variables, backquotes */
    arg_sql_identifier = 1,           /* as normal, then double quotes removed and the rest
                                       * lower-cased */
    arg_sql_identifier_keep_case = 2, /* as arg_sql_identifier without lower-casing */
    arg_file_or_pipe = 3,             /* as normal, but "|..." is the whole rest of the line */
    arg_whole_line = 4,               /* the rest of the line as typed, leading blanks dropped */
} ArgumentKind;

/* The command name, up to a blank or a backslash (possibly empty); caller frees. */
char *scan_command_name(SqlScanState *state);

/*
 * The next argument (caller frees), or null when none is left or it was bad. *quote_mark
 * (optional) receives the quote met while reading it: '\'', '`', '"' or ':' for a replaced
 * variable, 0 for none, so callers can tell a typed "-" from a quoted one. With
 * strip_semicolons, semicolons typed at the end are dropped (not quoted or substituted ones).
 */
char *scan_command_argument(SqlScanState *state, ArgumentKind kind, char *quote_mark,
                            bool strip_semicolons);

/* Ends the command, eating one following "\\" (which lets SQL follow on the same line). */
void scan_command_end(SqlScanState *state);

/* The statement scanner's parenthesis depth, which the conditional commands save and restore. */
int scanner_paren_depth(SqlScanState *state);
void set_scanner_paren_depth(SqlScanState *state, int depth);

/*
 * In place: removes the double quotes of an identifier argument ("" inside quotes stands for
 * one) and, with lower_case, lower-cases the single-byte characters outside quotes.
 */
void dequote_identifier_argument(char *text, bool lower_case, int encoding);

/* Writes text and a newline to standard error and ends the process with status 2. */
qz_noreturn void exit_with_message(const char *text);

/*
 * Called with the close result of each backquoted command (-1 when it could not start), so
 * that the terminal can publish it in its shell result variables. Null: nothing is published.
 */
extern void (*backquote_status_callback)(int wait_status);

#endif /* QZTERM_BACKSLASH_ARGS_H */
