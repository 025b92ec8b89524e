/*
 * results.cpp
 *    Result processing: sends one statement as the send mode asks and shows each result
 *    the server returns for it.
 *
 * Every result read is either shown and freed or kept as the last error (for
 * \errverbose); a cancelled statement drains the results still pending so the connection
 * is ready for the next one. The result variables describe the last result only.
 *
 * This client library has neither pipeline mode nor chunked fetching: the pipeline send
 * modes fail, and a FETCH_COUNT request is answered with the warning that chunked mode
 * could not be set, after which the result is fetched whole.
 */
#include "qz_frontend.h"

#include "results.h"

#include <chrono>
#include <cstring>

#include "client_support/cancel.h"
#include "common/logging.h"
#include "connection.h"
#include "copy.h"
#include "crosstab.h"
#include "port/wait_error.h"
#include "sending.h"
#include "settings.h"

static double
results_now_msec(void)
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 1e6;
}

static bool
status_is_acceptable(ZkResultStatus status)
{
    switch (status) {
    case ZKRES_EMPTY_QUERY:
    case ZKRES_COMMAND_OK:
    case ZKRES_TUPLES_OK:
    case ZKRES_COPY_OUT:
    case ZKRES_COPY_IN:
    case ZKRES_PIPELINE_SYNC:
    case ZKRES_TUPLES_CHUNK:
        return true;
    default:
        return false;
    }
}

static bool
status_is_error(ZkResultStatus status)
{
    return status == ZKRES_BAD_RESPONSE || status == ZKRES_NONFATAL_ERROR ||
           status == ZKRES_FATAL_ERROR || status == ZKRES_PIPELINE_ABORTED;
}

bool
result_is_acceptable(const ZkResult *result, bool show_error)
{
    ZkResultStatus status = ZKresultStatus(result);
    if (result != nullptr && status_is_acceptable(status))
        return true;
    if (show_error) {
        const char *message = ZKconnErrorText(terminal_settings.connection);
        if (message != nullptr && message[0] != '\0')
            fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "%s", message);
        verify_connection();
    }
    if (result != nullptr && !status_is_error(status))
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("unexpected ZKresultStatus: %d"),
                       (int) status);
    return false;
}

bool
verify_connection(void)
{
    ZkConn *connection = terminal_settings.connection;
    /* Lost earlier, and already reported then. */
    if (connection == nullptr)
        return false;
    if (ZKconnStatus(connection) != ZK_CONNECTION_BAD)
        return true;

    if (!terminal_settings.source_is_interactive) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("connection to server was lost"));
        exit(2);
    }

    fputs(_("The connection to the server was lost. Attempting reset: "), stderr);
    ZKresetConnection(connection);
    terminal_settings.piped_commands = 0;
    terminal_settings.piped_syncs = 0;
    terminal_settings.available_results = 0;
    terminal_settings.requested_results = 0;

    if (ZKconnStatus(connection) == ZK_CONNECTION_BAD) {
        fputs(_("Failed.\n"), stderr);
        if (terminal_settings.dead_connection != nullptr)
            ZKcloseConnection(terminal_settings.dead_connection);
        terminal_settings.dead_connection = connection;
        terminal_settings.connection = nullptr;
        reset_cancel_connection();
        clear_connection_variables();
        return false;
    }
    fputs(_("Succeeded.\n"), stderr);
    publish_connection_variables();
    show_connection_banner(false);
    return true;
}

void
keep_error_or_free_result(ZkResult *result)
{
    ZkResultStatus status = ZKresultStatus(result);
    if (result != nullptr && (status == ZKRES_NONFATAL_ERROR || status == ZKRES_FATAL_ERROR)) {
        ZKfreeResult(terminal_settings.last_error_result);
        terminal_settings.last_error_result = result;
    } else {
        ZKfreeResult(result);
    }
}

void
drain_pending_results(void)
{
    ZkResult *result;
    while ((result = ZKgetResult(terminal_settings.connection)) != nullptr)
        keep_error_or_free_result(result);
}

static void
set_variable_text(const char *name, const char *value)
{
    assign_variable(terminal_settings.variables, name, value);
}

static void
set_variable_number(const char *name, long long value)
{
    char text[32];
    qz_snprintf(text, sizeof(text), "%lld", value);
    set_variable_text(name, text);
}

