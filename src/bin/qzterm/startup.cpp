/*
 * startup.cpp
 *    Start of the terminal: the help and version answers, the settings' start values,
 *    the command line, the connection (asking for a password when the server wants one),
 *    the start-up files, and then the command-line actions or the interactive loop.
 *
 * A password typed at the prompt is used for the next connection attempt only and is
 * released as soon as the connection loop ends.
 */
#include "qz_frontend.h"

#include "startup.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "backslash_args.h"
#include "client_support/cancel.h"
#include "client_support/conditional.h"
#include "client_support/print.h"
#include "client_support/prompt.h"
#include "client_support/sqlscan.h"
#include "common/logging.h"
#include "connection.h"
#include "dispatch.h"
#include "help.h"
#include "input_loop.h"
#include "listings.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/qz_getopt.h"
#include "print_settings.h"
#include "results.h"
#include "script_commands.h"
#include "sending.h"
#include "settings.h"

static void
flush_query_output_before_message(void)
{
    if (terminal_settings.query_output != nullptr && terminal_settings.query_output != stdout)
        fflush(terminal_settings.query_output);
}

/* While a script file is read, messages name it and the line. */
static void
script_locus(const char **filename, uint64 *lineno)
{
    if (terminal_settings.input_file_name != nullptr) {
        *filename = terminal_settings.input_file_name;
        *lineno = terminal_settings.line_number;
    } else {
        *filename = nullptr;
        *lineno = 0;
    }
}

/* Runs in the interrupt handler: only a flag. */
static void
terminal_cancel_callback(void)
{
    cancel_pressed = 1;
}

static void
usage_hint_exit(void)
{
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT, _("Try \"%s --help\" for more information."),
                   terminal_settings.program_name);
    exit(EXIT_FAILURE_STATUS);
}

static void
append_action(StartupOptions *options, StartupActionKind kind, const char *text)
{
    StartupAction *action = (StartupAction *) fe_malloc0(sizeof(StartupAction));
    action->kind = kind;
    action->text = text != nullptr ? fe_strdup(text) : nullptr;
    if (options->actions_tail != nullptr)
        options->actions_tail->next = action;
    else
        options->actions_head = action;
    options->actions_tail = action;
}

/* --help with its optional topic. */
static void
show_help_topic(const char *topic)
{
    const PrintTableOptions *table = &terminal_settings.print_options.table;
    if (topic == nullptr || strcmp(topic, "options") == 0) {
        show_usage_help(table->pager, table);
    } else if (strcmp(topic, "commands") == 0) {
        BackslashHelpSettings settings = current_help_settings();
        show_backslash_help(table->pager, table, &settings);
    } else if (strcmp(topic, "variables") == 0) {
        show_variables_help(table->pager, table);
    } else {
        usage_hint_exit();
    }
    exit(EXIT_OK);
}

static void
set_separator(Separator *separator, const char *text, bool zero_byte)
{
    fe_free(separator->text);
    separator->text = text != nullptr ? fe_strdup(text) : nullptr;
    separator->zero_byte = zero_byte;
}

static void
set_variable_or_exit(const char *name, const char *value)
{
    if (!assign_variable(terminal_settings.variables, name, value))
        exit(EXIT_FAILURE_STATUS);
}

/* -v name=value sets, -v name unsets. */
static void
set_variable_option(const char *argument)
{
    char *copy = fe_strdup(argument);
    char *equals = strchr(copy, '=');
    if (equals == nullptr) {
        if (!drop_variable(terminal_settings.variables, copy))
            exit(EXIT_FAILURE_STATUS);
    } else {
        *equals = '\0';
        set_variable_or_exit(copy, equals + 1);
    }
    fe_free(copy);
}

/* -P name[=value]: a printing option, set quietly. */
static void
set_print_option_argument(const char *argument)
{
    char *copy = fe_strdup(argument);
    char *equals = strchr(copy, '=');
    const char *value = nullptr;
    if (equals != nullptr) {
        *equals = '\0';
        value = equals + 1;
    }
    if (!set_print_option(copy, value, &terminal_settings.print_options, true)) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not set printing parameter \"%s\""),
                       copy);
        exit(EXIT_FAILURE_STATUS);
    }
    fe_free(copy);
}

/* Value of getopt for options that have no letter. */
enum
{
    OPTION_CSV = 1000,
    OPTION_HELP,
};

