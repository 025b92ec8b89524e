/*
 * input_loop.cpp
 *    The input loop of the terminal, for interactive use and, recursively, for every
 *    script file.
 *
 * Per line the scanner is set up on the line, run until it needs more input, and
 * finished; its lexical state (open quotes, comments, parentheses) carries into the next
 * line, and so does the query buffer until a statement is sent. After a statement is
 * sent the query buffers are swapped, so the previous buffer always holds the last
 * statement sent (for \g and its relatives).
 *
 * Invariant: the caller's current source, interactive flag and line number are restored
 * on every return, so a nested script resumes its caller's numbering.
 */
#include "qz_frontend.h"

#include "input_loop.h"

#include <cstring>
#include <utility>

#include "client_support/cancel.h"
#include "client_support/conditional.h"
#include "client_support/sqlscan.h"
#include "common/logging.h"
#include "dispatch.h"
#include "input.h"
#include "port/qz_strings.h"
#include "sending.h"
#include "settings.h"

/* Where the interactive shortcut words stand on a line. */
enum ShortcutWord
{
    SHORTCUT_NONE,
    SHORTCUT_HELP,
    SHORTCUT_EXIT,
    SHORTCUT_QUIT_COMMAND, /* "\q" */
};

/*
 * The shortcut the line starts with. "help", "exit" and "quit" count only when the rest
 * of the line holds nothing but blanks and at most one semicolon; "\q" always counts.
 */
static ShortcutWord
find_shortcut(const char *line)
{
    if (strncmp(line, "\\q", 2) == 0)
        return SHORTCUT_QUIT_COMMAND;

    ShortcutWord word;
    if (qz_strncasecmp(line, "help", 4) == 0)
        word = SHORTCUT_HELP;
    else if (qz_strncasecmp(line, "exit", 4) == 0 || qz_strncasecmp(line, "quit", 4) == 0)
        word = SHORTCUT_EXIT;
    else
        return SHORTCUT_NONE;

    bool semicolon_seen = false;
    for (const char *p = line + 4; *p != '\0'; p++) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            continue;
        if (*p == ';' && !semicolon_seen) {
            semicolon_seen = true;
            continue;
        }
        return SHORTCUT_NONE;
    }
    return word;
}

static bool
prompt_outside_quotes(PromptKind prompt)
{
    return prompt == PROMPT_READY || prompt == PROMPT_CONTINUE || prompt == PROMPT_PAREN;
}

/*
 * Answers an interactive shortcut. True when the line is consumed; *leave is set when the
 * loop ends (exit or quit with nothing typed).
 */
static bool
handle_shortcut(const char *line, const ZkTextBuffer *query, PromptKind prompt, bool *leave)
{
    switch (find_shortcut(line)) {
    case SHORTCUT_HELP:
        if (query->len == 0) {
            qz_printf("%s\n", _("You are using qzterm, the command-line interface to NorvexDB."));
            qz_printf(_("Type:  \\copyright for distribution terms\n"
                        "       \\h for help with SQL commands\n"
                        "       \\? for help with qzterm commands\n"
                        "       \\g or terminate with semicolon to execute query\n"
                        "       \\q to quit\n"));
            fflush(stdout);
            return true;
        }
        fputs(_("Use \\? for help.\n"), stdout);
        return false;
    case SHORTCUT_EXIT:
        if (query->len == 0) {
            *leave = true;
            return true;
        }
        if (prompt_outside_quotes(prompt))
            fputs(_("Use \\q to quit.\n"), stdout);
        else
            fputs(_("Use control-C to quit.\n"), stdout);
        return false;
    case SHORTCUT_QUIT_COMMAND:
        if (query->len > 0 && !prompt_outside_quotes(prompt))
            fputs(_("Use control-C to quit.\n"), stdout);
        return false;
    case SHORTCUT_NONE:
        break;
    }
    return false;
}

static size_t
count_newlines(const char *text, size_t length)
{
    size_t count = 0;
    for (size_t i = 0; i < length; i++)
        if (text[i] == '\n')
            count++;
    return count;
}

/* The state of one run of the loop. */
struct InputLoopState
{
    FILE *source;
    bool interactive;
    ZkTextBuffer *query;
    ZkTextBuffer *previous;
    ZkTextBuffer *history;
    SqlScanState *scan;
    CondStack *stack;
    PromptKind prompt;
    CommandOutcome outcome;
    bool success;
    bool on_error_stop;
    long added_newline; /* position of a newline added to the query buffer, -1 for none */
    bool redisplay;     /* show the edited buffer before the next prompt */
};

