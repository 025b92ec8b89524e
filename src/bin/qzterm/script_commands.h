/*
 * script_commands.h
 *    The commands that steer a script rather than a query: variables and environment
 *    variables, printing text, conditional blocks, running script files, the working
 *    directory, the shell, leaving, and restricted mode.
 */
#ifndef QZTERM_SCRIPT_COMMANDS_H
#define QZTERM_SCRIPT_COMMANDS_H

#include "qz_frontend.h"

#include "dispatch.h"

CommandOutcome cmd_set(SqlScanState *scan, bool active, const char *name,
                       ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                       CondStack *stack);
CommandOutcome cmd_unset(SqlScanState *scan, bool active, const char *name,
                         ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                         CondStack *stack);
CommandOutcome cmd_setenv(SqlScanState *scan, bool active, const char *name,
                          ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                          CondStack *stack);
CommandOutcome cmd_getenv(SqlScanState *scan, bool active, const char *name,
                          ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                          CondStack *stack);
/* \echo, \qecho and \warn. */
CommandOutcome cmd_echo(SqlScanState *scan, bool active, const char *name,
                        ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                        CondStack *stack);
CommandOutcome cmd_if(SqlScanState *scan, bool active, const char *name,
                      ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer, CondStack *stack);
CommandOutcome cmd_elif(SqlScanState *scan, bool active, const char *name,
                        ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                        CondStack *stack);
CommandOutcome cmd_else(SqlScanState *scan, bool active, const char *name,
                        ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                        CondStack *stack);
CommandOutcome cmd_endif(SqlScanState *scan, bool active, const char *name,
                         ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                         CondStack *stack);
/* \i, \include, \ir and \include_relative. */
CommandOutcome cmd_include(SqlScanState *scan, bool active, const char *name,
                           ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                           CondStack *stack);
CommandOutcome cmd_cd(SqlScanState *scan, bool active, const char *name,
                      ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer, CondStack *stack);
CommandOutcome cmd_shell(SqlScanState *scan, bool active, const char *name,
                         ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                         CondStack *stack);
CommandOutcome cmd_quit(SqlScanState *scan, bool active, const char *name,
                        ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                        CondStack *stack);
CommandOutcome cmd_restrict(SqlScanState *scan, bool active, const char *name,
                            ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                            CondStack *stack);
CommandOutcome cmd_unrestrict(SqlScanState *scan, bool active, const char *name,
                              ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer,
                              CondStack *stack);

/*
 * Runs a script file through the input loop (null: standard input; "-": standard input
 * named "<stdin>"); with relative, a relative name is taken from the directory of the
 * script being read. The input loop's status, or 1 when the file cannot be opened.
 */
int process_script_file(const char *file_name, bool relative);
/* Runs a command (null: an interactive shell); false when it could not run. */
bool run_shell_command(const char *command);

void save_branch_state(SqlScanState *scan, CondStack *stack, ZkTextBuffer *query_buffer);
void discard_branch_query_text(SqlScanState *scan, CondStack *stack, ZkTextBuffer *query_buffer);
bool evaluate_branch_expression(SqlScanState *scan, const char *name);

#endif /* QZTERM_SCRIPT_COMMANDS_H */
