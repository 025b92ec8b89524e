/*
 * sending.cpp
 *    Statement sending and transaction control of the terminal.
 *
 * send_statement is the only way a statement the user typed reaches the server. Around
 * the execution (results.cpp) it applies AUTOCOMMIT off (an implicit BEGIN), protects the
 * statement with a savepoint when ON_ERROR_ROLLBACK asks for it, and reports timing.
 *
 * Invariant: whatever path send_statement takes, it ends by clearing every one-shot
 * setting the \g family left for this statement, so none leaks into the next one.
 */
#include "qz_frontend.h"

#include "sending.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "client_support/cancel.h"
#include "common/logging.h"
#include "port/qz_strings.h"
#include "results.h"
#include "settings.h"

/* The high-resolution counter, in milliseconds from whole nanoseconds. */
static double
sending_now_msec(void)
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 1e6;
}

static void
write_query_banner(FILE *stream, const char *query)
{
    qz_fprintf(stream, "/******** QUERY *********/\n%s\n/************************/\n\n", query);
    fflush(stream);
}

/*
 * Asks the user to confirm one statement in single-step mode; false when it is to be
 * skipped.
 */
static bool
confirm_single_step(const char *query)
{
    fflush(stderr);
    qz_printf(_("/**(Single step mode: verify command)******************************************/\n"
                "%s\n"
                "/**(press return to proceed or enter x and return to cancel)*******************/\n"),
              query);
    fflush(stdout);
    char answer[3];
    if (fgets(answer, sizeof(answer), stdin) != nullptr && answer[0] == 'x')
        return false;
    return !cancel_pressed;
}

/* Runs one transaction-control statement of the terminal's own; false (reported) on failure. */
static bool
run_transaction_control(const char *statement)
{
    ZkResult *result = ZKrunQuery(terminal_settings.connection, statement);
    bool ok = ZKresultStatus(result) == ZKRES_COMMAND_OK && result != nullptr;
    if (!ok)
        fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "%s",
                       ZKconnErrorText(terminal_settings.connection));
    keep_error_or_free_result(result);
    return ok;
}

/* Clears the one-shot settings of the \g family; runs after every statement. */
static void
clear_one_shot_settings(void)
{
    reset_cancel_connection();
    fe_free(terminal_settings.g_output_target);
    terminal_settings.g_output_target = nullptr;
    if (terminal_settings.saved_print_options != nullptr) {
        terminal_settings.print_options = *terminal_settings.saved_print_options;
        fe_free(terminal_settings.saved_print_options);
        terminal_settings.saved_print_options = nullptr;
    }
    clear_extended_query_state();
    fe_free(terminal_settings.gset_prefix);
    terminal_settings.gset_prefix = nullptr;
    terminal_settings.gdesc_flag = false;
    terminal_settings.gexec_flag = false;
    terminal_settings.crosstab_flag = false;
    for (char *&argument : terminal_settings.crosstab_args) {
        fe_free(argument);
        argument = nullptr;
    }
}

/*
 * Ends the protective savepoint according to where the transaction stands now; false
 * when that failed.
 */
static bool
end_temporary_savepoint(bool savepoint_gone)
{
    ZkConn *connection = terminal_settings.connection;
    ZkTransactionStatusType status = ZKtransactionState(connection);
    switch (status) {
    case ZK_TRANS_INERROR:
        return run_transaction_control("ROLLBACK TO " TEMPORARY_SAVEPOINT_NAME);
    case ZK_TRANS_IDLE:
        /* The statement ended the transaction, and the savepoint with it. */
        return true;
    case ZK_TRANS_INTRANS:
        if (savepoint_gone)
            return true;
        return run_transaction_control("RELEASE " TEMPORARY_SAVEPOINT_NAME);
    case ZK_TRANS_UNKNOWN:
        if (ZKconnStatus(connection) == ZK_CONNECTION_BAD)
            return false;
        [[fallthrough]];
    default:
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("unexpected transaction status (%d)"),
                       (int) status);
        return false;
    }
}

