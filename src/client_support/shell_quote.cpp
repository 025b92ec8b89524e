/*
 * shell_quote.cpp
 *    Quoting of one argument for the command lines that client programs run through the
 *    shell (/bin/sh).
 *
 * Inside single quotes the shell gives no character a meaning, so an argument is wrapped
 * in them and each single quote of its own is written as '"'"' (close the quoting, a
 * double-quoted quote, open again). Line breaks are refused instead: a command line is
 * often written into a script or a log one line per command, where a line break inside an
 * argument would split the command.
 */
#include "qz_frontend.h"

#include "client_support/shell_quote.h"

/* Characters that mean nothing to the shell; an argument made only of them stays bare. */
static const char shell_plain_characters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:";

bool
append_shell_quoted_noerror(ZkTextBuffer *buffer, const char *argument)
{
    if (argument[0] != '\0' && strspn(argument, shell_plain_characters) == strlen(argument)) {
        ZKbufferAppendText(buffer, argument);
        return true;
    }

    bool is_safe = true;
    ZKbufferAppendChar(buffer, '\'');
    for (const char *p = argument; *p != '\0'; p++) {
        if (*p == '\n' || *p == '\r') {
            is_safe = false;
            continue;
        }
        if (*p == '\'')
            ZKbufferAppendText(buffer, "'\"'\"'");
        else
            ZKbufferAppendChar(buffer, *p);
    }
    ZKbufferAppendChar(buffer, '\'');
    return is_safe;
}

void
append_shell_quoted(ZkTextBuffer *buffer, const char *argument)
{
    if (!append_shell_quoted_noerror(buffer, argument)) {
        qz_fprintf(stderr,
                   _("shell command argument contains a newline or carriage return: \"%s\"\n"),
                   argument);
        exit(1);
    }
}
