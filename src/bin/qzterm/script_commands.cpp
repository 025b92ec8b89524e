/*
 * script_commands.cpp
 *    Variables, text output, conditional blocks, script files, the working directory,
 *    the shell, leaving and restricted mode.
 *
 * Conditional blocks: each \if pushes an entry that remembers the query-buffer length and
 * the scanner's parenthesis depth at the start of the branch; text typed inside a branch
 * that is not taken is cut back to that point by the next conditional command. Every
 * handler other than the four conditional ones only reads its arguments in a branch that
 * is not taken.
 */
#include "qz_frontend.h"

#include "script_commands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "backslash_args.h"
#include "common/logging.h"
#include "input_loop.h"
#include "port/path.h"
#include "port/process.h"
#include "results.h"
#include "settings.h"

static CommandOutcome
missing_argument(const char *name)
{
    fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\%s: missing required argument"), name);
    return outcome_error;
}

/* One normal argument with trailing semicolons stripped, or null. */
static char *
scan_stripped_argument(SqlScanState *scan)
{
    return scan_command_argument(scan, arg_normal, nullptr, true);
}

static char *
scan_plain_argument(SqlScanState *scan)
{
    return scan_command_argument(scan, arg_normal, nullptr, false);
}

CommandOutcome
cmd_set(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
        ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) name, (void) query_buffer, (void) previous_buffer, (void) stack;
    if (!active) {
        discard_arguments(scan);
        return outcome_skip_line;
    }
    char *variable = scan_plain_argument(scan);
    if (variable == nullptr) {
        list_variables(terminal_settings.variables);
        return outcome_skip_line;
    }
    ZkTextBuffer *value = ZKbufferCreate();
    char *part;
    while ((part = scan_plain_argument(scan)) != nullptr) {
        ZKbufferAppendText(value, part);
        fe_free(part);
    }
    bool ok = assign_variable(terminal_settings.variables, variable, value->data);
    ZKbufferDestroy(value);
    fe_free(variable);
    return ok ? outcome_skip_line : outcome_error;
}

CommandOutcome
cmd_unset(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
          ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) query_buffer, (void) previous_buffer, (void) stack;
    char *variable = scan_plain_argument(scan);
    if (!active) {
        fe_free(variable);
        return outcome_skip_line;
    }
    if (variable == nullptr)
        return missing_argument(name);
    bool ok = drop_variable(terminal_settings.variables, variable);
    fe_free(variable);
    return ok ? outcome_skip_line : outcome_error;
}

CommandOutcome
cmd_setenv(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
           ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) query_buffer, (void) previous_buffer, (void) stack;
    char *variable = scan_plain_argument(scan);
    char *value = scan_plain_argument(scan);
    CommandOutcome outcome = outcome_skip_line;
    if (!active) {
        /* Only the arguments are read. */
    } else if (variable == nullptr) {
        outcome = missing_argument(name);
    } else if (strchr(variable, '=') != nullptr) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("\\%s: environment variable name must not contain \"=\""), name);
        outcome = outcome_error;
    } else if (value != nullptr) {
        qzwin32_setenv(variable, value, 1);
    } else {
        qzwin32_unsetenv(variable);
    }
    fe_free(variable);
    fe_free(value);
    return outcome;
}

CommandOutcome
cmd_getenv(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
           ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) query_buffer, (void) previous_buffer, (void) stack;
    char *variable = scan_plain_argument(scan);
    char *environment_name = scan_plain_argument(scan);
    CommandOutcome outcome = outcome_skip_line;
    if (!active) {
        /* Only the arguments are read. */
    } else if (variable == nullptr || environment_name == nullptr) {
        outcome = missing_argument(name);
    } else {
        const char *value = getenv(environment_name);
        if (value != nullptr && !assign_variable(terminal_settings.variables, variable, value))
            outcome = outcome_error;
    }
    fe_free(variable);
    fe_free(environment_name);
    return outcome;
}

CommandOutcome
cmd_echo(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
         ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) query_buffer, (void) previous_buffer, (void) stack;
    if (!active) {
        discard_arguments(scan);
        return outcome_skip_line;
    }
    FILE *output = stdout;
    if (strcmp(name, "qecho") == 0)
        output = terminal_settings.query_output;
    else if (strcmp(name, "warn") == 0)
        output = stderr;

    bool newline = true;
    bool first = true;
    char quote_mark;
    char *argument;
    while ((argument = scan_command_argument(scan, arg_normal, &quote_mark, false)) != nullptr) {
        if (first && quote_mark == 0 && strcmp(argument, "-n") == 0) {
            newline = false;
        } else {
            if (!first)
                fputc(' ', output);
            fputs(argument, output);
            first = false;
        }
        fe_free(argument);
    }
    if (newline)
        fputc('\n', output);
    return outcome_skip_line;
}

