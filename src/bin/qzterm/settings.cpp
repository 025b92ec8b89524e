/*
 * settings.cpp
 *    The settings record and the hooks of the special variables.
 *
 * Each special variable has a substitute hook that turns "unset" (and for the Boolean
 * ones the empty text) into its default, and an assign hook that parses the value and
 * writes the typed field of the settings record. Hooks report a refused value themselves;
 * the caller of assign_variable only sees false.
 */
#include "qz_frontend.h"

#include "settings.h"

#include <cstring>

#include "common/logging.h"
#include "port/qz_strings.h"

TerminalSettings terminal_settings;

/* The value, or the default when unset. */
static char *
substitute_default(char *value, const char *default_value)
{
    return value != nullptr ? value : fe_strdup(default_value);
}

/* Boolean variables: unset means off, an empty value means on. */
static char *
substitute_boolean(char *value)
{
    if (value == nullptr)
        return fe_strdup("off");
    if (*value == '\0') {
        fe_free(value);
        return fe_strdup("on");
    }
    return value;
}

static bool
assign_autocommit(const char *value)
{
    return parse_boolean(value, "AUTOCOMMIT", &terminal_settings.autocommit);
}

static bool
assign_on_error_stop(const char *value)
{
    return parse_boolean(value, "ON_ERROR_STOP", &terminal_settings.on_error_stop);
}

static bool
assign_quiet(const char *value)
{
    return parse_boolean(value, "QUIET", &terminal_settings.quiet);
}

static bool
assign_single_line(const char *value)
{
    return parse_boolean(value, "SINGLELINE", &terminal_settings.single_line);
}

static bool
assign_single_step(const char *value)
{
    return parse_boolean(value, "SINGLESTEP", &terminal_settings.single_step);
}

static bool
assign_show_all_results(const char *value)
{
    return parse_boolean(value, "SHOW_ALL_RESULTS", &terminal_settings.show_all_results);
}

static bool
assign_hide_compression(const char *value)
{
    return parse_boolean(value, "HIDE_TOAST_COMPRESSION", &terminal_settings.hide_compression);
}

static bool
assign_hide_tableam(const char *value)
{
    return parse_boolean(value, "HIDE_TABLEAM", &terminal_settings.hide_tableam);
}

static char *
substitute_fetch_count(char *value)
{
    return substitute_default(value, "0");
}

static bool
assign_fetch_count(const char *value)
{
    return parse_integer(value, "FETCH_COUNT", &terminal_settings.fetch_count);
}

static char *
substitute_history_size(char *value)
{
    return substitute_default(value, "500");
}

static bool
assign_history_size(const char *value)
{
    return parse_integer(value, "HISTSIZE", &terminal_settings.history_size);
}

/* Set without a number (as in "\set IGNOREEOF"), it means ten ends of file. */
static char *
substitute_ignore_eof(char *value)
{
    if (value == nullptr)
        return fe_strdup("0");
    int ignored;
    if (!parse_integer(value, nullptr, &ignored)) {
        fe_free(value);
        return fe_strdup("10");
    }
    return value;
}

static bool
assign_ignore_eof(const char *value)
{
    return parse_integer(value, "IGNOREEOF", &terminal_settings.ignore_eof);
}

static char *
substitute_watch_interval(char *value)
{
    return substitute_default(value, "2");
}

static bool
assign_watch_interval(const char *value)
{
    return parse_double(value, "WATCH_INTERVAL", &terminal_settings.watch_interval, 0, 1000000);
}

/* One accepted word of an enumerated variable and the number it stands for. */
struct EnumWord
{
    const char *word;
    int value;
};

/* The number of value in words (case-insensitive), or -1. */
static int
lookup_enum_word(const char *value, const EnumWord *words, int count)
{
    for (int i = 0; i < count; i++)
        if (qz_strcasecmp(value, words[i].word) == 0)
            return words[i].value;
    return -1;
}

static char *
substitute_echo(char *value)
{
    return substitute_default(value, "none");
}