/* Sends the query buffer, or ignores it inside a branch that is not taken. */
static void
send_query_buffer(InputLoopState *loop)
{
    if (cond_stack_is_active(loop->stack)) {
        loop->success = send_statement(loop->query->data);
        loop->outcome = loop->success ? outcome_send : outcome_error;
        terminal_settings.statement_line_number = 1;
        std::swap(loop->query, loop->previous);
        ZKbufferReset(loop->query);
        loop->added_newline = -1;
    } else {
        /* Kept in the buffer: the next conditional command cuts it back. */
        if (loop->interactive)
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                           _("query ignored; use \\endif or Ctrl-C to exit current \\if block"));
        loop->success = true;
        loop->outcome = outcome_send;
        terminal_settings.statement_line_number = 1;
    }
}

/*
 * After \e: the edited buffer becomes the current line and is scanned again from its
 * start. Returns the new line, which the caller owns instead of the old one.
 */
static char *
rescan_edited_buffer(InputLoopState *loop, char *line)
{
    if (loop->query->len == 0 || loop->query->data[loop->query->len - 1] != '\n')
        ZKbufferAppendChar(loop->query, '\n');
    sql_scan_finish(loop->scan);
    fe_free(line);
    line = fe_strdup(loop->query->data);
    ZKbufferReset(loop->query);
    sql_scan_reset_state(loop->scan);
    sql_scan_setup(loop->scan, line, (int) strlen(line), terminal_settings.encoding,
                   server_uses_standard_strings());
    add_line_to_history(line, loop->history);
    loop->prompt = PROMPT_READY;
    loop->redisplay = true;
    return line;
}

/* Scans one line into the query buffer, sending statements and running commands. */
static char *
scan_line(InputLoopState *loop, char *line)
{
    loop->on_error_stop = terminal_settings.on_error_stop;
    sql_scan_setup(loop->scan, line, (int) strlen(line), terminal_settings.encoding,
                   server_uses_standard_strings());
    loop->success = true;

    while (loop->success || !loop->on_error_stop) {
        size_t before = loop->query->len;
        PromptKind prompt = loop->prompt;
        ScanOutcome scanned = sql_scan_next(loop->scan, loop->query, &prompt);
        loop->prompt = prompt;
        if (ZKbufferBroken(loop->query)) {
            fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("out of memory"));
            exit(EXIT_FAILURE_STATUS);
        }
        if (loop->query->len > before)
            terminal_settings.statement_line_number +=
                count_newlines(loop->query->data + before, loop->query->len - before);
        if (scanned == SCAN_EOL)
            terminal_settings.statement_line_number++;

        if (scanned == SCAN_SEMICOLON || (scanned == SCAN_EOL && terminal_settings.single_line)) {
            flush_history_entry(loop->history);
            send_query_buffer(loop);
        } else if (scanned == SCAN_BACKSLASH) {
            if (loop->added_newline >= 0 && (long) loop->query->len == loop->added_newline) {
                loop->query->len--;
                loop->query->data[loop->query->len] = '\0';
            }
            loop->added_newline = -1;
            flush_history_entry(loop->history);
            loop->outcome = run_backslash_command(loop->scan, loop->stack, loop->query,
                                                  loop->previous);
            loop->success = loop->outcome != outcome_error;
            terminal_settings.statement_line_number = 1;
            if (loop->outcome == outcome_send) {
                send_query_buffer(loop);
                sql_scan_reset_state(loop->scan);
            } else if (loop->outcome == outcome_new_edit) {
                line = rescan_edited_buffer(loop, line);
                continue;
            } else if (loop->outcome == outcome_terminate) {
                break;
            }
        }
        if (scanned == SCAN_INCOMPLETE || scanned == SCAN_EOL)
            break;
    }
    return line;
}

/* The status a non-interactive source ends with after a step, or 0 to go on. */
static int
status_after_step(const InputLoopState *loop)
{
    if (loop->interactive)
        return EXIT_OK;
    if (!loop->success && loop->on_error_stop)
        return EXIT_USER;
    if (terminal_settings.connection == nullptr)
        return EXIT_BAD_CONNECTION;
    return EXIT_OK;
}

/* Handles the first line of a source: a byte-order mark, or a custom-format dump. */
static bool
first_line_is_dump(InputLoopState *loop, char *line)
{
    if (terminal_settings.encoding == ZKencodingFromName("UTF8") &&
        strncmp(line, "\xef\xbb\xbf", 3) == 0)
        memmove(line, line + 3, strlen(line + 3) + 1);
    if (!loop->interactive && strncmp(line, "QZDMP", 5) == 0) {
        fputs(_("The input is a NorvexDB custom-format dump.\n"
                "Use the qz_restore command-line client to restore this dump to a database.\n"),
              stdout);
        fputs("\n", stdout);
        return true;
    }
    return false;
}