void
save_branch_state(SqlScanState *scan, CondStack *stack, ZkTextBuffer *query_buffer)
{
    if (query_buffer != nullptr)
        cond_stack_set_query_len(stack, (int) query_buffer->len);
    cond_stack_set_paren_depth(stack, scanner_paren_depth(scan));
}

void
discard_branch_query_text(SqlScanState *scan, CondStack *stack, ZkTextBuffer *query_buffer)
{
    int length = cond_stack_get_query_len(stack);
    if (query_buffer != nullptr && length >= 0 && (size_t) length <= query_buffer->len) {
        query_buffer->len = (size_t) length;
        query_buffer->data[length] = '\0';
    }
    set_scanner_paren_depth(scan, cond_stack_get_paren_depth(stack));
}

bool
evaluate_branch_expression(SqlScanState *scan, const char *name)
{
    ZkTextBuffer *expression = gather_argument_text(scan);
    bool value = false;
    bool ok = parse_boolean(expression->data, name, &value);
    ZKbufferDestroy(expression);
    return ok && value;
}

CommandOutcome
cmd_if(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
       ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) name, (void) previous_buffer;
    if (active) {
        cond_stack_push(stack, BRANCH_TRUE);
        save_branch_state(scan, stack, query_buffer);
        /* Read after the push: backquotes in the expression run as the new branch allows. */
        if (!evaluate_branch_expression(scan, "\\if expression"))
            cond_stack_poke(stack, BRANCH_FALSE);
    } else {
        cond_stack_push(stack, BRANCH_IGNORED);
        save_branch_state(scan, stack, query_buffer);
        discard_argument_text(scan);
    }
    return outcome_skip_line;
}

CommandOutcome
cmd_elif(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
         ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) active, (void) name, (void) previous_buffer;
    switch (cond_stack_peek(stack)) {
    case BRANCH_TRUE:
        save_branch_state(scan, stack, query_buffer);
        cond_stack_poke(stack, BRANCH_IGNORED);
        discard_argument_text(scan);
        return outcome_skip_line;
    case BRANCH_FALSE:
        discard_branch_query_text(scan, stack, query_buffer);
        cond_stack_poke(stack, BRANCH_TRUE);
        if (!evaluate_branch_expression(scan, "\\elif expression"))
            cond_stack_poke(stack, BRANCH_FALSE);
        return outcome_skip_line;
    case BRANCH_IGNORED:
        discard_branch_query_text(scan, stack, query_buffer);
        discard_argument_text(scan);
        return outcome_skip_line;
    case BRANCH_ELSE_TRUE:
    case BRANCH_ELSE_FALSE:
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\elif: cannot occur after \\else"));
        return outcome_error;
    case BRANCH_NONE:
    default:
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\elif: no matching \\if"));
        return outcome_error;
    }
}

CommandOutcome
cmd_else(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
         ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) active, (void) name, (void) previous_buffer;
    switch (cond_stack_peek(stack)) {
    case BRANCH_TRUE:
        save_branch_state(scan, stack, query_buffer);
        cond_stack_poke(stack, BRANCH_ELSE_FALSE);
        return outcome_skip_line;
    case BRANCH_FALSE:
        discard_branch_query_text(scan, stack, query_buffer);
        cond_stack_poke(stack, BRANCH_ELSE_TRUE);
        return outcome_skip_line;
    case BRANCH_IGNORED:
        discard_branch_query_text(scan, stack, query_buffer);
        cond_stack_poke(stack, BRANCH_ELSE_FALSE);
        return outcome_skip_line;
    case BRANCH_ELSE_TRUE:
    case BRANCH_ELSE_FALSE:
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\else: cannot occur after \\else"));
        return outcome_error;
    case BRANCH_NONE:
    default:
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\else: no matching \\if"));
        return outcome_error;
    }
}

CommandOutcome
cmd_endif(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
          ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) active, (void) name, (void) previous_buffer;
    switch (cond_stack_peek(stack)) {
    case BRANCH_TRUE:
    case BRANCH_ELSE_TRUE:
        cond_stack_pop(stack);
        return outcome_skip_line;
    case BRANCH_FALSE:
    case BRANCH_IGNORED:
    case BRANCH_ELSE_FALSE:
        discard_branch_query_text(scan, stack, query_buffer);
        cond_stack_pop(stack);
        return outcome_skip_line;
    case BRANCH_NONE:
    default:
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\endif: no matching \\if"));
        return outcome_error;
    }
}

CommandOutcome
cmd_include(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
            ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) query_buffer, (void) previous_buffer, (void) stack;
    char *file_name = scan_stripped_argument(scan);
    CommandOutcome outcome = outcome_skip_line;
    if (!active) {
        /* Only the argument is read. */
    } else if (file_name == nullptr) {
        outcome = missing_argument(name);
    } else {
        bool relative = strcmp(name, "ir") == 0 || strcmp(name, "include_relative") == 0;
        if (process_script_file(file_name, relative) != 0)
            outcome = outcome_error;
    }
    fe_free(file_name);
    return outcome;
}