void
parse_terminal_options(int argc, char *argv[], StartupOptions *options)
{
    static const struct option long_options[] = {
        {"echo-all", no_argument, nullptr, 'a'},
        {"no-align", no_argument, nullptr, 'A'},
        {"command", required_argument, nullptr, 'c'},
        {"dbname", required_argument, nullptr, 'd'},
        {"echo-queries", no_argument, nullptr, 'e'},
        {"echo-errors", no_argument, nullptr, 'b'},
        {"echo-hidden", no_argument, nullptr, 'E'},
        {"file", required_argument, nullptr, 'f'},
        {"field-separator", required_argument, nullptr, 'F'},
        {"field-separator-zero", no_argument, nullptr, 'z'},
        {"host", required_argument, nullptr, 'h'},
        {"html", no_argument, nullptr, 'H'},
        {"list", no_argument, nullptr, 'l'},
        {"log-file", required_argument, nullptr, 'L'},
        {"no-readline", no_argument, nullptr, 'n'},
        {"single-transaction", no_argument, nullptr, '1'},
        {"output", required_argument, nullptr, 'o'},
        {"port", required_argument, nullptr, 'p'},
        {"pset", required_argument, nullptr, 'P'},
        {"quiet", no_argument, nullptr, 'q'},
        {"record-separator", required_argument, nullptr, 'R'},
        {"record-separator-zero", no_argument, nullptr, '0'},
        {"single-step", no_argument, nullptr, 's'},
        {"single-line", no_argument, nullptr, 'S'},
        {"tuples-only", no_argument, nullptr, 't'},
        {"table-attr", required_argument, nullptr, 'T'},
        {"username", required_argument, nullptr, 'U'},
        {"set", required_argument, nullptr, 'v'},
        {"variable", required_argument, nullptr, 'v'},
        {"version", no_argument, nullptr, 'V'},
        {"no-password", no_argument, nullptr, 'w'},
        {"password", no_argument, nullptr, 'W'},
        {"expanded", no_argument, nullptr, 'x'},
        {"no-qztermrc", no_argument, nullptr, 'X'},
        {"help", optional_argument, nullptr, OPTION_HELP},
        {"csv", no_argument, nullptr, OPTION_CSV},
        {nullptr, 0, nullptr, 0},
    };
    PrintTableOptions &table = terminal_settings.print_options.table;
    VariableTable variables = terminal_settings.variables;

    int option;
    while ((option = qz_getopt_long(argc, argv, "aAbc:d:eEf:F:h:HlL:no:p:P:qR:sStT:U:v:VwWxXz?01",
                                    long_options, nullptr)) != -1) {
        switch (option) {
        case 'a':
            set_variable_or_exit("ECHO", "all");
            break;
        case 'A':
            table.format = PRINT_UNALIGNED;
            break;
        case 'b':
            set_variable_or_exit("ECHO", "errors");
            break;
        case 'c':
            if (qz_optarg[0] == '\\')
                append_action(options, ACTION_BACKSLASH, qz_optarg + 1);
            else
                append_action(options, ACTION_QUERY, qz_optarg);
            break;
        case 'd':
            options->database = fe_strdup(qz_optarg);
            break;
        case 'e':
            set_variable_or_exit("ECHO", "queries");
            break;
        case 'E':
            assign_variable_on(variables, "ECHO_HIDDEN");
            break;
        case 'f':
            append_action(options, ACTION_SCRIPT_FILE, qz_optarg);
            break;
        case 'F':
            set_separator(&table.field_separator, qz_optarg, false);
            break;
        case 'h':
            options->host = fe_strdup(qz_optarg);
            break;
        case 'H':
            table.format = PRINT_HTML;
            break;
        case 'l':
            options->list_databases = true;
            break;
        case 'L':
            options->log_file_name = fe_strdup(qz_optarg);
            break;
        case 'n':
            /* This terminal has no line editing to turn off. */
            options->no_line_editing = true;
            break;
        case 'o':
            if (!set_query_output(qz_optarg))
                exit(EXIT_FAILURE_STATUS);
            break;
        case 'p':
            options->port = fe_strdup(qz_optarg);
            break;
        case 'P':
            set_print_option_argument(qz_optarg);
            break;
        case 'q':
            assign_variable_on(variables, "QUIET");
            break;
        case 'R':
            set_separator(&table.record_separator, qz_optarg, false);
            break;
        case 's':
            assign_variable_on(variables, "SINGLESTEP");
            break;
        case 'S':
            assign_variable_on(variables, "SINGLELINE");
            break;
        case 't':
            table.tuples_only = true;
            break;
        case 'T':
            fe_free(table.table_attributes);
            table.table_attributes = fe_strdup(qz_optarg);
            break;
        case 'U':
            options->user = fe_strdup(qz_optarg);
            break;
        case 'v':
            set_variable_option(qz_optarg);
            break;
        case 'V':
            qz_printf("qzterm (NorvexDB) %s\n", QZ_VERSION);
            exit(EXIT_OK);
        case 'w':
            terminal_settings.password_prompting = PASSWORD_PROMPT_NEVER;
            break;
        case 'W':
            terminal_settings.password_prompting = PASSWORD_PROMPT_ALWAYS;
            break;
        case 'x':
            table.expanded = EXPANDED_ON;
            break;
        case 'X':
            options->skip_startup_files = true;
            break;
        case 'z':
            set_separator(&table.field_separator, nullptr, true);
            break;
        case '0':
            set_separator(&table.record_separator, nullptr, true);
            break;
        case '1':
            options->single_transaction = true;
            break;
        case OPTION_CSV:
            table.format = PRINT_CSV;
            break;
        case OPTION_HELP:
            show_help_topic(qz_optarg);
            break;
        case '?':
            /* Only a "-?" argument of its own asks for help; anything else is a bad option. */
            if (qz_optind > 0 && qz_optind <= argc && strcmp(argv[qz_optind - 1], "-?") == 0)
                show_help_topic(nullptr);
            usage_hint_exit();
            break;
        default:
            usage_hint_exit();
            break;
        }
    }

    for (; qz_optind < argc; qz_optind++) {
        const char *argument = argv[qz_optind];
        if (options->database == nullptr)
            options->database = fe_strdup(argument);
        else if (options->user == nullptr)
            options->user = fe_strdup(argument);
        else if (!terminal_settings.quiet)
            fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                           _("extra command-line argument \"%s\" ignored"), argument);
    }
}