/* Follows a change of the client encoding that the statement made. */
static void
follow_client_encoding(void)
{
    int encoding = ZKconnClientEncoding(terminal_settings.connection);
    if (encoding < 0 || encoding == terminal_settings.encoding)
        return;
    terminal_settings.encoding = encoding;
    terminal_settings.print_options.table.encoding = encoding;
    assign_variable(terminal_settings.variables, "ENCODING", ZKencodingName(encoding));
}

static bool
send_statement_inner(const char *query)
{
    ZkConn *connection = terminal_settings.connection;
    if (connection == nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("You are currently not connected to a database."));
        return false;
    }

    if (terminal_settings.single_step) {
        if (!confirm_single_step(query))
            return false;
    } else if (terminal_settings.echo == ECHO_QUERIES) {
        qz_printf("%s\n", query);
        fflush(stdout);
    }

    if (terminal_settings.log_file != nullptr) {
        qz_fprintf(terminal_settings.log_file,
                   _("/******** QUERY *********/\n%s\n/************************/\n\n"), query);
        fflush(terminal_settings.log_file);
    }

    set_cancel_connection(connection);

    ZkTransactionStatusType status = ZKtransactionState(connection);
    if (status == ZK_TRANS_IDLE && !terminal_settings.autocommit &&
        !needs_no_implicit_begin(query)) {
        if (!run_transaction_control("BEGIN"))
            return false;
        status = ZKtransactionState(connection);
    }

    bool savepoint_made = false;
    OnErrorRollbackMode rollback = terminal_settings.on_error_rollback;
    if (status == ZK_TRANS_INTRANS && rollback != ON_ERROR_ROLLBACK_OFF &&
        (terminal_settings.source_is_interactive || rollback == ON_ERROR_ROLLBACK_ON)) {
        if (!run_transaction_control("SAVEPOINT " TEMPORARY_SAVEPOINT_NAME))
            return false;
        savepoint_made = true;
    }

    double elapsed_msec = 0;
    bool savepoint_gone = false;
    bool success;
    if (terminal_settings.gdesc_flag)
        success = describe_statement(query, &elapsed_msec);
    else
        success = execute_and_show_results(query, &elapsed_msec, &savepoint_gone, false, 0,
                                           nullptr, nullptr) > 0;

    if (!success && terminal_settings.echo == ECHO_ERRORS)
        fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, _("STATEMENT:  %s"), query);

    /* The statement may have lost the connection; verify_connection has dealt with that. */
    if (terminal_settings.connection == nullptr)
        return false;

    if (savepoint_made && !end_temporary_savepoint(savepoint_gone))
        return false;

    if (terminal_settings.timing)
        show_elapsed_time(elapsed_msec);
    follow_client_encoding();
    show_notifications();
    return success;
}

bool
send_statement(const char *query)
{
    bool success = send_statement_inner(query);
    clear_one_shot_settings();
    return success;
}

ZkResult *
run_internal_query(const char *query)
{
    ZkConn *connection = terminal_settings.connection;
    if (connection == nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("You are currently not connected to a database."));
        return nullptr;
    }

    if (terminal_settings.echo_hidden != ECHO_HIDDEN_OFF) {
        write_query_banner(stdout, query);
        if (terminal_settings.log_file != nullptr)
            write_query_banner(terminal_settings.log_file, query);
        if (terminal_settings.echo_hidden == ECHO_HIDDEN_NOEXEC)
            return nullptr;
    }

    set_cancel_connection(connection);
    ZkResult *result = ZKrunQuery(connection, query);
    reset_cancel_connection();

    if (!result_is_acceptable(result, true)) {
        keep_error_or_free_result(result);
        return nullptr;
    }
    return result;
}

