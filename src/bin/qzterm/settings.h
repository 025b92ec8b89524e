/*
 * settings.h
 *    The terminal's one settings record: the connection, the output targets, the print
 *    options, the one-shot settings that the \g family leaves for the next statement, the
 *    input source, the variable table and the typed values of the special variables.
 *
 * The typed values at the end of the record are written only by the special variables'
 * hooks, so they always agree with the text the variable holds: code that wants to change
 * one sets the variable.
 */
#ifndef QZTERM_SETTINGS_H
#define QZTERM_SETTINGS_H

#include "qz_frontend.h"

#include <cstdint>
#include <cstdio>

#include "client_support/print.h"
#include "libzk-fe.h"
#include "variables.h"

/* How the next statement is sent; the \g-family and pipeline commands set it. */
enum SendMode : int32_t
{
    send_plain = 0,
    send_close_prepared = 1,
    send_parse = 2,
    send_bind_params = 3,
    send_bind_named = 4,
    send_pipeline_sync = 5,
    send_start_pipeline = 6,
    send_end_pipeline = 7,
    send_flush = 8,
    send_flush_request = 9,
    send_get_results = 10,
};

enum EchoMode : int32_t
{
    ECHO_NONE = 0,
    ECHO_QUERIES = 1,
    ECHO_ERRORS = 2,
    ECHO_ALL = 3,
};

enum EchoHiddenMode : int32_t
{
    ECHO_HIDDEN_OFF = 0,
    ECHO_HIDDEN_ON = 1,
    ECHO_HIDDEN_NOEXEC = 2,
};

enum OnErrorRollbackMode : int32_t
{
    ON_ERROR_ROLLBACK_OFF = 0,
    ON_ERROR_ROLLBACK_INTERACTIVE = 1,
    ON_ERROR_ROLLBACK_ON = 2,
};

enum KeywordCase : int32_t
{
    KEYWORD_CASE_PRESERVE_UPPER = 0,
    KEYWORD_CASE_PRESERVE_LOWER = 1,
    KEYWORD_CASE_UPPER = 2,
    KEYWORD_CASE_LOWER = 3,
};

enum HistoryControl : int32_t
{
    HISTORY_CONTROL_NONE = 0,
    HISTORY_CONTROL_IGNORE_SPACE = 1,
    HISTORY_CONTROL_IGNORE_DUPS = 2,
    HISTORY_CONTROL_IGNORE_BOTH = 3,
};

enum PasswordPrompting : int32_t
{
    PASSWORD_PROMPT_DEFAULT = 0,
    PASSWORD_PROMPT_NEVER = 1,
    PASSWORD_PROMPT_ALWAYS = 2,
};

struct TerminalSettings
{
    ZkConn *connection;
    int encoding;                  /* client encoding id */
    FILE *query_output;
    bool query_output_is_pipe;
    FILE *copy_stream;             /* set by \copy for the COPY it runs */
    ZkResult *last_error_result;   /* kept for \errverbose */
    PrintQueryOptions print_options;

    /* One-shot settings, consumed and cleared by every statement sent. */
    char *g_output_target;
    PrintQueryOptions *saved_print_options;
    char *gset_prefix;
    bool gdesc_flag;
    bool gexec_flag;
    SendMode send_mode;
    int bind_param_count;
    char **bind_params;
    char *statement_name;

    /* Pipeline counters. */
    int32_t piped_commands;
    int32_t piped_syncs;
    int32_t available_results;
    int32_t requested_results;

    bool crosstab_flag;
    char *crosstab_args[4];

    bool notty;                    /* standard input or output is no terminal */
    PasswordPrompting password_prompting;
    FILE *current_source;
    bool source_is_interactive;
    int server_version;
    const char *program_name;
    const char *input_file_name;   /* for message locations while a script runs */
    uint64_t line_number;
    uint64_t statement_line_number;
    bool timing;
    FILE *log_file;
    VariableTable variables;
    ZkConn *dead_connection;       /* kept after a failed reset for \connect */

    /* Typed values of the special variables, written only by their hooks. */
    bool autocommit;
    bool on_error_stop;
    bool quiet;
    bool single_line;
    bool single_step;
    bool hide_compression;
    bool hide_tableam;
    int32_t fetch_count;
    int32_t history_size;
    int32_t ignore_eof;
    double watch_interval;
    EchoMode echo;
    EchoHiddenMode echo_hidden;
    OnErrorRollbackMode on_error_rollback;
    KeywordCase keyword_case;
    HistoryControl history_control;
    const char *prompt1;           /* point into the variables' values; never null */
    const char *prompt2;
    const char *prompt3;
    ZkErrorVerbosity verbosity;
    bool show_all_results;
    ZkContextVisibility show_context;
};

extern TerminalSettings terminal_settings;

/* Creates the variable table in the settings record with every special variable's hooks. */
void install_special_variables(void);

#endif /* QZTERM_SETTINGS_H */
