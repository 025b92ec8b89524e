/*
 * client_support/shell_quote.h
 *    One argument of a command line that client programs pass to the shell, quoted so that
 *    the shell hands it over as one word, unchanged.
 */
#ifndef CLIENT_SUPPORT_SHELL_QUOTE_H
#define CLIENT_SUPPORT_SHELL_QUOTE_H

#include "qz_frontend.h"

#include "libzk-fe.h"

/*
 * Appends the quoted argument. An argument holding a line feed or carriage return cannot
 * be passed safely: append_shell_quoted then ends the program with an error, and
 * append_shell_quoted_noerror returns false (the rest of the argument is still written).
 */
void append_shell_quoted(ZkTextBuffer *buffer, const char *argument);
bool append_shell_quoted_noerror(ZkTextBuffer *buffer, const char *argument);

#endif /* CLIENT_SUPPORT_SHELL_QUOTE_H */