/* True for a path that does not depend on the working directory. */
static bool
is_absolute_script_path(const char *path)
{
    if (path[0] == '/' || path[0] == '\\')
        return true;
    bool drive = ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
                 path[1] == ':' && (path[2] == '/' || path[2] == '\\');
    return drive || has_drive_prefix(path);
}

int
process_script_file(const char *file_name, bool relative)
{
    FILE *stream;
    char path[MAXQZPATH];
    const char *input_name;

    if (file_name == nullptr) {
        stream = stdin;
        input_name = nullptr;
    } else if (strcmp(file_name, "-") == 0) {
        stream = stdin;
        input_name = "<stdin>";
    } else {
        strlcpy(path, file_name, sizeof(path));
        canonicalize_path_enc(path, terminal_settings.encoding);
        if (relative && terminal_settings.input_file_name != nullptr &&
            !is_absolute_script_path(path)) {
            char directory[MAXQZPATH];
            strlcpy(directory, terminal_settings.input_file_name, sizeof(directory));
            get_parent_directory(directory);
            join_path_components(directory, directory, path);
            canonicalize_path_enc(directory, terminal_settings.encoding);
            strlcpy(path, directory, sizeof(path));
        }
        stream = fopen(path, "rb");
        if (stream == nullptr) {
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, "%s: %m", path);
            return 1;
        }
        input_name = path;
    }

    /* Messages about a named script show its name and line; otherwise they stay terse. */
    const char *previous_name = terminal_settings.input_file_name;
    terminal_settings.input_file_name = input_name;
    fe_log_set_flags(input_name == nullptr ? QZ_LOG_FLAG_TERSE : 0);
    int status = run_input_loop(stream);
    if (stream != stdin)
        fclose(stream);
    terminal_settings.input_file_name = previous_name;
    fe_log_set_flags(previous_name == nullptr ? QZ_LOG_FLAG_TERSE : 0);
    return status;
}

CommandOutcome
cmd_cd(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
       ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) query_buffer, (void) previous_buffer, (void) stack;
    char *directory = scan_stripped_argument(scan);
    CommandOutcome outcome = outcome_skip_line;
    if (active) {
        const char *target = directory != nullptr ? directory : "/";
        if (chdir(target) != 0) {
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                           _("\\%s: could not change directory to \"%s\": %m"), name, target);
            outcome = outcome_error;
        }
    }
    fe_free(directory);
    return outcome;
}

bool
run_shell_command(const char *command)
{
    fflush(nullptr);
    int status;
    if (command != nullptr) {
        status = qzwin32_system(command);
    } else {
        const char *shell = getenv("SHELL");
        if (shell == nullptr)
            shell = "/bin/sh";
        char *quoted = psprintf("\"%s\"", shell);
        status = qzwin32_system(quoted);
        fe_free(quoted);
    }
    publish_shell_status(status);
    if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\!: failed"));
        return false;
    }
    return true;
}

CommandOutcome
cmd_shell(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
          ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) name, (void) query_buffer, (void) previous_buffer, (void) stack;
    char *command = scan_command_argument(scan, arg_whole_line, nullptr, false);
    CommandOutcome outcome = outcome_skip_line;
    if (active && !run_shell_command(command != nullptr && command[0] != '\0' ? command : nullptr))
        outcome = outcome_error;
    fe_free(command);
    return outcome;
}

CommandOutcome
cmd_quit(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
         ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) scan, (void) name, (void) query_buffer, (void) previous_buffer, (void) stack;
    return active ? outcome_terminate : outcome_skip_line;
}

CommandOutcome
cmd_restrict(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
             ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) query_buffer, (void) previous_buffer, (void) stack;
    char *key = scan_stripped_argument(scan);
    CommandOutcome outcome = outcome_skip_line;
    if (!active) {
        fe_free(key);
    } else if (key == nullptr || key[0] == '\0') {
        fe_free(key);
        outcome = missing_argument(name);
    } else {
        fe_free(restricted_key);
        restricted_key = key;
        restricted_mode = true;
    }
    return outcome;
}

CommandOutcome
cmd_unrestrict(SqlScanState *scan, bool active, const char *name, ZkTextBuffer *query_buffer,
               ZkTextBuffer *previous_buffer, CondStack *stack)
{
    (void) query_buffer, (void) previous_buffer, (void) stack;
    char *key = scan_stripped_argument(scan);
    CommandOutcome outcome = outcome_skip_line;
    if (!active) {
        /* Only the argument is read: a skipped branch cannot lift restricted mode. */
    } else if (key == nullptr || key[0] == '\0') {
        outcome = missing_argument(name);
    } else if (!restricted_mode) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\%s: not currently in restricted mode"),
                       name);
        outcome = outcome_error;
    } else if (strcmp(key, restricted_key) != 0) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("\\%s: wrong key"), name);
        outcome = outcome_error;
    } else {
        fe_free(restricted_key);
        restricted_key = nullptr;
        restricted_mode = false;
    }
    fe_free(key);
    return outcome;
}