void
publish_result_variables(const ZkResult *result, bool success)
{
    if (success) {
        const char *rows = ZKaffectedRows(result);
        set_variable_text("ERROR", "false");
        set_variable_text("SQLSTATE", "00000");
        set_variable_text("ROW_COUNT", rows != nullptr && rows[0] != '\0' ? rows : "0");
        return;
    }
    const char *code = ZKresultErrorField(result, ZK_DIAG_SQLSTATE);
    const char *message = ZKresultErrorField(result, ZK_DIAG_MESSAGE_PRIMARY);
    set_variable_text("ERROR", "true");
    set_variable_text("SQLSTATE", code != nullptr ? code : "");
    set_variable_text("ROW_COUNT", "0");
    set_variable_text("LAST_ERROR_SQLSTATE", code != nullptr ? code : "");
    set_variable_text("LAST_ERROR_MESSAGE", message != nullptr ? message : "");
}

void
publish_shell_status(int wait_status)
{
    set_variable_text("SHELL_ERROR", wait_status != 0 ? "true" : "false");
    set_variable_number("SHELL_EXIT_CODE", wait_result_to_exit_code(wait_status));
}

void
publish_pipeline_counters(void)
{
    set_variable_number("PIPELINE_SYNC_COUNT", terminal_settings.piped_syncs);
    set_variable_number("PIPELINE_COMMAND_COUNT", terminal_settings.piped_commands);
    set_variable_number("PIPELINE_RESULT_COUNT", terminal_settings.available_results);
}

bool
show_result_rows(const ZkResult *result, const PrintQueryOptions *options, FILE *output)
{
    if (options == nullptr)
        options = &terminal_settings.print_options;
    if (output == nullptr)
        output = terminal_settings.query_output;
    print_query_result(result, options, output, false, terminal_settings.log_file);
    fflush(output);
    if (ferror(output)) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not print result table: %m"));
        return false;
    }
    return true;
}

void
show_command_tag(const ZkResult *result, FILE *status_output)
{
    const char *tag = ZKcommandTag(result);
    if (ZKresultStatus(result) == ZKRES_TUPLES_OK && strncmp(tag, "INSERT", 6) != 0 &&
        strncmp(tag, "UPDATE", 6) != 0 && strncmp(tag, "DELETE", 6) != 0 &&
        strncmp(tag, "MERGE", 5) != 0)
        return;

    if (!terminal_settings.quiet) {
        FILE *output = status_output != nullptr ? status_output : terminal_settings.query_output;
        if (terminal_settings.print_options.table.format == PRINT_HTML) {
            fputs("<p>", output);
            print_html_escaped(tag, output);
            fputs("</p>\n", output);
        } else {
            qz_fprintf(output, "%s\n", tag);
        }
        fflush(output);
    }
    if (terminal_settings.log_file != nullptr)
        qz_fprintf(terminal_settings.log_file, "%s\n", tag);

    char oid[16];
    qz_snprintf(oid, sizeof(oid), "%u", ZKinsertedOid(result));
    set_variable_text("LASTOID", oid);
}

bool
store_row_into_variables(const ZkResult *result)
{
    int rows = ZKrowCount(result);
    if (rows == 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("no rows returned for \\gset"));
        return false;
    }
    if (rows > 1) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("more than one row returned for \\gset"));
        return false;
    }
    VariableTable variables = terminal_settings.variables;
    for (int column = 0; column < ZKcolumnCount(result); column++) {
        char *name = psprintf("%s%s", terminal_settings.gset_prefix,
                              ZKcolumnName(result, column));
        bool ok = true;
        if (variable_is_hooked(variables, name))
            fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                           _("attempt to \\gset into specially treated variable \"%s\" ignored"),
                           name);
        else if (ZKcellIsNull(result, 0, column))
            ok = drop_variable(variables, name);
        else
            ok = assign_variable(variables, name, ZKcellText(result, 0, column));
        fe_free(name);
        if (!ok)
            return false;
    }
    return true;
}