/* Runs the first readable one of path-18.3, path-18 and path. */
void
process_startup_file_variants(const char *path)
{
    char name[MAXQZPATH];
    qz_snprintf(name, sizeof(name), "%s-%s", path, QZ_VERSION);
    if (access(name, R_OK) == 0) {
        process_script_file(name, false);
        return;
    }
    qz_snprintf(name, sizeof(name), "%s-%s", path, QZ_MAJORVERSION);
    if (access(name, R_OK) == 0) {
        process_script_file(name, false);
        return;
    }
    if (access(path, R_OK) == 0)
        process_script_file(path, false);
}

void
load_startup_files(const char *argv0)
{
    char executable[MAXQZPATH];
    if (find_my_exec(argv0, executable) < 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not find own program executable"));
        exit(EXIT_FAILURE_STATUS);
    }
    char etc_path[MAXQZPATH];
    get_etc_path(executable, etc_path);
    char file[MAXQZPATH];
    qz_snprintf(file, sizeof(file), "%s/%s", etc_path, "qztermrc");
    process_startup_file_variants(file);

    const char *user_file = getenv("QZTERMRC");
    if (user_file != nullptr && user_file[0] != '\0') {
        strlcpy(file, user_file, sizeof(file));
    } else {
        char home[MAXQZPATH];
        if (!get_home_path(home))
            return;
        qz_snprintf(file, sizeof(file), "%s/%s", home, "qztermrc.conf");
    }
    process_startup_file_variants(file);
}