static bool
assign_echo(const char *value)
{
    static const EnumWord words[] = {
        {"none", ECHO_NONE}, {"queries", ECHO_QUERIES}, {"errors", ECHO_ERRORS}, {"all", ECHO_ALL}};
    int found = lookup_enum_word(value, words, lengthof(words));
    if (found < 0) {
        report_bad_enum_value("ECHO", value, "none, errors, queries, all");
        return false;
    }
    terminal_settings.echo = (EchoMode) found;
    return true;
}

static bool
assign_echo_hidden(const char *value)
{
    bool on;
    if (qz_strcasecmp(value, "noexec") == 0)
        terminal_settings.echo_hidden = ECHO_HIDDEN_NOEXEC;
    else if (parse_boolean(value, nullptr, &on))
        terminal_settings.echo_hidden = on ? ECHO_HIDDEN_ON : ECHO_HIDDEN_OFF;
    else {
        report_bad_enum_value("ECHO_HIDDEN", value, "on, off, noexec");
        return false;
    }
    return true;
}

static bool
assign_on_error_rollback(const char *value)
{
    bool on;
    if (qz_strcasecmp(value, "interactive") == 0)
        terminal_settings.on_error_rollback = ON_ERROR_ROLLBACK_INTERACTIVE;
    else if (parse_boolean(value, nullptr, &on))
        terminal_settings.on_error_rollback = on ? ON_ERROR_ROLLBACK_ON : ON_ERROR_ROLLBACK_OFF;
    else {
        report_bad_enum_value("ON_ERROR_ROLLBACK", value, "on, off, interactive");
        return false;
    }
    return true;
}

static char *
substitute_keyword_case(char *value)
{
    return substitute_default(value, "preserve-upper");
}

static bool
assign_keyword_case(const char *value)
{
    static const EnumWord words[] = {{"preserve-upper", KEYWORD_CASE_PRESERVE_UPPER},
                                     {"preserve-lower", KEYWORD_CASE_PRESERVE_LOWER},
                                     {"upper", KEYWORD_CASE_UPPER},
                                     {"lower", KEYWORD_CASE_LOWER}};
    int found = lookup_enum_word(value, words, lengthof(words));
    if (found < 0) {
        report_bad_enum_value("COMP_KEYWORD_CASE", value,
                              "lower, upper, preserve-lower, preserve-upper");
        return false;
    }
    terminal_settings.keyword_case = (KeywordCase) found;
    return true;
}

static char *
substitute_history_control(char *value)
{
    return substitute_default(value, "none");
}

static bool
assign_history_control(const char *value)
{
    static const EnumWord words[] = {{"none", HISTORY_CONTROL_NONE},
                                     {"ignorespace", HISTORY_CONTROL_IGNORE_SPACE},
                                     {"ignoredups", HISTORY_CONTROL_IGNORE_DUPS},
                                     {"ignoreboth", HISTORY_CONTROL_IGNORE_BOTH}};
    int found = lookup_enum_word(value, words, lengthof(words));
    if (found < 0) {
        report_bad_enum_value("HISTCONTROL", value, "none, ignorespace, ignoredups, ignoreboth");
        return false;
    }
    terminal_settings.history_control = (HistoryControl) found;
    return true;
}

/* A prompt is never null: unset gives the empty prompt. */
static bool
assign_prompt1(const char *value)
{
    terminal_settings.prompt1 = value != nullptr ? value : "";
    return true;
}

static bool
assign_prompt2(const char *value)
{
    terminal_settings.prompt2 = value != nullptr ? value : "";
    return true;
}

static bool
assign_prompt3(const char *value)
{
    terminal_settings.prompt3 = value != nullptr ? value : "";
    return true;
}

static char *
substitute_verbosity(char *value)
{
    return substitute_default(value, "default");
}