bool
run_result_cells(const ZkResult *result)
{
    bool success = true;
    /* The statements run here must not themselves be run cell by cell. */
    terminal_settings.gexec_flag = false;
    for (int row = 0; row < ZKrowCount(result); row++) {
        for (int column = 0; column < ZKcolumnCount(result); column++) {
            if (ZKcellIsNull(result, row, column))
                continue;
            if (cancel_pressed)
                goto done;
            const char *query = ZKcellText(result, row, column);
            if (terminal_settings.echo == ECHO_ALL && !terminal_settings.single_step) {
                qz_printf("%s\n", query);
                fflush(stdout);
            }
            if (!send_statement(query)) {
                success = false;
                if (terminal_settings.on_error_stop)
                    goto done;
            }
        }
    }
done:
    terminal_settings.gexec_flag = true;
    return success;
}

bool
show_result(const ZkResult *result, bool last, const PrintQueryOptions *options, FILE *output,
            FILE *status_output)
{
    bool show_all = terminal_settings.show_all_results;
    ZkResultStatus status = ZKresultStatus(result);
    switch (status) {
    case ZKRES_TUPLES_OK: {
        bool success = true;
        if (last && terminal_settings.gset_prefix != nullptr)
            success = store_row_into_variables(result);
        else if (last && terminal_settings.gexec_flag)
            success = run_result_cells(result);
        else if (last && terminal_settings.crosstab_flag)
            success = show_crosstab(result);
        else if (last || show_all)
            success = show_result_rows(result, options, output);
        if (last || show_all)
            show_command_tag(result, status_output);
        return success;
    }
    case ZKRES_COMMAND_OK:
        if (last || show_all)
            show_command_tag(result, status_output);
        return true;
    case ZKRES_EMPTY_QUERY:
    case ZKRES_COPY_IN:
    case ZKRES_COPY_OUT:
        return true;
    case ZKRES_BAD_RESPONSE:
    case ZKRES_NONFATAL_ERROR:
    case ZKRES_FATAL_ERROR:
    case ZKRES_PIPELINE_ABORTED:
        return false;
    default:
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("unexpected ZKresultStatus: %d"),
                       (int) status);
        return false;
    }
}

/* Sends the statement as the send mode asks; false when it could not be sent. */
static bool
send_by_mode(ZkConn *connection, const char *query)
{
    TerminalSettings &settings = terminal_settings;
    const char *const *params = settings.bind_params;
    switch (settings.send_mode) {
    case send_plain:
        return ZKsendQueryText(connection, query) != 0;
    case send_close_prepared:
        return ZKsendClosePrepared(connection, settings.statement_name) != 0;
    case send_parse:
        return ZKsendPrepare(connection, settings.statement_name, query, 0, nullptr) != 0;
    case send_bind_params:
        return ZKsendQueryWithParams(connection, query, settings.bind_param_count, nullptr,
                                     params, nullptr, nullptr, 0) != 0;
    case send_bind_named:
        return ZKsendPreparedQuery(connection, settings.statement_name,
                                   settings.bind_param_count, params, nullptr, nullptr, 0) != 0;
    default:
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("pipeline mode is not supported by this build"));
        return false;
    }
}

/*
 * Runs the COPY transfer that result announces; returns the result that replaces it, and
 * clears *success on failure.
 */
static ZkResult *
run_copy_transfer(ZkResult *result, bool watch_mode, FILE *output, FILE **g_stream,
                  bool *g_is_pipe, bool *success)
{
    ZkConn *connection = terminal_settings.connection;
    ZkResult *final_result = nullptr;
    set_cancel_connection(connection);
    if (ZKresultStatus(result) == ZKRES_COPY_OUT) {
        FILE *stream;
        if (watch_mode)
            stream = output != nullptr ? output : terminal_settings.query_output;
        else if (terminal_settings.copy_stream != nullptr)
            stream = terminal_settings.copy_stream;
        else if (terminal_settings.g_output_target != nullptr) {
            if (*g_stream == nullptr &&
                !open_output_target(terminal_settings.g_output_target, g_stream, g_is_pipe)) {
                *g_stream = nullptr;
                *success = false;
            }
            stream = *g_stream;
        } else
            stream = terminal_settings.query_output;
        *success = copy_result_to_stream(connection, stream, &final_result) && stream != nullptr &&
                   *success;
        /* A COPY to the query output prints no status line there. */
        if (stream == terminal_settings.query_output && final_result != nullptr &&
            ZKresultStatus(final_result) == ZKRES_COMMAND_OK) {
            ZKfreeResult(final_result);
            final_result = nullptr;
        }
    } else {
        FILE *stream = terminal_settings.copy_stream != nullptr ? terminal_settings.copy_stream
                                                                : terminal_settings.current_source;
        *success = copy_stream_to_server(connection, stream, ZKresultIsBinary(result) != 0,
                                         &final_result) &&
                   *success;
    }
    reset_cancel_connection();
    if (final_result == nullptr)
        return result;
    ZKfreeResult(result);
    return final_result;
}

