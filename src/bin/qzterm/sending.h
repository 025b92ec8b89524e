/*
 * sending.h
 *    The doors through which statements reach the server: send_statement for what the user
 *    typed (with single-step confirmation, echo, the implicit transaction, the protective
 *    savepoint, timing and the clean-up of one-shot settings) and run_internal_query for
 *    the terminal's own queries. Also the output targets and small connection facts.
 */
#ifndef QZTERM_SENDING_H
#define QZTERM_SENDING_H

#include "qz_frontend.h"

#include <cstdio>

#include "client_support/print.h"
#include "libzk-fe.h"

bool send_statement(const char *query);
/* The result of a query of the terminal's own, or null (reported) when it failed. */
ZkResult *run_internal_query(const char *query);
bool describe_statement(const char *query, double *elapsed_msec);

/* True for statements that must not, or need not, run inside a transaction block. */
bool needs_no_implicit_begin(const char *query);
const char *skip_blanks_and_comments(const char *query);

void show_elapsed_time(double elapsed_msec);
void show_notifications(void);
void clear_extended_query_state(void);
int run_watch_iteration(const char *query, const PrintQueryOptions *options, FILE *output,
                        int min_rows);

/* Output targets: a file, "|command" for a pipe, or null/empty for standard output. */
bool set_query_output(const char *name);
bool open_output_target(const char *name, FILE **stream, bool *is_pipe);
void close_output_target(FILE *stream, bool is_pipe);

void log_server_notice(void *arg, const char *message);

bool server_uses_standard_strings(void);
bool superuser_session(void);
const char *effective_session_user(void);
/* A copy of the connection's current value of an option, or null. */
char *connection_option_value(const char *keyword);
bool is_connection_string(const char *text);

/* The savepoint that protects one statement when ON_ERROR_ROLLBACK asks for it. */
#define TEMPORARY_SAVEPOINT_NAME "qz_qzterm_temporary_savepoint"

#endif /* QZTERM_SENDING_H */