static int
read_source(InputLoopState *loop)
{
    int status = EXIT_OK;
    int end_of_file_count = 0;

    while (status == EXIT_OK) {
        if (cancel_pressed) {
            if (!loop->interactive)
                return EXIT_USER;
            cancel_pressed = 0;
        }
        fflush(stdout);

        char *line;
        if (loop->interactive) {
            if (loop->query->len == 0)
                loop->prompt = PROMPT_READY;
            if (loop->redisplay && loop->query->len > 0) {
                fputs(build_prompt(PROMPT_READY, loop->stack), stdout);
                fputs(loop->query->data, stdout);
                fflush(stdout);
            }
            loop->redisplay = false;
            line = read_interactive_line(build_prompt(loop->prompt, loop->stack), loop->query);
        } else {
            line = read_source_line(loop->source);
            if (line == nullptr && ferror(loop->source))
                return EXIT_FAILURE_STATUS;
        }

        if (line == nullptr) {
            if (!loop->interactive)
                break;
            end_of_file_count++;
            if (end_of_file_count >= terminal_settings.ignore_eof) {
                fputs(terminal_settings.quiet ? "\n" : "\\q\n", stdout);
                break;
            }
            if (!terminal_settings.quiet)
                qz_printf(_("Use \"\\q\" to leave %s.\n"), terminal_settings.program_name);
            continue;
        }

        end_of_file_count = 0;
        terminal_settings.line_number++;
        if (terminal_settings.line_number == 1 && first_line_is_dump(loop, line)) {
            fe_free(line);
            return EXIT_FAILURE_STATUS;
        }
        if (line[0] == '\0' && !sql_scan_in_quote(loop->scan)) {
            fe_free(line);
            continue;
        }
        if (loop->interactive) {
            bool leave = false;
            bool consumed = handle_shortcut(line, loop->query, loop->prompt, &leave);
            if (consumed || leave) {
                fe_free(line);
                if (leave)
                    return EXIT_OK;
                continue;
            }
        }
        if (terminal_settings.echo == ECHO_ALL && !loop->interactive) {
            qz_printf("%s\n", line);
            fflush(stdout);
        }

        if (loop->query->len > 0) {
            ZKbufferAppendChar(loop->query, '\n');
            loop->added_newline = (long) loop->query->len;
        } else {
            loop->added_newline = -1;
        }

        line = scan_line(loop, line);
        sql_scan_finish(loop->scan);
        fe_free(line);

        if (loop->outcome == outcome_terminate)
            return EXIT_OK;
        status = status_after_step(loop);
    }
    return status;
}

int
run_input_loop(FILE *source)
{
    FILE *saved_source = terminal_settings.current_source;
    bool saved_interactive = terminal_settings.source_is_interactive;
    uint64_t saved_line_number = terminal_settings.line_number;

    InputLoopState loop = {};
    loop.source = source;
    loop.interactive = source == stdin && !terminal_settings.notty;
    loop.query = ZKbufferCreate();
    loop.previous = ZKbufferCreate();
    loop.history = ZKbufferCreate();
    if (ZKbufferBroken(loop.query) || ZKbufferBroken(loop.previous) ||
        ZKbufferBroken(loop.history)) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY, _("out of memory"));
        exit(EXIT_FAILURE_STATUS);
    }
    loop.scan = sql_scan_create(&terminal_scan_callbacks);
    loop.stack = cond_stack_create();
    sql_scan_set_passthrough(loop.scan, loop.stack);
    loop.prompt = PROMPT_READY;
    loop.outcome = outcome_unknown;
    loop.success = true;
    loop.added_newline = -1;

    terminal_settings.current_source = source;
    terminal_settings.source_is_interactive = loop.interactive;
    terminal_settings.line_number = 0;
    terminal_settings.statement_line_number = 1;

    int status = read_source(&loop);

    /* A last statement without its semicolon still runs at the end of a script. */
    if (loop.query->len > 0 && !loop.interactive && status == EXIT_OK) {
        loop.on_error_stop = terminal_settings.on_error_stop;
        send_query_buffer(&loop);
        status = status_after_step(&loop);
    }
    if (loop.outcome != outcome_terminate && status != EXIT_USER &&
        !cond_stack_empty(loop.stack)) {
        fe_log_message(QZ_LOG_ERROR, QZ_LOG_PRIMARY,
                       _("reached EOF without finding closing \\endif(s)"));
        if (!loop.interactive && terminal_settings.on_error_stop)
            status = EXIT_USER;
    }

    line_input_interruptible = 0;
    ZKbufferDestroy(loop.query);
    ZKbufferDestroy(loop.previous);
    ZKbufferDestroy(loop.history);
    sql_scan_destroy(loop.scan);
    cond_stack_destroy(loop.stack);

    terminal_settings.current_source = saved_source;
    terminal_settings.source_is_interactive = saved_interactive;
    terminal_settings.line_number = saved_line_number;
    return status;
}