int
execute_and_show_results(const char *query, double *elapsed_msec, bool *savepoint_gone,
                         bool watch_mode, int min_rows, const PrintQueryOptions *options,
                         FILE *output)
{
    ZkConn *connection = terminal_settings.connection;
    bool timing = terminal_settings.timing;
    double start = timing ? results_now_msec() : 0;

    if (!send_by_mode(connection, query)) {
        const char *message = ZKconnErrorText(connection);
        if (message != nullptr && message[0] != '\0')
            fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "%s", message);
        verify_connection();
        publish_pipeline_counters();
        return -1;
    }

    if (terminal_settings.fetch_count > 0 && terminal_settings.show_all_results &&
        !terminal_settings.crosstab_flag && !terminal_settings.gexec_flag &&
        terminal_settings.gset_prefix == nullptr && !watch_mode)
        fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                       _("fetching results in chunked mode failed"));
    if (watch_mode && cancel_pressed) {
        drain_pending_results();
        return 0;
    }

    ZkResult *result = ZKgetResult(connection);
    bool return_early = min_rows > 0 && ZKresultStatus(result) == ZKRES_TUPLES_OK &&
                        ZKrowCount(result) < min_rows;

    bool success = true;
    FILE *g_stream = nullptr;
    bool g_is_pipe = false;
    while (result != nullptr) {
        ZkResultStatus status = ZKresultStatus(result);
        if (!status_is_acceptable(status)) {
            const char *message = ZKresultErrorText(result);
            if (message[0] != '\0')
                fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "%s", message);
            verify_connection();
            if (!watch_mode)
                publish_result_variables(result, false);
            keep_error_or_free_result(result);
            success = false;
            if (terminal_settings.connection == nullptr)
                break;
            result = status == ZKRES_COPY_BOTH ? nullptr : ZKgetResult(connection);
            if (timing)
                *elapsed_msec = results_now_msec() - start;
            continue;
        }

        if (savepoint_gone != nullptr && !*savepoint_gone) {
            const char *tag = ZKcommandTag(result);
            *savepoint_gone = strcmp(tag, "COMMIT") == 0 || strcmp(tag, "SAVEPOINT") == 0 ||
                              strcmp(tag, "RELEASE") == 0 || strcmp(tag, "ROLLBACK") == 0;
        }

        if (status == ZKRES_COPY_IN || status == ZKRES_COPY_OUT)
            result = run_copy_transfer(result, watch_mode, output, &g_stream, &g_is_pipe,
                                       &success);

        ZkResult *next = ZKgetResult(connection);
        bool last = next == nullptr;
        if (timing)
            *elapsed_msec = results_now_msec() - start;

        if (ZKresultStatus(result) == ZKRES_TUPLES_OK &&
            terminal_settings.g_output_target != nullptr && g_stream == nullptr &&
            !open_output_target(terminal_settings.g_output_target, &g_stream, &g_is_pipe)) {
            g_stream = nullptr;
            success = false;
        }
        if (success)
            success = show_result(result, last, options, g_stream != nullptr ? g_stream : output,
                                  output);
        if (last && !watch_mode)
            publish_result_variables(result, success);

        keep_error_or_free_result(result);
        result = next;
        if (cancel_pressed) {
            keep_error_or_free_result(result);
            drain_pending_results();
            break;
        }
    }

    if (g_stream != nullptr && g_stream != stdout)
        close_output_target(g_stream, g_is_pipe);
    publish_pipeline_counters();

    if (!verify_connection())
        return -1;
    if (cancel_pressed || return_early)
        return 0;
    return success ? 1 : -1;
}
