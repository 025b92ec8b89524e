/*
 * prompt.cpp
 *    Prompting the user for one line on the terminal.
 *
 * The prompt is written to, and the answer read from, the process's controlling terminal
 * ("/dev/tty") when it has one, so that a password can be asked for while standard input
 * and output are files or pipes; without a terminal, standard input and standard error
 * serve. Echo is switched off through the terminal's modes for secrets.
 *
 * Relies on: qz_get_line, which catches an interrupt of the read through the caller's
 * interruption context and returns normally, so the code after the read always runs.
 *
 * Invariant: when this routine turned echo off, it turns it back on before returning,
 * whether the read succeeded, hit end of input, failed or was interrupted.
 */
#include "qz_frontend.h"

#include <termios.h>
#include <unistd.h>

#include "client_support/prompt.h"
#include "common/string.h"

char *
prompt_user_input(const char *prompt, bool echo)
{
    return prompt_user_input_ext(prompt, echo, nullptr);
}

/*
 * Opens the controlling terminal in one direction. Never with "w" of fopen: that would
 * create a plain file of the name where the system has no terminal device.
 */
static FILE *
open_terminal_stream(int flags, const char *mode)
{
    int fd = qzwin32_open("/dev/tty", flags);
    if (fd < 0)
        return nullptr;
    FILE *stream = fdopen(fd, mode);
    if (stream == nullptr)
        close(fd);
    return stream;
}

/* Opens the controlling terminal for reading and writing; false when it cannot be used. */
static bool
open_terminal(FILE **input, FILE **output)
{
    /* A terminal emulator of that kind gives programs a terminal that does not work here. */
    const char *ostype = getenv("OSTYPE");
    if (ostype != nullptr && strcmp(ostype, "msys") == 0)
        return false;

    *input = open_terminal_stream(O_RDONLY, "r");
    *output = open_terminal_stream(O_WRONLY, "w");
    if (*input != nullptr && *output != nullptr)
        return true;

    if (*input != nullptr)
        fclose(*input);
    if (*output != nullptr)
        fclose(*output);
    *input = nullptr;
    *output = nullptr;
    return false;
}

char *
prompt_user_input_ext(const char *prompt, bool echo, PromptInterruptContext *prompt_ctx)
{
    FILE *terminal_in = nullptr;
    FILE *terminal_out = nullptr;
    bool own_terminal = open_terminal(&terminal_in, &terminal_out);
    FILE *input = own_terminal ? terminal_in : stdin;
    FILE *output = own_terminal ? terminal_out : stderr;

    struct termios saved_modes;
    bool echo_switched_off = false;
    if (!echo && tcgetattr(fileno(input), &saved_modes) == 0) {
        struct termios quiet_modes = saved_modes;
        quiet_modes.c_lflag &= ~(tcflag_t) ECHO;
        echo_switched_off = tcsetattr(fileno(input), TCSANOW, &quiet_modes) == 0;
    }

    if (prompt != nullptr) {
        fputs(_(prompt), output);
        fflush(output);
    }

    char *line = qz_get_line(input, prompt_ctx);
    if (line == nullptr)
        line = fe_strdup("");
    (void) qz_strip_crlf(line);

    if (echo_switched_off)
        tcsetattr(fileno(input), TCSANOW, &saved_modes);
    if (!echo || (prompt_ctx != nullptr && prompt_ctx->canceled)) {
        /* The Enter that ended the answer was not shown (or never typed). */
        fputs("\n", output);
        fflush(output);
    }

    if (own_terminal) {
        fclose(terminal_in);
        fclose(terminal_out);
    }
    return line;
}