static bool
assign_verbosity(const char *value)
{
    static const EnumWord words[] = {{"default", ZK_ERRORS_DEFAULT},
                                     {"verbose", ZK_ERRORS_VERBOSE},
                                     {"terse", ZK_ERRORS_TERSE},
                                     {"sqlstate", ZK_ERRORS_SQLSTATE}};
    int found = lookup_enum_word(value, words, lengthof(words));
    if (found < 0) {
        report_bad_enum_value("VERBOSITY", value, "default, verbose, terse, sqlstate");
        return false;
    }
    terminal_settings.verbosity = (ZkErrorVerbosity) found;
    if (terminal_settings.connection != nullptr)
        ZKsetErrorDetailLevel(terminal_settings.connection, terminal_settings.verbosity);
    return true;
}

static char *
substitute_show_context(char *value)
{
    return substitute_default(value, "errors");
}

static bool
assign_show_context(const char *value)
{
    static const EnumWord words[] = {{"never", ZK_SHOW_CONTEXT_NEVER},
                                     {"errors", ZK_SHOW_CONTEXT_ERRORS},
                                     {"always", ZK_SHOW_CONTEXT_ALWAYS}};
    int found = lookup_enum_word(value, words, lengthof(words));
    if (found < 0) {
        report_bad_enum_value("SHOW_CONTEXT", value, "never, errors, always");
        return false;
    }
    terminal_settings.show_context = (ZkContextVisibility) found;
    if (terminal_settings.connection != nullptr)
        ZKsetErrorContextVisibility(terminal_settings.connection, terminal_settings.show_context);
    return true;
}

void
install_special_variables(void)
{
    VariableTable table = create_variable_table();
    terminal_settings.variables = table;

    attach_variable_hooks(table, "AUTOCOMMIT", substitute_boolean, assign_autocommit);
    attach_variable_hooks(table, "ON_ERROR_STOP", substitute_boolean, assign_on_error_stop);
    attach_variable_hooks(table, "QUIET", substitute_boolean, assign_quiet);
    attach_variable_hooks(table, "SINGLELINE", substitute_boolean, assign_single_line);
    attach_variable_hooks(table, "SINGLESTEP", substitute_boolean, assign_single_step);
    attach_variable_hooks(table, "FETCH_COUNT", substitute_fetch_count, assign_fetch_count);
    /* HISTFILE takes any value and has no setting behind it, so it gets no hooks. */
    attach_variable_hooks(table, "HISTSIZE", substitute_history_size, assign_history_size);
    attach_variable_hooks(table, "IGNOREEOF", substitute_ignore_eof, assign_ignore_eof);
    attach_variable_hooks(table, "ECHO", substitute_echo, assign_echo);
    attach_variable_hooks(table, "ECHO_HIDDEN", substitute_boolean, assign_echo_hidden);
    attach_variable_hooks(table, "ON_ERROR_ROLLBACK", substitute_boolean,
                          assign_on_error_rollback);
    attach_variable_hooks(table, "COMP_KEYWORD_CASE", substitute_keyword_case,
                          assign_keyword_case);
    attach_variable_hooks(table, "HISTCONTROL", substitute_history_control,
                          assign_history_control);
    attach_variable_hooks(table, "PROMPT1", nullptr, assign_prompt1);
    attach_variable_hooks(table, "PROMPT2", nullptr, assign_prompt2);
    attach_variable_hooks(table, "PROMPT3", nullptr, assign_prompt3);
    attach_variable_hooks(table, "VERBOSITY", substitute_verbosity, assign_verbosity);
    attach_variable_hooks(table, "SHOW_ALL_RESULTS", substitute_boolean,
                          assign_show_all_results);
    attach_variable_hooks(table, "SHOW_CONTEXT", substitute_show_context, assign_show_context);
    attach_variable_hooks(table, "HIDE_TOAST_COMPRESSION", substitute_boolean,
                          assign_hide_compression);
    attach_variable_hooks(table, "HIDE_TABLEAM", substitute_boolean, assign_hide_tableam);
    attach_variable_hooks(table, "WATCH_INTERVAL", substitute_watch_interval,
                          assign_watch_interval);
}
