/*
 * results.h
 *    Sending one statement in the way the send mode asks and showing every result it
 *    produces: row sets, command tags, COPY transfers, the \gset and \gexec treatments of
 *    the last result, the result variables, and the detection of a lost connection.
 */
#ifndef QZTERM_RESULTS_H
#define QZTERM_RESULTS_H

#include "qz_frontend.h"

#include <cstdio>

#include "client_support/print.h"
#include "libzk-fe.h"

/*
 * 1 success, 0 cancelled or fewer rows than min_rows (a watch loop ends), -1 failure.
 * savepoint_gone (optional) becomes true when a result's tag shows that the statement
 * itself committed, rolled back, made or released a savepoint. options and output, when
 * given, replace the settings' print options and query output.
 */
int execute_and_show_results(const char *query, double *elapsed_msec, bool *savepoint_gone,
                             bool watch_mode, int min_rows, const PrintQueryOptions *options,
                             FILE *output);

bool result_is_acceptable(const ZkResult *result, bool show_error);
/* False when the connection is gone; a non-interactive source ends the program (status 2). */
bool verify_connection(void);
void keep_error_or_free_result(ZkResult *result);
void drain_pending_results(void);

bool show_result(const ZkResult *result, bool last, const PrintQueryOptions *options,
                 FILE *output, FILE *status_output);
bool show_result_rows(const ZkResult *result, const PrintQueryOptions *options, FILE *output);
void show_command_tag(const ZkResult *result, FILE *status_output);

void publish_result_variables(const ZkResult *result, bool success);
void publish_shell_status(int wait_status);
void publish_pipeline_counters(void);

bool store_row_into_variables(const ZkResult *result);
bool run_result_cells(const ZkResult *result);

#endif /* QZTERM_RESULTS_H */
