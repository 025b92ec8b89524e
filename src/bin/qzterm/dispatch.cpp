/*
 * dispatch.cpp
 *    Finding and running backslash commands.
 *
 * A command reads its own arguments from the statement scanner; whatever it leaves is
 * read here afterwards, with a branch that runs nothing pushed for the time of the
 * reading, so that a backquoted command among left-over arguments never runs. After an
 * error the rest of the line is dropped whole.
 *
 * Commands whose implementation is not part of this build are still recognised: they
 * read their arguments in the shape they will have and report that they are not
 * available, so a script never mistakes them for typing errors, nor runs on as if they
 * had worked.
 */
#include "qz_frontend.h"

#include "dispatch.h"

#include <cstring>

#include "backslash_args.h"
#include "common/logging.h"
#include "help.h"
#include "port/qz_strings.h"
#include "script_commands.h"
#include "settings.h"

bool restricted_mode = false;
char *restricted_key = nullptr;

void
discard_arguments(SqlScanState *scan)
{
    char *argument;
    while ((argument = scan_command_argument(scan, arg_normal, nullptr, false)) != nullptr)
        fe_free(argument);
}

void
discard_file_pipe_argument(SqlScanState *scan)
{
    fe_free(scan_command_argument(scan, arg_file_or_pipe, nullptr, false));
}

void
discard_whole_line_argument(SqlScanState *scan)
{
    fe_free(scan_command_argument(scan, arg_whole_line, nullptr, false));
}

ZkTextBuffer *
gather_argument_text(SqlScanState *scan)
{
    ZkTextBuffer *text = ZKbufferCreate();
    char *argument;
    bool first = true;
    while ((argument = scan_command_argument(scan, arg_normal, nullptr, false)) != nullptr) {
        if (!first)
            ZKbufferAppendChar(text, ' ');
        ZKbufferAppendText(text, argument);
        fe_free(argument);
        first = false;
    }
    return text;
}

void
discard_argument_text(SqlScanState *scan)
{
    ZKbufferDestroy(gather_argument_text(scan));
}

bool
names_conditional_command(const char *name)
{
    return strcmp(name, "if") == 0 || strcmp(name, "elif") == 0 || strcmp(name, "else") == 0 ||
           strcmp(name, "endif") == 0;
}

/*
 * How a command that is not in this build reads its arguments: 'N' normal arguments,
 * 'F' a file-or-pipe argument, 'W' the whole line, 0 none.
 */
static void
discard_arguments_of_shape(SqlScanState *scan, char shape)
{
    switch (shape) {
    case 'N':
        discard_arguments(scan);
        break;
    case 'F':
        discard_file_pipe_argument(scan);
        break;
    case 'W':
        discard_whole_line_argument(scan);
        break;
    default:
        break;
    }
}

static CommandOutcome
unavailable_command(SqlScanState *scan, bool active, const char *name, char shape)
{
    discard_arguments_of_shape(scan, shape);
    if (!active)
        return outcome_skip_line;
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\%s: command not available in this build"),
                   name);
    return outcome_error;
}

/* The settings that the backslash-command help shows. */
BackslashHelpSettings
current_help_settings(void)
{
    const PrintTableOptions &table = terminal_settings.print_options.table;
    BackslashHelpSettings settings = {};
    settings.html_format = table.format == PRINT_HTML;
    settings.tuples_only = table.tuples_only;
    settings.expanded = table.expanded;
    settings.timing = terminal_settings.timing;
    settings.database = terminal_settings.connection != nullptr
                            ? ZKconnDatabase(terminal_settings.connection)
                            : nullptr;
    return settings;
}

/* \? [commands | options | variables] */
static CommandOutcome
cmd_help_topics(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
                ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) name, (void) query_buffer, (void) previous_buffer, (void) stack;
    char *topic = scan_command_argument(scan, arg_normal, nullptr, false);
    if (active) {
        const PrintTableOptions *table = &terminal_settings.print_options.table;
        if (topic != nullptr && strcmp(topic, "options") == 0) {
            show_usage_help(table->pager, table);
        } else if (topic != nullptr && strcmp(topic, "variables") == 0) {
            show_variables_help(table->pager, table);
        } else {
            BackslashHelpSettings settings = current_help_settings();
            show_backslash_help(table->pager, table, &settings);
        }
    }
    fe_free(topic);
    return outcome_skip_line;
}