/* Builds the query that shows the described columns' names and types. */
static bool
build_describe_query(ZkConn *connection, const ZkResult *description, ZkTextBuffer *query)
{
    ZKbufferPrintf(query,
                   "SELECT name AS \"%s\", qz_catalog.format_type(tp, tpm) AS \"%s\"\n"
                   "FROM (VALUES ",
                   _("Column"), _("Type"));
    int columns = ZKcolumnCount(description);
    for (int column = 0; column < columns; column++) {
        const char *name = ZKcolumnName(description, column);
        char *literal = ZKquoteLiteral(connection, name, strlen(name));
        if (literal == nullptr) {
            fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "%s", ZKconnErrorText(connection));
            return false;
        }
        ZKbufferAppendPrintf(query, "%s(%s, '%u'::qz_catalog.oid, %d)", column > 0 ? "," : "",
                             literal, ZKcolumnType(description, column),
                             ZKcolumnTypeModifier(description, column));
        ZKfreeMemory(literal);
    }
    ZKbufferAppendText(query, ") s(name, tp, tpm)");
    return !ZKbufferBroken(query);
}

bool
describe_statement(const char *query, double *elapsed_msec)
{
    ZkConn *connection = terminal_settings.connection;
    double start = terminal_settings.timing ? sending_now_msec() : 0;

    ZkResult *prepared = ZKprepareStatement(connection, "", query, 0, nullptr);
    if (ZKresultStatus(prepared) != ZKRES_COMMAND_OK || prepared == nullptr) {
        fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "%s", ZKconnErrorText(connection));
        publish_result_variables(prepared, false);
        keep_error_or_free_result(prepared);
        return false;
    }
    ZKfreeResult(prepared);

    ZkResult *result = ZKdescribePrepared(connection, "");
    bool success =
        result_is_acceptable(result, true) && ZKresultStatus(result) == ZKRES_COMMAND_OK;
    if (success && ZKcolumnCount(result) == 0) {
        qz_fprintf(terminal_settings.query_output,
                   _("The command has no result, or the result has no columns.\n"));
    } else if (success) {
        ZkTextBuffer *text = ZKbufferCreate();
        success = build_describe_query(connection, result, text);
        if (success) {
            ZkResult *listing = ZKrunQuery(connection, text->data);
            success = result_is_acceptable(listing, true);
            if (terminal_settings.timing)
                *elapsed_msec += sending_now_msec() - start;
            if (success)
                success = show_result(listing, true, nullptr, nullptr, nullptr);
            keep_error_or_free_result(result);
            result = listing;
        }
        ZKbufferDestroy(text);
    }
    publish_result_variables(result, success);
    keep_error_or_free_result(result);
    return success;
}

/* The length of the run of ASCII letters at text. */
static int
word_length(const char *text)
{
    int length = 0;
    while ((text[length] >= 'a' && text[length] <= 'z') ||
           (text[length] >= 'A' && text[length] <= 'Z'))
        length++;
    return length;
}

/* Moves *text past the current word and any blanks or comments after it. */
static void
next_word(const char **text, int *length)
{
    *text = skip_blanks_and_comments(*text + *length);
    *length = word_length(*text);
}

static bool
word_is(const char *text, int length, const char *word)
{
    return length == (int) strlen(word) && qz_strncasecmp(text, word, length) == 0;
}

const char *
skip_blanks_and_comments(const char *query)
{
    int encoding = terminal_settings.encoding;
    int comment_depth = 0;
    const char *p = query;
    while (*p != '\0') {
        if (comment_depth == 0 && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' ||
                                   *p == '\f' || *p == '\v')) {
            p++;
        } else if (p[0] == '/' && p[1] == '*') {
            comment_depth++;
            p += 2;
        } else if (comment_depth > 0 && p[0] == '*' && p[1] == '/') {
            comment_depth--;
            p += 2;
        } else if (comment_depth == 0 && p[0] == '-' && p[1] == '-') {
            p += 2;
            while (*p != '\0' && *p != '\n')
                p += ZKcharLengthBounded(p, encoding);
            if (*p == '\n')
                p++;
        } else if (comment_depth > 0) {
            p += ZKcharLengthBounded(p, encoding);
        } else {
            break;
        }
    }
    return p;
}

