/*
 * pending_client_services.cpp -- PLACEHOLDER of two frontend support routines until the
 * support library provides them (see pending_client_services.h). The definitions are weak,
 * so that the library's own definitions take over wherever both are linked.
 *
 * Shell quoting writes the POSIX single-quoted form: nothing is special inside single
 * quotes, and a single quote itself is closed, escaped and reopened. A newline or carriage
 * return cannot pass safely and ends the program, as the library's routine does. Prompting
 * reads from the terminal when there is one (so that a redirected standard input does not
 * supply the password), with echo off when asked.
 */
#include "qz_frontend.h"

#include <termios.h>
#include <unistd.h>

#include "common/line_input.h"
#include "common/string.h"
#include "libzk-fe.h"
#include "pending_client_services.h"

__attribute__((weak)) void
append_shell_quoted(ZkTextBuffer *buffer, const char *argument)
{
    if (strpbrk(argument, "\n\r") != nullptr) {
        qz_fprintf(stderr, _("shell command argument contains a newline or carriage return: "
                             "\"%s\"\n"),
                   argument);
        exit(1);
    }
    ZKbufferAppendChar(buffer, '\'');
    for (const char *p = argument; *p != '\0'; p++) {
        if (*p == '\'')
            ZKbufferAppendText(buffer, "'\\''");
        else
            ZKbufferAppendChar(buffer, *p);
    }
    ZKbufferAppendChar(buffer, '\'');
}

__attribute__((weak)) char *
prompt_user_input(const char *prompt, bool echo)
{
    FILE *terminal_in = qzwin32_fopen("/dev/tty", "r");
    FILE *terminal_out = qzwin32_fopen("/dev/tty", "w");
    FILE *in = stdin;
    FILE *out = stderr;

    if (terminal_in != nullptr && terminal_out != nullptr) {
        in = terminal_in;
        out = terminal_out;
    } else {
        if (terminal_in != nullptr)
            fclose(terminal_in);
        if (terminal_out != nullptr)
            fclose(terminal_out);
        terminal_in = terminal_out = nullptr;
    }

    struct termios saved_mode;
    bool mode_changed = false;
    if (!echo && isatty(fileno(in)) && tcgetattr(fileno(in), &saved_mode) == 0) {
        struct termios quiet = saved_mode;
        quiet.c_lflag &= ~ECHO;
        mode_changed = tcsetattr(fileno(in), TCSAFLUSH, &quiet) == 0;
    }
    if (prompt != nullptr) {
        fputs(prompt, out);
        fflush(out);
    }

    char *line = qz_get_line(in, nullptr);
    if (line == nullptr)
        line = fe_strdup("");
    qz_strip_crlf(line);

    if (!echo) {
        if (mode_changed)
            tcsetattr(fileno(in), TCSAFLUSH, &saved_mode);
        fputs("\n", out);
        fflush(out);
    }
    if (terminal_in != nullptr) {
        fclose(terminal_in);
        fclose(terminal_out);
    }
    return line;
}