static CommandOutcome
cmd_copyright(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
              ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) scan, (void) name, (void) query_buffer, (void) previous_buffer, (void) stack;
    if (active)
        show_copyright_notice();
    return outcome_skip_line;
}

/* A command and its handler; unavailable commands name the shape of their arguments. */
struct CommandEntry
{
    const char *name;
    CommandHandler handler;
    char unavailable_shape;
};

static const CommandEntry command_table[] = {
    /* Variables, conditionals, scripts and the shell. */
    {"set", cmd_set, 0},
    {"unset", cmd_unset, 0},
    {"setenv", cmd_setenv, 0},
    {"getenv", cmd_getenv, 0},
    {"prompt", nullptr, 'N'},
    {"echo", cmd_echo, 0},
    {"qecho", cmd_echo, 0},
    {"warn", cmd_echo, 0},
    {"if", cmd_if, 0},
    {"elif", cmd_elif, 0},
    {"else", cmd_else, 0},
    {"endif", cmd_endif, 0},
    {"i", cmd_include, 0},
    {"include", cmd_include, 0},
    {"ir", cmd_include, 0},
    {"include_relative", cmd_include, 0},
    {"cd", cmd_cd, 0},
    {"!", cmd_shell, 0},
    {"q", cmd_quit, 0},
    {"quit", cmd_quit, 0},
    {"restrict", cmd_restrict, 0},
    {"unrestrict", cmd_unrestrict, 0},
    /* Connection commands. */
    {"c", nullptr, 'N'},
    {"connect", nullptr, 'N'},
    {"conninfo", nullptr, 0},
    {"encoding", nullptr, 'N'},
    {"password", nullptr, 'N'},
    /* Printing settings. */
    {"a", nullptr, 0},
    {"C", nullptr, 'N'},
    {"f", nullptr, 'N'},
    {"H", nullptr, 0},
    {"html", nullptr, 0},
    {"pset", nullptr, 'N'},
    {"t", nullptr, 'N'},
    {"T", nullptr, 'N'},
    {"x", nullptr, 'N'},
    {"o", nullptr, 'F'},
    {"out", nullptr, 'F'},
    {"timing", nullptr, 'N'},
    /* Query buffer and editing. */
    {"e", nullptr, 'N'},
    {"edit", nullptr, 'N'},
    {"ef", nullptr, 'W'},
    {"ev", nullptr, 'W'},
    {"p", nullptr, 0},
    {"print", nullptr, 0},
    {"r", nullptr, 0},
    {"reset", nullptr, 0},
    {"w", nullptr, 'F'},
    {"write", nullptr, 'F'},
    {"s", nullptr, 'N'},
    {"sf", nullptr, 'W'},
    {"sf+", nullptr, 'W'},
    {"sv", nullptr, 'W'},
    {"sv+", nullptr, 'W'},
    /* Query sending. */
    {"g", nullptr, 'F'},
    {"gx", nullptr, 'F'},
    {"gdesc", nullptr, 0},
    {"gexec", nullptr, 0},
    {"gset", nullptr, 'N'},
    {"crosstabview", nullptr, 'N'},
    {"watch", nullptr, 'N'},
    {"bind", nullptr, 'N'},
    {"bind_named", nullptr, 'N'},
    {"parse", nullptr, 'N'},
    {"close_prepared", nullptr, 'N'},
    {"startpipeline", nullptr, 0},
    {"syncpipeline", nullptr, 0},
    {"endpipeline", nullptr, 0},
    {"flush", nullptr, 0},
    {"flushrequest", nullptr, 0},
    {"sendpipeline", nullptr, 0},
    {"getresults", nullptr, 'N'},
    {"errverbose", nullptr, 0},
    /* Listings, help and the rest. */
    {"l", nullptr, 'N'},
    {"list", nullptr, 'N'},
    {"lx", nullptr, 'N'},
    {"listx", nullptr, 'N'},
    {"l+", nullptr, 'N'},
    {"list+", nullptr, 'N'},
    {"lx+", nullptr, 'N'},
    {"listx+", nullptr, 'N'},
    {"l+x", nullptr, 'N'},
    {"list+x", nullptr, 'N'},
    {"z", nullptr, 'N'},
    {"zS", nullptr, 'N'},
    {"zx", nullptr, 'N'},
    {"zSx", nullptr, 'N'},
    {"zxS", nullptr, 'N'},
    {"h", nullptr, 'W'},
    {"help", nullptr, 'W'},
    {"?", cmd_help_topics, 0},
    {"copyright", cmd_copyright, 0},
};