bool
needs_no_implicit_begin(const char *query)
{
    const char *word = skip_blanks_and_comments(query);
    int length = word_length(word);
    if (length == 0)
        return false;

    for (const char *alone : {"abort", "begin", "start", "commit", "end", "rollback", "vacuum"})
        if (word_is(word, length, alone))
            return true;

    if (word_is(word, length, "prepare")) {
        next_word(&word, &length);
        return word_is(word, length, "transaction");
    }
    if (word_is(word, length, "alter")) {
        next_word(&word, &length);
        return word_is(word, length, "system");
    }
    if (word_is(word, length, "cluster")) {
        next_word(&word, &length);
        return length == 0;
    }
    if (word_is(word, length, "discard")) {
        next_word(&word, &length);
        return word_is(word, length, "all");
    }
    if (word_is(word, length, "create")) {
        next_word(&word, &length);
        if (word_is(word, length, "database") || word_is(word, length, "tablespace"))
            return true;
        if (word_is(word, length, "unique"))
            next_word(&word, &length);
        if (!word_is(word, length, "index"))
            return false;
        next_word(&word, &length);
        return word_is(word, length, "concurrently");
    }
    if (word_is(word, length, "drop") || word_is(word, length, "reindex")) {
        next_word(&word, &length);
        if (word_is(word, length, "database") || word_is(word, length, "system") ||
            word_is(word, length, "tablespace"))
            return true;
        if (word_is(word, length, "index") || word_is(word, length, "table")) {
            next_word(&word, &length);
            if (word_is(word, length, "concurrently"))
                return true;
            if (word_is(word, length, "index")) {
                next_word(&word, &length);
                return word_is(word, length, "concurrently");
            }
        }
        return false;
    }
    return false;
}

void
show_elapsed_time(double elapsed_msec)
{
    if (elapsed_msec < 1000) {
        qz_printf(_("Time: %.3f ms\n"), elapsed_msec);
        return;
    }
    double seconds = elapsed_msec / 1000.0;
    double minutes = floor(seconds / 60.0);
    seconds -= 60.0 * minutes;
    if (minutes < 60) {
        qz_printf(_("Time: %.3f ms (%02d:%06.3f)\n"), elapsed_msec, (int) minutes, seconds);
        return;
    }
    double hours = floor(minutes / 60.0);
    minutes -= 60.0 * hours;
    if (hours < 24) {
        qz_printf(_("Time: %.3f ms (%02d:%02d:%06.3f)\n"), elapsed_msec, (int) hours,
                  (int) minutes, seconds);
        return;
    }
    double days = floor(hours / 24.0);
    hours -= 24.0 * days;
    qz_printf(_("Time: %.3f ms (%.0f d %02d:%02d:%06.3f)\n"), elapsed_msec, days, (int) hours,
              (int) minutes, seconds);
}

void
show_notifications(void)
{
    ZkConn *connection = terminal_settings.connection;
    FILE *output = terminal_settings.query_output;
    ZKreadInput(connection);
    ZkNotification *notification;
    while ((notification = ZKnextNotification(connection)) != nullptr) {
        if (notification->payload != nullptr && notification->payload[0] != '\0')
            qz_fprintf(output,
                       _("Asynchronous notification \"%s\" with payload \"%s\" received from "
                         "server process with PID %d.\n"),
                       notification->channel, notification->payload, notification->sender_pid);
        else
            qz_fprintf(output,
                       _("Asynchronous notification \"%s\" received from server process with "
                         "PID %d.\n"),
                       notification->channel, notification->sender_pid);
        fflush(output);
        ZKfreeMemory(notification);
        ZKreadInput(connection);
    }
}