static void
initialise_settings(const char *argv0)
{
    TerminalSettings &settings = terminal_settings;
    settings.program_name = get_progname(argv0);
    load_numeric_locale();
    settings.encoding = ZKencodingFromEnvironment();
    settings.query_output = stdout;
    settings.current_source = stdin;

    PrintTableOptions &table = settings.print_options.table;
    table.format = PRINT_ALIGNED;
    table.border = 1;
    table.pager = PAGER_ON;
    table.start_table = true;
    table.stop_table = true;
    table.default_footer = true;
    table.csv_field_separator[0] = ',';
    table.csv_field_separator[1] = '\0';
    refresh_unicode_line_style(&table);
    const char *columns = getenv("COLUMNS");
    table.environment_columns = columns != nullptr ? atoi(columns) : 0;

    settings.notty = !(isatty(fileno(stdin)) && isatty(fileno(stdout)));
    settings.password_prompting = PASSWORD_PROMPT_DEFAULT;

    install_special_variables();
    VariableTable variables = settings.variables;
    assign_variable(variables, "VERSION", QZ_VERSION_STR);
    assign_variable(variables, "VERSION_NAME", QZ_VERSION);
    char number[16];
    qz_snprintf(number, sizeof(number), "%d", QZ_VERSION_NUM);
    assign_variable(variables, "VERSION_NUM", number);
    assign_variable(variables, "LAST_ERROR_MESSAGE", "");
    assign_variable(variables, "LAST_ERROR_SQLSTATE", "00000");
    assign_variable(variables, "AUTOCOMMIT", "on");
    assign_variable(variables, "PROMPT1", "%/%R%x%# ");
    assign_variable(variables, "PROMPT2", "%/%R%x%# ");
    assign_variable(variables, "PROMPT3", ">> ");
    assign_variable(variables, "SHOW_ALL_RESULTS", "on");
    assign_variable(variables, "PIPELINE_SYNC_COUNT", "0");
    assign_variable(variables, "PIPELINE_COMMAND_COUNT", "0");
    assign_variable(variables, "PIPELINE_RESULT_COUNT", "0");
}

/* Connects, asking for a password when the server wants one; exits 2 on failure. */
static ZkConn *
connect_to_server(const StartupOptions *options)
{
    char *password = nullptr;
    if (terminal_settings.password_prompting == PASSWORD_PROMPT_ALWAYS)
        password = prompt_user_input(_("Password: "), false);

    const char *database = options->database;
    if (options->list_databases && database == nullptr)
        database = "norvex";
    bool automatic_encoding = !terminal_settings.notty && getenv("QZCLIENTENCODING") == nullptr;

    ZkConn *connection;
    for (;;) {
        const char *keywords[] = {"host",   "port",
                                  "user",   "password",
                                  "dbname", "fallback_application_name",
                                  "client_encoding", nullptr};
        const char *values[] = {options->host,
                                options->port,
                                options->user,
                                password,
                                database,
                                terminal_settings.program_name,
                                automatic_encoding ? "auto" : nullptr,
                                nullptr};
        connection = ZKconnectWithParams(keywords, values, 1);
        if (connection != nullptr && ZKconnStatus(connection) == ZK_CONNECTION_BAD &&
            ZKconnNeedsPassword(connection) && password == nullptr &&
            terminal_settings.password_prompting != PASSWORD_PROMPT_NEVER) {
            const char *user = ZKconnUser(connection);
            char *prompt = user != nullptr && user[0] != '\0'
                               ? psprintf(_("Password for user %s: "), user)
                               : fe_strdup(_("Password: "));
            ZKcloseConnection(connection);
            password = prompt_user_input(prompt, false);
            fe_free(prompt);
            continue;
        }
        break;
    }
    if (password != nullptr) {
        explicit_bzero(password, strlen(password));
        fe_free(password);
    }

    if (ZKconnStatus(connection) == ZK_CONNECTION_BAD) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "%s", ZKconnErrorText(connection));
        ZKcloseConnection(connection);
        exit(EXIT_BAD_CONNECTION);
    }
    return connection;
}

/* Runs one backslash command given with -c; 0, or 1 when it failed. */
static int
run_backslash_action(const char *text)
{
    SqlScanState *scan = sql_scan_create(&terminal_scan_callbacks);
    CondStack *stack = cond_stack_create();
    sql_scan_setup(scan, text, (int) strlen(text), terminal_settings.encoding,
                   server_uses_standard_strings());
    sql_scan_set_passthrough(scan, stack);
    CommandOutcome outcome = run_backslash_command(scan, stack, nullptr, nullptr);
    sql_scan_destroy(scan);
    cond_stack_destroy(stack);
    return outcome == outcome_error ? EXIT_FAILURE_STATUS : EXIT_OK;
}

static int
run_one_action(const StartupAction *action)
{
    switch (action->kind) {
    case ACTION_QUERY:
        fe_log_set_flags(QZ_LOG_FLAG_TERSE);
        if (terminal_settings.echo == ECHO_ALL)
            qz_printf("%s\n", action->text);
        return send_statement(action->text) ? EXIT_OK : EXIT_FAILURE_STATUS;
    case ACTION_BACKSLASH:
        fe_log_set_flags(QZ_LOG_FLAG_TERSE);
        if (terminal_settings.echo == ECHO_ALL)
            qz_printf("%s\n", action->text);
        return run_backslash_action(action->text);
    case ACTION_SCRIPT_FILE:
        return process_script_file(action->text, false);
    }
    return EXIT_FAILURE_STATUS;
}