/* The handler-or-shape entry for the name, or null when no command has that name. */
static const CommandEntry *
find_command(const char *name)
{
    static const CommandEntry describe = {"d", nullptr, 'N'};
    static const CommandEntry large_object = {"lo_", nullptr, 'N'};
    static const CommandEntry copy = {"copy", nullptr, 'W'};

    if (name[0] == 'd')
        return &describe;
    if (strncmp(name, "lo_", 3) == 0) {
        bool known = strcmp(name, "lo_export") == 0 || strcmp(name, "lo_import") == 0 ||
                     strcmp(name, "lo_unlink") == 0 || strncmp(name, "lo_list", 7) == 0;
        return known ? &large_object : nullptr;
    }
    if (qz_strcasecmp(name, "copy") == 0)
        return &copy;
    for (const CommandEntry &entry : command_table)
        if (strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

CommandOutcome
dispatch_backslash_command(const char *name, SqlScanState *scan, CondStack *stack,
                           ZkTextBuffer *query_buffer, ZkTextBuffer *previous_buffer)
{
    bool active = cond_stack_is_active(stack);
    if (terminal_settings.source_is_interactive && !active && !names_conditional_command(name))
        fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                       _("\\%s command ignored; use \\endif or Ctrl-C to exit current \\if block"),
                       name);

    const CommandEntry *entry = find_command(name);
    if (entry == nullptr)
        return outcome_unknown;

    CommandOutcome outcome;
    if (entry->handler != nullptr)
        outcome = entry->handler(scan, active, name, query_buffer, previous_buffer, stack);
    else
        outcome = unavailable_command(scan, active, name, entry->unavailable_shape);

    /* A bare sending command runs the previous query again. */
    if (outcome == outcome_send && query_buffer != nullptr && query_buffer->len == 0 &&
        previous_buffer != nullptr)
        ZKbufferAppendText(query_buffer, previous_buffer->data);
    return outcome;
}

/* Reads what the command left and warns about each argument while the branch is active. */
static void
warn_about_extra_arguments(SqlScanState *scan, CondStack *stack, const char *name)
{
    bool was_active = cond_stack_is_active(stack);
    /* An ignored branch for the time of the reading: no backquoted command may run. */
    cond_stack_push(stack, BRANCH_IGNORED);
    char *argument;
    while ((argument = scan_command_argument(scan, arg_normal, nullptr, false)) != nullptr) {
        if (was_active)
            fe_log_message(QZ_LOG_WARNING, QZ_LOG_PRIMARY,
                           _("\\%s: extra argument \"%s\" ignored"), name, argument);
        fe_free(argument);
    }
    cond_stack_pop(stack);
}

CommandOutcome
run_backslash_command(SqlScanState *scan, CondStack *stack, ZkTextBuffer *query_buffer,
                      ZkTextBuffer *previous_buffer)
{
    char *name = scan_command_name(scan);
    CommandOutcome outcome;

    if (restricted_mode && strcmp(name, "unrestrict") != 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("backslash commands are restricted; only \\unrestrict is allowed"));
        outcome = outcome_error;
    } else {
        outcome = dispatch_backslash_command(name, scan, stack, query_buffer, previous_buffer);
        if (outcome == outcome_unknown) {
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("invalid command \\%s"), name);
            if (terminal_settings.source_is_interactive)
                fe_log_message(QZ_LOG_ERROR, QZ_LOG_HINT, _("Try \\? for help."));
            outcome = outcome_error;
        }
    }

    if (outcome != outcome_error)
        warn_about_extra_arguments(scan, stack, name);
    else
        discard_whole_line_argument(scan);

    scan_command_end(scan);
    fe_free(name);
    if (terminal_settings.query_output != nullptr)
        fflush(terminal_settings.query_output);
    return outcome;
}