void
clear_extended_query_state(void)
{
    for (int i = 0; i < terminal_settings.bind_param_count; i++)
        fe_free(terminal_settings.bind_params[i]);
    fe_free(terminal_settings.bind_params);
    terminal_settings.bind_params = nullptr;
    terminal_settings.bind_param_count = 0;
    fe_free(terminal_settings.statement_name);
    terminal_settings.statement_name = nullptr;
    terminal_settings.send_mode = send_plain;
}

int
run_watch_iteration(const char *query, const PrintQueryOptions *options, FILE *output,
                    int min_rows)
{
    if (terminal_settings.connection == nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("You are currently not connected to a database."));
        return 0;
    }
    double elapsed_msec = 0;
    set_cancel_connection(terminal_settings.connection);
    int result =
        execute_and_show_results(query, &elapsed_msec, nullptr, true, min_rows, options, output);
    reset_cancel_connection();
    if (terminal_settings.timing)
        show_elapsed_time(elapsed_msec);
    return result;
}

bool
open_output_target(const char *name, FILE **stream, bool *is_pipe)
{
    if (name == nullptr || name[0] == '\0') {
        *stream = stdout;
        *is_pipe = false;
        return true;
    }
    if (name[0] == '|') {
        fflush(nullptr);
        *stream = popen(name + 1, "w");
        *is_pipe = true;
    } else {
        *stream = fopen(name, "w");
        *is_pipe = false;
    }
    if (*stream == nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "%s: %m", name);
        return false;
    }
    return true;
}

void
close_output_target(FILE *stream, bool is_pipe)
{
    if (is_pipe) {
        int status = pclose(stream);
        publish_shell_status(status);
    } else {
        fclose(stream);
    }
}

bool
set_query_output(const char *name)
{
    FILE *stream;
    bool is_pipe;
    if (!open_output_target(name, &stream, &is_pipe))
        return false;

    FILE *previous = terminal_settings.query_output;
    if (previous != nullptr && previous != stdout && previous != stderr)
        close_output_target(previous, terminal_settings.query_output_is_pipe);
    terminal_settings.query_output = stream;
    terminal_settings.query_output_is_pipe = is_pipe;
    set_broken_pipe_trap_state(is_pipe);
    return true;
}

void
log_server_notice(void *arg, const char *message)
{
    (void) arg;
    fe_log_message(QZ_LOG_INFO, QZ_LOG_PRIMARY, "%s", message);
}

bool
server_uses_standard_strings(void)
{
    const char *value = ZKserverParameter(terminal_settings.connection,
                                          "standard_conforming_strings");
    return value != nullptr && strcmp(value, "on") == 0;
}

bool
superuser_session(void)
{
    const char *value = ZKserverParameter(terminal_settings.connection, "is_superuser");
    return value != nullptr && strcmp(value, "on") == 0;
}

const char *
effective_session_user(void)
{
    ZkConn *connection = terminal_settings.connection;
    if (connection == nullptr)
        return nullptr;
    const char *value = ZKserverParameter(connection, "session_authorization");
    return value != nullptr ? value : ZKconnUser(connection);
}

char *
connection_option_value(const char *keyword)
{
    ZkConnOption *options = ZKconnOptionList(terminal_settings.connection);
    if (options == nullptr)
        return nullptr;
    char *value = nullptr;
    for (const ZkConnOption *option = options; option->keyword != nullptr; option++) {
        if (strcmp(option->keyword, keyword) == 0) {
            if (option->val != nullptr)
                value = fe_strdup(option->val);
            break;
        }
    }
    ZKfreeOptionList(options);
    return value;
}

bool
is_connection_string(const char *text)
{
    return strncmp(text, "norvexdb://", 11) == 0 || strncmp(text, "norvex://", 9) == 0 ||
           strchr(text, '=') != nullptr;
}
