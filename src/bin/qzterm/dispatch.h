/*
 * dispatch.h
 *    Backslash commands: reading a command's name from the statement scanner, finding and
 *    running its handler, and telling the input loop what to do next. Also the argument
 *    routines that many handlers share, and the restricted mode in which only
 *    \unrestrict is allowed.
 */
#ifndef QZTERM_DISPATCH_H
#define QZTERM_DISPATCH_H

#include "qz_frontend.h"

#include "client_support/conditional.h"
#include "client_support/sqlscan.h"
#include "help.h"
#include "libzk-fe.h"

/* What the input loop does after a backslash command. */
enum CommandOutcome : int32_t
{
    outcome_unknown = 0,   /* the name is no command */
    outcome_send = 1,      /* send the query buffer now */
    outcome_skip_line = 2, /* done; go on with the rest of the line */
    outcome_terminate = 3, /* stop reading this input source */
    outcome_new_edit = 4,  /* the query buffer holds edited text to scan again */
    outcome_error = 5,
};

/*
 * Every handler: active tells whether the innermost \if branch is taken (an inactive
 * handler only reads its arguments); name is the command as typed; either buffer may be
 * null for a command given on the command line.
 */
typedef CommandOutcome (*CommandHandler)(SqlScanState *scan, bool active, const char *name,
                                         ZkTextBuffer *query_buffer,
                                         ZkTextBuffer *previous_buffer, CondStack *stack);

/* Runs the command whose backslash the scanner stopped at; never outcome_unknown. */
CommandOutcome run_backslash_command(SqlScanState *scan, CondStack *stack,
                                     ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer);
CommandOutcome dispatch_backslash_command(const char *name, SqlScanState *scan, CondStack *stack,
                                          ZkTextBuffer *query_buffer,
                                          ZkTextBuffer *previous_buffer);

void discard_arguments(SqlScanState *scan);
void discard_file_pipe_argument(SqlScanState *scan);
void discard_whole_line_argument(SqlScanState *scan);
/* All remaining normal arguments joined by single blanks (empty when none). */
ZkTextBuffer *gather_argument_text(SqlScanState *scan);
void discard_argument_text(SqlScanState *scan);
bool names_conditional_command(const char *name);

/* The current settings that the backslash-command help shows. */
BackslashHelpSettings current_help_settings(void);

/* Restricted mode: on while restricted_key is set (a private copy). */
extern bool restricted_mode;
extern char *restricted_key;

#endif /* QZTERM_DISPATCH_H */