/* Runs a transaction-control statement of -1; false when it failed. */
static bool
run_transaction_statement(const char *statement)
{
    ZkResult *result = run_internal_query(statement);
    if (result == nullptr)
        return false;
    ZKfreeResult(result);
    return true;
}

static int
run_actions(const StartupOptions *options)
{
    int status = EXIT_OK;
    if (options->single_transaction && !run_transaction_statement("BEGIN") &&
        terminal_settings.on_error_stop)
        return EXIT_USER;

    for (const StartupAction *action = options->actions_head; action != nullptr;
         action = action->next) {
        status = run_one_action(action);
        if (status != EXIT_OK && terminal_settings.on_error_stop)
            break;
    }

    if (options->single_transaction) {
        bool roll_back = status != EXIT_OK && terminal_settings.on_error_stop;
        if (!run_transaction_statement(roll_back ? "ROLLBACK" : "COMMIT") &&
            terminal_settings.on_error_stop)
            status = EXIT_USER;
    }
    return status;
}

int
terminal_main(int argc, char *argv[])
{
    fe_logging_init(argv[0]);
    fe_log_set_pre_callback(flush_query_output_before_message);
    fe_log_set_locus_callback(script_locus);
    set_qzlocale_qzservice(argv[0], "qzterm-" QZ_MAJORVERSION);

    if (argc > 1) {
        if (strcmp(argv[1], "-?") == 0 || (argc == 2 && strcmp(argv[1], "--help") == 0)) {
            show_usage_help(0, nullptr);
            exit(EXIT_OK);
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            qz_printf("qzterm (NorvexDB) %s\n", QZ_VERSION);
            exit(EXIT_OK);
        }
    }

    initialise_settings(argv[0]);
    backquote_status_callback = publish_shell_status;

    StartupOptions options = {};
    parse_terminal_options(argc, argv, &options);

    if (options.actions_head == nullptr && terminal_settings.notty)
        append_action(&options, ACTION_SCRIPT_FILE, nullptr);
    if (options.single_transaction && options.actions_head == nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("-1 can only be used in non-interactive mode"));
        exit(EXIT_FAILURE_STATUS);
    }

    PrintTableOptions &table = terminal_settings.print_options.table;
    if (table.field_separator.text == nullptr && !table.field_separator.zero_byte)
        table.field_separator.text = fe_strdup("|");
    if (table.record_separator.text == nullptr && !table.record_separator.zero_byte)
        table.record_separator.text = fe_strdup("\n");

    terminal_settings.connection = connect_to_server(&options);
    install_console_cancel_handler(terminal_cancel_callback);
    ZKsetNoticeProcessor(terminal_settings.connection, log_server_notice, nullptr);
    publish_connection_variables();

    if (options.list_databases) {
        if (!options.skip_startup_files)
            load_startup_files(argv[0]);
        bool listed = show_databases(nullptr, false);
        ZKcloseConnection(terminal_settings.connection);
        terminal_settings.connection = nullptr;
        return listed ? EXIT_OK : EXIT_FAILURE_STATUS;
    }

    if (options.log_file_name != nullptr) {
        terminal_settings.log_file = fopen(options.log_file_name, "a");
        if (terminal_settings.log_file == nullptr) {
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("could not open log file \"%s\": %m"),
                           options.log_file_name);
            exit(EXIT_FAILURE_STATUS);
        }
    }

    if (!options.skip_startup_files)
        load_startup_files(argv[0]);

    int status;
    if (options.actions_head != nullptr) {
        status = run_actions(&options);
    } else {
        fe_log_set_flags(QZ_LOG_FLAG_TERSE);
        show_connection_banner(true);
        if (!terminal_settings.quiet)
            qz_printf(_("Type \"help\" for help.\n\n"));
        status = run_input_loop(stdin);
    }

    if (terminal_settings.log_file != nullptr)
        fclose(terminal_settings.log_file);
    ZKcloseConnection(terminal_settings.connection);
    terminal_settings.connection = nullptr;
    ZKcloseConnection(terminal_settings.dead_connection);
    terminal_settings.dead_connection = nullptr;
    set_query_output(nullptr);
    return status;
}
